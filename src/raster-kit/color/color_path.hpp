#pragma once
// The instruction-set level of every pixel loop of the rasteriser. All three
// write identical bytes; the renderer picks one at construction.

#include <cstdint>

namespace qz::raster {

enum class ColorPath : std::uint8_t { Scalar = 0, Sse41 = 1, Avx2 = 2 };

// The fastest path this processor and its operating system support: AVX2
// only together with SSE4.1 (and only when the OS saves the 256-bit state,
// which the CPU probe includes), SSE4.1 alone, else scalar.
ColorPath best_color_path() noexcept;

// Whether this machine can run the path (tests run every usable path).
bool usable(ColorPath path) noexcept;

}  // namespace qz::raster
