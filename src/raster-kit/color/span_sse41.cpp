// The SSE4.1 colour path: two pixels per step in 16-bit lanes, the rounding
// of x / 255 as the high half of (x + 128) * 257; a last odd pixel alone.
// Everything here is compiled for SSE4.1 and runs only when the probe says so.
#include <immintrin.h>

#include "raster-kit/color/pixel.hpp"
#include "raster-kit/color/span_kernels.hpp"

// Enables the instruction set per function. The inline helpers carry it too, because the
// intrinsics they call need the target enabled in the function that uses them.
#define QZ_SSE41 __attribute__((target("sse4.1")))

namespace qz::raster {
namespace {

// Two pixels in the low 8 bytes of each operand; the result likewise.
QZ_SSE41 inline __m128i blend2(__m128i s, __m128i d) {
  // Flipping all bits turns the alpha byte a into 255 - a. The shuffle then copies byte 3 or byte
  // 7 into the low half of the four lanes of its pixel, and an index of -1 writes zero in the high
  // half.
  const __m128i inv = _mm_xor_si128(s, _mm_set1_epi32(-1));
  const __m128i inv_a = _mm_shuffle_epi8(inv, _mm_setr_epi8(3, -1, 3, -1, 3, -1, 3, -1, 7, -1, 7, -1, 7, -1, 7, -1));
  __m128i t = _mm_add_epi16(_mm_mullo_epi16(_mm_cvtepu8_epi16(d), inv_a), _mm_set1_epi16(128));
  // The lane is at most 255 * 255 + 128 = 65153, so it must be treated as unsigned. For d = 200
  // and 255 - a = 127: 25400 + 128 = 25528, times 257 is 6560696, and the high half is 100.
  t = _mm_mulhi_epu16(t, _mm_set1_epi16(257));
  // The lanes are within 0..255, so packing keeps them exact; the byte add then saturates each
  // channel at 255.
  return _mm_adds_epu8(_mm_packus_epi16(t, t), s);
}

// round255(a * b) for 16-bit lanes holding bytes.
QZ_SSE41 inline __m128i modulate16(__m128i a, __m128i b) {
  const __m128i t = _mm_add_epi16(_mm_mullo_epi16(a, b), _mm_set1_epi16(128));
  return _mm_mulhi_epu16(t, _mm_set1_epi16(257));
}

// Touches exactly 8 bytes and needs no alignment, so it cannot read past a pair at the end of a
// span. The upper half of the register is zero.
QZ_SSE41 inline __m128i load2(const std::uint32_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
QZ_SSE41 inline void store2(std::uint32_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }

QZ_SSE41 void blend_span(const std::uint32_t* src, std::uint32_t* dst, std::size_t count) noexcept {
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    // Opaque or empty runs: the blend gives the source or the destination.
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    // All 16 mask bits are set only if the four alpha bytes are all 255.
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(s, alpha), alpha)) == 0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), s);
      continue;
    }
    // Tests the whole pixels and not just their alpha, since an alpha of 0 with a colour is an
    // additive pixel that must still be blended.
    if (_mm_testz_si128(s, s)) continue;
    // blend2 uses only the low two pixels of s; the shift by 8 bytes brings the upper two down for
    // the second call.
    store2(dst + i, blend2(s, load2(dst + i)));
    store2(dst + i + 2, blend2(_mm_srli_si128(s, 8), load2(dst + i + 2)));
  }
  // At most three pixels are left here, so this runs once at most and leaves at most one for
  // blend_pixel.
  for (; i + 2 <= count; i += 2) store2(dst + i, blend2(load2(src + i), load2(dst + i)));
  if (i < count) dst[i] = blend_pixel(src[i], dst[i]);
}

QZ_SSE41 void store_color(std::uint32_t* dst, std::size_t count, std::uint32_t c) noexcept {
  const __m128i v = _mm_set1_epi32(static_cast<int>(c));
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 4), v);
  }
  for (; i < count; ++i) dst[i] = c;
}

QZ_SSE41 void blend_color(std::uint32_t* dst, std::size_t count, std::uint32_t c) noexcept {
  if (alpha_of(c) == 255) {
    store_color(dst, count, c);
    return;
  }
  const __m128i s = _mm_set1_epi32(static_cast<int>(c));
  std::size_t i = 0;
  // For alpha 0 the destination factor is 255, which gives d back exactly, so four pixels can be
  // added at once without widening.
  if (alpha_of(c) == 0) {
    // Nothing of the destination is taken away: a saturating add.
    for (; i + 4 <= count; i += 4) {
      __m128i* p = reinterpret_cast<__m128i*>(dst + i);
      _mm_storeu_si128(p, _mm_adds_epu8(_mm_loadu_si128(p), s));
    }
  } else {
    for (; i + 2 <= count; i += 2) store2(dst + i, blend2(s, load2(dst + i)));
  }
  // Finishes up to three pixels after the additive loop, or one after the pair loop.
  for (; i < count; ++i) dst[i] = blend_pixel(c, dst[i]);
}

QZ_SSE41 inline __m128i to_bytes32(__m128 c) {
  // The operand order matters: _mm_max_ps returns its second operand when one is NaN, so a NaN
  // channel becomes 0.
  const __m128 m = _mm_min_ps(_mm_max_ps(c, _mm_setzero_ps()), _mm_set1_ps(1.0f));
  // Adding 0.5 before the truncation rounds to nearest: 0.5 * 255 + 0.5 = 128 gives 128.
  const __m128 x = _mm_min_ps(_mm_add_ps(_mm_mul_ps(m, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)), _mm_set1_ps(255.0f));
  return _mm_cvttps_epi32(x);
}

QZ_SSE41 void gradient_span(std::uint32_t texel, GradientState& g, std::uint32_t* dst, std::size_t count) noexcept {
  const __m128 dx = _mm_loadu_ps(g.dx.data());
  __m128 c = _mm_loadu_ps(g.current.data());
  const __m128i tex16 = _mm_cvtepu8_epi16(_mm_set1_epi32(static_cast<int>(texel)));
  std::size_t i = 0;
  for (; i + 2 <= count; i += 2) {
    // Two single additions per step, here and at the end of the loop, give the same rounded values
    // as advancing one pixel at a time. Adding 2 * dx once could differ in the last bit.
    const __m128 c1 = _mm_add_ps(c, dx);
    // Puts both colours into eight 16-bit lanes. The values are bytes already, so the signed
    // saturation changes nothing.
    const __m128i colour16 = _mm_packs_epi32(to_bytes32(c), to_bytes32(c1));
    const __m128i s16 = modulate16(colour16, tex16);
    store2(dst + i, blend2(_mm_packus_epi16(s16, s16), load2(dst + i)));
    c = _mm_add_ps(c1, dx);
  }
  for (; i < count; ++i) {
    const __m128i b = to_bytes32(c);
    // Narrows the four 32-bit channels to the low four bytes, which form one packed pixel.
    const __m128i b8 = _mm_packus_epi16(_mm_packs_epi32(b, b), _mm_setzero_si128());
    const auto colour = static_cast<std::uint32_t>(_mm_cvtsi128_si32(b8));
    dst[i] = blend_pixel(modulate(colour, texel), dst[i]);
    c = _mm_add_ps(c, dx);
  }
  // The state is kept in a register during the loops and has to be written back, so that the next
  // call continues the gradient.
  _mm_storeu_ps(g.current.data(), c);
}

QZ_SSE41 void source_over(const std::uint32_t* texels, std::uint32_t tint, std::uint32_t* dst,
                          std::size_t count) noexcept {
  // The tint is widened once, repeated for two pixels, so that its lanes line up with a widened
  // pair of texels.
  const __m128i tint16 = _mm_cvtepu8_epi16(_mm_set1_epi32(static_cast<int>(tint)));
  std::size_t i = 0;
  for (; i + 2 <= count; i += 2) {
    const __m128i s16 = modulate16(_mm_cvtepu8_epi16(load2(texels + i)), tint16);
    store2(dst + i, blend2(_mm_packus_epi16(s16, s16), load2(dst + i)));
  }
  if (i < count) dst[i] = blend_pixel(modulate(texels[i], tint), dst[i]);
}

}  // namespace

const SpanKernels kSse41Kernels{blend_span, store_color, blend_color, gradient_span, source_over};

}  // namespace qz::raster
