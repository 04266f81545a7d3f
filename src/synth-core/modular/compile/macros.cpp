/*
 * Turns the patch's macros into executable records whose routes hold positions in the compiled
 * node list instead of node ids. Each macro is checked, then its routes are resolved by binary
 * search, so the node records must already be in ascending id order. The first failure ends the
 * pass with an error and no partial result. Sorting at the end makes the result follow ids and
 * positions, not the patch's listing order.
 */
#include "synth-core/modular/compile/macros.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/stable_sort.hpp"
#include "synth-core/modular/compile/wiring.hpp"
#include "synth-core/patch/parameter_catalog.hpp"

namespace qz::synth::macro_binding {
namespace {

// Both ends of the range are valid, and NaN and infinities are refused.
bool valid_value(const MappingScalar& value) noexcept {
  return std::isfinite(value.value) && value.value >= 0.0 && value.value <= 1.0;
}

}  // namespace

Result<std::vector<ExecutableMacro>, AdmissionError> bind(const Patch& patch, const NodeLaws& nodes) {
  std::vector<ExecutableMacro> macros;
  macros.reserve(patch.macros.size());
  std::size_t total_routes = 0;
  for (std::size_t m = 0; m < patch.macros.size(); ++m) {
    const MacroSpec& spec = patch.macros[m];
    // Looks only at earlier macros, so the second holder of an id is the one refused.
    const bool duplicate = std::any_of(patch.macros.begin(), patch.macros.begin() + static_cast<std::ptrdiff_t>(m),
                                       [&](const MacroSpec& before) { return before.id == spec.id; });
    if (duplicate || spec.name.size() > kMaxMacroNameBytes || !valid_value(spec.value)) {
      return std::unexpected(AdmissionError::invalid("invalid or duplicate macro " + std::to_string(spec.id)));
    }
    total_routes += spec.routes.size();
    // The total runs across macros: 300 routes in one and 213 in the next make 513, which is
    // refused before the second macro's routes are read.
    if (total_routes > kMaxMacroRoutes) {
      return std::unexpected(AdmissionError::invalid("at most 512 macro routes in total"));
    }
    ExecutableMacro macro;
    macro.routes.reserve(spec.routes.size());
    for (const MacroRoute& route : spec.routes) {
      const auto it = std::lower_bound(nodes.nodes.begin(), nodes.nodes.end(), route.target.node,
                                       [](const ExecutableNode& n, std::uint32_t v) { return n.id < v; });
      // The search gives the first id not below the target, which may be a larger one: with ids 2
      // and 5, a route to 3 lands on 5.
      const bool found = it != nodes.nodes.end() && it->id == route.target.node;
      const auto position =
          found ? parameter_catalog::position_of(it->kind, route.target.parameter.code, route.target.parameter.index)
                : std::nullopt;
      // Covers both an absent node and a parameter that the node's kind does not have.
      if (!position) return std::unexpected(AdmissionError::invalid("invalid macro target " + debug(route.target)));
      const ParameterDescriptor& descriptor = it->kind.parameters()[*position];
      if (!wiring::bounded(route.depth) || descriptor.scale == ParameterScale::stepped) {
        return std::unexpected(
            AdmissionError::invalid("macro depth must be finite, bounded and target a continuous parameter"));
      }
      if (wiring::note_start(descriptor)) {
        return std::unexpected(AdmissionError::invalid("note-start phase cannot be a continuous macro target"));
      }
      macro.routes.push_back(
          {route.depth, static_cast<std::uint64_t>(it - nodes.nodes.begin()), static_cast<std::uint64_t>(*position)});
    }
    // Depth breaks the tie between routes to the same parameter; such routes are kept side by
    // side, not merged.
    base::stable_sort(macro.routes, [](const ExecutableMacroRoute& a, const ExecutableMacroRoute& b) {
      if (a.node_position != b.node_position) return a.node_position < b.node_position;
      if (a.parameter_position != b.parameter_position) return a.parameter_position < b.parameter_position;
      return wiring::compare(a.depth, b.depth) < 0;
    });
    macro.value = spec.value;
    macro.id = spec.id;
    macros.push_back(std::move(macro));
  }
  base::stable_sort(macros, [](const ExecutableMacro& a, const ExecutableMacro& b) { return a.id < b.id; });
  // Numbered only after the sort: macros listed with ids 9, 2, 5 get the indices 2, 0, 1.
  for (std::size_t i = 0; i < macros.size(); ++i) macros[i].index = i;
  return macros;
}

}  // namespace qz::synth::macro_binding
