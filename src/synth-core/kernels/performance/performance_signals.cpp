/*
 * Each call moves a slot's layers one step towards their targets and returns their sum, held to
 * 0..1 except in slot 0. Reading a slot therefore changes it: a second call in the same epoch
 * smooths twice.
 */
#include "synth-core/kernels/performance/performance_signals.hpp"

#include <algorithm>
#include <cmath>

#include "base/check.hpp"
#include "synth-core/kernels/numeric/double_double.hpp"

namespace qz::synth {

namespace {

double step(SmoothedSlot& s) noexcept {
  // Assigned outright, since value + (target - value) can round to a neighbour of the target.
  if (s.coefficient == 1.0) {
    s.value = s.target;
  } else if (const double d = s.target - s.value; std::isfinite(d)) {
    s.value = s.value + s.coefficient * d;
  } else {
    s.value = s.target * s.coefficient + (1.0 - s.coefficient) * s.value;
  }
  return s.value;
}

double finish(std::size_t slot, double sum) noexcept { return slot == 0 ? sum : std::clamp(sum, 0.0, 1.0); }

}  // namespace

double PerformanceSignals::smooth(std::size_t slot) noexcept {
  QZ_CHECK(slot < 4, "performance signal slot %zu", slot);
  const double a = step(layers[0][slot]);
  const double b = second_layer != 0 ? step(layers[1][slot]) : 0.0;
  // A skipped layer is not stepped and later resumes from its old value.
  const double c = (second_layer != 0 && third_layer != 0) ? step(layers[2][slot]) : 0.0;
  if (a == 0.0 && b == 0.0 && c == 0.0) return finish(slot, 0.0);
  const dd::Dd ab = dd::two_sum(a, b);
  const dd::Dd abc = dd::two_sum(ab.hi, c);
  // Adding both rounding errors back last makes 0.1 + 0.2 + 0.3 give 0.6, not 0.6000000000000001.
  return finish(slot, abc.hi + (ab.lo + abc.lo));
}

float PerformanceSignals::smooth_pair(std::size_t slot) noexcept {
  QZ_CHECK(slot < 4, "performance signal slot %zu", slot);
  const double a = step(layers[0][slot]);
  // Unlike in smooth, layer 1 steps here even when second_layer is 0.
  const double b = step(layers[1][slot]);
  const double c = third_layer != 0 ? step(layers[2][slot]) : 0.0;
  return static_cast<float>(finish(slot, a + b + c));
}

}  // namespace qz::synth
