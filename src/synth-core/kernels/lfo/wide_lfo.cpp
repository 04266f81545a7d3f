/*
 * Turns the accumulator's phase into one sine or triangle sample; a rate of exactly zero reads the
 * phase without advancing it.
 */
#include "synth-core/kernels/lfo/wide_lfo.hpp"

#include <cmath>

namespace qz::synth {

float WideLfo::step() noexcept {
  double p = 0.0;
  if (rate != 0.0f) {  // NaN counts as moving
    p = accumulator.advance(static_cast<double>(rate), 1.0).phase_before;
  } else {
    const double l = accumulator.cycle_length;
    const double hi = accumulator.position_hi;
    const double q = hi / l;
    // The fused remainder hi - q * l restores what the rounded quotient lost.
    p = (std::fma(-q, l, hi) + accumulator.position_lo) / l + q;
    if (p >= 1.0) p = kPhaseBelowOne;
    if (!(p > 0.0)) p = 0.0;
  }
  constexpr double kTwoPi = 6.283185307179586;
  const double value = shape == 0 ? std::sin(kTwoPi * p) : 1.0 - 4.0 * std::fabs(p - 0.5);
  return static_cast<float>(value);
}

}  // namespace qz::synth
