#pragma once
// The basic binary32 oscillator of the plain oscillator nodes: sine, and the
// saw, pulse and leaky-integrated triangle with a two-sample polynomial
// band-limited step at each edge. One sample per call, allocation-free.

#include <cstdint>

namespace qz::synth {

// The two-sample band-limited step correction at phase t for increment dt.
float poly_blep(float t, float dt) noexcept;

struct Oscillator {
  float sample_rate = 48000.0f;
  float phase = 0.0f;
  float increment = 0.0f;
  float pulse_width = 0.5f;
  float triangle_state = 0.0f;
  float leak = 1.0f;
  std::uint8_t waveform = 0;  // 0 sine, 1 saw, 2 pulse, 3 triangle

  // At 440 Hz, phase 0; the rate must be positive and finite.
  static Oscillator make(float sample_rate, std::uint8_t waveform) noexcept;
  // Non-finite frequencies are 440 Hz; frequencies are held to 0..0.45 x rate.
  void set_frequency(float hz) noexcept;
  // The next sample in [-1, 1]; advances the phase.
  float waveform_sample() noexcept;

  friend bool operator==(const Oscillator&, const Oscillator&) = default;
};

}  // namespace qz::synth
