/*
 * Derives a one-pole coefficient from a smoothing time and provides the steps that finish the
 * approach exactly.
 */
#include "fx-core/history/smoother.hpp"

#include <algorithm>
#include <cmath>

namespace qz::fx {

ParameterSmoother::ParameterSmoother(double value, double time_ms, double sample_rate) noexcept {
  if (std::isfinite(time_ms) && std::isfinite(sample_rate)) {
    // The time in samples: 10 ms at 48000 Hz gives 480 and a coefficient near 0.00208.
    const double n = std::max(sample_rate, 1.0) * std::max(time_ms, 0.0) * 0.001;
    // expm1 keeps the precision of long times, where 1 - e^(-1/n) cancels.
    if (std::isfinite(n) && n > kMinimumSamples) coefficient = -std::expm1(-1.0 / n);
  }
  current = target = std::isfinite(value) ? value : 0.0;
}

float ParameterSmoother::step_snapped() noexcept {
  double v = smooth_toward(current, target, coefficient);
  if (std::isfinite(target) && std::fabs(v - target) < kSnapDistance) v = target;
  current = v;
  return static_cast<float>(v);
}

double ParameterSmoother::step_to_silence() noexcept {
  const double v = step();
  // Only a zero target qualifies, so a tiny non-zero target is still approached normally.
  if (target == 0.0 && v < kSilenceFloor) {
    current = target = 0.0;
    return 0.0;
  }
  return v;
}

}  // namespace qz::fx
