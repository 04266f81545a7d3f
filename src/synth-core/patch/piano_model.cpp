/*
 * Turns any piano record into one whose fields are finite and in range, by passing each field
 * through one helper with its own default and bounds.
 */
#include "synth-core/patch/piano_model.hpp"

#include <cmath>

namespace qz::synth {
namespace {

// Comparisons rather than std::clamp so that -0.0 and other in-range values
// pass through unchanged.
float sanitise(float value, float fallback, float lo, float hi) noexcept {
  // Must come before the bounds: NaN fails both comparisons and would pass through, and infinity
  // would stop at a bound instead of taking the default.
  if (!std::isfinite(value)) value = fallback;
  if (value < lo) return lo;
  if (value > hi) return hi;
  return value;
}

}  // namespace

PianoModel PianoModel::clamp_params(const PianoModel& model) noexcept {
  // Starts at the defaults, so a field not assigned below would lose its input.
  PianoModel out;
  out.brightness = sanitise(model.brightness, kDefaultBrightness, 0.0f, 1.0f);
  out.hammer_hardness = sanitise(model.hammer_hardness, kDefaultHammerHardness, 0.0f, 1.0f);
  out.decay = sanitise(model.decay, kDefaultDecay, 0.0f, 1.0f);
  out.stereo_width = sanitise(model.stereo_width, kDefaultStereoWidth, 0.0f, 1.0f);
  out.damper_ms = sanitise(model.damper_ms, kDefaultDamperMs, kMinDamperMs, kMaxDamperMs);
  out.tuning_cents = sanitise(model.tuning_cents, kDefaultTuningCents, -kMaxTuningCents, kMaxTuningCents);
  out.output_gain = sanitise(model.output_gain, kDefaultOutputGain, 0.0f, kMaxOutputGain);
  return out;
}

}  // namespace qz::synth
