// The physical noise filter's coefficient kernels, 4 sections at a time with
// AVX and 8 with AVX-512F, and its cascade with each section in a lane of
// AVX2 vectors. They perform the scalar operations in their order (IEEE
// multiply, add, divide and square root, no fused multiply-add), so every
// lane gives the scalar bits.

#include <immintrin.h>

#include <array>
#include <cstdint>

#include "synth-core/kernels/noise/noise_shaper.hpp"

namespace qz::synth {

namespace {

constexpr double kPi = 3.141592653589793;

template <std::size_t N>
struct Lanes {
  // The 64-byte alignment lets the aligned 256-bit and 512-bit stores write here; in the cascades
  // it also makes every offset of 4 * j doubles a valid 32-byte address for the aligned loads.
  alignas(64) std::array<double, N> v;
};

}  // namespace

// Designs sections in groups of WIDTH and returns how many are done: 13 sections at width 8 return
// 8, and the caller finishes the rest. The caller must keep ctx.count within the arrays. poly and
// norm repeat noise_section_polynomial and pivot_norm operation for operation, so a change to one
// side must be made in both. Negation flips the sign bit with -0.0, which also turns 0 into -0
// like the scalar minus. With geometry_changed the pole sets are computed and stored, otherwise
// the stored ones are read back. The histories s1 and s2 stay untouched.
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
// The 512-bit floating-point XOR belongs to AVX-512DQ; going through integers needs only AVX-512F.
[[gnu::always_inline, gnu::target("avx512f")]] inline __m512d xor8(__m512d a, __m512d b) {
  return _mm512_castsi512_pd(_mm512_xor_si512(_mm512_castpd_si512(a), _mm512_castpd_si512(b)));
}

// blendv looks at the sign bit of each mask lane, and cmpeq4 gives lanes of all ones or all zeros,
// so pass is taken exactly where the two values were equal.
[[gnu::always_inline, gnu::target("avx")]] inline __m256d blend4(__m256d computed, __m256d pass, __m256d same) {
  return _mm256_blendv_pd(computed, pass, same);
}
[[gnu::always_inline, gnu::target("avx")]] inline __m256d cmpeq4(__m256d a, __m256d b) {
  // Ordered and quiet: a NaN equals nothing, as with the scalar ==, so a NaN lane takes the
  // computed coefficients.
  return _mm256_cmp_pd(a, b, _CMP_EQ_OQ);
}
[[gnu::always_inline, gnu::target("avx512f")]] inline __m512d blend8(__m512d computed, __m512d pass, __mmask8 same) {
  // A set bit picks the last operand, so pass goes after computed here too.
  return _mm512_mask_blend_pd(same, computed, pass);
}
// The zero-masked form: the plain one starts from an undefined vector, which
// GCC 12 reports as possibly uninitialised.
[[gnu::always_inline, gnu::target("avx512f")]] inline __m512d sqrt8(__m512d a) { return _mm512_maskz_sqrt_pd(0xFF, a); }
// Gives one bit a lane instead of a full vector, which is why the macro holds the result as auto.
[[gnu::always_inline, gnu::target("avx512f")]] inline __mmask8 cmpeq8(__m512d a, __m512d b) {
  return _mm512_cmp_pd_mask(a, b, _CMP_EQ_OQ);
}

}  // namespace

// Plain AVX suffices, since no integer or cross-lane AVX2 operation occurs. With count at most 32
// the last group starts at 28, the highest start gather4 accepts; the wider kernel ends at 24 for
// gather8 in the same way.
QZ_NOISE_KERNEL(noise_retune_avx4, "avx", 4, __m256d, _mm256_set1_pd, _mm256_loadu_pd, _mm256_store_pd, _mm256_add_pd,
                _mm256_sub_pd, _mm256_mul_pd, _mm256_div_pd, _mm256_sqrt_pd, cmpeq4, blend4, noise_lanes::gather4, xor4)

QZ_NOISE_KERNEL(noise_retune_avx512x8, "avx512f", 8, __m512d, _mm512_set1_pd, _mm512_loadu_pd, _mm512_store_pd,
                _mm512_add_pd, _mm512_sub_pd, _mm512_mul_pd, _mm512_div_pd, sqrt8, cmpeq8, blend8, noise_lanes::gather8,
                xor8)

#undef QZ_NOISE_KERNEL

namespace {

// The cascade in V vectors of four lanes, section k in lane k % 4 of vector
// k / 4. At step t lane k works on sample t - k: its input is the output lane
// k - 1 gave at step t - 1, so every section steps once a step and the
// chain's latency is shared by all of them. A lane outside its samples
// (the front still filling, the back draining) computes but keeps its state.
template <std::size_t V>
[[gnu::target("avx2")]] void cascade_lanes(NoiseSections& sections, std::size_t count, const double* x, double* y,
                                           std::size_t n) noexcept {
  // V must be count / 4 rounded up: the output is taken from the last vector, which therefore has
  // to hold section count - 1.
  constexpr std::size_t kLanes = 4 * V;
  // Lanes past count stay zero. Outputs move only upwards, so whatever those lanes compute never
  // reaches lane count - 1, and the write-back stops before them: 13 sections use 16 lanes, of
  // which 13 to 15 are idle.
  Lanes<kLanes> c[7] = {};  // b0, b1, b2, a1, a2, s1, s2
  for (std::size_t k = 0; k < count; ++k) {
    const PhysicalSection& s = sections[k];
    c[0].v[k] = s.b0;
    c[1].v[k] = s.b1;
    c[2].v[k] = s.b2;
    c[3].v[k] = s.a1;
    c[4].v[k] = s.a2;
    c[5].v[k] = s.s1;
    c[6].v[k] = s.s2;
  }
  __m256d b0[V], b1[V], b2[V], a1[V], a2[V], s1[V], s2[V], in[V];
  for (std::size_t j = 0; j < V; ++j) {
    b0[j] = _mm256_load_pd(c[0].v.data() + 4 * j);
    b1[j] = _mm256_load_pd(c[1].v.data() + 4 * j);
    b2[j] = _mm256_load_pd(c[2].v.data() + 4 * j);
    a1[j] = _mm256_load_pd(c[3].v.data() + 4 * j);
    a2[j] = _mm256_load_pd(c[4].v.data() + 4 * j);
    s1[j] = _mm256_load_pd(c[5].v.data() + 4 * j);
    s2[j] = _mm256_load_pd(c[6].v.data() + 4 * j);
    in[j] = _mm256_setzero_pd();
  }
  // _mm256_set_pd lists the highest lane first, so x[0] lands in lane 0. The read needs n >= 1,
  // which noise_cascade_avx2 ensures.
  in[0] = _mm256_set_pd(0.0, 0.0, 0.0, x[0]);
  // Lane k at step t works iff 0 <= t - k < n: entry k - t + n + kLanes of
  // `live`, so a vector's four lanes read four neighbouring entries.
  std::array<std::int64_t, kNoiseCascadeRun + 2 * 4 * 8> live;
  // Entries kLanes + 1 to n + kLanes are set. With V = 1 and n = 3 these are 5 to 7: step 0 loads
  // from entry 7 and only lane 0 works, step 2 loads from 5 and lanes 0 to 2 work, step 3 loads
  // from 4 and lane 0 has finished. The loads reach at most entry n + 2 * kLanes - 1, so n must
  // not exceed kNoiseCascadeRun.
  for (std::size_t u = 0; u < n + 2 * kLanes; ++u) live[u] = u > kLanes && u <= n + kLanes ? -1 : 0;
  // Room for the last vector's four lanes at every step: 32 sections need at most kNoiseCascadeRun
  // + 31 steps. The alignment is for the aligned store in the loop.
  alignas(32) std::array<double, 4 * (kNoiseCascadeRun + 4 * 8)> tail;
  // The last sample enters lane 0 at step n - 1 and needs count - 1 more steps to reach the last
  // section: 5 sections and 3 samples take 7 steps.
  const std::size_t steps = n + count - 1;
  for (std::size_t t = 0; t < steps; ++t) {
    __m256d out[V];
    for (std::size_t j = 0; j < V; ++j) {
      const __m256d works =
          _mm256_castsi256_pd(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(&live[4 * j + n + kLanes - t])));
      const __m256d v = _mm256_add_pd(_mm256_mul_pd(b0[j], in[j]), s1[j]);
      // Uses s2 from the previous sample, so n1 and n2 are both formed before either history is
      // replaced. The grouping (b1 * in - a1 * v) + s2 is the scalar one and must stay for equal
      // bits.
      const __m256d n1 = _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(b1[j], in[j]), _mm256_mul_pd(a1[j], v)), s2[j]);
      const __m256d n2 = _mm256_sub_pd(_mm256_mul_pd(b2[j], in[j]), _mm256_mul_pd(a2[j], v));
      // Without the mask, a lane waiting for its first sample would run its history down on inputs
      // that are not samples, and lane 0 would go on stepping with the zeros fed after the last
      // sample.
      s1[j] = _mm256_blendv_pd(s1[j], n1, works);
      s2[j] = _mm256_blendv_pd(s2[j], n2, works);
      out[j] = v;
    }
    _mm256_store_pd(tail.data() + 4 * t, out[V - 1]);
    // Each lane's output moves one lane up; the next sample enters lane 0.
    for (std::size_t j = V - 1; j > 0; --j) {
      // Control 0x93 rotates a vector up by one lane, so its top value lands in lane 0; the blend
      // then takes lane 0 from the vector below. Lane 4, for instance, receives what lane 3 has
      // just put out. Everything is read from out, so the order of j does not matter.
      in[j] = _mm256_blend_pd(_mm256_permute4x64_pd(out[j], 0x93), _mm256_permute4x64_pd(out[j - 1], 0x93), 1);
    }
    // Past the last sample zeros enter, which keeps the read within x; no live lane ever uses
    // them.
    const double next = t + 1 < n ? x[t + 1] : 0.0;
    in[0] = _mm256_blend_pd(_mm256_permute4x64_pd(out[0], 0x93), _mm256_set1_pd(next), 1);
  }
  // Position of section count - 1 in the last vector: 13 sections end in lane 0 of vector 3.
  const std::size_t lane = (count - 1) % 4;
  // Sample i leaves the last section at step i + count - 1; the first count - 1 rows of tail come
  // from the filling front. y is written only after the last read of x.
  for (std::size_t i = 0; i < n; ++i) y[i] = tail[4 * (i + count - 1) + lane];
  // Each lane in use has stepped exactly n times, so these are the histories the scalar loop would
  // leave, and the next stretch can continue from them.
  for (std::size_t j = 0; j < V; ++j) {
    _mm256_store_pd(c[5].v.data() + 4 * j, s1[j]);
    _mm256_store_pd(c[6].v.data() + 4 * j, s2[j]);
  }
  for (std::size_t k = 0; k < count; ++k) {
    sections[k].s1 = c[5].v[k];
    sections[k].s2 = c[6].v[k];
  }
}

// The tilt shelves' first-order sections in the same wavefront.
template <std::size_t V>
[[gnu::target("avx2")]] void tilt_lanes(std::array<TiltSection, kNoiseSections>& sections, std::size_t count,
                                        const double* x, double* y, std::size_t n) noexcept {
  constexpr std::size_t kLanes = 4 * V;
  // A first-order section has one history, z, so four columns replace the seven of cascade_lanes;
  // lane layout and timing are the same, and a change to the stepping there belongs here too.
  Lanes<kLanes> c[4] = {};  // b0, b1, a1, z
  for (std::size_t k = 0; k < count; ++k) {
    const TiltSection& s = sections[k];
    c[0].v[k] = s.b0;
    c[1].v[k] = s.b1;
    c[2].v[k] = s.a1;
    c[3].v[k] = s.z;
  }
  __m256d b0[V], b1[V], a1[V], z[V], in[V];
  for (std::size_t j = 0; j < V; ++j) {
    b0[j] = _mm256_load_pd(c[0].v.data() + 4 * j);
    b1[j] = _mm256_load_pd(c[1].v.data() + 4 * j);
    a1[j] = _mm256_load_pd(c[2].v.data() + 4 * j);
    z[j] = _mm256_load_pd(c[3].v.data() + 4 * j);
    in[j] = _mm256_setzero_pd();
  }
  in[0] = _mm256_set_pd(0.0, 0.0, 0.0, x[0]);
  std::array<std::int64_t, kNoiseCascadeRun + 2 * 4 * 8> live;
  // Same window as in cascade_lanes: lane k is live at steps k to k + n - 1.
  for (std::size_t u = 0; u < n + 2 * kLanes; ++u) live[u] = u > kLanes && u <= n + kLanes ? -1 : 0;
  alignas(32) std::array<double, 4 * (kNoiseCascadeRun + 4 * 8)> tail;
  const std::size_t steps = n + count - 1;
  for (std::size_t t = 0; t < steps; ++t) {
    __m256d out[V];
    for (std::size_t j = 0; j < V; ++j) {
      const __m256d works =
          _mm256_castsi256_pd(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(&live[4 * j + n + kLanes - t])));
      const __m256d v = _mm256_add_pd(_mm256_mul_pd(b0[j], in[j]), z[j]);
      // Reads v, which already includes the old z, so z can be replaced at once, but only in lanes
      // that hold a sample.
      const __m256d nz = _mm256_sub_pd(_mm256_mul_pd(b1[j], in[j]), _mm256_mul_pd(a1[j], v));
      z[j] = _mm256_blendv_pd(z[j], nz, works);
      out[j] = v;
    }
    _mm256_store_pd(tail.data() + 4 * t, out[V - 1]);
    for (std::size_t j = V - 1; j > 0; --j) {
      in[j] = _mm256_blend_pd(_mm256_permute4x64_pd(out[j], 0x93), _mm256_permute4x64_pd(out[j - 1], 0x93), 1);
    }
    const double next = t + 1 < n ? x[t + 1] : 0.0;
    in[0] = _mm256_blend_pd(_mm256_permute4x64_pd(out[0], 0x93), _mm256_set1_pd(next), 1);
  }
  const std::size_t lane = (count - 1) % 4;
  for (std::size_t i = 0; i < n; ++i) y[i] = tail[4 * (i + count - 1) + lane];
  for (std::size_t j = 0; j < V; ++j) _mm256_store_pd(c[3].v.data() + 4 * j, z[j]);
  for (std::size_t k = 0; k < count; ++k) sections[k].z = c[3].v[k];
}

}  // namespace

// Expects count from 1 to 32, n up to kNoiseCascadeRun and a processor with AVX2. The output is
// raw: the limit and the non-finite reset are left to process_run.
void noise_tilt_avx2(std::array<TiltSection, kNoiseSections>& sections, std::size_t count, const double* x, double* y,
                     std::size_t n) noexcept {
  if (n == 0) return;
  // Rounds up to whole vectors of four: 13 sections take 4 vectors, and 29 to 32 take the default.
  switch ((count + 3) / 4) {
    case 1: tilt_lanes<1>(sections, count, x, y, n); break;
    case 2: tilt_lanes<2>(sections, count, x, y, n); break;
    case 3: tilt_lanes<3>(sections, count, x, y, n); break;
    case 4: tilt_lanes<4>(sections, count, x, y, n); break;
    case 5: tilt_lanes<5>(sections, count, x, y, n); break;
    case 6: tilt_lanes<6>(sections, count, x, y, n); break;
    case 7: tilt_lanes<7>(sections, count, x, y, n); break;
    default: tilt_lanes<8>(sections, count, x, y, n); break;
  }
}

// Same preconditions as noise_tilt_avx2, for the second-order sections; histories are updated in
// place, so successive calls continue one signal.
void noise_cascade_avx2(NoiseSections& sections, std::size_t count, const double* x, double* y,
                        std::size_t n) noexcept {
  // The lanes read x[0] before the first step, so an empty run must leave here.
  if (n == 0) return;
  switch ((count + 3) / 4) {
    case 1: cascade_lanes<1>(sections, count, x, y, n); break;
    case 2: cascade_lanes<2>(sections, count, x, y, n); break;
    case 3: cascade_lanes<3>(sections, count, x, y, n); break;
    case 4: cascade_lanes<4>(sections, count, x, y, n); break;
    case 5: cascade_lanes<5>(sections, count, x, y, n); break;
    case 6: cascade_lanes<6>(sections, count, x, y, n); break;
    case 7: cascade_lanes<7>(sections, count, x, y, n); break;
    default: cascade_lanes<8>(sections, count, x, y, n); break;
  }
}

}  // namespace qz::synth
