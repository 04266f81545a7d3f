#include "synth-core/modular/compile/resource_tables.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qz::synth {

std::vector<double> grain_window(std::size_t length, GrainWindowShape shape, double width, double skew, double edge,
                                 std::size_t points) {
  std::vector<double> out(length, 0.0);
  if (points < 2) return out;
  const double span = static_cast<double>(points - 1);
  for (std::size_t i = 1; i < std::min(length, points - 1); ++i) {
    const double x = static_cast<double>(i) / span;
    const double w = skew >= x ? x * 0.5 / skew : (x - skew) * 0.5 / (1.0 - skew) + 0.5;
    double v = 0;
    switch (shape) {
      case GrainWindowShape::hann: {
        const double s = std::sin(std::numbers::pi * w);
        v = s * s;
        break;
      }
      case GrainWindowShape::triangle: v = 1.0 - std::fabs(2.0 * w - 1.0); break;
      case GrainWindowShape::gaussian: {
        const double t = (2.0 * w - 1.0) / width;
        v = (std::exp(-t * t / 2.0) - edge) / (1.0 - edge);
        break;
      }
      case GrainWindowShape::tukey: {
        const double e = std::isnan(w) ? 1.0 - w : std::min(w, 1.0 - w);
        v = e >= width / 2.0 ? 1.0 : 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * e / width);
        break;
      }
    }
    out[i] = v;
  }
  return out;
}

}  // namespace qz::synth
