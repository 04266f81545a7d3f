#pragma once
// Macro resolution of parameter values: a node parameter's starting value
// is its authored value moved by depth x macro value along every route
// that targets it, then held to the parameter's domain at the sample rate.
// The patch's mapping precision chooses the arithmetic: "legacy_f32"
// (binary32 depths and macro values, a binary64 sum) or "binary64" (exact
// products in a double-double sum). Building thread; nothing allocates.

#include <cstdint>
#include <utility>

#include "synth-core/modular/compile/compile.hpp"
#include "synth-core/voice/overlay.hpp"

namespace qz::synth::modular::laws::control::macros {

// The routes of `macro` that target (node, position): [first, last).
std::pair<std::size_t, std::size_t> route_range(const ExecutableMacro& macro, std::uint64_t node,
                                                std::uint64_t position) noexcept;
// Adds d x m exactly (no error term when either factor is zero).
void accumulate_exact(CompensatedSum& sum, double d, double m) noexcept;
// The resolved, clamped value, in the base's precision. A node, position
// or macro slot beyond its table stops.
ParameterValue resolve_parameter(const Program& program, ParameterValue base, const MacroValues& selection,
                                 float sample_rate, std::uint64_t node, std::uint64_t position) noexcept;

}  // namespace qz::synth::modular::laws::control::macros
