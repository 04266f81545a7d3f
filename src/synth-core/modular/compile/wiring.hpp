#pragma once
// Wiring, the compiler's pass after node-law assembly: binds every cable to
// an input port, every parameter modulation to a parameter, compiles each
// node's modulation plans and orders the nodes for evaluation. A cycle of
// cables or modulations must pass through a UnitDelay. Reads the patch,
// fills the node records it is given; any thread. Depends on the patch
// model (synth-core/patch) and the node records (node_laws).

#include <compare>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/result.hpp"
#include "synth-core/modular/compile/node_laws.hpp"
#include "synth-core/patch/admission_error.hpp"
#include "synth-core/patch/parameter_catalog.hpp"
#include "synth-core/patch/patch.hpp"

namespace qz::synth {

inline constexpr std::size_t kMaxModulationRoutes = 2048;
// The largest magnitude of a cable's or a route's scale and offset.
inline constexpr double kMaxMappingMagnitude = 1000000.0;

struct WiredGraph {
  NodeLaws nodes;                          // with sources, flags and plans
  std::vector<std::uint64_t> evaluation;   // node positions, UnitDelays left out
  std::vector<std::uint64_t> unit_delays;  // UnitDelay positions in evaluation order
};

namespace wiring {
[[nodiscard]] Result<WiredGraph, AdmissionError> bind_modulation(const Patch& patch, NodeLaws nodes);

// Finite and within +/-kMaxMappingMagnitude.
bool bounded(const MappingScalar& value) noexcept;
// Binary32 before binary64, then the total order of the values.
std::strong_ordering compare(const MappingScalar& a, const MappingScalar& b) noexcept;
// The parameters read once at a note's start, which neither a modulation
// nor a macro may move.
bool note_start(const ParameterDescriptor& descriptor) noexcept;
}  // namespace wiring

}  // namespace qz::synth
