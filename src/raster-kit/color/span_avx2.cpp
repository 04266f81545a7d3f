// The AVX2 colour path: four pixels per step in 16-bit lanes of 256-bit
// vectors, the same rounding as the SSE4.1 path; the rest one pixel at a
// time. Compiled for AVX2 (no FMA: products and sums stay separate) and run
// only when the probe reports AVX2 with the operating system's support.
#include <immintrin.h>

#include "raster-kit/color/pixel.hpp"
#include "raster-kit/color/span_kernels.hpp"

#define QZ_AVX2 __attribute__((target("avx2")))

namespace qz::raster {
namespace {

// 16 u16 lanes to 16 bytes in order.
QZ_AVX2 inline __m128i narrow16(__m256i v) {
  // Packing works per 128-bit lane and leaves the 64-bit quarters as low, low, high, high;
  // selector 0x08 then brings quarters 0 and 2 together in the lower half.
  const __m256i packed = _mm256_packus_epi16(v, v);
  return _mm256_castsi256_si128(_mm256_permute4x64_epi64(packed, 0x08));
}

// Four pixels of s over four pixels of d.
QZ_AVX2 inline __m128i blend4(__m128i s, __m128i d) {
  // Flipping all bits turns each byte x into 255 - x.
  const __m256i inv = _mm256_cvtepu8_epi16(_mm_xor_si128(s, _mm_set1_epi32(-1)));
  // Copies each pixel's inverted alpha word (bytes 6 and 7, or 14 and 15 of a lane) over all four
  // of its channels.
  const __m256i inv_a =
      _mm256_shuffle_epi8(inv, _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15, 6, 7, 6, 7, 6,
                                                7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15));
  // The largest value, 255 * 255 + 128 = 65153, still fits an unsigned 16-bit lane.
  __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_cvtepu8_epi16(d), inv_a), _mm256_set1_epi16(128));
  // The high half of t * 257 equals (t + (t >> 8)) >> 8, the form round255 uses. For 128 * 127, t
  // is 16384 and the result 64.
  t = _mm256_mulhi_epu16(t, _mm256_set1_epi16(257));
  // The saturating add matches the cap at 255 in blend_pixel, which matters when a source with low
  // alpha carries bright colour.
  return _mm_adds_epu8(narrow16(t), s);
}

// round255(a * b) in each lane. Both inputs must lie in 0..255 so that product plus 128 cannot
// overflow; the result is in 0..255 again, so narrow16 loses nothing.
QZ_AVX2 inline __m256i modulate16(__m256i a, __m256i b) {
  const __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(a, b), _mm256_set1_epi16(128));
  return _mm256_mulhi_epu16(t, _mm256_set1_epi16(257));
}

QZ_AVX2 inline __m128i load4(const std::uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
QZ_AVX2 inline void store4(std::uint32_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

QZ_AVX2 void blend_span(const std::uint32_t* src, std::uint32_t* dst, std::size_t count) noexcept {
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    // Runs of opaque or empty source pixels, the common case of a UI, give
    // the source and the destination unchanged: the blend's own results.
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    // The mask is -1 only when all 32 bytes match, that is, when all eight alphas are 255.
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(s, alpha), alpha)) == -1) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), s);
      continue;
    }
    // Tests the whole pixels, not just their alpha: a pixel with alpha 0 and nonzero colour still
    // adds light and must not be skipped.
    if (_mm256_testz_si256(s, s)) continue;
    store4(dst + i, blend4(_mm256_castsi256_si128(s), load4(dst + i)));
    store4(dst + i + 4, blend4(_mm256_extracti128_si256(s, 1), load4(dst + i + 4)));
  }
  for (; i + 4 <= count; i += 4) store4(dst + i, blend4(load4(src + i), load4(dst + i)));
  for (; i < count; ++i) dst[i] = blend_pixel(src[i], dst[i]);
}

QZ_AVX2 void store_color(std::uint32_t* dst, std::size_t count, std::uint32_t c) noexcept {
  const __m256i v = _mm256_set1_epi32(static_cast<int>(c));
  std::size_t i = 0;
  // Four stores of eight pixels per step. A count of 45 is written as 32, then 8, then 5 single
  // pixels.
  for (; i + 32 <= count; i += 32) {
    auto* p = reinterpret_cast<__m256i*>(dst + i);
    _mm256_storeu_si256(p, v);
    _mm256_storeu_si256(p + 1, v);
    _mm256_storeu_si256(p + 2, v);
    _mm256_storeu_si256(p + 3, v);
  }
  for (; i + 8 <= count; i += 8) _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), v);
  for (; i < count; ++i) dst[i] = c;
}

QZ_AVX2 void blend_color(std::uint32_t* dst, std::size_t count, std::uint32_t c) noexcept {
  if (alpha_of(c) == 255) {
    store_color(dst, count, c);
    return;
  }
  std::size_t i = 0;
  // With alpha 0 the destination is scaled by 255 / 255 and stays as it is, so the blend reduces
  // to a saturating add and needs no widening.
  if (alpha_of(c) == 0) {
    const __m256i s = _mm256_set1_epi32(static_cast<int>(c));
    for (; i + 8 <= count; i += 8) {
      auto* p = reinterpret_cast<__m256i*>(dst + i);
      _mm256_storeu_si256(p, _mm256_adds_epu8(_mm256_loadu_si256(p), s));
    }
  } else {
    const __m128i s = _mm_set1_epi32(static_cast<int>(c));
    for (; i + 4 <= count; i += 4) store4(dst + i, blend4(s, load4(dst + i)));
  }
  // Finishes both branches above, since i carries over: up to 7 pixels after the add loop, up to 3
  // after the blend loop.
  for (; i < count; ++i) dst[i] = blend_pixel(c, dst[i]);
}

QZ_AVX2 inline __m256i to_bytes32(__m256 c) {
  // The operand order matters: max returns its second operand when one is NaN, so NaN becomes 0 as
  // in float_to_byte.
  const __m256 m = _mm256_min_ps(_mm256_max_ps(c, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
  const __m256 x = _mm256_min_ps(_mm256_add_ps(_mm256_mul_ps(m, _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f)),
                                 _mm256_set1_ps(255.0f));
  return _mm256_cvttps_epi32(x);
}

// One pixel's version of to_bytes32, with the same clamp and truncation, so the tail of a gradient
// matches its vector part.
QZ_AVX2 inline std::uint32_t to_colour(__m128 c) {
  const __m128 m = _mm_min_ps(_mm_max_ps(c, _mm_setzero_ps()), _mm_set1_ps(1.0f));
  const __m128 x = _mm_min_ps(_mm_add_ps(_mm_mul_ps(m, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)), _mm_set1_ps(255.0f));
  const __m128i b = _mm_cvttps_epi32(x);
  // Narrows the four integers to 16 and then to 8 bits, which leaves the pixel in the low 32 bits.
  const __m128i b8 = _mm_packus_epi16(_mm_packs_epi32(b, b), _mm_setzero_si128());
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(b8));
}

QZ_AVX2 void gradient_span(std::uint32_t texel, GradientState& g, std::uint32_t* dst, std::size_t count) noexcept {
  const __m128 dx = _mm_loadu_ps(g.dx.data());
  __m128 c = _mm_loadu_ps(g.current.data());
  const __m256i tex16 = _mm256_cvtepu8_epi16(_mm_set1_epi32(static_cast<int>(texel)));
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    // Successive additions, as the one-pixel loop forms them.
    const __m128 c1 = _mm_add_ps(c, dx);
    const __m128 c2 = _mm_add_ps(c1, dx);
    const __m128 c3 = _mm_add_ps(c2, dx);
    // set_m128 takes the upper half first, so the earlier pixel c lands in the low lane.
    const __m256i b01 = to_bytes32(_mm256_set_m128(c1, c));
    const __m256i b23 = to_bytes32(_mm256_set_m128(c3, c2));
    // packs works within 128-bit lanes: (c0, c2 | c1, c3); restore the order.
    const __m256i colour16 = _mm256_permute4x64_epi64(_mm256_packs_epi32(b01, b23), 0xD8);
    const __m128i s = narrow16(modulate16(colour16, tex16));
    store4(dst + i, blend4(s, load4(dst + i)));
    // c3 + dx is the value for the fifth pixel, where the next step or the tail loop goes on.
    c = _mm_add_ps(c3, dx);
  }
  for (; i < count; ++i) {
    dst[i] = blend_pixel(modulate(to_colour(c), texel), dst[i]);
    c = _mm_add_ps(c, dx);
  }
  // Stores the advanced value so that a following span continues the same row; dx, dy and row are
  // left alone.
  _mm_storeu_ps(g.current.data(), c);
}

QZ_AVX2 void source_over(const std::uint32_t* texels, std::uint32_t tint, std::uint32_t* dst,
                         std::size_t count) noexcept {
  const __m256i tint16 = _mm256_cvtepu8_epi16(_mm_set1_epi32(static_cast<int>(tint)));
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    // The tint scales alpha along with colour before the blend, so a tint alpha below 255 also
    // lets more of the destination through.
    const __m128i s = narrow16(modulate16(_mm256_cvtepu8_epi16(load4(texels + i)), tint16));
    store4(dst + i, blend4(s, load4(dst + i)));
  }
  for (; i < count; ++i) dst[i] = blend_pixel(modulate(texels[i], tint), dst[i]);
}

}  // namespace

// The order must follow the members of SpanKernels. store_color and blend_color have the same
// signature, so swapping them would still compile.
const SpanKernels kAvx2Kernels{blend_span, store_color, blend_color, gradient_span, source_over};

}  // namespace qz::raster
