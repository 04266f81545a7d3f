/*
 * Clamps the node's values, converts them to per-frame targets and runs a chorus of up to four
 * voices over two history rings. Changed settings pass through one function that aims the
 * smoothers and the delay pair; each frame then steps them, reads the voices, records the input
 * and mixes. A running flag decides whether a new target is glided to or taken at once: it is
 * false until the first frame and again after a reset.
 */
#include "fx-core/spatial/chorus.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/check.hpp"
#include "base/convert.hpp"

namespace qz::fx {

namespace {

// Indices into Settings::values (the descriptor less its first value).
enum : std::size_t {
  kRate,
  kDepth,
  kBase,
  kTapSpread,
  kSpread,
  kStereoPhase,
  kShape,
  kDrift,
  kLowCut,
  kHighCut,
  kWidth,
  kGain,
  kMix,
  kCycleBeats
};

// The fallback replaces non-finite values only; finite ones outside the range are clamped to its
// nearer end.
struct Range {
  double low;
  double high;
  double fallback;
};

// Must keep the order of the enum above, since parse uses one index for both the table and the
// values.
constexpr std::array<Range, StereoChorus::kValues - 1> kRanges = {{
    {0.02, 12.0, 0.65},      // lfo_rate_hz
    {0.0, 12.0, 3.2},        // mod_depth_ms
    {2.0, 48.0, 9.0},        // base_delay_ms
    {0.0, 18.0, 7.0},        // tap_spread_ms
    {0.0, 1.0, 0.9},         // spread
    {0.0, 180.0, 110.0},     // stereo_phase
    {0.0, 1.0, 0.0},         // wave_shape
    {0.0, 1.0, 0.18},        // drift
    {0.0, 2400.0, 120.0},    // low_cut_hz
    {0.0, 20000.0, 9600.0},  // high_cut_hz
    {0.0, 2.0, 1.0},         // width
    {-18.0, 12.0, 0.0},      // gain_db
    {0.0, 1.0, 0.36},        // mix
    {0.0, 16.0, 0.0},        // cycle_beats
}};

// In LFO cycles, scaled by the spread. At full spread the first two voices are half a cycle apart
// and all four fall on quarter cycles.
constexpr std::array<double, StereoChorus::kVoices> kVoiceOffset = {0.0, 0.5, 0.25, 0.75};

// 24 ms at 48 kHz is 1152 frames; the floor of 1 keeps a very low rate from giving an empty fade.
std::uint64_t fade_frames(double rate) noexcept {
  return std::max<std::uint64_t>(1, base::round_saturate<std::uint64_t>(StereoChorus::kFadeSeconds * rate));
}

// Stops on an unusable rate before the result is dereferenced for the delegating constructor.
HistoryLayout<2> checked_layout(float rate) {
  auto l = StereoChorus::layout(rate);
  QZ_CHECK(l.has_value(), "stereo chorus rings at an unusable sample rate");
  return *l;
}

// Starts or moves a smoother's target; before the first frame the value
// jumps there too. Non-finite targets are skipped.
void aim(ParameterSmoother& s, double target, bool running) noexcept {
  if (!std::isfinite(target)) return;
  s.target = target;
  if (!running) s.current = target;
}

}  // namespace

StereoChorus::Settings StereoChorus::parse(std::span<const double> values) noexcept {
  QZ_CHECK(values.size() == kValues, "stereo chorus descriptor shape");
  Settings s;
  // Clamped before the cast, because converting an out-of-range double to an integer is undefined.
  // The fraction is dropped: 2.9 gives 2 voices, 0.5 gives 0 and is then raised to 1.
  const double voices = std::isfinite(values[0]) ? std::clamp(values[0], 0.0, 255.0) : 3.0;
  s.voices = std::clamp<std::uint32_t>(static_cast<std::uint32_t>(voices), 1, 4);
  for (std::size_t i = 0; i < s.values.size(); ++i) {
    const double v = values[i + 1];
    s.values[i] = std::isfinite(v) ? std::clamp(v, kRanges[i].low, kRanges[i].high) : kRanges[i].fallback;
  }
  return s;
}

Result<HistoryLayout<2>, dsp::StorageLayoutError> StereoChorus::layout(double rate) noexcept {
  return history::ring_pair_layout(rate, kRingMs, kRingMs);
}

StereoChorus::StereoChorus(const HistoryLayout<2>& layout, std::span<const double> values, float rate)
    : rings_{HistoryRing::bank2(layout)},
      fade_(DelayPair{}, fade_frames(rate)),
      sample_rate_(rate),
      applied_(parse(values)),
      tone_(rate) {
  // At 48 kHz this is 1 - exp(-1 / 864), about 0.00116. The floor of 1 avoids dividing by a zero
  // rate, and a NaN rate ends up with a coefficient of 1.
  double c = 1.0 - std::exp(-1.0 / (kSmoothingSeconds * std::max(sample_rate_, 1.0)));
  if (!std::isfinite(c)) c = 1.0;
  for (ParameterSmoother* s : {&rate_, &excursion_, &spread_, &right_phase_, &shape_, &drift_, &mix_, &gain_}) {
    s->coefficient = c;
  }
  for (auto& w : weights_) w.coefficient = c;
  apply();
}

StereoChorus::StereoChorus(float rate, std::span<const double> values)
    : StereoChorus(checked_layout(rate), values, rate) {}

double StereoChorus::rate_target_hz() const noexcept {
  const double beats = applied_.values[kCycleBeats];
  // 120 beats per minute with a cycle of 4 beats gives 120 / 240 = 0.5 Hz. A cycle of 0 beats
  // selects the free-running rate instead.
  if (beats > 0.0) return std::clamp(tempo_ / (beats * 60.0), 0.02, 12.0);
  return applied_.values[kRate];
}

void StereoChorus::apply() noexcept {
  const auto& v = applied_.values;
  const double ms = sample_rate_ / 1000.0;
  aim(rate_, rate_target_hz() / sample_rate_, running_);
  // Delays in frames: the defaults of 9 and 7 ms become 432 and 336 at 48 kHz. They have no
  // smoother; process_frame hands them to the cross-fade.
  pair_target_ = {v[kBase] * ms, v[kTapSpread] * ms};
  aim(excursion_, v[kDepth] * ms, running_);
  aim(spread_, v[kSpread], running_);
  aim(right_phase_, v[kStereoPhase] / 360.0, running_);
  aim(shape_, v[kShape], running_);
  aim(drift_, v[kDrift] * 0.055, running_);
  aim(mix_, v[kMix], running_);
  aim(gain_, std::pow(10.0, 0.05 * v[kGain]), running_);
  // The voice count becomes weights of 0 or 1, so a voice that is switched off while running
  // glides out instead of stopping abruptly.
  for (std::size_t k = 0; k < kVoices; ++k) aim(weights_[k], applied_.voices > k ? 1.0 : 0.0, running_);
  if (!running_) {
    // Before the first frame there is nothing to fade from, so the fade starts out finished at the
    // target.
    fade_.to = pair_target_;
    fade_.settle();
  }
  tone_.set(v[kLowCut], v[kHighCut], v[kWidth]);
}

void StereoChorus::update(std::span<const double> values) noexcept {
  const Settings s = parse(values);
  // Compared after parsing, so two inputs clamped to the same settings cause no work. Parsing also
  // removes NaN, which would never compare equal.
  if (s == applied_) return;
  applied_ = s;
  apply();
}

void StereoChorus::set_tempo(double tempo) noexcept {
  if (!(std::isfinite(tempo) && tempo > 0.0) || tempo == tempo_) return;
  tempo_ = tempo;
  aim(rate_, rate_target_hz() / sample_rate_, running_);
}

void StereoChorus::reset() noexcept {
  for (auto& r : rings_.rings) r.reset();
  main_phase_ = 0.0;
  drift_phase_ = 0.0;
  tone_.reset();
  // Has to be cleared before apply, so that unfinished glides jump to their targets. The tempo is
  // kept.
  running_ = false;
  apply();
}

double StereoChorus::voice_lfo(double phase, double shape) noexcept {
  double lfo = 0.5 + 0.5 * std::sin(2.0 * std::numbers::pi * phase);
  if (shape != 0.0) {
    // The quarter-cycle shift lines the triangle up with the sine: both are 0.5 at phase 0, 1 at
    // 0.25 and 0 at 0.75, so blending doesn't move the peaks.
    const double x = phase + 0.25;
    lfo += (2.0 * std::fabs(x - std::round(x)) - lfo) * shape;
  }
  return lfo;
}

Stereo<float> StereoChorus::process_frame(float left, float right) noexcept {
  // 1. Phases.
  running_ = true;
  const double step = rate_.step();
  // Phases are copied before they advance, so the first frame after a reset starts at 0. One
  // subtraction is enough to wrap as long as a step is under one cycle.
  const double p = main_phase_;
  const double q = drift_phase_;
  main_phase_ += step;
  if (main_phase_ >= 1.0) main_phase_ -= 1.0;
  drift_phase_ += kDriftHz / sample_rate_;
  if (drift_phase_ >= 1.0) drift_phase_ -= 1.0;

  // 2. Smoothers.
  const double excursion = excursion_.step();
  const double spread = spread_.step();
  const double right_phase = right_phase_.step();
  const double shape = shape_.step();
  const double drift = drift_.step();
  std::array<double, kVoices> weight{};
  for (std::size_t k = 0; k < kVoices; ++k) weight[k] = weights_[k].step_to_silence();
  double mix = mix_.step();
  // Snaps the tail of the glide to zero, in the smoother as well, so the exact comparisons with 0
  // below take effect.
  if (mix_.target == 0.0 && mix < 1e-9) mix = mix_.current = 0.0;
  const double gain = gain_.step();

  // 3. Delay cross-fade.
  const GlideStep<DelayPair> fade = fade_.step(pair_target_);

  // 4. Voices.
  float wet_l = 0.0f;
  float wet_r = 0.0f;
  if (mix != 0.0) {
    const double d = 2.0 * std::numbers::pi * q;
    const double sd = std::sin(d);
    const double cd = std::cos(d);
    // The drift terms are a quarter cycle apart and add up to zero, so the voices wander against
    // each other and not together.
    const std::array<double, kVoices> drift_term{sd, cd, -sd, -cd};
    const double total = weight[0] + weight[1] + weight[2] + weight[3];
    for (std::size_t k = 0; k < kVoices; ++k) {
      if (weight[k] == 0.0) continue;
      const double phase = p + spread * kVoiceOffset[k] + drift * drift_term[k];
      // Dividing by the total keeps the level steady: three full voices get 1/3 each. Voices with
      // zero weight are skipped first, so the total is not zero here.
      const auto share = static_cast<float>(weight[k] / total);
      wet_l += ChorusTap::read_glided(rings_, 0, k, fade, voice_lfo(phase, shape) * excursion) * share;
      wet_r += ChorusTap::read_glided(rings_, 1, k, fade, voice_lfo(phase + right_phase, shape) * excursion) * share;
    }
  }

  // 5. The voices have read: record this frame.
  rings_.rings[0].push(left);
  rings_.rings[1].push(right);

  // 6-7. Tone, gain and mix.
  const Stereo<float> toned = tone_.process(Stereo<float>{wet_l, wet_r});
  // The tone stage has already run on the silent wet signal, so its state moves on while the input
  // passes through unchanged.
  if (mix == 0.0) return {left, right};
  const auto g = static_cast<float>(gain);
  const float wl = toned.left * g;
  const float wr = toned.right * g;
  if (mix == 1.0) return {wl, wr};
  const auto m = static_cast<float>(mix);
  return {left + (wl - left) * m, right + (wr - right) * m};
}

void StereoChorus::process(dsp::ConstStereoBlock input, dsp::StereoBlock output, double tempo) noexcept {
  const std::size_t n = std::min(input.size(), output.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Repeating the tempo costs little, as set_tempo returns early when it is unchanged, and it
    // keeps block output equal to per-frame calls.
    set_tempo(tempo);
    const Stereo<float> y = process_frame(input.left[i], input.right[i]);
    output.left[i] = y.left;
    output.right[i] = y.right;
  }
}

}  // namespace qz::fx
