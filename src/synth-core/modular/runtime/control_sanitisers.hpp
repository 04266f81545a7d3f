#pragma once
// Settings that nodes derive again whenever a parameter changes, sanitised
// with fixed ranges and defaults before use: the VCA's exponential
// response and the unison stack's settings (the slew times are the slew
// law's own, Slew::clamp_times).

#include <cstdint>

namespace qz::synth {

// The VCA's exponential response: coefficient e^amount - 1 for the amount
// (0 .. 8); 0 for amount 0.
struct UtilityAmount {
  double coefficient = 0.0;
  float amount = 0.0f;

  // A non-finite amount gives (0, 0).
  static UtilityAmount make(float amount) noexcept;
  friend bool operator==(const UtilityAmount&, const UtilityAmount&) = default;
};

namespace utility {
// True when the stored amount changed (bit for bit); a non-finite amount
// resets to 0.
bool set_amount(UtilityAmount& state, float amount) noexcept;
}  // namespace utility

struct UnisonSettings {
  float detune = 15.0f;        // outer detune, cents
  float spread = 0.6f;         // symmetric stereo spread
  float normalisation = 1.0f;  // count gain normalisation exponent
  float level = 1.0f;
  float pulse_width = 0.5f;
  float start_phase = 0.0f;
  float phase_span = 0.0f;  // restart phase span
  friend bool operator==(const UnisonSettings&, const UnisonSettings&) = default;
};

struct UnisonOscillatorSettings {
  float ratio = 1.0f;
  float fine = 0.0f;   // cents
  float level = 1.0f;  // signed
  float pan = 0.0f;
  float phase_offset = 0.0f;
  float pulse_width_offset = 0.0f;
  friend bool operator==(const UnisonOscillatorSettings&, const UnisonOscillatorSettings&) = default;
};

namespace unison {
// Each field: its default when not finite, else clamped to its range.
UnisonSettings sanitise_settings(const UnisonSettings& settings) noexcept;
UnisonOscillatorSettings sanitise_voice_settings(const UnisonOscillatorSettings& settings) noexcept;
}  // namespace unison

}  // namespace qz::synth
