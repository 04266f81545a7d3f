#pragma once
// The phase step of four FM operators side by side, for code built for AVX2
// with FMA: each lane takes the scalar step's operations.
// Nothing allocates, locks or waits.

#include <array>

#include <immintrin.h>

#include "synth-core/kernels/phase/phase.hpp"

namespace qz::synth::fm_lanes {

// phase + clamp(frequency, lo, hi) / rate in each lane, a sum outside
// [0, 1) wrapped lane by lane (a lane the wrap cannot bring inside restarts
// at 0).
[[gnu::target("avx2,fma"), gnu::always_inline]] inline __m256d next_phases(__m256d phase, __m128 frequencies, __m128 lo,
                                                                           __m128 hi, __m256d rate) noexcept {
  // max(lo, f) and min(hi, f) keep a NaN, as std::clamp does.
  const __m128 f = _mm_min_ps(hi, _mm_max_ps(lo, frequencies));
  __m256d sum = _mm256_add_pd(phase, _mm256_div_pd(_mm256_cvtps_pd(f), rate));
  const __m256d within_cycle = _mm256_and_pd(_mm256_cmp_pd(sum, _mm256_setzero_pd(), _CMP_GE_OQ),
                                             _mm256_cmp_pd(sum, _mm256_set1_pd(1.0), _CMP_LT_OQ));
  if (_mm256_movemask_pd(within_cycle) != 0xf) {
    alignas(32) std::array<double, 4> next;
    _mm256_store_pd(next.data(), sum);
    for (double& x : next) {
      if (x >= 0.0 && x < 1.0) continue;
      x = phase::wrap(x);
      if (!(x < 1.0) || !(x >= 0.0)) x = 0.0;
    }
    sum = _mm256_load_pd(next.data());
  }
  return sum;
}

}  // namespace qz::synth::fm_lanes
