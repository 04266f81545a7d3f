#pragma once
// Base64 with the standard alphabet and padding. Decoding accepts only the
// canonical form: padding required, no white space, zero trailing bits, so
// that every byte string has exactly one accepted text.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qz::digest {

std::string encode_base64(std::span<const std::uint8_t> bytes);

// nullopt for any text that is not canonical Base64.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

}  // namespace qz::digest
