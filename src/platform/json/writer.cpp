/*
 * Builds one JSON document as a string from left to right, with a stack of open containers
 * deciding where commas, line breaks and indents go. Array elements get their separator from
 * before_value, object members from key, so a value after a key adds none. The text grows only
 * through the two append functions, which hold the byte limit and do nothing after a failure, so a
 * caller can write a whole document and look for the error once, in finish.
 */
#include "platform/json/writer.hpp"

#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>

#include "base/utf8.hpp"

namespace qz::json {

std::string message(const WriteError& error) {
  switch (error.kind) {
    case WriteErrorKind::output_too_large: return "JSON output exceeds " + std::to_string(error.limit) + " bytes";
    case WriteErrorKind::non_finite: return "non-finite number";
    case WriteErrorKind::invalid_utf8: return "string is not valid UTF-8";
  }
  return "JSON write error";
}

namespace {

// Longest form: sign, 17 digits and 15 zeros of fixed notation, or a sign,
// 17 digits, point and a four-character exponent.
constexpr std::size_t kNumberBuffer = 48;

// Writes a finite value into `out` and returns the length.
template <class F>
std::size_t format_number(F value, char* out) {
  char* p = out;
  if (value == 0) {
    if (std::signbit(value)) *p++ = '-';
    std::memcpy(p, "0.0", 3);
    return static_cast<std::size_t>(p + 3 - out);
  }
  char buffer[kNumberBuffer];
  // Without a precision, to_chars gives the fewest digits that read back to the same F, so float
  // and double need separate instantiations. For 350.0 it gives "3.5e+02", which is split below
  // into the digits 35 and the exponent 2.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const char* s = buffer;
  const char* const end = result.ptr;
  if (*s == '-') {
    *p++ = '-';
    ++s;
  }
  // Mantissa "d" or "d.ddd", then "e+XX" / "e-XX".
  char digits[24];
  std::size_t n = 0;
  while (s < end && *s != 'e') {
    if (*s != '.') digits[n++] = *s;
    ++s;
  }
  ++s;  // 'e'
  const bool negative_exponent = *s == '-';
  ++s;
  int exponent = 0;
  for (; s < end; ++s) exponent = exponent * 10 + (*s - '0');
  if (negative_exponent) exponent = -exponent;

  // The test uses the exponent of the shortest digits, not the value itself: 9.999e-6 has exponent
  // -6 and goes scientific, 1e-5 has -5 and stays fixed.
  if (exponent >= -5 && exponent <= 15) {
    if (exponent < 0) {
      *p++ = '0';
      *p++ = '.';
      for (int i = 0; i < -exponent - 1; ++i) *p++ = '0';
      std::memcpy(p, digits, n);
      p += n;
    } else {
      // The number of digits before the point. 350.0 has digits 35 and whole 3, so one zero is
      // filled in and ".0" follows; 12.5 has digits 125 and whole 2, so the point falls inside
      // them.
      const auto whole = static_cast<std::size_t>(exponent) + 1;
      if (n <= whole) {
        std::memcpy(p, digits, n);
        p += n;
        for (std::size_t i = n; i < whole; ++i) *p++ = '0';
        *p++ = '.';
        *p++ = '0';
      } else {
        std::memcpy(p, digits, whole);
        p += whole;
        *p++ = '.';
        std::memcpy(p, digits + whole, n - whole);
        p += n - whole;
      }
    }
  } else {
    *p++ = digits[0];
    if (n > 1) {
      *p++ = '.';
      std::memcpy(p, digits + 1, n - 1);
      p += n - 1;
    }
    *p++ = 'e';
    *p++ = exponent < 0 ? '-' : '+';
    const auto r = std::to_chars(p, out + kNumberBuffer, exponent < 0 ? -exponent : exponent);
    p = r.ptr;
  }
  return static_cast<std::size_t>(p - out);
}

template <class F>
std::string number_text_impl(F value) {
  // Unlike Writer::number, which fails on NaN and infinities, this has no error to return and
  // gives the text null.
  if (!std::isfinite(value)) return "null";
  char buffer[kNumberBuffer];
  return std::string(buffer, format_number(value, buffer));
}

}  // namespace

std::string number_text(double value) { return number_text_impl(value); }
std::string number_text(float value) { return number_text_impl(value); }

Writer::Writer(Layout layout, std::size_t max_bytes) : layout_(layout), max_bytes_(max_bytes) {
  out_.reserve(kInitialCapacity);
}

void Writer::reserve(std::size_t bytes) { out_.reserve(std::min(bytes, max_bytes_)); }

// Keeps the first error. The text written so far is dropped, so size() falls to 0 and later
// appends have nothing to extend.
void Writer::fail(WriteErrorKind kind) {
  if (error_) return;
  error_ = WriteError{kind, kind == WriteErrorKind::output_too_large ? max_bytes_ : 0};
  out_.clear();
  out_.shrink_to_fit();
}

void Writer::append(std::string_view text) {
  if (error_) return;
  // out_ never grows past max_bytes_, so the subtraction can't wrap, whereas adding the two sizes
  // could. Text that fills the limit exactly still fits.
  if (text.size() > max_bytes_ - out_.size()) {
    fail(WriteErrorKind::output_too_large);
    return;
  }
  out_.append(text);
}

void Writer::append(char c) {
  if (error_) return;
  if (out_.size() >= max_bytes_) {
    fail(WriteErrorKind::output_too_large);
    return;
  }
  out_.push_back(c);
}

void Writer::newline_indent(std::size_t depth) {
  append('\n');
  for (std::size_t i = 0; i < depth; ++i) append("  ");
}

void Writer::before_value() {
  if (frames_.empty() || frames_.back().object) return;  // a key wrote the separator
  separate();
}

// Needs an open container. frames_.size() is the depth of its contents: members of the outermost
// object get one indent step.
void Writer::separate() {
  Frame& top = frames_.back();
  if (!top.empty) append(',');
  top.empty = false;
  if (layout_ == Layout::pretty) newline_indent(frames_.size());
}

void Writer::open(char bracket, bool object) {
  before_value();
  append(bracket);
  // The frame is pushed even after an error, so the matching end call still finds its container.
  frames_.push_back(Frame{object, true});
}

void Writer::close(char bracket) {
  assert(!frames_.empty() && frames_.back().object == (bracket == '}'));
  if (frames_.empty()) return;
  const bool empty = frames_.back().empty;
  // Popping first makes frames_.size() the enclosing depth, where the closing bracket belongs. An
  // empty container skips the line break and stays "{}" or "[]".
  frames_.pop_back();
  if (!empty && layout_ == Layout::pretty) newline_indent(frames_.size());
  append(bracket);
}

void Writer::begin_object() { open('{', true); }
void Writer::end_object() { close('}'); }
void Writer::begin_array() { open('[', false); }
void Writer::end_array() { close(']'); }

void Writer::key(std::string_view name) {
  assert(!frames_.empty() && frames_.back().object);
  if (frames_.empty() || !frames_.back().object) return;
  separate();
  string(name);
  if (layout_ == Layout::pretty) {
    append(": ");
  } else {
    append(':');
  }
}

void Writer::null() {
  before_value();
  append("null");
}

void Writer::boolean(bool value) {
  before_value();
  append(value ? "true" : "false");
}

void Writer::integer_text(const char* begin, const char* end) {
  before_value();
  append(std::string_view(begin, static_cast<std::size_t>(end - begin)));
}

void Writer::string(std::string_view text) {
  // Keys come here too: before_value does nothing inside an object.
  before_value();
  if (error_) return;
  static constexpr char kHex[] = "0123456789abcdef";
  append('"');
  // Bytes from run up to i need no escape and are not yet written; they go out in one append when
  // an escape or the end comes.
  std::size_t run = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const auto decoded = base::utf8::decode(text.substr(i));
      if (!decoded) {
        fail(WriteErrorKind::invalid_utf8);
        return;
      }
      // A checked sequence stays in the run and is skipped whole, so its continuation bytes are
      // never decoded as a start.
      i += decoded->length;
      continue;
    }
    if (c >= 0x20 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    append(text.substr(run, i - run));
    switch (c) {
      case '"': append("\\\""); break;
      case '\\': append("\\\\"); break;
      case '\b': append("\\b"); break;
      case '\f': append("\\f"); break;
      case '\n': append("\\n"); break;
      case '\r': append("\\r"); break;
      case '\t': append("\\t"); break;
      default: {
        const char escape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        append(std::string_view(escape, 6));
      }
    }
    ++i;
    run = i;
  }
  append(text.substr(run));
  append('"');
}

template <class F>
void Writer::float_value(F value, bool null_if_non_finite) {
  // Tested ahead of before_value, because null() makes its own separator; calling both would put
  // two commas in an array.
  if (!std::isfinite(value)) {
    if (null_if_non_finite) {
      null();
    } else {
      fail(WriteErrorKind::non_finite);
    }
    return;
  }
  before_value();
  char buffer[kNumberBuffer];
  append(std::string_view(buffer, format_number(value, buffer)));
}

void Writer::raw_number(std::string_view token) {
  before_value();
  append(token);
}

void Writer::number(double value) { float_value(value, false); }
void Writer::number(float value) { float_value(value, false); }
void Writer::number_or_null(double value) { float_value(value, true); }
void Writer::number_or_null(float value) { float_value(value, true); }

Result<std::string, WriteError> Writer::finish() && {
  if (error_) return std::unexpected(*error_);
  return std::move(out_);
}

}  // namespace qz::json
