/*
 * Moves a base value by the depth times macro value of the routes that target one parameter, then
 * clamps the sum to the parameter's domain. The patch's mapping precision selects one of two
 * paths: a scan over all routes with a plain double sum, or a lookup of each macro's matching
 * slice with an error-compensated sum. Either way the answer comes back in the base value's
 * precision.
 */
#include "synth-core/modular/laws/control/macros.hpp"

#include <cmath>
#include <span>

#include "base/check.hpp"

namespace qz::synth::modular::laws::control::macros {
namespace {

// Reads only the array that the selection's own precision names. Widening a binary32 value to
// double is exact.
double host_value(const MacroValues& selection, std::uint64_t slot) noexcept {
  QZ_CHECK(slot < kMacroSlots, "index out of range: macro slot %llu of 8", static_cast<unsigned long long>(slot));
  return selection.precision == Precision::binary64 ? selection.binary64[slot]
                                                    : static_cast<double>(selection.binary32[slot]);
}

}  // namespace

// The routes aimed at one parameter must be adjacent in the macro's list, since a single slice has
// to cover them. An empty slice makes the caller's loop add nothing.
std::pair<std::size_t, std::size_t> route_range(const ExecutableMacro& macro, std::uint64_t node,
                                                std::uint64_t position) noexcept {
  const std::span<const ExecutableMacroRoute> routes(macro.routes);
  const auto range = route_bounds(routes, RouteKeys{node, position}, [](const ExecutableMacroRoute& r) {
    return RouteKeys{r.node_position, r.parameter_position};
  });
  QZ_CHECK(range.first <= range.second && range.second <= routes.size(), "macro route slice");
  return range;
}

void accumulate_exact(CompensatedSum& sum, double d, double m) noexcept {
  const double p = d * m;
  // The fused form rounds once, so it yields the part of d * m lost when p was rounded. For d =
  // 0.1 and m = 3, p is 0.30000000000000004 and e is about -2.8e-17.
  const double e = d != 0 && m != 0 ? std::fma(d, m, -p) : 0.0;
  sum.add(p, e);
}

ParameterValue resolve_parameter(const Program& program, ParameterValue base, const MacroValues& selection,
                                 float sample_rate, std::uint64_t node, std::uint64_t position) noexcept {
  const ProgramRecord& record = program.record();
  QZ_CHECK(node < record.nodes.nodes.size(), "index out of range: node %llu of %zu",
           static_cast<unsigned long long>(node), record.nodes.nodes.size());
  const auto descriptors = record.nodes.nodes[node].kind.parameters();
  QZ_CHECK(position < descriptors.size(), "index out of range: parameter %llu of %zu",
           static_cast<unsigned long long>(position), descriptors.size());
  const ParameterDescriptor& descriptor = descriptors[position];

  if (record.document.mapping_precision == Precision::legacy_f32) {
    double sum = base.value;
    for (const ExecutableMacro& macro : record.macros) {
      for (const ExecutableMacroRoute& route : macro.routes) {
        if (route.node_position != node || route.parameter_position != position) continue;
        const float m = static_cast<float>(host_value(selection, macro.index));
        const float d = static_cast<float>(route.depth.value);
        // Two 24-bit significands multiply to at most 48 bits, which a double holds exactly, so
        // rounding enters only in the addition.
        sum += static_cast<double>(d) * static_cast<double>(m);
      }
    }
    if (base.precision == Precision::legacy_f32) {
      return ParameterValue::binary32(descriptor.clamp_f32(static_cast<float>(sum), sample_rate));
    }
    return parameter_law::clamp_to_domain(descriptor, ParameterValue::binary64(sum), sample_rate);
  }

  CompensatedSum sum{base.value, 0.0};
  for (const ExecutableMacro& macro : record.macros) {
    const auto [first, last] = route_range(macro, node, position);
    for (std::size_t i = first; i < last; ++i) {
      accumulate_exact(sum, macro.routes[i].depth.value, host_value(selection, macro.index));
    }
  }
  const double total = sum.value();
  // Rounds once to the base's precision and clamps afterwards; in the other order the rounding
  // could carry a value back over the domain's edge.
  const ParameterValue resolved = base.precision == Precision::legacy_f32
                                      ? ParameterValue::binary32(static_cast<float>(total))
                                      : ParameterValue::binary64(total);
  return parameter_law::clamp_to_domain(descriptor, resolved, sample_rate);
}

}  // namespace qz::synth::modular::laws::control::macros
