#include "synth-core/patch/patch.hpp"

#include "platform/json/copy.hpp"
#include "platform/json/record.hpp"

namespace qz::synth {
namespace {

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

// A record held as text: it must be an object or an array (the two forms
// of a record), checked in full. It is kept in the compact layout, so that
// a patch read from its written text equals the patch that was written,
// whatever the layout it was first read from.
json::Status read_pending(json::Reader& r, std::string_view expected, PendingRecord& out) {
  auto kind = r.peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind != json::Kind::object && *kind != json::Kind::array) return std::unexpected(r.invalid_type(expected));
  auto raw = r.read_raw();
  if (!raw) return std::unexpected(std::move(raw.error()));
  auto again = json::Reader::open(raw->text, {.max_bytes = raw->text.size(), .max_depth = kPatchMaxDepth});
  if (!again) return std::unexpected(std::move(again.error()));
  json::Writer compact(json::Layout::compact);
  if (auto s = json::copy_value(*again, compact); !s) return s;
  auto text = std::move(compact).finish();
  // The text was checked as UTF-8 and every number is finite text, so the
  // compact writer cannot fail.
  if (!text) return std::unexpected(r.error_at(raw->offset, json::message(text.error())));
  out.json = std::move(*text);
  return {};
}

json::Status read_pending_list(json::Reader& r, std::string_view expected, std::vector<PendingRecord>& out) {
  out.clear();
  auto count = json::read_array(r, "a sequence", [&](std::size_t, json::Reader& v) {
    out.emplace_back();
    return read_pending(v, expected, out.back());
  });
  if (!count) return std::unexpected(std::move(count.error()));
  return {};
}

json::Status read_pending_optional(json::Reader& r, std::string_view expected, std::optional<PendingRecord>& out) {
  out.reset();
  PendingRecord record;
  if (auto s = read_pending(r, expected, record); !s) return s;
  out = std::move(record);
  return {};
}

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
    case kCables: return read_pending_list(r, "struct Cable", p.cables);
    case kModulations: return read_pending_list(r, "struct ParameterModulation", p.modulations);
    case kOutput: return r.read(p.output);
    case kVoice: return read_pending(r, "struct VoiceConfig", p.voice);
    case kVoiceEnvelopeLaw: return read_word(r, p.voice_envelope_law);
    case kPlayMode: return read_pending_optional(r, "internally tagged enum PlayMode", p.play_mode);
    case kMacros: return read_pending_list(r, "struct MacroSpec", p.macros);
    case kQuality: return read_word(r, p.quality);
    case kWavetables: return read_pending_list(r, "struct WavetableSpec", p.wavetables);
    case kTuning: return read_pending_optional(r, "internally tagged enum TuningSpec", p.tuning);
    case kTuningControls: return read_pending_optional(r, "struct TuningControls", p.tuning_controls);
    case kControlMemory: {
      // null reads as an absent control memory.
      auto null = r.read_if_null();
      if (!null) return std::unexpected(std::move(null.error()));
      if (*null) {
        p.control_memory.reset();
        return {};
      }
      return read_pending_optional(r, "struct ControlMemory", p.control_memory);
    }
    case kSpectra: return read_pending_list(r, "struct SpectrumSpec", p.spectra);
    case kSamples: return read_pending_list(r, "struct SampleSpec", p.samples);
  }
  return {};
}

void write_pending(json::Writer& w, const PendingRecord& record) {
  auto reader = json::Reader::open(record.json, {.max_bytes = record.json.size(), .max_depth = kPatchMaxDepth});
  // The text was checked when it was read; copying it again cannot fail.
  if (reader) (void)json::copy_value(*reader, w);
}

void write_pending_member(json::Writer& w, std::string_view key, const PendingRecord& record) {
  w.key(key);
  write_pending(w, record);
}

void write_pending_optional(json::Writer& w, std::string_view key, const std::optional<PendingRecord>& record) {
  if (record) write_pending_member(w, key, *record);
}

void write_pending_list(json::Writer& w, std::string_view key, const std::vector<PendingRecord>& list) {
  w.key(key);
  w.begin_array();
  for (const PendingRecord& record : list) write_pending(w, record);
  w.end_array();
}

}  // namespace

Result<Patch, AdmissionError> Patch::parse_json(std::string_view bytes) {
  if (bytes.size() > kPatchMaxBytes) return std::unexpected(AdmissionError::invalid("document exceeds 64 MiB"));
  auto reader = json::Reader::open(bytes, {.max_bytes = kPatchMaxBytes, .max_depth = kPatchMaxDepth});
  if (!reader) return std::unexpected(AdmissionError::from_json(std::move(reader.error())));
  Patch patch;
  auto read = json::read_record(*reader, kPatchSpec,
                                [&](std::size_t field, json::Reader& v) { return read_field(v, field, patch); });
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
  write_pending_list(w, "cables", cables);
  if (!modulations.empty()) write_pending_list(w, "modulations", modulations);
  w.member("output", output);
  write_pending_member(w, "voice", voice);
  write_word_unless_default(w, "voice_envelope_law", voice_envelope_law);
  write_pending_optional(w, "play_mode", play_mode);
  write_pending_list(w, "macros", macros);
  w.key("quality");
  write_word(w, quality);
  write_pending_list(w, "wavetables", wavetables);
  write_pending_optional(w, "tuning", tuning);
  write_pending_optional(w, "tuning_controls", tuning_controls);
  write_pending_optional(w, "control_memory", control_memory);
  if (!spectra.empty()) write_pending_list(w, "spectra", spectra);
  if (!samples.empty()) write_pending_list(w, "samples", samples);
  w.end_object();
  return {};
}

Result<std::string, PatchWriteError> Patch::to_json() const {
  json::Writer w(json::Layout::pretty, kPatchMaxBytes);
  if (auto s = write_json(w); !s) return std::unexpected(std::move(s.error()));
  auto text = std::move(w).finish();
  if (!text) {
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
