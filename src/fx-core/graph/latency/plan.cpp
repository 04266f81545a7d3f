/*
 * Works out how late each node's output is and how much the early inputs of a mix must wait, then
 * sizes the memory for those delays. The build makes one pass over the validated order, carrying a
 * latency per node from sources to the nodes they feed. The two storage functions share one helper
 * that adds delays under a fixed limit and counts rings. A separate function picks the nodes that
 * have no inputs left to wait for.
 */
#include "fx-core/graph/latency/plan.hpp"

#include <algorithm>
#include <iterator>

#include "base/check.hpp"

namespace qz::fx {
namespace {

// Adds a node's delays to `frames` (kept below the plan's limit, so the
// byte count cannot overflow) and returns how many rings they need.
Result<std::uint64_t, EffectGraphError> add_rings(std::span<const std::uint64_t> delays, std::uint64_t& frames) {
  // The frame total belongs to the caller: the whole-plan sum carries it from node to node, while
  // a single node's sum starts at 0.
  std::uint64_t count = 0;
  for (const std::uint64_t d : delays) {
    // The delay is compared with the room left before it is added, so nothing can wrap. With
    // frames at 2^60 - 1 the room is 1: a delay of 0 passes and a delay of 1 is refused.
    if (d >= kMaxCompensationFrames - frames) return std::unexpected(dsp::StorageLayoutError::CapacityOverflow);
    frames += d;
    // A delay of 0 needs no ring and so no allocation.
    if (d != 0) ++count;
  }
  return count;
}

}  // namespace

std::uint64_t own_latency(const EffectKind& kind) noexcept {
  switch (kind.code) {
    case EffectKindCode::saturation: return kSaturationLatency;
    case EffectKindCode::harmonic_drive: return kHarmonicDriveLatency;
    case EffectKindCode::true_peak_limiter: return kTruePeakLimiterLatency;
    case EffectKindCode::expander:
      // The mode is used as an array index below, so a value past the table has to stop here.
      QZ_CHECK(kind.mode < std::size(kExpanderLatency), "an expander's lookahead is one of its four modes");
      return kExpanderLatency[kind.mode];
    // The kinds without latency are listed instead of falling to a default, so a compiler that
    // warns about unhandled enumerators can point at a new kind.
    case EffectKindCode::input:
    case EffectKindCode::gain:
    case EffectKindCode::mixer:
    case EffectKindCode::equalizer:
    case EffectKindCode::echo:
    case EffectKindCode::reverb:
    case EffectKindCode::stereo_width:
    case EffectKindCode::linked_bus_dynamics:
    case EffectKindCode::compressor:
    case EffectKindCode::soft_clipper:
    case EffectKindCode::chorus:
    case EffectKindCode::phaser:
    case EffectKindCode::stereo_delay:
    case EffectKindCode::room_reverb:
    case EffectKindCode::de_esser:
    case EffectKindCode::transient_shaper:
    case EffectKindCode::stereo_tremolo:
    case EffectKindCode::auto_pan:
    case EffectKindCode::flanger:
    case EffectKindCode::stereo_chorus:
    case EffectKindCode::dynamic_equalizer:
    case EffectKindCode::multiband_compressor:
    case EffectKindCode::rotary_speaker:
    case EffectKindCode::stereo_phaser:
    case EffectKindCode::acoustic_room:
    case EffectKindCode::pattern_delay:
    case EffectKindCode::resonance_suppressor:
    case EffectKindCode::octave_synth:
    case EffectKindCode::stereo_detune:
    case EffectKindCode::harmonic_tremolo:
    case EffectKindCode::envelope_filter: return 0;
  }
  return 0;
}

// The map iterates in ascending id, which gives the promised order without a sort. Every position
// in the map must be a valid index into the counts.
std::vector<ReadyNode> collect_ready_nodes(const std::map<std::uint32_t, std::size_t>& positions,
                                           std::span<const std::size_t> remaining) {
  std::vector<ReadyNode> ready;
  for (const auto& [id, position] : positions) {
    if (remaining[position] == 0) ready.push_back(ReadyNode{id, position});
  }
  return ready;
}

LatencyPlan LatencyPlan::build(const EffectDocument& document, const ValidatedGraph& graph) {
  const std::size_t count = document.nodes.size();
  LatencyPlan plan;
  // Done before the early return, so even a plan without latency has one list per node and can be
  // indexed by node.
  plan.compensation.resize(count);
  const bool latent = std::any_of(document.nodes.begin(), document.nodes.end(),
                                  [](const EffectNodeSpec& node) { return own_latency(node.kind) != 0; });
  if (!latent) return plan;

  std::vector<std::uint64_t> latency(count, 0);
  // Each source must come before the nodes it feeds: a source not yet visited would still show
  // latency 0 and give wrong delays.
  for (const std::size_t node : graph.order) {
    const auto& inputs = graph.connections[node];
    std::uint64_t arrival = 0;
    for (const ResolvedConnection& c : inputs) arrival = std::max(arrival, latency[c.source]);
    const bool aligned = std::all_of(inputs.begin(), inputs.end(),
                                     [&](const ResolvedConnection& c) { return latency[c.source] == arrival; });
    // A node gets either no delays or one per connection, zeros included, so the index of a delay
    // is the index of its input. Inputs arriving at 42 and 384 frames give {342, 0}. A node
    // without inputs counts as aligned.
    if (!aligned) {
      for (const ResolvedConnection& c : inputs) plan.compensation[node].push_back(arrival - latency[c.source]);
    }
    // Once compensated, all inputs arrive with the slowest one, so only that arrival and the
    // node's own delay count.
    latency[node] = arrival + own_latency(document.nodes[node].kind);
  }
  // A slower branch that does not lead to the output node adds nothing here.
  plan.total = latency[graph.output];
  return plan;
}

Result<dsp::StorageSize, EffectGraphError> LatencyPlan::compensation_storage(const LatencyPlan& plan) {
  dsp::StorageSize total;
  std::uint64_t frames = 0;
  for (const auto& delays : plan.compensation) {
    auto count = add_rings(delays, frames);
    if (!count) return std::unexpected(std::move(count.error()));
    total.allocations += *count;
  }
  // The total is below 2^60 frames, so eight bytes per frame stay below 2^63.
  total.bytes = frames * kCompensationFrameBytes;
  return total;
}

Result<dsp::StorageSize, EffectGraphError> LatencyPlan::node_storage(std::size_t node,
                                                                     std::uint64_t record_bytes) const {
  const auto& delays = compensation[node];
  if (delays.empty()) return dsp::StorageSize{};
  std::uint64_t frames = 0;
  auto count = add_rings(delays, frames);
  if (!count) return std::unexpected(std::move(count.error()));
  // Records are counted for every input, rings only for non-zero delays. Delays {0, 42} with
  // 24-byte records take 48 + 336 = 384 bytes in two allocations.
  auto records = dsp::StorageSize::array(delays.size(), record_bytes);
  if (!records) return std::unexpected(records.error());
  auto sum = dsp::StorageSize::plus(*records, dsp::StorageSize{frames * kCompensationFrameBytes, *count});
  if (!sum) return std::unexpected(sum.error());
  return *sum;
}

}  // namespace qz::fx
