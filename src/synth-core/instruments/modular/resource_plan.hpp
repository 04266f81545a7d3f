#pragma once
// The voice half of what a modular instrument will hold, planned before it
// is built: the clock and internal rates, the voice count of the play mode,
// one voice's storage plan and the storage of the voices, the pool and the
// two parameter matrices. The
// build carves its voices from the plan. Planning allocates nothing and
// fails only on a shape no instrument can hold or a size beyond 64 bits.

#include <cstdint>

#include "base/result.hpp"
#include "dsp-core/memory/storage_size.hpp"
#include "synth-core/modular/compile/compile.hpp"
#include "synth-core/voice/overlay.hpp"
#include "synth-core/voice/voice_storage.hpp"

namespace qz::synth {

struct VoiceBankPlan {
  float clock_rate = 48000.0f;     // the output rate, 8000 ..= 384000, whole
  float internal_rate = 48000.0f;  // times the quality factor
  std::uint64_t voices = 1;        // the pool's voices, or 1 when monophonic
  bool monophonic = false;
  bool staged = false;  // a source with the moment20 law
  VoiceStoragePlan voice;
  dsp::StorageSize total;

  // InvalidShape for more than 128 nodes or a node whose stored parameter
  // count is not its kind's; CapacityOverflow for a total beyond 64 bits;
  // the voice plan's own errors unchanged.
  [[nodiscard]] static Result<VoiceBankPlan, dsp::StorageLayoutError> make(const Program& program, float sample_rate,
                                                                           std::uint64_t polyphony);
};

}  // namespace qz::synth
