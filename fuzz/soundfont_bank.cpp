// The SoundFont bank check every sound-pack bank passes before FluidSynth
// plays it. An accepted bank holds no more sample points than its bytes can
// and makes a synthesizer that plays a note; a refusal is an audio error
// with its text.
//
// FluidSynth 2.3 leaves a few small blocks of its own malloc heap behind
// while it loads some damaged banks (seen as 48-byte blocks allocated inside
// libfluidsynth's SoundFont loader, about one input in 150), which
// LeakSanitizer would report at the end of every long run. scripts/fuzz runs
// this target with those reports suppressed (fuzz/soundfont_bank.lsan), and
// so that the suppression cannot hide a leak of ours, the target requires
// that every heap request of our own code during an input (the bank, its
// copy of the bytes, the synthesizer's handle) has been returned once the
// bank and synthesizer are gone.

#include <cstdint>
#include <string>

#include "fuzz/support.hpp"
#include "synth-core/engine/audio_error.hpp"
#include "synth-core/soundfont/instrument.hpp"

namespace {

using namespace qz;

void check(std::span<const std::uint8_t> bytes) {
  Result<synth::SoundFontBank, synth::AudioError> bank = synth::soundfont::check_bank(bytes);
  if (!bank) {
    QZ_CHECK(!synth::message(bank.error()).empty(), "a refusal has no text");
    return;
  }
  fuzz::accepted();
  QZ_CHECK((*bank)->sample_points() <= bytes.size() / 2, "more sample points than the bank's bytes hold");
  if ((*bank)->sample_points() == 0) return;
  auto instrument = synth::soundfont::new_synthesizer(*bank, 44100, 16);
  if (!instrument) return;
  float left[64];
  float right[64];
  synth::soundfont::program_and_note_on(*instrument, 0, 0, 60, 100);
  synth::soundfont::render_stereo(*instrument, left, right);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The bank keeps one copy of the bytes; FluidSynth's own heap is malloc,
  // bounded by libFuzzer's -malloc_limit_mb.
  fuzz::AllocationCap cap(2 * size + 65536);
  check(fuzz::as_bytes(data, size));
  QZ_CHECK(cap.outstanding() == 0, "%zu heap requests of ours outlived the bank and its synthesizer",
           cap.outstanding());
  return 0;
}
