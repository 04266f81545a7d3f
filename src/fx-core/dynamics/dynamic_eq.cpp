/*
 * Moves a bell's gain by the level found in the same band of each channel. update caches the
 * coefficients derived from the settings, and the remaining settings are read from stored_ on each
 * frame. process_frame first brings both envelopes up to date, because stereo linking needs the
 * larger one, and then lets channel_output filter each channel.
 */
#include "fx-core/dynamics/dynamic_eq.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "base/check.hpp"

namespace qz::fx {

namespace {

// Positions in the values span, in the order the class lists them; a change has to be made in both
// places.
enum : std::size_t {
  kFrequency,
  kQ,
  kGain,
  kRange,
  kThreshold,
  kRatio,
  kKnee,
  kAttack,
  kRelease,
  kBlend,
  kDetector,
  kLink,
  kListen,
};

// A NaN counts as changed, so the constructor's NaN fill makes the first update derive every
// coefficient. Comparing bits also tells 0.0 from -0.0.
bool changed(double now, double last) noexcept {
  return std::isnan(now) || std::isnan(last) || std::bit_cast<std::uint64_t>(now) != std::bit_cast<std::uint64_t>(last);
}

float flushed(float x) noexcept { return std::fpclassify(x) == FP_SUBNORMAL ? 0.0f : x; }
double flushed(double x) noexcept { return std::fpclassify(x) == FP_SUBNORMAL ? 0.0 : x; }

// 10 ms at 48 kHz gives 1 - e^(-1/480), about 0.00208 per frame; 0 ms gives 1, an immediate jump.
float one_pole(double ms, float rate) noexcept {
  return static_cast<float>(1.0 - std::exp(-1000.0 / (ms * static_cast<double>(rate))));
}

void flush_subnormal_states(filter::SvfCoefficients& f) noexcept {
  f.flush_states_below(std::numeric_limits<double>::min());
}

}  // namespace

DynamicEq::DynamicEq(float rate, std::span<const double> values) noexcept
    : sidechain_{filter::SvfCoefficients(rate), filter::SvfCoefficients(rate)},
      bell_{filter::SvfCoefficients(rate), filter::SvfCoefficients(rate)},
      rate_(rate) {
  QZ_CHECK(values.size() == kValues, "dynamic EQ descriptor shape");
  stored_.fill(std::numeric_limits<double>::quiet_NaN());
  update(values);
}

void DynamicEq::update(std::span<const double> v) noexcept {
  QZ_CHECK(v.size() == kValues, "dynamic EQ descriptor shape");
  const auto moved = [&](std::size_t i) { return changed(v[i], stored_[i]); };
  if (moved(kFrequency) || moved(kQ)) {
    for (auto& s : sidechain_) s.set_cutoff_q(v[kFrequency], v[kQ]);
  }
  // Ratio 4 gives 0.75 dB of movement per dB over the threshold; ratio 1 gives 0, which turns the
  // movement off.
  if (moved(kRatio)) amount_factor_ = static_cast<float>(1.0 - 1.0 / v[kRatio]);
  if (moved(kAttack)) attack_c_ = one_pole(v[kAttack], rate_);
  if (moved(kRelease)) release_c_ = one_pole(v[kRelease], rate_);
  if (moved(kDetector)) rms_c_ = one_pole(v[kDetector], rate_);
  // Has to come last, since moved compares against the previous values.
  std::copy(v.begin(), v.end(), stored_.begin());
}

void DynamicEq::reset() noexcept {
  for (auto& f : sidechain_) f.reset();
  for (auto& f : bell_) f.reset();
  mean_square_ = {};
  envelope_ = {};
}

float DynamicEq::target_amount(double level) const noexcept {
  const double range = std::fabs(stored_[kRange]);
  if (stored_[kRange] == 0.0 || amount_factor_ == 0.0f) return 0.0f;
  // The floor of 1e-6 is -120 dB and keeps the logarithm finite in silence.
  const double over = 20.0 * std::log10(std::max(level, 1e-6)) - stored_[kThreshold];
  const double w = stored_[kKnee];
  const double a = static_cast<double>(amount_factor_);
  double t = 0.0;
  if (w > 0.0 && std::fabs(over) < w / 2.0) {
    // The quadratic knee starts at 0 for over = -w/2 and meets the straight line at +w/2. With a =
    // 0.75, w = 6 and over = 0 it gives 0.75 x 9 / 12 = 0.5625 dB.
    t = a * (over + w / 2.0) * (over + w / 2.0) / (2.0 * w);
  } else if (over > 0.0) {
    t = a * over;
  }
  return static_cast<float>(std::isnan(t) ? range : std::min(t, range));
}

float DynamicEq::channel_output(std::size_t c, double x, float amount, float larger, double band) noexcept {
  QZ_CHECK(c < 2, "a stereo processor has channels 0 and 1");
  const double range = stored_[kRange];
  // Link 0 keeps the channel's own amount, link 1 takes the larger of the two.
  const double a = static_cast<double>(amount) + stored_[kLink] * static_cast<double>(larger - amount);
  const double magnitude = std::isnan(a) ? std::fabs(range) : std::min(std::fabs(range), a);
  // Amounts carry no direction, so the sign comes from the range: range -6 with amount 4 moves the
  // gain by -4 dB.
  const double dynamic = std::copysign(magnitude, range);
  filter::SvfCoefficients& bell = bell_[c];
  const double lift = bell.set_bell(stored_[kFrequency], stored_[kQ], stored_[kGain] + dynamic);
  const filter::SvfTaps<double> t = bell.step(x);
  double y = x + lift * bell.k() * t.v1;
  if (x == 0.0) flush_subnormal_states(bell);
  y += stored_[kListen] * (band - y);
  return static_cast<float>(y);
}

Stereo<float> DynamicEq::process_frame(float left, float right) noexcept {
  const std::array<double, 2> x{static_cast<double>(left), static_cast<double>(right)};
  std::array<double, 2> band{};
  for (std::size_t c = 0; c < 2; ++c) {
    filter::SvfCoefficients& side = sidechain_[c];
    const filter::SvfTaps<double> t = side.step(x[c]);
    band[c] = side.k() * t.v1;
    mean_square_[c] = flushed(mean_square_[c] + static_cast<double>(rms_c_) * (band[c] * band[c] - mean_square_[c]));
    const double u = std::fabs(band[c]);
    const double blend = stored_[kBlend];
    // Blend 0 skips the arithmetic, because 0 times an infinite mean square would turn the level
    // into NaN.
    const double level = blend == 0.0 ? u : u + blend * (std::sqrt(mean_square_[c]) - u);
    const float target = target_amount(level);
    // A rising target uses the attack, a falling or equal one the release.
    const float g = target > envelope_[c] ? attack_c_ : release_c_;
    envelope_[c] = flushed(envelope_[c] + g * (target - envelope_[c]));
    if (x[c] == 0.0) flush_subnormal_states(side);
  }
  // std::max returns its first argument when a comparison with NaN fails, so only a NaN in channel
  // 0 needs a test. The healthy channel's envelope is then the linked one.
  const float linked = std::isnan(envelope_[0]) ? envelope_[1] : std::max(envelope_[0], envelope_[1]);
  return {channel_output(0, x[0], envelope_[0], linked, band[0]),
          channel_output(1, x[1], envelope_[1], linked, band[1])};
}

}  // namespace qz::fx
