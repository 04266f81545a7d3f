#pragma once
// The additive source: up to 64 sine partials of the key, each with its
// frequency ratio, signed level, phase offset and a contour envelope that
// the envelope gate starts and releases, scaled by the partial's envelope
// amount; the phase modulation input is scaled by each partial's ratio,
// and partials near the Nyquist frequency fade out smoothly.
//
// Controls 0 .. 6 as an FM operator's (ratio, transpose, fine, level, phase
// modulation index, note start phase, restart on note); per partial 14 from
// 7 + 14k: ratio, signed level, phase offset, envelope amount, the nine
// contour settings, reset level on gate. Inputs: frequency, transpose,
// linear FM, phase modulation, envelope gate.
//
// Render thread; allocates nothing (the partials are built with it).

#include <cstdint>
#include <span>
#include <vector>

#include "synth-core/kernels/envelope/contour.hpp"
#include "synth-core/modular/runtime/tuning.hpp"

namespace qz::synth {

struct AdditivePartial {
  double phase = 0.0;  // cycles, [0, 1)
  ContourState contour{};
  ContourSettings raw{};  // the contour controls last configured
  bool gate_latch = false;
};

struct AdditivePartialAdapter {
  std::vector<AdditivePartial> partials;
  TuningCache tuning{};

  static AdditivePartialAdapter make(std::uint64_t partials, float sample_rate, std::span<const float> c);
  // Each partial's phase: its ratio times the note start phase, wrapped.
  static void reset(AdditivePartialAdapter& state, float start_phase, std::span<const float> c) noexcept;
  // `program` asks for the comparison of the contour controls every sample.
  static float process(AdditivePartialAdapter& state, std::span<const float> in, std::span<const float> c,
                       float sample_rate, bool program) noexcept;
};

}  // namespace qz::synth
