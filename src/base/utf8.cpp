/*
 * Validates, counts and trims UTF-8 on top of one strict decoder that reads a single scalar from
 * the front of a view. The callers differ in how they take a refusal: validation fails, counting
 * steps over one byte, and trimming stops at that end. The trimmed result is a view into the
 * caller's bytes, which must outlive it.
 */
#include "base/utf8.hpp"

namespace qz::base::utf8 {

std::optional<Decoded> decode(std::string_view bytes) noexcept {
  if (bytes.empty()) return std::nullopt;
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return Decoded{lead, 1};
  std::size_t length = 0;
  char32_t scalar = 0;
  char32_t minimum = 0;
  // 0xC0 and 0xC1 could only begin overlong forms of ASCII, so they fall through to the refusal
  // along with stray continuation bytes.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, scalar = lead & 0x1Fu, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, scalar = lead & 0x0Fu, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, scalar = lead & 0x07u, minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  if (bytes.size() < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    scalar = (scalar << 6) | (byte(i) & 0x3Fu);
  }
  // The lead byte alone does not rule out overlong forms: E0 80 80 decodes to 0, below its minimum
  // of 0x800.
  if (scalar < minimum || scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) return std::nullopt;
  return Decoded{scalar, length};
}

bool is_valid(std::string_view bytes) noexcept {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<std::uint8_t>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const auto decoded = decode(bytes.substr(i));
    if (!decoded) return false;
    i += decoded->length;
  }
  return true;
}

std::size_t count_scalars(std::string_view bytes) noexcept {
  std::size_t count = 0;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto decoded = decode(bytes.substr(i));
    i += decoded ? decoded->length : 1;
    ++count;
  }
  return count;
}

bool is_white_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim(std::string_view text) noexcept {
  // Leading.
  while (!text.empty()) {
    const auto decoded = decode(text);
    if (!decoded || !is_white_space(decoded->scalar)) break;
    text.remove_prefix(decoded->length);
  }
  // Trailing: find the start of the last scalar by skipping continuation bytes.
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80 && text.size() - start < 4) --start;
    const auto decoded = decode(text.substr(start));
    // The scalar must reach the very end. A space followed by a stray 0x80 decodes as one byte of
    // two, so nothing is trimmed.
    if (!decoded || start + decoded->length != text.size() || !is_white_space(decoded->scalar)) break;
    text.remove_suffix(decoded->length);
  }
  return text;
}

}  // namespace qz::base::utf8
