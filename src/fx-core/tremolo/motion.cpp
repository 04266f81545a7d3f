/*
 * Turns one LFO phase into a gain for each channel. process_frame() takes the phase before
 * advancing it, bends and shapes it through wave(), and derives the gains by mode; process()
 * repeats that per frame, so block and frame calls share the phase.
 */
#include "fx-core/tremolo/motion.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/check.hpp"

namespace qz::fx {

namespace {

// kFifth is a phase offset in degrees for the tremolo and the pan centre for auto-pan.
enum : std::size_t { kRate, kDepth, kShape, kWidth, kFifth, kMix, kCycleBeats };

}  // namespace

StereoMotion::StereoMotion(float rate, std::span<const double> values, std::uint8_t mode) noexcept
    : rate_(rate), mode_(mode) {
  QZ_CHECK(mode <= kAutoPan, "stereo motion mode is tremolo or auto-pan");
  update(values);
}

void StereoMotion::update(std::span<const double> values) noexcept {
  QZ_CHECK(values.size() == kValues, "stereo motion descriptor shape");
  std::copy(values.begin(), values.end(), v_.begin());
}

double StereoMotion::wave(double x, double symmetry, double shape) noexcept {
  const double e = x < symmetry ? 0.5 * x / symmetry : 0.5 + 0.5 * (x - symmetry) / (1.0 - symmetry);
  const double c = std::cos(2.0 * std::numbers::pi * e);
  const double q = 7.0 * c / (6.0 * std::fabs(c) + 1.0);
  return c + shape * (q - c);
}

float StereoMotion::lfo_gain(double x, double symmetry, double shape, double depth) noexcept {
  return static_cast<float>(1.0 + (wave(x, symmetry, shape) - 1.0) * depth * 0.5);
}

double StereoMotion::rate_hz(double tempo) const noexcept {
  // The clamp covers this branch alone: 120 BPM with 0.05 beats asks for 40 Hz and gets 30.
  if (v_[kCycleBeats] != 0.0) return std::clamp(tempo / 60.0 / v_[kCycleBeats], 0.02, 30.0);
  return v_[kRate];
}

Stereo<float> StereoMotion::process_frame(float left, float right, double tempo) noexcept {
  const double p = phase_;
  phase_ += rate_hz(tempo) / static_cast<double>(rate_);
  // One subtraction is enough while the LFO rate stays below the sample rate.
  if (phase_ >= 1.0) phase_ -= 1.0;
  float gl = 1.0f;
  float gr = 1.0f;
  if (mode_ == kTremolo) {
    double q = p + v_[kFifth] / 360.0;
    // floor also wraps a negative offset into 0..1.
    q -= std::floor(q);
    gl = lfo_gain(p, v_[kWidth], v_[kShape], v_[kDepth]);
    gr = lfo_gain(q, v_[kWidth], v_[kShape], v_[kDepth]);
  } else {
    // The clamp keeps both square roots real. Position 0 gives gain 1 on each side; -1 gives
    // sqrt(2) left and 0 right.
    const double position = std::clamp(v_[kFifth] + v_[kDepth] * wave(p, v_[kWidth], v_[kShape]), -1.0, 1.0);
    gl = static_cast<float>(std::sqrt(1.0 - position));
    gr = static_cast<float>(std::sqrt(1.0 + position));
  }
  const auto m = static_cast<float>(v_[kMix]);
  // Returns the input bits untouched; the phase has already advanced.
  if (m == 0.0f) return {left, right};
  return {left * (1.0f - m) + left * gl * m, right * (1.0f - m) + right * gr * m};
}

void StereoMotion::process(dsp::ConstStereoBlock input, dsp::StereoBlock output, double tempo) noexcept {
  const std::size_t n = std::min(input.size(), output.size());
  for (std::size_t i = 0; i < n; ++i) {
    const Stereo<float> y = process_frame(input.left[i], input.right[i], tempo);
    output.left[i] = y.left;
    output.right[i] = y.right;
  }
}

}  // namespace qz::fx
