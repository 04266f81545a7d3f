// Reference kernels in plain binary64 arithmetic.
#include "dsp-core/sample_sinc/coefficients.hpp"
#include "dsp-core/sample_sinc/sum.hpp"
#include "dsp-core/sample_sinc/sum_tree.hpp"

namespace qz::dsp::sample_sinc {

namespace {

// The four table rows one weight blends: t0 and t1 are neighbouring rows of the lane's band, t2
// and t3 the same two rows one band further on.
struct Rows {
  const float* t0;
  const float* t1;
  const float* t2;
  const float* t3;
};

// kTaps steps to the next row and kBandStride to the next band.
Rows rows_of(const SincLane& lane) {
  return {lane.window, lane.window + kTaps, lane.window + kBandStride, lane.window + kBandStride + kTaps};
}

// Blends between rows first, then between bands. With phi 0.25, beta 0.5 and taps 1, 2, 3, 5: lo
// is 0.75 + 0.5 = 1.25, hi is 2.25 + 1.25 = 3.5, and the weight is 0.625 + 1.75 = 2.375. The
// vector kernels repeat these operations in this order; regrouping them here would change the
// rounding and break the bit match.
double weight(const Rows& r, std::size_t k, double phi, double one_minus_phi, double beta, double one_minus_beta) {
  const double lo = one_minus_phi * static_cast<double>(r.t0[k]) + phi * static_cast<double>(r.t1[k]);
  const double hi = one_minus_phi * static_cast<double>(r.t2[k]) + phi * static_cast<double>(r.t3[k]);
  return one_minus_beta * lo + beta * hi;
}

// The lo half of weight alone, for a band fraction of 0.
double weight_one_band(const Rows& r, std::size_t k, double phi, double one_minus_phi) {
  return one_minus_phi * static_cast<double>(r.t0[k]) + phi * static_cast<double>(r.t1[k]);
}

}  // namespace

namespace ordered::scalar {

namespace {
// Samples of type T (binary32, or binary32 values widened).
template <class T>
SincPair sum_samples(const SincLane& lane, const T* first, const T* second) {
  const Rows r = rows_of(lane);
  const double phi = lane.phase_fraction, beta = lane.band_fraction;
  const double omp = 1.0 - phi, omb = 1.0 - beta;
  double s0 = 0.0, s1 = 0.0;
  for (std::size_t k = 0; k < kTaps; ++k) {
    // Uses both bands even when beta is 0; the second band then adds only a zero, which cannot
    // change a running sum that started at +0.
    const double w = weight(r, k, phi, omp, beta, omb);
    // Each addition rounds, so the result depends on taps being added from 0 upwards, one at a
    // time.
    s0 = s0 + w * static_cast<double>(first[k]);
    s1 = s1 + w * static_cast<double>(second[k]);
  }
  // Narrowing happens once, after the last tap, so the running sums keep binary64 precision.
  return {static_cast<float>(s0), static_cast<float>(s1)};
}
}  // namespace

SincPair sum_one_lane(const SincLane& lane, const float* first, const float* second) {
  return sum_samples(lane, first, second);
}

// Lanes share no state, so the wide forms are plain loops over the single-lane sum and give its
// bits.
void sum_four_lanes(SincPair* out, const SincLane* lanes, const SincChannels* channels) {
  for (std::size_t i = 0; i < 4; ++i) out[i] = sum_one_lane(lanes[i], channels[i].first, channels[i].second);
}

void sum_eight_lanes(SincPair* out, const SincLane* lanes, const SincChannels* channels) {
  for (std::size_t i = 0; i < 8; ++i) out[i] = sum_one_lane(lanes[i], channels[i].first, channels[i].second);
}

void sum_four_lanes_widened(SincPair* out, const SincLane* lanes, const SincWidenedChannels* channels) {
  for (std::size_t i = 0; i < 4; ++i) out[i] = sum_samples(lanes[i], channels[i].first, channels[i].second);
}

// Goes through the same template with T as double, where the casts of the samples change nothing.
void sum_eight_lanes_widened(SincPair* out, const SincLane* lanes, const SincWidenedChannels* channels) {
  for (std::size_t i = 0; i < 8; ++i) out[i] = sum_samples(lanes[i], channels[i].first, channels[i].second);
}

void widen_samples(const float* from, std::size_t count, double* to) {
  for (std::size_t k = 0; k < count; ++k) to[k] = static_cast<double>(from[k]);
}

}  // namespace ordered::scalar

namespace balanced::scalar {

namespace {
// Treats the 64 products as 8 rows of 8 and adds down each column: column 3 takes taps 3, 11, 19
// and so on up to 59. Neighbouring rows are paired first, then pairs, then fours. A vector kernel
// can do this to several columns at once with the same additions, which is why the tree has this
// shape.
double tree(const double* p) {
  double col[8];
  for (std::size_t c = 0; c < 8; ++c) {
    col[c] = ((p[c] + p[c + 8]) + (p[c + 16] + p[c + 24])) + ((p[c + 32] + p[c + 40]) + (p[c + 48] + p[c + 56]));
  }
  return balanced_total(col);
}

template <class T>
SincPair sum_samples(const SincLane& lane, const T* first, const T* second) {
  const Rows r = rows_of(lane);
  const double phi = lane.phase_fraction, beta = lane.band_fraction;
  const double omp = 1.0 - phi, omb = 1.0 - beta;
  // The products are kept because the tree adds them in a different order from the one they are
  // formed in.
  double p0[kTaps], p1[kTaps];
  for (std::size_t k = 0; k < kTaps; ++k) {
    // The vector kernels of this order switch on the same test, so a weight of zero gets the same
    // sign in each of them.
    const double w = beta == 0.0 ? weight_one_band(r, k, phi, omp) : weight(r, k, phi, omp, beta, omb);
    p0[k] = w * static_cast<double>(first[k]);
    p1[k] = w * static_cast<double>(second[k]);
  }
  return {static_cast<float>(tree(p0)), static_cast<float>(tree(p1))};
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

void sum_eight_lanes_widened(SincPair* out, const SincLane* lanes, const SincWidenedChannels* channels) {
  for (std::size_t i = 0; i < 8; ++i) out[i] = sum_samples(lanes[i], channels[i].first, channels[i].second);
}

// Widening adds nothing up, so the reduction order has no bearing on it and one loop serves both
// families.
void widen_samples(const float* from, std::size_t count, double* to) {
  ordered::scalar::widen_samples(from, count, to);
}

}  // namespace balanced::scalar

}  // namespace qz::dsp::sample_sinc
