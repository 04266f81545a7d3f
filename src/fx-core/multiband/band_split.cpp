/*
 * Splits one channel with two crossovers in series: the lower pair takes off the low band and the
 * upper pair divides what remains. The low band skips the upper pair, so an all-pass at the same
 * cutoff gives it the matching phase shift; retune therefore moves the upper pair and the all-pass
 * together.
 */
#include "fx-core/multiband/band_split.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/check.hpp"

namespace qz::fx {

CrossoverLimits BandSplit::limits(float sample_rate, double low, double high) noexcept {
  // At 44100 Hz the ceiling is 19845 Hz; at 48000 Hz, 21600 is cut to 20000. The lowest clamped
  // rate still gives 3600.
  const double u = std::isfinite(sample_rate)
                       ? std::min(0.45 * static_cast<double>(std::clamp(sample_rate, 8000.0f, 384000.0f)), 20000.0)
                       : 20000.0;
  QZ_CHECK(u >= 80.0, "the high crossover's range is never empty");
  const double h = std::isfinite(high) ? std::clamp(high, 80.0, u) : 2800.0;
  const double b = std::min(h / kWholeTone, 18000.0);
  QZ_CHECK(b >= 30.0, "the low crossover's range is never empty");
  const double l = std::isfinite(low) ? std::clamp(low, 30.0, b) : 180.0;
  return {l, h};
}

BandSplit::BandSplit(float sample_rate, CrossoverLimits limits) noexcept
    : lower_(sample_rate), upper_(sample_rate), phase_match_(sample_rate), limits_(limits) {
  retune(limits);
}

void BandSplit::retune(CrossoverLimits limits) noexcept {
  limits_ = limits;
  lower_.tune(limits.low);
  upper_.tune(limits.high);
  phase_match_.set_cutoff_q(limits.high, CrossoverPair::kButterworthQ);
}

ThreeBands BandSplit::process(double x) noexcept {
  const BandPair a = lower_.split(x);
  const BandPair b = upper_.split(a.high);
  const filter::SvfTaps<double> t = phase_match_.step(a.low);
  phase_match_.flush_states_below(std::numeric_limits<double>::min());
  // Subtracting twice the damped band-pass output leaves the magnitude flat and turns only the
  // phase.
  return {a.low - 2.0 * phase_match_.k() * t.v1, b.low, b.high};
}

void BandSplit::reset() noexcept {
  lower_.reset();
  upper_.reset();
  phase_match_.reset();
}

}  // namespace qz::fx
