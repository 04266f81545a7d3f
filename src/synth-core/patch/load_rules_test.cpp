/*
 * Builds small patches in memory, passes them through Patch::check_precision_rules and compares
 * the result as one string. The helpers start from a patch with a single Output node, and a test
 * then adds one feature, so a refusal can be put down to that feature. The SchemaGates tests pin
 * which schema first admits what and the rise of older schemas to 27; the PrecisionRules tests pin
 * how the binary64 settings depend on each other, and the order in which broken rules are
 * reported. Patches are local to their test, so no state passes between tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "synth-core/patch/patch.hpp"

namespace qz::synth {
namespace {

// Records with the fields the rules read; the rest at their defaults.
NodeSpec node(NodeId id, NodeKindCode code) {
  NodeSpec n;
  n.id = id;
  n.kind = NodeKind::plain(code);
  return n;
}

// With only an id given, value and routes stay at their defaults, so macro(8) in the gate table
// can be refused for its id alone.
MacroSpec macro(std::uint32_t id, MappingScalar value = {}, std::vector<MacroRoute> routes = {}) {
  MacroSpec m;
  m.id = id;
  m.value = value;
  // The list was taken by value, so it can be moved into the macro without touching anything the
  // caller holds.
  m.routes = std::move(routes);
  return m;
}

MacroRoute route(MappingScalar depth) {
  MacroRoute r;
  r.depth = depth;
  return r;
}

// Scale comes first and the endpoint last, so tests of mapping numbers can leave the endpoint out.
// Cables with a default endpoint are still expected to give "ok" below: the rules under test do
// not ask for a connected node.
Cable cable(MappingScalar scale, MappingScalar offset = {}, Endpoint to = {}) {
  Cable c;
  c.to = to;
  c.scale = scale;
  c.offset = offset;
  return c;
}

ParameterModulation modulation(MappingScalar scale, MappingScalar offset = {}) {
  ParameterModulation m;
  m.scale = scale;
  m.offset = offset;
  return m;
}

SampleSpec sample(SampleReduction reduction) {
  SampleSpec s;
  s.reduction = reduction;
  return s;
}

// One Output node and nothing else: passes every rule at every schema.
Patch minimal(std::uint32_t schema) {
  Patch p;
  p.schema_version = schema;
  p.name = "m";
  p.nodes.push_back(node(0, NodeKindCode::output));
  return p;
}

// The new id is the node count before the insertion, so the first node added to a minimal patch
// has id 1, next to the Output node's 0. Use the returned reference at once: a later add may move
// the nodes and leave it dangling.
NodeSpec& add(Patch& p, NodeKindCode code) {
  p.nodes.push_back(node(static_cast<NodeId>(p.nodes.size()), code));
  return p.nodes.back();
}

// Sets both laws together because binary64 parameters are refused without binary64 signals. The
// mapping, target and control laws stay as they were, so tests that need them set them on their
// own.
void make_wide(Patch& p) {
  p.signal_precision = Precision::binary64;
  p.parameter_precision = Precision::binary64;
}

// Folds verdict and reason into one string, so a single comparison shows both whether the patch
// passed and which rule refused it.
std::string outcome(const Patch& patch) {
  auto admitted = Patch::check_precision_rules(patch);
  if (!admitted) return message(admitted.error());
  // The number comes from the admitted patch, not from the argument, so the upgrade shows:
  // minimal(3) gives "ok 27".
  return "ok " + std::to_string(admitted->schema_version);
}

// Pins both ends of the supported range, 1 to 46, with a patch no gate objects to.
TEST(SchemaGates, EverySchemaFromZeroTo47WithoutGatedContent) {
  for (std::uint32_t v = 0; v <= 47; ++v) {
    std::string expected;
    if (v == 0 || v == 47) {
      expected = "invalid modular patch: unsupported schema " + std::to_string(v);
    } else {
      // Schemas 1 to 26 are raised to 27 and later ones are kept: 12 gives "ok 27", 31 gives "ok
      // 31".
      expected = "ok " + std::to_string(v < 27 ? 27 : v);
    }
    EXPECT_EQ(outcome(minimal(v)), expected) << v;
  }
  // This value is above the largest signed 32-bit integer, 2147483647, so a message built through
  // a signed type would print a negative number here.
  EXPECT_EQ(outcome(minimal(4'000'000'000u)), "invalid modular patch: unsupported schema 4000000000");
}

// Each gate's feature: refused one schema below its gate and at schema 0
// (which every gate tests), admitted at the gate's own schema.
struct GateCase {
  std::uint32_t schema;
  // Applied to a minimal patch that already has the gate's schema. It may change patch-wide
  // settings as well as add a node, so it takes the whole patch.
  std::function<void(Patch&)> add_feature;
  // The text without the common prefix "invalid modular patch: ", which the test puts in front.
  // The view points at a string literal, so it stays valid for the whole run.
  std::string_view message;
};

// One row for each schema from 5 to 46. Some features also need older ones: a cubic sync_filter
// (31) sits on a sync_oscillator (20), and make_wide for 40 also sets the binary64 signals of 39.
// At schema 0 both gates apply and the newer text is expected, so these rows depend on newer gates
// being tested first. The first row uses minus zero, which compares equal to 0.0f; a gate that
// used == against zero would let it pass.
const GateCase kGates[] = {
    {5, [](Patch& p) { p.tuning_controls.transpose_semitones = -0.0f; },
     "schema before 5 cannot contain tuning semantics"},
    {6, [](Patch& p) { add(p, NodeKindCode::additive); }, "schema before 6 cannot contain additive source semantics"},
    {7, [](Patch& p) { add(p, NodeKindCode::contour_envelope); },
     "schema before 7 cannot contain DAHDSR contour semantics"},
    {8, [](Patch& p) { p.spectra.push_back({}); }, "schema before 8 cannot contain spectral morph semantics"},
    {9, [](Patch& p) { add(p, NodeKindCode::granular); }, "schema before 9 cannot contain sampled-source semantics"},
    {10, [](Patch& p) { add(p, NodeKindCode::unison); }, "schema before 10 cannot contain unison semantics"},
    {11, [](Patch& p) { add(p, NodeKindCode::slew); }, "schema before 11 cannot contain slew semantics"},
    {12, [](Patch& p) { add(p, NodeKindCode::colored_noise); },
     "schema before 12 cannot contain colored-noise semantics"},
    {13, [](Patch& p) { add(p, NodeKindCode::physical_noise); },
     "schema before 13 cannot contain physical-Hz noise semantics"},
    {14, [](Patch& p) { p.play_mode.monophonic = MonoConfig{}; },
     "schema before 14 cannot contain monophonic performance semantics"},
    {15, [](Patch& p) { add(p, NodeKindCode::function_generator); },
     "schema before 15 cannot contain multi-segment functions"},
    {16, [](Patch& p) { add(p, NodeKindCode::sequential_switch); },
     "schema before 16 cannot contain sequential-switch semantics"},
    {17, [](Patch& p) { add(p, NodeKindCode::control_sequencer); },
     "schema before 17 cannot contain control-sequencer semantics"},
    {18, [](Patch& p) { add(p, NodeKindCode::trigger_delay); },
     "schema before 18 cannot contain trigger-delay semantics"},
    {19, [](Patch& p) { add(p, NodeKindCode::sample_hold_bank); },
     "schema before 19 cannot contain sample/hold-bank semantics"},
    {20, [](Patch& p) { add(p, NodeKindCode::sync_oscillator); },
     "schema before 20 cannot contain synchronized-oscillator semantics"},
    {21, [](Patch& p) { p.modulations.push_back({}); }, "schema before 21 cannot contain parameter modulation routes"},
    {22, [](Patch& p) { add(p, NodeKindCode::musical_clock); },
     "schema before 22 cannot contain musical-clock semantics"},
    {23, [](Patch& p) { add(p, NodeKindCode::state_variable_filter); },
     "schema before 23 cannot contain physical-Q multi-response SVF semantics"},
    {24, [](Patch& p) { add(p, NodeKindCode::multi_wave_oscillator); },
     "schema before 24 cannot contain multiwave-oscillator semantics"},
    {25, [](Patch& p) { add(p, NodeKindCode::wavefolder); }, "schema before 25 cannot contain wavefolder semantics"},
    {26, [](Patch& p) { p.control_precision = ControlPrecision::precise; },
     "schema before 26 cannot contain precise-control semantics"},
    {27, [](Patch& p) { add(p, NodeKindCode::comb_resonator); },
     "schema before 27 cannot contain comb-resonator semantics"},
    {28, [](Patch& p) { p.nodes[0].stochastic_identity = 9; },
     "schema before 28 cannot contain stochastic-origin semantics"},
    {29, [](Patch& p) { p.macros.push_back(macro(8)); }, "schema before 29 cannot contain wide macro identities"},
    {30, [](Patch& p) { p.samples.push_back(sample(SampleReduction::balanced_f64)); },
     "schema before 30 cannot contain balanced sample-reduction semantics"},
    {31, [](Patch& p) { add(p, NodeKindCode::sync_oscillator).sync_filter = SyncFilter::cubic; },
     "schema before 31 cannot contain source-filter semantics"},
    {32, [](Patch& p) { add(p, NodeKindCode::oscillator).phase_source_law = PhaseSourceLaw::reconstructed20; },
     "schema before 32 cannot contain phase-source reconstruction semantics"},
    {33, [](Patch& p) { add(p, NodeKindCode::oscillator).phase_source_law = PhaseSourceLaw::moment20; },
     "schema before 33 cannot contain moment-source semantics"},
    {34, [](Patch& p) { p.control_memory = ControlMemory{}; }, "schema before 34 cannot contain global control memory"},
    {35, [](Patch& p) { add(p, NodeKindCode::lfo).lfo_phase_law = PhaseLaw::accurate; },
     "schema before 35 cannot contain accurate LFO phase semantics"},
    {36, [](Patch& p) { p.voice_envelope_law = EnvelopeLaw::accurate; },
     "schema before 36 cannot contain accurate ADSR envelope semantics"},
    {37, [](Patch& p) { add(p, NodeKindCode::oscillator).oscillator_phase_law = PhaseLaw::accurate; },
     "schema before 37 cannot contain accurate oscillator phase semantics"},
    {38, [](Patch& p) { add(p, NodeKindCode::oscillator).oscillator_tuning_law = Precision::binary64; },
     "schema before 38 cannot contain binary64 oscillator tuning semantics"},
    {39, [](Patch& p) { p.signal_precision = Precision::binary64; },
     "schema before 39 cannot contain binary64 graph signal semantics"},
    {40, [](Patch& p) { make_wide(p); }, "schema before 40 cannot contain binary64 parameter semantics"},
    {41,
     [](Patch& p) {
       // Binary64 targets have the most requirements: wide signals and parameters, precise
       // controls, and a binary64 parameter map on every node. Leaving one out would make the
       // patch fail at schema 41 too.
       make_wide(p);
       p.control_precision = ControlPrecision::precise;
       p.target_precision = Precision::binary64;
       for (NodeSpec& n : p.nodes) n.parameters.set_precision(Precision::binary64);
     },
     "binary64 targets require schema 41, precise controls, binary64 parameters and signals"},
    {42, [](Patch& p) { make_wide(p), add(p, NodeKindCode::ladder_filter).filter_numerics = Numerics::binary64; },
     "patch schema predates binary64 resonant filtering"},
    {43,
     [](Patch& p) { make_wide(p), add(p, NodeKindCode::function_generator).function_numerics = Numerics::binary64; },
     "patch schema predates binary64 function generation"},
    {44, [](Patch& p) { make_wide(p), p.mapping_precision = Precision::binary64; },
     "binary64 mappings require schema 44, binary64 signals and parameters"},
    {45,
     [](Patch& p) {
       // Binary64 oscillator precision is admitted only with accurate phase and binary64 tuning,
       // so both are set here. Otherwise the check at schema 45 would fail for a reason other than
       // the gate.
       make_wide(p);
       NodeSpec& n = add(p, NodeKindCode::oscillator);
       n.oscillator_precision = Numerics::binary64;
       n.oscillator_phase_law = PhaseLaw::accurate;
       n.oscillator_tuning_law = Precision::binary64;
     },
     "patch schema predates binary64 oscillator precision"},
    {46, [](Patch& p) { make_wide(p), add(p, NodeKindCode::fm_operator).fm_numerics = Numerics::binary64; },
     "patch schema predates binary64 FM operation"},
};

TEST(SchemaGates, EachFeatureIsRefusedBeforeItsSchemaWithItsOwnText) {
  for (const GateCase& gate : kGates) {
    // The feature is first shown to pass at its own schema. Without that, the refusals below could
    // come from a patch that is invalid at any schema.
    Patch at = minimal(gate.schema);
    gate.add_feature(at);
    // Gates up to 27 report 27 because of the upgrade, later ones their own number: gate 5 gives
    // "ok 27", gate 41 gives "ok 41".
    EXPECT_EQ(outcome(at), "ok " + std::to_string(std::max<std::uint32_t>(gate.schema, 27))) << gate.schema;
    // The literal is 0u because both list elements must have the same unsigned type for the list's
    // type to be deduced; a plain 0 would not compile.
    for (std::uint32_t below : {gate.schema - 1, 0u}) {
      // A copy in which only the schema number changes, so the difference in outcome comes from
      // the number alone.
      Patch older = at;
      older.schema_version = below;
      EXPECT_EQ(outcome(older), "invalid modular patch: " + std::string(gate.message))
          << gate.schema << " at " << below;
    }
  }
}

TEST(SchemaGates, TheNewestFeatureAPatchPredatesIsReported) {
  // Schema 20 predates both the state variable filter (23) and the wavefolder (25). The expected
  // text names 25, although the filter was added first, so the order of the gates decides and not
  // the order of the nodes.
  Patch p = minimal(20);
  add(p, NodeKindCode::state_variable_filter);
  add(p, NodeKindCode::wavefolder);
  EXPECT_EQ(outcome(p), "invalid modular patch: schema before 25 cannot contain wavefolder semantics");

  // 38 is not below 38: tuning passes, binary64 signals do not.
  Patch tuning = minimal(38);
  add(tuning, NodeKindCode::oscillator).oscillator_tuning_law = Precision::binary64;
  EXPECT_EQ(outcome(tuning), "ok 38");
  tuning.signal_precision = Precision::binary64;
  EXPECT_EQ(outcome(tuning), "invalid modular patch: schema before 39 cannot contain binary64 graph signal semantics");

  // The boundary of the macro gate: id 7 is still accepted at schema 28, while id 8 in the gate
  // table needs 29.
  Patch wide_id = minimal(28);
  wide_id.macros.push_back(macro(7));
  EXPECT_EQ(outcome(wide_id), "ok 28");
}

TEST(SchemaGates, ContourGateAlsoCoversPartialEnvelopesAndAdditiveContourInputs) {
  // Schema 6 is the one at which additive nodes are admitted and contours are not yet, so a
  // refusal here can only come from the contour content.
  Patch parameter = minimal(6);
  add(parameter, NodeKindCode::additive).parameters =
      std::move(NodeSpec{}.with_parameter(ParameterCode::partial_envelope_retrigger, 3, 1.0f)).parameters;
  EXPECT_EQ(outcome(parameter), "invalid modular patch: schema before 7 cannot contain DAHDSR contour semantics");
  // The same call with another parameter code, and it passes. The gate therefore looks at which
  // parameter is set, not at whether an additive node carries extra parameters.
  Patch plain_partial = minimal(6);
  add(plain_partial, NodeKindCode::additive).parameters =
      std::move(NodeSpec{}.with_parameter(ParameterCode::partial_phase, 3, 1.0f)).parameters;
  EXPECT_EQ(outcome(plain_partial), "ok 27");

  // The two ports lie on either side of the limit: a cable into port 3 of the additive node is
  // admitted at schema 6, one into port 4 counts as a contour input and is refused.
  for (std::uint8_t port : {std::uint8_t{3}, std::uint8_t{4}}) {
    Patch wired = minimal(6);
    add(wired, NodeKindCode::additive);
    // The target node is 1, the id that add gave the additive node, since the Output node already
    // holds 0.
    wired.cables.push_back(cable({}, {}, {1, port}));
    EXPECT_EQ(outcome(wired),
              port < 4 ? "ok 27" : "invalid modular patch: schema before 7 cannot contain DAHDSR contour semantics");
  }
}

// Schemas 1, 2 and 3 each name what they cannot contain, with texts that differ from the "schema
// before N" form of the later gates. The table walks a feature up to its first accepted schema:
// filter banks fail at 1, 2 and 3 and pass at 4, ladder filters fail at 2 and pass at 3.
TEST(SchemaGates, TheThreeOldestSchemasHaveRulesOfTheirOwn) {
  const struct {
    std::uint32_t schema;
    std::function<void(Patch&)> change;
    // Empty means the patch must be admitted. The admitted rows have schemas 2 to 4, so their
    // outcome is "ok 27".
    std::string_view expected;
  } cases[] = {
      {1, [](Patch& p) { add(p, NodeKindCode::filter_bank); },
       "schema 1 cannot contain newer nodes, assets or render quality"},
      {1, [](Patch& p) { p.quality = RenderQuality::x2; },
       "schema 1 cannot contain newer nodes, assets or render quality"},
      {1, [](Patch& p) { p.wavetables.push_back({}); },
       "schema 1 cannot contain newer nodes, assets or render quality"},
      {1, [](Patch& p) { add(p, NodeKindCode::fm_operator); },
       "schema 1 cannot contain newer nodes, assets or render quality"},
      {2, [](Patch& p) { p.quality = RenderQuality::x4; }, ""},
      {2, [](Patch& p) { add(p, NodeKindCode::filter_bank); },
       "schema 2 cannot contain newer ladder filters or filter banks"},
      {2, [](Patch& p) { add(p, NodeKindCode::ladder_filter); },
       "schema 2 cannot contain newer ladder filters or filter banks"},
      {3, [](Patch& p) { add(p, NodeKindCode::ladder_filter); }, ""},
      {3, [](Patch& p) { add(p, NodeKindCode::filter_bank); }, "schema 3 cannot contain schema 4 filter banks"},
      {4, [](Patch& p) { add(p, NodeKindCode::filter_bank); }, ""},
      // Schema 0 is no early schema: it passes them and is unsupported.
      {0, [](Patch& p) { add(p, NodeKindCode::filter_bank); }, "unsupported schema 0"},
  };
  for (const auto& c : cases) {
    Patch p = minimal(c.schema);
    c.change(p);
    EXPECT_EQ(outcome(p), c.expected.empty() ? "ok 27" : "invalid modular patch: " + std::string(c.expected))
        << c.expected;
  }
}

TEST(SchemaGates, TheCallersPatchIsLeftAsItWas) {
  const Patch old = minimal(12);
  // The check gets the copy, and old is kept as the reference to compare against afterwards. The
  // schema rises to 27 only in the returned patch.
  Patch copy = old;
  auto admitted = Patch::check_precision_rules(copy);
  // An assertion that stops the test, because the next lines dereference the result and that needs
  // a patch in it.
  ASSERT_TRUE(admitted);
  EXPECT_EQ(admitted->schema_version, 27u);
  EXPECT_EQ(copy, old);
  // What from_json admits writes 27 back.
  auto text = admitted->to_json();
  ASSERT_TRUE(text);
  // The comma belongs to the search text: it ends the number, so 270 or 271 would not match.
  EXPECT_NE(text->find("\"schema_version\": 27,"), std::string::npos);
}

// A wide patch at the newest schema with one node of `code` whose `field`
// is set; the cases then take requirements away.
TEST(PrecisionRules, NodeNumericsNeedTheirKindsSchemaAndWidePatches) {
  const struct {
    std::uint32_t schema;
    bool wide;
    NodeKindCode kind;
    // A pointer to member lets one table cover three different numerics fields. It is applied to
    // the node that add returns.
    Numerics NodeSpec::*field;
    std::string_view expected;
  } cases[] = {
      {46, true, NodeKindCode::ladder_filter, &NodeSpec::filter_numerics, ""},
      {46, true, NodeKindCode::state_variable_filter, &NodeSpec::filter_numerics, ""},
      {46, true, NodeKindCode::filter, &NodeSpec::filter_numerics,
       "binary64 filter numerics require LadderFilter or StateVariableFilter"},
      {42, false, NodeKindCode::ladder_filter, &NodeSpec::filter_numerics,
       "binary64 filter numerics require binary64 graph and parameter laws"},
      {42, false, NodeKindCode::mixer, &NodeSpec::filter_numerics,
       "binary64 filter numerics require LadderFilter or StateVariableFilter"},
      {41, true, NodeKindCode::ladder_filter, &NodeSpec::filter_numerics,
       "patch schema predates binary64 resonant filtering"},
      {46, true, NodeKindCode::function_generator, &NodeSpec::function_numerics, ""},
      {46, true, NodeKindCode::envelope, &NodeSpec::function_numerics,
       "binary64 function numerics require FunctionGenerator"},
      {43, false, NodeKindCode::function_generator, &NodeSpec::function_numerics,
       "binary64 function numerics require binary64 graph and parameter laws"},
      {43, false, NodeKindCode::envelope, &NodeSpec::function_numerics,
       "binary64 function numerics require FunctionGenerator"},
      {46, true, NodeKindCode::fm_operator, &NodeSpec::fm_numerics, ""},
      {46, true, NodeKindCode::oscillator, &NodeSpec::fm_numerics, "binary64 FM numerics require FmOperator"},
      {46, false, NodeKindCode::fm_operator, &NodeSpec::fm_numerics,
       "binary64 FM numerics require binary64 graph and parameter laws"},
      {46, false, NodeKindCode::oscillator, &NodeSpec::fm_numerics, "binary64 FM numerics require FmOperator"},
      {45, true, NodeKindCode::fm_operator, &NodeSpec::fm_numerics, "patch schema predates binary64 FM operation"},
  };
  // The rows also fix the order of the checks. A mixer with filter numerics in a narrow patch
  // breaks both the kind rule and the width rule, and the kind text is expected, so the kind is
  // looked at first.
  for (const auto& c : cases) {
    Patch p = minimal(c.schema);
    if (c.wide) make_wide(p);
    // The call binds tighter than the member pointer operator, so this sets the field chosen by
    // the row on the node just added.
    add(p, c.kind).*c.field = Numerics::binary64;
    EXPECT_EQ(outcome(p), c.expected.empty() ? "ok " + std::to_string(c.schema)
                                             : "invalid modular patch: " + std::string(c.expected))
        << c.expected;
  }

  // Both wide: every set node is checked, not only the first.
  Patch two = minimal(46);
  // The first node satisfies the rule and the second does not. A check that stopped after the
  // first node with binary64 numerics would admit this patch.
  make_wide(two);
  add(two, NodeKindCode::state_variable_filter).filter_numerics = Numerics::binary64;
  add(two, NodeKindCode::filter).filter_numerics = Numerics::binary64;
  EXPECT_EQ(outcome(two),
            "invalid modular patch: binary64 filter numerics require LadderFilter or StateVariableFilter");
}

// Three requirements in a fixed order: the node must be an ordinary Oscillator, then have both
// laws, then sit in a wide patch. Rows that break two of them expect the earlier text: a narrow
// patch without binary64 tuning reports the laws, a narrow patch with a sync_oscillator reports
// the kind.
TEST(PrecisionRules, OscillatorPrecisionNeedsAnOscillatorWithBothLaws) {
  const std::string kOrdinary = "invalid modular patch: binary64 oscillator precision requires an ordinary Oscillator";
  const std::string kLaws =
      "invalid modular patch: binary64 oscillator precision requires Accurate phase and binary64 tuning";
  const struct {
    bool wide;
    NodeKindCode kind;
    bool phase;
    bool tuning;
    std::string expected;
  } cases[] = {
      {true, NodeKindCode::oscillator, true, true, "ok 46"},
      {true, NodeKindCode::oscillator, true, false, kLaws},
      {false, NodeKindCode::oscillator, true, false, kLaws},
      {false, NodeKindCode::oscillator, true, true,
       "invalid modular patch: binary64 oscillator precision requires binary64 graph and parameter laws"},
      {true, NodeKindCode::sync_oscillator, true, true, kOrdinary},
      {false, NodeKindCode::sync_oscillator, true, true, kOrdinary},
  };
  for (const auto& c : cases) {
    Patch p = minimal(46);
    if (c.wide) make_wide(p);
    // The reference stays good through the lines below because no further node is added while it
    // is in use.
    NodeSpec& n = add(p, c.kind);
    n.oscillator_precision = Numerics::binary64;
    if (c.phase) n.oscillator_phase_law = PhaseLaw::accurate;
    if (c.tuning) n.oscillator_tuning_law = Precision::binary64;
    EXPECT_EQ(outcome(p), c.expected) << c.expected;
  }
}

TEST(PrecisionRules, TargetsAndParameterMaps) {
  // Meets the requirements for binary64 targets at their first schema, so what remains to fail is
  // the precision of a single node's parameter map.
  Patch p = minimal(41);
  make_wide(p);
  p.control_precision = ControlPrecision::precise;
  p.target_precision = Precision::binary64;
  add(p, NodeKindCode::oscillator);
  // Only the Output node's map is converted, which leaves the two nodes with different map
  // precisions.
  p.nodes[0].parameters.set_precision(Precision::binary64);
  // The oscillator's map is still binary32.
  EXPECT_EQ(outcome(p), "invalid modular patch: parameter map precision does not match saved target precision");
  p.nodes[1].parameters.set_precision(Precision::binary64);
  EXPECT_EQ(outcome(p), "ok 41");
  // The maps still match here, so the expected text is the one that lists what binary64 targets
  // need, not the one about maps.
  p.control_precision = ControlPrecision::legacy_f32;
  EXPECT_EQ(
      outcome(p),
      "invalid modular patch: binary64 targets require schema 41, precise controls, binary64 parameters and signals");

  // Without binary64 targets every map must be binary32.
  Patch narrow = minimal(46);
  narrow.nodes[0].parameters.set_precision(Precision::binary64);
  EXPECT_EQ(outcome(narrow), "invalid modular patch: parameter map precision does not match saved target precision");
}

TEST(PrecisionRules, BinaryParametersNeedTheirSchemaAndBinarySignals) {
  // Only the parameter law is widened; make_wide would also set the signals and hide the rule
  // under test.
  Patch p = minimal(40);
  p.parameter_precision = Precision::binary64;
  EXPECT_EQ(outcome(p), "invalid modular patch: binary64 parameter precision requires binary64 graph signals");
  // The signals are still narrow at 39, yet the schema text is expected, so the schema is tested
  // before the need for binary64 signals.
  p.schema_version = 39;
  EXPECT_EQ(outcome(p), "invalid modular patch: schema before 40 cannot contain binary64 parameter semantics");
}

TEST(PrecisionRules, MappingValuesMatchTheLawAndStayInRange) {
  // The smallest float above 1, about 1.00000012, so the upper limit for macro values is tested at
  // the very next value. Below, the 1e6 limit is tested the same way: the next float after 1e6f is
  // 1000000.0625.
  const float above_one = std::nextafter(1.0f, 2.0f);
  const double inf = std::numeric_limits<double>::infinity();
  // Taken together the rows give the ranges: a macro value lies in 0 to 1, a cable scale or offset
  // may reach 1e6 either way, and infinity and NaN are refused. A route depth of -3 passes, so
  // depths are not held to the macro range. Range failures give the same text as a precision
  // mismatch.
  const struct {
    std::function<void(Patch&)> change;
    bool ok;
  } cases[] = {
      {[](Patch& p) { p.macros.push_back(macro(0, MappingScalar::binary32(1))); }, true},
      {[&](Patch& p) { p.macros.push_back(macro(0, MappingScalar::binary32(above_one))); }, false},
      {[](Patch& p) { p.macros.push_back(macro(0, MappingScalar::binary32(-0.25f))); }, false},
      {[](Patch& p) { p.macros.push_back(macro(0, {}, {route(MappingScalar::binary32(-3))})); }, true},
      {[](Patch& p) { p.cables.push_back(cable(MappingScalar::binary32(1e6f))); }, true},
      {[](Patch& p) { p.cables.push_back(cable({}, MappingScalar::binary32(-1e6f))); }, true},
      {[](Patch& p) { p.cables.push_back(cable({}, MappingScalar::binary32(std::nextafter(1e6f, 2e6f)))); }, false},
      {[&](Patch& p) { p.modulations.push_back(modulation(MappingScalar::binary32(static_cast<float>(inf)))); }, false},
      {[](Patch& p) {
         // The precision tag agrees with the patch's narrow mapping law, so the NaN itself is the
         // only cause for refusal.
         p.modulations.push_back(modulation({}, {Precision::legacy_f32, std::nan("")}));
       },
       false},
      // A binary64 value under binary32 mappings, even with no nodes.
      {[](Patch& p) { p.nodes.clear(), p.cables.push_back(cable(MappingScalar::binary64(0.5))); }, false},
  };
  // The index is printed on failure because a row holds a lambda and has no text that could
  // identify it.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    Patch p = minimal(46);
    cases[i].change(p);
    EXPECT_EQ(outcome(p), cases[i].ok
                              ? "ok 46"
                              : "invalid modular patch: mapping scalar precision must match its saved mapping law")
        << i;
  }
  // Under binary64 mappings a binary32 value is the mismatch.
  Patch wide = minimal(44);
  // Binary64 mappings need binary64 signals and parameters as well, so the patch is widened before
  // the mapping law is set.
  make_wide(wide);
  wide.mapping_precision = Precision::binary64;
  wide.cables.push_back(cable(MappingScalar::binary64(1e6), MappingScalar::binary64(-1e6)));
  EXPECT_EQ(outcome(wide), "ok 44");
  // Zero is the same number in both widths and within range. The refusal shows that the stored
  // precision counts, not whether the value would survive conversion.
  wide.cables[0].offset = MappingScalar::binary32(0);
  EXPECT_EQ(outcome(wide), "invalid modular patch: mapping scalar precision must match its saved mapping law");
}

TEST(PrecisionRules, SettingTheMappingLawConvertsEveryValue) {
  Patch p = minimal(46);
  // Needed for the last check of the test: once the mapping law is binary64, a patch with narrow
  // signals or parameters would be refused.
  make_wide(p);
  // The values start in mixed precisions on purpose, so each conversion has some that already fit
  // and some that must change.
  p.cables.push_back(cable(MappingScalar::binary32(0.5f), MappingScalar::binary64(0.1)));
  p.modulations.push_back(modulation(MappingScalar::binary64(2), MappingScalar::binary32(0.1f)));
  p.macros.push_back(macro(0, MappingScalar::binary64(0.3), {route(MappingScalar::binary64(-3))}));

  // Narrowing rounds to the nearest float: 0.1 becomes 0.1f and 0.3 becomes 0.3f, while 0.5 and -3
  // are exact in both widths. Cables, macro values and the depths of nested routes are all
  // covered.
  p.set_mapping_precision(false);
  EXPECT_EQ(p.mapping_precision, Precision::legacy_f32);
  EXPECT_EQ(p.cables[0].offset, MappingScalar::binary32(0.1f));
  EXPECT_EQ(p.cables[0].scale, MappingScalar::binary32(0.5f));
  EXPECT_EQ(p.macros[0].value, MappingScalar::binary32(0.3f));
  EXPECT_EQ(p.macros[0].routes[0].depth, MappingScalar::binary32(-3));
  EXPECT_EQ(outcome(p), "ok 46");

  // Widening cannot bring back digits lost before: 0.1f turns into about 0.10000000149, not into
  // 0.1.
  p.set_mapping_precision(true);
  EXPECT_EQ(p.mapping_precision, Precision::binary64);
  // The binary32 value widened, not 0.1 again.
  EXPECT_EQ(p.cables[0].offset, MappingScalar::binary64(static_cast<double>(0.1f)));
  EXPECT_EQ(p.modulations[0].offset, MappingScalar::binary64(static_cast<double>(0.1f)));
  EXPECT_EQ(outcome(p), "ok 46");
}

// The rules run in order: precision rules, then the parameter rule, then the
// gates, then the range.
TEST(PrecisionRules, TheEarliestStepDecides) {
  // Breaks three rules at once: a binary64 scalar under the narrow mapping law, binary64
  // parameters without binary64 signals, and a schema beyond the last supported one. Each step
  // below removes the cause just reported, so the next in order comes to light.
  Patch p = minimal(47);
  p.cables.push_back(cable(MappingScalar::binary64(1)));
  p.parameter_precision = Precision::binary64;
  EXPECT_EQ(outcome(p), "invalid modular patch: mapping scalar precision must match its saved mapping law");
  // With the cable gone, the patch still has binary64 parameters and now also an additive node at
  // schema 0. The parameter text is expected before the gate for schema 6.
  p.cables.clear();
  p.schema_version = 0;
  add(p, NodeKindCode::additive);
  EXPECT_EQ(outcome(p), "invalid modular patch: schema before 40 cannot contain binary64 parameter semantics");
  // What is left is the additive node and schema 0 itself. The gate's text is expected rather than
  // "unsupported schema 0", so the range check comes last.
  p.parameter_precision = Precision::legacy_f32;
  EXPECT_EQ(outcome(p), "invalid modular patch: schema before 6 cannot contain additive source semantics");
}

}  // namespace
}  // namespace qz::synth
