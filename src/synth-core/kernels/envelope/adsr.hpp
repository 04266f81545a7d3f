#pragma once
// The ADSR law of the voice envelope and the envelope node, one sample per
// call, in the two numeric forms a Program chooses between: binary64 with a
// compensated step and its own sustain-tracking coefficient, and binary32
// with a plain step. Times are sanitised and turned into one-pole
// coefficients when the law is built or reloaded; the step has no
// transcendental function.

#include <algorithm>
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

// The per-sample step, inline here so that the voice's gain loop and the
// envelope node inline it.
namespace adsr_detail {

// The compensated step toward a target.
[[gnu::always_inline]] inline void step_toward(AdsrWide& e, double target, double c) noexcept {
  const double d = (target - e.level) * c - e.compensation;
  const double next = e.level + d;
  e.compensation = (next - e.level) - d;
  e.level = next;
}

[[gnu::always_inline]] inline float next_wide(AdsrWide& e) noexcept {
  switch (e.stage) {
    case AdsrStage::Attack:
      step_toward(e, 1.3, e.attack);
      if (e.level >= 1.0) {
        e.level = 1.0;
        e.compensation = 0.0;
        e.stage = AdsrStage::Decay;
      }
      break;
    case AdsrStage::Decay: {
      const double before = e.level;
      step_toward(e, e.sustain - 0.001, e.decay);
      if (e.level <= e.sustain) {
        // A decay that starts below the sustain keeps its stepped level.
        if (before >= e.sustain) {
          e.level = e.sustain;
          e.compensation = 0.0;
        }
        e.stage = AdsrStage::Sustain;
      }
      break;
    }
    case AdsrStage::Sustain: step_toward(e, e.sustain, e.sustain_tracking); break;
    case AdsrStage::Release:
      step_toward(e, -0.0001, e.release);
      if (e.level <= 0.0) {
        e.stage = AdsrStage::Idle;
        e.level = 0.0;
        e.compensation = 0.0;
      }
      break;
    case AdsrStage::Idle: break;
  }
  return static_cast<float>(std::clamp(e.level, 0.0, 1.0));
}

[[gnu::always_inline]] inline float next_narrow(AdsrNarrow& e) noexcept {
  const auto step = [&e](float target, float c) { e.level = (target - e.level) * c + e.level; };
  switch (e.stage) {
    case AdsrStage::Attack:
      step(1.3f, e.attack);
      if (e.level >= 1.0f) {
        e.level = 1.0f;
        e.stage = AdsrStage::Decay;
      }
      break;
    case AdsrStage::Decay:
      step(e.times.sustain - 0.001f, e.decay);
      if (e.level <= e.times.sustain) e.stage = AdsrStage::Sustain;
      break;
    case AdsrStage::Sustain: step(e.times.sustain, e.decay); break;
    case AdsrStage::Release:
      step(-0.0001f, e.release);
      if (e.level <= 0.0001f) {
        e.level = 0.0f;
        e.stage = AdsrStage::Idle;
      }
      break;
    case AdsrStage::Idle: break;
  }
  return std::clamp(e.level, 0.0f, 1.0f);
}

}  // namespace adsr_detail

inline float AdsrEnvelope::next() noexcept {
  if (auto* wide = std::get_if<AdsrWide>(&law)) return adsr_detail::next_wide(*wide);
  return adsr_detail::next_narrow(*std::get_if<AdsrNarrow>(&law));
}

}  // namespace qz::synth
