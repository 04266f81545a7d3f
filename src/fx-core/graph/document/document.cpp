/*
 * Converts effect documents between JSON text and structs, validating after reading and before
 * writing. Parsing descends from the document through its nodes to their kinds, parameters and
 * inputs. The record callbacks receive a field's position in the tables below, so a table and the
 * callback that uses it must keep the same order. Reading failures travel upwards as json::Error
 * and turn into EffectGraphError in parse_json, while write_json emits the keys by hand in table
 * order.
 */
#include "fx-core/graph/document/document.hpp"

#include <algorithm>

#include "fx-core/graph/compile/validate.hpp"
#include "platform/json/record.hpp"
#include "platform/json/writer.hpp"

namespace qz::fx {
namespace {

// These positions are the numbers EffectDocument::read_json switches on, and also the element
// order of the array form: [1,[...],0] is version, nodes, output. Moving an entry would send
// values to the wrong member and change which stored arrays can be read.
constexpr json::Field kDocumentFields[] = {{"schema_version"}, {"nodes"}, {"output"}};
constexpr json::RecordSpec kDocumentRecord{"EffectDocument", kDocumentFields};

// Stored documents may leave out a node's parameters and inputs, also as
// the trailing elements of the array form.
constexpr json::Field kNodeFields[] = {
    {"id"}, {"kind"}, {"parameters", json::Presence::optional}, {"inputs", json::Presence::optional}};
constexpr json::RecordSpec kNodeRecord{"EffectNodeSpec", kNodeFields};

constexpr json::Field kConnectionFields[] = {{"source"}, {"gain"}};
constexpr json::RecordSpec kConnectionRecord{"EffectConnection", kConnectionFields};

// Parameters that came after their kind: the schema version a name demands.
struct LaterParameter {
  EffectKindCode kind;
  ParameterName name;
  std::uint32_t schema;
};

// A row counts for its own kind alone: width asks for version 5 on an echo but adds nothing on
// stereo_width, which has no row for it. A parameter without a row leaves the version at the one
// its kind needs.
constexpr LaterParameter kLaterParameters[] = {
    {EffectKindCode::echo, ParameterName::width, 5},
    {EffectKindCode::echo, ParameterName::low_cut_hz, 5},
    {EffectKindCode::echo, ParameterName::high_cut_hz, 5},
    {EffectKindCode::echo, ParameterName::stereo_offset_ms, 5},
    {EffectKindCode::reverb, ParameterName::width, 5},
    {EffectKindCode::reverb, ParameterName::low_cut_hz, 5},
    {EffectKindCode::reverb, ParameterName::high_cut_hz, 5},
    {EffectKindCode::reverb, ParameterName::diffusion, 5},
    {EffectKindCode::reverb, ParameterName::tank_diffusion, 5},
    {EffectKindCode::stereo_width, ParameterName::gain_db, 18},
    {EffectKindCode::stereo_width, ParameterName::image_bass_hz, 18},
    {EffectKindCode::stereo_width, ParameterName::image_bass_slope, 18},
    {EffectKindCode::stereo_width, ParameterName::mid_trim_db, 18},
    {EffectKindCode::stereo_width, ParameterName::side_shelf_hz, 18},
    {EffectKindCode::stereo_width, ParameterName::side_shelf_db, 18},
    {EffectKindCode::stereo_width, ParameterName::image_monitor, 18},
    {EffectKindCode::compressor, ParameterName::low_cut_hz, 5},
    {EffectKindCode::compressor, ParameterName::high_cut_hz, 5},
    {EffectKindCode::compressor, ParameterName::range_db, 5},
    {EffectKindCode::compressor, ParameterName::detector_ms, 5},
    {EffectKindCode::compressor, ParameterName::stereo_link, 5},
    {EffectKindCode::compressor, ParameterName::listen_key, 5},
    {EffectKindCode::compressor, ParameterName::rms_blend, 5},
    {EffectKindCode::compressor, ParameterName::hold_ms, 5},
    {EffectKindCode::compressor, ParameterName::program_release, 5},
};

template <class T>
json::Status store(Result<T, json::Error> value, T& out) {
  // Turns a Result into the Status a reader callback must return. On failure the target keeps its
  // old content and the error moves on to the caller.
  if (!value) return std::unexpected(std::move(value.error()));
  out = std::move(*value);
  return {};
}

// Emits all four keys even when parameters and inputs are empty, giving {} and [], so one node has
// one text. Validation is the caller's job, and write_json does it before coming here.
void write_node(json::Writer& w, const EffectNodeSpec& node) {
  w.begin_object();
  w.member("id", node.id);
  w.key("kind");
  node.kind.write_json(w);
  w.key("parameters");
  w.begin_object();
  // The map iterates in key order, so the order in which parameters were set or read does not
  // reach the output.
  for (const auto& [name, value] : node.parameters) {
    w.key(name.name());
    w.number_or_null(value);
  }
  w.end_object();
  w.key("inputs");
  w.begin_array();
  for (const EffectConnection& input : node.inputs) {
    w.begin_object();
    w.member("source", input.source);
    w.key("gain");
    w.number_or_null(input.gain);
    w.end_object();
  }
  w.end_array();
  w.end_object();
}

}  // namespace

std::uint32_t EffectNodeSpec::minimum_schema_version() const noexcept {
  std::uint32_t version = EffectKind::first_schema_version(kind.code);
  for (const LaterParameter& later : kLaterParameters) {
    // The maximum is kept, so neither the order of the rows nor the number of matches matters. A
    // stereo_width node starts at version 2, and having image_monitor raises it to 18. Presence of
    // the name is enough; its value is not looked at.
    if (later.kind == kind.code && parameters.contains(later.name)) version = std::max(version, later.schema);
  }
  return version;
}

Result<EffectConnection, json::Error> EffectConnection::read_json(json::Reader& r) {
  EffectConnection connection;
  auto s = json::read_record(r, kConnectionRecord, [&](std::size_t field, json::Reader& v) -> json::Status {
    return field == 0 ? v.read(connection.source) : v.read(connection.gain);
  });
  if (!s) return std::unexpected(std::move(s.error()));
  return connection;
}

Result<std::map<ParameterName, double>, json::Error> EffectNodeSpec::read_parameters(json::Reader& r) {
  std::map<ParameterName, double> parameters;
  auto s = json::read_map(r, "a map", json::DuplicateKeys::last_wins,
                          [&](const json::Key& key, json::Reader& v) -> json::Status {
                            auto name = ParameterName::from_name(key.text);
                            // The name is resolved before the value is read, and the error is
                            // placed at the key's offset, so the message points at the unknown
                            // name and not at what follows it.
                            if (!name) return std::unexpected(v.error_at(key.offset, std::move(name.error())));
                            // Indexing creates the entry on first sight and finds it again on a
                            // repeat, so {"mix":0.2,"mix":0.4} ends as one entry of 0.4.
                            return v.read(parameters[*name]);
                          });
  if (!s) return std::unexpected(std::move(s.error()));
  return parameters;
}

Result<std::vector<EffectConnection>, json::Error> EffectNodeSpec::read_inputs(json::Reader& r) {
  std::vector<EffectConnection> inputs;
  auto n = json::read_array(r, "a sequence", [&](std::size_t, json::Reader& v) -> json::Status {
    // The element is appended first and then filled in place. If reading it fails, the partly
    // filled vector is dropped, because the function returns the error instead.
    inputs.emplace_back();
    return store(EffectConnection::read_json(v), inputs.back());
  });
  if (!n) return std::unexpected(std::move(n.error()));
  return inputs;
}

Result<EffectNodeSpec, json::Error> EffectNodeSpec::read_json(json::Reader& r) {
  EffectNodeSpec node;
  auto s = json::read_record(r, kNodeRecord, [&](std::size_t field, json::Reader& v) -> json::Status {
    // Cases follow kNodeFields. Fields 2 and 3 are optional there, and when they are left out the
    // node keeps the empty map and vector it was constructed with.
    switch (field) {
      case 0: return v.read(node.id);
      case 1: return store(EffectKind::read_json(v), node.kind);
      case 2: return store(read_parameters(v), node.parameters);
      default: return store(read_inputs(v), node.inputs);
    }
  });
  if (!s) return std::unexpected(std::move(s.error()));
  return node;
}

Result<std::vector<EffectNodeSpec>, json::Error> EffectDocument::read_nodes(json::Reader& r) {
  std::vector<EffectNodeSpec> nodes;
  auto n = json::read_array(r, "a sequence", [&](std::size_t, json::Reader& v) -> json::Status {
    nodes.emplace_back();
    return store(EffectNodeSpec::read_json(v), nodes.back());
  });
  if (!n) return std::unexpected(std::move(n.error()));
  return nodes;
}

Result<EffectDocument, json::Error> EffectDocument::read_json(json::Reader& r) {
  EffectDocument document;
  // Fields may arrive in any order in the object form, so no case relies on another having run.
  // The schema version is stored here without being checked against the nodes; that waits for
  // validate.
  auto s = json::read_record(r, kDocumentRecord, [&](std::size_t field, json::Reader& v) -> json::Status {
    switch (field) {
      case 0: return v.read(document.schema_version);
      case 1: return store(read_nodes(v), document.nodes);
      default: return v.read(document.output);
    }
  });
  if (!s) return std::unexpected(std::move(s.error()));
  return document;
}

EffectDocument EffectDocument::default_document() {
  EffectDocument document;
  document.schema_version = 1;
  // The node has id 0, which is also the output set below, so the graph's input is its result.
  document.nodes.push_back(EffectNodeSpec{0, EffectKind::plain(EffectKindCode::input), {}, {}});
  document.output = 0;
  return document;
}

Result<void, EffectGraphError> EffectDocument::validate() const {
  // validate_document returns a graph on success, which is dropped here; callers of validate learn
  // only whether the document passes.
  auto graph = compile::validate_document(*this);
  if (!graph) return std::unexpected(std::move(graph.error()));
  return {};
}

Result<EffectDocument, EffectGraphError> EffectDocument::parse_json(std::string_view bytes) {
  // Checked ahead of the reader so that an oversized text yields limit() and not an Invalid error
  // with a JSON message. A text of 1,048,576 bytes passes and one byte more is refused.
  if (bytes.size() > kMaxDocumentBytes) return std::unexpected(EffectGraphError::limit());
  auto document = json::read_document(bytes, {.max_bytes = kMaxDocumentBytes, .max_depth = kMaxDocumentDepth},
                                      [](json::Reader& r) { return read_json(r); });
  if (!document) return std::unexpected(EffectGraphError::invalid(json::message(document.error())));
  // Validation needs the whole document, since outputs and connections refer to nodes by id and
  // may name one that comes later in the list.
  if (auto valid = document->validate(); !valid) return std::unexpected(std::move(valid.error()));
  return std::move(*document);
}

Result<std::string, EffectGraphError> EffectDocument::write_json() const {
  // Nothing is written for a document that fails validation, so text from here has passed the same
  // check that parse_json applies after reading.
  if (auto valid = validate(); !valid) return std::unexpected(std::move(valid.error()));
  // The writer has the same size limit as parse_json, which keeps written text within what can be
  // read back.
  json::Writer w(json::Layout::compact, kMaxDocumentBytes);
  w.begin_object();
  w.member("schema_version", schema_version);
  w.key("nodes");
  w.begin_array();
  for (const EffectNodeSpec& node : nodes) write_node(w, node);
  w.end_array();
  w.member("output", output);
  w.end_object();
  auto text = std::move(w).finish();
  if (!text) {
    // A valid document can still be too long as text. That case reports limit(), matching the
    // reading side, and other writer errors become Invalid with their message.
    if (text.error().kind == json::WriteErrorKind::output_too_large) return std::unexpected(EffectGraphError::limit());
    return std::unexpected(EffectGraphError::invalid(json::message(text.error())));
  }
  return std::move(*text);
}

}  // namespace qz::fx
