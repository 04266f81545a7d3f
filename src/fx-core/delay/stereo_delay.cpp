/*
 * Each frame reads both rings at a gliding, LFO-modulated delay, filters what it read, and pushes
 * it back with the input and crossfeed. Every read yields two values: the cubic one goes to the
 * output, the linear one into the feedback loop. Ducking, width and mix act on the output only, so
 * they never build up in the loop. Filter, phase and ducking coefficients are derived at
 * construction and on update, while times, feedback and mix are taken from v_ in every frame.
 */
#include "fx-core/delay/stereo_delay.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/check.hpp"
#include "base/convert.hpp"
#include "fx-core/studio/common.hpp"

namespace qz::fx {

namespace {

using enum StereoDelay::Value;

// 24 ms at 48000 Hz is 1152 frames; the minimum of 1 avoids a glide of zero length.
std::uint64_t glide_frames(double rate) noexcept {
  return std::max<std::uint64_t>(1, base::round_saturate<std::uint64_t>(StereoDelay::kGlideMs * rate / 1000.0));
}

HistoryLayout<2> checked_layout(float rate) {
  auto l = StereoDelay::layout(rate);
  QZ_CHECK(l.has_value(), "stereo delay rings at an unusable sample rate");
  return *l;
}

}  // namespace

// Half a beat at 120 bpm is 250 ms, or 12000 samples at 48000 Hz; 4 beats at 100 bpm would be 2400
// ms and are held at 2000. The limits apply to the synced time only, and `ms` is used as given.
double studio::delay_samples(double ms, double beats, double tempo, double rate) noexcept {
  if (beats != 0.0) ms = std::clamp(beats * 60000.0 / tempo, 1.0, 2000.0);
  return ms * rate * 0.001;
}

Result<HistoryLayout<2>, dsp::StorageLayoutError> StereoDelay::layout(double rate) noexcept {
  return history::ring_pair_layout(rate, kRingMs, kRingMs);
}

// glide_length_ is declared before glides_ and so is set before they use it. derive() reads v_ and
// rate_, so it must follow the copy.
StereoDelay::StereoDelay(const HistoryLayout<2>& layout, std::span<const double> values, float rate)
    : rings_(HistoryRing::bank2(layout)),
      rate_(rate),
      glide_length_(glide_frames(rate)),
      glides_{DelayGlide(0.0, glide_length_), DelayGlide(0.0, glide_length_)} {
  QZ_CHECK(values.size() == kValues, "stereo delay descriptor shape");
  std::copy(values.begin(), values.end(), v_.begin());
  attack_ = static_cast<float>(1.0 - std::exp(-1000.0 / (3.0 * rate_)));
  derive(true, true, true, true, true);
}

StereoDelay::StereoDelay(float rate, std::span<const double> values)
    : StereoDelay(checked_layout(rate), values, rate) {}

void StereoDelay::derive(bool low, bool high, bool phase, bool duck, bool release) noexcept {
  // At 0 Hz the coefficient is exactly 0, which process_frame takes as "low cut off". At 100 Hz
  // and 48000 Hz it is about 0.013.
  if (low) low_cut_ = static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * v_[kLowCut] / rate_));
  if (high) {
    // Solves for the one-pole coefficient whose response is 3 dB down exactly at the cutoff, which
    // the exponential form only approximates at high frequencies. At a quarter of the sample rate,
    // r is 1 and the coefficient is sqrt(3) - 1, about 0.732.
    const double s = std::sin(std::numbers::pi * v_[kHighCut] / rate_);
    const double r = 2.0 * s * s;
    high_cut_ = static_cast<float>(std::sqrt((2.0 + r) * r) - r);
  }
  if (phase) {
    const double radians = v_[kStereoPhase] * std::numbers::pi / 180.0;
    sin_phase_ = std::sin(radians);
    cos_phase_ = std::cos(radians);
  }
  if (duck) duck_scale_ = static_cast<float>(studio::db_to_gain(v_[kDuckDb]) - 1.0);
  if (release) release_ = static_cast<float>(1.0 - std::exp(-1000.0 / (rate_ * v_[kDuckRelease])));
}

void StereoDelay::update(std::span<const double> values) noexcept {
  QZ_CHECK(values.size() == kValues, "stereo delay descriptor shape");
  using studio::differs;
  // All comparisons must come before the copy below, which overwrites the old values they need.
  const bool low = differs(values[kLowCut], v_[kLowCut]);
  const bool high = differs(values[kHighCut], v_[kHighCut]);
  const bool phase = differs(values[kStereoPhase], v_[kStereoPhase]);
  const bool duck = differs(values[kDuckDb], v_[kDuckDb]);
  const bool release = differs(values[kDuckRelease], v_[kDuckRelease]);
  std::copy(values.begin(), values.end(), v_.begin());
  derive(low, high, phase, duck, release);
}

// Values and coefficients stay valid and are kept. The glides are not touched either: clearing
// started_ makes the next frame place them at their targets.
void StereoDelay::reset() noexcept {
  for (auto& r : rings_) r.reset();
  low_state_ = {};
  high_state_ = {};
  envelope_ = 0.0f;
  lfo_phase_ = 0.0;
  started_ = false;
}

Stereo<float> StereoDelay::process_frame(float left, float right, double tempo) noexcept {
  // 1. Modulation of both read positions.
  const double theta = 2.0 * std::numbers::pi * lfo_phase_;
  // theta was taken before this advance, so the first frame after a reset has phase 0. One
  // subtraction is enough to wrap as long as the LFO rate stays below the sample rate.
  lfo_phase_ += v_[kLfoRate] / rate_;
  if (lfo_phase_ >= 1.0) lfo_phase_ -= 1.0;
  const double depth = rate_ * v_[kModDepth] * 0.001;
  const double sin_t = std::sin(theta);
  // The right channel's term is sin(theta + phase) written out with the stored sine and cosine. At
  // 90 degrees it becomes cos(theta), a quarter cycle ahead of the left.
  const std::array<double, 2> offset{depth * sin_t, depth * (std::cos(theta) * sin_phase_ + sin_t * cos_phase_)};

  // 2. Delay times.
  const std::array<double, 2> delay{studio::delay_samples(v_[kLeftMs], v_[kLeftBeats], tempo, rate_),
                                    studio::delay_samples(v_[kRightMs], v_[kRightBeats], tempo, rate_)};

  // 3. Glided reads: the cubic values are heard, the linear ones fed back.
  if (!started_) {
    // Equal ends and a full counter describe a finished glide, so the first delay is used at once
    // instead of being approached from 0.
    for (std::size_t c = 0; c < 2; ++c) {
      glides_[c].from = glides_[c].to = delay[c];
      glides_[c].counter = glides_[c].length;
    }
    started_ = true;
  }
  std::array<float, 2> wet{};
  std::array<float, 2> tap{};
  for (std::size_t c = 0; c < 2; ++c) {
    const GlideStep<double> s = glides_[c].step(delay[c]);
    const HistoryRing::ModulatedRead to = rings_[c].read_modulated(s.to, offset[c]);
    // A resting glide needs one read. While it moves, both delays are read with the same
    // modulation offset and blended: a weight of 0.25 gives a quarter of the way from old to new.
    if (s.weight == 1.0 && s.from == s.to) {
      wet[c] = to.cubic;
      tap[c] = to.linear;
    } else {
      const HistoryRing::ModulatedRead from = rings_[c].read_modulated(s.from, offset[c]);
      const auto w = static_cast<float>(s.weight);
      wet[c] = from.cubic + w * (to.cubic - from.cubic);
      tap[c] = from.linear + w * (to.linear - from.linear);
    }
  }

  // 4. Feedback band limits.
  for (std::size_t c = 0; c < 2; ++c) {
    float t = tap[c];
    // The low cut subtracts a smoothed copy of the signal from itself. When it is off its state is
    // cleared, so that switching it on later does not subtract a stale level.
    if (low_cut_ != 0.0f) {
      low_state_[c] = studio::flushed(low_state_[c] + low_cut_ * (t - low_state_[c]));
      t -= low_state_[c];
    } else {
      low_state_[c] = 0.0f;
    }
    // Takes the low cut's result, so the two filters run in series and high_state_ is itself the
    // band-limited feedback.
    high_state_[c] = studio::flushed(high_state_[c] + high_cut_ * (t - high_state_[c]));
  }
  const float fl = high_state_[0];
  const float fr = high_state_[1];

  // 5. Writes with crossfeed.
  const auto feedback = static_cast<float>(v_[kFeedback]);
  const auto cross = static_cast<float>(v_[kCrossfeed]);
  // Both filtered values were computed before either push, so each ring gets a mix from the same
  // frame. A crossfeed of 1 sends each channel's echo wholly to the other, like a ping-pong.
  rings_[0].push(left + feedback * ((1.0f - cross) * fl + cross * fr));
  rings_[1].push(right + feedback * ((1.0f - cross) * fr + cross * fl));

  // 6. Ducking detector.
  const float level = std::min(1.0f, studio::larger(std::fabs(left), std::fabs(right)));
  // The fixed 3 ms attack applies while the input is above the envelope, the adjustable release
  // otherwise.
  const float c = level > envelope_ ? attack_ : release_;
  envelope_ = studio::flushed(envelope_ + c * (level - envelope_));

  // 7. Output.
  if (v_[kMix] == 0.0) return {left, right};
  const auto mix = static_cast<float>(v_[kMix]);
  // With duck_db at 6 and the envelope at 1, the scale is about 0.995 and the echoes drop to about
  // half.
  const float g = 1.0f / (envelope_ * duck_scale_ + 1.0f);
  float wl = wet[0] * g;
  float wr = wet[1] * g;
  const auto width = static_cast<float>(v_[kWidth]);
  // Width scales the difference between the channels: 1 and 0 become 0.5 and 0.5 at width 0, and
  // 1.5 and -0.5 at width 2. Skipping width 1 avoids needless rounding.
  if (width != 1.0f) {
    const float mid = (wl + wr) * 0.5f;
    const float side = (wl - wr) * 0.5f * width;
    wl = mid + side;
    wr = mid - side;
  }
  return {left * (1.0f - mix) + wl * mix, right * (1.0f - mix) + wr * mix};
}

// Handles the shorter of the two lengths and leaves any further output samples unwritten.
void StereoDelay::process(dsp::ConstStereoBlock input, dsp::StereoBlock output, double tempo) noexcept {
  const std::size_t n = std::min(input.size(), output.size());
  for (std::size_t i = 0; i < n; ++i) {
    const Stereo<float> y = process_frame(input.left[i], input.right[i], tempo);
    output.left[i] = y.left;
    output.right[i] = y.right;
  }
}

}  // namespace qz::fx
