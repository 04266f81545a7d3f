#pragma once
// Latency compensation inside an effect graph. Four kinds delay their
// output by a fixed number of frames (the same count at every sample rate);
// where a node mixes inputs whose paths differ in latency, the early inputs
// are delayed so that all arrive together. The plan holds, per node, one
// delay per input connection or none, and the latency of the output node.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "base/result.hpp"
#include "dsp-core/memory/storage_size.hpp"
#include "fx-core/graph/compile/validate.hpp"
#include "fx-core/graph/document/document.hpp"
#include "fx-core/graph/error.hpp"

namespace qz::fx {

// Own latency in frames of the kinds that look ahead or oversample.
inline constexpr std::uint64_t kSaturationLatency = 42;
inline constexpr std::uint64_t kHarmonicDriveLatency = 42;
inline constexpr std::uint64_t kTruePeakLimiterLatency = 384;
inline constexpr std::uint64_t kExpanderLatency[] = {0, 96, 240, 480};  // by LookaheadMode
// A compensation ring holds one stereo frame of two binary32 per frame of delay.
inline constexpr std::uint64_t kCompensationFrameBytes = 8;
// All delays of a plan together stay below this many frames.
inline constexpr std::uint64_t kMaxCompensationFrames = std::uint64_t{1} << 60;

// The frames by which a node of this kind delays its output.
std::uint64_t own_latency(const EffectKind& kind) noexcept;

// A node whose inputs are all accounted for, as the order takes it: by id.
struct ReadyNode {
  std::uint32_t id = 0;
  std::size_t position = 0;  // in the document's node list
  friend auto operator<=>(const ReadyNode&, const ReadyNode&) = default;
};

// The nodes whose remaining input count is 0, in ascending id; the start of
// the processing order. `positions` maps ids to positions, `remaining` is
// indexed by position.
std::vector<ReadyNode> collect_ready_nodes(const std::map<std::uint32_t, std::size_t>& positions,
                                           std::span<const std::size_t> remaining);

struct LatencyPlan {
  // Per node in document order: empty, or one delay in frames per input
  // connection in input order (0 for the inputs on the slowest path).
  std::vector<std::vector<std::uint64_t>> compensation;
  std::uint64_t total = 0;  // latency of the output node, in frames

  // Empty (no compensation anywhere, total 0) when no node has a latency of
  // its own; otherwise nodes are visited in the validated order.
  static LatencyPlan build(const EffectDocument& document, const ValidatedGraph& graph);

  // The rings of all compensation delays: 8 bytes per delayed frame, one
  // allocation per non-zero delay. A total of 2^60 frames or more is
  // Storage(CapacityOverflow).
  [[nodiscard]] static Result<dsp::StorageSize, EffectGraphError> compensation_storage(const LatencyPlan& plan);

  // One node's share: one allocation of `record_bytes` per compensated
  // input (the runtime's line records) when the node has delays, plus its
  // rings.
  [[nodiscard]] Result<dsp::StorageSize, EffectGraphError> node_storage(std::size_t node,
                                                                        std::uint64_t record_bytes) const;

  friend bool operator==(const LatencyPlan&, const LatencyPlan&) = default;
};

}  // namespace qz::fx
