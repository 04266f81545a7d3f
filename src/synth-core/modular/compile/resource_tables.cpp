/*
 * Samples a grain window curve into a table by filling a GrainWindow from the arguments and asking
 * grain_window::shape_value for each index.
 */
#include "synth-core/modular/compile/resource_tables.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "synth-core/modular/nodes/grain_window.hpp"

namespace qz::synth {

std::vector<double> grain_window_table(std::size_t length, GrainWindowShape shape, double width, double skew,
                                       double edge, std::size_t points) {
  GrainWindow window;
  // The curve spans `points` frames, while `length` just sets how many values are taken.
  window.length = points;
  window.width = width;
  window.skew = skew;
  window.gaussian_floor = edge;
  window.shape = static_cast<std::uint8_t>(shape);
  std::vector<double> out(length, 0.0);
  for (std::size_t i = 0; i < length; ++i) out[i] = grain_window::shape_value(window, i);
  return out;
}

}  // namespace qz::synth
