#pragma once
// The accurate (binary64) law of the low-frequency oscillator: the phase is
// read from a double-double accumulator, shaped into a sine or a triangle
// and advanced one sample.

#include <cstdint>

#include "synth-core/kernels/phase/phase.hpp"

namespace qz::synth {

struct WideLfo {
  PhaseAccumulator accumulator{};
  float rate = 0.0f;       // position units per sample
  std::uint8_t shape = 0;  // 0 sine, 1 triangle

  // The value at the current phase, then one sample's advance.
  float step() noexcept;

  friend bool operator==(const WideLfo&, const WideLfo&) = default;
};

}  // namespace qz::synth
