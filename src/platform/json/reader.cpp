/*
 * Parses JSON on demand, directly over the input text, as callers ask for one value after another.
 * peek skips white space and tells the kind from the first character; the typed reads check that
 * kind and hand over to a scan function, which checks the syntax and moves pos_. Containers are
 * opened with begin_array or begin_object, then stepped with next_element or next_key until these
 * report the end, with one value consumed between steps. Strings with escapes share one scratch
 * buffer, so a later string can overwrite an earlier result. Errors start as byte offsets and
 * become line and column when built.
 */
#include "platform/json/reader.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <system_error>
#include <type_traits>
#include <unordered_set>

#include "base/text.hpp"
#include "base/utf8.hpp"

namespace qz::json {

std::string message(const Error& error) {
  if (error.line == 0) return error.message;
  return error.message + " at line " + std::to_string(error.line) + " column " + std::to_string(error.column);
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Returns -1 for a character that is not a hex digit; hex4 turns that into an error at the
// character.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// True when a number that from_chars found out of range is tiny rather than
// huge: its first significant digit lies below the units place.
bool is_underflow(std::string_view text) {
  // The text has passed scan_number, so it is not empty and a digit follows any exponent sign; the
  // indexing below relies on that.
  std::size_t i = text.front() == '-' ? 1 : 0;
  // In 0.001 the two zeros after the point bring this to -2, and in 123 it reaches 3. Adding the
  // exponent places the number: 0.001e-400 gives -402, tiny, while 123e400 gives 403, huge.
  long long magnitude = 0;  // decimal position of the first significant digit, units = 1
  bool found = false;
  for (; i < text.size() && is_digit(text[i]); ++i) {
    if (found || text[i] != '0') {
      found = true;
      ++magnitude;
    }
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    for (; i < text.size() && is_digit(text[i]); ++i) {
      if (found) continue;
      if (text[i] == '0') {
        --magnitude;
      } else {
        found = true;
      }
    }
  }
  // A number written with zeros alone has no significant digit and counts as tiny.
  if (!found) return true;
  long long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    for (; i < text.size(); ++i) {
      // The cap keeps a very long exponent from overflowing long long; its size past this point no
      // longer changes the answer.
      exponent = std::min(exponent * 10 + (text[i] - '0'), 1'000'000'000'000LL);
    }
    if (negative) exponent = -exponent;
  }
  // Out-of-range numbers lie far from 1 on either side, so a comparison at the units place is
  // enough to tell the two cases apart.
  return magnitude + exponent <= 0;
}

template <class F>
struct FloatParse {
  F value{};
  bool out_of_range = false;
};

// Converts a token that scan_number has accepted, so range is the one failure left to handle.
// from_chars does not store a value in that case, and the result is chosen here: -1e-400 becomes
// negative zero, 1e39 as a float becomes infinity because a double can hold it, and 1e400 is out
// of range for both types.
template <class F>
FloatParse<F> parse_float(std::string_view text) {
  FloatParse<F> result;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), result.value);
  (void)ptr;
  if (ec != std::errc::result_out_of_range) return result;
  const bool negative = text.front() == '-';
  if (is_underflow(text)) {
    result.value = negative ? -F(0) : F(0);
  } else if constexpr (std::is_same_v<F, float>) {
    // Numbers the reader holds (the binary64 range) round to nearest in
    // binary32 like any other, so beyond its largest value they become
    // infinities; only what binary64 cannot hold is out of range.
    if (parse_float<double>(text).out_of_range) {
      result.out_of_range = true;
    } else {
      result.value = negative ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    }
  } else {
    result.out_of_range = true;
  }
  return result;
}

// Adds ".0" to finite text that has no point, so that an error message does not show a floating
// point number as if it were an integer.
std::string floating_text(double value) {
  std::string text = base::display_float(value);
  if (std::isfinite(value) && text.find('.') == std::string::npos) text += ".0";
  return text;
}

}  // namespace

Result<Reader, Error> Reader::open(std::string_view input, const Limits& limits) {
  if (input.size() > limits.max_bytes) {
    return std::unexpected(
        Error{ErrorKind::input_too_large, "input exceeds " + std::to_string(limits.max_bytes) + " bytes", 0, 0});
  }
  // A caller can lower the depth limit but not raise it above the ceiling, because skip recurses
  // once for each open container.
  return Reader(input, std::min(limits.max_depth, kMaxDepthCeiling));
}

Error Reader::error_at(std::size_t offset, std::string message) const {
  offset = std::min(offset, doc_.size());
  const std::string_view before = doc_.substr(0, offset);
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t newline = before.rfind('\n');
  const std::size_t line_start = newline == std::string_view::npos ? 0 : newline + 1;
  const std::size_t column = base::utf8::count_scalars(before.substr(line_start)) + 1;
  return Error{ErrorKind::invalid, std::move(message), line, column};
}

// Goes through offset, so white space is consumed first and the error points at the next token.
Error Reader::error(std::string message) { return error_at(offset(), std::move(message)); }

Error Reader::invalid_length(std::size_t offset, std::size_t length, std::string_view expected) const {
  return error_at(offset, "invalid length " + std::to_string(length) + ", expected " + std::string(expected));
}

void Reader::skip_white_space() {
  while (pos_ < doc_.size()) {
    const char c = doc_[pos_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
    ++pos_;
  }
}

// Moves the reader past white space, so the result is where the next token starts and not where
// the last one ended.
std::size_t Reader::offset() {
  skip_white_space();
  return pos_;
}

Error Reader::expected_value_error() { return error_at(pos_, "expected value"); }

// Judges by the first character alone: "nope" is reported as null here and refused later by
// scan_literal. On success pos_ rests on that character, which the callers count on when they use
// current() right afterwards. It consumes nothing but white space and can be called again.
Result<Kind, Error> Reader::peek() {
  skip_white_space();
  if (at_end()) return std::unexpected(error_at(pos_, "EOF while parsing a value"));
  switch (current()) {
    case 'n': return Kind::null;
    case 't':
    case 'f': return Kind::boolean;
    case '"': return Kind::string;
    case '[': return Kind::array;
    case '{': return Kind::object;
    case '-': return Kind::number;
    default:
      if (is_digit(current())) return Kind::number;
      return std::unexpected(expected_value_error());
  }
}

// Stops on the first character that differs, so the error for "nulx" points at the x. What follows
// the word is not examined: in "nullx" the x is left for the next step, such as comma or finish,
// to refuse.
Status Reader::scan_literal(std::string_view word) {
  for (char c : word) {
    if (at_end()) return std::unexpected(error_at(pos_, "EOF while parsing a value"));
    if (current() != c) return std::unexpected(expected_value_error());
    ++pos_;
  }
  return {};
}

// Checks the JSON number grammar and returns offsets without converting. pos_ must be on '-' or a
// digit, as peek leaves it. A point or an exponent clears integral, so 1e2 is not an integer even
// though its value is whole.
Result<Reader::Number, Error> Reader::scan_number() {
  Number number{pos_, pos_, true};
  const auto digit_here = [&]() -> Status {
    if (at_end()) return std::unexpected(error_at(pos_, "EOF while parsing a value"));
    if (!is_digit(current())) return std::unexpected(error_at(pos_, "invalid number"));
    return {};
  };
  if (current() == '-') ++pos_;
  if (auto s = digit_here(); !s) return std::unexpected(std::move(s.error()));
  if (current() == '0') {
    ++pos_;
    // A leading zero must stand alone: "01" fails at the 1, while "0.1" and "0e1" go on.
    if (!at_end() && is_digit(current())) return std::unexpected(error_at(pos_, "invalid number"));
  } else {
    while (!at_end() && is_digit(current())) ++pos_;
  }
  if (!at_end() && current() == '.') {
    ++pos_;
    number.integral = false;
    if (auto s = digit_here(); !s) return std::unexpected(std::move(s.error()));
    while (!at_end() && is_digit(current())) ++pos_;
  }
  if (!at_end() && (current() == 'e' || current() == 'E')) {
    ++pos_;
    number.integral = false;
    if (!at_end() && (current() == '+' || current() == '-')) ++pos_;
    if (auto s = digit_here(); !s) return std::unexpected(std::move(s.error()));
    while (!at_end() && is_digit(current())) ++pos_;
  }
  number.end = pos_;
  return number;
}

// Expects pos_ on the opening quotation mark and leaves it after the closing one. A result built
// in scratch_ stays valid until the next string that contains an escape, because scratch_ is
// cleared at a string's first escape.
Result<std::string_view, Error> Reader::scan_string() {
  ++pos_;  // opening quotation mark
  const std::size_t start = pos_;
  const std::size_t size = doc_.size();
  const char* const data = doc_.data();
  // Reads four hex digits from a given offset without moving pos_; the callers advance it
  // themselves.
  const auto hex4 = [&](std::size_t at) -> Result<char32_t, Error> {
    char32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      if (at + i >= size) return std::unexpected(error_at(size, "EOF while parsing a string"));
      const int digit = hex_value(data[at + i]);
      if (digit < 0) return std::unexpected(error_at(at + i, "invalid escape"));
      value = value * 16 + static_cast<char32_t>(digit);
    }
    return value;
  };
  // Until the first escape the result is a view into the input; from there
  // on it is built in the scratch buffer, one run of plain bytes at a time.
  bool escaped = false;
  // Start of the plain bytes not yet copied. For a\nb the backslash makes "a" go to the scratch
  // buffer, the newline follows, run moves to the b, and the closing quotation mark copies "b".
  std::size_t run = start;
  for (;;) {
    if (pos_ >= size) return std::unexpected(error_at(pos_, "EOF while parsing a string"));
    const auto c = static_cast<unsigned char>(data[pos_]);
    if (c == '"') {
      const std::size_t end = pos_++;
      if (!escaped) return std::string_view(data + start, end - start);
      scratch_.append(data + run, end - run);
      return std::string_view(scratch_);
    }
    if (c == '\\') {
      if (!escaped) {
        scratch_.clear();
        escaped = true;
      }
      scratch_.append(data + run, pos_ - run);
      const std::size_t backslash = pos_;
      ++pos_;
      if (pos_ >= size) return std::unexpected(error_at(pos_, "EOF while parsing a string"));
      switch (data[pos_]) {
        case '"': scratch_ += '"'; break;
        case '\\': scratch_ += '\\'; break;
        case '/': scratch_ += '/'; break;
        case 'b': scratch_ += '\b'; break;
        case 'f': scratch_ += '\f'; break;
        case 'n': scratch_ += '\n'; break;
        case 'r': scratch_ += '\r'; break;
        case 't': scratch_ += '\t'; break;
        case 'u': {
          // pos_ is on the 'u', so the digits start one further. Adding 4 puts it on the last
          // digit, and the shared increment after the switch steps past that.
          auto first = hex4(pos_ + 1);
          if (!first) return std::unexpected(std::move(first.error()));
          pos_ += 4;
          char32_t scalar = *first;
          // A trailing surrogate is valid only as the second half of a pair, which is consumed
          // below, so meeting one here is an error.
          if (scalar >= 0xDC00 && scalar <= 0xDFFF) {
            return std::unexpected(error_at(backslash, "invalid unicode code point"));
          }
          if (scalar >= 0xD800 && scalar <= 0xDBFF) {
            if (pos_ + 1 >= size) return std::unexpected(error_at(size, "EOF while parsing a string"));
            if (data[pos_ + 1] != '\\' || pos_ + 2 >= size || data[pos_ + 2] != 'u') {
              return std::unexpected(error_at(backslash, "lone leading surrogate in hex escape"));
            }
            // With pos_ on the last digit of the first half, the second backslash is at +1, its
            // 'u' at +2 and its digits from +3. Adding 6 then lands on the last of those digits.
            auto second = hex4(pos_ + 3);
            if (!second) return std::unexpected(std::move(second.error()));
            if (*second < 0xDC00 || *second > 0xDFFF) {
              return std::unexpected(error_at(backslash, "lone leading surrogate in hex escape"));
            }
            pos_ += 6;
            scalar = 0x10000 + ((scalar - 0xD800) << 10) + (*second - 0xDC00);
          }
          base::utf8::append(scratch_, scalar);
          break;
        }
        default: return std::unexpected(error_at(pos_, "invalid escape"));
      }
      ++pos_;
      run = pos_;
      continue;
    }
    if (c < 0x20)
      return std::unexpected(error_at(pos_, "control character (\\u0000-\\u001F) found while parsing a string"));
    if (c < 0x80) {
      ++pos_;
      continue;
    }
    // Multibyte sequences are checked here but not copied; they remain part of the current run.
    const auto decoded = base::utf8::decode(doc_.substr(pos_));
    if (!decoded) return std::unexpected(error_at(pos_, "invalid unicode code point"));
    pos_ += decoded->length;
  }
}

// Describes the next value for an error message. Scalars are scanned in full, so a malformed one
// yields its own syntax error, while arrays and objects are named from their opening bracket
// alone. On success pos_ returns to where it was; on failure it stays where scanning stopped. An
// escaped string overwrites the scratch buffer.
Result<std::string, Error> Reader::describe() {
  const std::size_t saved = pos_;
  auto kind = peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  const std::size_t start = pos_;
  std::string text;
  switch (*kind) {
    case Kind::null: {
      if (auto s = scan_literal("null"); !s) return std::unexpected(std::move(s.error()));
      text = "unit value";
      break;
    }
    case Kind::boolean: {
      const bool value = current() == 't';
      if (auto s = scan_literal(value ? "true" : "false"); !s) return std::unexpected(std::move(s.error()));
      text = value ? "boolean `true`" : "boolean `false`";
      break;
    }
    case Kind::number: {
      auto number = scan_number();
      if (!number) return std::unexpected(std::move(number.error()));
      const std::string_view token = doc_.substr(number->begin, number->end - number->begin);
      if (number->integral) {
        text = "integer `" + std::string(token) + "`";
      } else {
        const auto parsed = parse_float<double>(token);
        if (parsed.out_of_range) return std::unexpected(error_at(start, "number out of range"));
        text = "floating point `" + floating_text(parsed.value) + "`";
      }
      break;
    }
    case Kind::string: {
      auto value = scan_string();
      if (!value) return std::unexpected(std::move(value.error()));
      text = "string " + base::debug_string(*value);
      break;
    }
    case Kind::array: text = "sequence"; break;
    case Kind::object: text = "map"; break;
  }
  pos_ = saved;
  return text;
}

// Builds messages such as "invalid type: integer `5`, expected a boolean", placed at the start of
// the value. If the value itself is malformed, that syntax error is returned instead, since it is
// the more basic problem.
Error Reader::invalid_type(std::string_view expected) {
  auto found = describe();
  if (!found) return std::move(found.error());
  return error_at(offset(), "invalid type: " + *found + ", expected " + std::string(expected));
}

Error Reader::invalid_value(std::string_view expected) {
  auto found = describe();
  if (!found) return std::move(found.error());
  return error_at(offset(), "invalid value: " + *found + ", expected " + std::string(expected));
}

Result<bool, Error> Reader::read_bool() {
  auto kind = peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind != Kind::boolean) return std::unexpected(invalid_type("a boolean"));
  const bool value = current() == 't';
  if (auto s = scan_literal(value ? "true" : "false"); !s) return std::unexpected(std::move(s.error()));
  return value;
}

Status Reader::read_null() {
  auto kind = peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind != Kind::null) return std::unexpected(invalid_type("unit"));
  return scan_literal("null");
}

// A value of another kind is left in place and gives false, so the caller can go on to read it
// with the matching method.
Result<bool, Error> Reader::read_if_null() {
  auto kind = peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind != Kind::null) return false;
  if (auto s = scan_literal("null"); !s) return std::unexpected(std::move(s.error()));
  return true;
}

namespace {
// Takes offsets rather than the token so that a range error can point at the first character of
// the number.
template <class F>
[[nodiscard]] Result<F, Error> read_float(Reader& r, std::size_t begin, std::size_t end) {
  const auto parsed = parse_float<F>(r.input().substr(begin, end - begin));
  if (parsed.out_of_range) return std::unexpected(r.error_at(begin, "number out of range"));
  return parsed.value;
}
}  // namespace

// Separates syntax from conversion: the reader has already moved past the number when a later
// conversion reports it out of range.
Result<Reader::Number, Error> Reader::read_number(std::string_view expected) {
  auto kind = peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind != Kind::number) return std::unexpected(invalid_type(expected));
  return scan_number();
}

Result<float, Error> Reader::read_f32() {
  auto number = read_number("f32");
  if (!number) return std::unexpected(std::move(number.error()));
  return read_float<float>(*this, number->begin, number->end);
}

Result<double, Error> Reader::read_f64() {
  auto number = read_number("f64");
  if (!number) return std::unexpected(std::move(number.error()));
  return read_float<double>(*this, number->begin, number->end);
}

// The view may lie in the scratch buffer, so a caller that keeps the text beyond the next string
// read needs read_string, which copies it.
Result<std::string_view, Error> Reader::read_str() {
  auto kind = peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind != Kind::string) return std::unexpected(invalid_type("a string"));
  return scan_string();
}

Result<std::string, Error> Reader::read_string() {
  auto text = read_str();
  if (!text) return std::unexpected(std::move(text.error()));
  return std::string(*text);
}

// Opens an array or object and counts it in depth_; next_element or next_key takes the count back
// at the closing bracket. With a limit of 2, "[[[" fails at the third bracket. The returned
// Container records the offset of the opening bracket and that no member has been read yet.
inline Result<Container, Error> Reader::begin(Kind kind, std::string_view expected) {
  auto found = peek();
  if (!found) return std::unexpected(std::move(found.error()));
  if (*found != kind) return std::unexpected(invalid_type(expected));
  if (depth_ + 1 > max_depth_) return std::unexpected(error_at(pos_, "recursion limit exceeded"));
  ++depth_;
  return Container{pos_++, true};
}

// Expects white space already skipped and input remaining, as both callers ensure.
inline Status Reader::comma(char close) {
  if (current() != ',') return std::unexpected(error_at(pos_, std::string("expected `,` or `") + close + "`"));
  // Keeps the comma's own offset, so for "[1,]" the error points at column 3, the comma, and not
  // at the bracket after it.
  const std::size_t at = pos_++;
  skip_white_space();
  if (at_end()) return std::unexpected(error_at(pos_, "EOF while parsing a value"));
  if (current() == close) return std::unexpected(error_at(at, "trailing comma"));
  return {};
}

Result<Container, Error> Reader::begin_array(std::string_view expected) { return begin(Kind::array, expected); }

// True means that an element follows, and the caller must consume it before the next call. False
// means that the bracket has been consumed and the depth lowered, so the array must not be stepped
// again.
Result<bool, Error> Reader::next_element(Container& array) {
  skip_white_space();
  if (at_end()) return std::unexpected(error_at(pos_, "EOF while parsing a list"));
  if (current() == ']') {
    ++pos_;
    --depth_;
    return false;
  }
  // The first element needs no comma before it. "[,1]" therefore passes here, and the read that
  // follows reports the comma as an expected value.
  if (array.first) {
    array.first = false;
    return true;
  }
  if (auto s = comma(']'); !s) return std::unexpected(std::move(s.error()));
  return true;
}

Result<Container, Error> Reader::begin_object(std::string_view expected) { return begin(Kind::object, expected); }

// Consumes the key and its colon, leaving the reader before the value. An empty optional marks the
// end of the object. Key text with escapes lies in the scratch buffer, so reading the value can
// overwrite it; callers must use or copy it first.
Result<std::optional<Key>, Error> Reader::next_key(Container& object) {
  skip_white_space();
  if (at_end()) return std::unexpected(error_at(pos_, "EOF while parsing an object"));
  if (current() == '}') {
    ++pos_;
    --depth_;
    return std::optional<Key>();
  }
  if (!object.first) {
    if (auto s = comma('}'); !s) return std::unexpected(std::move(s.error()));
  }
  object.first = false;
  if (current() != '"') return std::unexpected(error_at(pos_, "key must be a string"));
  // Errors about the key, such as a duplicate, point at its opening quotation mark.
  const std::size_t quote = pos_;
  auto text = scan_string();
  if (!text) return std::unexpected(std::move(text.error()));
  skip_white_space();
  if (at_end()) return std::unexpected(error_at(pos_, "EOF while parsing an object"));
  if (current() != ':') return std::unexpected(error_at(pos_, "expected `:`"));
  ++pos_;
  return std::optional<Key>(Key{*text, quote});
}

// Passes over one value with the full syntax checks, including escapes, UTF-8 and the depth limit.
// Numbers are not converted, so 1e999 is skipped without a range error, and repeated keys are not
// noticed.
Status Reader::skip() {
  auto kind = peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  switch (*kind) {
    case Kind::null: return scan_literal("null");
    case Kind::boolean: return scan_literal(current() == 't' ? "true" : "false");
    case Kind::number: {
      auto number = scan_number();
      if (!number) return std::unexpected(std::move(number.error()));
      return {};
    }
    case Kind::string: {
      auto text = scan_string();
      if (!text) return std::unexpected(std::move(text.error()));
      return {};
    }
    case Kind::array: {
      auto array = begin_array("a sequence");
      if (!array) return std::unexpected(std::move(array.error()));
      for (;;) {
        auto more = next_element(*array);
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) return {};
        if (auto s = skip(); !s) return s;
      }
    }
    case Kind::object: {
      auto object = begin_object("a map");
      if (!object) return std::unexpected(std::move(object.error()));
      for (;;) {
        auto key = next_key(*object);
        if (!key) return std::unexpected(std::move(key.error()));
        if (!*key) return {};
        if (auto s = skip(); !s) return s;
      }
    }
  }
  return {};
}

Result<RawValue, Error> Reader::read_raw() {
  // Taking the offset first leaves out the white space before the value. skip stops right after
  // it, so the raw text keeps inner white space but has none at either end.
  const std::size_t start = offset();
  if (auto s = skip(); !s) return std::unexpected(std::move(s.error()));
  return RawValue{doc_.substr(start, pos_ - start), start};
}

// Call after the top-level value. The reads stop where their value ends, so text such as "1 2" is
// refused here and not earlier.
Status Reader::finish() {
  skip_white_space();
  if (!at_end()) return std::unexpected(error_at(pos_, "trailing characters"));
  return {};
}

namespace detail {

namespace {
std::unexpected<Error> out_of_range(const Reader& r, std::size_t begin, std::string_view text,
                                    std::string_view expected) {
  return std::unexpected(
      r.error_at(begin, "invalid value: integer `" + std::string(text) + "`, expected " + std::string(expected)));
}
}  // namespace

// The token must be an integral one, since from_chars would stop at a point and the rest would go
// unnoticed. "-0" is accepted as zero, and other negative numbers are refused. With a maximum of
// 255, 256 converts and fails the comparison, while a number too long for 64 bits fails in
// from_chars; both give the same error.
Result<std::uint64_t, Error> parse_unsigned(Reader& r, std::size_t begin, std::size_t end, std::uint64_t maximum,
                                            std::string_view expected) {
  const std::string_view text = r.input().substr(begin, end - begin);
  if (text == "-0") return std::uint64_t{0};
  if (text.front() == '-') return out_of_range(r, begin, text, expected);
  std::uint64_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  (void)ptr;
  if (ec != std::errc{} || value > maximum) return out_of_range(r, begin, text, expected);
  return value;
}

// Needs no special case for "-0", because the signed from_chars reads it as 0.
Result<std::int64_t, Error> parse_signed(Reader& r, std::size_t begin, std::size_t end, std::int64_t minimum,
                                         std::int64_t maximum, std::string_view expected) {
  const std::string_view text = r.input().substr(begin, end - begin);
  std::int64_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  (void)ptr;
  if (ec != std::errc{} || value < minimum || value > maximum) return out_of_range(r, begin, text, expected);
  return value;
}

// Walks an object and hands each member to the visitor, which must consume exactly one value from
// the reader before returning. Its first error ends the walk and is returned as it stands.
Status read_map(Reader& r, std::string_view expected, DuplicateKeys duplicates, MapVisitor visit) {
  auto object = r.begin_object(expected);
  if (!object) return std::unexpected(std::move(object.error()));
  std::unordered_set<std::string> seen;
  std::string held;  // an unescaped key, kept while its value is read
  const std::string_view input = r.input();
  // std::less gives a total order over pointers into unrelated buffers, which the built-in < does
  // not promise.
  const std::less<const char*> before;
  for (;;) {
    auto key = r.next_key(*object);
    if (!key) return std::unexpected(std::move(key.error()));
    if (!*key) return {};
    Key member = **key;
    // The key needs no copy when its whole range lies within the input, as it does for a key
    // without escapes. Otherwise it lies in the scratch buffer, which an escaped string in the
    // value would overwrite.
    const bool in_input = !before(member.text.data(), input.data()) &&
                          !before(input.data() + input.size(), member.text.data() + member.text.size());
    if (!in_input) {
      held.assign(member.text);
      member.text = held;
    }
    if (duplicates == DuplicateKeys::refuse && !seen.emplace(member.text).second) {
      return std::unexpected(r.error_at(member.offset, "duplicate field `" + std::string(member.text) + "`"));
    }
    if (auto s = visit.call(visit.context, member, r); !s) return s;
  }
}

}  // namespace detail

}  // namespace qz::json
