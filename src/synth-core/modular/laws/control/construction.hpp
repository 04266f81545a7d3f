#pragma once
// The starting value of one node parameter when a voice's storage is built:
// the authored value held to the parameter's domain at the sample rate,
// then moved by the host's macro selection (macros::resolve_parameter), as
// binary32. Building thread; nothing allocates.

#include <cstdint>

#include "synth-core/modular/compile/compile.hpp"
#include "synth-core/voice/overlay.hpp"

namespace qz::synth::modular::laws::control::construction {

// `node` is the node's position in the program, `position` the parameter's
// position in its kind's descriptors; either beyond its table stops. A
// binary64 value is rounded to nearest.
float initial_parameter_value(const Program& program, std::uint64_t node, std::uint64_t position, float sample_rate,
                              const MacroValues& selection) noexcept;

}  // namespace qz::synth::modular::laws::control::construction
