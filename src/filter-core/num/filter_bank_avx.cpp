// The AVX member of the filter bank's step: the baseline's binary32
// operations lane by lane in the same order, eight lanes a step (the band
// lanes 0..7, then bands 8..11 with the low-pass and high-pass lanes, whose
// taps are chosen by immediate blends). Called only when the probe reports AVX.
#include <immintrin.h>

#include <algorithm>
#include <limits>

#include "filter-core/num/filter_bank.hpp"

#define QZ_AVX __attribute__((target("avx")))

namespace qz::filter::bank_detail {

namespace {

constexpr float kBound = 1e6f;
constexpr float kTiny = 1e-30f;

QZ_AVX inline __m256 magnitude(__m256 v) {
  return _mm256_and_ps(v, _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff)));
}

// Eight lanes of one stage on x with their states ic1, ic2: step() and
// flush_states_below(kTiny) of each; advances the states, returns v1 and v2.
QZ_AVX inline void advance(const BankLanes::Stage& s, std::size_t lane, __m256 x, __m256& ic1, __m256& ic2, __m256& v1,
                           __m256& v2) {
  const __m256 a1 = _mm256_loadu_ps(s.a1.data() + lane);
  const __m256 a2 = _mm256_loadu_ps(s.a2.data() + lane);
  const __m256 a3 = _mm256_loadu_ps(s.a3.data() + lane);
  const __m256 v3 = _mm256_sub_ps(x, ic2);
  v1 = _mm256_add_ps(_mm256_mul_ps(a1, ic1), _mm256_mul_ps(a2, v3));
  v2 = _mm256_add_ps(_mm256_add_ps(ic2, _mm256_mul_ps(a2, ic1)), _mm256_mul_ps(a3, v3));
  const __m256 two = _mm256_set1_ps(2.0f);
  const __m256 tiny = _mm256_set1_ps(kTiny);
  __m256 n1 = _mm256_sub_ps(_mm256_mul_ps(two, v1), ic1);
  __m256 n2 = _mm256_sub_ps(_mm256_mul_ps(two, v2), ic2);
  n1 = _mm256_andnot_ps(_mm256_cmp_ps(magnitude(n1), tiny, _CMP_LT_OQ), n1);  // +0 where |n| < tiny
  n2 = _mm256_andnot_ps(_mm256_cmp_ps(magnitude(n2), tiny, _CMP_LT_OQ), n2);
  ic1 = n1;
  ic2 = n2;
}

// The states of one stage's eight lanes, held in registers over a run.
struct Held {
  __m256 ic1;
  __m256 ic2;
};

QZ_AVX inline Held load_states(const BankLanes::Stage& s, std::size_t lane) {
  return {_mm256_loadu_ps(s.ic1.data() + lane), _mm256_loadu_ps(s.ic2.data() + lane)};
}

QZ_AVX inline void store_states(BankLanes::Stage& s, std::size_t lane, const Held& h) {
  _mm256_storeu_ps(s.ic1.data() + lane, h.ic1);
  _mm256_storeu_ps(s.ic2.data() + lane, h.ic2);
}

// The band lanes 0..7 of a stage: gain x v1.
QZ_AVX inline __m256 bands(const BankLanes& l, std::size_t stage, Held& h, __m256 x) {
  __m256 v1;
  __m256 v2;
  advance(l.stages[stage], 0, x, h.ic1, h.ic2, v1, v2);
  return _mm256_mul_ps(_mm256_loadu_ps(l.band_gain.data()), v1);
}

// Lanes 8..15 of a stage: bands 8..11, the low-pass tap v2, the high-pass
// tap x - k v1 - v2, zero in the silent lanes. The silent lanes give +0
// as their band products without a blend: their coefficients and gain are
// +0 (no section is copied into them) and so are their states, and x is
// finite there (the held input, or +0 from the stage before), so
// v1 = 0 x 0 + 0 x (x - 0) = +0 + (+-0) = +0, v2 = (0 + 0 x 0) + 0 x (x - 0) = +0,
// the states stay +0 (2 x +0 - +0) and the band is 0 x +0 = +0.
QZ_AVX inline __m256 mixed(const BankLanes& l, std::size_t stage, Held& h, __m256 x) {
  constexpr std::size_t lane = 8;
  __m256 v1;
  __m256 v2;
  advance(l.stages[stage], lane, x, h.ic1, h.ic2, v1, v2);
  const __m256 band = _mm256_mul_ps(_mm256_loadu_ps(l.band_gain.data() + lane), v1);
  const __m256 k = _mm256_loadu_ps(l.stages[stage].k.data() + lane);
  const __m256 high = _mm256_sub_ps(_mm256_sub_ps(x, _mm256_mul_ps(k, v1)), v2);
  // The bands where they are and the low-pass and high-pass taps blended
  // into their lanes by immediate blends (lanes 4 and 5 of the group are
  // the low-pass and the high-pass).
  const __m256 edges = _mm256_blend_ps(v2, high, 0x20);
  return _mm256_blend_ps(band, edges, 0x30);
}

// isfinite(v) ? clamp(v, -kBound, kBound) : 0, lane by lane.
QZ_AVX inline __m256 bound(__m256 v) {
  const __m256 finite = _mm256_cmp_ps(magnitude(v), _mm256_set1_ps(std::numeric_limits<float>::max()), _CMP_LE_OQ);
  const __m256 clamped = _mm256_min_ps(_mm256_max_ps(v, _mm256_set1_ps(-kBound)), _mm256_set1_ps(kBound));
  return _mm256_and_ps(finite, clamped);
}

}  // namespace

QZ_AVX void step_avx(BankLanes& lanes, float input, float* out) noexcept {
  const __m256 x = _mm256_set1_ps(input);
  Held first[2] = {load_states(lanes.stages[0], 0), load_states(lanes.stages[1], 0)};
  Held last[2] = {load_states(lanes.stages[0], 8), load_states(lanes.stages[1], 8)};
  const __m256 low = bound(bands(lanes, 1, first[1], bands(lanes, 0, first[0], x)));
  const __m256 high = bound(mixed(lanes, 1, last[1], mixed(lanes, 0, last[0], x)));
  for (std::size_t j = 0; j < 2; ++j) {
    store_states(lanes.stages[j], 0, first[j]);
    store_states(lanes.stages[j], 8, last[j]);
  }
  alignas(32) float tail[8];
  _mm256_storeu_ps(out + 1, low);
  _mm256_store_ps(tail, high);
  for (std::size_t i = 0; i < 4; ++i) out[9 + i] = tail[i];
  out[0] = tail[4];
  out[13] = tail[5];
}

// held_input() of n (at most 32) inputs into held, eight at a time in
// lanes (for finite values the vector maximum and minimum give
// std::clamp's), the rest one by one.
QZ_AVX inline void held_inputs(const float* input, std::size_t n, float* held) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256 x = _mm256_loadu_ps(input + i);
    const __m256 finite = _mm256_cmp_ps(magnitude(x), _mm256_set1_ps(std::numeric_limits<float>::max()), _CMP_LE_OQ);
    _mm256_store_ps(
        held + i, _mm256_min_ps(_mm256_max_ps(_mm256_and_ps(finite, x), _mm256_set1_ps(-1e6f)), _mm256_set1_ps(1e6f)));
  }
  for (; i < n; ++i) held[i] = held_input(input[i]);
}

// step_avx's operations sample by sample, the states held in registers
// between samples and the outputs left in lane order; the inputs held
// 32 at a time before their steps.
QZ_AVX void run_avx(BankLanes& lanes, const float* input, std::size_t n, float* out) noexcept {
  Held first[2] = {load_states(lanes.stages[0], 0), load_states(lanes.stages[1], 0)};
  Held last[2] = {load_states(lanes.stages[0], 8), load_states(lanes.stages[1], 8)};
  constexpr std::size_t kChunk = 32;
  alignas(32) float held[kChunk];
  for (std::size_t at = 0; at < n; at += kChunk) {
    const std::size_t m = std::min(kChunk, n - at);
    held_inputs(input + at, m, held);
    float* o = out + 16 * at;
    for (std::size_t i = 0; i < m; ++i) {
      const __m256 x = _mm256_broadcast_ss(held + i);
      _mm256_storeu_ps(o + 16 * i, bound(bands(lanes, 1, first[1], bands(lanes, 0, first[0], x))));
      _mm256_storeu_ps(o + 16 * i + 8, bound(mixed(lanes, 1, last[1], mixed(lanes, 0, last[0], x))));
    }
  }
  for (std::size_t j = 0; j < 2; ++j) {
    store_states(lanes.stages[j], 0, first[j]);
    store_states(lanes.stages[j], 8, last[j]);
  }
}

}  // namespace qz::filter::bank_detail
