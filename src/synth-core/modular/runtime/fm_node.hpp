#pragma once
// The FM operator source under its plain phase law: a binary64 phase in
// [0, 1) advanced by the key-tuned frequency (held to +/-0.45 x rate, so
// through-zero FM runs it backwards) and the sine of 2 pi phase plus the
// phase modulation input times the index, times the level.
//
// Controls: frequency ratio, transpose, fine tune, level, phase modulation
// index, note start phase, restart phase on note. Inputs: frequency,
// transpose, linear FM, phase modulation.
//
// Render thread; allocates nothing.

#include <span>

#include "synth-core/modular/runtime/tuning.hpp"

namespace qz::synth {

struct FmOperatorSource {
  double phase = 0.0;
  TuningCache tuning{};

  // The phase at the note start phase (wrapped into [0, 1)).
  static FmOperatorSource make(float start_phase) noexcept;
  static float process(FmOperatorSource& state, std::span<const float> in, std::span<const float> c,
                       float sample_rate) noexcept;
  static void start_note(FmOperatorSource& state, double start_phase) noexcept;
};

}  // namespace qz::synth
