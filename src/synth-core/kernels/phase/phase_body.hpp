#pragma once
// The phase accumulator's step bodies, always inline: the accumulator's own
// members and the sync law's fused step take them from here, so every form
// wraps a step's sum by one rule. Internal to the kernels.

#include <algorithm>
#include <cmath>

#include "synth-core/kernels/numeric/double_double.hpp"
#include "synth-core/kernels/phase/phase.hpp"

namespace qz::synth::phase_body {

// (hi + lo) / d with the quotient corrected by its exact remainder.
[[gnu::always_inline]] inline double divide_pair(double hi, double lo, double d) noexcept {
  const double q = hi / d;
  const double r = std::fma(-q, d, hi);
  return (r + lo) / d + q;
}

[[gnu::always_inline]] inline double clamp_phase(double p) noexcept { return std::clamp(p, 0.0, kPhaseBelowOne); }

[[gnu::always_inline]] inline bool is_zero(const dd::Dd& x) noexcept { return x.hi == 0.0 && x.lo == 0.0; }

// Wraps `next`, the end of a step at `rate` from `old` over `duration`, into
// the cycle of length l and gives the crossing it made, its time clamped to
// [0, duration]; the phases are the caller's.
[[gnu::always_inline]] inline PhaseAdvance wrap_step(double l, const dd::Dd& old, dd::Dd& next, double rate,
                                                     double duration) noexcept {
  PhaseAdvance result;
  const bool at_or_past_end = next.hi > l || (next.hi == l && next.lo >= 0.0);
  const bool at_or_below_zero = next.hi < 0.0 || (next.hi == 0.0 && next.lo <= 0.0);
  if (rate > 0.0 && at_or_past_end) {
    const dd::Dd left = dd::sub(dd::from(l), old);
    result.crossing_time = divide_pair(left.hi, left.lo, rate);
    next = dd::add_f64(next, -l);
    result.crossed = 1;
    result.direction = 1;
  } else if (rate < 0.0 && at_or_below_zero && !is_zero(old)) {
    result.crossing_time = divide_pair(old.hi, old.lo, -rate);
    if (!is_zero(next)) next = dd::add_f64(next, l);
    result.crossed = 1;
    result.direction = -1;
  } else if (next.hi < 0.0 || (next.hi == 0.0 && next.lo < 0.0)) {
    // A negative rate starting from exactly 0: no crossing is reported.
    next = dd::add_f64(next, l);
  }
  if (result.crossed == 1) {
    result.crossing_time = std::isnan(result.crossing_time) ? 0.0 : std::clamp(result.crossing_time, 0.0, duration);
  }
  return result;
}

// wrap_step's position alone.
[[gnu::always_inline]] inline void wrap_position(double l, const dd::Dd& old, dd::Dd& next, double rate) noexcept {
  const bool at_or_past_end = next.hi > l || (next.hi == l && next.lo >= 0.0);
  const bool at_or_below_zero = next.hi < 0.0 || (next.hi == 0.0 && next.lo <= 0.0);
  if (rate > 0.0 && at_or_past_end) {
    next = dd::add_f64(next, -l);
  } else if (rate < 0.0 && at_or_below_zero && !is_zero(old)) {
    if (!is_zero(next)) next = dd::add_f64(next, l);
  } else if (next.hi < 0.0 || (next.hi == 0.0 && next.lo < 0.0)) {
    next = dd::add_f64(next, l);
  }
}

}  // namespace qz::synth::phase_body
