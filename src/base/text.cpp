/*
 * Turns floats and strings into the text that messages quote. The float forms first deal with NaN,
 * infinities and zeros, which the digit step does not accept, then reduce the value to a sign,
 * digits and a decimal exponent that a layout function spells out. The templates run separately
 * for float and double, so the digits are the shortest for each type's own precision. A fixed
 * number of decimals skips the digit form and leaves the rounding to to_chars.
 */
#include "base/text.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace qz::base {
namespace {

// Shortest round-trip digits and decimal exponent of a finite, non-zero
// value: value == 0.digits × 10^exponent (digits without sign or point).
struct Decimal {
  bool negative = false;
  std::string digits;
  // 400 has digits "4" and exponent 3, while 0.00025 has digits "25" and exponent -3.
  int exponent = 0;  // position of the decimal point relative to digits
};

template <class F>
Decimal shortest(F value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  Decimal decimal;
  if (!text.empty() && text.front() == '-') {
    decimal.negative = true;
    text.remove_prefix(1);
  }
  const auto e = text.find('e');
  const std::string_view mantissa = text.substr(0, e);
  int exp10 = 0;
  // from_chars accepts a minus sign but no plus, so the plus of "4e+02" has to be stepped over.
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exp10);
  for (char c : mantissa) {
    if (c != '.') decimal.digits.push_back(c);
  }
  while (decimal.digits.size() > 1 && decimal.digits.back() == '0') decimal.digits.pop_back();
  // Scientific text has one digit before the point and 0.digits has none, hence one more: "4e+02"
  // gives 3.
  decimal.exponent = exp10 + 1;
  return decimal;
}

std::string positional(const Decimal& d, bool force_fraction) {
  std::string out = d.negative ? "-" : "";
  const int n = static_cast<int>(d.digits.size());
  if (d.exponent <= 0) {
    out += "0.";
    // Digits "25" with exponent -3 need three zeros after the point: 0.00025.
    out.append(static_cast<std::size_t>(-d.exponent), '0');
    out += d.digits;
  } else if (d.exponent >= n) {
    out += d.digits;
    // The digits end before the units place, so zeros fill the gap: "4" with exponent 3 becomes
    // 400.
    out.append(static_cast<std::size_t>(d.exponent - n), '0');
    if (force_fraction) out += ".0";
  } else {
    out.append(d.digits, 0, static_cast<std::size_t>(d.exponent));
    out += '.';
    out.append(d.digits, static_cast<std::size_t>(d.exponent));
  }
  return out;
}

std::string scientific(const Decimal& d) {
  std::string out = d.negative ? "-" : "";
  out += d.digits[0];
  if (d.digits.size() > 1) {
    out += '.';
    out.append(d.digits, 1);
  }
  out += 'e';
  // Undoes the shift made by shortest: "25" with exponent -6 prints as 2.5e-7.
  out += std::to_string(d.exponent - 1);
  return out;
}

template <class F>
std::string non_finite(F value) {
  if (std::isnan(value)) return "NaN";
  return value < 0 ? "-inf" : "inf";
}

template <class F>
std::string display_impl(F value) {
  if (!std::isfinite(value)) return non_finite(value);
  // Both zeros compare equal to 0, so only signbit can tell them apart.
  if (value == 0) return std::signbit(value) ? "-0" : "0";
  return positional(shortest(value), false);
}

template <class F>
std::string debug_impl(F value) {
  if (!std::isfinite(value)) return non_finite(value);
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  const F magnitude = std::fabs(value);
  const Decimal d = shortest(value);
  // The limits are rounded to F first. The float nearest 1e-4 lies just below the double 1e-4 and
  // would otherwise print in scientific form.
  if (magnitude >= static_cast<F>(1e-4) && magnitude < static_cast<F>(1e16)) return positional(d, true);
  return scientific(d);
}

}  // namespace

std::string display_float(float value) { return display_impl(value); }
std::string display_float(double value) { return display_impl(value); }
std::string debug_float(float value) { return debug_impl(value); }
std::string debug_float(double value) { return debug_impl(value); }

std::string fixed(double value, int decimals) {
  if (!std::isfinite(value)) return non_finite(value);
  // A negative precision would make to_chars fall back to six decimals.
  if (decimals < 0) decimals = 0;
  // Room for the sign, the 309 integer digits of the largest double, the
  // point and every requested decimal, so the conversion cannot run short.
  std::string out(312 + static_cast<std::size_t>(decimals), '\0');
  const auto result = std::to_chars(out.data(), out.data() + out.size(), value, std::chars_format::fixed, decimals);
  out.resize(static_cast<std::size_t>(result.ptr - out.data()));
  return out;
}

std::string debug_string(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          char escape[16];
          std::snprintf(escape, sizeof escape, "\\u{%x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
          out += escape;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace qz::base
