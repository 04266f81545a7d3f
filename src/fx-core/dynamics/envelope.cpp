/*
 * Sweeps a state-variable filter by the level of the input and mixes the result with the dry
 * signal. For each frame the input passes the cut filters, feeds one follower per channel, and the
 * linked envelopes become two cutoffs that filter_channel then uses. update recomputes the derived
 * values whose settings moved, and direction and listen glide through smoothers. Both followers
 * must run before either cutoff is computed, because linking needs the larger envelope.
 */
#include "fx-core/dynamics/envelope.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "base/check.hpp"

namespace qz::fx {

namespace {

// Indices into the values span and v_; the order is part of the contract with the caller that
// fills the span.
enum : std::size_t {
  kFrequency,
  kSpan,
  kQ,
  kMix,
  kMorph,
  kDirection,
  kBody,
  kGain,
  kThreshold,
  kAttack,
  kRelease,
  kContour,
  kLink,
  kLowCut,
  kHighCut,
  kBlend,
  kDetector,
  kListen,
};

constexpr double kDirectionGlideMs = 5.0;
constexpr double kListenGlideMs = 4.0;

// Compares bits, so a NaN that stays the same is no change, while 0.0 and -0.0 differ.
bool differs(double a, double b) noexcept { return std::bit_cast<std::uint64_t>(a) != std::bit_cast<std::uint64_t>(b); }

// 1 - exp(-1000 / (t x rate)) in binary32 precision.
double coefficient(double ms, float rate) noexcept {
  return static_cast<double>(1.0f - std::exp(-1000.0f / (static_cast<float>(ms) * rate)));
}

// A NaN fails the comparison and passes through unchanged.
double floor_to_zero(double x, double floor) noexcept { return x < floor ? 0.0 : x; }

void flush_subnormal_states(filter::SvfCoefficients& f) noexcept {
  f.flush_states_below(std::numeric_limits<double>::min());
}

}  // namespace

// Derives everything from the first values, with the cutoffs applied at once because no frame has
// run yet. The peak decay has a time constant of 8 ms: at 48 kHz a peak falls to 1/e in 384
// frames.
EnvelopeFilter::EnvelopeFilter(float rate, std::span<const double> values)
    : rate_(rate),
      sidechain_(static_cast<double>(rate)),
      body_{filter::SvfCoefficients(rate), filter::SvfCoefficients(rate)},
      main_{filter::SvfCoefficients(rate), filter::SvfCoefficients(rate)},
      peak_decay_(std::exp(-1.0 / (0.008 * static_cast<double>(rate)))) {
  QZ_CHECK(values.size() == kValues, "envelope filter descriptor shape");
  // Holds from a rate of about 44.5 Hz upward and keeps the upper limit in set_range from dropping
  // below its 20 Hz floor.
  QZ_CHECK(0.45 * static_cast<double>(rate) >= 20.0, "the base cutoff's range needs 0.45 x rate >= 20 Hz");
  std::copy(values.begin(), values.end(), v_.begin());
  sidechain_.set_cutoffs(v_[kLowCut], v_[kHighCut], false);
  for (auto& b : body_) b.set_cutoff_q(v_[kBody], kBodyQ);
  set_times(true, true, true);
  set_range();
  wet_gain_ = std::pow(10.0, v_[kGain] / 20.0);
  sensitivity_ = std::pow(10.0, v_[kThreshold] / 20.0);
  direction_ = ParameterSmoother(v_[kDirection], kDirectionGlideMs, static_cast<double>(rate));
  listen_ = ParameterSmoother(v_[kListen], kListenGlideMs, static_cast<double>(rate));
}

void EnvelopeFilter::set_times(bool attack, bool release, bool detector) noexcept {
  if (attack) attack_c_ = coefficient(v_[kAttack], rate_);
  if (release) release_c_ = coefficient(v_[kRelease], rate_);
  if (detector) rms_c_ = coefficient(v_[kDetector], rate_);
}

// The span is in octaves: a base of 200 Hz and a span of 3 give a top of 1600 Hz, capped at 0.45 x
// rate.
void EnvelopeFilter::set_range() noexcept {
  const double limit = 0.45 * static_cast<double>(rate_);
  base_ = std::min(limit, std::max(20.0, v_[kFrequency]));
  if (std::isnan(base_)) base_ = limit;
  const double top = base_ * std::exp2(v_[kSpan]);
  top_ = std::isnan(top) ? limit : std::min(limit, top);
}

void EnvelopeFilter::update(std::span<const double> values) noexcept {
  QZ_CHECK(values.size() == kValues, "envelope filter descriptor shape");
  bool any = false;
  std::array<bool, kValues> moved{};
  for (std::size_t i = 0; i < kValues; ++i) {
    // Must run before the copy below, which overwrites the old values.
    moved[i] = differs(values[i], v_[i]);
    any = any || moved[i];
  }
  if (!any) return;
  std::copy(values.begin(), values.end(), v_.begin());
  set_times(moved[kAttack], moved[kRelease], moved[kDetector]);
  if (moved[kLowCut] || moved[kHighCut]) sidechain_.set_cutoffs(v_[kLowCut], v_[kHighCut], true);
  if (moved[kBody]) {
    for (auto& b : body_) b.set_cutoff_q(v_[kBody], kBodyQ);
  }
  if (moved[kFrequency] || moved[kSpan]) set_range();
  if (moved[kThreshold]) sensitivity_ = std::pow(10.0, v_[kThreshold] / 20.0);
  if (moved[kGain]) wet_gain_ = std::pow(10.0, v_[kGain] / 20.0);
  // A non-finite value never reaches the smoother, which keeps its previous target.
  if (std::isfinite(v_[kDirection])) direction_.target = v_[kDirection];
  if (std::isfinite(v_[kListen])) listen_.target = v_[kListen];
}

// Clears the signal history and ends running glides at their targets; the settings and the
// coefficients derived from them stay.
void EnvelopeFilter::reset() noexcept {
  for (auto& f : body_) f.reset();
  for (auto& f : main_) f.reset();
  sidechain_.settle();
  followers_ = {};
  direction_.settle();
  listen_.settle();
}

double EnvelopeFilter::follow(EnvelopeFollower& f, double s) const noexcept {
  const double decayed = peak_decay_ * f.peak;
  const double rectified = std::fabs(s);
  // The peak rises at once and decays exponentially. A NaN sample counts as no new peak, as
  // std::max would otherwise return the NaN.
  f.peak = std::isnan(rectified) ? decayed : std::max(rectified, decayed);
  f.mean_square += rms_c_ * (s * s - f.mean_square);
  // Blend 0 follows the peak and blend 1 the root mean square.
  const double level = f.peak + v_[kBlend] * (std::sqrt(std::max(f.mean_square, 0.0)) - f.peak);
  f.envelope += (level > f.envelope ? attack_c_ : release_c_) * (level - f.envelope);
  // The floors end the decay in silence at exact zeros, long before subnormal numbers. The mean
  // square's floor is the square of the other two.
  f.envelope = floor_to_zero(f.envelope, 1e-15);
  f.peak = floor_to_zero(f.peak, 1e-15);
  f.mean_square = floor_to_zero(f.mean_square, 1e-30);
  return f.envelope;
}

double EnvelopeFilter::cutoff(double own, double larger, double direction) const noexcept {
  const double e = own + v_[kLink] * (larger - own);
  // Maps the envelope to 0..1, with 0.5 where it equals the sensitivity.
  double n = e / (sensitivity_ + e);
  // Contour bends n toward a smoothstep curve that keeps 0, 0.5 and 1 in place; at full contour
  // 0.25 becomes 0.15625.
  n += v_[kContour] * ((3.0 - 2.0 * n) * n * n - n);
  // Direction 0 sweeps upward with n, and direction 1 uses 1 - n and sweeps downward. The sweep is
  // even in octaves: base 200, top 1600 and n = 0.5 give about 566 Hz.
  return base_ * std::pow(top_ / base_, n + (1.0 - 2.0 * n) * direction);
}

double EnvelopeFilter::filter_channel(std::size_t c, double x, double side, double listen) noexcept {
  QZ_CHECK(c < 2, "a stereo processor has channels 0 and 1");
  filter::SvfCoefficients& main = main_[c];
  main.set_cutoff_q(static_cast<double>(cutoff_[c]), v_[kQ]);
  const filter::SvfTaps<double> t = main.step(x);
  flush_subnormal_states(main);
  const double band = main.k() * t.v1;
  const double low = t.v2;
  // Low, band and high add up to x, so the high output needs no tap of its own.
  const double high = x - band - low;
  const double m = v_[kMorph];
  // Morph -1 is the low output, 0 the band and 1 the high, with linear blends between them.
  const double wet = band + std::fabs(m) * ((m < 0.0 ? low : high) - band);
  const double diff = wet * wet_gain_ - x;
  filter::SvfCoefficients& body = body_[c];
  const filter::SvfTaps<double> b = body.step(diff);
  flush_subnormal_states(body);
  const double mix = v_[kMix];
  // Comes after both filters have stepped, so their states follow the input while the mix is 0 and
  // raising it later does not start from stale states. Returning x keeps the dry signal exact.
  if (mix == 0.0 && listen == 0.0) return x;
  const double protection = std::min(v_[kBody] / 20.0, 1.0);
  // Subtracting the band and low outputs leaves the high-passed part of the difference, so lows
  // under the body frequency stay dry. The protection is full from 20 Hz up; a body of 10 Hz
  // applies half of it.
  double y = x + mix * (diff - protection * (body.k() * b.v1 + b.v2));
  y += listen * (side - y);
  return y;
}

Stereo<float> EnvelopeFilter::process_frame(float left, float right) noexcept {
  const Stereo<double> s = sidechain_.process({static_cast<double>(left), static_cast<double>(right)});
  const std::array<double, 2> side{s.left, s.right};
  const double e0 = follow(followers_[0], side[0]);
  const double e1 = follow(followers_[1], side[1]);
  // Picks the other channel's envelope when the first is NaN, since std::max would return its
  // first argument then.
  const double linked = std::isnan(e0) ? e1 : std::max(e0, e1);
  // Each smoother steps once per frame and both channels share the value; a step per channel would
  // double the glide's speed and split the two sides.
  const double d = direction_.step();
  cutoff_[0] = static_cast<float>(cutoff(e0, linked, d));
  cutoff_[1] = static_cast<float>(cutoff(e1, linked, d));
  const double l = listen_.step();
  const double y0 = filter_channel(0, static_cast<double>(left), side[0], l);
  const double y1 = filter_channel(1, static_cast<double>(right), side[1], l);
  return {static_cast<float>(y0), static_cast<float>(y1)};
}

}  // namespace qz::fx
