// The four-lane AVX2 forms of the packed interval kernels. Each lane does
// exactly the scalar kernel's binary64 operations and outward steps; a block
// whose inputs are not finite, or whose results are not finite and ordered,
// is recomputed by the scalar kernel, so the stored bits always equal the
// scalar ones.

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp-core/enclosure/packed.hpp"

// Turns AVX2 on per function, whatever the flags of the file. The helpers carry it as well so they
// can be inlined into the kernels, and a caller must have confirmed AVX2 before entering one.
#define QZ_AVX2 __attribute__((target("avx2")))

namespace qz::dsp::packed {

namespace {

// Four intervals split into lower and upper bounds. Loading and storing treat a RealInterval as
// two adjacent doubles, lower first, so its layout must stay that way.
struct V {
  __m256d lo;
  __m256d hi;
};

// Four intervals, deinterleaved; lane order 0, 2, 1, 3 (restored by store).
QZ_AVX2 inline V load(const RealInterval* p) noexcept {
  // a holds l0 u0 l1 u1 and b holds l2 u2 l3 u3; unpacking works within 128-bit halves, giving lo
  // = l0 l2 l1 l3 and hi = u0 u2 u1 u3.
  const __m256d a = _mm256_loadu_pd(&p[0].lower);
  const __m256d b = _mm256_loadu_pd(&p[2].lower);
  return {_mm256_unpacklo_pd(a, b), _mm256_unpackhi_pd(a, b)};
}

QZ_AVX2 inline void store(RealInterval* p, const V& v) noexcept {
  _mm256_storeu_pd(&p[0].lower, _mm256_unpacklo_pd(v.lo, v.hi));
  _mm256_storeu_pd(&p[2].lower, _mm256_unpackhi_pd(v.lo, v.hi));
}

QZ_AVX2 inline V broadcast(const RealInterval& x) noexcept {
  return {_mm256_set1_pd(x.lower), _mm256_set1_pd(x.upper)};
}

QZ_AVX2 inline __m256d finite(__m256d x) noexcept {
  const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), x);
  return _mm256_cmp_pd(magnitude, _mm256_set1_pd(std::numeric_limits<double>::max()), _CMP_LE_OQ);
}

QZ_AVX2 inline __m256d finite(const V& v) noexcept { return _mm256_and_pd(finite(v.lo), finite(v.hi)); }

QZ_AVX2 inline __m256d proper(const V& v) noexcept {
  return _mm256_and_pd(finite(v), _mm256_cmp_pd(v.lo, v.hi, _CMP_LE_OQ));
}

QZ_AVX2 inline __m256d is_zero(const V& v) noexcept {
  const __m256d z = _mm256_setzero_pd();
  // -0.0 compares equal to zero, so a signed zero counts as zero; NaN does not.
  return _mm256_and_pd(_mm256_cmp_pd(v.lo, z, _CMP_EQ_OQ), _mm256_cmp_pd(v.hi, z, _CMP_EQ_OQ));
}

// nextDown / nextUp on the bit pattern, as the scalar steps do for every
// value the stored results can come from (others are recomputed).
QZ_AVX2 inline __m256d step_down(__m256d x) noexcept {
  const __m256d z = _mm256_setzero_pd();
  const __m256i bits = _mm256_castpd_si256(x);
  const __m256i positive = _mm256_castpd_si256(_mm256_cmp_pd(x, z, _CMP_GT_OQ));
  // +1 for negative values, -1 for positive ones.
  const __m256i delta = _mm256_or_si256(positive, _mm256_set1_epi64x(1));
  // Doubles of one sign are ordered like their bit patterns, so 1.0 (0x3FF0000000000000) less one
  // is 1 - 2^-53, while adding one to a negative value enlarges its magnitude.
  const __m256d stepped = _mm256_castsi256_pd(_mm256_add_epi64(bits, delta));
  // Zero needs its own value: adding one to the bits of +0.0 would give the smallest positive
  // number, a step up.
  return _mm256_blendv_pd(stepped, _mm256_set1_pd(-std::numeric_limits<double>::denorm_min()),
                          _mm256_cmp_pd(x, z, _CMP_EQ_OQ));
}

QZ_AVX2 inline __m256d step_up(__m256d x) noexcept {
  const __m256d z = _mm256_setzero_pd();
  const __m256i bits = _mm256_castpd_si256(x);
  const __m256i negative = _mm256_castpd_si256(_mm256_cmp_pd(x, z, _CMP_LT_OQ));
  const __m256i delta = _mm256_or_si256(negative, _mm256_set1_epi64x(1));
  // Adding one to the bits of +infinity makes a NaN, so an overflowed upper bound fails the later
  // proper test and the block goes to the scalar kernel.
  const __m256d stepped = _mm256_castsi256_pd(_mm256_add_epi64(bits, delta));
  return _mm256_blendv_pd(stepped, _mm256_set1_pd(std::numeric_limits<double>::denorm_min()),
                          _mm256_cmp_pd(x, z, _CMP_EQ_OQ));
}

// interval::mul of finite operands: the four products in the scalar order,
// the minimum and maximum chained as the scalar comparisons are.
QZ_AVX2 inline V mul(const V& x, const V& y) noexcept {
  const __m256d ac = _mm256_mul_pd(x.lo, y.lo);
  const __m256d ad = _mm256_mul_pd(x.lo, y.hi);
  const __m256d bd = _mm256_mul_pd(x.hi, y.hi);
  const __m256d bc = _mm256_mul_pd(x.hi, y.lo);
  __m256d mn = ac, mx = ac;
  // min_pd and max_pd return their second operand unless the first is strictly better, so a tie
  // keeps the running value. For x = [-1, 2] and y = [3, 4] the products -3, -4, 8, 6 end as -4
  // and 8 before the steps.
  mn = _mm256_min_pd(ad, mn), mx = _mm256_max_pd(ad, mx);
  mn = _mm256_min_pd(bd, mn), mx = _mm256_max_pd(bd, mx);
  mn = _mm256_min_pd(bc, mn), mx = _mm256_max_pd(bc, mx);
  return {step_down(mn), step_up(mx)};
}

// interval::add; `ok` loses the lanes where the scalar form gives the whole
// line (a reversed sum).
QZ_AVX2 inline V add(const V& x, const V& y, __m256d& ok) noexcept {
  const __m256d lo = _mm256_add_pd(x.lo, y.lo);
  const __m256d hi = _mm256_add_pd(x.hi, y.hi);
  // Tested before stepping, because a sum reversed by one unit in the last place looks ordered
  // once lo has moved down and hi up.
  ok = _mm256_and_pd(ok, _mm256_cmp_pd(hi, lo, _CMP_GE_OQ));
  return {step_down(lo), step_up(hi)};
}

QZ_AVX2 inline V select(__m256d mask, const V& yes, const V& no) noexcept {
  return {_mm256_blendv_pd(no.lo, yes.lo, mask), _mm256_blendv_pd(no.hi, yes.hi, mask)};
}

QZ_AVX2 inline bool all(__m256d mask) noexcept { return _mm256_movemask_pd(mask) == 0xF; }

}  // namespace

QZ_AVX2 void accumulate_avx2(const RealInterval& x, std::span<const RealInterval> c,
                             std::span<RealInterval> acc) noexcept {
  const std::size_t n = std::min(c.size(), acc.size());
  if (!interval::is_finite(x)) {
    accumulate_scalar(x, c.first(n), acc.first(n));
    return;
  }
  const V xv = broadcast(x);
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const V cv = load(&c[i]);
    const __m256d czero = is_zero(cv);
    if (all(czero)) continue;
    const V av = load(&acc[i]);
    // One bad lane sends the whole block to the scalar kernel. acc is still unwritten here, so
    // that kernel starts from the original values.
    if (!all(_mm256_and_pd(finite(cv), finite(av)))) {
      accumulate_scalar(x, c.subspan(i, 4), acc.subspan(i, 4));
      continue;
    }
    const V p = mul(xv, cv);
    __m256d ok = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    const V sum = add(av, p, ok);
    const __m256d azero = is_zero(av);
    // Same precedence as the scalar branches: a zero coefficient keeps the accumulator, then a
    // zero accumulator takes the bare product.
    const V r = select(czero, av, select(azero, p, sum));
    // A reversed sum does not matter in lanes that discard it.
    ok = _mm256_or_pd(ok, _mm256_or_pd(czero, azero));
    if (!all(_mm256_and_pd(ok, proper(r)))) {
      accumulate_scalar(x, c.subspan(i, 4), acc.subspan(i, 4));
      continue;
    }
    store(&acc[i], r);
  }
  // Handles the last zero to three elements, the empty case included.
  accumulate_scalar(x, c.subspan(i, n - i), acc.subspan(i, n - i));
}

namespace {

// One block of the Horner step with four arguments (all equal for the
// common-argument form); false when the scalar kernel must redo it.
QZ_AVX2 inline bool horner_block(const V& xv, const RealInterval* c, RealInterval* acc) noexcept {
  const V cv = load(c);
  const V av = load(acc);
  // xv is tested here because horner_lanes_avx2 passes its arguments in unchecked.
  if (!all(_mm256_and_pd(_mm256_and_pd(finite(cv), finite(av)), finite(xv)))) return false;
  // Either zero makes the result c alone, without the outward steps of mul and add.
  const __m256d skip = _mm256_or_pd(is_zero(av), is_zero(xv));
  const V m = mul(av, xv);
  __m256d ok = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
  const V sum = add(m, cv, ok);
  const __m256d czero = is_zero(cv);
  const V r = select(skip, cv, select(czero, m, sum));
  ok = _mm256_or_pd(ok, _mm256_or_pd(skip, czero));
  if (!all(_mm256_and_pd(ok, proper(r)))) return false;
  // The only write, and it comes after the checks, so a false return leaves acc ready for the
  // scalar redo.
  store(acc, r);
  return true;
}

}  // namespace

QZ_AVX2 void horner_step_avx2(const RealInterval& x, std::span<const RealInterval> c,
                              std::span<RealInterval> acc) noexcept {
  const std::size_t n = std::min(c.size(), acc.size());
  if (!interval::is_finite(x)) {
    horner_step(x, c.first(n), acc.first(n));
    return;
  }
  const V xv = broadcast(x);
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    if (!horner_block(xv, &c[i], &acc[i])) horner_step(x, c.subspan(i, 4), acc.subspan(i, 4));
  }
  horner_step(x, c.subspan(i, n - i), acc.subspan(i, n - i));
}

QZ_AVX2 void horner_lanes_avx2(std::span<const RealInterval> x, std::span<const RealInterval> c,
                               std::span<RealInterval> acc) noexcept {
  const std::size_t n = std::min({x.size(), c.size(), acc.size()});
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    // load permutes x in the same way as c and acc, so every argument meets its own coefficient.
    if (!horner_block(load(&x[i]), &c[i], &acc[i])) horner_lanes(x.subspan(i, 4), c.subspan(i, 4), acc.subspan(i, 4));
  }
  horner_lanes(x.subspan(i, n - i), c.subspan(i, n - i), acc.subspan(i, n - i));
}

QZ_AVX2 void symmetric_accumulate_avx2(double x, std::span<const RealInterval> first,
                                       std::span<const RealInterval> second, std::span<RealInterval> acc) noexcept {
  const std::size_t n = std::min({first.size(), second.size(), acc.size()});
  if (!std::isfinite(x)) {
    symmetric_accumulate(x, first.first(n), second.first(n), acc.first(n));
    return;
  }
  const __m256d xv = _mm256_set1_pd(x);
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const V f = load(&first[i]);
    const V s2 = load(&second[i]);
    const V av = load(&acc[i]);
    if (!all(_mm256_and_pd(_mm256_and_pd(proper(f), proper(s2)), proper(av)))) {
      symmetric_accumulate(x, first.subspan(i, 4), second.subspan(i, 4), acc.subspan(i, 4));
      continue;
    }
    __m256d ok = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    const __m256d fz = is_zero(f), sz = is_zero(s2);
    const V both = add(f, s2, ok);
    ok = _mm256_or_pd(ok, _mm256_or_pd(fz, sz));
    const V s = select(_mm256_or_pd(fz, sz), select(fz, s2, f), both);
    const __m256d a = _mm256_mul_pd(xv, s.lo), b = _mm256_mul_pd(xv, s.hi);
    const V product{step_down(_mm256_min_pd(a, b)), step_up(_mm256_max_pd(b, a))};
    const __m256d tz = is_zero(s);  // x is finite here
    const V t = select(tz, V{_mm256_setzero_pd(), _mm256_setzero_pd()}, product);
    const __m256d az = is_zero(av);
    // Kept apart from ok because the two sums are excused by different zeros: fz or sz for the
    // first, tz or az for the second.
    __m256d ok_sum = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    const V sum = add(av, t, ok_sum);
    // tz stands in for the scalar test of t: a stepped product is never [0, 0], since a bound that
    // steps onto 0 leaves the other one further out.
    const V r = select(tz, av, select(az, t, sum));
    ok = _mm256_and_pd(ok, _mm256_or_pd(ok_sum, _mm256_or_pd(tz, az)));
    if (!all(_mm256_and_pd(ok, proper(r)))) {
      symmetric_accumulate(x, first.subspan(i, 4), second.subspan(i, 4), acc.subspan(i, 4));
      continue;
    }
    store(&acc[i], r);
  }
  symmetric_accumulate(x, first.subspan(i, n - i), second.subspan(i, n - i), acc.subspan(i, n - i));
}

}  // namespace qz::dsp::packed
