/*
 * Turns eight control values into cached coefficients, then runs each stereo frame through the
 * oversampled curve and finishes the channels one after the other. Both channels share one
 * dry-ring position, so it moves only after the second channel is done.
 */
#include "fx-core/saturation/saturation.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

#include "base/check.hpp"

namespace qz::fx {

namespace {

enum : std::size_t { kDrive, kBias, kShape, kLowCut, kHighCut, kCompensation, kGain, kMix };

// Compares bits, so 0.0 and -0.0 differ. The constructor fills last_ with NaN, which makes its
// first update derive every coefficient.
bool changed(double now, double last) noexcept {
  return std::isnan(now) || std::isnan(last) || std::bit_cast<std::uint64_t>(now) != std::bit_cast<std::uint64_t>(last);
}

// Keeps decaying filter states from lingering in the subnormal range, where arithmetic can be
// slow.
float flushed(float x) noexcept { return std::fpclassify(x) == FP_SUBNORMAL ? 0.0f : x; }

// The blended curve at x before the offset: (cubic - soft) s + soft.
float curve(float x, float s) noexcept {
  // At x = 2 the soft term is 0.894 and the clamped cubic 2/3, so s = 0.5 gives about 0.78.
  const float soft = x / std::sqrt(x * x + 1.0f);
  const float t = std::clamp(x, -1.0f, 1.0f);
  return ((1.0f - t * t / 3.0f) * t - soft) * s + soft;
}

}  // namespace

Saturation::Saturation(float rate, std::span<const double> values) noexcept
    : halfband_(oversample::kaiser_sinc_kernel24()), rate_(rate) {
  QZ_CHECK(values.size() == kValues, "saturation descriptor shape");
  last_.fill(std::numeric_limits<double>::quiet_NaN());
  update(values);
}

void Saturation::update(std::span<const double> v) noexcept {
  QZ_CHECK(v.size() == kValues, "saturation descriptor shape");
  const auto moved = [&](std::size_t i) { return changed(v[i], last_[i]); };
  const double rate = static_cast<double>(rate_);
  if (moved(kDrive)) drive_ = static_cast<float>(std::pow(10.0, v[kDrive] / 20.0));
  if (moved(kBias) || moved(kShape)) {
    bias_ = static_cast<float>(v[kBias]);
    shape_ = static_cast<float>(v[kShape]);
    // Using the same curve at the bias makes a zero input cancel exactly.
    offset_ = curve(bias_, shape_);
  }
  if (moved(kLowCut)) low_c_ = static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * v[kLowCut] / rate));
  if (moved(kHighCut)) {
    // Places the -3 dB point at the cut: 12 kHz at 48 kHz gives u = 1 and a coefficient of 0.732.
    const double w = std::sin(std::numbers::pi * v[kHighCut] / rate);
    const double u = 2.0 * w * w;
    high_c_ = static_cast<float>(std::sqrt((2.0 + u) * u) - u);
  }
  if (moved(kDrive) || moved(kCompensation) || moved(kGain)) {
    // Drive 7 dB with compensation 0.45 and gain 0 gives -3.15 dB, a factor of 0.696.
    output_gain_ = static_cast<float>(std::pow(10.0, (v[kGain] - std::max(v[kDrive], 0.0) * v[kCompensation]) / 20.0));
  }
  // Must follow the comparisons above, which need the old values.
  std::copy(v.begin(), v.end(), last_.begin());
  mix_value_ = v[kMix];
  mix_ = static_cast<float>(v[kMix]);
}

float Saturation::shape(float s) const noexcept { return curve(s * drive_ + bias_, shape_) - offset_; }

float Saturation::finish_channel(SaturationChannel& ch, float x, float wet) noexcept {
  // Read before overwriting: the slot holds the input from 42 frames ago.
  const float dry = ch.dry[dry_position_];
  ch.dry[dry_position_] = x;
  if (low_c_ != 0.0f) {
    ch.low_state = flushed(ch.low_state + low_c_ * (wet - ch.low_state));
    wet -= ch.low_state;
  } else {
    ch.low_state = 0.0f;
  }
  ch.high_state = flushed(ch.high_state + high_c_ * (wet - ch.high_state));
  wet = ch.high_state;
  // Tested after the filters have run, so their states keep following the signal at mix 0.
  if (mix_value_ == 0.0) return dry;
  wet *= output_gain_;
  if (mix_value_ == 1.0) return wet;
  return dry + mix_ * (wet - dry);
}

Stereo<float> Saturation::process_frame(float left, float right) noexcept {
  // Both channels' 4x paths run together (each with its own bits).
  const Stereo<float> wet = oversample::FourTimesPath::run_pair(halfband_, channels_[0].path, channels_[1].path,
                                                                {left, right}, [this](float s) { return shape(s); });
  const float l = finish_channel(channels_[0], left, wet.left);
  const float r = finish_channel(channels_[1], right, wet.right);
  dry_position_ = dry_position_ == kLatency - 1 ? 0 : dry_position_ + 1;
  return {l, r};
}

void Saturation::reset() noexcept {
  for (SaturationChannel& ch : channels_) {
    ch.path.clear();
    ch.dry.fill(0.0f);
    ch.low_state = 0.0f;
    ch.high_state = 0.0f;
  }
  dry_position_ = 0;
}

}  // namespace qz::fx
