// The physical noise filter's coefficient kernels, 4 sections at a time with
// AVX and 8 with AVX-512F. They perform the scalar retuner's operations in
// its order (IEEE multiply, add, divide and square root, no fused
// multiply-add), so every lane gives the scalar bits.

#include <immintrin.h>

#include <array>

#include "synth-core/kernels/noise/noise_shaper.hpp"

namespace qz::synth {

namespace {

constexpr double kPi = 3.141592653589793;

template <std::size_t N>
struct Lanes {
  alignas(64) std::array<double, N> v;
};

}  // namespace

#define QZ_NOISE_KERNEL(NAME, TARGET, WIDTH, VEC, SET1, LOADU, STORE, ADD, SUB, MUL, DIV, SQRT, CMPEQ, BLEND, GATHER, \
                        XOR)                                                                                          \
  __attribute__((target(TARGET))) std::size_t NAME(const NoiseRetuneContext& ctx, NoisePoles& poles,                  \
                                                   NoiseSections& sections) noexcept {                                \
    const VEC r = SET1(ctx.sample_rate);                                                                              \
    const VEC g = SET1(ctx.ratio);                                                                                    \
    const VEC s = SET1(ctx.pivot_term);                                                                               \
    const VEC pi = SET1(kPi), one = SET1(1.0), two = SET1(2.0), four = SET1(4.0);                                     \
    const VEC ka = SET1(0.16827744039039283), kb = SET1(0.07598850481752528);                                         \
    const VEC kc = SET1(0.26062022079755076), kd = SET1(0.8317225596096072), ke = SET1(1.1846317159800255);           \
    const VEC sign = SET1(-0.0);                                                                                      \
    const auto poly = [&](VEC x, VEC & q0, VEC & q1, VEC & q2, VEC & a) __attribute__((target(TARGET))) {             \
      a = MUL(x, x);                                                                                                  \
      const VEC b = SQRT(ADD(MUL(ka, a), kb));                                                                        \
      const VEC c = DIV(ADD(b, one), two);                                                                            \
      const VEC d = DIV(XOR(sign, SUB(kc, MUL(kd, a))), four);                                                        \
      q0 = DIV(ADD(SQRT(ADD(MUL(c, c), d)), c), two);                                                                 \
      q1 = DIV(SUB(one, b), two);                                                                                     \
      q2 = DIV(XOR(sign, d), MUL(four, q0));                                                                          \
    };                                                                                                                \
    const auto norm = [&](VEC a) __attribute__((target(TARGET))) {                                                    \
      return ADD(ADD(MUL(SUB(kc, MUL(kd, a)), MUL(s, s)), MUL(SUB(a, ke), s)), one);                                  \
    };                                                                                                                \
    std::size_t first = 0;                                                                                            \
    for (; first + WIDTH <= ctx.count; first += WIDTH) {                                                              \
      const VEC pf = MUL(pi, LOADU(&ctx.geometry->frequencies[first]));                                               \
      VEC pq0, pq1, pq2, pa;                                                                                          \
      if (ctx.geometry_changed) {                                                                                     \
        poly(DIV(r, pf), pq0, pq1, pq2, pa);                                                                          \
        Lanes<WIDTH> l0, l1, l2, l3;                                                                                  \
        STORE(l0.v.data(), pq0);                                                                                      \
        STORE(l1.v.data(), pq1);                                                                                      \
        STORE(l2.v.data(), pq2);                                                                                      \
        STORE(l3.v.data(), pa);                                                                                       \
        for (std::size_t k = 0; k < WIDTH; ++k) poles[first + k] = {l0.v[k], l1.v[k], l2.v[k], l3.v[k]};              \
      } else {                                                                                                        \
        Lanes<WIDTH> l0{GATHER(poles, first, 0)}, l1{GATHER(poles, first, 1)}, l2{GATHER(poles, first, 2)}, l3;       \
        for (std::size_t k = 0; k < WIDTH; ++k) l3.v[k] = poles[first + k].a;                                         \
        pq0 = LOADU(l0.v.data());                                                                                     \
        pq1 = LOADU(l1.v.data());                                                                                     \
        pq2 = LOADU(l2.v.data());                                                                                     \
        pa = LOADU(l3.v.data());                                                                                      \
      }                                                                                                               \
      VEC zq0, zq1, zq2, za;                                                                                          \
      poly(DIV(r, MUL(pf, g)), zq0, zq1, zq2, za);                                                                    \
      const VEC nu = SQRT(DIV(norm(pa), norm(za)));                                                                   \
      const VEC inv = DIV(one, pq0);                                                                                  \
      const VEC a1 = MUL(pq1, inv);                                                                                   \
      const VEC a2 = MUL(pq2, inv);                                                                                   \
      const auto same = CMPEQ(pa, za);                                                                                \
      const VEC b0 = BLEND(MUL(MUL(zq0, nu), inv), one, same);                                                        \
      const VEC b1 = BLEND(MUL(MUL(zq1, nu), inv), a1, same);                                                         \
      const VEC b2 = BLEND(MUL(MUL(zq2, nu), inv), a2, same);                                                         \
      Lanes<WIDTH> o0, o1, o2, o3, o4;                                                                                \
      STORE(o0.v.data(), a1);                                                                                         \
      STORE(o1.v.data(), a2);                                                                                         \
      STORE(o2.v.data(), b0);                                                                                         \
      STORE(o3.v.data(), b1);                                                                                         \
      STORE(o4.v.data(), b2);                                                                                         \
      for (std::size_t k = 0; k < WIDTH; ++k) {                                                                       \
        PhysicalSection& sec = sections[first + k];                                                                   \
        sec.a1 = o0.v[k];                                                                                             \
        sec.a2 = o1.v[k];                                                                                             \
        sec.b0 = o2.v[k];                                                                                             \
        sec.b1 = o3.v[k];                                                                                             \
        sec.b2 = o4.v[k];                                                                                             \
      }                                                                                                               \
    }                                                                                                                 \
    return first;                                                                                                     \
  }

namespace {

[[gnu::always_inline, gnu::target("avx")]] inline __m256d xor4(__m256d a, __m256d b) { return _mm256_xor_pd(a, b); }
[[gnu::always_inline, gnu::target("avx512f")]] inline __m512d xor8(__m512d a, __m512d b) {
  return _mm512_castsi512_pd(_mm512_xor_si512(_mm512_castpd_si512(a), _mm512_castpd_si512(b)));
}

[[gnu::always_inline, gnu::target("avx")]] inline __m256d blend4(__m256d computed, __m256d pass, __m256d same) {
  return _mm256_blendv_pd(computed, pass, same);
}
[[gnu::always_inline, gnu::target("avx")]] inline __m256d cmpeq4(__m256d a, __m256d b) {
  return _mm256_cmp_pd(a, b, _CMP_EQ_OQ);
}
[[gnu::always_inline, gnu::target("avx512f")]] inline __m512d blend8(__m512d computed, __m512d pass, __mmask8 same) {
  return _mm512_mask_blend_pd(same, computed, pass);
}
// The zero-masked form: the plain one starts from an undefined vector, which
// GCC 12 reports as possibly uninitialised.
[[gnu::always_inline, gnu::target("avx512f")]] inline __m512d sqrt8(__m512d a) { return _mm512_maskz_sqrt_pd(0xFF, a); }
[[gnu::always_inline, gnu::target("avx512f")]] inline __mmask8 cmpeq8(__m512d a, __m512d b) {
  return _mm512_cmp_pd_mask(a, b, _CMP_EQ_OQ);
}

}  // namespace

QZ_NOISE_KERNEL(noise_retune_avx4, "avx", 4, __m256d, _mm256_set1_pd, _mm256_loadu_pd, _mm256_store_pd, _mm256_add_pd,
                _mm256_sub_pd, _mm256_mul_pd, _mm256_div_pd, _mm256_sqrt_pd, cmpeq4, blend4, noise_lanes::gather4, xor4)

QZ_NOISE_KERNEL(noise_retune_avx512x8, "avx512f", 8, __m512d, _mm512_set1_pd, _mm512_loadu_pd, _mm512_store_pd,
                _mm512_add_pd, _mm512_sub_pd, _mm512_mul_pd, _mm512_div_pd, sqrt8, cmpeq8, blend8, noise_lanes::gather8,
                xor8)

#undef QZ_NOISE_KERNEL

}  // namespace qz::synth
