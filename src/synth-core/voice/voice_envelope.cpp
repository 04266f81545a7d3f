/*
 * Sets where a voice's control smoothers stand and where they head, and converts a base pitch with
 * an offset to a frequency. Nothing here steps a smoother: values either jump, with current and
 * target set together, or get a new target only. Non-finite inputs and settings are skipped,
 * leaving the earlier value in place.
 */
#include "synth-core/voice/voice_envelope.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace qz::synth {
namespace {

template <class T>
void set_both(ControlSmoother<T>& s, T value) noexcept {
  s.current = value;
  s.target = value;
}

}  // namespace

VoiceEnvelope VoiceEnvelope::make(float sample_rate) noexcept {
  // NaN is tested first because std::max(NaN, 1) would return the NaN.
  const float rate32 = std::isnan(sample_rate) ? 1.0f : std::max(sample_rate, 1.0f);
  const float n32 = rate32 * 0.005f;
  const float c32 = n32 <= 0x1p-23f ? 1.0f : 1.0f - std::exp(-1.0f / n32);
  double c64 = 1.0;
  if (std::isfinite(sample_rate)) {
    const double n = std::max(static_cast<double>(sample_rate), 1.0) * 0.005;
    // At 48000 Hz n is 240 samples and the coefficient about 0.00416; expm1 keeps the digits that
    // 1 - exp loses near zero.
    c64 = n <= 0x1p-52 ? 1.0 : -std::expm1(-1.0 / n);
  }
  VoiceEnvelope e;
  for (auto* group : {&e.performance, &e.envelope, &e.configured}) {
    for (ControlSmoother<double>& s : *group) s.coefficient = c64;
  }
  for (ControlSmoother<float>& s : e.input_smoothers) s.coefficient = c32;
  return e;
}

void VoiceEnvelope::latch_inputs() noexcept {
  for (std::size_t i = 0; i < kVoiceControls; ++i) {
    if (!std::isfinite(inputs[i])) continue;
    set_both(input_smoothers[i], inputs[i]);
    set_both(performance[i], static_cast<double>(inputs[i]));
  }
}

// Without ADSR the note only resets, which clears started, so a later continued ADSR note takes
// its performance values from the input smoothers unless hold is set.
void VoiceEnvelope::note_on(bool continued, const EnvelopeConfiguration& configuration) noexcept {
  for (ControlSmoother<double>& s : configured) set_both(s, 0.0);
  nonzero = false;
  if (!configuration.adsr) {
    reset(continued);
    return;
  }
  if (continued) {
    if (!started && !hold) {
      for (std::size_t i = 0; i < kVoiceControls; ++i) {
        const float smoothed = input_smoothers[i].current;
        // With a smoothed value of 0.4 and an input of 0.9, performance starts at 0.4 and heads
        // for 0.9, so there is no step.
        if (std::isfinite(smoothed)) set_both(performance[i], static_cast<double>(smoothed));
        if (std::isfinite(inputs[i])) performance[i].target = inputs[i];
      }
    }
  } else {
    latch_inputs();
  }
  started = true;
  const float values[kVoiceControls] = {configuration.attack, configuration.decay, configuration.sustain,
                                        configuration.release};
  for (std::size_t i = 0; i < kVoiceControls; ++i) {
    if (std::isfinite(values[i])) set_both(envelope[i], static_cast<double>(values[i]));
  }
}

void VoiceEnvelope::configure(const std::array<float, kVoiceControls>& values, bool jump) noexcept {
  // A glide counts as nonzero even toward all zeros, since current may still be away from zero.
  nonzero = jump ? std::any_of(values.begin(), values.end(), [](float v) { return v != 0; }) : true;
  for (std::size_t i = 0; i < kVoiceControls; ++i) {
    if (!std::isfinite(values[i])) continue;
    if (jump) {
      set_both(configured[i], static_cast<double>(values[i]));
    } else {
      configured[i].target = values[i];
    }
  }
}

void VoiceEnvelope::reset(bool continued) noexcept {
  nonzero = false;
  started = false;
  for (ControlSmoother<double>& s : configured) set_both(s, 0.0);
  for (ControlSmoother<double>& s : envelope) set_both(s, 0.0);
  // A continued voice keeps its performance values and input smoothers.
  if (!continued) latch_inputs();
}

PitchFrequency PitchCache::frequency(double base_hz, double offset_semitones) noexcept {
  // Comparing bits lets a repeated NaN hit the cache and keeps -0 apart from +0. Without filled, a
  // first call with 0 and 0 would match the initial fields and return 0 Hz instead of 1e-6.
  if (filled && std::bit_cast<std::uint64_t>(base_hz) == std::bit_cast<std::uint64_t>(base) &&
      std::bit_cast<std::uint64_t>(offset_semitones) == std::bit_cast<std::uint64_t>(semitones)) {
    return {cached_frequency, static_cast<float>(cached_frequency)};
  }
  filled = true;
  base = base_hz;
  semitones = offset_semitones;
  // 440 Hz with an offset of 12 gives a factor of 2, so 880 Hz.
  const double factor = std::isfinite(offset_semitones) ? std::exp2(offset_semitones / 12.0) : 1.0;
  cached_frequency = std::clamp(base_hz * factor, 1e-6, 1e6);
  return {cached_frequency, static_cast<float>(cached_frequency)};
}

}  // namespace qz::synth
