/*
 * Runs a two-band tremolo one frame at a time. update() compares the incoming values with the
 * stored ones and derives again the coefficients they feed; process_frame() reads those
 * coefficients together with stored_. Within a frame the phase gives four LFO values, the lamp
 * smooths them, the pick detector sets the depth reduction, and channel() splits and modulates
 * each side. process() loops over process_frame(), so both routes advance the same state and need
 * frames in time order.
 */
#include "fx-core/tremolo/harmonic.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "base/check.hpp"
#include "fx-core/studio/common.hpp"

namespace qz::fx {

namespace {

// Slots of the value span and of stored_; their order must match the list above kValues.
enum : std::size_t {
  kRate,
  kLowDepth,
  kHighDepth,
  kMix,
  kBeats,
  kShape,
  kWidth,
  kLampMs,
  kBandPhase,
  kStereoPhase,
  kCrossover,
  kLowTrim,
  kHighTrim,
  kGainDb,
  kProtection,
  kThreshold,
  kRelease
};

constexpr double kStateFloor = 1e-25;

double floored(double x) noexcept { return std::fabs(x) < kStateFloor ? 0.0 : x; }

}  // namespace

HarmonicTremolo::HarmonicTremolo(float sample_rate, std::span<const double> values) noexcept
    : sample_rate_(sample_rate) {
  // NaN differs in bits from every ordinary number, so the first update() derives all the
  // coefficients.
  stored_.fill(std::numeric_limits<double>::quiet_NaN());
  fixed_poles();
  update(values);
}

void HarmonicTremolo::fixed_poles() noexcept {
  const auto sr = static_cast<double>(sample_rate_);
  fast_pole_ = std::exp(-1.0 / (0.007 * sr));
  slow_coefficient_ = 1.0 - std::exp(-1.0 / (0.029 * sr));
}

void HarmonicTremolo::update(std::span<const double> values) noexcept {
  QZ_CHECK(values.size() == kValues, "harmonic tremolo descriptor shape");
  std::array<bool, kValues> changed{};
  bool any = false;
  for (std::size_t i = 0; i < kValues; ++i) {
    changed[i] = studio::differs(values[i], stored_[i]);
    any = any || changed[i];
  }
  if (!any) return;
  const auto sr = static_cast<double>(sample_rate_);
  if (changed[kLampMs]) {
    const double t = values[kLampMs];
    if (t == 0.0) {
      lamp_rise_ = lamp_fall_ = 1.0;
    } else {
      // A 4 ms lamp at 48000 Hz closes about 0.0052 of the gap per frame when rising and 0.0022
      // when falling.
      lamp_rise_ = static_cast<float>(1.0f - std::exp(-1000.0f / (static_cast<float>(t) * sample_rate_)));
      lamp_fall_ = static_cast<float>(1.0f - std::exp(-1000.0f / (2.35f * static_cast<float>(t) * sample_rate_)));
    }
  }
  if (changed[kCrossover]) {
    const double g = std::tan(std::numbers::pi * values[kCrossover] / sr);
    crossover_coefficient_ = g / (1.0 + g);
  }
  if (changed[kLowTrim] || changed[kHighTrim] || changed[kGainDb]) {
    low_gain_ = studio::db_to_gain(values[kLowTrim] + values[kGainDb]);
    high_gain_ = studio::db_to_gain(values[kHighTrim] + values[kGainDb]);
  }
  if (changed[kThreshold]) floor_gain_ = studio::db_to_gain(values[kThreshold]);
  if (changed[kRelease]) recovery_pole_ = std::exp(-1000.0 / (values[kRelease] * sr));
  std::copy(values.begin(), values.end(), stored_.begin());
}

// stored_ and the coefficients derived from it survive, so the next frame needs no update() first.
void HarmonicTremolo::reset() noexcept {
  phase_ = 0.0;
  started_ = false;
  lamp_ = {};
  crossover_state_ = {};
  fast_ = slow_ = hold_ = 0.0;
  fixed_poles();
}

double HarmonicTremolo::lfo(double phase, double offset, double symmetry, double shape) noexcept {
  // fmod keeps the sign: 0.1 - 0.6 gives -0.5, which the next line turns into 0.5.
  double a = std::fmod(phase + offset, 1.0);
  if (a < 0.0) a += 1.0;
  // The first half-wave fills the `symmetry` share of the cycle: with 0.25, a = 0.125 maps to r =
  // 0.25.
  const double r = a < symmetry ? 0.5 * a / symmetry : 0.5 + 0.5 * (a - symmetry) / (1.0 - symmetry);
  const double c = std::cos(2.0 * std::numbers::pi * r);
  return c + shape * (7.0 * c / (6.0 * std::fabs(c) + 1.0) - c);
}

double HarmonicTremolo::channel(double x, double& state, const BandControls& c) noexcept {
  // With x = 1, state = 0 and coefficient 0.25, low is 0.25, high 0.75 and the new state 0.5. The
  // state moves before the mix test, so it stays current at mix 0.
  const double d = (x - state) * c.coefficient;
  const double low = state + d;
  state = floored(low + d);
  const double high = x - low;
  if (c.mix == 0.0) return x;
  const double k = c.depth_scale * 0.5;
  // At LFO -1, depth 0.64 and depth scale 1 the gain is 1 - 2 * 0.64 * 0.5 = 0.36, before the
  // trim.
  const double low_gain = (1.0 - (1.0 - c.low_lfo) * c.low_depth * k) * c.low_trim;
  const double high_gain = (1.0 - (1.0 - c.high_lfo) * c.high_depth * k) * c.high_trim;
  const double y = low * low_gain + high * high_gain - x;
  if (y == 0.0) return x;
  return x + c.mix * y;
}

double HarmonicTremolo::rate_hz(double tempo) const noexcept {
  const double b = stored_[kBeats];
  // The tempo is held to 20..480; a NaN tempo becomes 20 because max returns its first argument
  // then.
  if (b > 0.0) return std::min(480.0, std::max(20.0, tempo)) / (60.0 * b);
  return stored_[kRate];
}

double HarmonicTremolo::duck() const noexcept { return 1.0 - stored_[kProtection] * hold_; }

Stereo<float> HarmonicTremolo::process_frame(float left, float right, double tempo) noexcept {
  // 1-2. Four LFO values at this frame's phase.
  const double p = phase_;
  const double next = phase_ + rate_hz(tempo) / static_cast<double>(sample_rate_);
  phase_ = next - std::floor(next);
  const double band = stored_[kBandPhase] / 360.0;
  const double stereo = stored_[kStereoPhase] / 360.0;
  // Order: left low, left high, right low, right high; the lamp_ indices below rely on it.
  const std::array<double, 4> offsets{0.0, band, stereo, (stored_[kBandPhase] + stored_[kStereoPhase]) / 360.0};

  // 3. Optical smoothing.
  const bool smooth = started_ && !(lamp_rise_ == 1.0 && lamp_fall_ == 1.0);
  for (std::size_t i = 0; i < 4; ++i) {
    const double v = lfo(p, offsets[i], stored_[kWidth], stored_[kShape]);
    if (smooth) {
      lamp_[i] += (lamp_[i] > v ? lamp_fall_ : lamp_rise_) * (v - lamp_[i]);
    } else {
      lamp_[i] = v;
    }
  }
  started_ = true;

  // 4. Pick protection.
  const double peak = static_cast<double>(studio::larger(std::fabs(left), std::fabs(right)));
  fast_ = std::max(fast_ * fast_pole_, peak);
  slow_ += slow_coefficient_ * (fast_ - slow_);
  // After silence, a peak of 1 with a floor of 0.01 gives about 0.989 here, and the next line caps
  // 1.96 at 1. A steady level lets slow_ catch up and brings this to 0.
  double t = std::max(0.0, fast_ - 1.28 * slow_ - floor_gain_);
  t = std::min(2.0 * t / (fast_ + floor_gain_), 1.0);
  hold_ = std::max(hold_ * recovery_pole_, t);
  fast_ = floored(fast_);
  slow_ = floored(slow_);
  hold_ = floored(hold_);

  // 5. Bands.
  BandControls c{crossover_coefficient_, lamp_[0], lamp_[1],     low_gain_, high_gain_, stored_[kLowDepth],
                 stored_[kHighDepth],    duck(),   stored_[kMix]};
  const double yl = channel(static_cast<double>(left), crossover_state_[0], c);
  c.low_lfo = lamp_[2];
  c.high_lfo = lamp_[3];
  const double yr = channel(static_cast<double>(right), crossover_state_[1], c);
  return {static_cast<float>(yl), static_cast<float>(yr)};
}

void HarmonicTremolo::process(dsp::ConstStereoBlock input, dsp::StereoBlock output, double tempo) noexcept {
  const std::size_t n = std::min(input.size(), output.size());
  for (std::size_t i = 0; i < n; ++i) {
    const Stereo<float> y = process_frame(input.left[i], input.right[i], tempo);
    output.left[i] = y.left;
    output.right[i] = y.right;
  }
}

}  // namespace qz::fx
