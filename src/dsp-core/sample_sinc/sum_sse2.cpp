// SSE2 kernels: two-wide binary64 vectors (SSE2 is the x86-64 baseline).
#include <emmintrin.h>

#include "dsp-core/sample_sinc/coefficients.hpp"
#include "dsp-core/sample_sinc/sum.hpp"
#include "dsp-core/sample_sinc/sum_tree.hpp"

namespace qz::dsp::sample_sinc {

namespace {

// Two binary32 values at p, widened exactly.
inline __m128d load2(const float* p) {
  // The integer load reads just 8 bytes, so a load at tap 62 ends with tap 63; a full 16-byte load
  // there would run past the 64 values. It also needs no alignment.
  return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}
// Two values already widened.
inline __m128d load2(const double* p) { return _mm_loadu_pd(p); }

// One lane's fractions and their complements, each copied into both halves of a vector.
struct Coefs {
  __m128d phi, omp, beta, omb;
};

inline Coefs coefs_of(const SincLane& lane) {
  const double phi = lane.phase_fraction, beta = lane.band_fraction;
  // The complements are computed in binary64 before being copied, exactly as the scalar reference
  // does it.
  return {_mm_set1_pd(phi), _mm_set1_pd(1.0 - phi), _mm_set1_pd(beta), _mm_set1_pd(1.0 - beta)};
}

// Weights of taps k, k + 1 in the operation order of the scalar reference.
inline __m128d weight2(const float* w, std::size_t k, const Coefs& c) {
  const __m128d lo = _mm_add_pd(_mm_mul_pd(c.omp, load2(w + k)), _mm_mul_pd(c.phi, load2(w + kTaps + k)));
  const __m128d hi =
      _mm_add_pd(_mm_mul_pd(c.omp, load2(w + kBandStride + k)), _mm_mul_pd(c.phi, load2(w + kBandStride + kTaps + k)));
  // Multiplications and additions stay separate, because a fused operation would round once
  // instead of twice and give other bits.
  return _mm_add_pd(_mm_mul_pd(c.omb, lo), _mm_mul_pd(c.beta, hi));
}

// Equals lo in weight2; it reads nothing from the second band.
inline __m128d weight2_one_band(const float* w, std::size_t k, const Coefs& c) {
  return _mm_add_pd(_mm_mul_pd(c.omp, load2(w + k)), _mm_mul_pd(c.phi, load2(w + kTaps + k)));
}

// s + p[0] + p[1], strictly in that order.
inline double add_in_order(double s, __m128d p) {
  s = s + _mm_cvtsd_f64(p);
  // unpackhi brings the upper element down to where it can be read as a scalar.
  return s + _mm_cvtsd_f64(_mm_unpackhi_pd(p, p));
}

}  // namespace

namespace ordered::sse2 {

namespace {
// Only the weights and products are formed in pairs. The additions stay scalar, since keeping two
// partial sums side by side would change the order and so the rounding.
template <class T>
SincPair sum_samples(const SincLane& lane, const T* first, const T* second) {
  const Coefs c = coefs_of(lane);
  double s0 = 0.0, s1 = 0.0;
  // Steps by two through the taps, which relies on kTaps being even: 64 taps take 32 steps.
  for (std::size_t k = 0; k < kTaps; k += 2) {
    const __m128d w = weight2(lane.window, k, c);
    s0 = add_in_order(s0, _mm_mul_pd(w, load2(first + k)));
    s1 = add_in_order(s1, _mm_mul_pd(w, load2(second + k)));
  }
  return {static_cast<float>(s0), static_cast<float>(s1)};
}
}  // namespace

SincPair sum_one_lane(const SincLane& lane, const float* first, const float* second) {
  return sum_samples(lane, first, second);
}

// Calls the single-lane sum for each lane instead of spreading lanes across a vector, so the width
// cannot affect the bits.
void sum_four_lanes(SincPair* out, const SincLane* lanes, const SincChannels* channels) {
  for (std::size_t i = 0; i < 4; ++i) out[i] = sum_one_lane(lanes[i], channels[i].first, channels[i].second);
}

void sum_eight_lanes(SincPair* out, const SincLane* lanes, const SincChannels* channels) {
  for (std::size_t i = 0; i < 8; ++i) out[i] = sum_one_lane(lanes[i], channels[i].first, channels[i].second);
}

void sum_four_lanes_widened(SincPair* out, const SincLane* lanes, const SincWidenedChannels* channels) {
  for (std::size_t i = 0; i < 4; ++i) out[i] = sum_samples(lanes[i], channels[i].first, channels[i].second);
}

void sum_eight_lanes_widened(SincPair* out, const SincLane* lanes, const SincWidenedChannels* channels) {
  for (std::size_t i = 0; i < 8; ++i) out[i] = sum_samples(lanes[i], channels[i].first, channels[i].second);
}

void widen_samples(const float* from, std::size_t count, double* to) {
  std::size_t k = 0;
  // With a count of 5, pairs are written at 0 and 2 and the tail writes element 4. Testing k + 2
  // against the count keeps a pair from being stored past the end.
  for (; k + 2 <= count; k += 2) _mm_storeu_pd(to + k, load2(from + k));
  // At most one value can be left after the pairs, so a single test is enough.
  if (k < count) to[k] = static_cast<double>(from[k]);
}

}  // namespace ordered::sse2

namespace balanced::sse2 {

namespace {
// Builds the scalar tree two columns at a time. Each pass gathers the same column pair from all 8
// rows, adds the rows vertically and stores two column sums; the shared balanced_total then
// reduces the 8 columns.
template <class T>
SincPair sum_samples(const SincLane& lane, const T* first, const T* second) {
  const Coefs c = coefs_of(lane);
  const bool one_band = lane.band_fraction == 0.0;
  // The aligned stores below require 16-byte alignment, and every even index keeps it.
  alignas(16) double col0[8], col1[8];
  for (std::size_t cpair = 0; cpair < 8; cpair += 2) {
    __m128d p0[8], p1[8];
    for (std::size_t r = 0; r < 8; ++r) {
      // For row 3 and column pair 2 this is 26, so the vector holds taps 26 and 27, which belong
      // to columns 2 and 3.
      const std::size_t k = 8 * r + cpair;
      const __m128d w = one_band ? weight2_one_band(lane.window, k, c) : weight2(lane.window, k, c);
      p0[r] = _mm_mul_pd(w, load2(first + k));
      p1[r] = _mm_mul_pd(w, load2(second + k));
    }
    // The grouping must match the scalar tree's column formula exactly: rows in pairs, then fours,
    // then both halves.
    const __m128d r0 = _mm_add_pd(_mm_add_pd(_mm_add_pd(p0[0], p0[1]), _mm_add_pd(p0[2], p0[3])),
                                  _mm_add_pd(_mm_add_pd(p0[4], p0[5]), _mm_add_pd(p0[6], p0[7])));
    const __m128d r1 = _mm_add_pd(_mm_add_pd(_mm_add_pd(p1[0], p1[1]), _mm_add_pd(p1[2], p1[3])),
                                  _mm_add_pd(_mm_add_pd(p1[4], p1[5]), _mm_add_pd(p1[6], p1[7])));
    _mm_store_pd(col0 + cpair, r0);
    _mm_store_pd(col1 + cpair, r1);
  }
  return {static_cast<float>(balanced_total(col0)), static_cast<float>(balanced_total(col1))};
}
}  // namespace

SincPair sum_one_lane(const SincLane& lane, const float* first, const float* second) {
  return sum_samples(lane, first, second);
}

void sum_four_lanes(SincPair* out, const SincLane* lanes, const SincChannels* channels) {
  for (std::size_t i = 0; i < 4; ++i) out[i] = sum_one_lane(lanes[i], channels[i].first, channels[i].second);
}

void sum_eight_lanes(SincPair* out, const SincLane* lanes, const SincChannels* channels) {
  for (std::size_t i = 0; i < 8; ++i) out[i] = sum_one_lane(lanes[i], channels[i].first, channels[i].second);
}

void sum_four_lanes_widened(SincPair* out, const SincLane* lanes, const SincWidenedChannels* channels) {
  for (std::size_t i = 0; i < 4; ++i) out[i] = sum_samples(lanes[i], channels[i].first, channels[i].second);
}

// The template's load2 overload for double takes the samples as they are, so only the table values
// are converted here.
void sum_eight_lanes_widened(SincPair* out, const SincLane* lanes, const SincWidenedChannels* channels) {
  for (std::size_t i = 0; i < 8; ++i) out[i] = sum_samples(lanes[i], channels[i].first, channels[i].second);
}

void widen_samples(const float* from, std::size_t count, double* to) { ordered::sse2::widen_samples(from, count, to); }

}  // namespace balanced::sse2

}  // namespace qz::dsp::sample_sinc
