#pragma once
// The ADSR law of the voice envelope and the envelope node, one sample per
// call, in the two numeric forms a Program chooses between: binary64 with a
// compensated step and its own sustain-tracking coefficient, and binary32
// with a plain step. Times are sanitised and turned into one-pole
// coefficients when the law is built or reloaded; the step has no
// transcendental function.

#include <cstdint>
#include <variant>

namespace qz::synth {

enum class AdsrStage : std::uint8_t { Idle = 0, Attack = 1, Decay = 2, Sustain = 3, Release = 4 };

// The authored ADSR: attack, decay and release in ms, the sustain level 0..1.
struct AdsrConfig {
  float attack_ms = 5.0f;
  float decay_ms = 150.0f;
  float sustain = 0.7f;
  float release_ms = 250.0f;
  // Attack non-finite 5 held to 0.5..20000, decay 150 and 1..20000, sustain
  // 0.7 and 0..1, release 250 and 2..30000.
  [[nodiscard]] AdsrConfig sanitised() const noexcept;
  friend bool operator==(const AdsrConfig&, const AdsrConfig&) = default;
};

struct AdsrWide {
  double sample_rate = 48000.0;
  AdsrConfig times{};
  double sustain = 0.7;
  double level = 0.0;
  double compensation = 0.0;
  double attack = 0.0;
  double decay = 0.0;
  double sustain_tracking = 0.0;
  double release = 0.0;
  AdsrStage stage = AdsrStage::Idle;
  friend bool operator==(const AdsrWide&, const AdsrWide&) = default;
};

struct AdsrNarrow {
  float sample_rate = 48000.0f;
  AdsrConfig times{};
  float level = 0.0f;
  float attack = 0.0f;
  float decay = 0.0f;  // also drives the sustain tracking
  float release = 0.0f;
  AdsrStage stage = AdsrStage::Idle;
  friend bool operator==(const AdsrNarrow&, const AdsrNarrow&) = default;
};

struct AdsrEnvelope {
  std::variant<AdsrWide, AdsrNarrow> law{AdsrNarrow{}};

  // The binary32 law: rate non-finite 48000, at least 8000; level 0, idle.
  static AdsrEnvelope make(float sample_rate, const AdsrConfig& config) noexcept;
  // The binary64 law with the same rate rule.
  static AdsrEnvelope make_wide(double sample_rate, const AdsrConfig& config) noexcept;
  // New times for the binary32 law, level and stage kept; the sanitised
  // times are written back into config.
  void reload(AdsrConfig& config) noexcept;
  // New times for the binary64 law, rate, level and stage kept.
  void reload_wide(const AdsrConfig& config) noexcept;

  // The next value, held to 0..1, advancing the stage machine.
  float next() noexcept;
  // Copies a checkpoint twin; both come from one Program and so share a form.
  void copy_from(const AdsrEnvelope& source) noexcept;

  AdsrStage stage() const noexcept;
  void set_stage(AdsrStage stage) noexcept;
};

}  // namespace qz::synth
