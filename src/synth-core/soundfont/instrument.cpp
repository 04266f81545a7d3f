/*
 * Loads SoundFont banks from memory and drives a synthesizer built on them. Both check_bank
 * overloads run the cheap envelope checks before the parser, and the resulting bank goes to
 * new_synthesizer, which yields the instrument that the render and note functions act on. The
 * SoundFontInstrument methods at the end forward to these functions so that the type fits the
 * block instrument concept.
 */
#include "synth-core/soundfont/instrument.hpp"

#include <algorithm>
#include <cstring>

namespace qz::synth::soundfont {

namespace {

// Steps 1 to 3: size, form and RIFF size, before anything is parsed.
[[nodiscard]] Result<void, AudioError> check_envelope(std::span<const std::uint8_t> bytes) {
  const std::size_t n = bytes.size();
  // The lower limit must hold before the reads below, which touch bytes 0 to 11.
  if (n < kMinBankBytes || n > kMaxBankBytes) {
    return std::unexpected(AudioError::invalid_input("SoundFont bank must contain 12 bytes to 64 MiB"));
  }
  if (std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "sfbk", 4) != 0) {
    return std::unexpected(AudioError::invalid_input("SoundFont bank must be an uncompressed SF2 RIFF bank"));
  }
  // The size is stored with its low byte first. Widening each byte to 64 bits before shifting also
  // keeps the + 8 below from wrapping.
  const std::uint64_t riff_size = std::uint64_t{bytes[4]} | std::uint64_t{bytes[5]} << 8 |
                                  std::uint64_t{bytes[6]} << 16 | std::uint64_t{bytes[7]} << 24;
  // The stored size leaves out the 4-byte tag and the size field itself, so a 12-byte bank must
  // state 4. Truncated data and trailing bytes are both refused.
  if (riff_size + 8 != n) {
    return std::unexpected(AudioError::invalid_input("SoundFont RIFF size does not match the supplied asset"));
  }
  return {};
}

[[nodiscard]] Result<SoundFontBank, AudioError> parse_checked(std::vector<std::uint8_t> bytes) {
  auto bank = qz::soundfont::Bank::parse(std::move(bytes));
  if (!bank) return std::unexpected(AudioError::decode("SoundFont: " + bank.error()));
  // A bank can parse and still have nothing to play; that is reported as invalid input, not as a
  // decode error.
  if ((*bank)->presets().empty() || (*bank)->sample_points() == 0) {
    return std::unexpected(AudioError::invalid_input("SoundFont bank has no playable presets or samples"));
  }
  return std::move(*bank);
}

}  // namespace

// The copy is made only after the envelope passes, so an oversized asset is refused without being
// duplicated.
Result<SoundFontBank, AudioError> check_bank(std::span<const std::uint8_t> bytes) {
  if (auto refused = check_envelope(bytes); !refused) return std::unexpected(std::move(refused.error()));
  return parse_checked(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

// Hands the caller's buffer to the parser without copying; when the envelope is refused, the
// vector has not been moved from.
Result<SoundFontBank, AudioError> check_bank(std::vector<std::uint8_t>&& bytes) {
  if (auto refused = check_envelope(bytes); !refused) return std::unexpected(std::move(refused.error()));
  return parse_checked(std::move(bytes));
}

Result<SoundFontInstrument, AudioError> new_synthesizer(SoundFontBank bank, std::int32_t sample_rate,
                                                        std::uint32_t max_polyphony) {
  auto synth = qz::soundfont::Synthesizer::create(std::move(bank), sample_rate, max_polyphony);
  if (!synth) return std::unexpected(AudioError::invalid_input(std::move(synth.error())));
  return SoundFontInstrument{std::move(*synth)};
}

// Renders the length both channels share and silences the rest: with 512 left and 480 right
// samples, the last 32 on the left become zero.
void render_stereo(SoundFontInstrument& instrument, std::span<float> left, std::span<float> right) {
  const std::size_t n = std::min(left.size(), right.size());
  instrument.synth.render(left.data(), right.data(), n);
  std::fill(left.begin() + static_cast<std::ptrdiff_t>(n), left.end(), 0.0f);
  std::fill(right.begin() + static_cast<std::ptrdiff_t>(n), right.end(), 0.0f);
}

void program_and_note_on(SoundFontInstrument& instrument, std::uint8_t channel, std::uint8_t program, std::uint8_t key,
                         std::uint8_t velocity) {
  // Out-of-range input drops the whole call, so the program never changes without its note.
  if (channel > 15 || program > 127 || key > 127 || velocity > 127) return;
  // The program change comes first so that the note starts with the new program.
  instrument.synth.program_change(channel, program);
  instrument.synth.note_on(channel, key, velocity);
}

void note_off(SoundFontInstrument& instrument, std::uint8_t channel, std::uint8_t key) {
  if (channel > 15 || key > 127) return;
  instrument.synth.note_off(channel, key);
}

void notes_off(SoundFontInstrument& instrument, bool immediate) {
  if (immediate) {
    instrument.synth.sounds_off();
  } else {
    instrument.synth.release_all();
  }
}

}  // namespace qz::synth::soundfont

namespace qz::synth {

void SoundFontInstrument::render(dsp::StereoBlock output) noexcept {
  soundfont::render_stereo(*this, output.left, output.right);
}

// Uses the immediate form, which calls sounds_off instead of release_all.
void SoundFontInstrument::reset() noexcept { soundfont::notes_off(*this, true); }

static_assert(dsp::BlockInstrument<SoundFontInstrument>);

}  // namespace qz::synth
