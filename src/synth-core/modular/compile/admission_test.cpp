/*
 * Runs the admission pass on patches built in code and compares the answer as text, then checks
 * the texts of the errors by themselves. Each admission case takes the same valid patch, changes
 * it in place and expects either "ok" or one exact message. Since admit reports only its first
 * failure, moving a check can change a message even when no rule has changed. The later tests call
 * single checks or build errors directly, which shows results that admit would hide behind an
 * earlier failure.
 */
#include "synth-core/modular/compile/admission.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace qz::synth {
namespace {

// Sets just the identity and the kind; the rest keeps its NodeSpec default, which the cases then
// overwrite where they need to.
NodeSpec node(NodeId id, NodeKindCode code) {
  NodeSpec n;
  n.id = id;
  n.kind = NodeKind::plain(code);
  return n;
}

// The Output alone meets the minimum of one node, and neither cables nor macros are required. The
// default of 46 is the newest schema the limits accept; a caller passes another number to test the
// range itself.
Patch admissible(std::uint32_t schema = 46) {
  Patch p;
  p.schema_version = schema;
  p.name = "n";
  p.nodes.push_back(node(0, NodeKindCode::output));
  p.voice = VoiceConfig{{5, 150, 0.7f, 250}, 1, 0.5f};
  return p;
}

// The prepared tuning is dropped, so "ok" says that the patch was admitted and nothing about the
// tuning values.
std::string outcome(const Patch& patch) {
  auto tuning = patch_admission::admit(patch);
  return tuning ? "ok" : message(tuning.error());
}

// The count and name limits are tried at the last accepted value and at the first refused one. The
// name limit counts bytes: 127 letters and one two-byte UTF-8 character are 128 characters but 129
// bytes and are refused, while 128 single-byte letters pass.
TEST(PatchAdmission, RefusesEachKindOfInadmissiblePatchWithItsError) {
  const struct {
    // Works in place, so one case can set both a schema and the feature that this schema is too
    // old for.
    std::function<void(Patch&)> change;
    std::string expected;
  } cases[] = {
      {[](Patch&) {}, "ok"},
      // Precision rules first, then the parameter rule.
      {[](Patch& p) {
         // The scale is binary64 while the patch keeps its default mapping law; that mismatch
         // alone is enough to be refused.
         p.cables.push_back(Cable{{0, 0}, {0, 0}, MappingScalar::binary64(1), {}});
       },
       "invalid modular patch: mapping scalar precision must match its saved mapping law"},
      {[](Patch& p) { p.parameter_precision = Precision::binary64; },
       "invalid modular patch: binary64 parameter precision requires binary64 graph signals"},
      // Schema semantics.
      {[](Patch& p) { p.schema_version = 38, p.signal_precision = Precision::binary64; },
       "invalid modular patch: schema before 39 cannot contain binary64 graph signal semantics"},
      {[](Patch& p) { p.schema_version = 27, p.nodes[0].stochastic_identity = 0; },
       "invalid modular patch: schema before 28 cannot contain stochastic-origin semantics"},
      {[](Patch& p) { p.schema_version = 32, p.nodes[0].phase_source_law = PhaseSourceLaw::moment20; },
       "invalid modular patch: patch schema predates its phase-source reconstruction law"},
      {[](Patch& p) { p.schema_version = 32, p.nodes[0].phase_source_law = PhaseSourceLaw::reconstructed20; }, "ok"},
      {[](Patch& p) { p.schema_version = 33, p.control_memory = ControlMemory{}; },
       "invalid modular patch: schema before 34 cannot contain global control memory"},
      {[](Patch& p) {
         // The schema stays at 46, new enough for control memory, so this case reaches the check
         // of the values: a negative reference is refused even though the message calls the memory
         // inactive.
         ControlMemory memory;
         memory.reference_hz = -1.0;
         p.control_memory = memory;
       },
       "invalid modular patch: invalid inactive global control memory"},
      // Limits.
      {[](Patch& p) { p.schema_version = 47; }, "invalid modular patch: unsupported schema 47"},
      {[](Patch& p) { p.schema_version = 26; }, "invalid modular patch: unsupported schema 26"},
      {[](Patch& p) { p.name = std::string(128, 'x'); }, "ok"},
      {[](Patch& p) { p.name = std::string(127, 'x') + "\xc3\xa9"; }, "invalid modular patch: name exceeds 128 bytes"},
      {[](Patch& p) { p.nodes.clear(); }, "invalid modular patch: expected 1..=128 nodes and at most 512 cables"},
      {[](Patch& p) {
         // Ids 1 to 127 join the Output's 0 to make 128 nodes, the largest number allowed.
         for (NodeId id = 1; id < 128; ++id) p.nodes.push_back(node(id, NodeKindCode::constant));
         // All 512 cables are default ones with the same endpoints and still pass: admission
         // counts cables and leaves ports and feedback to wiring.
         p.cables.resize(512);
       },
       "ok"},
      {[](Patch& p) {
         // One id more than above: 1 to 128 and the Output's 0 make 129.
         for (NodeId id = 1; id < 129; ++id) p.nodes.push_back(node(id, NodeKindCode::constant));
       },
       "invalid modular patch: expected 1..=128 nodes and at most 512 cables"},
      {[](Patch& p) { p.cables.resize(513); }, "invalid modular patch: expected 1..=128 nodes and at most 512 cables"},
      {[](Patch& p) { p.macros.resize(8); }, "ok"},
      {[](Patch& p) { p.macros.resize(9); }, "invalid modular patch: at most 8 macros"},
      // Voice, glide, tuning, identities.
      {[](Patch& p) { p.voice.velocity_amount = 2; }, "invalid modular patch: invalid voice velocity amount or gain"},
      {[](Patch& p) { p.play_mode.monophonic = MonoConfig{}, p.play_mode.monophonic->glide = Glide::linear(-1, 0); },
       "invalid modular patch: invalid monophonic glide controls"},
      {[](Patch& p) { p.tuning_controls.transpose_semitones = 97; },
       "invalid tuning: master controls require finite transpose +/-96, fine +/-1200 cents and valid reference Hz"},
      {[](Patch& p) {
         // The two nodes of id 4 are kept apart by 9, so comparing neighbours in list order would
         // not find the duplicate.
         p.nodes.push_back(node(4, NodeKindCode::constant));
         p.nodes.push_back(node(9, NodeKindCode::constant));
         p.nodes.push_back(node(4, NodeKindCode::constant));
       },
       "invalid modular patch: duplicate node identity"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    Patch p = admissible();
    cases[i].change(p);
    // The index is printed because several cases expect the same text.
    EXPECT_EQ(outcome(p), cases[i].expected) << i;
  }
}

// Schema 47 passes every semantic rule and fails only the range: the same
// range check and text as the reader's.
TEST(PatchAdmission, TheSchemaRangeIsOneCheckWithOneText) {
  Patch p = admissible(47);
  p.signal_precision = Precision::binary64;
  // The schema rules ask whether a number is too low for a feature, so 47 satisfies them. The two
  // checks below must each refuse it when called alone.
  EXPECT_TRUE(patch_admission::check_schema_semantics(p));
  EXPECT_EQ(message(patch_admission::check_limits(p).error()), "invalid modular patch: unsupported schema 47");
  EXPECT_EQ(message(Patch::check_precision_rules(p).error()), "invalid modular patch: unsupported schema 47");
}

TEST(AdmissionError, EveryVariantShowsItsText) {
  // A target that carries an index, which the text must show as PartialRatio(0); PulseWidth below
  // has none.
  const ParameterKey key{3, ParameterTarget::partial_ratio(0)};
  const struct {
    AdmissionError error;
    std::string_view text;
  } cases[] = {
      {AdmissionError::layout(dsp::StorageLayoutError::CapacityOverflow),
       "synthesis storage exceeds an addressable allocation layout"},
      {AdmissionError::layout(dsp::StorageLayoutError::InvalidShape),
       "synthesis storage does not match a valid construction shape"},
      {AdmissionError::from_budget({dsp::SynthesisBudgetError::LimitExceeded{{9, 1}, {0, 0}, {8, 8}}}),
       "synthesis memory budget exceeded"},
      {AdmissionError::from_budget({dsp::SynthesisBudgetError::Layout{dsp::StorageLayoutError::CapacityOverflow}}),
       "synthesis storage exceeds an addressable allocation layout"},
      {AdmissionError::invalid_parameter_f32(key, 1.5f),
       "invalid parameter ParameterKey { node: 3, parameter: PartialRatio(0) }: 1.5"},
      {AdmissionError::invalid_parameter_f64({0, {ParameterCode::pulse_width}}, 0.1),
       "invalid parameter ParameterKey { node: 0, parameter: PulseWidth }: 0.1"},
      {AdmissionError::invalid_parameter_f32(key, 0.1f),
       "invalid parameter ParameterKey { node: 3, parameter: PartialRatio(0) }: 0.1"},
      {AdmissionError::transport({SourceTransportError::Kind::tick_overflow, 0}),
       "source transport tick arithmetic overflow"},
      {AdmissionError::transport({SourceTransportError::Kind::epoch_precedes, 0}),
       "source transport epoch precedes an aligned input"},
      {AdmissionError::transport({SourceTransportError::Kind::fractional, 40}),
       "fractional source transport InternalPhaseTicks(40) is unsupported by the whole-frame runtime"},
      {AdmissionError::transport({SourceTransportError::Kind::exceeds_capacity, 0}),
       "source transport exceeds the whole-frame runtime capacity"},
  };
  // A value prints as the shortest decimal of its own width: 0.1f shows as 0.1, whereas widened to
  // double first it would show as 0.10000000149011612.
  for (const auto& c : cases) EXPECT_EQ(message(c.error), c.text);
  // The text cannot tell a layout error wrapped in a budget error from a direct one, so the kind
  // is compared: from_budget must unwrap it.
  EXPECT_EQ(
      AdmissionError::from_budget({dsp::SynthesisBudgetError::Layout{dsp::StorageLayoutError::InvalidShape}}).kind,
      AdmissionError::Kind::storage_layout);
}

TEST(AdmissionError, IdentifierRecordsHaveTheirDebugForms) {
  // Scale and offset differ in precision, so each must print its own tag, and the whole number 1
  // must print as 1.0.
  const Cable cable{{2, 0}, {5, 3}, MappingScalar::binary32(1), MappingScalar::binary64(0.5)};
  EXPECT_EQ(debug(cable),
            "Cable { from: Endpoint { node: 2, port: 0 }, to: Endpoint { node: 5, port: 3 }, scale: Binary32(1.0), "
            "offset: Binary64(0.5) }");
  EXPECT_EQ(debug_node_id(7), "NodeId(7)");
  EXPECT_EQ(value_name(FunctionGeneratorMode::one_shot), "OneShot");
  EXPECT_EQ(value_name(FunctionGeneratorMode::gated), "Gated");
  EXPECT_EQ(value_name(SpectralInterpolation::polar), "Polar");
  EXPECT_EQ(value_name(SpectralInterpolation::cartesian), "Cartesian");
}

}  // namespace
}  // namespace qz::synth
