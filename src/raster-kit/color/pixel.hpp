#pragma once
// Pixel arithmetic that every colour path shares. A pixel is four bytes of
// premultiplied colour read as one little-endian word: byte k sits at bits
// 8k, alpha is the fourth byte (bits 24..31). The colour bytes are treated
// alike, so nothing here depends on the channel order.
//
// The vector paths must write exactly these bytes: the rounding of x / 255 is
// one of the exact integer forms below, never a float division.

#include <cstdint>

namespace qz::raster {

// x / 255 rounded to nearest for 0 <= x <= 65025 (no exact halves occur).
constexpr std::uint32_t round255(std::uint32_t x) noexcept {
  const std::uint32_t t = x + 128;
  return (t + (t >> 8)) >> 8;
}

constexpr std::uint32_t channel(std::uint32_t pixel, unsigned k) noexcept { return (pixel >> (8 * k)) & 0xFF; }
constexpr std::uint32_t alpha_of(std::uint32_t pixel) noexcept { return pixel >> 24; }

constexpr std::uint32_t pack(std::uint32_t c0, std::uint32_t c1, std::uint32_t c2, std::uint32_t c3) noexcept {
  return c0 | (c1 << 8) | (c2 << 16) | (c3 << 24);
}

// Per channel, alpha included: round255(p_c * q_c).
constexpr std::uint32_t modulate(std::uint32_t p, std::uint32_t q) noexcept {
  return pack(round255(channel(p, 0) * channel(q, 0)), round255(channel(p, 1) * channel(q, 1)),
              round255(channel(p, 2) * channel(q, 2)), round255(channel(p, 3) * channel(q, 3)));
}

// Source over destination, premultiplied, saturating per byte. A colour with
// alpha 0 adds light; the alpha sum itself never exceeds 255.
constexpr std::uint32_t blend_pixel(std::uint32_t s, std::uint32_t d) noexcept {
  const std::uint32_t inv = 255 - alpha_of(s);
  std::uint32_t out = 0;
  for (unsigned k = 0; k < 4; ++k) {
    const std::uint32_t sum = channel(s, k) + round255(channel(d, k) * inv);
    out |= (sum > 255 ? 255 : sum) << (8 * k);
  }
  return out;
}

// One float channel to a byte: clamp to 0..1 (NaN gives 0), times 255 plus
// one half, truncated. 0.5 gives 128, 0.498 gives 127.
inline std::uint32_t float_to_byte(float c) noexcept {
  float m = c > 0.0f ? c : 0.0f;
  m = m < 1.0f ? m : 1.0f;
  float x = m * 255.0f + 0.5f;
  x = x < 255.0f ? x : 255.0f;
  return static_cast<std::uint32_t>(x);
}

}  // namespace qz::raster
