/*
 * Runs two filter stages in series for the low band and derives the high band by subtraction.
 */
#include "fx-core/octave/crossover.hpp"

#include <limits>

namespace qz::fx {

void CrossoverPair::tune(double cutoff, double q) noexcept {
  first.set_cutoff_q(cutoff, q);
  second.set_cutoff_q(cutoff, q);
}

BandPair CrossoverPair::split(double x) noexcept {
  const filter::SvfTaps<double> a = first.step(x);
  const filter::SvfTaps<double> b = second.step(a.v2);
  // Zero and subnormal states are stored as 0, so silence decays to zeros.
  first.flush_states_below(std::numeric_limits<double>::min());
  second.flush_states_below(std::numeric_limits<double>::min());
  const double k = first.k();
  const double low = b.v2;
  // The v2 terms cancel, leaving x - 2k v1 - low, so low + high is the first stage's all-pass
  // whatever the second stage does.
  const double high = (x - k * a.v1 - a.v2) + a.v2 - k * a.v1 - low;
  return {low, high};
}

void CrossoverPair::reset() noexcept {
  first.reset();
  second.reset();
}

}  // namespace qz::fx
