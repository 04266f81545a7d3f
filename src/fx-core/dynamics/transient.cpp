/*
 * Shapes transients by following each channel's magnitude with two one-pole envelopes of different
 * times and turning their difference into a gain. derive() computes coefficients from v_, which
 * must already hold the new values. process_frame() advances the envelopes of both channels before
 * taking the larger ones, then lets channel_gain() read them without changing state. The link, the
 * mix and the two shaping gains are read directly from v_, so they need no derivation.
 */
#include "fx-core/dynamics/transient.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "base/check.hpp"

namespace qz::fx {

namespace {

enum : std::size_t { kAttackGain, kSustainGain, kAttackMs, kReleaseMs, kLink, kLowCut, kGainDb, kMix };

bool differs(double a, double b) noexcept { return std::bit_cast<std::uint64_t>(a) != std::bit_cast<std::uint64_t>(b); }

// Zero and subnormal states are stored as 0.
float flushed(float x) noexcept { return std::fpclassify(x) == FP_SUBNORMAL ? 0.0f : x; }

// The larger value; a not-a-number left value takes the right one.
float larger(float left, float right) noexcept { return std::isnan(left) ? right : std::max(left, right); }

float one_pole(double ms, float rate) noexcept {
  return static_cast<float>(1.0 - std::exp(-1000.0 / (ms * static_cast<double>(rate))));
}

}  // namespace

TransientShaper::TransientShaper(float rate, std::span<const double> values) noexcept : rate_(rate) {
  QZ_CHECK(values.size() == kValues, "transient shaper descriptor shape");
  std::copy(values.begin(), values.end(), v_.begin());
  derive(true, true, true);
}

void TransientShaper::derive(bool times, bool cut, bool gain) noexcept {
  if (times) {
    fast_c_ = one_pole(v_[kAttackMs], rate_);
    slow_c_ = one_pole(v_[kReleaseMs], rate_);
  }
  if (cut) {
    // A low cut of 0 Hz gives exactly 0, which process_frame() takes as the sign to skip the
    // high-pass.
    cut_c_ = static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * v_[kLowCut] / static_cast<double>(rate_)));
  }
  if (gain) out_gain_ = static_cast<float>(std::pow(10.0, v_[kGainDb] * 0.05));
}

void TransientShaper::update(std::span<const double> values) noexcept {
  QZ_CHECK(values.size() == kValues, "transient shaper descriptor shape");
  // Compared before the copy below overwrites v_; afterwards every value would look unchanged. The
  // test is by bits, so a change from 0.0 to -0.0 counts.
  const bool times = differs(values[kAttackMs], v_[kAttackMs]) || differs(values[kReleaseMs], v_[kReleaseMs]);
  const bool cut = differs(values[kLowCut], v_[kLowCut]);
  const bool gain = differs(values[kGainDb], v_[kGainDb]);
  std::copy(values.begin(), values.end(), v_.begin());
  derive(times, cut, gain);
}

void TransientShaper::reset() noexcept {
  cut_ = {};
  fast_ = {};
  slow_ = {};
}

float TransientShaper::channel_gain(std::size_t channel, float x, float linked_fast, float linked_slow) const noexcept {
  QZ_CHECK(channel < 2, "a stereo processor has channels 0 and 1");
  const auto link = static_cast<float>(v_[kLink]);
  const float f = fast_[channel] + link * (linked_fast - fast_[channel]);
  const float s = slow_[channel] + link * (linked_slow - slow_[channel]);
  // The difference relative to the mean of both envelopes, so the shaping hardly depends on
  // loudness except near silence, where the 0.0001 prevents 0/0. With f = 0.3 and s = 0.1 it is
  // just under 1, nearly the full attack gain.
  const float t = 2.0f * (f - s) / (f + s + 0.0001f);
  const double gain_db = v_[kAttackGain] * static_cast<double>(std::clamp(t, 0.0f, 1.0f)) +
                         v_[kSustainGain] * static_cast<double>(std::clamp(-t, 0.0f, 1.0f));
  return x * static_cast<float>(std::pow(10.0, gain_db * 0.05)) * out_gain_;
}

Stereo<float> TransientShaper::process_frame(float left, float right) noexcept {
  const std::array<float, 2> x{left, right};
  for (std::size_t c = 0; c < 2; ++c) {
    float in = std::fabs(x[c]);
    if (cut_c_ != 0.0f) {
      cut_[c] = flushed(cut_[c] + cut_c_ * (x[c] - cut_[c]));
      in = std::fabs(x[c] - cut_[c]);
    }
    fast_[c] = flushed(fast_[c] + fast_c_ * (in - fast_[c]));
    slow_[c] = flushed(slow_[c] + slow_c_ * (in - slow_[c]));
  }
  const float linked_fast = larger(fast_[0], fast_[1]);
  const float linked_slow = larger(slow_[0], slow_[1]);
  const double mix = v_[kMix];
  // Returned after the envelopes have moved, so raising the mix later finds them current. The
  // input passes unchanged, without the output gain.
  if (mix == 0.0) return {left, right};
  std::array<float, 2> y{};
  for (std::size_t c = 0; c < 2; ++c) {
    const float shaped = channel_gain(c, x[c], linked_fast, linked_slow);
    y[c] = static_cast<float>(static_cast<double>(x[c]) * (1.0 - mix) + static_cast<double>(shaped) * mix);
  }
  return {y[0], y[1]};
}

}  // namespace qz::fx
