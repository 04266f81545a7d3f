#pragma once
// Four vectors of four lanes turned into four rows, or into four vectors of
// one lane each, for code built for AVX2: the partial and spectral kernels
// step lanes side by side and store them a row per lane, and the wavetable
// reads turn each cell's taps across the cells. Nothing allocates, locks or
// waits.

#include <cstddef>

#include <immintrin.h>

namespace qz::synth::row_lanes {

// Vectors a to d are four consecutive epochs of four lanes; lane j's four
// epochs go to row + j x stride, for the first `count` lanes.
[[gnu::target("avx2"), gnu::always_inline]] inline void store_rows(__m256d a, __m256d b, __m256d c, __m256d d,
                                                                   double* row, std::size_t stride,
                                                                   std::size_t count) noexcept {
  const __m256d ab_lo = _mm256_unpacklo_pd(a, b), ab_hi = _mm256_unpackhi_pd(a, b);
  const __m256d cd_lo = _mm256_unpacklo_pd(c, d), cd_hi = _mm256_unpackhi_pd(c, d);
  _mm256_storeu_pd(row, _mm256_permute2f128_pd(ab_lo, cd_lo, 0x20));
  if (count > 1) _mm256_storeu_pd(row + stride, _mm256_permute2f128_pd(ab_hi, cd_hi, 0x20));
  if (count > 2) _mm256_storeu_pd(row + 2 * stride, _mm256_permute2f128_pd(ab_lo, cd_lo, 0x31));
  if (count > 3) _mm256_storeu_pd(row + 3 * stride, _mm256_permute2f128_pd(ab_hi, cd_hi, 0x31));
}

// Vectors a to d are four consecutive epochs (or rows) of four lanes; each
// becomes one lane's four epochs: a the first lane's, d the fourth's.
[[gnu::target("avx2"), gnu::always_inline]] inline void transpose(__m256d& a, __m256d& b, __m256d& c,
                                                                  __m256d& d) noexcept {
  const __m256d ab_lo = _mm256_unpacklo_pd(a, b), ab_hi = _mm256_unpackhi_pd(a, b);
  const __m256d cd_lo = _mm256_unpacklo_pd(c, d), cd_hi = _mm256_unpackhi_pd(c, d);
  a = _mm256_permute2f128_pd(ab_lo, cd_lo, 0x20);
  b = _mm256_permute2f128_pd(ab_hi, cd_hi, 0x20);
  c = _mm256_permute2f128_pd(ab_lo, cd_lo, 0x31);
  d = _mm256_permute2f128_pd(ab_hi, cd_hi, 0x31);
}

}  // namespace qz::synth::row_lanes
