/*
 * Turns a patch's cables and parameter modulations, which name nodes by id, into links between
 * positions in the node record list, and derives an evaluation order from them. Cables and routes
 * are checked, sorted by destination and then written into the records, so the result does not
 * hang on the order in which the patch lists them. Both kinds feed one dependency graph, except
 * for cables into a unit delay. The graph is drained last, and a node that can never become ready
 * is reported as feedback. The first fault found ends the pass with an error.
 */
#include "synth-core/modular/compile/wiring.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string_view>

#include "base/check.hpp"
#include "base/stable_sort.hpp"

namespace qz::synth::wiring {
namespace {

// Matched by exact text against the catalog's labels, so a label reworded there must be reworded
// here too, or note_start stops recognising the parameter and modulation of it is admitted.
constexpr std::array<std::string_view, 8> kNoteStartLabels{"Note start phase",
                                                           "Note start within source region",
                                                           "Restart phase span",
                                                           "Initial value",
                                                           "Reset value",
                                                           "Following note start phase",
                                                           "Sync clock note start phase",
                                                           "Oscillator restart phase offset"};

// Needs the records in ascending id order. The search stops at the first id not below the wanted
// one, so the equality test is what turns a gap into nullopt: with ids 1, 2 and 4, looking up 3
// stops at 4 and finds nothing.
std::optional<std::size_t> find(const NodeLaws& laws, std::uint32_t id) {
  const auto it = std::lower_bound(laws.nodes.begin(), laws.nodes.end(), id,
                                   [](const ExecutableNode& n, std::uint32_t v) { return n.id < v; });
  if (it == laws.nodes.end() || it->id != id) return std::nullopt;
  return static_cast<std::size_t>(it - laws.nodes.begin());
}

// Counts edges, not distinct predecessors. Two cables between the same nodes raise in_degree by 2
// and list the successor twice, so the drain in bind_modulation brings the count back to exactly
// 0.
struct Graph {
  std::vector<std::uint64_t> in_degree;
  std::vector<std::vector<std::uint64_t>> successors;
  void edge(std::size_t from, std::size_t to) {
    ++in_degree[to];
    successors[from].push_back(to);
  }
};

// A cable with both ends resolved to record positions. sorted_before recognises this type by its
// to_node member.
struct BoundCable {
  std::size_t to_node;
  std::uint8_t to_port;
  std::size_t from_node;
  std::uint8_t from_port;
  MappingScalar scale;
  MappingScalar offset;
};

// Without a to_node member, sorted_before orders this type by target node and parameter position.
struct BoundRoute {
  std::size_t target_node;
  std::size_t parameter;
  std::size_t from_node;
  std::uint8_t from_port;
  MappingScalar scale;
  MappingScalar offset;
};

// Destination comes first in the key, so everything bound for one input or one parameter ends up
// adjacent; bind_modulation relies on that when it merges terms. Source, scale and offset then
// settle the order within a destination.
template <class T>
bool sorted_before(const T& a, const T& b) noexcept {
  const auto key = [](const T& x) {
    if constexpr (requires { x.to_node; }) {
      return std::array<std::uint64_t, 4>{x.to_node, x.to_port, x.from_node, x.from_port};
    } else {
      return std::array<std::uint64_t, 4>{x.target_node, x.parameter, x.from_node, x.from_port};
    }
  };
  if (const auto c = key(a) <=> key(b); c != 0) return c < 0;
  if (const auto c = compare(a.scale, b.scale); c != 0) return c < 0;
  return compare(a.offset, b.offset) < 0;
}

// Marks the outputs whose reading makes their node compute them.
void mark_read(ExecutableNode& source, std::uint8_t port) {
  if (source.kind.code == NodeKindCode::musical_clock && (port == 2 || port == 3)) source.clock_outputs_used = true;
  if (source.kind.code == NodeKindCode::filter_bank && port != 0) source.bank_sections_used = true;
}

// Runs replace the dense list when there are at least four targets per run.
void group_runs(ModulationPlans& plans) {
  // Needs targets in ascending parameter order. Positions 3, 4, 5 and 9 give a run of three from 3
  // and a run of one from 9.
  std::vector<ModulationRun> runs;
  for (const ModulationTarget& t : plans.targets) {
    if (runs.empty() || runs.back().first_parameter + runs.back().expressions.size() != t.parameter_position) {
      runs.push_back({t.parameter_position, {}});
    }
    runs.back().expressions.push_back(t.expression);
  }
  // Those 4 targets in 2 runs stay a dense list, since 4 is below 8; 8 targets in 2 runs would
  // switch. The targets are cleared on switching, so a plan holds one form or the other.
  if (!runs.empty() && plans.targets.size() >= 4 * runs.size()) {
    plans.runs = std::move(runs);
    plans.targets.clear();
  }
}

}  // namespace

bool bounded(const MappingScalar& value) noexcept {
  return std::isfinite(value.value) && std::fabs(value.value) <= kMaxMappingMagnitude;
}

// std::strong_order puts -0.0 before +0.0, where a plain less-than would call them equal, so
// mappings that differ only in the sign of zero still sort one way.
std::strong_ordering compare(const MappingScalar& a, const MappingScalar& b) noexcept {
  if (a.precision != b.precision) return a.precision <=> b.precision;
  // A binary32 value is held widened exactly, so one order serves both.
  return std::strong_order(a.value, b.value);
}

bool note_start(const ParameterDescriptor& descriptor) noexcept {
  return std::find(kNoteStartLabels.begin(), kNoteStartLabels.end(), descriptor.label) != kNoteStartLabels.end();
}

// Takes the records by value, fills them in place and moves them into the result. Sources are
// appended to the inputs, whereas the modulation plans are replaced.
Result<WiredGraph, AdmissionError> bind_modulation(const Patch& patch, NodeLaws nodes) {
  auto& records = nodes.nodes;
  const std::size_t n = records.size();

  // Cables.
  std::vector<BoundCable> cables;
  cables.reserve(patch.cables.size());
  for (const Cable& cable : patch.cables) {
    if (!bounded(cable.scale) || !bounded(cable.offset)) {
      return std::unexpected(AdmissionError::invalid("cable scale/offset must be finite and within +/-1000000"));
    }
    const auto from = find(nodes, cable.from.node);
    if (!from) return std::unexpected(AdmissionError::invalid("missing node " + std::to_string(cable.from.node)));
    const auto to = find(nodes, cable.to.node);
    if (!to) return std::unexpected(AdmissionError::invalid("missing node " + std::to_string(cable.to.node)));
    // This check is what keeps the unchecked inputs[c.to_port] below in range.
    if (cable.from.port >= records[*from].output_count || cable.to.port >= records[*to].inputs.size()) {
      return std::unexpected(AdmissionError::invalid("invalid cable port: " + debug(cable)));
    }
    cables.push_back({*to, cable.to.port, *from, cable.from.port, cable.scale, cable.offset});
  }
  base::stable_sort(std::span<BoundCable>(cables), sorted_before<BoundCable>);

  Graph graph{std::vector<std::uint64_t>(n, 0), std::vector<std::vector<std::uint64_t>>(n)};
  for (const BoundCable& c : cables) {
    ExecutableNode& source = records[c.from_node];
    mark_read(source, c.from_port);
    records[c.to_node].inputs[c.to_port].sources.push_back({c.scale, c.offset, source.first_output + c.from_port});
    // A cable into a unit delay adds no edge, so the delay need not wait for its input and a loop
    // through it can be ordered.
    if (records[c.to_node].kind.code != NodeKindCode::unit_delay) graph.edge(c.from_node, c.to_node);
  }
  for (ExecutableNode& record : records) {
    if (record.kind.code == NodeKindCode::step_sequencer) {
      record.sequencer_clock_input_used = !record.inputs.empty() && !record.inputs[0].sources.empty();
    }
  }

  // Modulations.
  if (patch.modulations.size() > kMaxModulationRoutes) {
    return std::unexpected(AdmissionError::invalid("at most 2048 parameter modulation routes"));
  }
  std::vector<BoundRoute> routes;
  routes.reserve(patch.modulations.size());
  for (const ParameterModulation& m : patch.modulations) {
    const auto from = find(nodes, m.from.node);
    const auto target = find(nodes, m.target.node);
    if (!from || !target) return std::unexpected(AdmissionError::invalid("unknown parameter modulation node"));
    if (m.from.port >= records[*from].output_count) {
      return std::unexpected(AdmissionError::invalid("unknown parameter modulation source port"));
    }
    const NodeKind& kind = records[*target].kind;
    const auto position = parameter_catalog::position_of(kind, m.target.parameter.code, m.target.parameter.index);
    if (!position) return std::unexpected(AdmissionError::invalid("unknown parameter modulation target"));
    const ParameterDescriptor& descriptor = kind.parameters()[*position];
    if (descriptor.scale == ParameterScale::stepped || note_start(descriptor)) {
      return std::unexpected(AdmissionError::invalid("parameter modulation requires a continuous, non-latched target"));
    }
    if (!bounded(m.scale) || !bounded(m.offset)) {
      return std::unexpected(
          AdmissionError::invalid("parameter modulation mapping must be finite and within +/-1000000"));
    }
    routes.push_back({*target, *position, *from, m.from.port, m.scale, m.offset});
  }
  base::stable_sort(std::span<BoundRoute>(routes), sorted_before<BoundRoute>);

  // Entries per target node, in sorted route order: (parameter, expression).
  std::vector<std::vector<std::pair<std::uint64_t, ModulationExpression>>> entries(n);
  for (const BoundRoute& r : routes) {
    ExecutableNode& source = records[r.from_node];
    mark_read(source, r.from_port);
    const ModulationTerm term{r.scale, r.offset, source.first_output + r.from_port};
    auto& list = entries[r.target_node];
    // Looking at the last entry is enough because the routes are sorted: parameters 2, 2, 5 give
    // two entries, the first with two terms.
    if (!list.empty() && list.back().first == r.parameter) {
      list.back().second.terms.push_back(term);
    } else {
      list.push_back({r.parameter, ModulationExpression{{term}}});
    }
    // Routes add an edge whatever the target's kind, so modulating a unit delay's parameter does
    // order the delay after the source.
    graph.edge(r.from_node, r.target_node);
  }
  const bool native = patch.mapping_precision == Precision::binary64;
  for (std::size_t i = 0; i < n; ++i) {
    ModulationPlans& plans = records[i].modulation;
    plans = ModulationPlans{};
    plans.native_mapping = native;
    for (auto& [parameter, expression] : entries[i]) {
      const auto same = std::find(plans.expressions.begin(), plans.expressions.end(), expression);
      // Taken before the push_back, which may invalidate the iterator. For a new expression the
      // index equals the old size, the place it is about to fill; parameters with equal
      // expressions share one index.
      const auto index = static_cast<std::uint64_t>(same - plans.expressions.begin());
      if (same == plans.expressions.end()) plans.expressions.push_back(std::move(expression));
      plans.targets.push_back({parameter, index});
    }
    group_runs(plans);
  }

  // First-ready topological order: the lowest ready position each time.
  WiredGraph wired;
  std::vector<bool> placed(n, false);
  std::vector<std::uint64_t> order;
  order.reserve(n);
  while (order.size() < n) {
    std::size_t next = n;
    // The scan restarts from 0 each time so that the lowest ready position wins. If node 0 depends
    // on node 2 and node 1 is free, the order is 1, 2, 0.
    for (std::size_t i = 0; i < n; ++i) {
      if (!placed[i] && graph.in_degree[i] == 0) {
        next = i;
        break;
      }
    }
    // Every node left over waits for another one left over, which is only possible when there is a
    // cycle.
    if (next == n) {
      return std::unexpected(AdmissionError::invalid("zero-delay feedback; insert UnitDelay in every feedback cycle"));
    }
    placed[next] = true;
    order.push_back(next);
    for (std::uint64_t s : graph.successors[next]) {
      QZ_CHECK(graph.in_degree[s] > 0, "wiring edge count");
      --graph.in_degree[s];
    }
  }
  // Split only after ordering, because nodes that read a delay had to count it as a predecessor.
  // Both lists keep the relative order.
  for (std::uint64_t position : order) {
    if (records[position].kind.code == NodeKindCode::unit_delay) {
      wired.unit_delays.push_back(position);
    } else {
      wired.evaluation.push_back(position);
    }
  }
  wired.nodes = std::move(nodes);
  return wired;
}

}  // namespace qz::synth::wiring
