#pragma once
// The AVX2+FMA member's kernels on whole registers, for callers compiled for
// AVX2 and FMA themselves (a function with that target, or one inlined into
// it): the ladder's AVX2 solve keeps its lanes in registers instead of
// passing them through memory. The Lanes functions are these kernels with a
// load and a store, so both give the same bits.
#include <immintrin.h>

#include "filter-core/elementary/exponential_constants.hpp"

#define QZ_AVX2_FMA __attribute__((target("avx2,fma")))

namespace qz::filter::elementary::avx2 {

using constants::kLaneConstants;
using constants::Lane;

struct Reduced {
  __m256d k, p_hi, p_lo;
};

struct Pair {
  __m256d hi, lo;
};

template <Lane constant>
QZ_AVX2_FMA inline __m256d set() {
  return _mm256_load_pd(kLaneConstants[static_cast<unsigned char>(constant)].lanes);
}

QZ_AVX2_FMA inline __m256d clamped(__m256d x) {
  return _mm256_min_pd(_mm256_max_pd(x, set<Lane::Lowest>()), set<Lane::Highest>());
}

// clamped for arguments that are not positive (or NaN, which the lower clamp
// replaces): the upper clamp could not change them.
QZ_AVX2_FMA inline __m256d clamped_nonpositive(__m256d x) { return _mm256_max_pd(x, set<Lane::Lowest>()); }

QZ_AVX2_FMA inline __m256d power_of_two(__m256d k) {
  const __m256i t = _mm256_castpd_si256(_mm256_add_pd(k, set<Lane::PowerShift>()));
  const __m256i field = _mm256_sub_epi64(t, _mm256_castpd_si256(set<Lane::Shift>()));
  return _mm256_castsi256_pd(_mm256_slli_epi64(field, 52));
}

QZ_AVX2_FMA inline __m256d magnitude(__m256d v) { return _mm256_andnot_pd(set<Lane::MinusZero>(), v); }

QZ_AVX2_FMA inline __m256d with_sign_of(__m256d magnitude_value, __m256d sign_source) {
  return _mm256_or_pd(_mm256_andnot_pd(set<Lane::MinusZero>(), magnitude_value),
                      _mm256_and_pd(set<Lane::MinusZero>(), sign_source));
}

QZ_AVX2_FMA inline Reduced reduce(__m256d x) {
  const __m256d t = _mm256_fmadd_pd(x, set<Lane::InvLn2>(), set<Lane::Shift>());
  const __m256d k = _mm256_sub_pd(t, set<Lane::Shift>());
  const __m256d r_hi = _mm256_fnmadd_pd(k, set<Lane::Ln2Hi>(), x);
  const __m256d r = _mm256_fnmadd_pd(k, set<Lane::Ln2Lo>(), r_hi);
  const __m256d dr = _mm256_fnmadd_pd(k, set<Lane::Ln2Lo>(), _mm256_sub_pd(r_hi, r));
  const __m256d h = _mm256_mul_pd(r, r);
  const __m256d h_lo = _mm256_fmsub_pd(r, r, h);
  const __m256d half_h = _mm256_mul_pd(set<Lane::Half>(), h);
  const __m256d s0 = _mm256_add_pd(r, half_h);
  const __m256d e0 = _mm256_add_pd(_mm256_sub_pd(r, s0), half_h);
  const __m256d a0 = _mm256_fmadd_pd(set<Lane::C4>(), r, set<Lane::C3>());
  const __m256d a1 = _mm256_fmadd_pd(set<Lane::C6>(), r, set<Lane::C5>());
  const __m256d a2 = _mm256_fmadd_pd(set<Lane::C8>(), r, set<Lane::C7>());
  const __m256d a3 = _mm256_fmadd_pd(set<Lane::C10>(), r, set<Lane::C9>());
  const __m256d a4 = _mm256_fmadd_pd(set<Lane::C12>(), r, set<Lane::C11>());
  const __m256d a5 = _mm256_fmadd_pd(set<Lane::C14>(), r, set<Lane::C13>());
  const __m256d b0 = _mm256_fmadd_pd(a1, h, a0);
  const __m256d b1 = _mm256_fmadd_pd(a3, h, a2);
  const __m256d b2 = _mm256_fmadd_pd(a5, h, a4);
  const __m256d h2 = _mm256_mul_pd(h, h);
  const __m256d h4 = _mm256_mul_pd(h2, h2);
  const __m256d c = _mm256_fmadd_pd(b2, h4, _mm256_fmadd_pd(b1, h2, b0));
  const __m256d hr = _mm256_mul_pd(h, r);
  const __m256d t1 = _mm256_fmadd_pd(dr, r, dr);
  const __m256d t2 = _mm256_fmadd_pd(set<Lane::Half>(), h_lo, t1);
  const __m256d t3 = _mm256_fmadd_pd(hr, c, t2);
  const __m256d tail = _mm256_add_pd(e0, t3);
  const __m256d p_hi = _mm256_add_pd(s0, tail);
  const __m256d p_lo = _mm256_add_pd(_mm256_sub_pd(s0, p_hi), tail);
  return {k, p_hi, p_lo};
}

QZ_AVX2_FMA inline __m256d exp_of(const Reduced& q) {
  const __m256d one = set<Lane::One>();
  const __m256d y_hi = _mm256_add_pd(one, q.p_hi);
  const __m256d y_lo = _mm256_add_pd(_mm256_add_pd(_mm256_sub_pd(one, y_hi), q.p_hi), q.p_lo);
  const __m256d y = _mm256_add_pd(y_hi, y_lo);
  const __m256d k1 = _mm256_floor_pd(_mm256_mul_pd(set<Lane::Half>(), q.k));
  const __m256d k2 = _mm256_sub_pd(q.k, k1);
  return _mm256_mul_pd(_mm256_mul_pd(y, power_of_two(k1)), power_of_two(k2));
}

// s: 2^k for k clamped to -kWide .. kWide, a = s - 1 and a_err its error.
// hi and lo are a + b and its rounding error, b = s p_hi, here as
// b - (hi - a), the scalar member's six-operation form in three: for k = 0,
// a = +0 and b is never -0 (p_hi is the sum of s0 = r + r^2 / 2, which is
// never -0, and tail), so hi = b and both forms give lo = +0. For any other
// k, |a| >= |b| (|p_hi| < 0.42: for k <= -1, |a| >= 1/2 > |b|; for k >= 1,
// a >= s - 1 >= 0.42 s), so hi - a is exact and b - (hi - a) is the error
// exactly, as the six-operation form gives it: the same value, and +0 in
// both when the error is 0 (x - x is +0, and that form adds +0 to +0).
QZ_AVX2_FMA inline Pair expm1_pair_of(const Reduced& q, __m256d s, __m256d a, __m256d a_err) {
  const __m256d b = _mm256_mul_pd(s, q.p_hi);
  const __m256d hi = _mm256_add_pd(a, b);
  const __m256d lo = _mm256_sub_pd(b, _mm256_sub_pd(hi, a));
  return {hi, _mm256_add_pd(lo, _mm256_fmadd_pd(s, q.p_lo, a_err))};
}

QZ_AVX2_FMA inline Pair expm1_pair_scaled(const Reduced& q, __m256d s) {
  const __m256d minus_one = set<Lane::MinusOne>();
  const __m256d a = _mm256_add_pd(s, minus_one);
  const __m256d a_b = _mm256_sub_pd(a, s);
  const __m256d a_err = _mm256_add_pd(_mm256_sub_pd(s, _mm256_sub_pd(a, a_b)), _mm256_sub_pd(minus_one, a_b));
  return expm1_pair_of(q, s, a, a_err);
}

// The lanes beyond |k| = kWide compute a scale of their clamped k; their
// results are replaced by the caller.
QZ_AVX2_FMA inline Pair expm1_pair(const Reduced& q) {
  const __m256d k = _mm256_min_pd(_mm256_max_pd(q.k, set<Lane::MinusWide>()), set<Lane::Wide>());
  return expm1_pair_scaled(q, power_of_two(k));
}

// expm1_pair for the reduction of a clamped_nonpositive argument, whose k is
// never above 0: only the lower clamp of k can act. a = s - 1 is exact for
// k >= -53, where a_b = a - s = -1 and a_err = +0; below, a rounds to -1,
// a_b = -1 - s rounds to -1 too and a_err = s. So a_err is s where k < -53
// and +0 elsewhere, with the same bits.
QZ_AVX2_FMA inline Pair expm1_pair_nonpositive(const Reduced& q) {
  const __m256d s = power_of_two(_mm256_max_pd(q.k, set<Lane::MinusWide>()));
  const __m256d a = _mm256_add_pd(s, set<Lane::MinusOne>());
  const __m256d a_err = _mm256_and_pd(_mm256_cmp_pd(q.k, set<Lane::MinusPrecision>(), _CMP_LT_OQ), s);
  return expm1_pair_of(q, s, a, a_err);
}

// e: expm1_pair(q). The scalar member's quotient with E for -E: each step
// gives the negation of its value there (rounding to nearest is symmetric),
// or a zero where it gives one, so the magnitude is tanh |v| to the bit; the
// callers take only the magnitude (with_sign_of).
//
// Where k < -kWide the scalar member gives 1 without the quotient; here the
// quotient gives -1, so no select is needed. There the pair's scale is
// s = 2^-56 and a = s - 1 rounds to -1, so hi = -1 (|b| = s |p_hi| < 2^-57
// is below half the spacing about -1) and e.lo = s (1 + p_hi + p_lo),
// rounded, within 0.70 s to 1.42 s (expm1 r lies within -0.293 to 0.415).
// Then d_hi = 1, d_lo = e.lo, quotient = -1, inverse = 1, rem = +0 and
// c = 2 e.lo exactly, so t is -1 + 2 e.lo rounded: -1, since
// 0 < 2 e.lo < 2^-54, half the spacing above -1.
QZ_AVX2_FMA inline __m256d tanh_magnitude_either_sign(const Pair& e) {
  const __m256d two = set<Lane::Two>();
  const __m256d d_hi = _mm256_add_pd(two, e.hi);
  const __m256d d_lo = _mm256_add_pd(_mm256_add_pd(_mm256_sub_pd(two, d_hi), e.hi), e.lo);
  const __m256d quotient = _mm256_div_pd(e.hi, d_hi);
  const __m256d inverse = _mm256_div_pd(set<Lane::One>(), d_hi);
  const __m256d rem = _mm256_fnmadd_pd(quotient, d_hi, e.hi);
  const __m256d c = _mm256_fnmadd_pd(quotient, d_lo, _mm256_add_pd(rem, e.lo));
  return _mm256_fmadd_pd(c, inverse, quotient);
}

// result, but x's NaN (quieted, as x + x) in the lanes `nan` marks.
QZ_AVX2_FMA inline __m256d nan_kept(__m256d result, __m256d x, __m256d nan) {
  return _mm256_blendv_pd(result, _mm256_add_pd(x, x), nan);
}

QZ_AVX2_FMA inline __m256d nan_kept(__m256d result, __m256d x) {
  return nan_kept(result, x, _mm256_cmp_pd(x, x, _CMP_UNORD_Q));
}

// Register forms of the functions, each lane the scalar function's bits.
// expm1 x from x's reduction q and expm1_pair(q).
QZ_AVX2_FMA inline __m256d expm1_from(__m256d x, const Reduced& q, const Pair& e, __m256d exp_value) {
  __m256d result = _mm256_add_pd(e.hi, e.lo);
  result = _mm256_blendv_pd(result, exp_value, _mm256_cmp_pd(q.k, set<Lane::Wide>(), _CMP_GT_OQ));
  result = _mm256_blendv_pd(result, set<Lane::MinusOne>(), _mm256_cmp_pd(q.k, set<Lane::MinusWide>(), _CMP_LT_OQ));
  result = _mm256_blendv_pd(result, x, _mm256_cmp_pd(x, _mm256_setzero_pd(), _CMP_EQ_OQ));
  return nan_kept(result, x);
}

QZ_AVX2_FMA inline __m256d expm1_of(__m256d x) {
  const Reduced q = reduce(clamped(x));
  return expm1_from(x, q, expm1_pair(q), exp_of(q));
}

// expm1_of for arguments that are not positive (or NaN), such as the
// ladder's -2(M - m): no lane reaches k > kWide, where expm1 is exp, so exp
// is not formed. The same bits as expm1_of on those arguments.
QZ_AVX2_FMA inline __m256d expm1_of_nonpositive(__m256d x) {
  const Reduced q = reduce(clamped_nonpositive(x));
  const Pair e = expm1_pair_nonpositive(q);
  __m256d result = _mm256_add_pd(e.hi, e.lo);
  result = _mm256_blendv_pd(result, set<Lane::MinusOne>(), _mm256_cmp_pd(q.k, set<Lane::MinusWide>(), _CMP_LT_OQ));
  result = _mm256_blendv_pd(result, x, _mm256_cmp_pd(x, _mm256_setzero_pd(), _CMP_EQ_OQ));
  return nan_kept(result, x);
}

// -2|v| is never positive (or NaN), so the tanh forms clamp it and its k
// from below only.
// tanh_of's bits in every lane whose v is not NaN; a NaN lane holds +-1
// instead of the NaN (nan_kept of v makes it tanh_of's).
QZ_AVX2_FMA inline __m256d tanh_of_number(__m256d v) {
  const __m256d x = _mm256_mul_pd(set<Lane::MinusTwo>(), magnitude(v));
  const Reduced q = reduce(clamped_nonpositive(x));
  return with_sign_of(tanh_magnitude_either_sign(expm1_pair_nonpositive(q)), v);
}

QZ_AVX2_FMA inline __m256d tanh_of(__m256d v) { return nan_kept(tanh_of_number(v), v); }

// tanh v and exp(-2|v|) from one reduction.
// x = -2|v| is NaN exactly where v is, so one comparison picks both NaNs.
QZ_AVX2_FMA inline void tanh_decay_of(__m256d v, __m256d& tanh_out, __m256d& decay_out) {
  const __m256d x = _mm256_mul_pd(set<Lane::MinusTwo>(), magnitude(v));
  const Reduced q = reduce(clamped_nonpositive(x));
  const __m256d nan = _mm256_cmp_pd(v, v, _CMP_UNORD_Q);
  tanh_out = nan_kept(with_sign_of(tanh_magnitude_either_sign(expm1_pair_nonpositive(q)), v), v, nan);
  decay_out = nan_kept(exp_of(q), x, nan);
}

// Lane by lane: where `tanh_lanes` is all ones, tanh v into `first` and
// exp(-2|v|) into `decay`; elsewhere expm1 a into `first` (and `decay` holds
// nothing of use). Both kinds share one reduction, each lane with the bits
// of its own function.
QZ_AVX2_FMA inline void tanh_decay_or_expm1_of(__m256d v, __m256d a, __m256d tanh_lanes, __m256d& first,
                                               __m256d& decay) {
  const __m256d doubled = _mm256_mul_pd(set<Lane::MinusTwo>(), magnitude(v));
  const __m256d x = _mm256_blendv_pd(a, doubled, tanh_lanes);
  const Reduced q = reduce(clamped(x));
  const Pair e = expm1_pair(q);
  const __m256d exp_value = exp_of(q);
  const __m256d tanh_value = nan_kept(with_sign_of(tanh_magnitude_either_sign(e), v), v);
  first = _mm256_blendv_pd(expm1_from(x, q, e, exp_value), tanh_value, tanh_lanes);
  decay = nan_kept(exp_value, x);
}

}  // namespace qz::filter::elementary::avx2
