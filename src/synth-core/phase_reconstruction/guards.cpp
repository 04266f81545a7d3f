/*
 * Scans sequences of intervals, interval blocks or radii with std::any_of and answers true at the
 * first offending element. The interval scans share one endpoint test, which never compares a
 * lower bound with its upper one, while radii have a predicate of their own that also looks at the
 * sign.
 */
#include "synth-core/phase_reconstruction/guards.hpp"

#include <algorithm>

namespace qz::synth {
namespace {

bool non_finite(const dsp::RealInterval& i) noexcept { return !std::isfinite(i.lower) || !std::isfinite(i.upper); }

bool any_non_finite(std::span<const dsp::RealInterval> intervals) noexcept {
  return std::any_of(intervals.begin(), intervals.end(), non_finite);
}

// NaN < 0 is false, so the sign test alone would let NaN through; isfinite rejects it along with
// positive infinity.
bool invalid_radius(double r) noexcept { return !std::isfinite(r) || r < 0; }

}  // namespace

bool IntervalPairs::first_non_finite(std::span<const dsp::RealInterval> first,
                                     std::span<const dsp::RealInterval> second) noexcept {
  return any_non_finite(first) || any_non_finite(second);
}

bool IntervalBlocks::first_non_finite(std::span<const IntervalBlock> first,
                                      std::span<const IntervalBlock> second) noexcept {
  const auto block = [](const IntervalBlock& b) { return any_non_finite(b); };
  return std::any_of(first.begin(), first.end(), block) || std::any_of(second.begin(), second.end(), block);
}

bool Radii::first_invalid(std::span<const double> first, std::span<const double> second,
                          std::span<const double> third) noexcept {
  for (std::span<const double> s : {first, second, third}) {
    if (std::any_of(s.begin(), s.end(), invalid_radius)) return true;
  }
  return false;
}

}  // namespace qz::synth
