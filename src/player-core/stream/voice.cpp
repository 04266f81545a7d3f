/*
 * Builds the engine for a role and puts one interface over four kinds of engine held in a variant.
 * make() checks its input, then builds a kit, a program, a piano or a pooled synthesizer, and
 * hands any failure back as text. Afterwards play_note, render and all_notes_off pick the engine's
 * branch with std::visit. In render the samples pass from the engine through the headroom gain,
 * then the program if there is one, and last the limiter.
 */
#include "player-core/stream/voice.hpp"

#include <algorithm>
#include <cmath>

#include "base/check.hpp"

namespace qz::player {
namespace {

// Must not be called for drums, which would end in the unreachable line; make() returns its kit
// before it gets here.
sound_design::ProgramSourceKind program_source(InstrumentRole role) {
  switch (role) {
    case InstrumentRole::keys: return sound_design::ProgramSourceKind::keys;
    case InstrumentRole::bass: return sound_design::ProgramSourceKind::bass;
    case InstrumentRole::guitar: return sound_design::ProgramSourceKind::guitar;
    case InstrumentRole::drums: break;
  }
  QZ_UNREACHABLE("the drums role has no program source");
}

// The room between knee and ceiling, 0.98 - 0.82 = 0.16. soft_limit uses it both to scale the tanh
// and to divide its argument, which gives the bend a slope of 1 at the knee, so it joins the
// straight part without a corner.
constexpr float kLimiterSpan = kLimiterCeiling - kLimiterKnee;

}  // namespace

float soft_limit(float sample) noexcept {
  // Has to come first: a NaN fails the knee comparison and would pass through tanh as NaN, and an
  // infinity would come out at the ceiling instead of as silence.
  if (!std::isfinite(sample)) return 0.0F;
  const float magnitude = std::fabs(sample);
  if (magnitude <= kLimiterKnee) return sample;
  const float bent = kLimiterKnee + kLimiterSpan * std::tanh((magnitude - kLimiterKnee) / kLimiterSpan);
  return std::copysign(bent, sample);
}

// Fails with the bank's own error if the pack can't be had, otherwise with whatever the pool
// reports. The rate is not checked here; make() has limited it to 192000 by then, which fits the
// signed type.
Result<library::PooledSynthesizer, std::string> InstrumentVoice::new_soundfont(SoundPack pack,
                                                                               std::uint32_t sample_rate,
                                                                               std::uint32_t voices) {
  auto bank = library::sound_pack_bank(pack);
  if (!bank) return std::unexpected(std::move(bank.error()));
  return library::PooledSynthesizer::take(*bank, static_cast<std::int32_t>(sample_rate), voices);
}

Result<KitStream, std::string> InstrumentVoice::new_kit(std::uint32_t sample_rate,
                                                        std::span<const Channel, kKitChannels> channels) {
  auto bank = library::sound_pack_bank(SoundPack::Drums);
  if (!bank) return std::unexpected(std::move(bank.error()));
  return KitStream::make(*bank, sample_rate, channels);
}

// A rate out of range and a sound that is invalid for the role return the same message, so a
// caller can't tell them apart by the text. Both are tested before any bank or instrument is
// requested.
Result<InstrumentVoice, std::string> InstrumentVoice::make(InstrumentRole role, std::uint32_t sample_rate,
                                                           const Sound& sound) {
  if (sample_rate < kMinVoiceRate || sample_rate > kMaxVoiceRate || !Sound::is_valid(sound, role)) {
    return std::unexpected(std::string(kUnsupportedAudioClock));
  }
  // Drums leave here, ahead of the program check, because program_source has no answer for them.
  if (role == InstrumentRole::drums) {
    // Bypass replaces the mix with default channels. They need a named array because the span
    // passed to new_kit only borrows its elements.
    const std::array<Channel, kKitChannels> neutral{};
    auto kit = new_kit(sample_rate, sound.bypass ? std::span<const Channel, kKitChannels>(neutral)
                                                 : std::span<const Channel, kKitChannels>(sound.kit.channels));
    if (!kit) return std::unexpected(std::move(kit.error()));
    return InstrumentVoice(std::move(*kit), nullptr, sample_rate, role);
  }
  // Bypass drops the program key as well, so keys with a patch set fall back to the piano.
  const sound_design::ProgramKey patch = sound.bypass ? sound_design::ProgramKey::none() : sound.patch;
  auto program = sound_design::InstrumentProgram::check(program_source(role), patch, sample_rate);
  // There are two levels here: an error means the program could not be built and ends make(),
  // while a good result may still hold no program, which the keys case tests next.
  if (!program) return std::unexpected(std::move(program.error()));
  switch (role) {
    case InstrumentRole::keys:
      if (*program) return InstrumentVoice(ProgramOnly{}, std::move(*program), sample_rate, role);
      return InstrumentVoice(std::make_unique<synth::PianoInstrument>(
                                 synth::PianoInstrument::build(static_cast<float>(sample_rate), kPianoVoices)),
                             nullptr, sample_rate, role);
    case InstrumentRole::bass:
    case InstrumentRole::guitar: {
      const bool bass = role == InstrumentRole::bass;
      auto synth =
          new_soundfont(bass ? SoundPack::Bass : SoundPack::Guitar, sample_rate, bass ? kBassVoices : kGuitarVoices);
      if (!synth) return std::unexpected(std::move(synth.error()));
      // Only keys receive a program layer; the other sources build none.
      return InstrumentVoice(std::move(*synth), nullptr, sample_rate, role);
    }
    case InstrumentRole::drums: break;
  }
  QZ_UNREACHABLE("drums are built above");
}

// For keys the gain depends on whether a program was built: 1.0 with one, 1.48 for the piano. The
// last return is reached only if role_ holds no listed value.
float InstrumentVoice::headroom() const noexcept {
  switch (role_) {
    case InstrumentRole::keys: return program_ ? kProgramHeadroom : kPianoHeadroom;
    case InstrumentRole::bass: return kBassHeadroom;
    case InstrumentRole::drums: return kDrumsHeadroom;
    case InstrumentRole::guitar: return kGuitarHeadroom;
  }
  return 1.0F;
}

// The piano, the program and the kit are told of a release by velocity 0, while the synthesizer
// has a separate note_off call. The piano takes velocity as a fraction, so 100 becomes about 0.79.
void InstrumentVoice::play_note(const ScoreEvent& note, bool on) noexcept {
  std::visit(base::Overloaded{
                 [&](std::unique_ptr<synth::PianoInstrument>& piano) {
                   piano->note(note.key, 0.0F, on ? static_cast<float>(note.velocity) / 127.0F : 0.0F);
                 },
                 [&](ProgramOnly&) { program_->note(note.key, on ? note.velocity : std::uint8_t{0}); },
                 [&](KitStream& kit) { kit.note(note.key, note.variant, on ? note.velocity : std::uint8_t{0}); },
                 [&](library::PooledSynthesizer& pooled) {
                   synth::SoundFontInstrument& synth = pooled.instrument();
                   // Each guitar string plays on its own channel, so strings can hold different
                   // programs and the same key without disturbing each other. Bass stays on
                   // channel 0.
                   const std::uint8_t channel = role_ == InstrumentRole::guitar ? note.lane : 0;
                   if (on) {
                     synth::soundfont::program_and_note_on(synth, channel, note.variant, note.key, note.velocity);
                     return;
                   }
                   synth::soundfont::note_off(synth, channel, note.key);
                   // A lift is a new note started by the release, on a channel apart from the
                   // string's own. With lane 2 and velocity 100 it sounds on channel 8 at velocity
                   // 47.
                   if (note.lift == 0) return;
                   // kLiftChannels has one entry per string, so a larger lane would read past its
                   // end.
                   QZ_CHECK(note.lane < kGuitarStrings, "a lift sound needs a guitar string");
                   synth::soundfont::program_and_note_on(synth, kLiftChannels[note.lane], note.lift_variant, note.key,
                                                         lift_velocity(note.velocity));
                 },
             },
             engine_);
}

// A program takes the pedal in place of the piano. For the kit and the synthesizers the call does
// nothing.
void InstrumentVoice::set_sustain(bool down) noexcept {
  if (program_) {
    program_->set_sustain(down);
    return;
  }
  if (auto* piano = std::get_if<std::unique_ptr<synth::PianoInstrument>>(&engine_)) (*piano)->set_sustain(down);
}

void InstrumentVoice::render(std::span<float> left, std::span<float> right) noexcept {
  const std::size_t n = std::min(left.size(), right.size());
  const auto l = left.first(n);
  const auto r = right.first(n);
  float gain = headroom();
  std::visit(
      base::Overloaded{
          [&](std::unique_ptr<synth::PianoInstrument>& piano) {
            std::fill(l.begin(), l.end(), 0.0F);
            std::fill(r.begin(), r.end(), 0.0F);
            piano->render(l, r);
          },
          [&](ProgramOnly&) {
            // This engine makes no sound itself; the program renders into the block further down.
            // Without the clearing, the caller's old samples would be handed to it.
            std::fill(l.begin(), l.end(), 0.0F);
            std::fill(r.begin(), r.end(), 0.0F);
          },
          [&](KitStream& kit) { kit.render(l, r); },
          [&](library::PooledSynthesizer& pooled) { synth::soundfont::render_stereo(pooled.instrument(), l, r); },
      },
      engine_);
  // The gain goes on before the program renders, so the program's own output is not scaled by it.
  // Setting gain to 1 afterwards keeps the limiter loop from applying it twice.
  if (program_) {
    for (std::size_t i = 0; i < n; ++i) {
      l[i] *= gain;
      r[i] *= gain;
    }
    program_->render(l, r);
    gain = 1.0F;
  }
  // Limiting comes last, so its bound covers the engine and the program together.
  for (std::size_t i = 0; i < n; ++i) {
    l[i] = soft_limit(l[i] * gain);
    r[i] = soft_limit(r[i] * gain);
  }
  std::fill(left.begin() + static_cast<std::ptrdiff_t>(n), left.end(), 0.0F);
  std::fill(right.begin() + static_cast<std::ptrdiff_t>(n), right.end(), 0.0F);
}

void InstrumentVoice::all_notes_off(bool hard) noexcept {
  // The program is stopped outside the visit because it lives beside the variant, which is why the
  // ProgramOnly branch is empty.
  if (program_) program_->stop(hard);
  std::visit(base::Overloaded{
                 [&](std::unique_ptr<synth::PianoInstrument>& piano) { piano->all_notes_off(hard); },
                 [](ProgramOnly&) {},
                 [&](KitStream& kit) { kit.all_notes_off(hard); },
                 [&](library::PooledSynthesizer& pooled) { synth::soundfont::notes_off(pooled.instrument(), hard); },
             },
             engine_);
}

}  // namespace qz::player
