/*
 * Computes the storage a compiled program needs, then makes copies whose arrays have exactly those
 * sizes. plan walks the patch, nodes, macros, transport and asset counts and adds up array sizes,
 * returning the first layout error it meets. copy_exact and copy_asset_tables walk the same
 * structures and allocate. The two walks have to stay in step: an array added to a record needs a
 * line in both, or the count and the allocations drift apart.
 */
#include "synth-core/modular/compile/program_storage.hpp"

#include <span>

#include "base/check.hpp"
#include "dsp-core/memory/exact_layout.hpp"

namespace qz::synth::program_storage {
namespace {

using dsp::StorageLayoutError;
using dsp::StorageSize;

// A running sum that keeps the first overflow.
struct Sum {
  // Starts at the zero size, so a Sum to which nothing is added is a valid empty plan.
  Result<StorageSize, StorageLayoutError> total = StorageSize{};
  template <class T>
  void array(std::size_t count) {
    add(dsp::array_size<T>(count));
  }
  void add(Result<StorageSize, StorageLayoutError> part) {
    // After an error later parts are ignored, so callers can add everything and test total once at
    // the end.
    if (!total) return;
    if (!part) {
      total = std::unexpected(part.error());
      return;
    }
    // The addition can overflow even when both operands are valid; its error then becomes the
    // total.
    total = StorageSize::plus(*total, *part);
  }
};

// Counts the arrays hanging off one node. The node record itself is counted by the caller as an
// element of the node array.
void plan_node(Sum& s, const ExecutableNode& node) {
  // Parameters are stored in the node's own precision: 10 values take 80 bytes as doubles but 40
  // as floats.
  s.add(node.parameters.domain() == Precision::binary64 ? dsp::array_size<double>(node.parameters.size())
                                                        : dsp::array_size<float>(node.parameters.size()));
  s.array<NodeInputPort>(node.inputs.size());
  // Two levels are counted: the port array above, then the source array owned by each port.
  for (const NodeInputPort& port : node.inputs) s.array<BoundSource>(port.sources.size());
  const ModulationPlans& m = node.modulation;
  s.array<ModulationExpression>(m.expressions.size());
  for (const ModulationExpression& e : m.expressions) s.array<ModulationTerm>(e.terms.size());
  s.array<ModulationTarget>(m.targets.size());
  s.array<ModulationRun>(m.runs.size());
  for (const ModulationRun& r : m.runs) s.array<std::uint64_t>(r.expressions.size());
}

// Allocates for size(), not for the source's capacity. A vector that grew by push_back may hold 10
// elements in room for 16, while the plan counted 10.
template <class T>
std::vector<T> exact(const std::vector<T>& source) {
  return dsp::copy_exact<T>(source.size(), std::span<const T>(source));
}

// A field added to ExecutableNode must also be copied here, otherwise the copy silently keeps its
// default. If it owns an array, plan_node must count that too.
ExecutableNode copy_node(const ExecutableNode& node) {
  // Field by field: a whole-record copy would allocate arrays the plan
  // does not count.
  ExecutableNode out;
  // The lambda returns every value unchanged and in its own type, so one call serves both float
  // and double parameters.
  out.parameters =
      modular::parameters::ParameterValues::map_exact(node.parameters, [](std::size_t, auto v) { return v; });
  out.bank_bound = node.bank_bound;
  out.bank_position = node.bank_position;
  out.kind = node.kind;
  out.first_output = node.first_output;
  out.output_count = node.output_count;
  out.id = node.id;
  out.stochastic_identity = node.stochastic_identity;
  out.source_filter = node.source_filter;
  out.lfo_phase_law = node.lfo_phase_law;
  out.binary64_signals = node.binary64_signals;
  out.binary64_parameters = node.binary64_parameters;
  out.envelope_law = node.envelope_law;
  out.filter_numerics = node.filter_numerics;
  out.function_numerics = node.function_numerics;
  out.fm_numerics = node.fm_numerics;
  out.phase_source_law = node.phase_source_law;
  out.clock_mode = node.clock_mode;
  out.clock_outputs_used = node.clock_outputs_used;
  out.sequencer_clock_input_used = node.sequencer_clock_input_used;
  out.bank_sections_used = node.bank_sections_used;
  // Reserving first gives one block of the counted size; growing through push_back could allocate
  // several blocks and end up larger.
  out.inputs.reserve(node.inputs.size());
  for (const NodeInputPort& port : node.inputs)
    out.inputs.push_back({port.unconnected, port.forwarded_input, exact(port.sources)});
  ModulationPlans m;
  m.native_mapping = node.modulation.native_mapping;
  m.expressions.reserve(node.modulation.expressions.size());
  for (const ModulationExpression& e : node.modulation.expressions) m.expressions.push_back({exact(e.terms)});
  m.targets = exact(node.modulation.targets);
  m.runs.reserve(node.modulation.runs.size());
  for (const ModulationRun& r : node.modulation.runs) m.runs.push_back({r.first_parameter, exact(r.expressions)});
  // Moving hands over the arrays already built, where a copy would allocate them a second time.
  out.modulation = std::move(m);
  return out;
}

}  // namespace

// Works out sizes without building the copies. Errors are reported in the order document, compiled
// layout, timing, asset tables, then the sums over them.
Result<ProgramStoragePlan, StorageLayoutError> plan(const Patch& patch, const CompiledParts& parts, AssetCounts assets,
                                                    StorageSize record) {
  auto document = document_copy::plan(patch);
  if (!document) return std::unexpected(document.error());
  const auto& nodes = parts.graph.nodes.nodes;
  Sum layout;
  layout.array<ExecutableNode>(nodes.size());
  layout.array<std::uint64_t>(parts.graph.evaluation.size());
  layout.array<std::uint64_t>(parts.graph.unit_delays.size());
  layout.array<ExecutableMacro>(parts.macros.size());
  for (const ExecutableNode& node : nodes) plan_node(layout, node);
  for (const ExecutableMacro& macro : parts.macros) layout.array<ExecutableMacroRoute>(macro.routes.size());
  if (!layout.total) return std::unexpected(layout.total.error());

  // Without transport nothing is added and the timing size stays zero.
  Sum timing;
  if (parts.transport) {
    const SourceTransport& t = *parts.transport;
    timing.array<std::uint32_t>(t.epochs.size());
    timing.array<TransportNode>(t.nodes.size());
    for (const TransportNode& n : t.nodes) {
      timing.array<TransportPort>(n.inputs.size());
      for (const TransportPort& p : n.inputs) timing.array<TransportEntry>(p.entries.size());
      timing.array<OutputTap>(n.taps.size());
    }
  }
  if (!timing.total) return std::unexpected(timing.total.error());

  Sum tables;
  tables.array<dsp::SharedBacking<WavetableBank>>(assets.wavetables);
  tables.array<dsp::SharedBacking<PreparedSpectrum>>(assets.spectra);
  tables.array<dsp::SharedBacking<PreparedSample>>(assets.samples);
  // Wavetables are counted twice because each bank also has an entry in the reconstruction table.
  // With 2 wavetables, 1 spectrum and 3 samples the tables hold 2 + 1 + 3 + 2 = 8 references.
  tables.array<dsp::SharedBacking<WavetableReconstruction>>(assets.wavetables);
  if (!tables.total) return std::unexpected(tables.total.error());

  // The two empty initializers stand for arrays and total, which are filled in below once their
  // sums are known not to overflow.
  ProgramStoragePlan plan{*document, *layout.total, *timing.total, *tables.total, {}, record, {}};
  // The program's own record is left out here, since arrays covers just the four pieces; it is
  // added for the total.
  const StorageSize pieces[] = {plan.document, plan.compiled_layout, plan.timing, plan.asset_tables};
  auto arrays = StorageSize::sum(pieces);
  if (!arrays) return std::unexpected(arrays.error());
  plan.arrays = *arrays;
  auto total = StorageSize::plus(plan.arrays, record);
  if (!total) return std::unexpected(total.error());
  plan.total = *total;
  return plan;
}

// Allocates what plan counted as compiled layout and timing. The document and the asset tables are
// copied elsewhere.
CompiledParts copy_exact(const CompiledParts& parts) {
  CompiledParts out;
  const auto& nodes = parts.graph.nodes.nodes;
  out.graph.nodes.signal_count = parts.graph.nodes.signal_count;
  out.graph.nodes.output_position = parts.graph.nodes.output_position;
  // Nodes are appended one by one so that each goes through copy_node; the reservation keeps the
  // outer array at one block of the planned size.
  out.graph.nodes.nodes.reserve(nodes.size());
  for (const ExecutableNode& node : nodes) out.graph.nodes.nodes.push_back(copy_node(node));
  out.graph.evaluation = exact(parts.graph.evaluation);
  out.graph.unit_delays = exact(parts.graph.unit_delays);
  out.macros.reserve(parts.macros.size());
  for (const ExecutableMacro& macro : parts.macros) {
    out.macros.push_back({exact(macro.routes), macro.value, macro.index, macro.id});
  }
  // An absent transport stays absent in the copy, matching the zero timing size in the plan.
  if (parts.transport) {
    const SourceTransport& t = *parts.transport;
    SourceTransport c;
    c.delay_lines = t.delay_lines;
    c.note_gate_line = t.note_gate_line;
    c.ring_length = t.ring_length;
    c.total_slots = t.total_slots;
    c.delayed_entries = t.delayed_entries;
    c.output_latency = t.output_latency;
    c.epochs = exact(t.epochs);
    c.nodes.reserve(t.nodes.size());
    for (const TransportNode& n : t.nodes) {
      TransportNode copy;
      copy.inputs.reserve(n.inputs.size());
      for (const TransportPort& p : n.inputs) copy.inputs.push_back({exact(p.entries), p.own_delay});
      copy.taps = exact(n.taps);
      // Moved so that the nested input and tap arrays are not allocated again.
      c.nodes.push_back(std::move(copy));
    }
    out.transport = std::move(c);
  }
  return out;
}

// The counts are compared before the matching table is copied, so a mismatch stops the process
// instead of allocating a size that was not planned. The casts fit the %llu format, since the
// 64-bit type may be unsigned long on some platforms.
AdmittedSources copy_asset_tables(AssetCounts planned, const AdmittedSources& admitted) {
  QZ_CHECK(planned.wavetables == admitted.wavetables.size(), "planned wavetable table: %llu != %zu",
           static_cast<unsigned long long>(planned.wavetables), admitted.wavetables.size());
  QZ_CHECK(planned.spectra == admitted.spectra.size(), "planned spectral table: %llu != %zu",
           static_cast<unsigned long long>(planned.spectra), admitted.spectra.size());
  QZ_CHECK(planned.samples == admitted.samples.size(), "planned sample table: %llu != %zu",
           static_cast<unsigned long long>(planned.samples), admitted.samples.size());
  AdmittedSources out;
  out.wavetables = exact(admitted.wavetables);
  out.spectra = exact(admitted.spectra);
  out.samples = exact(admitted.samples);
  // Reconstructions have no planned count of their own: there must be one per wavetable, the same
  // assumption plan makes when sizing this table.
  QZ_CHECK(planned.wavetables == admitted.reconstructions.size(), "planned reconstruction table: %llu != %zu",
           static_cast<unsigned long long>(planned.wavetables), admitted.reconstructions.size());
  out.reconstructions = exact(admitted.reconstructions);
  out.default_float_state = admitted.default_float_state;
  return out;
}

}  // namespace qz::synth::program_storage
