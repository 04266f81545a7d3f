/*
 * Fetches one authored parameter value, clamps it to its domain and hands it to
 * macros::resolve_parameter, which adds the macro movement and clamps again. The value keeps its
 * authored precision throughout and is narrowed to binary32 only on return.
 */
#include "synth-core/modular/laws/control/construction.hpp"

#include "base/check.hpp"
#include "synth-core/modular/laws/control/macros.hpp"
#include "synth-core/patch/parameter_catalog.hpp"

namespace qz::synth::modular::laws::control::construction {

float initial_parameter_value(const Program& program, std::uint64_t node, std::uint64_t position, float sample_rate,
                              const MacroValues& selection) noexcept {
  const auto& nodes = program.record().nodes.nodes;
  QZ_CHECK(node < nodes.size(), "index out of range: node %llu of %zu", static_cast<unsigned long long>(node),
           nodes.size());
  const ExecutableNode& executable = nodes[node];
  const auto descriptors = executable.kind.parameters();
  // The position indexes both the authored values and the descriptors below, so it has to be
  // checked before either is read.
  QZ_CHECK(position < descriptors.size(), "index out of range: parameter %llu of %zu",
           static_cast<unsigned long long>(position), descriptors.size());
  const ParameterValue authored = parameters::ParameterValues::value_at(executable.parameters, position);
  // Held to the domain before the macros move it, so an authored value
  // beyond the domain starts from the domain's edge.
  const ParameterValue clamped = parameter_law::clamp_to_domain(descriptors[position], authored, sample_rate);
  return macros::resolve_parameter(program, clamped, selection, sample_rate, node, position).as_binary32();
}

}  // namespace qz::synth::modular::laws::control::construction
