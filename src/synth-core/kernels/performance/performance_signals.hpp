#pragma once
// A voice's four smoothed performance signals: slot 0 the pitch offset the
// voice's pitch comes from, slots 1 to 3 unit-range controls. Each slot sums
// up to three one-pole layers; the binary64 path sums them error-free.
//
// The steps are defined here so that the per-epoch context builders, which
// smooth all four slots every epoch, inline them.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "base/check.hpp"
#include "synth-core/kernels/numeric/double_double.hpp"

namespace qz::synth {

struct SmoothedSlot {
  double value = 0.0;
  double target = 0.0;
  double coefficient = 1.0;
  friend bool operator==(const SmoothedSlot&, const SmoothedSlot&) = default;
};

struct PerformanceSignals {
  std::array<std::array<SmoothedSlot, 4>, 3> layers{};
  std::uint8_t second_layer = 0;
  std::uint8_t third_layer = 0;

  // The binary64 render path: the layers' sum, correctly rounded.
  double smooth(std::size_t slot) noexcept;
  // The binary32 render paths: a plain binary64 sum rounded to binary32.
  float smooth_pair(std::size_t slot) noexcept;

  friend bool operator==(const PerformanceSignals&, const PerformanceSignals&) = default;
};

namespace performance_detail {

inline double step(SmoothedSlot& s) noexcept {
  if (s.coefficient == 1.0) {
    s.value = s.target;
  } else if (const double d = s.target - s.value; std::isfinite(d)) {
    s.value = s.value + s.coefficient * d;
  } else {
    s.value = s.target * s.coefficient + (1.0 - s.coefficient) * s.value;
  }
  return s.value;
}

inline double finish(std::size_t slot, double sum) noexcept { return slot == 0 ? sum : std::clamp(sum, 0.0, 1.0); }

}  // namespace performance_detail

inline double PerformanceSignals::smooth(std::size_t slot) noexcept {
  using performance_detail::finish;
  using performance_detail::step;
  QZ_CHECK(slot < 4, "performance signal slot %zu", slot);
  const double a = step(layers[0][slot]);
  const double b = second_layer != 0 ? step(layers[1][slot]) : 0.0;
  const double c = (second_layer != 0 && third_layer != 0) ? step(layers[2][slot]) : 0.0;
  if (a == 0.0 && b == 0.0 && c == 0.0) return finish(slot, 0.0);
  const dd::Dd ab = dd::two_sum(a, b);
  const dd::Dd abc = dd::two_sum(ab.hi, c);
  return finish(slot, abc.hi + (ab.lo + abc.lo));
}

inline float PerformanceSignals::smooth_pair(std::size_t slot) noexcept {
  using performance_detail::finish;
  using performance_detail::step;
  QZ_CHECK(slot < 4, "performance signal slot %zu", slot);
  const double a = step(layers[0][slot]);
  const double b = step(layers[1][slot]);
  const double c = third_layer != 0 ? step(layers[2][slot]) : 0.0;
  return static_cast<float>(finish(slot, a + b + c));
}

}  // namespace qz::synth
