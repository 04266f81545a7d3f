/*
 * Each frame runs in a fixed order: slow controls are refreshed, tap delays and the feedback tap
 * step their fades, the rings are read, and only then are input plus feedback pushed. The heard
 * taps and the feedback loop read the same two rings, but the loop takes its tap without that
 * tap's level or pan. Ducking, tone, trim and mix shape the output alone and never enter the
 * rings. After construction or a reset, the first frame places every fade at its target, and
 * running_ records that this has happened.
 */
#include "fx-core/delay/pattern_delay.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/check.hpp"
#include "base/convert.hpp"
#include "fx-core/studio/common.hpp"

namespace qz::fx {

namespace {

using enum PatternDelay::Value;

// The slow controls in their applied order.
constexpr std::array<std::size_t, 8> kSlow = {kFeedbackLow, kDamping,     kLowCut, kHighCut,
                                              kDuckDb,      kDuckRelease, kWidth,  kGainDb};

// Fills applied_ to mean "nothing applied yet": an ordinary control value differs from it, so the
// next comparison applies all eight.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// 0.024 s at 48000 Hz gives 1152 frames. The lower bound of 1 keeps a fade from having zero length
// at very low rates.
std::uint64_t fade_frames(double rate) noexcept {
  return std::max<std::uint64_t>(1, base::round_saturate<std::uint64_t>(PatternDelay::kFadeSeconds * rate));
}

HistoryLayout<2> checked_layout(float rate) {
  auto l = PatternDelay::layout(rate);
  QZ_CHECK(l.has_value(), "pattern delay rings at an unusable sample rate");
  return *l;
}

template <std::size_t... I>
std::array<Glide<double>, sizeof...(I)> idle_taps(std::uint64_t length, std::index_sequence<I...>) noexcept {
  return {((void)I, Glide<double>(0.0, length))...};
}

}  // namespace

Result<HistoryLayout<2>, dsp::StorageLayoutError> PatternDelay::layout(double rate) noexcept {
  return history::ring_pair_layout(rate, kRingMs, kRingMs);
}

// Members initialise in their declaration order, so fade_length_ is ready before taps_ and
// feedback_tap_ use it. The slow controls are not derived here; the NaN fill leaves them to the
// first frame.
PatternDelay::PatternDelay(const HistoryLayout<2>& layout, std::span<const double> values, float rate)
    : fade_length_(fade_frames(rate)),
      taps_(idle_taps(fade_length_, std::make_index_sequence<kTaps>{})),
      feedback_tap_(0, fade_length_),
      rings_(HistoryRing::bank2(layout)),
      rate_(rate),
      feedback_filters_(rate),
      tone_(rate) {
  QZ_CHECK(values.size() == kValues, "pattern delay descriptor shape");
  std::copy(values.begin(), values.end(), v_.begin());
  applied_.fill(kNaN);
  // One-pole coefficient for a 4 ms time constant: at 48000 Hz, 1 - exp(-1000 / 192000) is about
  // 0.0052 per frame.
  attack_ = static_cast<float>(1.0 - std::exp(-1000.0 / (4.0 * rate_)));
}

PatternDelay::PatternDelay(float rate, std::span<const double> values)
    : PatternDelay(checked_layout(rate), values, rate) {}

void PatternDelay::update(std::span<const double> values) noexcept {
  QZ_CHECK(values.size() == kValues, "pattern delay descriptor shape");
  std::copy(values.begin(), values.end(), v_.begin());
}

// The values in v_ survive. Clearing countdown_ and refilling applied_ makes the very next frame
// derive all slow controls again, and clearing running_ makes it place the taps without a fade.
void PatternDelay::reset() noexcept {
  for (auto& r : rings_) r.reset();
  feedback_filters_.settle();
  tone_.reset();
  running_ = false;
  envelope_ = 0.0f;
  countdown_ = 0;
  applied_.fill(kNaN);
}

// A non-zero division overrides the free time: 1/4 at 120 bpm is 1.0 * 60000 / 120 = 500 ms, or
// 24000 samples at 48000 Hz. At 30 bpm the same division gives 2000 ms, which is limited to 1500.
double PatternDelay::base_samples(double tempo) const noexcept {
  const auto d = base::round_saturate<std::uint64_t>(v_[kDivision]);
  double ms = v_[kBaseMs];
  if (d > 0) {
    const double bpm = std::isfinite(tempo) && tempo > 0.0 ? tempo : 120.0;
    ms = kDivisions[std::min<std::uint64_t>(d, 7)].beats * 60000.0 / bpm;
  }
  // NaN needs its own case because std::clamp would pass it through. The 1500 ms ceiling keeps a
  // tap at 4 times the base within the 6000 ms rings.
  ms = std::isnan(ms) ? 360.0 : std::clamp(ms, 20.0, 1500.0);
  return rate_ * 0.001 * ms;
}

// The curve meets the straight part at 1 with equal value and slope, then approaches 2: an input
// of 4 gives 2 - 1/4 = 1.75. The negated test also returns NaN unchanged.
float PatternDelay::soft_limit(float x) noexcept {
  const float a = std::fabs(x);
  if (!(a > 1.0f)) return x;
  return std::copysign(2.0f - 1.0f / a, x);
}

void PatternDelay::slow_controls() noexcept {
  if (countdown_ > 0) {
    --countdown_;
    return;
  }
  // At 48000 Hz the period is 24: this frame does the work and the next 23 only count down. Below
  // 2000 Hz the period is 0 and every frame compares.
  const auto period = static_cast<std::uint64_t>(std::floor(rate_ / 2000.0));
  countdown_ = period > 0 ? period - 1 : 0;
  std::array<bool, 8> changed{};
  bool any = false;
  for (std::size_t i = 0; i < kSlow.size(); ++i) {
    changed[i] = studio::differs(v_[kSlow[i]], applied_[i]);
    any = any || changed[i];
  }
  if (!any) return;
  // The numbers are positions in kSlow, not in Value, so reordering kSlow means renumbering these
  // tests.
  if (changed[0] || changed[1]) feedback_filters_.set_cutoffs(v_[kFeedbackLow], v_[kDamping], running_);
  if (changed[2] || changed[3] || changed[6]) tone_.set(v_[kLowCut], v_[kHighCut], v_[kWidth]);
  // Stored as gain minus one, so that 1 / (1 + depth * envelope) is 1 with no input and the full
  // reduction at envelope 1. For 12 dB the depth is about 2.98 and the lowest gain about 0.25.
  if (changed[4]) duck_depth_ = static_cast<float>(studio::db_to_gain(v_[kDuckDb]) - 1.0);
  if (changed[5]) release_ = static_cast<float>(1.0 - std::exp(-1000.0 / (v_[kDuckRelease] * rate_)));
  if (changed[7]) wet_trim_ = static_cast<float>(studio::db_to_gain(v_[kGainDb]));
  for (std::size_t i = 0; i < kSlow.size(); ++i) applied_[i] = v_[kSlow[i]];
}

Stereo<float> PatternDelay::process_frame(float left, float right, double tempo) noexcept {
  slow_controls();

  // Tap delays and the fed-back tap, settled on the first frame.
  const double base = base_samples(tempo);
  std::array<PatternTap, kTaps> taps{};
  std::array<GlideStep<double>, kTaps> steps{};
  for (std::size_t k = 0; k < kTaps; ++k) {
    const double target = v_[kFirstTap + 3 * k] * base;
    // Without this the first frame would start a fade from the constructor's delay of 0.
    if (!running_) {
      taps_[k].to = target;
      taps_[k].settle();
    }
    steps[k] = taps_[k].step(target);
    taps[k] = {steps[k].from, steps[k].to, static_cast<float>(steps[k].weight)};
  }
  // Truncated, not rounded: 5.7 selects tap 5.
  const auto index = base::trunc_saturate<std::uint64_t>(v_[kFeedbackTap]);
  QZ_CHECK(index < kTaps, "pattern feedback tap above 7");
  if (!running_) {
    feedback_tap_.to = index;
    feedback_tap_.settle();
  }
  const GlideStep<std::uint64_t> index_step = feedback_tap_.step(index);
  running_ = true;

  // Wet taps, panned towards the mono sum.
  float wet_l = 0.0f;
  float wet_r = 0.0f;
  for (std::size_t k = 0; k < kTaps; ++k) {
    const auto g = static_cast<float>(v_[kFirstTap + 3 * k + 1]);
    // A silent tap skips only its reads. Its fade has already stepped above, so it is in the right
    // place when the level returns.
    if (g == 0.0f) continue;
    const auto p = static_cast<float>(v_[kFirstTap + 3 * k + 2]);
    // Panning moves one side's share into the mono sum. At -1 the left gets (l + r) * 0.7071 and
    // the right nothing; at -0.4 the left gets 0.6 l + 0.4 (l + r) * 0.7071 and the right 0.6 r.
    // At 0 both channels pass unchanged.
    const float a = std::fabs(p);
    const float l = DelayGlide::read_cubic(rings_[0], steps[k]);
    const float r = DelayGlide::read_cubic(rings_[1], steps[k]);
    if (p < 0.0f) {
      wet_l += g * ((1.0f - a) * l + a * (l + r) * 0.70710677f);
      wet_r += g * (1.0f - a) * r;
    } else {
      wet_l += g * (1.0f - a) * l;
      wet_r += g * ((1.0f - a) * r + a * (l + r) * 0.70710677f);
    }
  }

  // Feedback: the selected tap, filtered, cross-fed and softly limited.
  const Stereo<double> read{PatternTaps::read_glided(taps, rings_[0], index_step),
                            PatternTaps::read_glided(taps, rings_[1], index_step)};
  const Stereo<double> filtered = CutFilterPair::process_stage(
      feedback_filters_.high_cut, CutFilterPair::process_stage(feedback_filters_.low_cut, read, true), false);
  const auto fl = static_cast<float>(filtered.left);
  const auto fr = static_cast<float>(filtered.right);
  const auto c = static_cast<float>(v_[kCrossfeed]);
  // A crossfeed of 0 keeps the channels apart, 0.5 feeds both the same average and 1 swaps them.
  // Limiting comes before the feedback gain, so a push adds at most 2 * feedback to the input.
  const float xl = soft_limit((1.0f - c) * fl + c * fr);
  const float xr = soft_limit((1.0f - c) * fr + c * fl);
  const auto feedback = static_cast<float>(v_[kFeedback]);
  // Pushing after all reads sets the timing: a tap of 12000 samples sounds an impulse from frame 0
  // at frame 12000.
  rings_[0].push(xl * feedback + left);
  rings_[1].push(xr * feedback + right);

  // Ducking.
  const float e = std::min(studio::larger(std::fabs(left), std::fabs(right)), 1.0f);
  envelope_ = studio::flushed(envelope_ + (e > envelope_ ? attack_ : release_) * (e - envelope_));

  const Stereo<float> toned = tone_.process(Stereo<float>{wet_l, wet_r});
  // Returns the input bits untouched. It comes after the pushes, envelope and tone so that their
  // state stays current while the mix is 0.
  if (v_[kMix] == 0.0) return {left, right};
  const auto mix = static_cast<float>(v_[kMix]);
  const float gain = wet_trim_ / (1.0f + duck_depth_ * envelope_);
  return {left * (1.0f - mix) + toned.left * gain * mix, right * (1.0f - mix) + toned.right * gain * mix};
}

// Each frame's input is taken by value before its output is written, so both blocks may share
// buffers. Output beyond the shorter block is left as it was.
void PatternDelay::process(dsp::ConstStereoBlock input, dsp::StereoBlock output, double tempo) noexcept {
  const std::size_t n = std::min(input.size(), output.size());
  for (std::size_t i = 0; i < n; ++i) {
    const Stereo<float> y = process_frame(input.left[i], input.right[i], tempo);
    output.left[i] = y.left;
    output.right[i] = y.right;
  }
}

}  // namespace qz::fx
