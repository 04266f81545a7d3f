#include "synth-core/patch/tally.hpp"

#include <algorithm>
#include <vector>

#include "synth-core/patch/patch.hpp"

namespace qz::synth {
namespace {

std::uint64_t count(std::size_t n) noexcept { return static_cast<std::uint64_t>(n); }

// Distinct (node, parameter) targets of the modulations.
std::uint64_t distinct_targets(const std::vector<ParameterModulation>& modulations) {
  std::vector<ParameterKey> targets;
  targets.reserve(modulations.size());
  for (const ParameterModulation& m : modulations) targets.push_back(m.target);
  const auto less = [](const ParameterKey& a, const ParameterKey& b) {
    return a.node != b.node ? a.node < b.node : ParameterTarget::cmp(a.parameter, b.parameter) < 0;
  };
  std::sort(targets.begin(), targets.end(), less);
  return count(static_cast<std::size_t>(std::unique(targets.begin(), targets.end()) - targets.begin()));
}

}  // namespace

void NodeSpec::tally_parameters(ProgramSizeTally& tally) const {
  auto& c = tally.counters;
  const std::uint64_t p = count(kind.parameters().size());
  const std::uint64_t ports = count(kind.inputs().size() + kind.outputs().size());
  c[ProgramSizeTally::kParameters] += p;
  if (function_numerics == Numerics::binary64) {
    c[ProgramSizeTally::kValueWords] += p + ports;
    if (kind.code == NodeKindCode::function_generator) c[ProgramSizeTally::kValueWords] += 145 * std::uint64_t{kind.count};
  }
  if (filter_numerics == Numerics::binary64) {
    c[ProgramSizeTally::kValueWords] += p + ports;
    if (kind.code == NodeKindCode::ladder_filter) c[ProgramSizeTally::kValueWords] += 584;
  }
}

void Patch::tally_parameters(ProgramSizeTally& tally) const {
  auto& c = tally.counters;
  std::uint64_t ports = 0;
  std::uint64_t p = 0;
  for (const NodeSpec& node : nodes) {
    ports += count(node.kind.inputs().size() + node.kind.outputs().size());
    p += count(node.kind.parameters().size());
  }
  std::uint64_t routes = 0;
  for (const MacroSpec& macro : macros) routes += count(macro.routes.size());
  const std::uint64_t m = count(modulations.size());
  const std::uint64_t t = distinct_targets(modulations);
  std::uint64_t& words = c[ProgramSizeTally::kValueWords];
  if (signal_precision == Precision::binary64) words += 1 + ports;
  if (parameter_precision == Precision::binary64) words += p;
  if (target_precision == Precision::binary64) words += p;
  if (mapping_precision == Precision::binary64) words += 3 * (count(cables.size()) + m) + 2 * routes + t;
  if (parameter_precision == Precision::binary64) words += m + t;
  c[ProgramSizeTally::kRoutes] += m;
  words += 4 * t;
  if (play_mode.is_monophonic()) c[ProgramSizeTally::kMonophonicStates] += 1;
}

}  // namespace qz::synth
