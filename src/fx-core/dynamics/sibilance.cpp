/*
 * Turns thirteen control values into filter, detector and gain settings, then reduces sibilance in
 * a stereo frame. update() derives again just the groups whose values moved and keeps the raw
 * values in stored_, from which the link, split, mix and listen settings are read while
 * processing. process_frame() runs detect_band() on both channels first, since the linked level
 * needs both, and then channel_output() on each. Levels are kept as mean squares in level_ and
 * turned into decibels for the gain computer.
 */
#include "fx-core/dynamics/sibilance.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "base/check.hpp"

namespace qz::fx {

namespace {

enum : std::size_t {
  kFrequency,
  kQ,
  kThreshold,
  kRatio,
  kRange,
  kAttack,
  kRelease,
  kKnee,
  kDetector,
  kLink,
  kSplit,
  kMix,
  kListen,
};

bool changed(double now, double last) noexcept {
  return std::isnan(now) || std::isnan(last) || std::bit_cast<std::uint64_t>(now) != std::bit_cast<std::uint64_t>(last);
}

float flushed(float x) noexcept { return std::fpclassify(x) == FP_SUBNORMAL ? 0.0f : x; }

// The gain channels start at the compressor defaults.
constexpr CompressorChannel::Settings kStart{};

}  // namespace

DeEsser::DeEsser(float rate, std::span<const double> values) noexcept
    : band_{filter::SvfCoefficients(rate), filter::SvfCoefficients(rate)},
      channels_{CompressorChannel(rate, kStart), CompressorChannel(rate, kStart)},
      rate_(rate) {
  QZ_CHECK(values.size() == kValues, "de-esser descriptor shape");
  // Not-a-number counts as a change in changed(), so this fill makes the update() below derive
  // every group once.
  stored_.fill(std::numeric_limits<double>::quiet_NaN());
  update(values);
}

void DeEsser::update(std::span<const double> v) noexcept {
  QZ_CHECK(v.size() == kValues, "de-esser descriptor shape");
  const auto moved = [&](std::size_t i) { return changed(v[i], stored_[i]); };
  if (moved(kFrequency) || moved(kQ)) {
    for (auto& b : band_) b.set_cutoff_q(v[kFrequency], v[kQ]);
  }
  if (moved(kThreshold) || moved(kRatio) || moved(kRange) || moved(kAttack) || moved(kRelease) || moved(kKnee)) {
    const CompressorChannel::Settings s{static_cast<float>(v[kThreshold]), static_cast<float>(v[kRatio]),
                                        static_cast<float>(v[kAttack]),    static_cast<float>(v[kRelease]),
                                        static_cast<float>(v[kKnee]),      0.0f};
    for (auto& c : channels_) c.update(s);
    // Range is taken as decibels of reduction: 10 gives 10^-0.5, about 0.316, and 0 gives exactly
    // 1, which rules out any reduction.
    floor_gain_ = static_cast<float>(std::pow(10.0, -0.05 * v[kRange]));
  }
  if (moved(kDetector)) {
    rms_c_ = static_cast<float>(1.0 - std::exp(-1000.0 / (v[kDetector] * static_cast<double>(rate_))));
  }
  std::copy(v.begin(), v.end(), stored_.begin());
}

void DeEsser::reset() noexcept {
  for (auto& b : band_) b.reset();
  level_ = {};
  for (auto& c : channels_) c.clear_state();
}

float DeEsser::detect_band(std::size_t c, float x) noexcept {
  QZ_CHECK(c < 2, "a stereo processor has channels 0 and 1");
  const filter::SvfTaps<double> t = band_[c].step(static_cast<double>(x));
  // The band output v1 peaks at 1/k, so scaling by k gives the centre frequency unity gain
  // whatever the Q.
  const auto b = static_cast<float>(band_[c].k() * t.v1);
  level_[c] = flushed(level_[c] + rms_c_ * (b * b - level_[c]));
  return b;
}

float DeEsser::channel_output(std::size_t c, float x, float b, float linked) noexcept {
  QZ_CHECK(c < 2, "a stereo processor has channels 0 and 1");
  const auto link = static_cast<float>(stored_[kLink]);
  const float l = level_[c] + link * (linked - level_[c]);
  const float db = level_to_db(std::sqrt(std::max(l, 0.0f)));
  (void)channels_[c].step_gain(db);
  const float raw = channels_[c].linear_gain();
  // A not-a-number gain falls to the floor, the strongest reduction the range permits.
  const float g = std::isnan(raw) ? floor_gain_ : std::max(floor_gain_, raw);
  const double xd = static_cast<double>(x);
  const double bd = static_cast<double>(b);
  // Split 0 scales the whole signal, g x at full mix; split 1 scales the band alone, x + (g - 1)
  // b. With x = 0.5, b = 0.2, g = 0.5 and mix 1 these give 0.25 and 0.4.
  double out = xd + (static_cast<double>(g) - 1.0) * (xd + stored_[kSplit] * (bd - xd)) * stored_[kMix];
  out += stored_[kListen] * (bd - out);
  return static_cast<float>(out);
}

Stereo<float> DeEsser::process_frame(float left, float right) noexcept {
  const float b0 = detect_band(0, left);
  const float b1 = detect_band(1, right);
  const float linked = std::isnan(level_[0]) ? level_[1] : std::max(level_[0], level_[1]);
  return {channel_output(0, left, b0, linked), channel_output(1, right, b1, linked)};
}

}  // namespace qz::fx
