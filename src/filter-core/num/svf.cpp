#include "filter-core/num/svf.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include <immintrin.h>  // SSE2 (the x86-64 baseline); AVX for the members chosen at run time

#include "base/check.hpp"
#include "filter-core/elementary/library_double.hpp"
#include "filter-core/elementary/library_float.hpp"
#include "platform/cpu/cpu.hpp"

namespace qz::filter {

namespace {

template <class T>
T sanitise_rate(float rate) {
  if (!std::isfinite(rate)) return T(48000);
  return std::max(static_cast<T>(rate), T(8000));
}

template <class T>
constexpr T kInitialK = std::same_as<T, float> ? T(2) : T(1);

// pi rounded to the sample type (3.1415927f in binary32).
template <class T>
constexpr T kPi = static_cast<T>(3.141592653589793);

}  // namespace

// The stored cutoff starts at 0, below every clamped cutoff, so apply() tunes.
template <std::floating_point T>
Svf<T>::Svf(float rate) : sample_rate_(sanitise_rate<T>(rate)) {
  apply(std::min(T(0.45) * sample_rate_, T(1000)), kInitialK<T>);
}

template <std::floating_point T>
void Svf<T>::derive() noexcept {
  a1_ = T(1) / ((k_ + g_) * g_ + T(1));
  a2_ = a1_ * g_;
  a3_ = a2_ * g_;
}

template <std::floating_point T>
void Svf<T>::retune(T clamped_cutoff, T new_k) {
  if (clamped_cutoff != cutoff_) {
    cutoff_ = clamped_cutoff;
    g_ = std::tan((kPi<T> * cutoff_) / sample_rate_);
  }
  k_ = new_k;
  derive();
}

template <std::floating_point T>
T Svf<T>::set_bell(T c, T q, T gain_db) requires std::same_as<T, double> {
  if (!std::isfinite(gain_db)) gain_db = 0.0;
  gain_db = std::clamp(gain_db, -48.0, 48.0);
  const double a = std::pow(10.0, gain_db * 0.025);
  apply(svf_detail::sanitise_cutoff(c, sample_rate_), 1.0 / (svf_detail::sanitise_q(q) * a));
  return a * a - 1.0;
}

template <std::floating_point T>
void Svf<T>::set_prewarped(T g, T k) noexcept {
  g_ = g;
  k_ = k;
  derive();
}

namespace {

// set_cutoff_resonance()'s sanitising, four requests at a time: the
// damping 2 - 1.9 clamp(r, 0, 1) (0 for a non-finite r) and the cutoff
// held to [20, 0.45 x rate] (1000 when not finite). For finite values the
// vector minimum and maximum give std::clamp's, std::min's and std::max's
// values (they differ only in the sign of a zero, which the damping's sum
// and the cutoff's lower bound do not see).
inline void sanitise4(const float* cutoff, const float* resonance, float rate, float* clamped,
                      float* damping) noexcept {
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  const __m128 largest = _mm_set1_ps(std::numeric_limits<float>::max());
  const __m128 r = _mm_loadu_ps(resonance);
  const __m128 r_finite = _mm_and_ps(_mm_cmple_ps(_mm_and_ps(r, magnitude), largest), r);
  const __m128 rc = _mm_min_ps(_mm_max_ps(r_finite, _mm_setzero_ps()), _mm_set1_ps(1.0f));
  _mm_storeu_ps(damping, _mm_add_ps(_mm_set1_ps(2.0f), _mm_mul_ps(rc, _mm_set1_ps(-1.9f))));
  const __m128 c = _mm_loadu_ps(cutoff);
  const __m128 finite = _mm_cmple_ps(_mm_and_ps(c, magnitude), largest);
  const __m128 cf = _mm_or_ps(_mm_and_ps(finite, c), _mm_andnot_ps(finite, _mm_set1_ps(1000.0f)));
  const float hi = 0.45f * rate;
  _mm_storeu_ps(clamped, _mm_min_ps(_mm_max_ps(cf, _mm_set1_ps(20.0f)), _mm_set1_ps(hi)));
}

// Probed when the library loads: the runs' AVX members where the processor
// has AVX (each gives the baseline's bits).
const bool kAvxLanes = cpu::features().avx;

// sanitise4() of eight requests in AVX lanes, with its operations.
[[gnu::target("avx"), gnu::always_inline]] inline void sanitise8(const float* cutoff, const float* resonance,
                                                                 float rate, float* clamped, float* damping) noexcept {
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  const __m256 largest = _mm256_set1_ps(std::numeric_limits<float>::max());
  const __m256 r = _mm256_loadu_ps(resonance);
  const __m256 r_finite = _mm256_and_ps(_mm256_cmp_ps(_mm256_and_ps(r, magnitude), largest, _CMP_LE_OQ), r);
  const __m256 rc = _mm256_min_ps(_mm256_max_ps(r_finite, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
  _mm256_storeu_ps(damping, _mm256_add_ps(_mm256_set1_ps(2.0f), _mm256_mul_ps(rc, _mm256_set1_ps(-1.9f))));
  const __m256 c = _mm256_loadu_ps(cutoff);
  const __m256 finite = _mm256_cmp_ps(_mm256_and_ps(c, magnitude), largest, _CMP_LE_OQ);
  const __m256 cf = _mm256_or_ps(_mm256_and_ps(finite, c), _mm256_andnot_ps(finite, _mm256_set1_ps(1000.0f)));
  const float hi = 0.45f * rate;
  _mm256_storeu_ps(clamped, _mm256_min_ps(_mm256_max_ps(cf, _mm256_set1_ps(20.0f)), _mm256_set1_ps(hi)));
}

// The angles pi x clamped / rate of eight requests in AVX lanes.
[[gnu::target("avx"), gnu::always_inline]] inline void angles8(const float* clamped, float rate,
                                                               float* angles) noexcept {
  _mm256_storeu_ps(
      angles, _mm256_div_ps(_mm256_mul_ps(_mm256_set1_ps(kPi<float>), _mm256_loadu_ps(clamped)), _mm256_set1_ps(rate)));
}

// derive()'s coefficients of eight tangents g and dampings k in AVX lanes.
[[gnu::target("avx"), gnu::always_inline]] inline void coefficients8(const float* g, const float* k, float* a1,
                                                                     float* a2, float* a3) noexcept {
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 gv = _mm256_loadu_ps(g);
  const __m256 b1 = _mm256_div_ps(one, _mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(_mm256_loadu_ps(k), gv), gv), one));
  const __m256 b2 = _mm256_mul_ps(b1, gv);
  _mm256_storeu_ps(a1, b1);
  _mm256_storeu_ps(a2, b2);
  _mm256_storeu_ps(a3, _mm256_mul_ps(b2, gv));
}

// The AVX members of a tuning chunk's passes, each over the whole chunk
// in one call (a call for each eight requests took a fifth of the work).
// sanitise8() of m requests into clamped[0 .. m) and damping[0 .. m) and
// on to the end of their group of eight, the last group padded with a
// cutoff of 1000 and a resonance of 0.
[[gnu::target("avx")]] void sanitise_run8(const float* cutoff, const float* resonance, std::size_t m, float rate,
                                          float* clamped, float* damping) noexcept {
  std::size_t i = 0;
  for (; i + 8 <= m; i += 8) sanitise8(cutoff + i, resonance + i, rate, clamped + i, damping + i);
  if (i < m) {
    alignas(32) std::array<float, 8> tail_cutoff;
    alignas(32) std::array<float, 8> tail_resonance;
    tail_cutoff.fill(1000.0f);
    tail_resonance.fill(0.0f);
    std::copy_n(cutoff + i, m - i, tail_cutoff.begin());
    std::copy_n(resonance + i, m - i, tail_resonance.begin());
    sanitise8(tail_cutoff.data(), tail_resonance.data(), rate, clamped + i, damping + i);
  }
}

// angles8() and coefficients8() of the groups of eight in [0, count).
[[gnu::target("avx")]] void angles_run8(const float* clamped, std::size_t count, float rate, float* angles) noexcept {
  for (std::size_t i = 0; i < count; i += 8) angles8(clamped + i, rate, angles + i);
}

[[gnu::target("avx")]] void coefficients_run8(const float* g, const float* k, std::size_t count, float* a1, float* a2,
                                              float* a3) noexcept {
  for (std::size_t i = 0; i < count; i += 8) coefficients8(g + i, k + i, a1 + i, a2 + i, a3 + i);
}

// step()'s operations over m epochs on states the caller holds, epoch i
// with the coefficients c1[i], c2[i], c3[i]: its taps into v1[i], v2[i]
// and its damping[i] into k[i].
[[gnu::always_inline]] inline void varied_steps(const float* x, const float* c1, const float* c2, const float* c3,
                                                const float* damping, std::size_t m, float& ic1, float& ic2, float* v1,
                                                float* v2, float* k) noexcept {
  // The states in locals, which no store of a tap can change.
  float s1 = ic1;
  float s2 = ic2;
  for (std::size_t i = 0; i < m; ++i) {
    const float v3 = x[i] - s2;
    const float t1 = c1[i] * s1 + c2[i] * v3;
    const float t2 = s2 + c2[i] * s1 + c3[i] * v3;
    s1 = 2.0f * t1 - s1;
    s2 = 2.0f * t2 - s2;
    v1[i] = t1;
    v2[i] = t2;
    k[i] = damping[i];
  }
  ic1 = s1;
  ic2 = s2;
}

// varied_steps() with every epoch on the coefficients a1, a2, a3 and the
// damping damp.
[[gnu::always_inline]] inline void held_steps(const float* x, float a1, float a2, float a3, float damp, std::size_t m,
                                              float& ic1, float& ic2, float* v1, float* v2, float* k) noexcept {
  float s1 = ic1;
  float s2 = ic2;
  for (std::size_t i = 0; i < m; ++i) {
    const float v3 = x[i] - s2;
    const float t1 = a1 * s1 + a2 * v3;
    const float t2 = s2 + a2 * s1 + a3 * v3;
    s1 = 2.0f * t1 - s1;
    s2 = 2.0f * t2 - s2;
    v1[i] = t1;
    v2[i] = t2;
    k[i] = damp;
  }
  ic1 = s1;
  ic2 = s2;
}

// The same steps in the AVX encoding (the same scalar binary32
// operations, three operands each, so no copies between them).
[[gnu::target("avx")]] void varied_steps_avx(const float* x, const float* c1, const float* c2, const float* c3,
                                             const float* damping, std::size_t m, float& ic1, float& ic2, float* v1,
                                             float* v2, float* k) noexcept {
  varied_steps(x, c1, c2, c3, damping, m, ic1, ic2, v1, v2, k);
}

[[gnu::target("avx")]] void held_steps_avx(const float* x, float a1, float a2, float a3, float damp, std::size_t m,
                                           float& ic1, float& ic2, float* v1, float* v2, float* k) noexcept {
  held_steps(x, a1, a2, a3, damp, m, ic1, ic2, v1, v2, k);
}

// A run's tuning: the cutoff it is tuned to, its damping, tangent and
// coefficients.
struct Tuning {
  float tuned;
  float damp;
  float g;
  float a1;
  float a2;
  float a3;
};

constexpr std::size_t kTuneChunk = 32;

// A chunk's arrays; index 0 of clamped and damping holds the request
// before the chunk's first (the tuning's).
struct TuneChunk {
  alignas(32) std::array<float, kTuneChunk + 4> clamped;
  alignas(32) std::array<float, kTuneChunk + 4> damping;
  alignas(32) std::array<float, kTuneChunk> tangents;
  alignas(32) std::array<float, kTuneChunk> c1;
  alignas(32) std::array<float, kTuneChunk> c2;
  alignas(32) std::array<float, kTuneChunk> c3;
};

// set_cutoff_resonance(cutoff[i], resonance[i]) for the m (at most 32)
// requests of a chunk in order, with exactly its bits, on the tuning t,
// left as the last request leaves it. True when a request retunes: then
// request i's coefficients are a.c1[i], a.c2[i], a.c3[i] and its damping
// a.damping[1 + i]; otherwise every request finds t as it is.
[[gnu::always_inline]] inline bool tune_chunk(const float* cutoff, const float* resonance, std::size_t m, float rate,
                                              Tuning& t, TuneChunk& a) noexcept {
  alignas(16) std::array<float, 8> tail_cutoff;
  alignas(16) std::array<float, 8> tail_resonance;
  a.clamped[0] = t.tuned;
  a.damping[0] = t.damp;
  // Four or, with AVX, eight requests at a time; the last ones padded.
  if (kAvxLanes) sanitise_run8(cutoff, resonance, m, rate, a.clamped.data() + 1, a.damping.data() + 1);
  for (std::size_t i = 0; i < m && !kAvxLanes; i += 4) {
    const float* ci = cutoff + i;
    const float* ri = resonance + i;
    if (i + 4 > m) {
      tail_cutoff.fill(1000.0f);
      tail_resonance.fill(0.0f);
      std::copy_n(ci, m - i, tail_cutoff.begin());
      std::copy_n(ri, m - i, tail_resonance.begin());
      ci = tail_cutoff.data();
      ri = tail_resonance.data();
    }
    sanitise4(ci, ri, rate, a.clamped.data() + 1 + i, a.damping.data() + 1 + i);
  }
  for (std::size_t i = m; i < kTuneChunk && i % 8 != 0; ++i) {
    a.clamped[1 + i] = 1000.0f;
    a.damping[1 + i] = 2.0f;
  }
  // apply()'s comparisons: an unchanged request leaves the state equal
  // to it, so each epoch compares with the one before. Bit i of `moved`:
  // a new cutoff; of `damped`: a new damping only.
  std::uint32_t moved = 0;
  std::uint32_t damped = 0;
  for (std::size_t i = 0; i < m; i += 4) {
    const __m128 c_new = _mm_loadu_ps(a.clamped.data() + 1 + i);
    const __m128 k_new = _mm_loadu_ps(a.damping.data() + 1 + i);
    const auto cm =
        static_cast<std::uint32_t>(_mm_movemask_ps(_mm_cmpneq_ps(c_new, _mm_loadu_ps(a.clamped.data() + i))));
    const auto km =
        static_cast<std::uint32_t>(_mm_movemask_ps(_mm_cmpneq_ps(k_new, _mm_loadu_ps(a.damping.data() + i))));
    moved |= cm << i;
    damped |= (km & ~cm) << i;
  }
  const std::uint32_t live = m == 32 ? 0xffffffffu : (1u << m) - 1u;
  moved &= live;
  damped &= live;
  // Each group of eight with a new cutoff: its angles, their tangents
  // and derive()'s coefficients, four lanes at a time. With AVX, eight
  // lanes at a time and the tangents of the groups from the first with a
  // new cutoff to the last taken in one run (those of the groups between
  // are not read).
  if (kAvxLanes && moved != 0) {
    const std::size_t from = static_cast<std::size_t>(std::countr_zero(moved)) / 8 * 8;
    const std::size_t to = (31 - static_cast<std::size_t>(std::countl_zero(moved))) / 8 * 8 + 8;
    angles_run8(a.clamped.data() + 1 + from, to - from, rate, a.tangents.data() + from);
    elementary::library_tan_run(std::span<const float>(a.tangents).subspan(from, to - from),
                                std::span<float>(a.tangents).subspan(from, to - from));
    coefficients_run8(a.tangents.data() + from, a.damping.data() + 1 + from, to - from, a.c1.data() + from,
                      a.c2.data() + from, a.c3.data() + from);
  }
  for (std::size_t g0 = 0; g0 < m && !kAvxLanes; g0 += 8) {
    if (((moved >> g0) & 0xffu) == 0) continue;
    const __m128 pi = _mm_set1_ps(kPi<float>);
    const __m128 rates = _mm_set1_ps(rate);
    for (std::size_t i = g0; i < g0 + 8; i += 4) {
      _mm_store_ps(a.tangents.data() + i, _mm_div_ps(_mm_mul_ps(pi, _mm_loadu_ps(a.clamped.data() + 1 + i)), rates));
    }
    elementary::library_tan_run(std::span<const float>(a.tangents).subspan(g0, 8),
                                std::span<float>(a.tangents).subspan(g0, 8));
    const __m128 one = _mm_set1_ps(1.0f);
    for (std::size_t i = g0; i < g0 + 8; i += 4) {
      const __m128 gv = _mm_load_ps(a.tangents.data() + i);
      const __m128 kv = _mm_loadu_ps(a.damping.data() + 1 + i);
      const __m128 b1 = _mm_div_ps(one, _mm_add_ps(_mm_mul_ps(_mm_add_ps(kv, gv), gv), one));
      const __m128 b2 = _mm_mul_ps(b1, gv);
      _mm_store_ps(a.c1.data() + i, b1);
      _mm_store_ps(a.c2.data() + i, b2);
      _mm_store_ps(a.c3.data() + i, _mm_mul_ps(b2, gv));
    }
  }
  if (moved == live) {
    // Every epoch retunes: the arrays hold its coefficients.
    t.tuned = a.clamped[m];
    t.g = a.tangents[m - 1];
    t.damp = a.damping[m];
    t.a1 = a.c1[m - 1];
    t.a2 = a.c2[m - 1];
    t.a3 = a.c3[m - 1];
  } else if ((moved | damped) != 0) {
    // Every epoch's coefficients: a retune's own, or carried.
    float tuned = t.tuned, damp = t.damp, g = t.g, a1 = t.a1, a2 = t.a2, a3 = t.a3;
    for (std::size_t i = 0; i < m; ++i) {
      if ((moved >> i) & 1u) {
        tuned = a.clamped[1 + i];
        g = a.tangents[i];
        damp = a.damping[1 + i];
        a1 = a.c1[i];
        a2 = a.c2[i];
        a3 = a.c3[i];
      } else if ((damped >> i) & 1u) {
        damp = a.damping[1 + i];
        a1 = 1.0f / ((damp + g) * g + 1.0f);
        a2 = a1 * g;
        a3 = a2 * g;
      }
      a.c1[i] = a1;
      a.c2[i] = a2;
      a.c3[i] = a3;
      a.damping[1 + i] = damp;
    }
    t = {tuned, damp, g, a1, a2, a3};
  }
  return (moved | damped) != 0;
}

}  // namespace

template <std::floating_point T>
template <class Chunk>
[[gnu::always_inline]] inline void Svf<T>::tune_chunks(std::span<const T> cutoff, std::span<const T> resonance,
                                                       Chunk chunk) noexcept {
  const std::size_t n = cutoff.size();
  TuneChunk a;
  const float rate = sample_rate_;
  Tuning t{cutoff_, k_, g_, a1_, a2_, a3_};
  for (std::size_t first = 0; first < n; first += kTuneChunk) {
    const std::size_t m = std::min(kTuneChunk, n - first);
    const bool retuned = tune_chunk(cutoff.data() + first, resonance.data() + first, m, rate, t, a);
    chunk(first, m, retuned, t, a);
  }
  a1_ = t.a1;
  a2_ = t.a2;
  a3_ = t.a3;
  k_ = t.damp;
  g_ = t.g;
  cutoff_ = t.tuned;
}

template <std::floating_point T>
void Svf<T>::run_cutoff_resonance(std::span<const T> cutoff, std::span<const T> resonance, std::span<const T> x,
                                  std::span<T> v1, std::span<T> v2,
                                  std::span<T> k) noexcept requires std::same_as<T, float> {
  const std::size_t n = x.size();
  QZ_CHECK(cutoff.size() == n && resonance.size() == n && v1.size() == n && v2.size() == n && k.size() == n,
           "filter run spans of one length");
  float ic1 = ic1_, ic2 = ic2_;
  tune_chunks(cutoff, resonance,
              [&](std::size_t first, std::size_t m, bool retuned, const Tuning& t, const TuneChunk& a) noexcept {
                if (retuned) {
                  if (kAvxLanes) {
                    varied_steps_avx(x.data() + first, a.c1.data(), a.c2.data(), a.c3.data(), a.damping.data() + 1, m,
                                     ic1, ic2, v1.data() + first, v2.data() + first, k.data() + first);
                  } else {
                    varied_steps(x.data() + first, a.c1.data(), a.c2.data(), a.c3.data(), a.damping.data() + 1, m, ic1,
                                 ic2, v1.data() + first, v2.data() + first, k.data() + first);
                  }
                } else if (kAvxLanes) {
                  held_steps_avx(x.data() + first, t.a1, t.a2, t.a3, t.damp, m, ic1, ic2, v1.data() + first,
                                 v2.data() + first, k.data() + first);
                } else {
                  held_steps(x.data() + first, t.a1, t.a2, t.a3, t.damp, m, ic1, ic2, v1.data() + first,
                             v2.data() + first, k.data() + first);
                }
              });
  ic1_ = ic1;
  ic2_ = ic2;
}

namespace {

// A retuning chunk's m coefficients and dampings into a1, a2, a3 and k,
// eight floats at a time in AVX lanes, the rest one by one.
[[gnu::target("avx")]] void copy_tuned_avx(const TuneChunk& a, std::size_t m, float* a1, float* a2, float* a3,
                                           float* k) noexcept {
  std::size_t i = 0;
  for (; i + 8 <= m; i += 8) {
    _mm256_storeu_ps(a1 + i, _mm256_load_ps(a.c1.data() + i));
    _mm256_storeu_ps(a2 + i, _mm256_load_ps(a.c2.data() + i));
    _mm256_storeu_ps(a3 + i, _mm256_load_ps(a.c3.data() + i));
    _mm256_storeu_ps(k + i, _mm256_loadu_ps(a.damping.data() + 1 + i));
  }
  for (; i < m; ++i) {
    a1[i] = a.c1[i];
    a2[i] = a.c2[i];
    a3[i] = a.c3[i];
    k[i] = a.damping[1 + i];
  }
}

// A chunk's m requests that all find the tuning t: its coefficients and
// damping into a1, a2, a3 and k, as copy_tuned_avx() stores them.
[[gnu::target("avx")]] void fill_held_avx(const Tuning& t, std::size_t m, float* a1, float* a2, float* a3,
                                          float* k) noexcept {
  const __m256 b1 = _mm256_set1_ps(t.a1), b2 = _mm256_set1_ps(t.a2), b3 = _mm256_set1_ps(t.a3);
  const __m256 damp = _mm256_set1_ps(t.damp);
  std::size_t i = 0;
  for (; i + 8 <= m; i += 8) {
    _mm256_storeu_ps(a1 + i, b1);
    _mm256_storeu_ps(a2 + i, b2);
    _mm256_storeu_ps(a3 + i, b3);
    _mm256_storeu_ps(k + i, damp);
  }
  for (; i < m; ++i) {
    a1[i] = t.a1;
    a2[i] = t.a2;
    a3[i] = t.a3;
    k[i] = t.damp;
  }
}

}  // namespace

template <std::floating_point T>
void Svf<T>::tune_cutoff_resonance(std::span<const T> cutoff, std::span<const T> resonance, std::span<T> a1,
                                   std::span<T> a2, std::span<T> a3,
                                   std::span<T> k) noexcept requires std::same_as<T, float> {
  const std::size_t n = cutoff.size();
  QZ_CHECK(resonance.size() == n && a1.size() == n && a2.size() == n && a3.size() == n && k.size() == n,
           "filter tuning spans of one length");
  tune_chunks(cutoff, resonance,
              [&](std::size_t first, std::size_t m, bool retuned, const Tuning& t, const TuneChunk& a) noexcept {
                const auto at = static_cast<std::ptrdiff_t>(first);
                if (retuned && kAvxLanes) {
                  copy_tuned_avx(a, m, a1.data() + first, a2.data() + first, a3.data() + first, k.data() + first);
                } else if (retuned) {
                  std::copy_n(a.c1.begin(), m, a1.begin() + at);
                  std::copy_n(a.c2.begin(), m, a2.begin() + at);
                  std::copy_n(a.c3.begin(), m, a3.begin() + at);
                  std::copy_n(a.damping.begin() + 1, m, k.begin() + at);
                } else if (kAvxLanes) {
                  fill_held_avx(t, m, a1.data() + first, a2.data() + first, a3.data() + first, k.data() + first);
                } else {
                  std::fill_n(a1.begin() + at, m, t.a1);
                  std::fill_n(a2.begin() + at, m, t.a2);
                  std::fill_n(a3.begin() + at, m, t.a3);
                  std::fill_n(k.begin() + at, m, t.damp);
                }
              });
}

namespace {

// tune_run()'s sanitising of m requests, four at a time in AVX lanes with
// the pairs' operations: the clamped cutoffs into clamped[0 .. m) (which
// holds m rounded up to a multiple of four) and the dampings 1 / sanitised
// q into k[0 .. m).
[[gnu::target("avx")]] void sanitise_run4(const double* cutoff, const double* q, std::size_t m, double highest,
                                          double* clamped, double* k) noexcept {
  const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffff));
  const __m256d largest = _mm256_set1_pd(std::numeric_limits<double>::max());
  const auto sanitise = [&](const double* c_at, const double* q_at, double* clamped_at, double* k_at)
      __attribute__((target("avx"))) {
    const __m256d c = _mm256_loadu_pd(c_at);
    const __m256d r = _mm256_loadu_pd(q_at);
    const __m256d c_finite = _mm256_cmp_pd(_mm256_and_pd(c, magnitude), largest, _CMP_LE_OQ);
    const __m256d cf = _mm256_or_pd(_mm256_and_pd(c_finite, c), _mm256_andnot_pd(c_finite, _mm256_set1_pd(1000.0)));
    const __m256d r_finite = _mm256_cmp_pd(_mm256_and_pd(r, magnitude), largest, _CMP_LE_OQ);
    const __m256d rf = _mm256_or_pd(_mm256_and_pd(r_finite, r), _mm256_andnot_pd(r_finite, _mm256_set1_pd(1.0)));
    _mm256_storeu_pd(clamped_at, _mm256_min_pd(_mm256_max_pd(cf, _mm256_set1_pd(20.0)), _mm256_set1_pd(highest)));
    _mm256_storeu_pd(k_at, _mm256_div_pd(_mm256_set1_pd(1.0),
                                         _mm256_min_pd(_mm256_max_pd(rf, _mm256_set1_pd(0.25)), _mm256_set1_pd(32.0))));
  };
  std::size_t i = 0;
  for (; i + 4 <= m; i += 4) sanitise(cutoff + i, q + i, clamped + i, k + i);
  if (i < m) {
    // The last requests padded with ones that change nothing read.
    alignas(32) double tail_c[4] = {1000.0, 1000.0, 1000.0, 1000.0};
    alignas(32) double tail_q[4] = {1.0, 1.0, 1.0, 1.0};
    alignas(32) double tail_k[4];
    std::copy_n(cutoff + i, m - i, tail_c);
    std::copy_n(q + i, m - i, tail_q);
    sanitise(tail_c, tail_q, clamped + i, tail_k);
    std::copy_n(tail_k, m - i, k + i);
  }
}

// The angles pi x clamped[i] / rate for i in [from, m) into g[i], four at
// a time in AVX lanes, the rest one by one.
[[gnu::target("avx")]] void angles_run4(const double* clamped, std::size_t from, std::size_t m, double rate,
                                        double* g) noexcept {
  std::size_t i = from;
  const __m256d pi = _mm256_set1_pd(kPi<double>);
  const __m256d rates = _mm256_set1_pd(rate);
  for (; i + 4 <= m; i += 4) {
    _mm256_storeu_pd(g + i, _mm256_div_pd(_mm256_mul_pd(pi, _mm256_loadu_pd(clamped + i)), rates));
  }
  for (; i < m; ++i) g[i] = (kPi<double> * clamped[i]) / rate;
}

// derive()'s coefficients of every i < m from k[i] and g[i] into a1[i],
// a2[i], a3[i], four at a time in AVX lanes, the rest one by one.
[[gnu::target("avx")]] void coefficients_run4(const double* k, const double* g, std::size_t m, double* a1, double* a2,
                                              double* a3) noexcept {
  std::size_t i = 0;
  const __m256d one = _mm256_set1_pd(1.0);
  for (; i + 4 <= m; i += 4) {
    const __m256d gi = _mm256_loadu_pd(g + i);
    const __m256d b1 =
        _mm256_div_pd(one, _mm256_add_pd(_mm256_mul_pd(_mm256_add_pd(_mm256_loadu_pd(k + i), gi), gi), one));
    const __m256d b2 = _mm256_mul_pd(b1, gi);
    _mm256_storeu_pd(a1 + i, b1);
    _mm256_storeu_pd(a2 + i, b2);
    _mm256_storeu_pd(a3 + i, _mm256_mul_pd(b2, gi));
  }
  for (; i < m; ++i) {
    const double gi = g[i];
    const double b1 = 1.0 / ((k[i] + gi) * gi + 1.0);
    const double b2 = b1 * gi;
    a1[i] = b1;
    a2[i] = b2;
    a3[i] = b2 * gi;
  }
}

}  // namespace

// The coefficients of every request of a tuning run follow from its own
// cutoff and damping: retune() keeps a1..a3 equal to derive()'s values of k
// and g, an unchanged request has the damping and cutoff values (so bits:
// both are positive) of the state it leaves, and a moved cutoff's tangent
// is that of the request's own cutoff. So epoch i steps with k = 1 /
// sanitised q[i] and with g the state's until the first request that moves
// the cutoff, tan(pi cutoff / rate) of its own from there on.
template <std::floating_point T>
void Svf<T>::tune_run(std::span<const T> cutoff, std::span<const T> q, std::span<T> k, std::span<T> a1, std::span<T> a2,
                      std::span<T> a3) noexcept requires std::same_as<T, double> {
  const std::size_t n = cutoff.size();
  QZ_CHECK(q.size() == n && k.size() == n && a1.size() == n && a2.size() == n && a3.size() == n,
           "filter tuning spans of one length");
  constexpr std::size_t kChunk = 32;
  std::array<double, kChunk + 4> clamped;
  std::array<double, kChunk> g;
  const double rate = sample_rate_;
  const double highest = 0.45 * rate;
  for (std::size_t first = 0; first < n; first += kChunk) {
    const std::size_t m = std::min(kChunk, n - first);
    // sanitise_cutoff() and sanitise_q() two requests at a time (four with
    // AVX): a value not finite replaced, then the bounds by the vector
    // minimum and maximum (for finite values std::min's and std::max's,
    // which they differ from only when both are equal).
    if (kAvxLanes) {
      sanitise_run4(cutoff.data() + first, q.data() + first, m, highest, clamped.data(), k.data() + first);
    } else {
      const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
      const __m128d largest = _mm_set1_pd(std::numeric_limits<double>::max());
      for (std::size_t i = 0; i < m; i += 2) {
        const std::size_t at = first + i;
        const bool pair = i + 1 < m;
        const __m128d c = pair ? _mm_loadu_pd(cutoff.data() + at) : _mm_set_pd(1000.0, cutoff[at]);
        const __m128d r = pair ? _mm_loadu_pd(q.data() + at) : _mm_set_pd(1.0, q[at]);
        const __m128d c_finite = _mm_cmple_pd(_mm_and_pd(c, magnitude), largest);
        const __m128d cf = _mm_or_pd(_mm_and_pd(c_finite, c), _mm_andnot_pd(c_finite, _mm_set1_pd(1000.0)));
        const __m128d cc = _mm_min_pd(_mm_max_pd(cf, _mm_set1_pd(20.0)), _mm_set1_pd(highest));
        const __m128d r_finite = _mm_cmple_pd(_mm_and_pd(r, magnitude), largest);
        const __m128d rf = _mm_or_pd(_mm_and_pd(r_finite, r), _mm_andnot_pd(r_finite, _mm_set1_pd(1.0)));
        const __m128d kk =
            _mm_div_pd(_mm_set1_pd(1.0), _mm_min_pd(_mm_max_pd(rf, _mm_set1_pd(0.25)), _mm_set1_pd(32.0)));
        _mm_storeu_pd(clamped.data() + i, cc);
        if (pair) {
          _mm_storeu_pd(k.data() + at, kk);
        } else {
          _mm_store_sd(k.data() + at, kk);
        }
      }
    }
    std::size_t moved = 0;
    while (moved < m && clamped[moved] == cutoff_) ++moved;
    std::fill_n(g.begin(), moved, g_);
    if (moved < m) {
      if (kAvxLanes) {
        angles_run4(clamped.data(), moved, m, rate, g.data());
      } else {
        for (std::size_t i = moved; i < m; ++i) g[i] = (kPi<double> * clamped[i]) / rate;
      }
      elementary::library_tan_run(std::span<const double>(g).subspan(moved, m - moved),
                                  std::span(g).subspan(moved, m - moved));
      cutoff_ = clamped[m - 1];
    }
    if (kAvxLanes) {
      coefficients_run4(k.data() + first, g.data(), m, a1.data() + first, a2.data() + first, a3.data() + first);
    } else {
      for (std::size_t i = 0; i < m; ++i) {
        const double gi = g[i];
        const double b1 = 1.0 / ((k[first + i] + gi) * gi + 1.0);
        const double b2 = b1 * gi;
        a1[first + i] = b1;
        a2[first + i] = b2;
        a3[first + i] = b2 * gi;
      }
    }
    k_ = k[first + m - 1];
    g_ = g[m - 1];
    a1_ = a1[first + m - 1];
    a2_ = a2[first + m - 1];
    a3_ = a3[first + m - 1];
  }
}

template <std::floating_point T>
void Svf<T>::process(std::span<const T> input, std::span<SvfTaps<T>> output) noexcept {
  const std::size_t n = std::min(input.size(), output.size());
  for (std::size_t i = 0; i < n; ++i) output[i] = step(input[i]);
}

template class Svf<double>;
template class Svf<float>;

}  // namespace qz::filter
