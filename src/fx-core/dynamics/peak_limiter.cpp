/*
 * Limits a stereo pair with one shared gain. Settings are made finite and clamped first, then
 * turned into per-frame coefficients; step derives the gain a frame needs, attacks at once or
 * holds and releases, and clamps the result. process_frame and process_block both go through step,
 * the block version passing over quiet groups at rest without touching them.
 */
#include "fx-core/dynamics/peak_limiter.hpp"

#include <algorithm>
#include <cmath>

#include "base/convert.hpp"
#include "fx-core/history/lanes.hpp"

namespace qz::fx {

namespace {

float finite_or(float value, float fallback) noexcept { return std::isfinite(value) ? value : fallback; }

float clean(float x) noexcept { return std::isfinite(x) ? x : 0.0f; }

}  // namespace

// The fallback runs before the clamp, so infinity gives the default and not the nearest limit: a
// ceiling of +infinity becomes -0.445528 dB, not 0 dB.
PeakLimiterSettings PeakLimiterSettings::sanitise() const noexcept {
  return {std::clamp(finite_or(ceiling_db, PeakLimiter::kDefaultCeilingDb), -18.0f, 0.0f),
          std::clamp(finite_or(release_ms, 60.0f), 5.0f, 1000.0f), std::clamp(finite_or(hold_ms, 0.0f), 0.0f, 100.0f),
          std::clamp(finite_or(program_percent, 0.0f), 0.0f, 100.0f)};
}

PeakLimiter::PeakLimiter(float sample_rate, const PeakLimiterSettings& raw) noexcept {
  const PeakLimiterSettings s = raw.sanitise();
  const float linear = s.ceiling_db == kDefaultCeilingDb ? kDefaultCeiling : std::pow(10.0f, s.ceiling_db / 20.0f);
  ceiling_ = std::clamp(finite_or(linear, kDefaultCeiling), 0.01f, 1.0f);
  // Has to be set before set_release and the hold and program lines, which divide or multiply by
  // it.
  rate_ = std::clamp(finite_or(sample_rate, 48000.0f), kMinimumRate, kMaximumRate);
  set_release(s.release_ms);
  // 10 ms at 48 kHz gives 480 frames.
  hold_samples_ = base::round_saturate<std::uint32_t>(s.hold_ms * rate_ / 1000.0f);
  program_ = s.program_percent * 0.01f;
  program_coeff_ = 1.0f - std::exp(-1.0f / (0.12f * rate_));
}

void PeakLimiter::set_release(float release_ms) noexcept {
  const float ms = std::clamp(finite_or(release_ms, 60.0f), 1.0f, 5000.0f);
  // 60 ms at 48 kHz is a time constant of 2880 frames; the slow coefficient below uses 17280.
  release_fast_ = 1.0f - std::exp(-1.0f / (ms * rate_ / 1000.0f));
  release_slow_ = 1.0f - std::exp(-1.0f / (6.0f * ms * rate_ / 1000.0f));
}

void PeakLimiter::set(float ceiling, float release_ms) noexcept {
  ceiling_ = std::clamp(finite_or(ceiling, kDefaultCeiling), 0.01f, 1.0f);
  set_release(release_ms);
}

[[gnu::always_inline]] inline Stereo<float> PeakLimiter::step(PeakLimiter& p, float left, float right) noexcept {
  left = clean(left);
  right = clean(right);
  const float peak = std::max(std::fabs(left), std::fabs(right));
  // Exactly 1 while the peak is within the ceiling, otherwise the gain that brings it there: 0.95
  // / 1.9 = 0.5. The ceiling is at least 0.01, so the divisor is never 0.
  const float target = p.ceiling_ / std::max(p.ceiling_, peak);
  if (p.program_ > 0.0f)
    p.program_level_ += (std::min(2.0f * (1.0f - target), 1.0f) - p.program_level_) * p.program_coeff_;
  // Equality counts as an attack too, so a steady peak keeps rearming the hold.
  if (target < 1.0f && target <= p.gain_) {
    p.gain_ = target;
    p.hold_counter_ = p.hold_samples_;
  } else if (p.hold_counter_ > 0) {
    --p.hold_counter_;
  } else {
    // Moves from the fast to the slow coefficient as program share and program level approach 1.
    const float k = p.release_fast_ + (p.release_slow_ - p.release_fast_) * p.program_ * p.program_level_;
    const double g = p.gain_ + (1.0 - p.gain_) * static_cast<double>(k);
    // The release may not rise past the gain the current peak allows.
    p.gain_ = std::isnan(g) ? target : std::min(static_cast<double>(target), g);
  }
  // The exponential only approaches 1; the snap ends it and lets process_block use its path for
  // resting state again.
  if (target == 1.0f && p.gain_ > kUnityThreshold) p.gain_ = 1.0;
  const float gain = static_cast<float>(p.gain_);
  // Catches products that rounding leaves just above the ceiling.
  return {std::clamp(left * gain, -p.ceiling_, p.ceiling_), std::clamp(right * gain, -p.ceiling_, p.ceiling_)};
}

Stereo<float> PeakLimiter::process_frame(float left, float right) noexcept { return step(*this, left, right); }

void PeakLimiter::process_block(float* left, float* right, std::size_t n) noexcept {
  // A local copy: its state stays in registers, where the samples' stores
  // could otherwise reach the members.
  PeakLimiter p = *this;
  std::size_t i = 0;
  // At rest (unity gain, no hold, no program release), a frame whose peak
  // is within the ceiling leaves every state as it is and passes through:
  // its target is exactly 1, the release gives 1 + 0 k = 1, and the clamp
  // keeps the sample. Such frames are found four at a time.
  if (p.gain_ == 1.0 && p.hold_counter_ == 0 && p.program_ == 0.0f && std::isfinite(p.program_level_) &&
      std::isfinite(p.release_fast_) && std::isfinite(p.release_slow_)) {
    using lanes::Quad;
    using Bits = std::int32_t __attribute__((vector_size(16)));
    const Quad ceiling = Quad{} + p.ceiling_;
    // Clearing the sign bit gives the magnitude; NaN and infinity fail the comparison and so reach
    // step, which zeroes them.
    const auto within = [&ceiling](Quad x) {
      return reinterpret_cast<Quad>(reinterpret_cast<Bits>(x) & 0x7fffffff) <= ceiling;
    };
    for (; i + 4 <= n; i += 4) {
      const Bits ok = within(lanes::load<Quad>(left + i)) & within(lanes::load<Quad>(right + i));
      // Leaves i at the start of the failing group; the rest of the block then runs frame by
      // frame.
      if (!(ok[0] && ok[1] && ok[2] && ok[3])) break;
    }
  }
  for (; i < n; ++i) {
    const Stereo<float> y = step(p, left[i], right[i]);
    left[i] = y.left;
    right[i] = y.right;
  }
  *this = p;
}

void PeakLimiter::reset() noexcept {
  gain_ = 1.0;
  hold_counter_ = 0;
  program_level_ = 0.0f;
}

}  // namespace qz::fx
