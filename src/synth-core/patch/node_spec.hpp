#pragma once
// One node of a patch: identity, kind, authored parameter values and the
// per-node law and precision choices between the older binary32 behaviour
// and the newer exact numerics. Other records refer to a node by its id.

#include <cstdint>
#include <optional>

#include "platform/json/reader.hpp"
#include "platform/json/writer.hpp"
#include "synth-core/patch/enums.hpp"
#include "synth-core/patch/node_kind.hpp"
#include "synth-core/patch/parameter_values.hpp"
#include "synth-core/patch/write_error.hpp"

namespace qz::synth {

struct ProgramSizeTally;

using NodeId = std::uint32_t;

// Fields in declaration order: the order of the positional form and of the
// written keys. Keys 3 to 13 are written only when they differ from their
// default; "parameters" always.
struct NodeSpec {
  NodeId id = 0;
  NodeKind kind;
  std::optional<std::uint32_t> stochastic_identity;
  std::optional<SyncFilter> sync_filter;
  PhaseSourceLaw phase_source_law = PhaseSourceLaw::legacy_point;
  PhaseLaw lfo_phase_law = PhaseLaw::legacy_f32;
  PhaseLaw oscillator_phase_law = PhaseLaw::legacy_f32;
  Precision oscillator_tuning_law = Precision::legacy_f32;
  Numerics oscillator_precision = Numerics::original;
  EnvelopeLaw envelope_law = EnvelopeLaw::legacy_f32;
  Numerics filter_numerics = Numerics::original;
  Numerics function_numerics = Numerics::original;
  Numerics fm_numerics = Numerics::original;
  ParameterValues parameters;

  // Builder for code that makes patches: sets one binary32 value through
  // the parameter writer.
  NodeSpec with_parameter(ParameterCode code, std::uint8_t index, float value) &&;

  // Adds the node's parameter count and, for binary64 function or filter
  // numerics, its value words.
  void tally_parameters(ProgramSizeTally& tally) const;
  // Adds the runtime state the node's kind, configured count and laws need.
  void tally_state(ProgramSizeTally& tally) const;

  [[nodiscard]] static Result<NodeSpec, json::Error> read_json(json::Reader& r);
  // Refuses a node holding a non-finite parameter value (it would be
  // written as null and not read back), naming the value.
  WriteStatus write_json(json::Writer& w) const;

  friend bool operator==(const NodeSpec&, const NodeSpec&) = default;
};

[[nodiscard]] json::Status read_json(json::Reader& r, NodeSpec& node);

}  // namespace qz::synth
