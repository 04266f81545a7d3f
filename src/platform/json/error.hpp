#pragma once
// Errors of the JSON layer. Reader errors carry the line and column (both
// from 1) of the character that caused them; documents show them as
// "<message> at line L column C" unless their own format says otherwise.

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/result.hpp"

namespace qz::json {

enum class ErrorKind : std::uint8_t {
  invalid,         // the text is not the JSON the reader was asked for
  input_too_large  // the input is longer than the caller's limit; nothing was read
};

struct Error {
  ErrorKind kind = ErrorKind::invalid;
  std::string message;   // without position, e.g. "missing field `name`"
  std::size_t line = 0;  // 0 when the error has no position (input_too_large)
  std::size_t column = 0;
};

// "<message> at line L column C", or the bare message when there is no
// position.
std::string message(const Error& error);

using Status = Result<void, Error>;

enum class WriteErrorKind : std::uint8_t {
  output_too_large,  // the text would pass the writer's byte limit
  non_finite,        // number() got NaN or an infinity (use number_or_null)
  invalid_utf8,      // a string or key is not well-formed UTF-8
};

struct WriteError {
  WriteErrorKind kind = WriteErrorKind::output_too_large;
  std::size_t limit = 0;  // the byte limit, for output_too_large
};

// "JSON output exceeds N bytes", "non-finite number", "string is not valid UTF-8".
std::string message(const WriteError& error);

}  // namespace qz::json
