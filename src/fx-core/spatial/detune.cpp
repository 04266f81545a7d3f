/*
 * Adds two delayed, pitch-shifted voices to a stereo signal. For each frame, process_frame lets
 * voice_step read both voices from the rings, then filters the input and pushes it, and last mixes
 * the voices with the dry signal. A voice shifts pitch by letting its delay grow or shrink a
 * little per frame; once it has moved too far, voice_step asks find_splice for a matching position
 * and cross-fades to it. The rings, the values in v_ and the voice states are shared by these
 * steps. update() must have stored values before reset() runs, because reset() takes the delays
 * and the source from them.
 */
#include "fx-core/spatial/detune.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "base/check.hpp"
#include "base/convert.hpp"
#include "fx-core/studio/common.hpp"

namespace qz::fx {

namespace {

using enum StereoDetune::Value;

// These tables map a voice number to its value positions, as the two voices' entries do not lie at
// one fixed distance: the detunes are neighbours, the delays three apart.
constexpr std::array<std::size_t, 2> kDetune = {kDetuneA, kDetuneB};
constexpr std::array<std::size_t, 2> kDelay = {kDelayA, kDelayB};
constexpr std::array<std::size_t, 2> kLevel = {kLevelA, kLevelB};
constexpr std::array<std::size_t, 2> kPan = {kPanA, kPanB};
// Voice B's drift runs faster by the square root of 2 and starts at 0.37 of a cycle, so the two
// voices do not drift in step.
constexpr std::array<double, 2> kDriftStep = {1.0, std::numbers::sqrt2};
constexpr std::array<double, 2> kDriftStart = {0.0, 0.37};
constexpr std::size_t kTemplate = 32;

HistoryLayout<2> checked_layout(float rate) {
  auto l = StereoDetune::layout(rate);
  QZ_CHECK(l.has_value(), "stereo detune rings at an unusable sample rate");
  return *l;
}

// Gives the per-frame share of the remaining distance that a smoother covers, so that about 63 %
// is done after `ms`. For 5 ms at 48 kHz that is 1 - exp(-1/240), about 0.0042.
float one_pole_ms(double ms, float rate) noexcept {
  return static_cast<float>(1.0 - std::exp(-1000.0 / (ms * static_cast<double>(rate))));
}

}  // namespace

Result<HistoryLayout<2>, dsp::StorageLayoutError> StereoDetune::layout(double rate) noexcept {
  return history::ring_pair_layout(rate, kRingMs, kRingMs);
}

StereoDetune::StereoDetune(const HistoryLayout<2>& layout, std::span<const double> values, float rate)
    : rings_{HistoryRing::bank2(layout)},
      high_pass_{filter::SvfCoefficients(rate), filter::SvfCoefficients(rate)},
      low_pass_{filter::SvfCoefficients(rate), filter::SvfCoefficients(rate)},
      rate_(rate) {
  QZ_CHECK(values.size() == kValues, "stereo detune descriptor shape");
  blend_coefficient_ = one_pole_ms(5.0, rate_);
  peak_decay_ = one_pole_ms(7.0, rate_);
  slow_coefficient_ = one_pole_ms(36.0, rate_);
  // 6 ms at 48 kHz is 288 frames. The minimum of 1 keeps the cross-fade's division by this length
  // away from zero.
  const auto splice = std::max<std::uint64_t>(1, base::round_saturate<std::uint64_t>(kSpliceMs * rate / 1000.0));
  for (auto& voice : voices_) voice.splice_length = splice;
  // NaN equals no number, so the update below sees the incoming numbers as changed and derives the
  // coefficients from them. The reset comes after it because it reads v_.
  v_.fill(std::numeric_limits<double>::quiet_NaN());
  update(values);
  reset();
}

StereoDetune::StereoDetune(float rate, std::span<const double> values)
    : StereoDetune(checked_layout(rate), values, rate) {}

// Derives only what depends on a changed value, so the comparisons must come before the copy into
// v_ at the end. A new delay is just stored: voice_step notices that it differs from base_delay
// and splices there.
void StereoDetune::update(std::span<const double> values) noexcept {
  QZ_CHECK(values.size() == kValues, "stereo detune descriptor shape");
  using studio::differs;
  if (differs(values[kLowCut], v_[kLowCut]) || differs(values[kHighCut], v_[kHighCut])) {
    for (std::size_t c = 0; c < 2; ++c) {
      low_pass_[c].set_cutoff_q(values[kHighCut], kButterworthQ);
      if (values[kLowCut] > 0.0) {
        high_pass_[c].set_cutoff_q(values[kLowCut], kButterworthQ);
      } else {
        // With a cut of 0 process_frame skips this filter, so its state is cleared rather than
        // left to be heard when the cut is raised again.
        high_pass_[c].reset();
      }
    }
  }
  for (std::size_t i = 0; i < 2; ++i) {
    DetuneVoice& voice = voices_[i];
    // Cents become a playback ratio: +12 gives 2^(12/1200), about 1.00696, and -9 gives about
    // 0.9948.
    if (differs(values[kDetune[i]], v_[kDetune[i]])) voice.ratio = std::exp2(values[kDetune[i]] / 1200.0);
    if (differs(values[kPan[i]], v_[kPan[i]])) {
      // Equal-power pan: the squares of both gains add up to 1. A pan of -0.84 gives x = 0.08, so
      // the left gain is about 0.96 and the right about 0.28.
      const double x = (values[kPan[i]] + 1.0) / 2.0;
      voice.pan_left = static_cast<float>(std::sqrt(1.0 - x));
      voice.pan_right = static_cast<float>(std::sqrt(x));
    }
  }
  if (differs(values[kRelease], v_[kRelease])) recovery_ = one_pole_ms(values[kRelease], rate_);
  std::copy(values.begin(), values.end(), v_.begin());
}

void StereoDetune::reset() noexcept {
  for (std::size_t i = 0; i < 2; ++i) {
    DetuneVoice& voice = voices_[i];
    // The same product in the same order as the target in voice_step, which compares the two
    // exactly; a different rounding would start a splice on the first frame.
    voice.base_delay = v_[kDelay[i]] * static_cast<double>(rate_) * 0.001;
    voice.offset = 0.0;
    voice.splice_active = false;
    voice.splice_counter = 0;
    voice.peak = voice.slow = voice.hold = 0.0f;
    voice.drift_phase = kDriftStart[i];
  }
  source_blend_ = static_cast<float>(v_[kSource]);
  for (auto& r : rings_.rings) r.reset();
  for (auto& f : high_pass_) f.reset();
  for (auto& f : low_pass_) f.reset();
}

double StereoDetune::find_splice(const RingPair& rings, std::size_t channel, float blend, double current, double lo,
                                 double hi, double preferred, double rate) noexcept {
  QZ_CHECK(!(hi < lo), "splice search window with its end below its start");
  // Spreads the 32 comparison points over 8 ms, which is 12 samples apart at 48 kHz. Both the
  // template and the candidates run from their delay towards older samples.
  const double c = rate * 0.008 / static_cast<double>(kTemplate);
  std::array<double, kTemplate> t{};
  double energy = 0.0;
  for (std::size_t i = 0; i < kTemplate; ++i) {
    t[i] = static_cast<double>(rings.read_blended(channel, blend, current + static_cast<double>(i) * c));
    energy += t[i] * t[i];
  }
  if (energy < 1e-8) return preferred;
  const double width = hi - lo;
  // The first term is 1 for an identical wave and falls with a difference in shape or level: the
  // same wave at twice the level scores 4/5. Periodic input has many equally good matches, and the
  // small distance term picks the one nearest the preferred delay.
  const auto score = [&](double d) {
    double cross = 0.0;
    double own = 0.0;
    for (std::size_t i = 0; i < kTemplate; ++i) {
      const auto r = static_cast<double>(rings.read_blended(channel, blend, d + static_cast<double>(i) * c));
      cross += t[i] * r;
      own += r * r;
    }
    return 2.0 * cross / (own + energy) - 0.002 * std::fabs(d - preferred) / width;
  };
  double best = preferred;
  double best_score = score(preferred);
  // The coarse pass tries 49 delays including both ends. A strict comparison keeps the preferred
  // delay on a tie.
  for (int j = 0; j <= 48; ++j) {
    const double d = lo + static_cast<double>(j) * width / 48.0;
    const double s = score(d);
    if (s > best_score) {
      best = d;
      best_score = s;
    }
  }
  const double step = width / 48.0 * 0.125;
  const double coarse = best;
  // The fine pass tries seven eighths of a coarse step to either side; the eighth would be the
  // neighbouring coarse point, already scored.
  for (int q = -7; q <= 7; ++q) {
    const double d = std::clamp(coarse + static_cast<double>(q) * step, lo, hi);
    const double s = score(d);
    if (s > best_score) {
      best = d;
      best_score = s;
    }
  }
  // Fits a parabola through the best score and its neighbours, provided both lie in the window,
  // and moves to its top by at most half a step. Scores of 0.8, 1.0 and 0.9 give a curvature of
  // -0.3 and a shift of about +0.17 steps.
  if (lo + step <= best && best <= hi - step) {
    const double left = score(best - step);
    const double right = score(best + step);
    const double curvature = left - 2.0 * score(best) + right;
    if (curvature < -1e-9) best += step * std::clamp((left - right) * 0.5 / curvature, -0.5, 0.5);
  }
  return best;
}

float StereoDetune::voice_step(std::size_t i, float blend) noexcept {
  DetuneVoice& voice = voices_[i];
  const auto rate = static_cast<double>(rate_);

  // 1. Drift.
  const double phase = voice.drift_phase;
  voice.drift_phase += kDriftStep[i] * v_[kLfoRate] / rate;
  if (voice.drift_phase >= 1.0) voice.drift_phase -= 1.0;
  double move = 0.0;
  bool shifting = true;
  if (v_[kDrift] != 0.0) {
    // `move` is the change of the delay per frame. A ratio of 1.00696 gives -0.00696: the delay
    // shrinks, the history is read slightly faster than it was written, and the pitch rises.
    move = 1.0 - std::exp2(std::sin(2.0 * std::numbers::pi * phase) * v_[kDrift] / 1200.0) * voice.ratio;
  } else {
    move = 1.0 - voice.ratio;
    shifting = !(std::fabs(move) < 1e-8);
  }

  // 2. Splices: to a new base, back from a residual offset, or away from
  // the drift limit.
  if (!voice.splice_active) {
    const double target = v_[kDelay[i]] * rate * 0.001;
    const double position = voice.base_delay + voice.offset;
    bool splice = false;
    double next = target;
    if (target != voice.base_delay || (!shifting && std::fabs(voice.offset) > 0.01)) {
      splice = true;
    } else {
      // For 28 ms at 48 kHz the limit is the smaller of 779.5 and 624 samples. The sign test lets
      // a voice beyond the limit carry on if it is already on its way back.
      double limit = std::min(0.58 * voice.base_delay, 0.013 * rate);
      if (std::fabs(voice.offset) >= limit && move * voice.offset > 0.0) {
        // The limit takes the sign of the offset, and the search aims at the other side of the
        // base to gain travel. With a base of 1344 and an offset of -624, it covers 1125.6 to 1968
        // and prefers 1749.6.
        limit = std::copysign(limit, voice.offset);
        const double a = target - limit;
        const double b = target + 0.35 * limit;
        next = find_splice(rings_, i, blend, position, std::min(a, b), std::max(a, b), target - 0.65 * limit, rate);
        splice = true;
      }
    }
    if (splice) {
      voice.splice_active = true;
      voice.old_position = position;
      voice.splice_counter = 0;
      voice.base_delay = target;
      voice.offset = next - target;
    }
  }

  // 3-4. Read, cross-faded from the old position while a splice runs.
  float v = rings_.read_blended(i, blend, voice.base_delay + voice.offset);
  // The positions advance after their reads, and the old one moves at the same speed, so both
  // sides of the cross-fade keep the same pitch.
  if (shifting) voice.offset += move;
  if (voice.splice_active) {
    const float old = rings_.read_blended(i, blend, voice.old_position);
    if (shifting) voice.old_position += move;
    const double x = static_cast<double>(voice.splice_counter) / static_cast<double>(voice.splice_length);
    // A smoothstep weight: 0 on the first splice frame, 0.5 halfway, with a flat slope at both
    // ends so the fade has no corners.
    v = old + (v - old) * static_cast<float>((3.0 - 2.0 * x) * x * x);
    if (++voice.splice_counter == voice.splice_length) voice.splice_active = false;
  }

  // 5. Transient protection.
  voice.peak = studio::flushed(std::max(std::fabs(v), (1.0f - peak_decay_) * voice.peak));
  voice.slow = studio::flushed(voice.slow + slow_coefficient_ * (voice.peak - voice.slow));
  // On a steady sound the peak is below 1.36 times the slow level and t is 0. On an attack with a
  // peak of 0.5 over a slow level of 0.1 it is 0.364 / 0.512, about 0.71. The added 0.012 tames
  // quiet signals and keeps silence from dividing by zero.
  const float t = std::clamp((voice.peak - 1.36f * voice.slow) / (voice.peak + 0.012f), 0.0f, 1.0f);
  // The hold rises at once and falls at the release rate. A hold of 0.71 with a protection of 0.45
  // lowers the voice to about 0.75 of its level.
  voice.hold = std::max(t, (1.0f - recovery_) * voice.hold);
  if (voice.hold < 1e-8f) voice.hold = 0.0f;

  // 6. Level.
  const auto protection = static_cast<float>(v_[kProtection]);
  return (1.0f - voice.hold * protection * 0.78f) * v * static_cast<float>(v_[kLevel[i]] * v_[kWet]);
}

Stereo<float> StereoDetune::process_frame(float left, float right) noexcept {
  // 1. Voice source.
  const auto source = static_cast<float>(v_[kSource]);
  source_blend_ += blend_coefficient_ * (source - source_blend_);
  // Snaps to the target once close, so that the smoothing ends on the exact value.
  if (std::fabs(source - source_blend_) < 1e-6f) source_blend_ = source;
  const float blend = 0.5f * source_blend_;

  // 2. Voices.
  float sum_l = 0.0f;
  float sum_r = 0.0f;
  for (std::size_t i = 0; i < 2; ++i) {
    const float o = voice_step(i, blend);
    sum_l += o * voices_[i].pan_left;
    sum_r += o * voices_[i].pan_right;
  }

  // 3. Band-limited writes, after this frame's reads.
  const std::array<float, 2> x{left, right};
  const bool low_cut = v_[kLowCut] > 0.0;
  for (std::size_t c = 0; c < 2; ++c) {
    auto s = static_cast<double>(x[c]);
    if (low_cut) {
      const auto taps = high_pass_[c].step(s);
      s = s - high_pass_[c].k() * taps.v1 - taps.v2;
      high_pass_[c].flush_states_below(std::numeric_limits<double>::min());
    }
    s = low_pass_[c].step(s).v2;
    low_pass_[c].flush_states_below(std::numeric_limits<double>::min());
    rings_.rings[c].push(static_cast<float>(s));
  }

  // 4. Output.
  if (v_[kDry] == 1.0 && sum_l == 0.0f && sum_r == 0.0f) return {left, right};
  const auto dry = static_cast<float>(v_[kDry]);
  return {left * dry + sum_l, right * dry + sum_r};
}

void StereoDetune::process(dsp::ConstStereoBlock input, dsp::StereoBlock output) noexcept {
  const std::size_t n = std::min(input.size(), output.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Both input samples are read before either output is written, so the blocks may share their
    // buffers.
    const Stereo<float> y = process_frame(input.left[i], input.right[i]);
    output.left[i] = y.left;
    output.right[i] = y.right;
  }
}

}  // namespace qz::fx
