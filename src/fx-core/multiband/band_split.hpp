#pragma once
// BandSplit: one channel into low, mid and high bands whose sum is an
// all-pass of the input (flat magnitude). Two crossover pairs, the low band
// passed through a second-order all-pass at the upper crossover so that all
// three bands share one phase. Binary64; never allocates after building.

#include "filter-core/num/svf.hpp"
#include "fx-core/octave/crossover.hpp"

namespace qz::fx {

struct CrossoverLimits {
  double low = 180.0;
  double high = 2800.0;
  friend bool operator==(const CrossoverLimits&, const CrossoverLimits&) = default;
};

struct ThreeBands {
  double low = 0.0;
  double mid = 0.0;
  double high = 0.0;
};

class BandSplit {
 public:
  // A whole tone: the low limit stays at least this factor below the high.
  static constexpr double kWholeTone = 1.122462048309373;

  // The clamped pair of a request at a rate: high in 80..min(0.45 x rate,
  // 20000) (2800 when not finite), low in 30..min(high / a whole tone,
  // 18000) (180 when not finite).
  [[nodiscard]] static CrossoverLimits limits(float sample_rate, double low, double high) noexcept;

  BandSplit(float sample_rate, CrossoverLimits limits) noexcept;

  void retune(CrossoverLimits limits) noexcept;
  [[nodiscard]] ThreeBands process(double x) noexcept;
  // Every filter state to 0.
  void reset() noexcept;

  [[nodiscard]] CrossoverLimits tuned() const noexcept { return limits_; }

 private:
  CrossoverPair lower_;
  CrossoverPair upper_;
  filter::SvfCoefficients phase_match_;
  CrossoverLimits limits_;
};

}  // namespace qz::fx
