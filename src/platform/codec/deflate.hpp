#pragma once
// Raw deflate streams (RFC 1951, no zlib or gzip wrapper) over zlib.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace qz::codec {

// Compresses `input` into a raw deflate stream at zlib's highest level.
// Deterministic: the same input always gives the same bytes.
[[nodiscard]] Result<std::vector<std::uint8_t>, std::string> deflate_raw(std::span<const std::uint8_t> input);

// Inflates a raw deflate stream and appends the result to `out`, stopping
// once `limit` bytes have been appended: a caller that expects n bytes passes
// n + 1 and so sees an overlong stream without inflating all of it. Stops
// without error at the end of the deflate stream; the error text is zlib's.
[[nodiscard]] Result<void, std::string> inflate_raw(std::span<const std::uint8_t> input, std::size_t limit,
                                                    std::vector<std::uint8_t>& out);

}  // namespace qz::codec
