// The vector forms of the decimator's tap sums. Lanes are outputs (half-band)
// or partial sums (129 taps); every lane does the scalar rule's operations
// in its order, so all forms give the same bits.

#include <immintrin.h>

#include "dsp-core/reconstruction/decimator.hpp"

// The target attribute enables the instruction set for one function at a time, so the plain
// wrappers below are not themselves built for AVX. A function marked this way may only run on a
// processor that has the feature.
#define QZ_AVX __attribute__((target("avx")))
#define QZ_AVX512 __attribute__((target("avx512f")))

namespace qz::dsp::Decimator {

namespace {

// `lanes` outputs starting at n, four at a time.
QZ_AVX inline void halfband4(const DecimatorCoefficients& c, const double* p, const double* q, double* out,
                             std::size_t outputs, bool broadcast_from_memory) noexcept {
  // outputs has to be a multiple of 4, because each pass stores four results. The last pass with j
  // = 0 loads up to p[outputs + 30], so the window needs outputs + 31 samples; 16 outputs read
  // p[0..46].
  for (std::size_t n = 0; n < outputs; n += 4) {
    __m256d s[4] = {_mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd()};
    for (std::size_t m = 0; m < 4; ++m) {
      // Partial sum r takes taps r, r + 4, r + 8 and r + 12, so s[1] collects taps 1, 5, 9 and 13
      // in that order.
      for (std::size_t r = 0; r < 4; ++r) {
        const std::size_t j = 4 * m + r;
        // Both choices put the same tap in all four lanes, so the flag affects how the tap is
        // loaded and not the sum.
        const __m256d tap =
            broadcast_from_memory && j < 7 ? _mm256_broadcast_sd(&c.halfband[j]) : _mm256_set1_pd(c.halfband[j]);
        // Neither load is reversed, because lanes are neighbouring outputs and the mirrored index
        // moves up with them. For n = 4 and j = 3 the loads are p[7..10] and p[32..35].
        const __m256d pair = _mm256_add_pd(_mm256_loadu_pd(p + n + j), _mm256_loadu_pd(p + n + 31 - j));
        s[r] = _mm256_add_pd(s[r], _mm256_mul_pd(tap, pair));
      }
    }
    // Floating-point addition is not associative, so adding the four sums pairwise instead could
    // change the last bit.
    const __m256d tail = _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(s[0], s[1]), s[2]), s[3]);
    _mm256_storeu_pd(out + n, _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(0.5), _mm256_loadu_pd(q + n)), tail));
  }
}

QZ_AVX512 inline void halfband8(const DecimatorCoefficients& c, const double* p, const double* q, double* out,
                                std::size_t outputs) noexcept {
  // This is the same rule with eight outputs per pass, so outputs must be a multiple of 8.
  for (std::size_t n = 0; n < outputs; n += 8) {
    __m512d s[4] = {_mm512_setzero_pd(), _mm512_setzero_pd(), _mm512_setzero_pd(), _mm512_setzero_pd()};
    for (std::size_t m = 0; m < 4; ++m) {
      for (std::size_t r = 0; r < 4; ++r) {
        const std::size_t j = 4 * m + r;
        const __m512d pair = _mm512_add_pd(_mm512_loadu_pd(p + n + j), _mm512_loadu_pd(p + n + 31 - j));
        s[r] = _mm512_add_pd(s[r], _mm512_mul_pd(_mm512_set1_pd(c.halfband[j]), pair));
      }
    }
    const __m512d tail = _mm512_add_pd(_mm512_add_pd(_mm512_add_pd(s[0], s[1]), s[2]), s[3]);
    _mm512_storeu_pd(out + n, _mm512_add_pd(_mm512_mul_pd(_mm512_set1_pd(0.5), _mm512_loadu_pd(q + n)), tail));
  }
}

}  // namespace

void fir_sum_wide(const DecimatorCoefficients& c, const double* p, const double* q, double* out) noexcept {
  halfband4(c, p, q, out, 4, false);
}
void fir_sum_wide_seven(const DecimatorCoefficients& c, const double* p, const double* q, double* out) noexcept {
  halfband4(c, p, q, out, 8, true);
}
void fir_sum_wide_long(const DecimatorCoefficients& c, const double* p, const double* q, double* out) noexcept {
  halfband4(c, p, q, out, 16, false);
}
void halfband_sum_wide(const DecimatorCoefficients& c, const double* p, const double* q, double* out) noexcept {
  halfband8(c, p, q, out, 8);
}
void halfband_sum_wide_long(const DecimatorCoefficients& c, const double* p, const double* q, double* out) noexcept {
  halfband8(c, p, q, out, 16);
}

QZ_AVX double symmetric_fir_129_avx(const DecimatorCoefficients& c, std::span<const double, kFirTaps> h) noexcept {
  // Lanes r = 0..3 and 4..7 of the eight partial sums.
  __m256d lo = _mm256_setzero_pd(), hi = _mm256_setzero_pd();
  // The eight groups start at j = 0, 8, .. 56 and cover taps 0 to 63; the centre sample has no
  // partner and is added once at the end.
  for (std::size_t m = 0; m < 8; ++m) {
    const std::size_t j = 8 * m;
    // h[128 - j - r] for r = 0..3 is h[125 - j .. 128 - j] reversed.
    const __m256d a_lo = _mm256_loadu_pd(&h[j]);
    const __m256d a_hi = _mm256_loadu_pd(&h[j + 4]);
    // Paired indices add up to 128: for j = 8 the lanes h[8..11] meet h[120], h[119], h[118] and
    // h[117].
    const __m256d b_lo = _mm256_setr_pd(h[128 - j], h[127 - j], h[126 - j], h[125 - j]);
    const __m256d b_hi = _mm256_setr_pd(h[124 - j], h[123 - j], h[122 - j], h[121 - j]);
    lo = _mm256_add_pd(lo, _mm256_mul_pd(_mm256_add_pd(a_lo, b_lo), _mm256_loadu_pd(&c.fir[j])));
    hi = _mm256_add_pd(hi, _mm256_mul_pd(_mm256_add_pd(a_hi, b_hi), _mm256_loadu_pd(&c.fir[j + 4])));
  }
  // The aligned store faults on an address that is not a multiple of 32, hence the alignas.
  alignas(32) double s[8];
  _mm256_store_pd(s, lo);
  _mm256_store_pd(s + 4, hi);
  // The lanes are added one by one from s[0], with the centre product last; a horizontal add would
  // group them differently and round differently.
  return (((((((s[0] + s[1]) + s[2]) + s[3]) + s[4]) + s[5]) + s[6]) + s[7]) + c.fir[64] * h[64];
}

QZ_AVX512 double symmetric_fir_129_avx512(const DecimatorCoefficients& c,
                                          std::span<const double, kFirTaps> h) noexcept {
  __m512d s8 = _mm512_setzero_pd();
  // One register holds what the AVX form splits into lo and hi, so lane r here is the same partial
  // sum r.
  for (std::size_t m = 0; m < 8; ++m) {
    const std::size_t j = 8 * m;
    const __m512d a = _mm512_loadu_pd(&h[j]);
    const __m512d b =
        _mm512_setr_pd(h[128 - j], h[127 - j], h[126 - j], h[125 - j], h[124 - j], h[123 - j], h[122 - j], h[121 - j]);
    s8 = _mm512_add_pd(s8, _mm512_mul_pd(_mm512_add_pd(a, b), _mm512_loadu_pd(&c.fir[j])));
  }
  // The 512-bit aligned store needs 64-byte alignment.
  alignas(64) double s[8];
  _mm512_store_pd(s, s8);
  return (((((((s[0] + s[1]) + s[2]) + s[3]) + s[4]) + s[5]) + s[6]) + s[7]) + c.fir[64] * h[64];
}

}  // namespace qz::dsp::Decimator
