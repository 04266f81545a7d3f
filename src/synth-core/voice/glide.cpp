/*
 * Computes the pitch a voice plays while it moves from one note to the next, in two forms that
 * share their slew settings. VoiceGlide holds a target in semitones and steps toward it.
 * PitchDelivery stores a note's frequency and offset and, when it has a WideGlide, slews from the
 * pitch at the note start to the new one. Starting a note sets the goal; each later pitch call
 * advances the slew by one step, so the number of calls sets the speed of the glide.
 */
#include "synth-core/voice/glide.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "synth-core/modular/compile/numeric.hpp"

namespace qz::synth {
namespace {

constexpr std::uint8_t kLinearLaw = 0;
constexpr std::uint8_t kExponentialLaw = 1;
// What an "off" glide's slew is prepared with (it always snaps).
constexpr SlewTimes kOffTimes{24.0f, 36.0f, 0.0f};

struct SlewSetting {
  std::uint8_t law = kLinearLaw;
  SlewTimes times = kOffTimes;
};

SlewSetting slew_setting(const Glide& glide) noexcept {
  switch (glide.law) {
    case GlideLaw::linear: return {kLinearLaw, {glide.rise, glide.fall, 0.0f}};
    case GlideLaw::exponential: return {kExponentialLaw, {glide.rise, glide.fall, 0.0f}};
    case GlideLaw::off: break;
  }
  return {};
}

// A glide that fails validation plays as the inactive configuration.
MonoConfig accepted(const MonoConfig& config) noexcept { return Glide::validate(config.glide) ? config : MonoConfig{}; }

Slew prepared_slew(float sample_rate, const MonoConfig& config) noexcept {
  const SlewSetting s = slew_setting(config.glide);
  return Slew::prepare(sample_rate, s.law, s.times);
}

// With overlap_only, a detached note jumps to its pitch and an overlapped one glides.
bool snaps(const MonoConfig& config, bool note_overlapped) noexcept {
  return config.glide.law == GlideLaw::off ||
         (config.glide_application == GlideApplication::overlap_only && !note_overlapped);
}

double step(Slew& slew, double target, bool jump) noexcept {
  return slew.step(SlewInput{target, 0, 0, static_cast<std::uint8_t>(jump ? 1 : 0)}).value;
}

bool update_slew(Slew& slew, MonoConfig& held, const MonoConfig& next) noexcept {
  if (!Glide::validate(next.glide)) return false;
  const SlewSetting s = slew_setting(next.glide);
  slew.update(s.law, s.times);
  held = next;
  return true;
}

bool accepted_frequency(double hz) noexcept {
  return std::isfinite(hz) && hz >= kGlideMinimumHz && hz <= kGlideMaximumHz;
}

// f x 2^(semitones / 12), f itself for no offset.
double shifted(double f, double semitones) noexcept { return semitones == 0.0 ? f : f * std::exp2(semitones / 12.0); }

constexpr double kNoInput = std::bit_cast<double>(~std::uint64_t{0});

// Compares bits because a NaN never equals itself under ==, while 0.0 does equal -0.0.
bool same_bits(double a, double b) noexcept {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

}  // namespace

VoiceGlide VoiceGlide::make(float sample_rate, MonoConfig& config) noexcept {
  config = accepted(config);
  VoiceGlide g;
  g.config = config;
  g.slew = prepared_slew(sample_rate, config);
  return g;
}

bool VoiceGlide::update(const MonoConfig& new_config) noexcept { return update_slew(slew, config, new_config); }

bool VoiceGlide::set_target_note(double frequency, double offset, bool note_overlapped) noexcept {
  if (!accepted_frequency(frequency) || !std::isfinite(offset) || std::fabs(offset) > kGlideMaximumOffset) return false;
  target = offset + 12.0 * std::log2(frequency / 440.0);
  overlapped = note_overlapped;
  // The first note has nothing to glide from, so the slew is put on the target at once. Otherwise
  // current_pitch moves it there step by step.
  if (!has_target || snaps(config, overlapped)) step(slew, target, true);
  has_target = true;
  return true;
}

double VoiceGlide::current_pitch() noexcept { return step(slew, target, snaps(config, overlapped)); }

WideGlide WideGlide::make(float sample_rate, const MonoConfig& config) noexcept {
  WideGlide g;
  g.config = accepted(config);
  g.slew = prepared_slew(sample_rate, g.config);
  return g;
}

PitchDelivery PitchDelivery::make(float sample_rate, const std::optional<MonoConfig>& mono) {
  PitchDelivery d;
  d.cached_base = kNoInput;
  d.cached_offset = kNoInput;
  if (mono) d.glide = std::make_unique<WideGlide>(WideGlide::make(sample_rate, *mono));
  return d;
}

void PitchDelivery::start_note(std::uint8_t key, double note_frequency, double note_offset,
                               bool note_overlapped) noexcept {
  const double f = accepted_frequency(note_frequency) ? note_frequency : 440.0;
  const double o =
      std::isfinite(note_offset) ? std::clamp(note_offset, -kGlideMaximumOffset, kGlideMaximumOffset) : 0.0;
  if (glide) {
    WideGlide& w = *glide;
    // The pitch reached so far, read before frequency and offset are overwritten below. A glide
    // interrupted 6 semitones above a 440 Hz base starts the next one from about 622.25 Hz.
    const double g = w.settled ? shifted(frequency, offset) : shifted(w.base, w.current);
    w.overlapped = note_overlapped;
    const double n = shifted(f, o);
    if (w.has_target && w.config.glide.law != GlideLaw::off &&
        (note_overlapped || w.config.glide_application == GlideApplication::always)) {
      // The span is the distance in semitones from this base: 440 to 660 Hz gives about 7.02.
      w.base = g;
      // Within an octave either way log1p keeps the small spans exact.
      w.span =
          n >= g / 2.0 && n <= 2.0 * g ? 12.0 * std::log1p((n - g) / g) / std::numbers::ln2 : 12.0 * std::log2(n / g);
      w.settled = w.span == 0.0;
    } else {
      w.base = n;
      w.span = 0.0;
      w.settled = true;
    }
    w.current = 0.0;
    // The slew restarts at 0 because its value is relative to the new base; an offset left from
    // the last glide would shift the pitch.
    step(w.slew, 0.0, true);
    w.has_target = true;
  }
  frequency = f;
  offset = o;
  note_pitch = static_cast<double>(std::min<std::uint8_t>(key, 127)) + o;
}

double PitchDelivery::pitch_at_epoch(double first_offset, double second_offset) noexcept {
  const double a = std::isfinite(first_offset) ? first_offset : 0.0;
  const double b = std::isfinite(second_offset) ? second_offset : 0.0;
  double base = frequency;
  double third = offset;
  if (glide) {
    WideGlide& w = *glide;
    const bool snap = snaps(w.config, w.overlapped);
    w.current = step(w.slew, w.span, snap);
    w.settled = snap || w.current == w.span;
    // Once settled, the note's own frequency and offset are used, so rounding in the span's
    // logarithm does not stay in the held pitch.
    if (!w.settled) {
      base = w.base;
      third = w.current;
    }
  }
  double total = 0.0;
  if (a != 0.0 || b != 0.0 || third != 0.0) {
    const TwoSum ab = two_sum(a, b);
    const TwoSum abc = two_sum(ab.sum, third);
    total = abc.sum + (ab.error + abc.error);
  }
  // The result depends on these two inputs alone, so a steady pitch skips exp2 and reconfigure
  // need not reset the cache.
  if (same_bits(base, cached_base) && same_bits(total, cached_offset)) return cached_frequency;
  cached_base = base;
  cached_offset = total;
  // Finite offsets can still overflow when summed; the base then plays unshifted. If exp2 itself
  // overflows to infinity, the clamp gives the maximum.
  const double hz = total == 0.0 || !std::isfinite(total) ? base : base * std::exp2(total / 12.0);
  cached_frequency = std::clamp(hz, kGlideMinimumHz, kGlideMaximumHz);
  return cached_frequency;
}

// A glide in progress keeps its base and span; the new law and rates act from the next step.
bool PitchDelivery::reconfigure(const MonoConfig& config) noexcept {
  if (!glide) return false;
  return update_slew(glide->slew, glide->config, config);
}

}  // namespace qz::synth
