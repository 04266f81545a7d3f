#pragma once
// A modular voice's control state: one-pole smoothed performance values,
// the ADSR envelope's times and level and the configured envelope values,
// with the flags that decide what a new note keeps; and the pitch cache
// that turns a base frequency and a semitone offset into a frequency.
// Created with the voice; note start, configuration, reset and the pitch
// cache run on the render thread and allocate nothing.

#include <array>
#include <cstdint>

namespace qz::synth {

template <class T>
struct ControlSmoother {
  T current = 0;
  T target = 0;
  T coefficient = 1;
};

// The envelope a note starts with: the ADSR form and its four values.
struct EnvelopeConfiguration {
  bool adsr = true;
  float attack = 0;
  float decay = 0;
  float sustain = 0;
  float release = 0;
};

inline constexpr std::size_t kVoiceControls = 4;

struct VoiceEnvelope {
  std::array<ControlSmoother<double>, kVoiceControls> performance{};
  std::array<ControlSmoother<double>, kVoiceControls> envelope{};  // attack, decay, sustain, release
  std::array<ControlSmoother<double>, kVoiceControls> configured{};
  std::array<float, kVoiceControls> inputs{};
  std::array<ControlSmoother<float>, kVoiceControls> input_smoothers{};
  bool nonzero = false;
  bool started = false;
  bool hold = false;  // while set, a continued note keeps its performance values

  // The 5 ms coefficients of the rate, each in its own precision (a rate
  // below 1 counts as 1; a rate that is not finite jumps).
  static VoiceEnvelope make(float sample_rate) noexcept;
  void note_on(bool continued, const EnvelopeConfiguration& configuration) noexcept;
  void configure(const std::array<float, kVoiceControls>& values, bool jump) noexcept;
  void reset(bool continued) noexcept;

 private:
  void latch_inputs() noexcept;
};

struct PitchFrequency {
  double hz = 0;
  float hz32 = 0;
};

struct PitchCache {
  bool filled = false;
  double base = 0;
  double semitones = 0;
  double cached_frequency = 0;

  // base x 2^(semitones / 12) (a factor of 1 for semitones that are not
  // finite) held to 1e-6 ..= 1e6 Hz; the same inputs bit for bit return
  // the cached result.
  PitchFrequency frequency(double base_hz, double offset_semitones) noexcept;
};

}  // namespace qz::synth
