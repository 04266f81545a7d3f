#pragma once
// CrossoverPair: splits one binary64 signal into a low and a high band
// whose sum is the all-pass of its first stage, so the bands can be
// processed apart and added back without a notch. Both stages at one
// cutoff and Q 0.7071067811865476 make a fourth-order Linkwitz-Riley split.
// Stepped per sample; never allocates.

#include "filter-core/num/svf.hpp"

namespace qz::fx {

struct BandPair {
  double low = 0.0;
  double high = 0.0;
};

class CrossoverPair {
 public:
  static constexpr double kButterworthQ = 0.7071067811865476;

  explicit CrossoverPair(float sample_rate) noexcept : first(sample_rate), second(sample_rate) {}

  // Both stages at (cutoff, Q).
  void tune(double cutoff, double q = kButterworthQ) noexcept;
  [[nodiscard]] BandPair split(double x) noexcept;
  void reset() noexcept;

  filter::SvfCoefficients first;
  filter::SvfCoefficients second;
};

}  // namespace qz::fx
