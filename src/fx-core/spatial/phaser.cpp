/*
 * Sweeps a stereo signal through one cascade of all-pass stages per channel and blends the result
 * with the input. update() derives coefficients from the control values and keeps the raw values
 * in v_. process_frame() then advances the LFO and the envelope, lets refresh() aim the stage
 * coefficients at new targets when the countdown is zero, and runs both cascades. clear() reads
 * selected_, so the constructor has to call update() first.
 */
#include "fx-core/spatial/phaser.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "base/check.hpp"
#include "base/convert.hpp"
#include "fx-core/studio/common.hpp"

namespace qz::fx {

namespace {

using enum StereoPhaser::Value;

// Positions come in plus/minus pairs and each tap follows an even number of stages, so the stages
// before a tap stay centred on the base frequency in octaves. With spread 1 the first pair lies at
// 0.707 and 1.414 times that frequency.
constexpr std::array<double, phaser::kStages> kPositions = {-0.5,        0.5,        -1.0 / 6.0,  1.0 / 6.0,
                                                            -1.0 / 3.0,  1.0 / 3.0,  -1.0 / 12.0, 1.0 / 12.0,
                                                            -5.0 / 12.0, 5.0 / 12.0, -0.25,       0.25};

// The stage outputs kept for the four stage counts: after 4, 6, 8, 12.
constexpr std::array<std::size_t, 4> kTapAfter = {3, 5, 7, 11};

double fraction(double x) noexcept { return x - std::floor(x); }

}  // namespace

std::array<double, phaser::kStages> phaser::stage_multipliers(double spread) noexcept {
  std::array<double, kStages> m{};
  for (std::size_t i = 0; i < kStages; ++i) m[i] = std::exp(kPositions[i] * spread * std::numbers::ln2);
  return m;
}

// Each stage rotates the pair (input, state): with c = sqrt(1 - k^2), the squares of the output
// and new state add up to those of the input and old state. Energy is kept even while k ramps, but
// k must stay within -1 to 1 or the root has no real value.
double PhaserCascade::process(double x, double feedback, double damping,
                              const std::array<double, 4>& weights) noexcept {
  double u = x + feedback * feedback_state;
  std::array<double, 4> taps{};
  std::size_t tap = 0;
  for (std::size_t i = 0; i < phaser::kStages; ++i) {
    PhaserStage& s = stages[i];
    s.coefficient += s.increment;
    const double k = s.coefficient;
    const double c = std::sqrt((k + 1.0) * (1.0 - k));
    const double out = s.state * c + u * k;
    s.state = studio::flushed(u * c - k * s.state);
    u = out;
    if (i == kTapAfter[tap]) taps[tap++] = out;
  }
  const double r = weights[0] * taps[0] + weights[1] * taps[1] + weights[2] * taps[2] + weights[3] * taps[3];
  // The smoothed sum reaches the input on the next call, which makes the feedback loop one frame
  // longer than the stages.
  feedback_state = studio::flushed(feedback_state + (r - feedback_state) * damping);
  return r;
}

StereoPhaser::StereoPhaser(float rate, std::span<const double> values) noexcept : rate_(rate) {
  const auto sr = static_cast<double>(rate_);
  attack_ = 1.0 - std::exp(-1000.0 / (4.0 * sr));
  weight_smoothing_ = 1.0 - std::exp(-1000.0 / (3.5 * sr));
  interval_ = std::max<std::uint64_t>(1, base::round_saturate<std::uint64_t>(sr / 4000.0));
  multipliers_.fill(1.0);
  // NaN equals no number, so the first update() finds nothing cached and derives each coefficient.
  v_.fill(std::numeric_limits<double>::quiet_NaN());
  update(values);
  clear();
}

void StereoPhaser::update(std::span<const double> values) noexcept {
  QZ_CHECK(values.size() == kValues, "stereo phaser descriptor shape");
  using studio::differs;
  const auto sr = static_cast<double>(rate_);
  selected_ = std::min<std::size_t>(base::round_saturate<std::size_t>(std::max(values[kStagesIndex], 0.0)), 3);
  if (differs(values[kDamping], v_[kDamping])) {
    const double s = std::sin(std::numbers::pi * values[kDamping] / sr);
    const double r = 2.0 * s * s;
    // Solves a one-pole low-pass for -3 dB exactly at the damping frequency: 6400 Hz at a rate of
    // 48000 gives r = 0.331 and a coefficient of 0.547.
    damping_ = std::sqrt((2.0 + r) * r) - r;
  }
  if (differs(values[kLowCut], v_[kLowCut])) {
    protection_ = static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * values[kLowCut] / sr));
    // process_frame() bypasses these filters at 0 Hz, so a stale bass level would return when the
    // cut is raised again.
    if (values[kLowCut] == 0.0) {
      for (auto& c : cascades_) c.protection = {};
    }
  }
  if (differs(values[kGainDb], v_[kGainDb])) trim_ = static_cast<float>(std::pow(10.0, values[kGainDb] * 0.05));
  if (differs(values[kRelease], v_[kRelease])) release_ = 1.0 - std::exp(-1000.0 / (values[kRelease] * sr));
  // Copied last, because the comparisons above need the previous values.
  std::copy(values.begin(), values.end(), v_.begin());
}

void StereoPhaser::clear() noexcept {
  cascades_ = {};
  lfo_phase_ = 0.0;
  envelope_ = 0.0;
  // A zero countdown with initialized_ false makes the next frame refresh and set its coefficients
  // directly, without a ramp from zero.
  countdown_ = 0;
  initialized_ = false;
  weights_ = {};
  weights_[selected_] = 1.0;
}

void StereoPhaser::reset() noexcept { clear(); }

double StereoPhaser::rate_hz(double tempo) const noexcept {
  // A synced cycle lasts at least 0.125 beats and runs at 40 Hz at most: tempo 400 would give 53.3
  // Hz there and is held to 40.
  if (v_[kCycleBeats] > 0.0) return std::min(tempo / (std::max(v_[kCycleBeats], 0.125) * 60.0), 40.0);
  return v_[kRate];
}

double StereoPhaser::stage_frequency(std::size_t stage, double q, bool right) const noexcept {
  const double s = std::sin(2.0 * std::numbers::pi * q);
  const double t = 1.0 - 4.0 * std::fabs(fraction(q + 0.25) - 0.5);
  const double wave = s + (t - s) * v_[kShape];
  const double blend = v_[kEnvelope];
  double octaves = 2.5 * v_[kDepth] * (blend * (2.0 * envelope_ - 1.0) + (1.0 - std::fabs(blend)) * wave);
  const double offset = v_[kStereoOffset] * 0.5 / 12.0;
  octaves = right ? octaves + offset : octaves - offset;
  const double f = multipliers_[stage] * v_[kFrequency] * std::exp2(octaves);
  // The ceiling stays below half the rate, where the tangent in refresh() has its pole, and the
  // floor keeps the coefficient above -1.
  return std::clamp(f, 25.0, 0.45 * static_cast<double>(rate_));
}

void StereoPhaser::refresh(double p) noexcept {
  if (studio::differs(v_[kSpread], multiplier_spread_)) {
    multipliers_ = phaser::stage_multipliers(v_[kSpread]);
    multiplier_spread_ = v_[kSpread];
  }
  const double o = v_[kStereoPhase] / 720.0;
  const auto sr = static_cast<double>(rate_);
  for (std::size_t c = 0; c < 2; ++c) {
    const double q = c == 0 ? p - o : p + o;
    for (std::size_t i = 0; i < phaser::kStages; ++i) {
      const double t = std::tan(std::numbers::pi * stage_frequency(i, q, c == 1) / sr);
      const double target = (t - 1.0) / (t + 1.0);
      PhaserStage& s = cascades_[c].stages[i];
      if (!initialized_) {
        s.coefficient = target;
        s.increment = 0.0;
      } else {
        // Measured from the coefficient actually reached, so rounding from one ramp is not carried
        // into the next.
        s.increment = (target - s.coefficient) / static_cast<double>(interval_);
      }
    }
  }
  initialized_ = true;
  // The next refresh comes `interval` frames after this one, when the ramp
  // has just reached its targets.
  countdown_ = interval_ - 1;
}

Stereo<float> StereoPhaser::process_frame(float left, float right, double tempo) noexcept {
  // 1. LFO.
  const double p = lfo_phase_;
  lfo_phase_ += rate_hz(tempo) / static_cast<double>(rate_);
  if (lfo_phase_ >= 1.0) lfo_phase_ -= 1.0;

  // 2. Envelope.
  const auto level = static_cast<double>(studio::larger(std::fabs(left), std::fabs(right)));
  const double d = level / (level + 0.125);
  envelope_ += (d - envelope_) * (d > envelope_ ? attack_ : release_);

  // 3. Coefficients.
  if (countdown_ == 0) {
    refresh(p);
  } else {
    --countdown_;
  }

  // 4. Stage-count cross-fade.
  if (weights_[selected_] != 1.0) {
    for (std::size_t j = 0; j < 4; ++j) {
      weights_[j] += ((j == selected_ ? 1.0 : 0.0) - weights_[j]) * weight_smoothing_;
    }
    if (weights_[selected_] > 0.99999) {
      weights_ = {};
      weights_[selected_] = 1.0;
    }
  }

  // 5. Cascades.
  const std::array<float, 2> x{left, right};
  std::array<float, 2> y{};
  const auto mix = static_cast<float>(v_[kMix]);
  for (std::size_t c = 0; c < 2; ++c) {
    PhaserCascade& cascade = cascades_[c];
    const double r = cascade.process(static_cast<double>(x[c]), v_[kFeedback], damping_, weights_);
    const auto wet = static_cast<float>(r * static_cast<double>(trim_));
    if (protection_ == 0.0f) {
      y[c] = mix != 0.0f ? x[c] * (1.0f - mix) + wet * mix : x[c];
    } else {
      // Filters only the difference between wet and dry. Two low-pass passes take the bass out of
      // it, so low frequencies reach the output as they came in.
      float e = wet - x[c];
      for (float& s : cascade.protection) {
        s = studio::flushed(s + protection_ * (e - s));
        e -= s;
      }
      y[c] = mix != 0.0f ? x[c] + mix * e : x[c];
    }
  }
  return {y[0], y[1]};
}

void StereoPhaser::process(dsp::ConstStereoBlock input, dsp::StereoBlock output, double tempo) noexcept {
  const std::size_t n = std::min(input.size(), output.size());
  for (std::size_t i = 0; i < n; ++i) {
    const Stereo<float> y = process_frame(input.left[i], input.right[i], tempo);
    output.left[i] = y.left;
    output.right[i] = y.right;
  }
}

}  // namespace qz::fx
