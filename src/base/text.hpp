#pragma once
// Text forms that messages print. Messages quote numbers and records in two
// forms: the display form ("400", "0.5", "NaN") and the debug form ("400.0",
// "TimeSignature { numerator: 7, denominator: 16 }", "Some(3)", "None").
// Floats print the shortest digit string that reads back to the same value in
// the value's own precision.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace qz::base {

// Display form: positional notation, never an exponent; whole values have no
// fraction ("400", "-0", "1e21" prints all its digits); "NaN", "inf", "-inf".
std::string display_float(float value);
std::string display_float(double value);

// Debug form: positional for 1e-4 <= |x| < 1e16 with ".0" on whole values
// ("400.0", "0.00025"), scientific outside it ("1e-5", "2.5e-7", "1e16");
// zero is "0.0" or "-0.0"; "NaN", "inf", "-inf".
std::string debug_float(float value);
std::string debug_float(double value);

// A fixed number of decimals (a negative count counts as 0), rounded to
// nearest: fixed(150.0, 1) == "150.0".
std::string fixed(double value, int decimals);

// A quoted string with the escapes of the debug form: "\"x\"", "\"a\\nb\"".
std::string debug_string(std::string_view text);

// The debug form of one value: integers in decimal, floats by debug_float,
// booleans "true"/"false", strings quoted, optionals "Some(..)"/"None".
template <class T>
std::string debug(const T& value);

template <class T>
std::string debug(const std::optional<T>& value) {
  if (!value) return "None";
  return "Some(" + debug(*value) + ")";
}

template <class T>
std::string debug(const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    return value ? "true" : "false";
  } else if constexpr (std::is_floating_point_v<T>) {
    return debug_float(value);
  } else if constexpr (std::is_integral_v<T>) {
    return std::to_string(value);
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return debug_string(std::string_view(value));
  } else {
    return debug_value(value);  // found by argument-dependent lookup
  }
}

// Builds "Name { a: 1, b: 2 }" (or "Name" with no fields), as records are
// quoted in messages.
class DebugStruct {
 public:
  explicit DebugStruct(std::string_view name) : text_(name) {}

  template <class T>
  DebugStruct& field(std::string_view name, const T& value) {
    text_ += first_ ? " { " : ", ";
    first_ = false;
    text_ += name;
    text_ += ": ";
    text_ += debug(value);
    return *this;
  }

  std::string finish() {
    if (!first_) text_ += " }";
    return std::move(text_);
  }

 private:
  std::string text_;
  bool first_ = true;
};

// Builds "Name(a, b)" as tuple-like records are quoted.
class DebugTuple {
 public:
  explicit DebugTuple(std::string_view name) : text_(name) {}

  template <class T>
  DebugTuple& field(const T& value) {
    text_ += first_ ? "(" : ", ";
    first_ = false;
    text_ += debug(value);
    return *this;
  }

  std::string finish() {
    if (!first_) text_ += ")";
    return std::move(text_);
  }

 private:
  std::string text_;
  bool first_ = true;
};

}  // namespace qz::base
