#pragma once
// The one-pole smoother every effect parameter passes through between the
// control side and the audio path. Built once (the exponential is paid here),
// stepped once per frame or per control update on the audio thread; no step
// allocates or calls a transcendental function.

#include <array>
#include <cmath>
#include <cstddef>

namespace qz::fx {

// One plain step of `current` towards `target`: a coefficient of exactly 1
// jumps; a non-finite distance (an infinite end) takes the weighted form,
// which stays defined where target - current is not.
// Inline: every effect parameter takes this step once per frame.
[[nodiscard]] inline double smooth_toward(double current, double target, double coefficient) noexcept {
  if (coefficient == 1.0) return target;
  const double d = target - current;
  if (std::isfinite(d)) return current + coefficient * d;
  return target * coefficient + (1.0 - coefficient) * current;
}

class ParameterSmoother {
 public:
  // Number of samples below which smoothing is meaningless: binary64 epsilon.
  static constexpr double kMinimumSamples = 2.220446049250313e-16;
  // step_snapped lands on the target once this close.
  static constexpr double kSnapDistance = 1e-7;
  // step_to_silence drops to exact zero below this.
  static constexpr double kSilenceFloor = 1e-9;

  // An immediate smoother at 0.
  ParameterSmoother() = default;
  // Starts at `value` (0 when not finite); a time of 0 ms or less, or a
  // non-finite time or rate, gives a jumping smoother.
  ParameterSmoother(double value, double time_ms, double sample_rate) noexcept;

  double step() noexcept {
    current = smooth_toward(current, target, coefficient);
    return current;
  }
  float step_snapped() noexcept;
  double step_to_silence() noexcept;

  // Jumps to the target (the settle of a processor's reset).
  void settle() noexcept { current = target; }

  double current = 0.0;
  double target = 0.0;
  double coefficient = 1.0;
};

// The processors step their internal smoothers in fixed groups; the values
// come back in list order.
template <std::size_t N>
std::array<double, N> step_all(const std::array<ParameterSmoother*, N>& smoothers) noexcept {
  std::array<double, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = smoothers[i]->step();
  return out;
}

template <std::size_t N>
std::array<float, N> step_all_snapped(const std::array<ParameterSmoother*, N>& smoothers) noexcept {
  std::array<float, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = smoothers[i]->step_snapped();
  return out;
}

template <std::size_t N>
std::array<double, N> step_all_to_silence(const std::array<ParameterSmoother*, N>& smoothers) noexcept {
  std::array<double, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = smoothers[i]->step_to_silence();
  return out;
}

}  // namespace qz::fx
