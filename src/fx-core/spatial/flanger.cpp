/*
 * Mixes a stereo signal with a copy whose delay is swept by a sine LFO. For each frame,
 * process_frame asks voice() for the base and depth in samples, advances the LFO and calls
 * channel() once per side. channel() reads the ring, updates the damped feedback and pushes the
 * new input. The values in v_ are read on the spot, except for the damping and the stereo phase,
 * which derive() turns into coefficients when they change.
 */
#include "fx-core/spatial/flanger.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/check.hpp"
#include "fx-core/studio/common.hpp"

namespace qz::fx {

namespace {

enum : std::size_t { kRate, kBaseMs, kDepthMs, kFeedback, kDamping, kStereoPhase, kInvert, kMix };

HistoryLayout<2> checked_layout(float rate) {
  auto l = Flanger::layout(rate);
  QZ_CHECK(l.has_value(), "flanger rings at an unusable sample rate");
  return *l;
}

}  // namespace

Result<HistoryLayout<2>, dsp::StorageLayoutError> Flanger::layout(double rate) noexcept {
  return history::ring_pair_layout(rate, kRingMs, kRingMs);
}

Flanger::Flanger(const HistoryLayout<2>& layout, std::span<const double> values, float rate)
    : rings_(HistoryRing::bank2(layout)), rate_(rate) {
  QZ_CHECK(values.size() == kValues, "flanger descriptor shape");
  std::copy(values.begin(), values.end(), v_.begin());
  derive(true, true);
}

Flanger::Flanger(float rate, std::span<const double> values) : Flanger(checked_layout(rate), values, rate) {}

void Flanger::derive(bool damping, bool phase) noexcept {
  if (damping) {
    // Solves for the one-pole coefficient whose response is 3 dB down at the damping frequency.
    // For 7000 Hz at 48 kHz, r is about 0.391 and the coefficient about 0.576.
    const double s = std::sin(std::numbers::pi * v_[kDamping] / rate_);
    const double r = 2.0 * s * s;
    damping_ = static_cast<float>(std::sqrt((2.0 + r) * r) - r);
  }
  if (phase) {
    const double radians = v_[kStereoPhase] * std::numbers::pi / 180.0;
    sin_phase_ = std::sin(radians);
    cos_phase_ = std::cos(radians);
  }
}

void Flanger::update(std::span<const double> values) noexcept {
  QZ_CHECK(values.size() == kValues, "flanger descriptor shape");
  // The comparisons need the old values, and derive() reads the new ones, so the copy stands
  // between them.
  const bool damping = studio::differs(values[kDamping], v_[kDamping]);
  const bool phase = studio::differs(values[kStereoPhase], v_[kStereoPhase]);
  std::copy(values.begin(), values.end(), v_.begin());
  derive(damping, phase);
}

void Flanger::reset() noexcept {
  for (auto& r : rings_) r.reset();
  state_ = {};
}

Flanger::Voice Flanger::voice() const noexcept {
  const double base = v_[kBaseMs] * rate_ * 0.001;
  const double wanted = v_[kDepthMs] * rate_ * 0.001;
  // Keeps the shortest delay at 2 samples: a base of 48 allows a depth of 46 even if 384 is asked
  // for. NaN needs its own case because std::min would return it here.
  return {base, std::isnan(wanted) ? base - 2.0 : std::min(wanted, base - 2.0)};
}

float Flanger::channel(std::size_t channel, float input, double lfo, Voice voice) noexcept {
  QZ_CHECK(channel < 2, "a stereo processor has channels 0 and 1");
  HistoryRing& ring = rings_[channel];
  const double position = voice.base + lfo * voice.depth;
  const float wet = ring.read_cubic(position);
  float& s = state_[channel];
  s = studio::flushed(s + (ring.read_linear(position) - s) * damping_);
  // The push follows both reads, so this frame's input cannot shift what they see. The loop gets
  // the damped signal before any inversion.
  ring.push(s * static_cast<float>(v_[kFeedback]) + input);
  // Maps 0 to 1, 0.5 to 0 and 1 to -1, so a gradual change of the switch fades through silence.
  return wet * static_cast<float>(1.0 - 2.0 * v_[kInvert]);
}

Stereo<float> Flanger::process_frame(float left, float right) noexcept {
  const Voice v = voice();
  const double theta = 2.0 * std::numbers::pi * lfo_phase_;
  lfo_phase_ += v_[kRate] / rate_;
  if (lfo_phase_ >= 1.0) lfo_phase_ -= 1.0;
  const double sin_t = std::sin(theta);
  const float wl = channel(0, left, sin_t, v);
  // This is sin(theta + phase) by the addition formula, using the stored sine and cosine of the
  // phase. At 90 degrees the right side follows cos(theta).
  const float wr = channel(1, right, std::cos(theta) * sin_phase_ + sin_t * cos_phase_, v);
  // Returns only after both channels have run, so rings, feedback and LFO stay current while the
  // mix is 0.
  if (v_[kMix] == 0.0) return {left, right};
  const auto mix = static_cast<float>(v_[kMix]);
  return {left * (1.0f - mix) + wl * mix, right * (1.0f - mix) + wr * mix};
}

void Flanger::process(dsp::ConstStereoBlock input, dsp::StereoBlock output) noexcept {
  const std::size_t n = std::min(input.size(), output.size());
  for (std::size_t i = 0; i < n; ++i) {
    const Stereo<float> y = process_frame(input.left[i], input.right[i]);
    output.left[i] = y.left;
    output.right[i] = y.right;
  }
}

}  // namespace qz::fx
