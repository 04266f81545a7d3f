#include "synth-core/kernels/clock/musical_clock.hpp"

#include <algorithm>

#include "synth-core/kernels/phase/phase.hpp"

namespace qz::synth {

namespace musical_clock {

namespace {
double unit_fraction(double x) noexcept {
  double r = phase::fraction(x);
  if (r < 0.0) r += 1.0;
  return r;
}
}  // namespace

float sanitise_rate(float rate) noexcept { return std::isfinite(rate) ? std::clamp(rate, 1.0f / 64.0f, 64.0f) : 1.0f; }

double origin_fraction(double beat_position, float rate) noexcept {
  const double r = static_cast<double>(rate);
  const double g = beat_position * r;
  const double e = std::fma(beat_position, r, -g);  // beat x rate = g + e exactly
  return unit_fraction(unit_fraction(g) + e);
}

double wrap_phase(double frames, double tempo, double sample_rate, double origin, double rate, float offset) noexcept {
  const double off = static_cast<double>(std::isfinite(offset) ? std::clamp(offset, 0.0f, 1.0f) : 0.0f);
  const double x = ((frames * tempo) * rate) / (sample_rate * 60.0);
  const double y = unit_fraction(x);
  double r = unit_fraction(off + (origin + y));
  if (r == 1.0) r = 0.0;
  return r;
}

}  // namespace musical_clock

void MusicalClock::write_outputs(double phase, bool playing, double tempo, float gate_width,
                                 std::span<float> outputs) const noexcept {
  float gate = 0.0f;
  float running = 0.0f;
  if (playing) {
    const double w = static_cast<double>(std::isfinite(gate_width) ? std::clamp(gate_width, 0.0f, 1.0f) : 0.5f);
    gate = phase < w ? 1.0f : 0.0f;
    running = 1.0f;
  }
  outputs[0] = static_cast<float>(phase);
  outputs[1] = gate;
  if (quadrature != 0) {
    constexpr double kTwoPi = 6.283185307179586;
    outputs[2] = static_cast<float>(std::sin(kTwoPi * phase));
    outputs[3] = static_cast<float>(std::cos(kTwoPi * phase));
  }
  outputs[4] = static_cast<float>(tempo / 60.0);
  outputs[5] = running;
}

}  // namespace qz::synth
