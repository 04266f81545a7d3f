/*
 * Evaluates a grain window at one frame: edge frames give 0, other frames are warped and passed to
 * their shape's formula, and an unknown shape number gives 0.
 */
#include "synth-core/modular/nodes/grain_window.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "synth-core/modular/compile/resource_tables.hpp"

namespace qz::synth {

double grain_window::shape_value(const GrainWindow& w, std::uint64_t index) noexcept {
  // The length is tested before the subtraction, since length - 1 would wrap round for a length of
  // 0.
  if (index == 0 || w.length < 2 || index >= w.length - 1) return 0.0;
  const double u = grain_window::warped(w, index);
  switch (static_cast<GrainWindowShape>(w.shape)) {
    case GrainWindowShape::hann: {
      const double v = std::sin(std::numbers::pi * u);
      return v * v;
    }
    case GrainWindowShape::triangle: return 1.0 - std::fabs(2.0 * u - 1.0);
    case GrainWindowShape::gaussian: {
      const double t = (2.0 * u - 1.0) / w.width;
      // Taking off the floor brings the ends to 0, and the division keeps the peak at 1.
      return (std::exp(-0.5 * (t * t)) - w.gaussian_floor) / (1.0 - w.gaussian_floor);
    }
    case GrainWindowShape::tukey: {
      const double m = std::isnan(u) ? 1.0 - u : std::min(u, 1.0 - u);
      return m >= 0.5 * w.width ? 1.0 : 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * m / w.width);
    }
  }
  return 0.0;
}

}  // namespace qz::synth
