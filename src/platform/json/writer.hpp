#pragma once
// The JSON writer whose bytes are part of the stored formats: documents are
// fingerprinted and compared by their text, so every choice here is fixed.
//
// - compact: no white space at all;
// - pretty: two spaces of indent per level, one member or element per line,
//   ": " after keys, the closing bracket on its own line at the enclosing
//   level, "{}" and "[]" when empty, no final line break.
// - strings: \" \\ \b \f \n \r \t, other control characters as \u00xx (lower
//   case), everything else as it is (UTF-8 is checked);
// - integers in decimal; floats in the shortest digits that read back to the
//   same value in their own precision, fixed for 1e-5 <= |x| < 1e16 with
//   ".0" on whole values, scientific outside ("1e-6", "2.5e-7", "1e+16"),
//   zero as "0.0" and "-0.0".
//
// Errors (output limit, non-finite number, invalid UTF-8) stop the writer:
// later calls do nothing and finish() returns the first error.

#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/json/error.hpp"
#include "platform/json/traits.hpp"

namespace qz::json {

enum class Layout : std::uint8_t { compact, pretty };

// The number forms of the writer, on their own.
std::string number_text(double value);
std::string number_text(float value);

class Writer {
 public:
  static constexpr std::size_t kInitialCapacity = 128;

  explicit Writer(Layout layout, std::size_t max_bytes = std::numeric_limits<std::size_t>::max());

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view name);

  void null();
  void boolean(bool value);
  void string(std::string_view text);
  template <std::integral T>
  void integer(T value);
  // Finite values only; NaN and infinities fail the writer (non_finite).
  void number(double value);
  void number(float value);
  // NaN and infinities as null.
  void number_or_null(double value);
  void number_or_null(float value);
  // A number token exactly as given; only for text a reader has checked.
  void raw_number(std::string_view token);

  // By type: bool, integers, float, double (finite), strings, std::optional
  // (empty as null), std::vector (an array), and any other type T through
  // `void write_json(Writer&, const T&)`.
  template <class T>
  void value(const T& v);
  template <class T>
  void member(std::string_view name, const T& v) {
    key(name);
    value(v);
  }

  // Takes room for a document of about this size up front (never past the
  // writer's limit), for callers that know it.
  void reserve(std::size_t bytes);

  bool failed() const { return error_.has_value(); }
  std::size_t size() const { return out_.size(); }

  // The text, or the first error.
  [[nodiscard]] Result<std::string, WriteError> finish() &&;

 private:
  struct Frame {
    bool object;
    bool empty;
  };

  void before_value();
  // The "," and line break before the next member or element of the
  // innermost container.
  void separate();
  void open(char bracket, bool object);
  void close(char bracket);
  void newline_indent(std::size_t depth);
  void append(std::string_view text);
  void append(char c);
  void fail(WriteErrorKind kind);
  void integer_text(const char* begin, const char* end);
  template <class F>
  void float_value(F value, bool null_if_non_finite);

  Layout layout_;
  std::size_t max_bytes_;
  std::string out_;
  std::vector<Frame> frames_;
  std::optional<WriteError> error_;
};

template <std::integral T>
void Writer::integer(T value) {
  static_assert(!std::is_same_v<T, bool>, "use boolean");
  char buffer[24];  // sign and the 20 digits of the widest integer
  integer_text(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

template <class T>
void Writer::value(const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    boolean(v);
  } else if constexpr (std::is_integral_v<T>) {
    integer(v);
  } else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
    number(v);
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    string(std::string_view(v));
  } else if constexpr (detail::IsOptional<T>::value) {
    if (v) {
      value(*v);
    } else {
      null();
    }
  } else if constexpr (detail::IsVector<T>::value) {
    begin_array();
    for (const auto& element : v) value(element);
    end_array();
  } else {
    write_json(*this, v);
  }
}

}  // namespace qz::json
