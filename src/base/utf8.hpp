#pragma once
// UTF-8 helpers. Byte counts are the limits that documents state; scalar
// counts are what a user sees as characters.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qz::base::utf8 {

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates,
// nothing above U+10FFFF).
bool is_valid(std::string_view bytes) noexcept;

struct Decoded {
  char32_t scalar;
  std::size_t length;  // bytes consumed, 1 to 4
};

// Decodes the scalar value at the start of `bytes`; nullopt when the bytes
// there are empty or not well-formed.
[[nodiscard]] std::optional<Decoded> decode(std::string_view bytes) noexcept;

// Appends the UTF-8 form of a scalar value (not a surrogate, <= U+10FFFF).
template <class String>
void append(String& out, char32_t scalar) {
  if (scalar < 0x80) {
    out.push_back(static_cast<char>(scalar));
  } else if (scalar < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (scalar >> 6)));
    out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
  } else if (scalar < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (scalar >> 12)));
    out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (scalar >> 18)));
    out.push_back(static_cast<char>(0x80 | ((scalar >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
  }
}

// Number of scalar values in well-formed UTF-8 (each invalid byte counts one).
std::size_t count_scalars(std::string_view bytes) noexcept;

// True for the characters of Unicode's White_Space property.
bool is_white_space(char32_t scalar) noexcept;

// The text without leading and trailing White_Space characters.
std::string_view trim(std::string_view text) noexcept;

}  // namespace qz::base::utf8
