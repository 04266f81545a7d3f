#pragma once
// The playable form of one compiled modular program for one sample rate
// and polyphony: the voice engine (a polyphonic pool or the monophonic
// held-note voice), the base and macro-resolved parameter rows, the macro
// values and the instrument's musical clock.
//
// Built on the preparing side with all its memory; afterwards only the
// thread that renders it calls note, the voice engine's operations and
// render, which never allocate, lock, block or fail. Unmapped keys and
// zero velocities are handled, not reported.
//
// An instrument of the render contract (dsp-core/render/contract.hpp):
// render(StereoBlock) writes the block, reset() silences it at once.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "dsp-core/render/contract.hpp"
#include "synth-core/engine/transport_clock.hpp"
#include "synth-core/instruments/modular/resource_plan.hpp"
#include "synth-core/modular/compile/compile.hpp"
#include "synth-core/voice/modular_voices.hpp"

namespace qz::synth {

struct MomentResources;
struct StagedStorage;
struct StagedAccess;

inline constexpr std::string_view kNodeKernelUnavailable = "a node of this patch has no voice kernel in this build yet";

class ModularInstrument {
 public:
  // The sound library plays its programs with 16 voices.
  static constexpr std::uint64_t kLibraryPolyphony = 16;

  // Takes `program` (the instrument keeps its own reference). A compiled
  // program always has a resources plan; one without stops, and so does one
  // that `unplayable` refuses. A program with a moment-law source also gets
  // its prepared moment resources and the staged storage with its cold twin
  // (staging.hpp), and renders through the checked staged path.
  static ModularInstrument build(Program program, float sample_rate, std::uint64_t polyphony);
  // Why this build's voices cannot play `program`, or nothing: a node kind
  // has no voice kernel in the program's signal width yet. Callers with
  // programs from documents ask first.
  static std::optional<std::string_view> unplayable(const Program& program, float sample_rate);

  ModularInstrument(ModularInstrument&&) noexcept;
  ModularInstrument& operator=(ModularInstrument&&) noexcept;
  ~ModularInstrument();

  // Velocity 0 to 1 (not finite counts as 0); one whose 7-bit value is 0 is
  // a note-off. Keys above 127 play 127; a key the program's tuning leaves
  // unmapped starts nothing.
  void note(std::uint8_t key, float cents, float velocity) noexcept;
  // Adds min(left, right) frames of the instrument into both.
  void render(std::span<float> left, std::span<float> right) noexcept;
  // The contract's block: zeroed, then the instrument added.
  void render(dsp::StereoBlock output) noexcept {
    output.fill_zero();
    render(output.left, output.right);
  }
  // Every voice silent at once, every key and the pedal up.
  void reset() noexcept;

  // The voice engine's own operations (pedal, all notes off, stop, note-off).
  ModularVoices& voices() noexcept { return voices_; }
  const ModularVoices& voices() const noexcept { return voices_; }

  const Program& program() const noexcept { return program_; }
  float sample_rate() const noexcept { return sample_rate_; }
  const TransportClock& transport() const noexcept { return transport_; }
  const MacroValues& macros() const noexcept { return macros_; }
  const VoiceConfig& voice_config() const noexcept { return voice_config_; }
  const TuningControls& tuning_controls() const noexcept { return tuning_controls_; }
  std::span<const modular::parameters::ParameterValues> base_parameters() const noexcept { return base_parameters_; }
  std::span<const modular::parameters::ParameterValues> resolved_parameters() const noexcept {
    return resolved_parameters_;
  }
  bool has_musical_clock() const noexcept { return has_musical_clock_; }
  // The checked staged path's storage (its cold twin and the last block's
  // outcome), present exactly when the program holds a moment-law source.
  const StagedStorage* staged_storage() const noexcept { return staged_.get(); }

 private:
  friend struct StagedAccess;
  // The twin is built without staging of its own.
  ModularInstrument(Program program, float sample_rate, const VoiceBankPlan& plan,
                    std::shared_ptr<const MomentResources> moments, bool staged);

  Program program_;
  float sample_rate_ = 48000.0f;
  TransportClock transport_;
  VoiceConfig voice_config_{};
  TuningControls tuning_controls_{};
  MacroValues macros_{};
  std::vector<modular::parameters::ParameterValues> base_parameters_;
  std::vector<modular::parameters::ParameterValues> resolved_parameters_;
  ModularVoices voices_;
  bool has_musical_clock_ = false;
  std::shared_ptr<const MomentResources> moments_;  // shared with the twin
  std::unique_ptr<StagedStorage> staged_;
};

static_assert(dsp::BlockInstrument<ModularInstrument>);

}  // namespace qz::synth
