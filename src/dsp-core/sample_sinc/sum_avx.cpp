// AVX kernels: four-wide binary64 vectors. Every function here is compiled
// for AVX and called only when the probe reports it.
#include <immintrin.h>

#include <type_traits>

#include "dsp-core/sample_sinc/coefficients.hpp"
#include "dsp-core/sample_sinc/sum.hpp"
#include "dsp-core/sample_sinc/sum_tree.hpp"

#define QZ_AVX __attribute__((target("avx")))

namespace qz::dsp::sample_sinc {

namespace {

QZ_AVX inline __m256d load4(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }
// Four values already widened.
QZ_AVX inline __m256d load4(const double* p) { return _mm256_loadu_pd(p); }

struct Coefs {
  __m256d phi, omp, beta, omb;
};

QZ_AVX inline Coefs coefs_of(const SincLane& lane) {
  const double phi = lane.phase_fraction, beta = lane.band_fraction;
  return {_mm256_set1_pd(phi), _mm256_set1_pd(1.0 - phi), _mm256_set1_pd(beta), _mm256_set1_pd(1.0 - beta)};
}

QZ_AVX inline __m256d weight4(const float* w, std::size_t k, const Coefs& c) {
  const __m256d lo = _mm256_add_pd(_mm256_mul_pd(c.omp, load4(w + k)), _mm256_mul_pd(c.phi, load4(w + kTaps + k)));
  const __m256d hi = _mm256_add_pd(_mm256_mul_pd(c.omp, load4(w + kBandStride + k)),
                                   _mm256_mul_pd(c.phi, load4(w + kBandStride + kTaps + k)));
  return _mm256_add_pd(_mm256_mul_pd(c.omb, lo), _mm256_mul_pd(c.beta, hi));
}

QZ_AVX inline __m256d weight4_one_band(const float* w, std::size_t k, const Coefs& c) {
  return _mm256_add_pd(_mm256_mul_pd(c.omp, load4(w + k)), _mm256_mul_pd(c.phi, load4(w + kTaps + k)));
}

QZ_AVX inline double add_in_order(double s, __m256d p) {
  alignas(32) double v[4];
  _mm256_store_pd(v, p);
  s = s + v[0];
  s = s + v[1];
  s = s + v[2];
  return s + v[3];
}

}  // namespace

namespace ordered::avx {

// A lane whose band fraction is 0 weights its taps by its first band
// alone: (1 - 0) x lo + 0 x hi is lo, or +0 where lo is -0, and the sums
// (which start at +0 and so are never -0) add a zero product of either
// sign alike, so both weights give the same bits.
QZ_AVX SincPair sum_one_lane(const SincLane& lane, const float* first, const float* second) {
  const Coefs c = coefs_of(lane);
  const bool one_band = lane.band_fraction == 0.0;
  double s0 = 0.0, s1 = 0.0;
  for (std::size_t k = 0; k < kTaps; k += 4) {
    const __m256d w = one_band ? weight4_one_band(lane.window, k, c) : weight4(lane.window, k, c);
    s0 = add_in_order(s0, _mm256_mul_pd(w, load4(first + k)));
    s1 = add_in_order(s1, _mm256_mul_pd(w, load4(second + k)));
  }
  return {static_cast<float>(s0), static_cast<float>(s1)};
}

// Lanes side by side, four to a vector.
namespace {

QZ_AVX inline void transpose(__m256d& a, __m256d& b, __m256d& c, __m256d& d) {
  const __m256d ab_lo = _mm256_unpacklo_pd(a, b);  // a0 b0 a2 b2
  const __m256d ab_hi = _mm256_unpackhi_pd(a, b);  // a1 b1 a3 b3
  const __m256d cd_lo = _mm256_unpacklo_pd(c, d);
  const __m256d cd_hi = _mm256_unpackhi_pd(c, d);
  a = _mm256_permute2f128_pd(ab_lo, cd_lo, 0x20);
  b = _mm256_permute2f128_pd(ab_hi, cd_hi, 0x20);
  c = _mm256_permute2f128_pd(ab_lo, cd_lo, 0x31);
  d = _mm256_permute2f128_pd(ab_hi, cd_hi, 0x31);
}

// How a group's lanes weight their taps: each by its own band count, or
// all by their first band alone, or all by both bands.
enum class Bands { mixed, first_only, both };

// One group of four lanes through all the taps, its sums into out[0..3]:
// each lane's weights and products for four taps are formed as in
// sum_one_lane, then transposed so that each vector holds one tap of the
// four lanes, and added in tap order. The lanes' table rows and channels
// are held in locals for the whole group. C is SincChannels or
// SincWidenedChannels (samples of type T).
template <Bands B, class C>
QZ_AVX inline void sum_group(SincPair* out, const SincLane* lanes, const C* channels) {
  using T = std::remove_cvref_t<decltype(*channels->first)>;
  Coefs c[4];
  bool one_band[4];
  const float* w[4];
  const T* x0[4];
  const T* x1[4];
  for (std::size_t j = 0; j < 4; ++j) {
    c[j] = coefs_of(lanes[j]);
    one_band[j] = lanes[j].band_fraction == 0.0;
    w[j] = lanes[j].window;
    x0[j] = channels[j].first;
    x1[j] = channels[j].second;
  }
  __m256d s0 = _mm256_setzero_pd(), s1 = _mm256_setzero_pd();
  for (std::size_t k = 0; k < kTaps; k += 4) {
    __m256d p0[4], p1[4];
    for (std::size_t j = 0; j < 4; ++j) {
      __m256d wk;
      if constexpr (B == Bands::first_only) {
        wk = weight4_one_band(w[j], k, c[j]);
      } else if constexpr (B == Bands::both) {
        wk = weight4(w[j], k, c[j]);
      } else {
        wk = one_band[j] ? weight4_one_band(w[j], k, c[j]) : weight4(w[j], k, c[j]);
      }
      p0[j] = _mm256_mul_pd(wk, load4(x0[j] + k));
      p1[j] = _mm256_mul_pd(wk, load4(x1[j] + k));
    }
    transpose(p0[0], p0[1], p0[2], p0[3]);
    transpose(p1[0], p1[1], p1[2], p1[3]);
    for (std::size_t j = 0; j < 4; ++j) {
      s0 = _mm256_add_pd(s0, p0[j]);
      s1 = _mm256_add_pd(s1, p1[j]);
    }
  }
  alignas(32) double r0[4], r1[4];
  _mm256_store_pd(r0, s0);
  _mm256_store_pd(r1, s1);
  for (std::size_t j = 0; j < 4; ++j) out[j] = {static_cast<float>(r0[j]), static_cast<float>(r1[j])};
}

// Groups of four lanes, G of them, one after another; a group whose lanes
// all take one band count runs without testing each lane.
template <std::size_t G, class C>
QZ_AVX inline void sum_lane_groups(SincPair* out, const SincLane* lanes, const C* channels) {
  for (std::size_t g = 0; g < G; ++g) {
    const SincLane* l = lanes + 4 * g;
    const int first_only = (l[0].band_fraction == 0.0) + (l[1].band_fraction == 0.0) + (l[2].band_fraction == 0.0) +
                           (l[3].band_fraction == 0.0);
    if (first_only == 4) {
      sum_group<Bands::first_only>(out + 4 * g, l, channels + 4 * g);
    } else if (first_only == 0) {
      sum_group<Bands::both>(out + 4 * g, l, channels + 4 * g);
    } else {
      sum_group<Bands::mixed>(out + 4 * g, l, channels + 4 * g);
    }
  }
}

}  // namespace

QZ_AVX void sum_four_lanes(SincPair* out, const SincLane* lanes, const SincChannels* channels) {
  sum_lane_groups<1>(out, lanes, channels);
}

QZ_AVX void sum_eight_lanes(SincPair* out, const SincLane* lanes, const SincChannels* channels) {
  sum_lane_groups<2>(out, lanes, channels);
}

QZ_AVX void sum_four_lanes_widened(SincPair* out, const SincLane* lanes, const SincWidenedChannels* channels) {
  sum_lane_groups<1>(out, lanes, channels);
}

QZ_AVX void sum_eight_lanes_widened(SincPair* out, const SincLane* lanes, const SincWidenedChannels* channels) {
  sum_lane_groups<2>(out, lanes, channels);
}

QZ_AVX void widen_samples(const float* from, std::size_t count, double* to) {
  std::size_t k = 0;
  for (; k + 4 <= count; k += 4) _mm256_storeu_pd(to + k, load4(from + k));
  for (; k < count; ++k) to[k] = static_cast<double>(from[k]);
}

}  // namespace ordered::avx

namespace balanced::avx {

namespace {
template <class T>
QZ_AVX SincPair sum_samples(const SincLane& lane, const T* first, const T* second) {
  const Coefs c = coefs_of(lane);
  const bool one_band = lane.band_fraction == 0.0;
  alignas(32) double col0[8], col1[8];
  for (std::size_t cq = 0; cq < 8; cq += 4) {
    __m256d p0[8], p1[8];
    for (std::size_t r = 0; r < 8; ++r) {
      const std::size_t k = 8 * r + cq;
      const __m256d w = one_band ? weight4_one_band(lane.window, k, c) : weight4(lane.window, k, c);
      p0[r] = _mm256_mul_pd(w, load4(first + k));
      p1[r] = _mm256_mul_pd(w, load4(second + k));
    }
    const __m256d r0 = _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(p0[0], p0[1]), _mm256_add_pd(p0[2], p0[3])),
                                     _mm256_add_pd(_mm256_add_pd(p0[4], p0[5]), _mm256_add_pd(p0[6], p0[7])));
    const __m256d r1 = _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(p1[0], p1[1]), _mm256_add_pd(p1[2], p1[3])),
                                     _mm256_add_pd(_mm256_add_pd(p1[4], p1[5]), _mm256_add_pd(p1[6], p1[7])));
    _mm256_store_pd(col0 + cq, r0);
    _mm256_store_pd(col1 + cq, r1);
  }
  return {static_cast<float>(balanced_total(col0)), static_cast<float>(balanced_total(col1))};
}
}  // namespace

QZ_AVX SincPair sum_one_lane(const SincLane& lane, const float* first, const float* second) {
  return sum_samples(lane, first, second);
}

QZ_AVX void sum_four_lanes(SincPair* out, const SincLane* lanes, const SincChannels* channels) {
  for (std::size_t i = 0; i < 4; ++i) out[i] = sum_one_lane(lanes[i], channels[i].first, channels[i].second);
}

QZ_AVX void sum_eight_lanes(SincPair* out, const SincLane* lanes, const SincChannels* channels) {
  for (std::size_t i = 0; i < 8; ++i) out[i] = sum_one_lane(lanes[i], channels[i].first, channels[i].second);
}

QZ_AVX void sum_four_lanes_widened(SincPair* out, const SincLane* lanes, const SincWidenedChannels* channels) {
  for (std::size_t i = 0; i < 4; ++i) out[i] = sum_samples(lanes[i], channels[i].first, channels[i].second);
}

QZ_AVX void sum_eight_lanes_widened(SincPair* out, const SincLane* lanes, const SincWidenedChannels* channels) {
  for (std::size_t i = 0; i < 8; ++i) out[i] = sum_samples(lanes[i], channels[i].first, channels[i].second);
}

QZ_AVX void widen_samples(const float* from, std::size_t count, double* to) {
  ordered::avx::widen_samples(from, count, to);
}

}  // namespace balanced::avx

}  // namespace qz::dsp::sample_sinc
