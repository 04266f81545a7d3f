#pragma once
// The seven tone values of the built-in piano. The instrument sanitises any
// record it is given with clamp_params before a voice sees it, so voices and
// the output stage only ever read finite values inside the ranges below.

namespace qz::synth {

struct PianoModel {
  // Defaults are the values the instrument's build step hands over.
  static constexpr float kDefaultBrightness = 0.62f;
  static constexpr float kDefaultHammerHardness = 0.52f;
  static constexpr float kDefaultDecay = 0.68f;
  static constexpr float kDefaultStereoWidth = 0.72f;
  static constexpr float kDefaultDamperMs = 650.0f;
  static constexpr float kDefaultTuningCents = 0.0f;
  static constexpr float kDefaultOutputGain = 0.9f;

  static constexpr float kMinDamperMs = 20.0f;
  static constexpr float kMaxDamperMs = 5000.0f;
  static constexpr float kMaxTuningCents = 100.0f;  // symmetric around 0
  static constexpr float kMaxOutputGain = 4.0f;

  float brightness = kDefaultBrightness;           // 0..1
  float hammer_hardness = kDefaultHammerHardness;  // 0..1
  float decay = kDefaultDecay;                     // 0..1, held-key decay length
  float stereo_width = kDefaultStereoWidth;        // 0..1
  float damper_ms = kDefaultDamperMs;              // 20..5000
  float tuning_cents = kDefaultTuningCents;        // -100..100
  float output_gain = kDefaultOutputGain;          // 0..4

  // A non-finite field takes its default, then every field is held to its
  // range; values already in range come back bit for bit.
  static PianoModel clamp_params(const PianoModel& model) noexcept;

  friend bool operator==(const PianoModel&, const PianoModel&) = default;
};

}  // namespace qz::synth
