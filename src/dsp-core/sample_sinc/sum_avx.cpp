// AVX kernels: four-wide binary64 vectors. Every function here is compiled
// for AVX and called only when the probe reports it.
#include <immintrin.h>

#include "dsp-core/sample_sinc/coefficients.hpp"
#include "dsp-core/sample_sinc/sum.hpp"

#define QZ_AVX __attribute__((target("avx")))

namespace qz::dsp::sample_sinc {

namespace {

QZ_AVX inline __m256d load4(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }

struct Coefs {
  __m256d phi, omp, beta, omb;
};

QZ_AVX inline Coefs coefs_of(const SincLane& lane) {
  const double phi = lane.phase_fraction, beta = lane.band_fraction;
  return {_mm256_set1_pd(phi), _mm256_set1_pd(1.0 - phi), _mm256_set1_pd(beta), _mm256_set1_pd(1.0 - beta)};
}

QZ_AVX inline __m256d weight4(const float* w, std::size_t k, const Coefs& c) {
  const __m256d lo =
      _mm256_add_pd(_mm256_mul_pd(c.omp, load4(w + k)), _mm256_mul_pd(c.phi, load4(w + kTaps + k)));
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

QZ_AVX SincPair sum_one_lane(const SincLane& lane, const float* first, const float* second) {
  const Coefs c = coefs_of(lane);
  double s0 = 0.0, s1 = 0.0;
  for (std::size_t k = 0; k < kTaps; k += 4) {
    const __m256d w = weight4(lane.window, k, c);
    s0 = add_in_order(s0, _mm256_mul_pd(w, load4(first + k)));
    s1 = add_in_order(s1, _mm256_mul_pd(w, load4(second + k)));
  }
  return {static_cast<float>(s0), static_cast<float>(s1)};
}

// Four lanes side by side: vector element i is lane i, taps in order.
QZ_AVX void sum_four_lanes(SincPair* out, const SincLane* lanes, const SincChannels* channels) {
  const __m256d phi = _mm256_setr_pd(lanes[0].phase_fraction, lanes[1].phase_fraction, lanes[2].phase_fraction,
                                     lanes[3].phase_fraction);
  const __m256d beta = _mm256_setr_pd(lanes[0].band_fraction, lanes[1].band_fraction, lanes[2].band_fraction,
                                      lanes[3].band_fraction);
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d omp = _mm256_sub_pd(one, phi);
  const __m256d omb = _mm256_sub_pd(one, beta);
  const float* w0 = lanes[0].window;
  const float* w1 = lanes[1].window;
  const float* w2 = lanes[2].window;
  const float* w3 = lanes[3].window;
  auto gather = [&](std::size_t offset) QZ_AVX {
    return _mm256_setr_pd(static_cast<double>(w0[offset]), static_cast<double>(w1[offset]),
                          static_cast<double>(w2[offset]), static_cast<double>(w3[offset]));
  };
  __m256d s0 = _mm256_setzero_pd();
  __m256d s1 = _mm256_setzero_pd();
  for (std::size_t k = 0; k < kTaps; ++k) {
    const __m256d lo = _mm256_add_pd(_mm256_mul_pd(omp, gather(k)), _mm256_mul_pd(phi, gather(kTaps + k)));
    const __m256d hi = _mm256_add_pd(_mm256_mul_pd(omp, gather(kBandStride + k)),
                                     _mm256_mul_pd(phi, gather(kBandStride + kTaps + k)));
    const __m256d w = _mm256_add_pd(_mm256_mul_pd(omb, lo), _mm256_mul_pd(beta, hi));
    const __m256d x0 = _mm256_setr_pd(channels[0].first[k], channels[1].first[k], channels[2].first[k],
                                      channels[3].first[k]);
    const __m256d x1 = _mm256_setr_pd(channels[0].second[k], channels[1].second[k], channels[2].second[k],
                                      channels[3].second[k]);
    s0 = _mm256_add_pd(s0, _mm256_mul_pd(w, x0));
    s1 = _mm256_add_pd(s1, _mm256_mul_pd(w, x1));
  }
  alignas(32) double r0[4], r1[4];
  _mm256_store_pd(r0, s0);
  _mm256_store_pd(r1, s1);
  for (std::size_t i = 0; i < 4; ++i) out[i] = {static_cast<float>(r0[i]), static_cast<float>(r1[i])};
}

QZ_AVX void sum_eight_lanes(SincPair* out, const SincLane* lanes, const SincChannels* channels) {
  sum_four_lanes(out, lanes, channels);
  sum_four_lanes(out + 4, lanes + 4, channels + 4);
}

}  // namespace ordered::avx

namespace balanced::avx {

namespace {
inline double total_of(const double* col) {
  const double total = ((col[0] + col[1]) + (col[2] + col[3])) + ((col[4] + col[5]) + (col[6] + col[7]));
  return total + 0.0;
}
}  // namespace

QZ_AVX SincPair sum_one_lane(const SincLane& lane, const float* first, const float* second) {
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
    const __m256d r0 =
        _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(p0[0], p0[1]), _mm256_add_pd(p0[2], p0[3])),
                      _mm256_add_pd(_mm256_add_pd(p0[4], p0[5]), _mm256_add_pd(p0[6], p0[7])));
    const __m256d r1 =
        _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(p1[0], p1[1]), _mm256_add_pd(p1[2], p1[3])),
                      _mm256_add_pd(_mm256_add_pd(p1[4], p1[5]), _mm256_add_pd(p1[6], p1[7])));
    _mm256_store_pd(col0 + cq, r0);
    _mm256_store_pd(col1 + cq, r1);
  }
  return {static_cast<float>(total_of(col0)), static_cast<float>(total_of(col1))};
}

QZ_AVX void sum_four_lanes(SincPair* out, const SincLane* lanes, const SincChannels* channels) {
  for (std::size_t i = 0; i < 4; ++i) out[i] = sum_one_lane(lanes[i], channels[i].first, channels[i].second);
}

QZ_AVX void sum_eight_lanes(SincPair* out, const SincLane* lanes, const SincChannels* channels) {
  for (std::size_t i = 0; i < 8; ++i) out[i] = sum_one_lane(lanes[i], channels[i].first, channels[i].second);
}

}  // namespace balanced::avx

}  // namespace qz::dsp::sample_sinc
