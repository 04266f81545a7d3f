/*
 * Fixed-size text fields are cleared first and then filled, so whatever point the copying stops
 * at, the rest is already zero. Going the other way, a UTF-16 percent text passes through four
 * stages: a bounded length scan, surrogate decoding, trimming of white space and percent signs,
 * and a grammar check before the numeric conversion. Any stage may refuse the text, and
 * out-of-range numbers are clamped rather than refused.
 */
#include "player-kit/vst/text/fields.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "base/utf8.hpp"

namespace qz::player_kit::vst::text {

void write_bytes(std::span<char> field, std::string_view text) noexcept {
  std::fill(field.begin(), field.end(), '\0');
  // Without this return, size() - 1 would wrap around for an empty field and no longer limit the
  // copy.
  if (field.empty()) return;
  const std::size_t n = std::min(text.size(), field.size() - 1);
  std::memcpy(field.data(), text.data(), n);
}

void write_utf16(std::span<char16_t> field, std::string_view utf8) noexcept {
  std::fill(field.begin(), field.end(), u'\0');
  std::size_t written = 0;
  while (!utf8.empty()) {
    const auto decoded = base::utf8::decode(utf8);
    if (!decoded) return;
    const char32_t c = decoded->scalar;
    const std::size_t units = c > 0xFFFF ? 2 : 1;
    // Counts the whole character before writing any of it: with 4 units and 2 written, a pair
    // gives 4 >= 4 and stops. An empty field stops here too.
    if (written + units >= field.size()) return;
    if (units == 2) {
      // U+1F3B9 leaves 0xF3B9: the top ten bits 0x3C give 0xD83C, the low ten 0x3B9 give 0xDFB9.
      const char32_t v = c - 0x10000;
      field[written++] = static_cast<char16_t>(0xD800 + (v >> 10));
      field[written++] = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    } else {
      field[written++] = static_cast<char16_t>(c);
    }
    utf8.remove_prefix(decoded->length);
  }
}

std::string percent_text(double normalized) {
  const double v = std::clamp(normalized, 0.0, 1.0) * 100.0;
  std::array<char, 32> buffer{};
  const auto done = std::to_chars(buffer.data(), buffer.data() + buffer.size(), v, std::chars_format::fixed, 1);
  // to_chars writes no terminator, so the end pointer sets the length.
  std::string out(buffer.data(), done.ptr);
  out.push_back('%');
  return out;
}

namespace {

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// Optional sign, digits with an optional fraction (not both parts empty),
// optional exponent.
bool is_decimal(std::string_view s) noexcept {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t whole = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++whole;
  std::size_t fraction = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++fraction;
  }
  // Accepts "5." and ".5" but refuses ".".
  if (whole + fraction == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exponent = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exponent;
    if (exponent == 0) return false;
  }
  return i == s.size();
}

}  // namespace

std::optional<double> parse_percent(const char16_t* units) noexcept {
  if (units == nullptr) return std::nullopt;
  constexpr std::size_t kMaxUnits = 31;
  // Reads at most 32 units; n reaches 32 only when none of them is zero.
  std::size_t n = 0;
  while (n <= kMaxUnits && units[n] != u'\0') ++n;
  if (n > kMaxUnits) return std::nullopt;

  std::array<char32_t, kMaxUnits> scalars{};
  std::size_t count = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 >= n || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return std::nullopt;
      scalars[count++] = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00U);
      ++i;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return std::nullopt;
    } else {
      scalars[count++] = u;
    }
  }
  std::size_t from = 0;
  std::size_t to = count;
  const auto trim = [&] {
    while (from < to && base::utf8::is_white_space(scalars[from])) ++from;
    while (to > from && base::utf8::is_white_space(scalars[to - 1])) --to;
  };
  trim();
  while (to > from && scalars[to - 1] == U'%') --to;
  // The second pass removes space that stood before the sign: " 42.5 % " becomes "42.5 %", "42.5 "
  // and then "42.5".
  trim();

  std::array<char, kMaxUnits> ascii{};
  std::size_t length = 0;
  for (std::size_t i = from; i < to; ++i) {
    if (scalars[i] > 0x7F) return std::nullopt;
    ascii[length++] = static_cast<char>(scalars[i]);
  }
  std::string_view number(ascii.data(), length);
  // Keeps out "inf" and "nan", which from_chars would read, and ensures that front() has a
  // character.
  if (!is_decimal(number)) return std::nullopt;
  // from_chars accepts a leading minus but no plus.
  if (number.front() == '+') number.remove_prefix(1);
  double value = 0.0;
  const auto done = std::from_chars(number.data(), number.data() + number.size(), value);
  if (done.ec != std::errc{} || done.ptr != number.data() + number.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return std::clamp(value / 100.0, 0.0, 1.0);
}

}  // namespace qz::player_kit::vst::text
