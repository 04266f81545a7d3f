#include "filter-core/elementary/library_float.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include <immintrin.h>

#include "base/check.hpp"
#include "platform/cpu/cpu.hpp"

namespace qz::filter::elementary {

namespace {

// ---- tan -------------------------------------------------------------------

constexpr std::uint32_t kTanLowest = 0x39000000u;   // 2^-13: below it the kernel returns x itself
constexpr std::uint32_t kTanHighest = 0x3fc00000u;  // 1.5: the reduction by pi/2 takes one step
constexpr std::uint32_t kQuarterPi = 0x3f490fdau;   // the largest argument taken without reduction
constexpr std::uint32_t kFoldFrom = 0x3f2ca13fu;    // above it (0.6744...) the kernel folds about pi/4
constexpr std::uint32_t kPio4 = 0x3f490fdau;
constexpr std::uint32_t kPio4Tail = 0x33222168u;
constexpr std::uint32_t kFoldTiny = 0x39000000u;  // a folded argument below 2^-13 takes the linear form
constexpr std::uint32_t kSplitMask = 0xfffff000u;
// The kernel's odd polynomial: the first term and the two interleaved
// chains in x^4 (even and odd indices), highest coefficient first.
constexpr std::uint32_t kTan0 = 0x3eaaaaabu;
constexpr std::array<std::uint32_t, 6> kTanEven{0x37d95384u, 0x3895c07au, 0x398137b9u,
                                                0x3abede48u, 0x3c11371fu, 0x3d5d0dd1u};
constexpr std::array<std::uint32_t, 6> kTanOdd{0xb79bae5fu, 0x38a3f445u, 0x3a1a26c8u,
                                               0x3b6b6916u, 0x3cb327a4u, 0x3e088889u};
constexpr std::uint64_t kHalfPi = 0x3ff921fb54442d18u;

[[gnu::target("avx2")]] inline __m256 splat(std::uint32_t bits) noexcept {
  return _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(bits)));
}

[[gnu::target("avx2")]] inline __m256 select(__m256 mask, __m256 yes, __m256 no) noexcept {
  return _mm256_blendv_ps(no, yes, mask);
}

// Eight arguments in [2^-13, 1.5]: above pi/4 the library reduces by pi/2
// in binary64 (one step: the quotient rounds to 1 for every such argument),
// the head and tail rounded to binary32, and the kernel takes them with
// iy = -1; the rest go to the kernel as they are with iy = 1.
[[gnu::target("avx2")]] __m256 tan8(__m256 x) noexcept {
  const __m256 zero = _mm256_setzero_ps();
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256i bits = _mm256_castps_si256(x);
  const __m256 reduce = _mm256_castsi256_ps(_mm256_cmpgt_epi32(bits, _mm256_set1_epi32(static_cast<int>(kQuarterPi))));
  // Without a lane above pi/4 the reduction and the reciprocal below are
  // not computed: every select on `reduce` would take its other operand.
  const bool reducing = _mm256_movemask_ps(reduce) != 0;
  __m256 xr = x;
  __m256 yr = zero;
  __m256 iy = one;
  if (reducing) {
    const __m256d half_pi = _mm256_castsi256_pd(_mm256_set1_epi64x(static_cast<long long>(kHalfPi)));
    const __m256d lo = _mm256_sub_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(x)), half_pi);
    const __m256d hi = _mm256_sub_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(x, 1)), half_pi);
    const __m128 head_lo = _mm256_cvtpd_ps(lo);
    const __m128 head_hi = _mm256_cvtpd_ps(hi);
    const __m128 tail_lo = _mm256_cvtpd_ps(_mm256_sub_pd(lo, _mm256_cvtps_pd(head_lo)));
    const __m128 tail_hi = _mm256_cvtpd_ps(_mm256_sub_pd(hi, _mm256_cvtps_pd(head_hi)));
    const __m256 head = _mm256_insertf128_ps(_mm256_castps128_ps256(head_lo), head_hi, 1);
    const __m256 tail = _mm256_insertf128_ps(_mm256_castps128_ps256(tail_lo), tail_hi, 1);

    // The kernel on (xr, yr, iy).
    xr = select(reduce, head, x);
    yr = select(reduce, tail, zero);
    iy = select(reduce, _mm256_set1_ps(-1.0f), one);
  }
  const __m256i hx = _mm256_castps_si256(xr);
  const __m256 sign = _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(0x80000000u)));
  const __m256 negative = _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_setzero_si256(), hx));
  const __m256i ix = _mm256_andnot_si256(_mm256_castps_si256(sign), hx);
  const __m256 fold = _mm256_castsi256_ps(_mm256_cmpgt_epi32(ix, _mm256_set1_epi32(static_cast<int>(kFoldFrom))));
  // The fold: |x| and y of x's sign taken off, then pi/4 - x in two parts.
  const __m256 flip = _mm256_and_ps(negative, sign);
  const __m256 xf = _mm256_xor_ps(xr, flip);
  const __m256 yf = _mm256_xor_ps(yr, flip);
  const __m256 zf = _mm256_sub_ps(splat(kPio4), xf);
  const __m256 wf = _mm256_sub_ps(splat(kPio4Tail), yf);
  const __m256 folded = _mm256_add_ps(wf, zf);
  const __m256 xk = select(fold, folded, xr);
  const __m256 yk = select(fold, zero, yr);
  const __m256 sg = select(negative, _mm256_set1_ps(-1.0f), one);

  const __m256 z = _mm256_mul_ps(xk, xk);
  const __m256 s = _mm256_mul_ps(xk, z);
  const __m256 w = _mm256_mul_ps(z, z);
  __m256 v = splat(kTanEven[0]);
  __m256 r = splat(kTanOdd[0]);
  for (std::size_t i = 1; i < kTanEven.size(); ++i) {
    v = _mm256_add_ps(_mm256_mul_ps(v, w), splat(kTanEven[i]));
    r = _mm256_add_ps(_mm256_mul_ps(r, w), splat(kTanOdd[i]));
  }
  v = _mm256_mul_ps(v, z);
  const __m256 t0 = _mm256_mul_ps(s, splat(kTan0));
  const __m256 q = _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(v, r), s), yk), z);
  const __m256 rr = _mm256_add_ps(yk, q);
  const __m256 r2 = _mm256_add_ps(t0, rr);
  const __m256 ww = _mm256_add_ps(xk, r2);

  // Folded: sg (iy - 2 (x - (w^2 / (w + iy) - r))), or for a folded
  // argument below 2^-13, sg iy (1 - 2 iy x).
  const __m256 quotient = _mm256_div_ps(_mm256_mul_ps(ww, ww), _mm256_add_ps(ww, iy));
  const __m256 d = _mm256_sub_ps(xk, _mm256_sub_ps(quotient, r2));
  const __m256 folded_value = _mm256_mul_ps(sg, _mm256_sub_ps(iy, _mm256_add_ps(d, d)));
  const __m256 magnitude = _mm256_andnot_ps(sign, folded);
  const __m256 tiny = _mm256_and_ps(fold, _mm256_cmp_ps(magnitude, splat(kFoldTiny), _CMP_LT_OQ));
  const __m256 two_iy = _mm256_add_ps(iy, iy);
  const __m256 tiny_value = _mm256_mul_ps(_mm256_mul_ps(sg, iy), _mm256_sub_ps(one, _mm256_mul_ps(two_iy, xk)));
  __m256 unfolded = ww;
  if (reducing) {
    // Unfolded, iy = -1: -1 / (x + r) from a split of w and of the quotient.
    const __m256 mask = _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(kSplitMask)));
    const __m256 zt = _mm256_and_ps(ww, mask);
    const __m256 vv = _mm256_sub_ps(r2, _mm256_sub_ps(zt, xk));
    const __m256 a = _mm256_div_ps(_mm256_set1_ps(-1.0f), ww);
    const __m256 t = _mm256_and_ps(a, mask);
    const __m256 ss = _mm256_add_ps(one, _mm256_mul_ps(t, zt));
    const __m256 reciprocal = _mm256_add_ps(t, _mm256_mul_ps(a, _mm256_add_ps(ss, _mm256_mul_ps(t, vv))));

    unfolded = select(reduce, reciprocal, ww);
  }
  return select(fold, select(tiny, tiny_value, folded_value), unfolded);
}

// ---- exp2 ------------------------------------------------------------------

constexpr std::uint32_t kExp2Top = 0x42fu;                 // (bits >> 20) & 0x7ff above it: |x| >= 128, infinities, NaN
constexpr std::uint64_t kExp2Shift = 0x42e8000000000000u;  // 1.5 x 2^52 / 32
constexpr std::array<std::uint64_t, 3> kExp2Poly{0x3fac6af84b912394u, 0x3fcebfce50fac4f3u, 0x3fe62e42ff0c52d6u};
// 2^(i/32) with i << 47 taken off its bits, so that adding the integer part
// of the scaled argument shifted into place gives 2^(k/32).
constexpr std::array<std::uint64_t, 32> kExp2Table{
    0x3ff0000000000000u, 0x3fefd9b0d3158574u, 0x3fefb5586cf9890fu, 0x3fef9301d0125b51u, 0x3fef72b83c7d517bu,
    0x3fef54873168b9aau, 0x3fef387a6e756238u, 0x3fef1e9df51fdee1u, 0x3fef06fe0a31b715u, 0x3feef1a7373aa9cbu,
    0x3feedea64c123422u, 0x3feece086061892du, 0x3feebfdad5362a27u, 0x3feeb42b569d4f82u, 0x3feeab07dd485429u,
    0x3feea47eb03a5585u, 0x3feea09e667f3bcdu, 0x3fee9f75e8ec5f74u, 0x3feea11473eb0187u, 0x3feea589994cce13u,
    0x3feeace5422aa0dbu, 0x3feeb737b0cdc5e5u, 0x3feec49182a3f090u, 0x3feed503b23e255du, 0x3feee89f995ad3adu,
    0x3feeff76f2fb5e47u, 0x3fef199bdd85529cu, 0x3fef3720dcef9069u, 0x3fef5818dcfba487u, 0x3fef7c97337b9b5fu,
    0x3fefa4afa2a490dau, 0x3fefd0765b6e4540u};

[[gnu::target("avx2,fma")]] inline __m256d bits_pd(std::uint64_t bits) noexcept {
  return _mm256_castsi256_pd(_mm256_set1_epi64x(static_cast<long long>(bits)));
}

// Four arguments widened to binary64: x = k/32 + r, 2^(k/32) from the
// table, (C0 r + C1) r^2 + (C2 r + 1) by fused multiply-adds, the product
// rounded to binary32.
[[gnu::target("avx2,fma")]] __m128 exp2_4(__m128 x) noexcept {
  const __m256d xd = _mm256_cvtps_pd(x);
  const __m256d shift = bits_pd(kExp2Shift);
  const __m256d kd_shifted = _mm256_add_pd(xd, shift);
  const __m256i ki = _mm256_castpd_si256(kd_shifted);
  const __m256d kd = _mm256_sub_pd(kd_shifted, shift);
  const __m256d r = _mm256_sub_pd(xd, kd);
  const __m256d z = _mm256_fmadd_pd(bits_pd(kExp2Poly[0]), r, bits_pd(kExp2Poly[1]));
  const __m256d r2 = _mm256_mul_pd(r, r);
  const __m256d y1 = _mm256_fmadd_pd(r, bits_pd(kExp2Poly[2]), _mm256_set1_pd(1.0));
  const __m256d y = _mm256_fmadd_pd(z, r2, y1);
  const __m256i index = _mm256_and_si256(ki, _mm256_set1_epi64x(31));
  const __m256i entry = _mm256_i64gather_epi64(reinterpret_cast<const long long*>(kExp2Table.data()), index, 8);
  const __m256d scale = _mm256_castsi256_pd(_mm256_add_epi64(entry, _mm256_slli_epi64(ki, 47)));
  return _mm256_cvtpd_ps(_mm256_mul_pd(y, scale));
}

// ---- sin -------------------------------------------------------------------

constexpr std::uint32_t kSinTiny = 0x39800000u;     // |x| below 2^-12: the library returns x itself
constexpr std::uint32_t kSinHighest = 0x42f00000u;  // |x| from 120 on: the library's long reduction
// The argument's quadrant: x (2/pi) 2^24 truncated, 2^23 added and
// shifted down 24 bits rounds it to the nearest quadrant in every lane.
constexpr double kQuadrants = 0x1.45f306dc9c883p+23;
constexpr double kQuadrantWidth = 0x1.921fb54442d18p+0;
constexpr int kQuadrantHalf = 0x800000;
// The cosine's even polynomial c0 + c1 x^2 + ... + c4 x^8 and the sine's
// odd one x + s1 x^3 + s2 x^5 + s3 x^7.
constexpr std::array<double, 5> kCos{0x1p+0, -0x1.ffffffd0c621cp-2, 0x1.55553e1068f19p-5, -0x1.6c087e89a359dp-10,
                                     0x1.99343027bf8c3p-16};
constexpr std::array<double, 3> kSin{-0x1.555545995a603p-3, 0x1.1107605230bc4p-7, -0x1.994eb3774cf24p-13};

// Four arguments widened to binary64 and reduced by pi/2 to r = x - n pi/2
// in one fused step; the sine polynomial for even n and the cosine's for
// odd n, each in the library's fused order, with the sign of quadrants 2
// and 3 (both polynomials are odd or even, so the library's negated
// coefficients and signed argument give exactly the negated value); the
// value rounded to binary32. Below pi/4 n is 0 and r is x, the library's
// unreduced form.
[[gnu::target("avx2,fma")]] __m128 sin4(__m128 x) noexcept {
  const __m256d xd = _mm256_cvtps_pd(x);
  const __m128i t = _mm256_cvttpd_epi32(_mm256_mul_pd(xd, _mm256_set1_pd(kQuadrants)));
  const __m128i n = _mm_srai_epi32(_mm_add_epi32(t, _mm_set1_epi32(kQuadrantHalf)), 24);
  const __m256d r = _mm256_fnmadd_pd(_mm256_cvtepi32_pd(n), _mm256_set1_pd(kQuadrantWidth), xd);
  const __m256d r2 = _mm256_mul_pd(r, r);

  const __m256d r3 = _mm256_mul_pd(r2, r);
  const __m256d s23 = _mm256_fmadd_pd(r2, _mm256_set1_pd(kSin[2]), _mm256_set1_pd(kSin[1]));
  const __m256d r7 = _mm256_mul_pd(r2, r3);
  const __m256d s1 = _mm256_fmadd_pd(r3, _mm256_set1_pd(kSin[0]), r);
  const __m256d sine = _mm256_fmadd_pd(r7, s23, s1);

  const __m256d r4 = _mm256_mul_pd(r2, r2);
  const __m256d c34 = _mm256_fmadd_pd(r2, _mm256_set1_pd(kCos[4]), _mm256_set1_pd(kCos[3]));
  const __m256d c01 = _mm256_fmadd_pd(r2, _mm256_set1_pd(kCos[1]), _mm256_set1_pd(kCos[0]));
  const __m256d r6 = _mm256_mul_pd(r2, r4);
  const __m256d c2 = _mm256_fmadd_pd(r4, _mm256_set1_pd(kCos[2]), c01);
  const __m256d cosine = _mm256_fmadd_pd(r6, c34, c2);

  // Bit 0 of n picks the polynomial, bit 1 the sign.
  const __m256i wide = _mm256_cvtepi32_epi64(n);
  const __m256d odd = _mm256_castsi256_pd(_mm256_slli_epi64(wide, 63));
  const __m256d sign = _mm256_castsi256_pd(
      _mm256_and_si256(_mm256_slli_epi64(wide, 62), _mm256_set1_epi64x(static_cast<long long>(0x8000000000000000u))));
  return _mm256_cvtpd_ps(_mm256_xor_pd(_mm256_blendv_pd(sine, cosine, odd), sign));
}

// Eight arguments below 120 in magnitude; below 2^-12 x itself.
[[gnu::target("avx2,fma")]] __m256 sin8(__m256 x) noexcept {
  const __m256 y = _mm256_insertf128_ps(_mm256_castps128_ps256(sin4(_mm256_castps256_ps128(x))),
                                        sin4(_mm256_extractf128_ps(x, 1)), 1);
  const __m256i magnitude = _mm256_and_si256(_mm256_castps_si256(x), _mm256_set1_epi32(0x7fffffff));
  const __m256 tiny = _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(kSinTiny)), magnitude));
  return select(tiny, x, y);
}

// The lanes' outputs, and a mask of the lanes they do not cover.
struct Lanes8 {
  __m256 y;
  int uncovered;
};

[[gnu::target("avx2")]] inline Lanes8 tan_group(const float* x) noexcept {
  const __m256 v = _mm256_loadu_ps(x);
  const __m256i b = _mm256_castps_si256(v);
  // Signed compares: patterns with the sign bit set are below the lowest.
  const __m256i low = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(kTanLowest)), b);
  const __m256i high = _mm256_cmpgt_epi32(b, _mm256_set1_epi32(static_cast<int>(kTanHighest)));
  return {tan8(v), _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_or_si256(low, high)))};
}

[[gnu::target("avx2,fma")]] inline Lanes8 exp2_group(const float* x) noexcept {
  const __m256 v = _mm256_loadu_ps(x);
  const __m256i top = _mm256_and_si256(_mm256_srli_epi32(_mm256_castps_si256(v), 20), _mm256_set1_epi32(0x7ff));
  const __m256i over = _mm256_cmpgt_epi32(top, _mm256_set1_epi32(static_cast<int>(kExp2Top)));
  const __m256 y = _mm256_insertf128_ps(_mm256_castps128_ps256(exp2_4(_mm256_castps256_ps128(v))),
                                        exp2_4(_mm256_extractf128_ps(v, 1)), 1);
  return {y, _mm256_movemask_ps(_mm256_castsi256_ps(over))};
}

[[gnu::target("avx2,fma")]] inline Lanes8 sin_group(const float* x) noexcept {
  const __m256 v = _mm256_loadu_ps(x);
  const __m256i magnitude = _mm256_and_si256(_mm256_castps_si256(v), _mm256_set1_epi32(0x7fffffff));
  const __m256i over = _mm256_cmpgt_epi32(magnitude, _mm256_set1_epi32(static_cast<int>(kSinHighest - 1)));
  return {sin8(v), _mm256_movemask_ps(_mm256_castsi256_ps(over))};
}

// Eight arguments at a time through `group`, a short tail padded with
// `pad` (covered), every uncovered argument through `scalar`.
template <class Group, class Scalar>
[[gnu::target("avx2"), gnu::always_inline]] inline void run(std::span<const float> x, std::span<float> y, Group group,
                                                            Scalar scalar, float pad) noexcept {
  QZ_CHECK(x.size() == y.size(), "library lanes spans of one length");
  const std::size_t n = x.size();
  std::size_t first = 0;
  for (; first + 8 <= n; first += 8) {
    const Lanes8 lanes = group(x.data() + first);
    _mm256_storeu_ps(y.data() + first, lanes.y);
    if (lanes.uncovered != 0) [[unlikely]] {
      for (std::size_t i = 0; i < 8; ++i) {
        if ((lanes.uncovered >> i) & 1) y[first + i] = scalar(x[first + i]);
      }
    }
  }
  if (first == n) return;
  alignas(32) std::array<float, 8> in;
  alignas(32) std::array<float, 8> out;
  in.fill(pad);
  std::copy(x.begin() + static_cast<std::ptrdiff_t>(first), x.end(), in.begin());
  const Lanes8 lanes = group(in.data());
  _mm256_store_ps(out.data(), lanes.y);
  for (std::size_t i = 0; first + i < n; ++i) y[first + i] = (lanes.uncovered >> i) & 1 ? scalar(in[i]) : out[i];
}

[[gnu::target("avx2")]] void tan_run_avx2(std::span<const float> x, std::span<float> y) noexcept {
  run(
      x, y, tan_group, [](float v) { return std::tan(v); }, 1.0f);
}

[[gnu::target("avx2,fma")]] void exp2_run_avx2(std::span<const float> x, std::span<float> y) noexcept {
  run(
      x, y, exp2_group, [](float v) { return std::exp2(v); }, 0.0f);
}

[[gnu::target("avx2,fma")]] void sin_run_avx2(std::span<const float> x, std::span<float> y) noexcept {
  run(
      x, y, sin_group, [](float v) { return std::sin(v); }, 0.5f);
}

const bool kTanLanes = cpu::features().avx2;
const bool kExp2Lanes = cpu::features().avx2 && cpu::features().fma;
const bool kSinLanes = cpu::features().avx2 && cpu::features().fma;

}  // namespace

[[gnu::target("avx2")]] void tan_lanes_avx2(const float* x, float* y) noexcept {
  _mm256_storeu_ps(y, tan8(_mm256_loadu_ps(x)));
}

[[gnu::target("avx2,fma")]] void exp2_lanes_avx2(const float* x, float* y) noexcept {
  _mm_storeu_ps(y, exp2_4(_mm_loadu_ps(x)));
  _mm_storeu_ps(y + 4, exp2_4(_mm_loadu_ps(x + 4)));
}

[[gnu::target("avx2,fma")]] void sin_lanes_avx2(const float* x, float* y) noexcept {
  _mm256_storeu_ps(y, sin8(_mm256_loadu_ps(x)));
}

void library_tan_run(std::span<const float> x, std::span<float> y) noexcept {
  if (kTanLanes) {
    tan_run_avx2(x, y);
    return;
  }
  QZ_CHECK(x.size() == y.size(), "library lanes spans of one length");
  std::transform(x.begin(), x.end(), y.begin(), [](float v) { return std::tan(v); });
}

void library_exp2_run(std::span<const float> x, std::span<float> y) noexcept {
  if (kExp2Lanes) {
    exp2_run_avx2(x, y);
    return;
  }
  QZ_CHECK(x.size() == y.size(), "library lanes spans of one length");
  std::transform(x.begin(), x.end(), y.begin(), [](float v) { return std::exp2(v); });
}

void library_sin_run(std::span<const float> x, std::span<float> y) noexcept {
  if (kSinLanes) {
    sin_run_avx2(x, y);
    return;
  }
  QZ_CHECK(x.size() == y.size(), "library lanes spans of one length");
  std::transform(x.begin(), x.end(), y.begin(), [](float v) { return std::sin(v); });
}

}  // namespace qz::filter::elementary
