/*
 * Measures and makes the compiled program's own copy of a patch document. plan adds up the arrays
 * such a copy needs without allocating them, and copy_exact builds it with each array sized to its
 * contents. The two are a pair: an array added to one must be added to the other, or the planned
 * size no longer matches the copy. Neither changes the patch.
 */
#include "synth-core/modular/compile/document_copy.hpp"

#include <span>
#include <string_view>

#include "dsp-core/memory/exact_layout.hpp"

namespace qz::synth::document_copy {
namespace {

using dsp::StorageLayoutError;
using dsp::StorageSize;

// A running total that keeps the first error. Once an addition fails, later calls do nothing, so
// plan can list its arrays without testing each one and return the outcome at the end.
struct Sum {
  Result<StorageSize, StorageLayoutError> total = StorageSize{};
  template <class T>
  void array(std::size_t count) noexcept {
    if (!total) return;
    auto part = dsp::array_size<T>(count);
    total = part ? StorageSize::plus(*total, *part) : std::unexpected(part.error());
  }
  template <class T>
  void nested(const std::vector<std::vector<T>>& arrays) noexcept {
    // The outer array holds the vector objects themselves and each inner vector adds its own
    // elements. Two frames of 4 values count as one array of 2 vectors and two arrays of 4 values.
    array<std::vector<T>>(arrays.size());
    for (const auto& inner : arrays) array<T>(inner.size());
  }
};

template <class T>
std::vector<T> exact(const std::vector<T>& source) {
  return dsp::copy_exact<T>(source.size(), std::span<const T>(source));
}

template <class T>
std::vector<std::vector<T>> exact_nested(const std::vector<std::vector<T>>& source) {
  std::vector<std::vector<T>> out;
  // Reserving the full count first avoids regrowth, which would allocate more than once and could
  // leave spare capacity that plan did not count.
  out.reserve(source.size());
  for (const auto& inner : source) out.push_back(exact(inner));
  return out;
}

std::vector<char> text(std::string_view s) { return dsp::copy_exact_text(s.size(), s); }

// A node (a NodeSpec) with its parameter store; a vector's copy holds
// exactly its size, so the store is one allocation of its entries (none
// when empty) and the rest are scalars.
NodeSpec copy_node(const NodeSpec& node) { return node; }

}  // namespace

// Elements are counted by the type the copy stores, such as StoredMacro for a MacroSpec, since the
// stored type sets the array's size. The nested arrays of nodes, macros, wavetables, spectra and
// samples are added in loops of their own.
Result<StorageSize, StorageLayoutError> plan(const Patch& patch) noexcept {
  Sum s;
  s.array<char>(patch.name.size());
  s.array<NodeSpec>(patch.nodes.size());
  s.array<Cable>(patch.cables.size());
  s.array<ParameterModulation>(patch.modulations.size());
  s.array<StoredMacro>(patch.macros.size());
  s.array<StoredWavetable>(patch.wavetables.size());
  s.array<StoredSpectrum>(patch.spectra.size());
  s.array<SampleSpec>(patch.samples.size());
  for (const NodeSpec& node : patch.nodes) s.array<ParameterEntry>(node.parameters.size());
  for (const MacroSpec& macro : patch.macros) {
    s.array<char>(macro.name.size());
    s.array<MacroRoute>(macro.routes.size());
  }
  for (const WavetableSpec& w : patch.wavetables) s.nested(w.frames);
  const TuningSpec& t = patch.tuning;
  // Only the active kind is counted, matching the switch in copy_exact; unused tuning fields in
  // the patch cost nothing.
  switch (t.kind) {
    case TuningSpec::Kind::equal_temperament: break;
    case TuningSpec::Kind::scale:
      s.array<char>(t.scale.name.size());
      s.array<Interval>(t.scale.intervals.size());
      s.array<std::optional<std::int32_t>>(t.mapping.degrees.size());
      break;
    case TuningSpec::Kind::key_frequencies:
      s.array<char>(t.name.size());
      s.array<std::optional<double>>(t.frequencies_hz.size());
      break;
  }
  for (const SpectrumSpec& spectrum : patch.spectra) s.nested(spectrum.frames);
  for (const SampleSpec& sample : patch.samples) s.array<float>(sample.pcm.size());
  return s.total;
}

// Outer arrays of converted elements are reserved and filled one by one, while plain arrays go
// through exact. Source order is kept throughout, so positions in the patch remain valid in the
// copy.
DocumentCopy copy_exact(const Patch& patch) {
  DocumentCopy d;
  d.name = text(patch.name);
  d.nodes.reserve(patch.nodes.size());
  for (const NodeSpec& node : patch.nodes) d.nodes.push_back(copy_node(node));
  d.cables = exact(patch.cables);
  d.modulations = exact(patch.modulations);
  d.macros.reserve(patch.macros.size());
  // The braces fill StoredMacro in its declared order, with the id last, unlike the wavetables and
  // spectra below, where it comes first.
  for (const MacroSpec& m : patch.macros) d.macros.push_back({text(m.name), m.value, exact(m.routes), m.id});
  d.wavetables.reserve(patch.wavetables.size());
  for (const WavetableSpec& w : patch.wavetables) d.wavetables.push_back({w.id, exact_nested(w.frames)});
  const TuningSpec& t = patch.tuning;
  switch (t.kind) {
    // Equal temperament has no arrays to copy, so d.tuning keeps its initial value.
    case TuningSpec::Kind::equal_temperament: break;
    case TuningSpec::Kind::scale: {
      StoredTuning stored;
      stored.kind = t.kind;
      stored.name = text(t.scale.name);
      stored.intervals = exact(t.scale.intervals);
      // The mapping is copied field by field because its degrees need an exact copy of their own;
      // a new mapping field must be added here as well or it is lost.
      stored.mapping.first_key = t.mapping.first_key;
      stored.mapping.last_key = t.mapping.last_key;
      stored.mapping.middle_key = t.mapping.middle_key;
      stored.mapping.reference_key = t.mapping.reference_key;
      stored.mapping.reference_hz = t.mapping.reference_hz;
      stored.mapping.formal_octave = t.mapping.formal_octave;
      stored.mapping.degrees = exact(t.mapping.degrees);
      d.tuning = std::move(stored);
      break;
    }
    case TuningSpec::Kind::key_frequencies: {
      StoredTuning stored;
      stored.kind = t.kind;
      stored.name = text(t.name);
      // This kind takes its name and reference key from the tuning itself, not from the scale or
      // mapping used in the case above.
      stored.reference_key = t.reference_key;
      stored.frequencies_hz = exact(t.frequencies_hz);
      d.tuning = std::move(stored);
      break;
    }
  }
  d.spectra.reserve(patch.spectra.size());
  for (const SpectrumSpec& spectrum : patch.spectra) d.spectra.push_back({spectrum.id, exact_nested(spectrum.frames)});
  d.samples.reserve(patch.samples.size());
  for (const SampleSpec& sample : patch.samples) d.samples.push_back(sample);  // the data's copy is exact
  // plan counts no arrays for the fields from here on. One that gains heap storage of its own
  // would need an entry there.
  d.schema_version = patch.schema_version;
  d.control_precision = patch.control_precision;
  d.signal_precision = patch.signal_precision;
  d.parameter_precision = patch.parameter_precision;
  d.target_precision = patch.target_precision;
  d.mapping_precision = patch.mapping_precision;
  d.output = patch.output;
  d.voice = patch.voice;
  d.voice_envelope_law = patch.voice_envelope_law;
  d.play_mode = patch.play_mode;
  d.quality = patch.quality;
  d.tuning_controls = patch.tuning_controls;
  d.control_memory = patch.control_memory;
  return d;
}

}  // namespace qz::synth::document_copy
