// The scalar colour path: the reference every vector path must match byte
// for byte. The baseline build is x86-64 with SSE2, which the store loops use
// through the compiler.
#include <algorithm>
#include <cstring>

#include "raster-kit/color/pixel.hpp"
#include "raster-kit/color/span_kernels.hpp"

namespace qz::raster {
namespace {

// Selects the low byte of each 16-bit lane. After the whole word is shifted right, it clears the
// bits that came down from the lane above.
constexpr std::uint64_t kLaneMask = 0x00FF00FF00FF00FFull;

// Moves byte k from bit 8k to bit 16k, so 0xAABBCCDD becomes 0x00AA00BB00CC00DD. The empty byte
// above each channel is the room that products and carries need in blend_swar.
constexpr std::uint64_t spread(std::uint32_t p) noexcept {
  return (std::uint64_t{p} & 0xFF) | ((std::uint64_t{p} & 0xFF00) << 8) | ((std::uint64_t{p} & 0xFF0000) << 16) |
         ((std::uint64_t{p} & 0xFF000000) << 24);
}

// The inverse of spread; whatever stands in the upper byte of a lane is dropped.
constexpr std::uint32_t gather(std::uint64_t lanes) noexcept {
  return static_cast<std::uint32_t>((lanes & 0xFF) | ((lanes >> 8) & 0xFF00) | ((lanes >> 16) & 0xFF0000) |
                                    ((lanes >> 24) & 0xFF000000));
}

// The four products d_c * (255 - a) side by side in 16-bit lanes of one
// word, each rounded by (t + (t >> 8)) >> 8 and added to s with saturation.
constexpr std::uint32_t blend_swar(std::uint32_t s, std::uint32_t d) noexcept {
  const std::uint32_t a = alpha_of(s);
  if (a == 255) return s;
  const std::uint64_t inv = 255 - a;
  std::uint64_t sum = 0;
  // With alpha 0 the factor is 255, and d * 255 rounds back to d, so the multiplication can be
  // left out.
  if (a == 0) {
    sum = spread(s) + spread(d);
  } else {
    // Here a is at least 1, so a lane holds at most 255 * 254 + 128 = 64898. That fits in 16 bits
    // and nothing carries into the next channel.
    const std::uint64_t t = spread(d) * inv + 0x0080008000800080ull;
    const std::uint64_t r = ((t + ((t >> 8) & kLaneMask)) >> 8) & kLaneMask;
    sum = r + spread(s);
  }
  // A lane of sum is at most 510, so bit 8 alone tells an overflow. For 200 + 100 = 300 = 0x12C
  // the flag is 1, and flag * 0xFF turns the low byte 0x2C into 0xFF.
  const std::uint64_t over = (sum >> 8) & 0x0001000100010001ull;
  return gather((sum | (over * 0xFF)) & kLaneMask);
}

void blend_span(const std::uint32_t* src, std::uint32_t* dst, std::size_t count) noexcept {
  std::size_t i = 0;
  // Pairs of opaque pixels, the common case of a UI, are the source itself.
  for (; i + 2 <= count; i += 2) {
    std::uint64_t pair = 0;
    // memcpy reads two pixels as one word without asking for 8-byte alignment or breaking the
    // aliasing rules.
    std::memcpy(&pair, src + i, sizeof pair);
    if ((pair & 0xFF000000FF000000ull) == 0xFF000000FF000000ull) {
      std::memcpy(dst + i, &pair, sizeof pair);
      continue;
    }
    // Only a source word of 0 may be skipped. A pixel with alpha 0 and a colour still adds that
    // colour to the destination.
    if (src[i] != 0) dst[i] = blend_swar(src[i], dst[i]);
    if (src[i + 1] != 0) dst[i + 1] = blend_swar(src[i + 1], dst[i + 1]);
  }
  if (i < count && src[i] != 0) dst[i] = blend_swar(src[i], dst[i]);
}

void store_color(std::uint32_t* dst, std::size_t count, std::uint32_t c) noexcept { std::fill_n(dst, count, c); }

void blend_color(std::uint32_t* dst, std::size_t count, std::uint32_t c) noexcept {
  if (alpha_of(c) == 255) {
    std::fill_n(dst, count, c);
    return;
  }
  for (std::size_t i = 0; i < count; ++i) dst[i] = blend_swar(c, dst[i]);
}

void gradient_span(std::uint32_t texel, GradientState& g, std::uint32_t* dst, std::size_t count) noexcept {
  for (std::size_t i = 0; i < count; ++i) {
    const Float4& c = g.current;
    const std::uint32_t colour =
        pack(float_to_byte(c[0]), float_to_byte(c[1]), float_to_byte(c[2]), float_to_byte(c[3]));
    dst[i] = blend_swar(modulate(colour, texel), dst[i]);
    // The state moves by repeated addition, and the caller gets it back advanced by count steps.
    // Computing start + i * dx instead would round differently, and the colours could leave the
    // sequence the other paths follow.
    for (std::size_t k = 0; k < 4; ++k) g.current[k] = g.current[k] + g.dx[k];
  }
}

void source_over(const std::uint32_t* texels, std::uint32_t tint, std::uint32_t* dst, std::size_t count) noexcept {
  for (std::size_t i = 0; i < count; ++i) dst[i] = blend_swar(modulate(texels[i], tint), dst[i]);
}

}  // namespace

// The entries are positional. store_color and blend_color have the same signature, so exchanging
// them would still compile.
const SpanKernels kScalarKernels{blend_span, store_color, blend_color, gradient_span, source_over};

const SpanKernels& span_kernels(ColorPath path) noexcept {
  switch (path) {
    case ColorPath::Scalar: return kScalarKernels;
    case ColorPath::Sse41: return kSse41Kernels;
    case ColorPath::Avx2: return kAvx2Kernels;
  }
  // Reached when path holds a value outside the enumerators. The function does not ask whether the
  // processor supports the path; callers choose one that is usable.
  return kScalarKernels;
}

namespace color {
void blend_span(ColorPath path, std::span<const std::uint32_t> source, std::span<std::uint32_t> destination) noexcept {
  // The shorter span sets the length, so surplus destination pixels stay untouched.
  span_kernels(path).blend_span(source.data(), destination.data(), std::min(source.size(), destination.size()));
}
}  // namespace color

namespace blend {
void source_over(ColorPath path, std::span<const std::uint32_t> texels, std::uint32_t tint,
                 std::span<std::uint32_t> pixels) noexcept {
  span_kernels(path).source_over(texels.data(), tint, pixels.data(), std::min(texels.size(), pixels.size()));
}
void gradient_span(ColorPath path, std::uint32_t texel, GradientState& state,
                   std::span<std::uint32_t> pixels) noexcept {
  span_kernels(path).gradient_span(texel, state, pixels.data(), pixels.size());
}
}  // namespace blend

}  // namespace qz::raster
