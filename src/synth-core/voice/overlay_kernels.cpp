/*
 * Moves a run of binary32 parameters by table offsets and clamps them, one, four or eight at a
 * time. The vector kernels take the full blocks that fit and pass the rest to the scalar kernel,
 * so each value is handled once. The sums are formed in binary64 and narrowed on the store. Values
 * change in place and nothing here saves the authored ones, so a second call without a restore
 * would add the offsets again.
 */
#include "synth-core/voice/overlay_kernels.hpp"

// GCC 12's AVX-512 intrinsics pass an undefined vector as the unused
// merge source, which its -Wmaybe-uninitialized reports.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <immintrin.h>

namespace qz::synth::overlay_kernels {
namespace {

// Four lanes: max with the minimum first and min with the maximum second,
// the operands ordered so that a NaN sum and signed zeros come out as the
// scalar std::max and std::min give them.
[[gnu::target("avx2")]] [[gnu::always_inline]] inline void four(const double* table, const std::uint64_t* e, float* p,
                                                                const ParameterBound* b) noexcept {
  // The set intrinsic takes the highest lane first, so element 0 is listed last to match the load
  // of p. The offsets are picked one by one because the expression indices need not be
  // consecutive.
  const __m256d x = _mm256_set_pd(table[e[3]], table[e[2]], table[e[1]], table[e[0]]);
  const __m256d a = _mm256_cvtps_pd(_mm_loadu_ps(p));
  const __m256d lo = _mm256_set_pd(b[3].minimum, b[2].minimum, b[1].minimum, b[0].minimum);
  const __m256d hi = _mm256_set_pd(b[3].maximum, b[2].maximum, b[1].maximum, b[0].maximum);
  const __m256d sum = _mm256_add_pd(a, x);
  const __m256d clamped = _mm256_min_pd(hi, _mm256_max_pd(lo, sum));
  // An ordered compare is false for NaN, so a NaN offset takes the clamped branch and stays NaN,
  // while -0.0 counts as zero and keeps the authored value even outside its bounds.
  const __m256d keep = _mm256_cmp_pd(x, _mm256_setzero_pd(), _CMP_EQ_OQ);
  _mm_storeu_ps(p, _mm256_cvtpd_ps(_mm256_blendv_pd(clamped, a, keep)));
}

}  // namespace

void run_scalar(const double* table, const std::uint64_t* expressions, float* parameters, const ParameterBound* bounds,
                std::size_t n) noexcept {
  for (std::size_t i = 0; i < n; ++i) parameters[i] = modulated(parameters[i], table[expressions[i]], bounds[i]);
}

[[gnu::target("avx2")]] void run_avx2(const double* table, const std::uint64_t* expressions, float* parameters,
                                      const ParameterBound* bounds, std::size_t n) noexcept {
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) four(table, expressions + i, parameters + i, bounds + i);
  // At most three values are left here: a run of 7 is one block of four and three scalar steps.
  run_scalar(table, expressions + i, parameters + i, bounds + i, n - i);
}

[[gnu::target("avx2,avx512f")]] void run_avx512(const double* table, const std::uint64_t* expressions,
                                                float* parameters, const ParameterBound* bounds,
                                                std::size_t n) noexcept {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const std::uint64_t* e = expressions + i;
    const ParameterBound* b = bounds + i;
    const __m512d x = _mm512_set_pd(table[e[7]], table[e[6]], table[e[5]], table[e[4]], table[e[3]], table[e[2]],
                                    table[e[1]], table[e[0]]);
    const __m512d a = _mm512_cvtps_pd(_mm256_loadu_ps(parameters + i));
    const __m512d lo = _mm512_set_pd(b[7].minimum, b[6].minimum, b[5].minimum, b[4].minimum, b[3].minimum, b[2].minimum,
                                     b[1].minimum, b[0].minimum);
    const __m512d hi = _mm512_set_pd(b[7].maximum, b[6].maximum, b[5].maximum, b[4].maximum, b[3].maximum, b[2].maximum,
                                     b[1].maximum, b[0].maximum);
    const __m512d clamped = _mm512_min_pd(hi, _mm512_max_pd(lo, _mm512_add_pd(a, x)));
    const __mmask8 keep = _mm512_cmp_pd_mask(x, _mm512_setzero_pd(), _CMP_EQ_OQ);
    _mm256_storeu_ps(parameters + i, _mm512_cvtpd_ps(_mm512_mask_blend_pd(keep, clamped, a)));
  }
  // Fewer than eight values remain, so one block of four is enough: a run of 15 splits into 8, 4
  // and 3.
  if (i + 4 <= n) {
    four(table, expressions + i, parameters + i, bounds + i);
    i += 4;
  }
  run_scalar(table, expressions + i, parameters + i, bounds + i, n - i);
}

}  // namespace qz::synth::overlay_kernels
