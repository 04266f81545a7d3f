// The SoundFont bank check every sound-pack bank passes before FluidSynth
// plays it. An accepted bank holds no more sample points than its bytes can
// and makes a synthesizer that plays a note; a refusal is an audio error
// with its text.
//
// FluidSynth keeps heap per synthesizer while it lives (its voices, buffers
// and the bank's loaded copy), which would read as our growth if synthesizers
// piled up: the target makes one synthesizer per accepted input and drops it,
// and the bank with it, before the input ends.

#include <cstdint>
#include <string>

#include "fuzz/support.hpp"
#include "synth-core/engine/audio_error.hpp"
#include "synth-core/soundfont/instrument.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qz;
  const auto bytes = fuzz::as_bytes(data, size);
  Result<synth::SoundFontBank, synth::AudioError> bank = std::unexpected(synth::AudioError{});
  {
    // The bank keeps one copy of the bytes; FluidSynth's own heap is malloc,
    // bounded by libFuzzer's -malloc_limit_mb.
    fuzz::AllocationCap cap(2 * size + 65536);
    bank = synth::soundfont::check_bank(bytes);
  }
  if (!bank) {
    QZ_CHECK(!synth::message(bank.error()).empty(), "a refusal has no text");
    return 0;
  }
  QZ_CHECK((*bank)->sample_points() <= size / 2, "more sample points than the bank's bytes hold");
  if ((*bank)->sample_points() > 0) {
    auto instrument = synth::soundfont::new_synthesizer(*bank, 44100, 16);
    if (instrument) {
      float left[64];
      float right[64];
      synth::soundfont::program_and_note_on(*instrument, 0, 0, 60, 100);
      synth::soundfont::render_stereo(*instrument, left, right);
    }
  }
  return 0;
}
