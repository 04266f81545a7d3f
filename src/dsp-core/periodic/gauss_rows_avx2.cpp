// The AVX2 form of the Gauss-row accumulation: four lanes per 256-bit
// vector, the same products, minima, maxima and outward steps as the scalar
// interval operations, so that every accumulator it stores equals the scalar
// one. Compiled for AVX2 (the outward steps are 64-bit integer operations on
// the bit patterns) and called only when the probe reports AVX2.
#include <immintrin.h>

#include <cmath>

#include "dsp-core/periodic/gauss16.hpp"

// Enables AVX2 per function, so the rest of the translation unit keeps the baseline instruction
// set. The helpers need it too: the intrinsics do not inline into a function compiled for a lesser
// target.
#define QZ_AVX2 __attribute__((target("avx2")))

namespace qz::dsp::gauss_rows {

namespace {

// Four intervals side by side: lane i of lo and lane i of hi are the two ends of interval i.
struct V {
  __m256d lo, hi;
};

QZ_AVX2 inline __m256d step_down(__m256d x) {
  const __m256i bits = _mm256_castpd_si256(x);
  const __m256i one = _mm256_set1_epi64x(1);
  const __m256d pos = _mm256_cmp_pd(x, _mm256_setzero_pd(), _CMP_GT_OQ);
  const __m256d moved = _mm256_blendv_pd(_mm256_castsi256_pd(_mm256_add_epi64(bits, one)),
                                         _mm256_castsi256_pd(_mm256_sub_epi64(bits, one)), pos);
  // Both zeros need their own case: adding one to the pattern of +0.0 would move up instead of
  // down.
  const __m256d zero = _mm256_cmp_pd(x, _mm256_setzero_pd(), _CMP_EQ_OQ);
  return _mm256_blendv_pd(moved, _mm256_set1_pd(-interval::kSmallestSubnormal), zero);
}

// Mirror of step_down. Here -0.0 is the zero that the integer step would send the wrong way, so
// zeros are again replaced at the end.
QZ_AVX2 inline __m256d step_up(__m256d x) {
  const __m256i bits = _mm256_castpd_si256(x);
  const __m256i one = _mm256_set1_epi64x(1);
  const __m256d neg = _mm256_cmp_pd(x, _mm256_setzero_pd(), _CMP_LT_OQ);
  const __m256d moved = _mm256_blendv_pd(_mm256_castsi256_pd(_mm256_add_epi64(bits, one)),
                                         _mm256_castsi256_pd(_mm256_sub_epi64(bits, one)), neg);
  const __m256d zero = _mm256_cmp_pd(x, _mm256_setzero_pd(), _CMP_EQ_OQ);
  return _mm256_blendv_pd(moved, _mm256_set1_pd(interval::kSmallestSubnormal), zero);
}

// All four lanes finite with lower <= upper.
QZ_AVX2 inline bool proper(const V& v) {
  // Clearing the sign bit gives the magnitude. The ordered comparisons are false for NaN, so one
  // test rejects both NaN and infinity.
  const __m256d sign = _mm256_set1_pd(-0.0);
  const __m256d inf = _mm256_set1_pd(INFINITY);
  const __m256d fl = _mm256_cmp_pd(_mm256_andnot_pd(sign, v.lo), inf, _CMP_LT_OQ);
  const __m256d fh = _mm256_cmp_pd(_mm256_andnot_pd(sign, v.hi), inf, _CMP_LT_OQ);
  const __m256d ord = _mm256_cmp_pd(v.lo, v.hi, _CMP_LE_OQ);
  return _mm256_movemask_pd(_mm256_and_pd(_mm256_and_pd(fl, fh), ord)) == 0xf;
}

// Lane mask for intervals that are exactly [0, 0]; a zero of either sign counts.
QZ_AVX2 inline __m256d is_zero(const V& v) {
  const __m256d z = _mm256_setzero_pd();
  return _mm256_and_pd(_mm256_cmp_pd(v.lo, z, _CMP_EQ_OQ), _mm256_cmp_pd(v.hi, z, _CMP_EQ_OQ));
}

// The zero-skipping product of finite operands (no NaN product can occur).
QZ_AVX2 inline V mul_skip_zero(const V& x, const V& y) {
  // The extremes of a product lie at the corners: [2, 3] * [-1, 4] gives -2, 8, 12 and -3, hence
  // [-3, 12] before the outward steps.
  const __m256d ac = _mm256_mul_pd(x.lo, y.lo);
  const __m256d ad = _mm256_mul_pd(x.lo, y.hi);
  const __m256d bd = _mm256_mul_pd(x.hi, y.hi);
  const __m256d bc = _mm256_mul_pd(x.hi, y.lo);
  // The sign of a zero picked by min or max does not matter, since the steps map both zeros to the
  // same subnormal.
  const __m256d lo = step_down(_mm256_min_pd(_mm256_min_pd(ac, ad), _mm256_min_pd(bd, bc)));
  const __m256d hi = step_up(_mm256_max_pd(_mm256_max_pd(ac, ad), _mm256_max_pd(bd, bc)));
  // A zero factor must give exactly [0, 0]; the outward steps alone would leave a subnormal on
  // each side.
  const __m256d zero = _mm256_or_pd(is_zero(x), is_zero(y));
  return {_mm256_blendv_pd(lo, _mm256_setzero_pd(), zero), _mm256_blendv_pd(hi, _mm256_setzero_pd(), zero)};
}

// The zero-skipping sum; `ok` is cleared when a sum would be empty.
QZ_AVX2 inline V add_skip_zero(const V& x, const V& y, bool& ok) {
  const __m256d lo = _mm256_add_pd(x.lo, y.lo);
  const __m256d hi = _mm256_add_pd(x.hi, y.hi);
  // The comparison is also false for NaN, so an undefined sum clears ok as well.
  if (_mm256_movemask_pd(_mm256_cmp_pd(hi, lo, _CMP_GE_OQ)) != 0xf) ok = false;
  V sum{step_down(lo), step_up(hi)};
  const __m256d xz = is_zero(x), yz = is_zero(y);
  // Adding [0, 0] returns the other operand without widening. The mask for x is applied last, so y
  // is taken when both are zero.
  sum.lo = _mm256_blendv_pd(_mm256_blendv_pd(sum.lo, x.lo, yz), y.lo, xz);
  sum.hi = _mm256_blendv_pd(_mm256_blendv_pd(sum.hi, x.hi, yz), y.hi, xz);
  return sum;
}

// Adds w * c[k] * x[k] * y[7 - k] to acc[k] for k = f..f+3, with f either 0 or 4. It returns false
// before writing anything, so the caller can redo the block from an untouched acc.
QZ_AVX2 bool block(const RealInterval& w, const Row& x, const Row& y, const std::array<double, 8>& c, Row& acc,
                   std::size_t f) {
  const V xv{_mm256_setr_pd(x[f].lower, x[f + 1].lower, x[f + 2].lower, x[f + 3].lower),
             _mm256_setr_pd(x[f].upper, x[f + 1].upper, x[f + 2].upper, x[f + 3].upper)};
  // y runs backwards: f = 0 loads entries 7, 6, 5, 4 and f = 4 loads 3, 2, 1, 0.
  const V yv{_mm256_setr_pd(y[7 - f].lower, y[6 - f].lower, y[5 - f].lower, y[4 - f].lower),
             _mm256_setr_pd(y[7 - f].upper, y[6 - f].upper, y[5 - f].upper, y[4 - f].upper)};
  const V av{_mm256_setr_pd(acc[f].lower, acc[f + 1].lower, acc[f + 2].lower, acc[f + 3].lower),
             _mm256_setr_pd(acc[f].upper, acc[f + 1].upper, acc[f + 2].upper, acc[f + 3].upper)};
  const __m256d cv = _mm256_setr_pd(c[f], c[f + 1], c[f + 2], c[f + 3]);
  const V cp{cv, cv};
  if (!proper(xv) || !proper(yv) || !proper(av) || !proper(cp)) return false;
  const V wv{_mm256_set1_pd(w.lower), _mm256_set1_pd(w.upper)};

  // The order of the products is part of the result, as each one rounds outward. Testing after
  // each stops an overflow before it meets a zero in the next product.
  const V p = mul_skip_zero(xv, yv);
  if (!proper(p)) return false;
  const V r = mul_skip_zero(cp, p);
  if (!proper(r)) return false;
  const V m = mul_skip_zero(wv, r);
  if (!proper(m)) return false;
  bool ok = true;
  const V n = add_skip_zero(av, m, ok);
  if (!ok || !proper(n)) return false;

  alignas(32) double lo[4], hi[4];
  _mm256_store_pd(lo, n.lo);
  _mm256_store_pd(hi, n.hi);
  for (std::size_t i = 0; i < 4; ++i) acc[f + i] = {lo[i], hi[i]};
  return true;
}

}  // namespace

QZ_AVX2 void accumulate_avx2(const RealInterval& w, const Row& x, const Row& y, const std::array<double, 8>& c,
                             Row& acc) noexcept {
  const bool w_ok = interval::is_proper(w);
  for (std::size_t f : {std::size_t{0}, std::size_t{4}}) {
    // Fallback is per block, so one bad lane costs only its own four entries the vector path. An
    // improper w sends both blocks to the scalar routine.
    if (!w_ok || !block(w, x, y, c, acc, f)) accumulate_scalar(w, x, y, c, acc, f);
  }
}

}  // namespace qz::dsp::gauss_rows
