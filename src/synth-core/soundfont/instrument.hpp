#pragma once
// SoundFont bank acceptance and the SoundFont instrument: the gate every
// sound-pack bank passes, and a thin instrument over one synthesizer of the
// platform layer. A bank is shared by every synthesizer that plays it (the
// drum kit runs six on one bank); an instrument is used by one thread at a
// time and its render and note calls never allocate or lock.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/result.hpp"
#include "dsp-core/render/contract.hpp"
#include "platform/soundfont/soundfont.hpp"
#include "synth-core/engine/audio_error.hpp"

namespace qz::synth {

using SoundFontBank = std::shared_ptr<const qz::soundfont::Bank>;

// An instrument of the render contract (dsp-core/render/contract.hpp):
// render(StereoBlock) writes the block, reset() cuts every voice at once
// (the cut lands at the synthesizer's next 64-frame step, like every event).
struct SoundFontInstrument {
  qz::soundfont::Synthesizer synth;

  void render(dsp::StereoBlock output) noexcept;
  void reset() noexcept;
};

namespace soundfont {

inline constexpr std::size_t kMinBankBytes = 12;
inline constexpr std::size_t kMaxBankBytes = 67108864;  // 64 MiB

[[nodiscard]] Result<SoundFontBank, AudioError> check_bank(std::span<const std::uint8_t> bytes);
// The same, taking the bytes over so that a large bank is not copied.
[[nodiscard]] Result<SoundFontBank, AudioError> check_bank(std::vector<std::uint8_t>&& bytes);

// Reverb and chorus off, master volume 1.0. Settings the synthesizer cannot
// take are refused as InvalidInput with its text. FluidSynth renders in its
// own fixed blocks of 64 frames (the block size cannot be chosen), so note
// events take effect at the next 64-frame boundary.
[[nodiscard]] Result<SoundFontInstrument, AudioError> new_synthesizer(SoundFontBank bank, std::int32_t sample_rate,
                                                                      std::uint32_t max_polyphony);

// Renders the shorter length into both slices, zeroes the rest of the longer.
void render_stereo(SoundFontInstrument& instrument, std::span<float> left, std::span<float> right);

// Program change then note-on; dropped whole when any value is out of range.
void program_and_note_on(SoundFontInstrument& instrument, std::uint8_t channel, std::uint8_t program, std::uint8_t key,
                         std::uint8_t velocity);

// The synthesizer's own note-off; out-of-range values are ignored.
void note_off(SoundFontInstrument& instrument, std::uint8_t channel, std::uint8_t key);

// Immediate: every voice cut at once. Otherwise every voice still playing
// moves into its release.
void notes_off(SoundFontInstrument& instrument, bool immediate);

}  // namespace soundfont
}  // namespace qz::synth
