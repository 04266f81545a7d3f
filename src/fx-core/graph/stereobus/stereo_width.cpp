/*
 * Turns a stereo frame into mid and side, shapes the side with a bass highpass, a high shelf and
 * the width, then rebuilds left and right through a monitor mix and an output gain. update
 * sanitises the raw values and recomputes only the settings that differ from the stored ones;
 * on/off, slope and monitor changes go through linear ramps that process_frame advances once per
 * frame. When every stage but the width is neutral, a short binary32 form replaces the full path,
 * and process_block runs it four frames at a time.
 */
#include "fx-core/graph/stereobus/stereo_width.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/convert.hpp"
#include "fx-core/history/lanes.hpp"

namespace qz::fx {

namespace {

constexpr double kPi = 3.141592653589793;

float clamp_rate(float rate) noexcept { return std::isfinite(rate) ? std::clamp(rate, 8000.0f, 384000.0f) : 48000.0f; }

// A trim in dB: tiny magnitudes are exactly 0; non-finite values take the default 0.
double trim_db(double v, double low, double high) noexcept {
  if (!std::isfinite(v) || std::fabs(v) < 1e-9) return 0.0;
  return std::clamp(v, low, high);
}

double mode(double v, double high) noexcept { return std::isfinite(v) ? std::clamp(std::round(v), 0.0, high) : 0.0; }

// Values compare unequal when either is NaN.
bool changed(double a, double b) noexcept { return !(a == b); }

}  // namespace

StereoWidthParams StereoWidthParams::from_values(std::span<const double> values, double sample_rate) noexcept {
  // A short span is allowed: missing positions take their defaults.
  const auto value = [&](std::size_t i) { return i < values.size() ? values[i] : kDefaults[i]; };
  StereoWidthParams p;
  if (const double w = value(0); std::isfinite(w)) p.width = std::clamp(w, 0.0, 2.0);
  const double bass = value(1);
  // Below 1e-6 the bass filter is off, expressed as exactly 0; from there up to 0.25 the frequency
  // is raised to 0.25.
  p.image_bass_hz = std::isfinite(bass) && bass >= 1e-6 ? std::clamp(bass, 0.25, 600.0) : 0.0;
  p.image_bass_slope = mode(value(2), 1.0);
  p.mid_trim_db = trim_db(value(3), -24.0, 12.0);
  const double shelf = std::isfinite(value(4)) ? value(4) : kDefaults[4];
  // The 0.45 factor keeps the shelf below half the sample rate, where the tangent in update would
  // blow up: at 8000 Hz the top is 3600. The rate must be high enough for this upper bound not to
  // fall under 500, or the clamp is invalid.
  p.side_shelf_hz = std::clamp(shelf, 500.0, std::min(0.45 * sample_rate, 12000.0));
  p.side_shelf_db = trim_db(value(5), -12.0, 12.0);
  const double monitor = mode(value(6), 2.0);
  // Mode 0 gives weights (1, 0) for normal stereo, mode 1 gives (0, 0) for mid on both channels,
  // and mode 2 gives (0, 1) for side on both.
  p.stereo_weight = monitor == 0.0 ? 1.0 : 0.0;
  p.side_weight = monitor == 2.0 ? 1.0 : 0.0;
  p.gain_db = trim_db(value(7), -24.0, 12.0);
  return p;
}

void LinearRamp::step() noexcept {
  if (frames_left == 0) return;
  for (int i = 0; i < 2; ++i) {
    // Dividing the remaining distance by the remaining frames gives equal steps: 0 to 1 in four
    // frames goes 0.25, 0.5, 0.75, 1. The last step assigns the target itself, because
    // process_frame compares ramp values exactly with 0 and 1.
    current[i] = frames_left == 1 ? target[i] : current[i] + (target[i] - current[i]) / frames_left;
  }
  --frames_left;
}

void LinearRamp::settle() noexcept {
  current[0] = target[0];
  current[1] = target[1];
  frames_left = 0;
}

StereoWidth::StereoWidth(float sample_rate, std::span<const double> values) noexcept
    : section_a_(clamp_rate(sample_rate)),
      section_b_(clamp_rate(sample_rate)),
      section_c_(clamp_rate(sample_rate)),
      shelf_(clamp_rate(sample_rate)),
      sample_rate_(clamp_rate(sample_rate)),
      ramp_length_(base::round_saturate<std::uint32_t>(kRampSeconds * sample_rate_)) {
  // The defaults go in first because update acts only on differences from params_. The closing
  // reset settles the ramps that update started, so the first frame already has the requested
  // settings.
  params_ = StereoWidthParams::from_values(StereoWidthParams::kDefaults, sample_rate_);
  monitor_.target[0] = params_.stereo_weight;
  monitor_.target[1] = params_.side_weight;
  update(values);
  reset();
}

filter::SvfTaps<double> StereoWidth::run(filter::SvfCoefficients& s, double x) noexcept {
  const filter::SvfTaps<double> taps = s.step(x);
  constexpr double kFloor = std::numeric_limits<float>::min();
  // States that decay below the smallest normal float are flushed, so a fading tail does not
  // linger in ever smaller numbers.
  s.flush_states_below(kFloor);
  return taps;
}

void StereoWidth::update(std::span<const double> values) noexcept {
  const StereoWidthParams p = StereoWidthParams::from_values(values, sample_rate_);
  const double rate = sample_rate_;
  if (changed(p.width, params_.width)) width_ = static_cast<float>(std::clamp(p.width, 0.0, 2.0));
  if (changed(p.image_bass_hz, params_.image_bass_hz)) {
    // Switching off keeps the old coefficients, since the sections still run while the crossover
    // fades out.
    if (p.image_bass_hz > 0.0) {
      const double g = std::tan(kPi * p.image_bass_hz / rate);
      section_a_.set_prewarped(g, kButterworthK);
      section_b_.set_prewarped(g, kSlopeKB);
      section_c_.set_prewarped(g, kSlopeKC);
    }
    const double on = p.image_bass_hz > 0.0 ? 1.0 : 0.0;
    // Only a change between off and on starts the ramp; moving from 100 to 200 Hz just replaces
    // the coefficients.
    if (on != crossover_.target[0]) {
      crossover_.target[0] = on;
      start(crossover_);
    }
  }
  if (changed(p.side_shelf_hz, params_.side_shelf_hz) || changed(p.side_shelf_db, params_.side_shelf_db)) {
    // This is 10^(dB/40), the square root of the shelf's full gain: 12 dB gives about 1.995, whose
    // square is about 3.98. At 0 dB it is exactly 1, which makes process_frame skip the shelf, so
    // its state is cleared below.
    shelf_amplitude_ = std::pow(10.0, 0.025 * p.side_shelf_db);
    if (p.side_shelf_db == 0.0) {
      shelf_.reset();
    } else {
      shelf_.set_prewarped(std::tan(kPi * p.side_shelf_hz / rate) * std::sqrt(shelf_amplitude_), kButterworthK);
    }
  }
  if (changed(p.mid_trim_db, params_.mid_trim_db)) mid_gain_ = std::pow(10.0, 0.05 * p.mid_trim_db);
  if (changed(p.gain_db, params_.gain_db)) output_gain_ = std::pow(10.0, 0.05 * p.gain_db);
  if (p.image_bass_slope != slope_.target[0]) {
    slope_.target[0] = p.image_bass_slope;
    start(slope_);
  }
  if (p.stereo_weight != monitor_.target[0] || p.side_weight != monitor_.target[1]) {
    monitor_.target[0] = p.stereo_weight;
    monitor_.target[1] = p.side_weight;
    start(monitor_);
  }
  // Stored last, because the comparisons above need the previous values.
  params_ = p;
}

void StereoWidth::reset() noexcept {
  for (filter::SvfCoefficients* s : {&section_a_, &section_b_, &section_c_, &shelf_}) s->reset();
  crossover_.settle();
  slope_.settle();
  monitor_.settle();
}

Stereo<float> StereoWidth::process_frame(float left, float right) noexcept {
  if (!std::isfinite(left)) left = 0.0f;
  if (!std::isfinite(right)) right = 0.0f;
  // Kept so that the frame in which the fade reaches 0 can be recognised; the sections are cleared
  // once there and start from silence when switched on again.
  const double crossover_before = crossover_.current[0];
  crossover_.step();
  slope_.step();
  monitor_.step();
  const double e = crossover_.current[0];
  const double s = slope_.current[0];
  const double w_st = monitor_.current[0];
  const double w_side = monitor_.current[1];
  if (e == 0.0) {
    if (crossover_before != 0.0) {
      section_a_.reset();
      section_b_.reset();
      section_c_.reset();
    }
    if (shelf_amplitude_ == 1.0 && mid_gain_ == 1.0 && w_side == 0.0 && w_st == 1.0 && output_gain_ == 1.0) {
      const float mid = (left + right) * 0.5f;
      const float side = (left - right) * 0.5f * width_;
      const float l = mid + side;
      const float r = mid - side;
      // Large inputs can overflow binary32 here; such a frame falls through to the binary64 path,
      // which clamps.
      if (std::isfinite(l) && std::isfinite(r)) return {l, r};
    }
  }
  const double mid = (static_cast<double>(left) + right) / 2.0;
  double side = (static_cast<double>(left) - right) / 2.0;
  if (e != 0.0) {
    const auto a = run(section_a_, side);
    // The highpass is the input minus k times the first tap minus the second. Sections b and c in
    // series form the steeper slope. All three run whatever the slope setting, so a slope change
    // blends filters that are already up to date.
    const double hp2 = side - section_a_.k() * a.v1 - a.v2;
    const auto b = run(section_b_, side);
    const double hb = side - section_b_.k() * b.v1 - b.v2;
    const auto c = run(section_c_, hb);
    const double hp4 = hb - section_c_.k() * c.v1 - c.v2;
    side = e * (s * hp4 + (1.0 - s) * hp2) + (1.0 - e) * side;
  }
  if (shelf_amplitude_ != 1.0) {
    const auto t = run(shelf_, side);
    const double high = side - shelf_.k() * t.v1 - t.v2;
    const double a = shelf_amplitude_;
    // Low frequencies leave both added terms near 0 and pass unchanged, while high ones approach a
    // gain of a * a.
    side = side + (a * a - 1.0) * high + (a - 1.0) * shelf_.k() * t.v1;
  }
  side *= params_.width;
  // With side weight 1 and stereo weight 0, both channels become the side signal; with both
  // weights 0, both become the trimmed mid.
  const double center = w_side * side + (1.0 - w_side) * mid * mid_gain_;
  constexpr double kMax = 3.4028234663852886e38;
  const double l = std::clamp((w_st * side + center) * output_gain_, -kMax, kMax);
  const double r = std::clamp((center - w_st * side) * output_gain_, -kMax, kMax);
  return {static_cast<float>(l), static_cast<float>(r)};
}

void StereoWidth::process_block(float* left, float* right, std::size_t frames) noexcept {
  // Idle ramps step to themselves; with the crossover off and every stage
  // but the width neutral, each frame takes process_frame's short form,
  // which changes no state. A frame whose short form is not finite takes
  // process_frame itself.
  const bool plain = crossover_.frames_left == 0 && slope_.frames_left == 0 && monitor_.frames_left == 0 &&
                     crossover_.current[0] == 0.0 && shelf_amplitude_ == 1.0 && mid_gain_ == 1.0 &&
                     monitor_.current[1] == 0.0 && monitor_.current[0] == 1.0 && output_gain_ == 1.0;
  const float width = width_;
  std::size_t i = 0;
  if (plain) {
    // The short form four frames at a time, each lane its frame's
    // operations; four frames whose results are all finite are stored, else
    // they go on frame by frame below.
    using lanes::Quad;
    using Bits = std::int32_t __attribute__((vector_size(16)));
    // Clearing the sign bit leaves an integer that reaches 0x7f800000 only for infinities and
    // NaNs. The all-ones or all-zeros lane masks then turn non-finite inputs into 0.
    const auto finite = [](Quad v) { return (reinterpret_cast<Bits>(v) & 0x7fffffff) < 0x7f800000; };
    for (; i + 4 <= frames; i += 4) {
      const Quad a = lanes::load<Quad>(left + i);
      const Quad b = lanes::load<Quad>(right + i);
      const Quad x = reinterpret_cast<Quad>(reinterpret_cast<Bits>(a) & finite(a));
      const Quad y = reinterpret_cast<Quad>(reinterpret_cast<Bits>(b) & finite(b));
      const Quad mid = (x + y) * 0.5f;
      const Quad side = (x - y) * 0.5f * width;
      const Quad l = mid + side;
      const Quad r = mid - side;
      const Bits ok = finite(l) & finite(r);
      // Leaves before storing, so these four inputs are intact when the loop below redoes them;
      // the rest of the block then also goes frame by frame.
      if (!(ok[0] && ok[1] && ok[2] && ok[3])) break;
      lanes::store(left + i, l);
      lanes::store(right + i, r);
    }
  }
  // Takes the last one to three frames of a plain block, whatever followed a break, and the whole
  // block when it is not plain.
  for (; i < frames; ++i) {
    if (plain) {
      const float x = std::isfinite(left[i]) ? left[i] : 0.0f;
      const float y = std::isfinite(right[i]) ? right[i] : 0.0f;
      const float mid = (x + y) * 0.5f;
      const float side = (x - y) * 0.5f * width;
      const float l = mid + side;
      const float r = mid - side;
      if (std::isfinite(l) && std::isfinite(r)) {
        left[i] = l;
        right[i] = r;
        continue;
      }
    }
    const Stereo<float> out = process_frame(left[i], right[i]);
    left[i] = out.left;
    right[i] = out.right;
  }
}

}  // namespace qz::fx
