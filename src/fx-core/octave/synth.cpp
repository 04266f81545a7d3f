/*
 * Turns a stereo input into its dry signal plus a mono mix of three synthesised voices. In
 * process_frame a smoothed level and the detector's estimate go to decide, which sets or drops the
 * tracked pitch; that pitch feeds the glide, the level feeds the envelope, and one shared phase
 * drives the voices. update turns settings into coefficients and stores them in applied_, which
 * the audio path reads, so it must run before the first frame, as the constructor ensures.
 */
#include "fx-core/octave/synth.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "base/check.hpp"
#include "fx-core/studio/common.hpp"

namespace qz::fx {

namespace {

// Indices into the settings span and applied_; their order must match the list at kValues.
enum : std::size_t {
  kDry,
  kDownOne,
  kDownTwo,
  kUp,
  kSubColour,
  kUpperColour,
  kSubCut,
  kWetCutoff,
  kLow,
  kHigh,
  kConfidence,
  kFloorDb,
  kAttack,
  kRelease,
  kGlide
};

// Cycles per master-phase cycle. The master runs at a quarter of the pitch, so 2, 1 and 8 give the
// ratios in kRatio. Whole numbers keep the voices continuous when the phase wraps.
constexpr std::array<double, 3> kMultiple = {2.0, 1.0, 8.0};
constexpr std::array<double, 3> kRatio = {0.5, 0.25, 2.0};
constexpr std::array<std::size_t, 3> kLevel = {kDownOne, kDownTwo, kUp};

double time_coefficient(double ms, double rate) noexcept { return 1.0 - std::exp(-1000.0 / (ms * rate)); }

}  // namespace

double octave::voice_wave(double x, double frequency, double rate, double colour) noexcept {
  const double s = std::sin(2.0 * std::numbers::pi * x);
  const double s2 = s * s;
  const double third = (3.0 - 4.0 * s2) * s / 4.0;
  const double fifth = (16.0 * s2 * s2 - 20.0 * s2 + 5.0) * s / 10.0;
  // The fifth harmonic is full up to 0.40 of the rate and gone at 0.46, which limits aliasing: at
  // 48 kHz it fades between fundamentals of 3840 and 4416 Hz.
  const double a = std::clamp((0.46 - 5.0 * frequency / rate) / 0.06, 0.0, 1.0);
  return s + (third + a * fifth) * colour;
}

OctaveSynth::OctaveSynth(float sample_rate, std::span<const double> values)
    : detector_(sample_rate), rate_(sample_rate) {
  level_coefficient_ = time_coefficient(22.0, static_cast<double>(rate_));
  // NaN equals no number, so it marks the settings as not yet applied.
  applied_.fill(std::numeric_limits<double>::quiet_NaN());
  reset();
  update(values);
}

void OctaveSynth::update(std::span<const double> values) noexcept {
  QZ_CHECK(values.size() == kValues, "octave descriptor shape");
  std::array<bool, kValues> changed{};
  bool any = false;
  for (std::size_t i = 0; i < kValues; ++i) {
    changed[i] = studio::differs(values[i], applied_[i]);
    any = any || changed[i];
  }
  if (!any) return;
  const auto rate = static_cast<double>(rate_);
  if (changed[kSubCut]) {
    // Exactly zero is the off switch that process_frame tests.
    subsonic_coefficient_ =
        values[kSubCut] == 0.0
            ? 0.0f
            : static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * 0.644 * values[kSubCut] / rate));
  }
  if (changed[kWetCutoff]) {
    // The cap keeps the sine's argument below a quarter turn; at the cap the coefficient is about
    // 0.825.
    const double s = std::sin(std::numbers::pi * std::min(values[kWetCutoff], 0.45 * rate) / rate);
    const double g = 2.0 * s * s;
    wet_coefficient_ = static_cast<float>(std::sqrt((2.0 + g) * g) - g);
  }
  if (changed[kFloorDb]) note_floor_ = studio::db_to_gain(values[kFloorDb]);
  if (changed[kAttack]) attack_ = time_coefficient(values[kAttack], rate);
  if (changed[kRelease]) release_ = time_coefficient(values[kRelease], rate);
  if (changed[kGlide]) glide_ = values[kGlide] == 0.0 ? 1.0 : time_coefficient(values[kGlide], rate);
  std::copy(values.begin(), values.end(), applied_.begin());
}

void OctaveSynth::reset() noexcept {
  detector_.reset();
  candidate_ = false;
  tracked_ = 0.0f;
  tracked_confidence_ = 0.0f;
  mean_square_ = 0.0;
  glided_ = 0.0;
  envelope_ = 0.0;
  phase_ = 0.0;
  subsonic_ = {};
  wet_state_ = 0.0f;
}

// An answer without analysis keeps the tracked note; a rejected one drops both note and candidate.
void OctaveSynth::decide(const PitchEstimate& estimate, double level) noexcept {
  release_note_ = false;
  if (estimate.state == PitchEstimate::kNoAnalysis) return;
  const double f = estimate.frequency;
  const double high = applied_[kHigh];
  // The lower bound stays at least a semitone under the upper one, even if the settings cross: low
  // 400 and high 200 accept from about 188.8.
  const bool accepted = estimate.state == PitchEstimate::kPitch && level >= note_floor_ &&
                        estimate.clarity >= applied_[kConfidence] && f <= high &&
                        f >= std::min(applied_[kLow], high / 1.059463094359);
  if (!accepted) {
    candidate_ = false;
    tracked_ = 0.0f;
    tracked_confidence_ = 0.0f;
    release_note_ = true;
    return;
  }
  const auto tracked = static_cast<double>(tracked_);
  // With nothing tracked the difference is f itself, so this is false and a new note needs a
  // candidate.
  const bool near_tracked = std::fabs(tracked - f) < 0.045 * std::max(tracked, f);
  const bool near_candidate =
      candidate_ && std::fabs(candidate_frequency_ - f) < 0.045 * std::max(candidate_frequency_, f);
  // A jump needs two agreeing estimates in a row: tracking 100, a first 200 leaves 100 in place,
  // and a following 201 is taken.
  if (near_tracked || near_candidate) {
    tracked_ = static_cast<float>(f);
    tracked_confidence_ = static_cast<float>(estimate.clarity);
  }
  candidate_ = true;
  candidate_frequency_ = f;
  candidate_confidence_ = estimate.clarity;
}

double OctaveSynth::voice(std::size_t k, double phase) const noexcept {
  QZ_CHECK(k < 3, "octave voice index above 2");
  const double level = applied_[kLevel[k]];
  if (level == 0.0 || envelope_ == 0.0) return 0.0;
  const double colour = k == 2 ? applied_[kUpperColour] : applied_[kSubColour];
  return level * envelope_ *
         octave::voice_wave(phase * kMultiple[k], glided_ * kRatio[k], static_cast<double>(rate_), colour);
}

Stereo<float> OctaveSynth::process_frame(float left, float right) noexcept {
  // 1-2. Input and level.
  const float l = std::isfinite(left) ? left : 0.0f;
  const float r = std::isfinite(right) ? right : 0.0f;
  const auto dl = static_cast<double>(l);
  const auto dr = static_cast<double>(r);
  // Taking the louder channel's power avoids cancellation between opposite-phase channels.
  mean_square_ += (std::max(dl * dl, dr * dr) - mean_square_) * level_coefficient_;
  if (mean_square_ < 1e-20) mean_square_ = 0.0;
  // Root two scales a sine's RMS to its peak: amplitude 0.5 settles near 0.5.
  const double level = std::sqrt(mean_square_) * 1.4142135623730951;

  // 3-4. Detector and note decision; the detector's lower limit is the
  // lowest accepted pitch.
  double fl = dl;
  double fr = dr;
  decide(detector_.push(fl, fr, applied_[kLow]), level);

  // 5. Glide and envelope target.
  double target = 0.0;
  if (tracked_ > 0.0f && !release_note_) {
    const auto tracked = static_cast<double>(tracked_);
    // A note starting from silence begins at its own pitch; only a sounding one glides.
    const double from = envelope_ == 0.0 ? tracked : glided_;
    glided_ = from + (tracked - from) * glide_;
    target = level < note_floor_ ? 0.0 : level;
  }

  // 6. Envelope.
  envelope_ += (target - envelope_) * (envelope_ < target ? attack_ : release_);
  // Ending the decay at exact zero lets voice return early and the next note start without a
  // glide.
  if (target == 0.0 && envelope_ < 1e-7) envelope_ = 0.0;

  // 7. Master phase at a quarter of the glided pitch.
  const double phase = phase_;
  phase_ += glided_ * 0.25 / static_cast<double>(rate_);
  phase_ -= std::floor(phase_);

  // 8-11. Voices, subsonic cut, wet low-pass.
  float sub = static_cast<float>(voice(0, phase) + voice(1, phase));
  if (subsonic_coefficient_ != 0.0f) {
    const float c = subsonic_coefficient_;
    // Two one-pole low-passes in series, each subtracted from its input, form the high-pass. The
    // upper voice skips it.
    subsonic_[0] = studio::flushed(subsonic_[0] + (sub - subsonic_[0]) * c);
    const float h1 = sub - subsonic_[0];
    subsonic_[1] = studio::flushed(subsonic_[1] + (h1 - subsonic_[1]) * c);
    sub = h1 - subsonic_[1];
  } else {
    subsonic_ = {};
  }
  const auto up = static_cast<float>(voice(2, phase));
  wet_state_ = studio::flushed(wet_state_ + (up + sub - wet_state_) * wet_coefficient_);
  const float wet = wet_state_;

  // 12. Output.
  const auto dry = static_cast<float>(applied_[kDry]);
  // At unity dry and zero wet the input samples return unchanged.
  if (applied_[kDry] != 1.0 || wet != 0.0f) return {l * dry + wet, r * dry + wet};
  return {left, right};
}

void OctaveSynth::process(dsp::ConstStereoBlock input, dsp::StereoBlock output) noexcept {
  const std::size_t n = std::min(input.size(), output.size());
  for (std::size_t i = 0; i < n; ++i) {
    const Stereo<float> y = process_frame(input.left[i], input.right[i]);
    output.left[i] = y.left;
    output.right[i] = y.right;
  }
}

}  // namespace qz::fx
