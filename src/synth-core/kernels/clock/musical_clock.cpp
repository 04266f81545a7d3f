/*
 * Holds the clock's out-of-line arithmetic and the output stage of the single-sample path;
 * process_run in the header repeats that stage inline, so a change to either must be made in both
 * to keep them bit-identical.
 */
#include "synth-core/kernels/clock/musical_clock.hpp"

#include <algorithm>

namespace qz::synth {

namespace musical_clock {

float sanitise_rate(float rate) noexcept { return std::isfinite(rate) ? std::clamp(rate, 1.0f / 64.0f, 64.0f) : 1.0f; }

double origin_fraction(double beat_position, float rate) noexcept {
  const double r = static_cast<double>(rate);
  const double g = beat_position * r;
  const double e = std::fma(beat_position, r, -g);  // beat x rate = g + e exactly
  // Reducing g before adding e keeps the tiny error from being rounded away against a large
  // product; the outer call wraps a sum that e pushed below 0.
  return unit_fraction(unit_fraction(g) + e);
}

double wrap_phase(double frames, double tempo, double sample_rate, double origin, double rate, float offset) noexcept {
  return wrap_held(frames, tempo, sample_rate, origin, rate, held_offset(offset));
}

}  // namespace musical_clock

void MusicalClock::write_outputs(double phase, bool playing, double tempo, float gate_width,
                                 std::span<float> outputs) const noexcept {
  float gate = 0.0f;
  float running = 0.0f;
  if (playing) {
    // The strict comparison means width 0 never opens the gate and width 1 holds it open for every
    // phase below 1.
    gate = phase < musical_clock::held_gate_width(gate_width) ? 1.0f : 0.0f;
    running = 1.0f;
  }
  outputs[0] = static_cast<float>(phase);
  outputs[1] = gate;
  if (quadrature != 0) write_quadrature(phase, outputs.data());
  outputs[4] = static_cast<float>(tempo / 60.0);
  outputs[5] = running;
}

void MusicalClock::write_quadrature(double phase, float* outputs) noexcept {
  constexpr double kTwoPi = 6.283185307179586;
  outputs[2] = static_cast<float>(std::sin(kTwoPi * phase));
  outputs[3] = static_cast<float>(std::cos(kTwoPi * phase));
}

}  // namespace qz::synth
