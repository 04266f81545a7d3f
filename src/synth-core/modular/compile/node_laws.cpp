/*
 * Checks a patch's nodes and builds one executable record for each, in ascending id order. The
 * node pointers are sorted and the asset banks indexed once; then each node passes its shape, law,
 * parameter and bank checks before its record is filled. Output signals are numbered by a count
 * that runs across the nodes, so record order fixes signal order. The first refusal returns an
 * error and drops the work done so far. At the end the patch must hold exactly one output node,
 * and it must be the selected one.
 */
#include "synth-core/modular/compile/node_laws.hpp"

#include <algorithm>
#include <string>

#include "base/check.hpp"
#include "base/stable_sort.hpp"
#include "synth-core/modular/compile/comb_layout.hpp"
#include "synth-core/patch/assets.hpp"
#include "synth-core/patch/parameter_catalog.hpp"

namespace qz::synth::node_laws {
namespace {

using Rule = Result<void, AdmissionError>;

Rule refuse(std::string text) { return std::unexpected(AdmissionError::invalid(std::move(text))); }

bool is(const NodeSpec& node, NodeKindCode code) noexcept { return node.kind.code == code; }

// A kind's own fixed parameter: the stored value, else the default.
double value_of(const NodeSpec& node, ParameterCode code) {
  // The stored value is returned without a range check: check_parameters() compares values read
  // here before its own loop has tested the entries. Index 0 is fixed, so this does not serve the
  // further entries of an indexed parameter.
  if (auto stored = node.parameters.find(ParameterTarget{code, 0})) return stored->as_binary64();
  const ParameterDescriptor* d = parameter_catalog::descriptor_for(node.kind, code, 0);
  QZ_CHECK(d != nullptr, "the catalogue holds every fixed parameter of its kind");
  return d->default_value;
}

// Searches by pointer, not by id, so spec must come from this same list; otherwise the result is
// the list's size, which is no valid position.
template <class Spec>
std::size_t position_in(const std::vector<const Spec*>& sorted, const Spec* spec) {
  return static_cast<std::size_t>(std::find(sorted.begin(), sorted.end(), spec) - sorted.begin());
}

// Holds pointers to the banks and not copies, so it must not outlive the specs they point to.
struct Banks {
  AssetIndex<SampleSpec> samples;
  AssetIndex<SpectrumSpec> spectra;
  std::vector<const WavetableSpec*> wavetables;  // by id
};

// Samples are indexed first, then spectra, then wavetables, so a patch with faults in several of
// them reports the first in that order.
Result<Banks, AdmissionError> index_banks(const Patch& patch) {
  Banks banks;
  auto samples = SampleBanks::index(patch.samples);
  if (!samples) return std::unexpected(std::move(samples.error()));
  banks.samples = std::move(*samples);
  auto spectra = SpectrumBanks::index(patch.spectra);
  if (!spectra) return std::unexpected(std::move(spectra.error()));
  banks.spectra = std::move(*spectra);
  auto wavetables = wavetable_bank::validate(patch.wavetables);
  if (!wavetables) return std::unexpected(AdmissionError::invalid(std::move(wavetables.error())));
  banks.wavetables = std::move(*wavetables);
  return banks;
}

// mode is written before the envelope and source-filter checks, so it has a meaning only when the
// result is a success.
Rule check_laws(const NodeSpec& node, OscillatorClockMode& mode) {
  // Each reconstruction law belongs to a single kind, and the legacy law passes for all of them.
  switch (node.phase_source_law) {
    case PhaseSourceLaw::legacy_point: break;
    case PhaseSourceLaw::reconstructed20:
      if (!is(node, NodeKindCode::fm_operator))
        return refuse("phase-source reconstruction law does not support this module kind");
      break;
    case PhaseSourceLaw::moment20:
      if (!is(node, NodeKindCode::wavetable))
        return refuse("phase-source reconstruction law does not support this module kind");
      break;
  }
  const bool oscillator = is(node, NodeKindCode::oscillator);
  const bool phase = node.oscillator_phase_law == PhaseLaw::accurate;
  const bool tuning = node.oscillator_tuning_law == Precision::binary64;
  if (node.lfo_phase_law == PhaseLaw::accurate && !is(node, NodeKindCode::lfo)) {
    return refuse("accurate LFO phase law requires an LFO module");
  }
  if (phase && !oscillator) return refuse("accurate oscillator phase law requires an ordinary Oscillator module");
  if (tuning && !oscillator) return refuse("binary64 tuning law requires an ordinary Oscillator module");
  if (node.oscillator_precision == Numerics::binary64) {
    // Accurate phase and binary64 tuning have already been refused for other kinds, so asking for
    // both here also limits binary64 precision to ordinary oscillators.
    if (!phase || !tuning) return refuse("invalid ordinary oscillator clock, tuning or precision combination");
    mode = OscillatorClockMode::binary64_precision;
  } else if (tuning && !phase) {
    return refuse("binary64 oscillator tuning requires the accurate phase law");
  } else {
    // Tuning without phase was refused just above, which leaves three cases: both set, phase
    // alone, or neither.
    mode = phase ? (tuning ? OscillatorClockMode::binary64_tuning : OscillatorClockMode::accurate_phase)
                 : OscillatorClockMode::plain;
  }
  if (node.envelope_law == EnvelopeLaw::accurate && !is(node, NodeKindCode::envelope)) {
    return refuse("accurate ADSR envelope law requires an Envelope module");
  }
  // Tests whether a filter is set at all, whichever value it has.
  if (node.sync_filter && !is(node, NodeKindCode::sync_oscillator) && !is(node, NodeKindCode::multi_wave_oscillator)) {
    return refuse("source-filter law requires a Sync or MultiWave oscillator");
  }
  return {};
}

// Rules between two parameters come first and use the default for a value that is not stored; then
// each stored entry is tested against its own descriptor.
Rule check_parameters(const NodeSpec& node) {
  // The negated comparison refuses equal cutoffs as well, and also a NaN, for which less-than is
  // false.
  if ((is(node, NodeKindCode::colored_noise) || is(node, NodeKindCode::physical_noise)) &&
      !(value_of(node, ParameterCode::low_cutoff) < value_of(node, ParameterCode::high_cutoff))) {
    return refuse("noise approximation range start must precede end");
  }
  // Equal loop points pass, unlike equal noise cutoffs, and with a loop mode of 0 the order of the
  // points is not looked at.
  if (is(node, NodeKindCode::function_generator) && value_of(node, ParameterCode::loop_mode) != 0 &&
      value_of(node, ParameterCode::loop_start) > value_of(node, ParameterCode::loop_end)) {
    return refuse("function loop start must not follow its end");
  }
  // One precision covers the node's whole parameter set. It also picks the form of the error:
  // binary64 reports the value as stored, otherwise it is narrowed to float.
  const Precision domain = node.parameters.precision();
  for (const ParameterEntry& entry : node.parameters.entries()) {
    const ParameterKey key{node.id, entry.target};
    const ParameterDescriptor* d = parameter_catalog::descriptor_for(node.kind, entry.target.code, entry.target.index);
    // An entry that the node's kind does not know is an error, not something to skip.
    if (d == nullptr) return refuse("unsupported parameter " + debug(key));
    if (!parameter_catalog::accepts(*d, ParameterValue{domain, entry.value})) {
      if (domain == Precision::binary64)
        return std::unexpected(AdmissionError::invalid_parameter_f64(key, entry.value));
      return std::unexpected(AdmissionError::invalid_parameter_f32(key, static_cast<float>(entry.value)));
    }
  }
  return {};
}

// Binds a bank-playing node to its bank; other nodes pass.
Rule bind_bank(const NodeSpec& node, const Banks& banks, ExecutableNode& record) {
  switch (node.kind.code) {
    case NodeKindCode::sample_player:
    case NodeKindCode::granular: {
      // Equal points are refused too: a start and end of 0.5 leave an empty range.
      if (!(value_of(node, ParameterCode::sample_start) < value_of(node, ParameterCode::sample_end))) {
        return refuse("sample start must precede sample end");
      }
      const std::uint32_t bank = node.kind.sample().value;
      const SampleSpec* found = banks.samples.find(bank);
      if (!found) return refuse("missing sample bank " + std::to_string(bank));
      // The position counts in the sorted index, not in the patch's own list of samples.
      record.bank_position = position_in(banks.samples.sorted, found);
      break;
    }
    case NodeKindCode::spectral_morph: {
      const std::uint32_t bank = node.kind.spectrum_bank().value;
      const SpectrumSpec* found = banks.spectra.find(bank);
      if (!found) return refuse("missing spectral bank " + std::to_string(bank));
      // The first frame's partial count must equal the node's count. The empty test has to come
      // first, because front() needs a frame.
      if (found->frames.empty() || found->frames.front().size() != node.kind.count) {
        return refuse("spectral partial count does not match bank " + std::to_string(bank));
      }
      record.bank_position = position_in(banks.spectra.sorted, found);
      break;
    }
    case NodeKindCode::wavetable: {
      const std::uint32_t bank = node.kind.wavetable_bank().value;
      // The binary search relies on the wavetable list being in ascending id order; the id is
      // compared again afterwards because the search may stop at a larger one.
      const auto it = std::lower_bound(banks.wavetables.begin(), banks.wavetables.end(), bank,
                                       [](const WavetableSpec* w, std::uint32_t id) { return w->id < id; });
      if (it == banks.wavetables.end() || (*it)->id != bank)
        return refuse("missing wavetable bank " + std::to_string(bank));
      record.bank_position = static_cast<std::uint64_t>(it - banks.wavetables.begin());
      break;
    }
    // Returns before bank_bound is set. That flag, and not the position, tells whether a bank is
    // bound, since 0 is the valid position of the first bank.
    default: return {};
  }
  record.bank_bound = true;
  return {};
}

}  // namespace

Result<NodeLaws, AdmissionError> assemble(const Patch& patch) {
  std::vector<const NodeSpec*> sorted;
  sorted.reserve(patch.nodes.size());
  // Sorting pointers leaves the patch as it is and copies no node.
  for (const NodeSpec& node : patch.nodes) sorted.push_back(&node);
  base::stable_sort(sorted, [](const NodeSpec* a, const NodeSpec* b) { return a->id < b->id; });
  // After the sort equal ids are neighbours, so comparing adjacent nodes finds a duplicate
  // wherever it stood in the patch.
  if (std::adjacent_find(sorted.begin(), sorted.end(),
                         [](const NodeSpec* a, const NodeSpec* b) { return a->id == b->id; }) != sorted.end()) {
    return std::unexpected(AdmissionError::invalid("duplicate node identity"));
  }
  if (auto r = comb::validate_nodes(patch.nodes); !r)
    return std::unexpected(AdmissionError::invalid(std::move(r.error())));
  auto banks = index_banks(patch);
  if (!banks) return std::unexpected(std::move(banks.error()));

  NodeLaws laws;
  laws.nodes.reserve(sorted.size());
  const Precision domain = patch.target_precision;
  for (const NodeSpec* node : sorted) {
    ExecutableNode record;
    // Shape comes first, so that a malformed kind is refused before the later checks look up its
    // parameters and banks.
    if (auto r = NodeKind::validate_shape(node->kind); !r) return std::unexpected(std::move(r.error()));
    if (auto r = check_laws(*node, record.clock_mode); !r) return std::unexpected(std::move(r.error()));
    if (auto r = check_parameters(*node); !r) return std::unexpected(std::move(r.error()));
    if (auto r = bind_bank(*node, *banks, record); !r) return std::unexpected(std::move(r.error()));

    const auto descriptors = node->kind.parameters();
    // Values are gathered in descriptor order, so position i in the record belongs to descriptor
    // i. Macro routes store their parameter position in the same numbering, and another order here
    // would send them to the wrong value.
    const auto resolved = [&](const ParameterDescriptor& d) {
      const auto stored = node->parameters.find(d.target());
      return stored ? stored->as_binary64() : static_cast<double>(d.default_value);
    };
    // The patch's target precision decides how the values are held, whatever precision the node
    // stored them in. In the binary32 branch a stored binary64 0.1 becomes the nearest float.
    if (domain == Precision::binary64) {
      std::vector<double> values;
      values.reserve(descriptors.size());
      for (const ParameterDescriptor& d : descriptors) values.push_back(resolved(d));
      record.parameters = modular::parameters::ParameterValues::make(std::move(values));
    } else {
      std::vector<float> values;
      values.reserve(descriptors.size());
      for (const ParameterDescriptor& d : descriptors) values.push_back(static_cast<float>(resolved(d)));
      record.parameters = modular::parameters::ParameterValues::make(std::move(values));
    }
    for (const PortDescriptor& port : node->kind.inputs())
      record.inputs.push_back({port.unconnected, port.forwarded_input, {}});
    record.kind = node->kind;
    // Must be read before the count grows: with the count at 2, a node with 3 outputs owns signals
    // 2 to 4 and the next node starts at 5. A node without outputs claims no number.
    record.first_output = laws.signal_count;
    record.output_count = node->kind.outputs().size();
    laws.signal_count += record.output_count;
    record.id = node->id;
    // Without an identity of its own the node takes its id, which is known to be unique by now.
    record.stochastic_identity = node->stochastic_identity.value_or(node->id);
    record.source_filter = node->sync_filter == SyncFilter::cubic;
    record.lfo_phase_law = node->lfo_phase_law == PhaseLaw::accurate;
    // Signal and parameter precision belong to the patch, so all records get the same two flags;
    // the numerics flags below come from the node itself.
    record.binary64_signals = patch.signal_precision == Precision::binary64;
    record.binary64_parameters = patch.parameter_precision == Precision::binary64;
    record.envelope_law = node->envelope_law == EnvelopeLaw::accurate;
    record.filter_numerics = node->filter_numerics == Numerics::binary64;
    record.function_numerics = node->function_numerics == Numerics::binary64;
    record.fm_numerics = node->fm_numerics == Numerics::binary64;
    record.phase_source_law = node->phase_source_law;
    laws.nodes.push_back(std::move(record));
  }

  // The records were added in id order, so the selected node can be found by binary search.
  const auto selected = std::lower_bound(laws.nodes.begin(), laws.nodes.end(), patch.output,
                                         [](const ExecutableNode& n, NodeId id) { return n.id < id; });
  if (selected == laws.nodes.end() || selected->id != patch.output) {
    return std::unexpected(AdmissionError::invalid("missing node " + std::to_string(patch.output)));
  }
  const auto outputs = std::count_if(laws.nodes.begin(), laws.nodes.end(),
                                     [](const ExecutableNode& n) { return n.kind.code == NodeKindCode::output; });
  // Both conditions are needed: the selected node must be an output, and a second output is
  // refused even though it is not selected.
  if (selected->kind.code != NodeKindCode::output || outputs != 1) {
    return std::unexpected(AdmissionError::invalid("exactly one selected Output node is required"));
  }
  // This is a position among the sorted records, which can differ from the node's place in the
  // patch.
  laws.output_position = static_cast<std::size_t>(selected - laws.nodes.begin());
  return laws;
}

}  // namespace qz::synth::node_laws
