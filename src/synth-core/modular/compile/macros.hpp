#pragma once
// Macro binding, the compiler's pass after source transport: checks the
// patch's macros and their routes and binds each route to a node position
// and a parameter position. Reads the patch and the node records; any
// thread. Depends on the patch model and the node records.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/result.hpp"
#include "synth-core/modular/compile/node_laws.hpp"
#include "synth-core/patch/admission_error.hpp"
#include "synth-core/patch/patch.hpp"

namespace qz::synth {

inline constexpr std::size_t kMaxMacroNameBytes = 64;
inline constexpr std::size_t kMaxMacroRoutes = 512;  // over all macros together

struct ExecutableMacroRoute {
  MappingScalar depth;
  std::uint64_t node_position = 0;
  std::uint64_t parameter_position = 0;
  friend bool operator==(const ExecutableMacroRoute&, const ExecutableMacroRoute&) = default;
};

struct ExecutableMacro {
  std::vector<ExecutableMacroRoute> routes;  // by node, parameter, then depth
  MappingScalar value;
  std::uint64_t index = 0;  // position in ascending id
  std::uint32_t id = 0;
  friend bool operator==(const ExecutableMacro&, const ExecutableMacro&) = default;
};

namespace macro_binding {
[[nodiscard]] Result<std::vector<ExecutableMacro>, AdmissionError> bind(const Patch& patch, const NodeLaws& nodes);
}  // namespace macro_binding

}  // namespace qz::synth
