/*
 * Decides whether a patch may be admitted, by testing its schema number against the features it
 * holds and its precision settings against one another. check_precision_rules() runs the checks in
 * a fixed order and returns the first refusal, so the order also decides which message is seen.
 * The schema number is raised only after those checks have used the saved one. Apart from this,
 * set_mapping_precision() converts the mapping values, using the same walk that the check of those
 * values uses.
 */
#include <algorithm>
#include <cmath>
#include <span>
#include <string>

#include "synth-core/patch/patch.hpp"

namespace qz::synth {
namespace {

using Rule = Result<void, AdmissionError>;

// Returns the error in the form a check can pass straight on; a check that passes returns an empty
// Rule.
Rule refuse(std::string text) { return std::unexpected(AdmissionError::invalid(std::move(text))); }

bool is(const NodeSpec& node, NodeKindCode code) noexcept { return node.kind.code == code; }

// False for a patch without nodes, so a gate that looks only at nodes cannot refuse such a patch.
template <class Pred>
bool any_node(const Patch& patch, Pred&& pred) {
  return std::any_of(patch.nodes.begin(), patch.nodes.end(), pred);
}

bool any_kind(const Patch& patch, std::initializer_list<NodeKindCode> codes) {
  return any_node(patch, [&](const NodeSpec& node) {
    return std::find(codes.begin(), codes.end(), node.kind.code) != codes.end();
  });
}

// Both settings are needed because they can differ: binary64 signals with legacy parameters are
// allowed, and the reverse is refused by check_binary64_parameters().
bool both_wide(const Patch& patch) noexcept {
  return patch.signal_precision == Precision::binary64 && patch.parameter_precision == Precision::binary64;
}

// The additive source's per-partial envelope parameters: catalogue ids 174
// to 184, added with the contour envelope.
constexpr auto kFirstPartialEnvelope = ParameterCode::partial_envelope_amount;
constexpr auto kLastPartialEnvelope = ParameterCode::partial_envelope_retrigger;
// holds_partial_envelope() tests a range of codes, so renumbering would silently change what it
// matches. The build stops if either end moves.
static_assert(static_cast<int>(kFirstPartialEnvelope) == 174 && static_cast<int>(kLastPartialEnvelope) == 184);

// Both ends count: 174 and 184 match, 173 and 185 do not. The node's kind is not looked at, only
// its stored entries.
bool holds_partial_envelope(const NodeSpec& node) {
  return std::any_of(node.parameters.entries().begin(), node.parameters.entries().end(), [](const ParameterEntry& e) {
    return e.target.code >= kFirstPartialEnvelope && e.target.code <= kLastPartialEnvelope;
  });
}

// A cable into the additive source's envelope inputs (port 4 and up).
constexpr std::uint8_t kFirstAdditiveContourPort = 4;

bool cable_into_additive_contour(const Patch& patch) {
  // The port is tested first, so the search through the nodes runs only for cables into port 4 or
  // higher. A cable whose target id matches no node counts as no contour cable, as does one into
  // port 4 of another kind.
  return std::any_of(patch.cables.begin(), patch.cables.end(), [&](const Cable& cable) {
    return cable.to.port >= kFirstAdditiveContourPort && any_node(patch, [&](const NodeSpec& node) {
             return node.id == cable.to.node && is(node, NodeKindCode::additive);
           });
  });
}

// One schema gate: a patch older than `schema` must not hold the feature.
struct Gate {
  // The first schema that may hold the feature: a patch with exactly this number is not tested by
  // the gate.
  std::uint32_t schema;
  // A plain function pointer, so the lambdas in the table cannot capture anything and see only the
  // patch.
  bool (*contains)(const Patch&);
  std::string_view message;
};

// Newest first: the first gate that fails names the newest feature the
// patch holds and its schema predates.
constexpr Gate kSchemaGates[] = {
    {39, [](const Patch& p) { return p.signal_precision == Precision::binary64; },
     "schema before 39 cannot contain binary64 graph signal semantics"},
    {38,
     [](const Patch& p) {
       return any_node(p, [](const NodeSpec& n) { return n.oscillator_tuning_law != Precision::legacy_f32; });
     },
     "schema before 38 cannot contain binary64 oscillator tuning semantics"},
    {37,
     [](const Patch& p) {
       return any_node(p, [](const NodeSpec& n) { return n.oscillator_phase_law != PhaseLaw::legacy_f32; });
     },
     "schema before 37 cannot contain accurate oscillator phase semantics"},
    {36,
     [](const Patch& p) {
       // The law is stored in two places, once for the patch's voice envelope and once per node,
       // and either one counts.
       return p.voice_envelope_law != EnvelopeLaw::legacy_f32 ||
              any_node(p, [](const NodeSpec& n) { return n.envelope_law != EnvelopeLaw::legacy_f32; });
     },
     "schema before 36 cannot contain accurate ADSR envelope semantics"},
    {35,
     [](const Patch& p) {
       return any_node(p, [](const NodeSpec& n) { return n.lfo_phase_law != PhaseLaw::legacy_f32; });
     },
     "schema before 35 cannot contain accurate LFO phase semantics"},
    {34, [](const Patch& p) { return p.control_memory.has_value(); },
     "schema before 34 cannot contain global control memory"},
    {33,
     [](const Patch& p) {
       // This gate must come before the next, which also matches moment20. At schema 31, moment20
       // is refused with the message for 33 and reconstructed20 with the one for 32; at schema 32,
       // only moment20 is refused.
       return any_node(p, [](const NodeSpec& n) { return n.phase_source_law == PhaseSourceLaw::moment20; });
     },
     "schema before 33 cannot contain moment-source semantics"},
    {32,
     [](const Patch& p) {
       return any_node(p, [](const NodeSpec& n) { return n.phase_source_law != PhaseSourceLaw::legacy_point; });
     },
     "schema before 32 cannot contain phase-source reconstruction semantics"},
    {31, [](const Patch& p) { return any_node(p, [](const NodeSpec& n) { return n.sync_filter.has_value(); }); },
     "schema before 31 cannot contain source-filter semantics"},
    {30,
     [](const Patch& p) {
       return std::any_of(p.samples.begin(), p.samples.end(),
                          [](const SampleSpec& s) { return s.reduction == SampleReduction::balanced_f64; });
     },
     "schema before 30 cannot contain balanced sample-reduction semantics"},
    {29,
     [](const Patch& p) {
       // Ids 0 to 7 are open to older schemas; the first wide one is 8.
       return std::any_of(p.macros.begin(), p.macros.end(), [](const MacroSpec& m) { return m.id >= 8; });
     },
     "schema before 29 cannot contain wide macro identities"},
    {28,
     [](const Patch& p) {
       // An absent identity and a stored 0 are treated alike, so neither needs schema 28.
       return any_node(p, [](const NodeSpec& n) { return n.stochastic_identity.value_or(0) != 0; });
     },
     "schema before 28 cannot contain stochastic-origin semantics"},
    {27, [](const Patch& p) { return any_kind(p, {NodeKindCode::comb_resonator}); },
     "schema before 27 cannot contain comb-resonator semantics"},
    {26, [](const Patch& p) { return p.control_precision == ControlPrecision::precise; },
     "schema before 26 cannot contain precise-control semantics"},
    {25, [](const Patch& p) { return any_kind(p, {NodeKindCode::wavefolder}); },
     "schema before 25 cannot contain wavefolder semantics"},
    {24, [](const Patch& p) { return any_kind(p, {NodeKindCode::multi_wave_oscillator}); },
     "schema before 24 cannot contain multiwave-oscillator semantics"},
    {23, [](const Patch& p) { return any_kind(p, {NodeKindCode::state_variable_filter}); },
     "schema before 23 cannot contain physical-Q multi-response SVF semantics"},
    {22, [](const Patch& p) { return any_kind(p, {NodeKindCode::musical_clock}); },
     "schema before 22 cannot contain musical-clock semantics"},
    {21, [](const Patch& p) { return !p.modulations.empty(); },
     "schema before 21 cannot contain parameter modulation routes"},
    {20, [](const Patch& p) { return any_kind(p, {NodeKindCode::sync_oscillator}); },
     "schema before 20 cannot contain synchronized-oscillator semantics"},
    {19, [](const Patch& p) { return any_kind(p, {NodeKindCode::sample_hold_bank}); },
     "schema before 19 cannot contain sample/hold-bank semantics"},
    {18, [](const Patch& p) { return any_kind(p, {NodeKindCode::trigger_delay}); },
     "schema before 18 cannot contain trigger-delay semantics"},
    {17, [](const Patch& p) { return any_kind(p, {NodeKindCode::control_sequencer}); },
     "schema before 17 cannot contain control-sequencer semantics"},
    {16, [](const Patch& p) { return any_kind(p, {NodeKindCode::sequential_switch}); },
     "schema before 16 cannot contain sequential-switch semantics"},
    {15, [](const Patch& p) { return any_kind(p, {NodeKindCode::function_generator}); },
     "schema before 15 cannot contain multi-segment functions"},
    {14, [](const Patch& p) { return p.play_mode.is_monophonic(); },
     "schema before 14 cannot contain monophonic performance semantics"},
    {13, [](const Patch& p) { return any_kind(p, {NodeKindCode::physical_noise}); },
     "schema before 13 cannot contain physical-Hz noise semantics"},
    {12, [](const Patch& p) { return any_kind(p, {NodeKindCode::colored_noise}); },
     "schema before 12 cannot contain colored-noise semantics"},
    {11, [](const Patch& p) { return any_kind(p, {NodeKindCode::slew}); },
     "schema before 11 cannot contain slew semantics"},
    {10, [](const Patch& p) { return any_kind(p, {NodeKindCode::unison}); },
     "schema before 10 cannot contain unison semantics"},
    {9,
     [](const Patch& p) {
       // Sample data counts even when no node plays it, and a player node counts even when the
       // patch has no samples.
       return !p.samples.empty() || any_kind(p, {NodeKindCode::sample_player, NodeKindCode::granular});
     },
     "schema before 9 cannot contain sampled-source semantics"},
    {8, [](const Patch& p) { return !p.spectra.empty() || any_kind(p, {NodeKindCode::spectral_morph}); },
     "schema before 8 cannot contain spectral morph semantics"},
    {7,
     [](const Patch& p) {
       // The contour can show in three places: a node of its own, envelope parameters stored on a
       // node, or a cable into an additive source. A schema 6 patch may hold an additive source as
       // long as none of the three is present.
       return any_kind(p, {NodeKindCode::contour_envelope}) || any_node(p, holds_partial_envelope) ||
              cable_into_additive_contour(p);
     },
     "schema before 7 cannot contain DAHDSR contour semantics"},
    {6, [](const Patch& p) { return any_kind(p, {NodeKindCode::additive}); },
     "schema before 6 cannot contain additive source semantics"},
    {5, [](const Patch& p) { return !p.tuning.is_equal_temperament() || !p.tuning_controls.is_default(); },
     "schema before 5 cannot contain tuning semantics"},
};

// The rules of the three oldest schemas, run before they are lifted.
Rule check_early_schema(const Patch& patch) {
  const std::uint32_t v = patch.schema_version;
  // 0 is left to the range check, which has its own message for unsupported numbers.
  if (v == 0 || v > 3) return {};
  if (v == 1 && (patch.quality != RenderQuality::x1 || !patch.wavetables.empty() ||
                 any_kind(patch, {NodeKindCode::fm_operator, NodeKindCode::wavetable, NodeKindCode::ladder_filter,
                                  NodeKindCode::filter_bank}))) {
    return refuse("schema 1 cannot contain newer nodes, assets or render quality");
  }
  // Schema 1 with either kind was refused above, so this message is in effect the one for schema
  // 2.
  if (v <= 2 && any_kind(patch, {NodeKindCode::ladder_filter, NodeKindCode::filter_bank})) {
    return refuse("schema 2 cannot contain newer ladder filters or filter banks");
  }
  // A filter bank reaches this line only at schema 3; schemas 1 and 2 have already returned with
  // their own texts.
  if (v <= 3 && any_kind(patch, {NodeKindCode::filter_bank}))
    return refuse("schema 3 cannot contain schema 4 filter banks");
  return {};
}

// The pattern shared by the filter, function and FM numerics: too old a
// schema, then (both wide) every set node on an allowed kind, else the
// first set node decides.
struct NodeNumericsRule {
  // Names the NodeSpec member to test, which lets one loop serve the filter, function and FM
  // settings.
  Numerics NodeSpec::*field;
  std::uint32_t schema;
  std::string_view predates;
  std::string_view wrong_kind;
  std::string_view needs_wide;
  bool (*allowed)(const NodeSpec&);
};

Rule check_node_numerics(const Patch& patch, const NodeNumericsRule& rule) {
  for (const NodeSpec& node : patch.nodes) {
    // Nodes left at original are skipped, so a patch that sets none of them passes whatever its
    // schema.
    if (node.*rule.field == Numerics::original) continue;
    if (patch.schema_version < rule.schema) return refuse(std::string(rule.predates));
    // Without wide signals and parameters the first set node is refused either way, and its kind
    // only picks the message. For filters at schema 42, a ladder filter is told that the wide laws
    // are needed, while an oscillator is told that its kind is wrong.
    if (!both_wide(patch)) return refuse(std::string(rule.allowed(node) ? rule.needs_wide : rule.wrong_kind));
    if (!rule.allowed(node)) return refuse(std::string(rule.wrong_kind));
  }
  return {};
}

constexpr double kMappingMagnitudeLimit = 1'000'000.0;

// The scalar's own precision must equal the law even when the number would fit both: 0.5 marked
// legacy_f32 fails under binary64. The magnitude limit is inclusive and applies to either sign.
bool mapping_value_ok(const MappingScalar& v, Precision law) noexcept {
  return v.precision == law && std::isfinite(v.value) && std::fabs(v.value) <= kMappingMagnitudeLimit;
}

// The mapping values in rule order: each macro's value then its routes'
// depths, then cable scales and offsets, then modulation scales and offsets.
template <class P, class F>
void for_each_mapping_value(P& patch, F&& f) {
  // P is const for the check and mutable for the conversion, so f gets a reference to match. A new
  // mapping scalar must be added here, or it would be neither checked nor converted.
  for (auto& macro : patch.macros) {
    f(macro.value);
    for (auto& route : macro.routes) f(route.depth);
  }
  for (auto& cable : patch.cables) {
    f(cable.scale);
    f(cable.offset);
  }
  for (auto& m : patch.modulations) {
    f(m.scale);
    f(m.offset);
  }
}

}  // namespace

// Both ends are inclusive. The oldest accepted number comes from the caller, the newest is fixed.
Result<void, AdmissionError> Patch::check_schema_range(std::uint32_t version, std::uint32_t oldest) {
  if (version < oldest || version > kNewestSchema) return refuse("unsupported schema " + std::to_string(version));
  return {};
}

Result<void, AdmissionError> Patch::check_target_precision() const {
  // The rule works one way: binary64 targets need all four conditions, while legacy targets pass
  // without a look at the other settings.
  if (target_precision == Precision::binary64 &&
      (schema_version < 41 || control_precision != ControlPrecision::precise ||
       parameter_precision != Precision::binary64 || signal_precision != Precision::binary64)) {
    return refuse("binary64 targets require schema 41, precise controls, binary64 parameters and signals");
  }
  return {};
}

Result<void, AdmissionError> Patch::check_parameter_map_precision() const {
  for (const NodeSpec& node : nodes) {
    // Any difference is refused, so a wide map under legacy targets fails just like a legacy map
    // under wide targets. Nodes with the default setting are compared too.
    if (node.parameters.precision() != target_precision) {
      return refuse("parameter map precision does not match saved target precision");
    }
  }
  return {};
}

Result<void, AdmissionError> Patch::check_mapping_precision() const {
  if (mapping_precision == Precision::binary64 && (schema_version < 44 || !both_wide(*this))) {
    return refuse("binary64 mappings require schema 44, binary64 signals and parameters");
  }
  bool ok = true;
  // Macro values have a tighter range than the other scalars, 0 to 1 inclusive. The walk below
  // visits them again with the general rule only, so this loop is what keeps a macro value of 2
  // out.
  for (const MacroSpec& macro : macros) {
    ok = ok && mapping_value_ok(macro.value, mapping_precision) && macro.value.value >= 0 && macro.value.value <= 1;
  }
  // Runs under the legacy law as well, where a scalar marked binary64 is refused. Failures are
  // gathered into one flag because the message does not name the value.
  for_each_mapping_value(*this, [&](const MappingScalar& v) { ok = ok && mapping_value_ok(v, mapping_precision); });
  if (!ok) return refuse("mapping scalar precision must match its saved mapping law");
  return {};
}

Result<void, AdmissionError> Patch::check_filter_precision() const {
  return check_node_numerics(
      *this, {&NodeSpec::filter_numerics, 42, "patch schema predates binary64 resonant filtering",
              "binary64 filter numerics require LadderFilter or StateVariableFilter",
              "binary64 filter numerics require binary64 graph and parameter laws", [](const NodeSpec& n) {
                return is(n, NodeKindCode::state_variable_filter) || is(n, NodeKindCode::ladder_filter);
              }});
}

Result<void, AdmissionError> Patch::check_function_precision() const {
  return check_node_numerics(*this,
                             {&NodeSpec::function_numerics, 43, "patch schema predates binary64 function generation",
                              "binary64 function numerics require FunctionGenerator",
                              "binary64 function numerics require binary64 graph and parameter laws",
                              [](const NodeSpec& n) { return is(n, NodeKindCode::function_generator); }});
}

// FM needs schema 46, one more than the oscillator: a schema 45 patch may hold binary64
// oscillators but no binary64 FM operators.
Result<void, AdmissionError> Patch::check_fm_precision() const {
  return check_node_numerics(*this, {&NodeSpec::fm_numerics, 46, "patch schema predates binary64 FM operation",
                                     "binary64 FM numerics require FmOperator",
                                     "binary64 FM numerics require binary64 graph and parameter laws",
                                     [](const NodeSpec& n) { return is(n, NodeKindCode::fm_operator); }});
}

// Kept apart from the shared pattern because the node must also have the right phase and tuning
// laws of its own.
Result<void, AdmissionError> Patch::check_oscillator_precision() const {
  constexpr std::string_view kOrdinary = "binary64 oscillator precision requires an ordinary Oscillator";
  constexpr std::string_view kLaws = "binary64 oscillator precision requires Accurate phase and binary64 tuning";
  for (const NodeSpec& node : nodes) {
    if (node.oscillator_precision == Numerics::original) continue;
    if (schema_version < 45) return refuse("patch schema predates binary64 oscillator precision");
    const bool oscillator = is(node, NodeKindCode::oscillator);
    const bool laws =
        node.oscillator_phase_law == PhaseLaw::accurate && node.oscillator_tuning_law == Precision::binary64;
    // Both branches test the kind first and the node's laws second; the missing wide settings are
    // named only when those two are right. An ordinary oscillator with accurate phase but legacy
    // tuning thus gets the same message with or without wide signals.
    if (!both_wide(*this)) {
      if (!oscillator) return refuse(std::string(kOrdinary));
      return refuse(laws ? "binary64 oscillator precision requires binary64 graph and parameter laws"
                         : std::string(kLaws));
    }
    if (!oscillator) return refuse(std::string(kOrdinary));
    if (!laws) return refuse(std::string(kLaws));
  }
  return {};
}

Result<void, AdmissionError> Patch::check_binary64_rules() const {
  // The target setting is checked before the maps, which are compared against it.
  if (auto r = check_target_precision(); !r) return r;
  if (auto r = check_parameter_map_precision(); !r) return r;
  if (auto r = check_mapping_precision(); !r) return r;
  // The remaining checks only loop over nodes, so leaving here does not change the result.
  if (nodes.empty()) return {};
  if (auto r = check_filter_precision(); !r) return r;
  if (auto r = check_function_precision(); !r) return r;
  if (auto r = check_fm_precision(); !r) return r;
  return check_oscillator_precision();
}

Result<void, AdmissionError> Patch::check_binary64_parameters() const {
  if (parameter_precision != Precision::binary64) return {};
  // Wide parameters need wide signals too, and those need schema 39 by the first gate. Signals may
  // be wide alone, but parameters may not.
  if (schema_version < 40) return refuse("schema before 40 cannot contain binary64 parameter semantics");
  if (signal_precision != Precision::binary64)
    return refuse("binary64 parameter precision requires binary64 graph signals");
  return {};
}

Result<void, AdmissionError> Patch::check_schema_semantics(const Patch& patch) {
  for (const Gate& gate : kSchemaGates) {
    // Relies on the table running from high to low. For schema 38 the gate for 39 is tested, then
    // the one for 38 ends the loop, since the older gates cannot apply either. A new gate put out
    // of order could be skipped.
    if (patch.schema_version >= gate.schema) break;  // gates are newest first
    if (gate.contains(patch)) return refuse(std::string(gate.message));
  }
  return {};
}

// The number of a lifted schema stands for every older schema whose content
// passed the gates, so an admitted patch never carries one below it.
Result<Patch, AdmissionError> Patch::check_precision_rules(Patch patch) {
  // The patch is taken by value and judged with its saved schema number, so these steps must stay
  // ahead of the lift below.
  if (auto r = patch.check_binary64_rules(); !r) return std::unexpected(std::move(r.error()));
  if (auto r = patch.check_binary64_parameters(); !r) return std::unexpected(std::move(r.error()));
  if (auto r = check_schema_semantics(patch); !r) return std::unexpected(std::move(r.error()));
  if (auto r = check_early_schema(patch); !r) return std::unexpected(std::move(r.error()));
  // A number above the newest schema can get through the gates, which only look for schemas that
  // are too old, and is stopped here.
  if (auto r = check_schema_range(patch.schema_version, kOldestSchema); !r)
    return std::unexpected(std::move(r.error()));
  if (patch.schema_version < kLiftedSchema) patch.schema_version = kLiftedSchema;
  // A number that cannot be written back (a binary32 beyond its range reads
  // as an infinity) would make the patch impossible to save.
  if (auto field = patch.non_finite_field())
    return std::unexpected(AdmissionError::invalid("non-finite value in " + *field));
  // The returned patch can carry a higher schema number than the one passed in, so callers must go
  // on with this result.
  return patch;
}

// Changes the law and the scalars together, because check_mapping_precision() refuses a patch in
// which they differ. It does not test the schema or the signal and parameter settings, so a switch
// to binary64 can still be refused at the next check.
void Patch::set_mapping_precision(bool binary64) {
  mapping_precision = binary64 ? Precision::binary64 : Precision::legacy_f32;
  const Precision law = mapping_precision;
  for_each_mapping_value(*this, [law](MappingScalar& v) {
    // Scalars already under the law keep their value, so calling this twice with the same setting
    // changes nothing more.
    if (v.precision == law) return;
    v.precision = law;
    // Going down rounds to the nearest binary32 value: 0.1 becomes about 0.100000001. Going up
    // changes only the mark, since binary64 holds each binary32 value exactly, so digits lost on
    // the way down do not come back.
    if (law == Precision::legacy_f32) v.value = static_cast<float>(v.value);
  });
}

}  // namespace qz::synth
