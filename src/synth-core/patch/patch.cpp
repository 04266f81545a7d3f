/*
 * Turns a Patch into JSON text and back. Reading is table-driven: the field table tells
 * json::read_record which keys exist and which may be absent, and read_field stores each value in
 * the member its table index stands for. Writing is a fixed sequence in the same key order, and
 * non_finite_field walks the records in that order too, so both name the same first bad number.
 * from_json adds the load-time rules to parse_json, while to_json runs write_json into a
 * size-capped writer and sorts its failures by kind.
 */
#include "synth-core/patch/patch.hpp"

#include "platform/json/record.hpp"

namespace qz::synth {
namespace {

// Each value is an index into kPatchFields, so the two lists must keep the same order: kNodes is
// 7, and "nodes" is entry 7 counting from 0. A key inserted in one list alone would send values to
// the wrong members.
enum Key : std::size_t {
  kSchemaVersion,
  kControlPrecision,
  kSignalPrecision,
  kParameterPrecision,
  kTargetPrecision,
  kMappingPrecision,
  kName,
  kNodes,
  kCables,
  kModulations,
  kOutput,
  kVoice,
  kVoiceEnvelopeLaw,
  kPlayMode,
  kMacros,
  kQuality,
  kWavetables,
  kTuning,
  kTuningControls,
  kControlMemory,
  kSpectra,
  kSamples,
};

constexpr json::Presence kOptional = json::Presence::optional;
// Entries without kOptional must be present. An absent optional key leaves its member at the
// initializer in Patch, which is why write_json may drop a default.
constexpr json::Field kPatchFields[] = {
    {"schema_version"},
    {"control_precision", kOptional},
    {"signal_precision", kOptional},
    {"parameter_precision", kOptional},
    {"target_precision", kOptional},
    {"mapping_precision", kOptional},
    {"name"},
    {"nodes"},
    {"cables"},
    {"modulations", kOptional},
    {"output"},
    {"voice"},
    {"voice_envelope_law", kOptional},
    {"play_mode", kOptional},
    {"macros", kOptional},
    {"quality", kOptional},
    {"wavetables", kOptional},
    {"tuning", kOptional},
    {"tuning_controls", kOptional},
    {"control_memory", kOptional},
    {"spectra", kOptional},
    {"samples", kOptional},
};
constexpr json::RecordSpec kPatchSpec{"Patch", kPatchFields};

// There is no default label, so a compiler that warns about unhandled enumerators points out a new
// Key without a case. The return after the switch serves an index outside the enum.
json::Status read_field(json::Reader& r, std::size_t field, Patch& p) {
  switch (static_cast<Key>(field)) {
    case kSchemaVersion: return r.read(p.schema_version);
    case kControlPrecision: return read_word(r, p.control_precision);
    case kSignalPrecision: return read_word(r, p.signal_precision);
    case kParameterPrecision: return read_word(r, p.parameter_precision);
    case kTargetPrecision: return read_word(r, p.target_precision);
    case kMappingPrecision: return read_word(r, p.mapping_precision);
    case kName: return r.read(p.name);
    case kNodes: return r.read(p.nodes);
    case kCables: return r.read(p.cables);
    case kModulations: return r.read(p.modulations);
    case kOutput: return r.read(p.output);
    case kVoice: return r.read(p.voice);
    case kVoiceEnvelopeLaw: return read_word(r, p.voice_envelope_law);
    case kPlayMode: return r.read(p.play_mode);
    case kMacros: return r.read(p.macros);
    case kQuality: return read_word(r, p.quality);
    case kWavetables: return r.read(p.wavetables);
    case kTuning: return r.read(p.tuning);
    case kTuningControls: return r.read(p.tuning_controls);
    case kControlMemory: return r.read(p.control_memory);  // null: no memory
    case kSpectra: return r.read(p.spectra);
    case kSamples: return r.read(p.samples);
  }
  return {};
}

// Lists whose records are named by their position in messages.
template <class T>
WriteStatus write_indexed_list(json::Writer& w, const std::vector<T>& list) {
  w.begin_array();
  for (std::size_t i = 0; i < list.size(); ++i) {
    // The index lets a failure say which record it was, as in "offset of cable 0". An early return
    // leaves the array open, so after a failure the writer holds no complete document.
    if (auto s = write_json(w, list[i], i); !s) return s;
  }
  w.end_array();
  return {};
}

// For records that carry their own id, which messages use in place of the position: "value of
// macro 3" means the macro with id 3.
template <class T>
WriteStatus write_list(json::Writer& w, const std::vector<T>& list) {
  w.begin_array();
  for (const T& record : list) {
    if (auto s = write_json(w, record); !s) return s;
  }
  w.end_array();
  return {};
}

}  // namespace

Result<Patch, AdmissionError> Patch::parse_json(std::string_view bytes) {
  // A text of exactly kPatchMaxBytes still passes; one byte more is refused before a reader is
  // opened.
  if (bytes.size() > kPatchMaxBytes) return std::unexpected(AdmissionError::invalid("document exceeds 64 MiB"));
  auto reader = json::Reader::open(bytes, {.max_bytes = kPatchMaxBytes, .max_depth = kPatchMaxDepth});
  if (!reader) return std::unexpected(AdmissionError::from_json(std::move(reader.error())));
  Patch patch;
  // Values land in the local patch as they are read, so a failure halfway drops the partly filled
  // patch along with the function.
  auto read = json::read_record(*reader, kPatchSpec,
                                [&](std::size_t field, json::Reader& v) { return read_field(v, field, patch); });
  // finish runs only after a good record; otherwise its result would replace the first error.
  if (read) read = reader->finish();
  if (!read) return std::unexpected(AdmissionError::from_json(std::move(read.error())));
  return patch;
}

Result<Patch, AdmissionError> Patch::from_json(std::string_view bytes) {
  auto patch = parse_json(bytes);
  if (!patch) return patch;
  return check_precision_rules(std::move(*patch));
}

WriteStatus Patch::write_json(json::Writer& w) const {
  w.begin_object();
  w.member("schema_version", schema_version);
  write_word_unless_default(w, "control_precision", control_precision);
  write_word_unless_default(w, "signal_precision", signal_precision);
  write_word_unless_default(w, "parameter_precision", parameter_precision);
  write_word_unless_default(w, "target_precision", target_precision);
  write_word_unless_default(w, "mapping_precision", mapping_precision);
  w.member("name", name);
  w.key("nodes");
  w.begin_array();
  for (const NodeSpec& node : nodes) {
    if (auto s = node.write_json(w); !s) return s;
  }
  w.end_array();
  w.key("cables");
  if (auto s = write_indexed_list(w, cables); !s) return s;
  // An absent list and an empty one read alike, so an empty list needs no key. "cables" is a
  // required key and is written even when empty.
  if (!modulations.empty()) {
    w.key("modulations");
    if (auto s = write_indexed_list(w, modulations); !s) return s;
  }
  w.member("output", output);
  w.key("voice");
  if (auto s = synth::write_json(w, voice); !s) return s;
  write_word_unless_default(w, "voice_envelope_law", voice_envelope_law);
  if (play_mode.is_monophonic()) {
    w.key("play_mode");
    if (auto s = synth::write_json(w, play_mode); !s) return s;
  }
  // macros, quality and wavetables are written even when empty or default, although reading lets
  // them be absent. Leaving them out would change the bytes of patches already stored.
  w.key("macros");
  if (auto s = write_list(w, macros); !s) return s;
  w.key("quality");
  write_word(w, quality);
  w.key("wavetables");
  if (auto s = write_list(w, wavetables); !s) return s;
  if (!tuning.is_equal_temperament()) {
    if (auto s = TuningSpec::write_json(w, "tuning", tuning); !s) return s;
  }
  if (!tuning_controls.is_default()) {
    w.key("tuning_controls");
    if (auto s = TuningControls::write_json(w, tuning_controls); !s) return s;
  }
  // null and an absent key both read as no memory, so the key appears only when a memory exists,
  // even if each of its members is empty.
  if (control_memory) {
    w.key("control_memory");
    if (auto s = synth::write_json(w, *control_memory); !s) return s;
  }
  if (!spectra.empty()) {
    w.key("spectra");
    if (auto s = write_list(w, spectra); !s) return s;
  }
  if (!samples.empty()) {
    w.key("samples");
    if (auto s = write_list(w, samples); !s) return s;
  }
  w.end_object();
  return {};
}

NonFinite Patch::non_finite_field() const {
  // The order of these checks follows write_json, so the field reported here is the one the writer
  // would stop at. A new record that holds numbers needs a check here at its place in that order.
  for (const NodeSpec& node : nodes) {
    if (auto field = node.parameters.non_finite_field(node.id)) return field;
  }
  for (std::size_t i = 0; i < cables.size(); ++i) {
    if (auto field = synth::non_finite_field(cables[i], i)) return field;
  }
  for (std::size_t i = 0; i < modulations.size(); ++i) {
    if (auto field = synth::non_finite_field(modulations[i], i)) return field;
  }
  if (auto field = synth::non_finite_field(voice)) return field;
  if (auto field = synth::non_finite_field(play_mode)) return field;
  for (const MacroSpec& macro : macros) {
    if (auto field = synth::non_finite_field(macro)) return field;
  }
  for (const WavetableSpec& wavetable : wavetables) {
    if (auto field = synth::non_finite_field(wavetable)) return field;
  }
  if (auto field = TuningSpec::non_finite_field(tuning)) return field;
  if (auto field = TuningControls::non_finite_field(tuning_controls)) return field;
  if (control_memory) {
    if (auto field = synth::non_finite_field(*control_memory)) return field;
  }
  for (const SpectrumSpec& spectrum : spectra) {
    if (auto field = synth::non_finite_field(spectrum)) return field;
  }
  for (const SampleSpec& sample : samples) {
    if (auto field = synth::non_finite_field(sample)) return field;
  }
  return std::nullopt;
}

Result<std::string, PatchWriteError> Patch::to_json() const {
  // The cap equals the one parse_json applies, so a text that is written is not too long to be
  // read.
  json::Writer w(json::Layout::pretty, kPatchMaxBytes);
  if (auto s = write_json(w); !s) return std::unexpected(std::move(s.error()));
  auto text = std::move(w).finish();
  if (!text) {
    // Size gets its own kind, so a caller can tell a patch that is too large from other writer
    // failures; both keep the writer's error.
    if (text.error().kind == json::WriteErrorKind::output_too_large) {
      return std::unexpected(PatchWriteError{PatchWriteError::Kind::too_large, text.error(), {}});
    }
    return std::unexpected(PatchWriteError{PatchWriteError::Kind::output, text.error(), {}});
  }
  return std::move(*text);
}

namespace wiring {
bool node_matches_kind(const Patch& patch, std::size_t index) noexcept {
  return patch.nodes[index].kind.code == NodeKindCode::unit_delay;
}
}  // namespace wiring

}  // namespace qz::synth
