#pragma once
// The rules an effect graph document must satisfy beyond its JSON form, and
// the processing order of its nodes. Every read and every write of a
// document runs this; compilation starts from its result.
//
// The checks run in a fixed order and the first failure ends them, so the
// error a document gets is stable: schema, node count, then node by node
// (schema of the node, duplicate id, configuration, parameters in name
// order, inputs and the running connection count), then exactly one input
// node, the output id, the connections (gain before source), and last the
// order (Kahn's algorithm, ties broken by the smallest node id).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/result.hpp"
#include "fx-core/graph/document/document.hpp"
#include "fx-core/graph/error.hpp"

namespace qz::fx {

// Accepted schema versions: kMinSchemaVersion..=kMaxSchemaVersion except
// kRefusedSchemaVersion.
inline constexpr std::uint32_t kMinSchemaVersion = 1;
inline constexpr std::uint32_t kMaxSchemaVersion = 18;
inline constexpr std::uint32_t kRefusedSchemaVersion = 4;
// Nodes per document, and input connections over all nodes.
inline constexpr std::size_t kMaxNodes = 64;
inline constexpr std::size_t kMaxConnections = 256;
// Largest magnitude of a connection gain.
inline constexpr double kMaxConnectionGain = 4.0;
// Capacity of an echo line in milliseconds, and stages of a phaser.
inline constexpr float kMinEchoCapacityMs = 1.0f;
inline constexpr float kMaxEchoCapacityMs = 5000.0f;
inline constexpr std::uint32_t kMinPhaserStages = 2;
inline constexpr std::uint32_t kMaxPhaserStages = 12;

// One input of a node with its source resolved to a position in the
// document's node list.
struct ResolvedConnection {
  std::size_t source = 0;
  double gain = 0.0;
  friend bool operator==(const ResolvedConnection&, const ResolvedConnection&) = default;
};

// Indices are positions in the document's node list.
struct ValidatedGraph {
  std::vector<std::size_t> order;                            // every node once, in processing order
  std::vector<std::vector<ResolvedConnection>> connections;  // per node, in the order of its inputs
  std::size_t output = 0;
  friend bool operator==(const ValidatedGraph&, const ValidatedGraph&) = default;
};

namespace compile {

// Pure; reads the document only.
[[nodiscard]] Result<ValidatedGraph, EffectGraphError> validate_document(const EffectDocument& document);

}  // namespace compile
}  // namespace qz::fx
