/*
 * Turns an effect document into a CompiledGraph: the validated graph, its latency plan, each
 * node's resolved parameters and processor layout, and the bytes they need. compile_graph drives
 * the work, and the first step that fails ends it with that step's error, so a caller never gets a
 * partial result. Two figures are kept apart: the history bytes, held under a fixed limit by
 * storage::estimate_graph, and the storage total, which adds the graph's own arrays to the storage
 * of its nodes. The helpers before it resolve parameters and work out sizes.
 */
#include "fx-core/graph/compile/compile.hpp"

#include <cmath>
#include <string>
#include <utility>

#include "base/check.hpp"
#include "fx-core/graph/compile/catalogue.hpp"
#include "fx-core/graph/runtime/kinds/kind.hpp"
#include "fx-core/graph/runtime/records.hpp"
#include "fx-core/gate/lookahead.hpp"
#include "fx-core/history/layout.hpp"
#include "fx-core/modulation/engine.hpp"

namespace qz::fx {

namespace {

using dsp::StorageLayoutError;
using dsp::StorageSize;

// Passes a layout error on as the graph's error type, so the callers here handle a single kind of
// error.
Result<StorageSize, EffectGraphError> sum(std::span<const StorageSize> sizes) {
  auto total = StorageSize::sum(sizes);
  if (!total) return std::unexpected(total.error());
  return *total;
}

Result<StorageSize, EffectGraphError> array(std::uint64_t count, std::uint64_t width) {
  auto size = StorageSize::array(count, width);
  if (!size) return std::unexpected(size.error());
  return *size;
}

// The result follows the catalogue, not the document: element i belongs to catalogue entry i, and
// an entry the node leaves out takes its default. Defaults go through resolve as well, so a
// default above the rate's cap is narrowed like an authored value.
Result<std::vector<NodeParameter>, EffectGraphError> resolve_parameters(const EffectNodeSpec& node, float rate) {
  const std::vector<ParameterDomain> catalogue = compile::catalogue_for(node.kind);
  std::vector<NodeParameter> out;
  out.reserve(catalogue.size());
  for (const ParameterDomain& entry : catalogue) {
    const auto authored = node.parameters.find(entry.name);
    const double requested = authored != node.parameters.end() ? authored->second : entry.default_value;
    auto resolved = entry.resolve(node.id, entry.name, requested, rate);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    auto adapted = entry.for_sample_rate(rate);
    if (!adapted) return std::unexpected(std::move(adapted.error()));
    // The echo engine glides feedback and mix itself.
    const bool engine_glides = node.kind.code == EffectKindCode::echo &&
                               (entry.name == ParameterName::feedback || entry.name == ParameterName::mix);
    // The time of 0 keeps a second glide from being laid over the engine's own. The domain stored
    // is the one adapted to the rate, not the catalogue's.
    out.push_back({resolved->value, engine_glides ? 0.0 : entry.smoothing_ms, *adapted});
  }
  return out;
}

// The bytes of the history rings a studio processor's layout gives at a
// rate.
template <class Rings>
Result<std::uint64_t, EffectGraphError> ring_bytes(float rate) {
  // A one-byte char takes the place of the processor's record, and that byte is taken off again
  // below, which leaves the rings' share of the layout.
  auto size = kinds::record_and_layout<char, Rings>(ProcessorLayout{.sample_rate = rate});
  if (!size) return std::unexpected(std::move(size.error()));
  return size->bytes - sizeof(char);
}

// The history a studio processor holds beyond its record (its delay,
// lookahead and analysis buffers), in bytes.
Result<std::uint64_t, EffectGraphError> studio_history_bytes(const EffectKind& kind, float rate) {
  // The expander's mode picks its frames, with the mask keeping the index inside the table of
  // four: 480 frames x 16 bytes make 7680 bytes for the longest lookahead.
  switch (kind.code) {
    // Four binary32 values a lookahead frame.
    case EffectKindCode::expander: return std::uint64_t{kLookaheadFrames[kind.mode & 3] * 16};
    case EffectKindCode::stereo_delay: return ring_bytes<StereoDelay>(rate);
    case EffectKindCode::pattern_delay: return ring_bytes<PatternDelay>(rate);
    case EffectKindCode::room_reverb:
    case EffectKindCode::acoustic_room: return ring_bytes<Room>(rate);
    case EffectKindCode::flanger: return ring_bytes<Flanger>(rate);
    case EffectKindCode::stereo_chorus: return ring_bytes<StereoChorus>(rate);
    case EffectKindCode::stereo_detune: return ring_bytes<StereoDetune>(rate);
    case EffectKindCode::rotary_speaker: return ring_bytes<RotarySpeaker>(rate);
    case EffectKindCode::resonance_suppressor: {
      // This size includes the processor's own record, which is not history and is subtracted
      // before returning.
      auto size = ResonanceSuppressor::storage(ResonancePlan::for_rate(rate));
      if (!size) return std::unexpected(size.error());
      return size->bytes - sizeof(ResonanceSuppressor);
    }
    // Studio kinds without a case count as holding no history. One that gains a buffer needs a
    // case above, or the history limit will not see it.
    default: return std::uint64_t{0};
  }
}

}  // namespace

namespace storage {

Result<std::uint64_t, EffectGraphError> node_history_bytes(const EffectKind& kind, float rate) {
  // There is no default branch, so a compiler that warns about unhandled enumerators can point out
  // a new runtime kind.
  switch (runtime_kind(kind.code)) {
    case RuntimeKind::input:
    case RuntimeKind::gain:
    case RuntimeKind::mixer:
    case RuntimeKind::equalizer:
    case RuntimeKind::stereo_width:
    case RuntimeKind::linked_bus_dynamics:
    case RuntimeKind::compressor:
    case RuntimeKind::soft_clipper: return std::uint64_t{0};
    case RuntimeKind::echo: {
      // The length comes from the configured capacity, not from the current delay value, so moving
      // the delay does not change the size. A length that cannot be computed counts as a broken
      // invariant here, not as an error to return.
      auto length = EchoEngine::history_length(kind.maximum_delay_ms, rate);
      QZ_CHECK(length.has_value(), "echo histories must have an addressable storage layout");
      return *length * kCompensationFrameBytes;
    }
    case RuntimeKind::reverb: return DattorroReverb::history_bytes(rate);
    case RuntimeKind::chorus: {
      const std::uint64_t length = ChorusEngine::ring_length(rate);
      // Tested before the multiplication, so only lengths below the limit are turned into bytes.
      if (length >= kRingLengthLimit) return std::unexpected(StorageLayoutError::CapacityOverflow);
      return length * kCompensationFrameBytes;
    }
    case RuntimeKind::phaser:
      // The stage count is checked before it sizes anything. Four arrays x 4 bytes x 2 channels
      // give 32 bytes a stage, so 4 stages take 128 bytes.
      if (kind.stages < Phaser::kMinimumStages || kind.stages > Phaser::kMaximumStages) {
        return std::unexpected(StorageLayoutError::InvalidShape);
      }
      // Four binary32 state arrays per channel.
      return std::uint64_t{kind.stages} * 32;
    case RuntimeKind::studio: return studio_history_bytes(kind, rate);
  }
  QZ_UNREACHABLE("runtime kind outside its enumeration");
}

// Adds the nodes' histories to `start`, the bytes already spent, and refuses the graph once the
// sum would pass kMaxHistoryBytes.
Result<std::uint64_t, EffectGraphError> estimate_graph(std::span<const EffectNodeSpec> nodes, float rate,
                                                       std::uint64_t start) {
  if (!(std::isfinite(rate) && rate >= kMinSampleRate && rate <= kMaxSampleRate)) {
    return std::unexpected(EffectGraphError::sample_rate());
  }
  std::uint64_t total = start;
  for (const EffectNodeSpec& node : nodes) {
    auto bytes = node_history_bytes(node.kind, rate);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    // The first test keeps the subtraction in the second from wrapping below zero, and comparing
    // before adding keeps the total from overflowing. With a limit of 100 and a total of 70, a
    // node of 40 is refused because 70 > 60, while one of 30 passes: reaching the limit exactly is
    // allowed.
    if (*bytes > kMaxHistoryBytes || total > kMaxHistoryBytes - *bytes) {
      return std::unexpected(EffectGraphError::limit());
    }
    total += *bytes;
  }
  return total;
}

}  // namespace storage

namespace compile {

Result<CompiledGraph, EffectGraphError> compile_graph(const EffectDocument& document, float sample_rate) {
  auto validated = validate_document(document);
  if (!validated) return std::unexpected(std::move(validated.error()));

  CompiledGraph out;
  out.graph = std::move(*validated);
  // Built from the graph now held in `out`, since the validated result has been moved from.
  out.latency = LatencyPlan::build(document, out.graph);
  auto compensation = LatencyPlan::compensation_storage(out.latency);
  if (!compensation) return std::unexpected(std::move(compensation.error()));
  // The compensation delays are the starting amount, so they share one limit with the nodes'
  // histories. This call is also where the sample rate is checked, so it has to come before the
  // parameters and processors are worked out for that rate.
  auto history = storage::estimate_graph(document.nodes, sample_rate, compensation->bytes);
  if (!history) return std::unexpected(std::move(history.error()));
  out.history_bytes = *history;
  out.sample_rate = sample_rate;
  out.schema_version = document.schema_version;

  const std::size_t n = document.nodes.size();
  out.node_count = n;
  out.order_length = out.graph.order.size();
  out.connection_lists = out.graph.connections.size();
  std::vector<StorageSize> base;
  // Room for the six fixed arrays below and one connection list per node.
  base.reserve(6 + n);
  // The node records and frames, the order, the connection lists, then the
  // node block buffers and the input sum buffer.
  for (auto [count, width] :
       {std::pair{n, sizeof(RuntimeNode)}, std::pair{n, sizeof(Stereo<float>)},
        std::pair{out.order_length, sizeof(std::size_t)},
        std::pair{out.connection_lists, sizeof(std::vector<ResolvedConnection>)},
        std::pair{n * 2 * kRuntimeBlockFrames, sizeof(float)}, std::pair{2 * kRuntimeBlockFrames, sizeof(double)}}) {
    auto size = array(count, width);
    if (!size) return std::unexpected(std::move(size.error()));
    base.push_back(*size);
  }
  // The vector objects themselves were counted above; this adds the connections they hold.
  for (const auto& list : out.graph.connections) {
    auto size = array(list.size(), sizeof(ResolvedConnection));
    if (!size) return std::unexpected(std::move(size.error()));
    base.push_back(*size);
  }
  auto total = sum(base);
  if (!total) return std::unexpected(std::move(total.error()));

  out.layouts.reserve(n);
  // Nodes are taken in document order, not processing order, so layouts[i], document.nodes[i] and
  // the compensation at i all describe the same node.
  for (std::size_t i = 0; i < n; ++i) {
    const EffectNodeSpec& node = document.nodes[i];
    NodeLayout layout{node.id, node.kind, {}, {}, out.latency.compensation[i], {}};
    auto parameters = resolve_parameters(node, sample_rate);
    if (!parameters) return std::unexpected(std::move(parameters.error()));
    layout.parameters = std::move(*parameters);
    // One record per catalogue entry, so the parameters have to be resolved first.
    auto smoothers = array(layout.parameters.size(), sizeof(ParameterRecord));
    if (!smoothers) return std::unexpected(std::move(smoothers.error()));
    auto lines = out.latency.node_storage(i, sizeof(CompensationDelay));
    if (!lines) return std::unexpected(std::move(lines.error()));
    const KindDescriptor& kind = *descriptor_for(node.kind.code);
    // The plan is kept in the layout and then measured by the same descriptor row, so the bytes
    // counted belong to the plan that is stored.
    auto processor = kind.plan(node.kind, sample_rate);
    if (!processor) return std::unexpected(std::move(processor.error()));
    layout.processor = *processor;
    auto own = kind.storage(layout.processor);
    if (!own) return std::unexpected(std::move(own.error()));
    auto node_total = sum(std::array{*own, *smoothers, *lines});
    if (!node_total) return std::unexpected(std::move(node_total.error()));
    layout.storage = *node_total;
    // Goes through sum and not a plain addition, so a total that cannot be represented comes back
    // as an error.
    auto running = sum(std::array{*total, layout.storage});
    if (!running) return std::unexpected(std::move(running.error()));
    *total = *running;
    out.layouts.push_back(std::move(layout));
  }
  // Covers the graph's arrays and every node's storage; history_bytes was set earlier and is not
  // added to it.
  out.storage = *total;
  return out;
}

}  // namespace compile
}  // namespace qz::fx
