/*
 * Checks a document and turns its node ids into list positions, then derives the processing order.
 * A first pass over the nodes runs the per-node checks and fills the id-to-position map; a second
 * pass resolves the connections through that map, and the ordering works on the resolved lists
 * alone. Each step relies on the ones before it, and the first failure returns at once, so moving
 * a check changes which error a faulty document gets.
 */
#include "fx-core/graph/compile/validate.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "fx-core/graph/compile/catalogue.hpp"
#include "fx-core/graph/latency/plan.hpp"

namespace qz::fx::compile {
namespace {

// Accepts 1 to 18 without 4; a document with version 4 is refused even though it lies inside the
// range.
bool schema_accepted(std::uint32_t version) {
  return version >= kMinSchemaVersion && version <= kMaxSchemaVersion && version != kRefusedSchemaVersion;
}

// The node's configuration, when its kind has one.
Result<void, EffectGraphError> check_configuration(const EffectKind& kind) {
  if (kind.code == EffectKindCode::echo) {
    // The condition states what is allowed and negates it, so NaN and infinity are refused along
    // with values out of range.
    const float capacity = kind.maximum_delay_ms;
    if (!(std::isfinite(capacity) && capacity >= kMinEchoCapacityMs && capacity <= kMaxEchoCapacityMs)) {
      return std::unexpected(EffectGraphError::invalid("echo capacity must be1..=5000ms"));
    }
  }
  if (kind.code == EffectKindCode::phaser && (kind.stages < kMinPhaserStages || kind.stages > kMaxPhaserStages)) {
    return std::unexpected(EffectGraphError::invalid("phaser stages must be 2..=12"));
  }
  return {};
}

// Parameters in name order against the catalogue domain, before any sample
// rate narrows it.
Result<void, EffectGraphError> check_parameters(const EffectNodeSpec& node) {
  // The catalogue depends on the node's configuration as well as its kind: an echo of 200 ms
  // refuses a delay of 250 ms that one of 5000 ms accepts. The configuration must therefore be
  // checked first. A parameter the node leaves out is not an error here.
  const std::vector<ParameterDomain> catalogue = catalogue_for(node.kind);
  for (const auto& [name, value] : node.parameters) {
    const auto entry =
        std::find_if(catalogue.begin(), catalogue.end(), [&](const ParameterDomain& d) { return d.name == name; });
    if (entry == catalogue.end())
      return std::unexpected(EffectGraphError::invalid("parameter does not belong to node"));
    // Both ends of the domain are allowed. For an integer entry 3.0 passes, while 1.5 fails
    // because its truncation is 1.
    const bool inside = std::isfinite(value) && value >= entry->minimum && value <= entry->maximum &&
                        (!entry->integer || std::trunc(value) == value);
    if (!inside) return std::unexpected(EffectGraphError::invalid("physical parameter outside domain"));
  }
  return {};
}

}  // namespace

Result<ValidatedGraph, EffectGraphError> validate_document(const EffectDocument& document) {
  if (!schema_accepted(document.schema_version)) return std::unexpected(EffectGraphError::schema());
  const std::size_t count = document.nodes.size();
  // An empty document gets the same limit error as one with 65 nodes.
  if (count == 0 || count > kMaxNodes) return std::unexpected(EffectGraphError::limit());

  std::map<std::uint32_t, std::size_t> positions;
  std::size_t input_nodes = 0;
  std::size_t connections = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const EffectNodeSpec& node = document.nodes[i];
    if (document.schema_version < node.minimum_schema_version()) return std::unexpected(EffectGraphError::schema());
    // emplace leaves the map unchanged and reports false when the id is already there, which is
    // how a duplicate shows.
    if (!positions.emplace(node.id, i).second)
      return std::unexpected(EffectGraphError::invalid("duplicate node identity"));
    if (auto s = check_configuration(node.kind); !s) return std::unexpected(std::move(s.error()));
    if (auto s = check_parameters(node); !s) return std::unexpected(std::move(s.error()));
    if (node.kind.code == EffectKindCode::input) {
      if (!node.inputs.empty()) {
        return std::unexpected(EffectGraphError::invalid("input node cannot receive connections"));
      }
      ++input_nodes;
    } else {
      connections += node.inputs.size();
      // Tested after each node, so 256 connections pass and the node that brings the 257th ends
      // the check, before any later node is looked at.
      if (connections > kMaxConnections) return std::unexpected(EffectGraphError::limit());
    }
  }
  if (input_nodes != 1) return std::unexpected(EffectGraphError::invalid("graph requires exactly one stereo input"));
  const auto output = positions.find(document.output);
  if (output == positions.end()) return std::unexpected(EffectGraphError::invalid("unknown output identity"));

  ValidatedGraph graph;
  graph.output = output->second;
  graph.connections.resize(count);
  // This needs a pass of its own: a connection may name a node that stands later in the list, so
  // the map has to be complete first.
  for (std::size_t i = 0; i < count; ++i) {
    for (const EffectConnection& input : document.nodes[i].inputs) {
      if (!(std::isfinite(input.gain) && std::abs(input.gain) <= kMaxConnectionGain)) {
        return std::unexpected(EffectGraphError::invalid("connection gain outside-4..=4"));
      }
      const auto source = positions.find(input.source);
      if (source == positions.end()) return std::unexpected(EffectGraphError::invalid("unknown connection source"));
      graph.connections[i].push_back(ResolvedConnection{source->second, input.gain});
    }
  }

  // Kahn's algorithm. Every connection entry counts, so two connections from
  // one source count twice; the ready node with the smallest id goes first.
  std::vector<std::size_t> remaining(count);
  // An input node or one without connections starts at 0. A node listed twice under one target is
  // counted twice here and subtracted twice below.
  for (std::size_t i = 0; i < count; ++i) remaining[i] = graph.connections[i].size();
  const std::vector<ReadyNode> initial = collect_ready_nodes(positions, remaining);
  std::set<ReadyNode> ready(initial.begin(), initial.end());
  graph.order.reserve(count);
  while (!ready.empty()) {
    const ReadyNode next = *ready.begin();
    ready.erase(ready.begin());
    graph.order.push_back(next.position);
    for (std::size_t j = 0; j < count; ++j) {
      for (const ResolvedConnection& c : graph.connections[j]) {
        if (c.source != next.position) continue;
        // A node enters the set just once, when its last entry is served. With two entries from
        // the same source the count goes 2, 1, 0 within one pass.
        if (--remaining[j] == 0) ready.insert(ReadyNode{document.nodes[j].id, j});
      }
    }
  }
  // Nodes on a cycle, and those fed by one, never reach 0 and so never enter the order. This holds
  // even where the output does not depend on them.
  if (graph.order.size() < count) return std::unexpected(EffectGraphError::invalid("graph contains a cycle"));
  return graph;
}

}  // namespace qz::fx::compile
