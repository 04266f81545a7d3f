#pragma once
// The effect graph document: the one stored form of an effect chain (a
// schema version, the nodes with their kinds, parameters and weighted
// inputs, and the id of the output node). Presets embed it; their
// fingerprint hashes the bytes write_json produces, so those bytes are
// fixed: one compact form, keys in declaration order, parameters in name
// order, numbers in their shortest round-trip form.
//
// Reading accepts every form stored documents use: objects with keys in any
// order, and records written as arrays in field order; a node may leave out
// "parameters" and "inputs" (as object keys, or as the trailing elements of
// its array form). Writing always produces the object form with every key.
// Both directions validate the document (compile::validate_document).

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "fx-core/graph/document/kind.hpp"
#include "fx-core/graph/document/parameter_name.hpp"
#include "fx-core/graph/error.hpp"
#include "platform/json/reader.hpp"

namespace qz::fx {

// Longest document text read or written, in bytes.
inline constexpr std::size_t kMaxDocumentBytes = 1'048'576;
// Deepest nesting of arrays and objects a document may use.
inline constexpr std::size_t kMaxDocumentDepth = 128;

struct EffectConnection {
  std::uint32_t source = 0;  // id of the node whose output feeds this input
  double gain = 0.0;         // weight of that output in the input sum

  [[nodiscard]] static Result<EffectConnection, json::Error> read_json(json::Reader& r);

  friend bool operator==(const EffectConnection&, const EffectConnection&) = default;
};

struct EffectNodeSpec {
  std::uint32_t id = 0;
  EffectKind kind;
  // Names absent from the map take their catalogue default.
  std::map<ParameterName, double> parameters;
  std::vector<EffectConnection> inputs;

  // The lowest schema version that admits this node: its kind's first
  // version, raised by the parameter names present that came later.
  std::uint32_t minimum_schema_version() const noexcept;

  [[nodiscard]] static Result<EffectNodeSpec, json::Error> read_json(json::Reader& r);
  // A JSON object of name -> number; a repeated name keeps its last value.
  [[nodiscard]] static Result<std::map<ParameterName, double>, json::Error> read_parameters(json::Reader& r);
  [[nodiscard]] static Result<std::vector<EffectConnection>, json::Error> read_inputs(json::Reader& r);

  friend bool operator==(const EffectNodeSpec&, const EffectNodeSpec&) = default;
};

struct EffectDocument {
  std::uint32_t schema_version = 1;
  std::vector<EffectNodeSpec> nodes;
  std::uint32_t output = 0;

  // The pass-through graph: schema 1, one input node of id 0, output 0.
  static EffectDocument default_document();

  // Size check, strict JSON reading (only white space may follow), then
  // validation. Reading errors are Invalid with the JSON layer's message.
  [[nodiscard]] static Result<EffectDocument, EffectGraphError> parse_json(std::string_view bytes);
  // The canonical compact text of a valid document.
  [[nodiscard]] Result<std::string, EffectGraphError> write_json() const;
  // compile::validate_document without its result.
  [[nodiscard]] Result<void, EffectGraphError> validate() const;

  // The readers of one document value and of its node list, at the reader's
  // position; no validation.
  [[nodiscard]] static Result<EffectDocument, json::Error> read_json(json::Reader& r);
  [[nodiscard]] static Result<std::vector<EffectNodeSpec>, json::Error> read_nodes(json::Reader& r);

  friend bool operator==(const EffectDocument&, const EffectDocument&) = default;
};

}  // namespace qz::fx
