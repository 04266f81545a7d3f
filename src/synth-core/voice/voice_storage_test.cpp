/*
 * Checks that a voice built from its storage plan allocates and holds what the plan counted, and
 * that the built rows start in the right states. Most tests take one path: compile a patch, plan
 * it at a sample rate, build voice 0 at that same rate, then compare. The first tests compare
 * totals for whole patches through one shared helper, and later ones look at single rows, seeds,
 * segments, contours and kernel records. Rows stand in node order, so one index finds both a built
 * row and its compiled node. The death tests pin the messages of checks that stop the process.
 */
#include "synth-core/voice/voice_storage.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <set>
#include <span>

#include "base/testing/allocation_counter.hpp"
#include "synth-core/modular/presets/presets.hpp"
#include "synth-core/modular/runtime/testing/fm_patches.hpp"
#include "synth-core/voice/modular_voice.hpp"

namespace qz::synth {
namespace {

namespace presets = modular::presets;

// Callers must pass a patch that compiles. A failure is recorded with EXPECT, because gtest's
// ASSERT macros return without a value and so cannot stand in a function that returns a Program.
Program compiled(const Patch& patch) {
  auto program = compile::compile_patch(patch, nullptr);
  EXPECT_TRUE(program) << (program ? "" : message(program.error()));
  return std::move(*program);
}

// The plan and what building one voice allocates and holds.
void expect_build_matches_plan(const Patch& patch, float rate, std::string_view what) {
  // Compiling and planning stay outside the counting scope below, so their own allocations are not
  // charged to the voice.
  const Program program = compiled(patch);
  auto plan = VoiceStoragePlan::make(program, rate);
  // ASSERT leaves only this helper. A caller that loops over patches or rates goes on to its next
  // case.
  ASSERT_TRUE(plan) << what;
  std::size_t allocations = 0;
  dsp::StorageSize held;
  {
    // Counts this thread's allocations only. The count is read before held() and the expectations
    // run, so it covers the build alone.
    base::testing::AllocationScope scope(base::testing::Counted::ThisThread);
    VoiceStorage storage = VoiceStorage::build(program, *plan, 0, rate);
    allocations = scope.allocations();
    held = storage.held();
  }
  // The two checks catch different slips. A temporary block that build makes and drops raises the
  // first count but not the second, while a block that held() leaves out shows only in the second,
  // which also compares bytes.
  EXPECT_EQ(allocations, plan->total.allocations) << what;
  EXPECT_EQ(held, plan->total) << what;
}

// The builder is a plain function pointer without arguments, so the table holds no patch; each one
// is made when the test reaches its entry.
struct FactoryVoice {
  std::size_t index;
  Patch (*build)();
};

// These four wrappers fix the argument of presets that take one, since such a function does not
// fit the table's argument-free pointer.
Patch polar() { return presets::spectral_morph(SpectralInterpolation::polar); }
Patch cartesian() { return presets::spectral_morph(SpectralInterpolation::cartesian); }
Patch gated() { return presets::multi_segment_motion(FunctionGeneratorMode::gated); }
Patch one_shot() { return presets::multi_segment_motion(FunctionGeneratorMode::one_shot); }

// Every factory patch that compiles (their plans are pinned with the
// factory patches).
const FactoryVoice kFactoryVoices[] = {
    {0, presets::modular_warm_poly},
    {1, presets::modular_phase_bell},
    {3, presets::modular_driven_ladder},
    {4, presets::modular_spectral_voice},
    {5, presets::modular_state_variable_voice},
    {6, presets::modular_additive_glass},
    {7, presets::modular_evolving_additive_contours},
    {8, polar},
    {9, cartesian},
    {10, presets::modular_stereo_sample_loop},
    {11, presets::modular_stereo_grain_cloud},
    {12, presets::modular_independent_unison},
    {13, presets::monophonic_stacked_lead},
    {14, gated},
    {15, one_shot},
    {16, presets::modular_colored_noise},
    {17, presets::modular_physical_hz_noise},
    {18, presets::slew_sequence},
    {19, presets::sequential_pitch_routing},
    {20, presets::three_row_control_sequence},
    {21, presets::delayed_pulse_contours},
    {22, presets::clocked_control_bank},
    {23, presets::fractional_sync_lead},
    {24, presets::shared_phase_wave_blend},
    {25, presets::folded_sine_contours},
    {26, presets::modulated_partial_contours},
    {27, presets::project_synced_eight_step_sequence},
};

TEST(VoiceStorage, EveryFactoryVoiceBuildsExactlyItsPlan) {
  for (const FactoryVoice& f : kFactoryVoices) {
    // Kept in a local, so the name passed as a label stays valid through both calls.
    const Patch patch = f.build();
    expect_build_matches_plan(patch, 48000.0f, patch.name);
    expect_build_matches_plan(patch, 44100.0f, patch.name);
  }
}

// Kinds no factory patch holds: two combs (their memories sized by the
// rate), a ladder, a sample-and-hold bank and the other wide control
// values; in a binary64 graph the ladder runs its binary64 form and the
// four control kinds keep binary64 values (the bank in a block of its own).
Patch rare_kinds() {
  Patch p = presets::modular_warm_poly();
  p.nodes.push_back(presets::node(32, NodeKind::comb_resonator(40, CombMode::feedback)));
  p.nodes.push_back(presets::node(33, NodeKind::comb_resonator(20, CombMode::decay_positive)));
  p.nodes.push_back(presets::node(34, NodeKind::ladder_filter(FilterSlope{})));
  p.nodes.push_back(presets::node(35, NodeKind::sample_hold_bank(3)));
  p.nodes.push_back(presets::node(36, NodeKind::plain(NodeKindCode::sample_hold)));
  p.nodes.push_back(presets::node(37, NodeKind::sequential_switch(4)));
  p.nodes.push_back(presets::node(38, NodeKind::plain(NodeKindCode::unit_delay)));
  // Gives each added node one cable. The bounds repeat the ids used above, so a node appended with
  // id 39 would get no cable until they are widened.
  for (NodeId id = 32; id <= 38; ++id) p.cables.push_back(presets::cable(id, 0, 3, 3));
  return p;
}

Patch rare_kinds_binary64() {
  Patch p = rare_kinds();
  // Raises the schema version to at least 43 and leaves a higher one as it is; widened() below
  // sets its version outright.
  p.schema_version = std::max<std::uint32_t>(p.schema_version, 43);
  p.control_precision = ControlPrecision::precise;
  p.signal_precision = Precision::binary64;
  p.parameter_precision = Precision::binary64;
  p.target_precision = Precision::binary64;
  for (NodeSpec& n : p.nodes) {
    // Each node's parameter store carries a precision of its own, so the patch-wide fields above
    // do not change it.
    n.parameters.set_precision(Precision::binary64);
    if (n.kind.code == NodeKindCode::ladder_filter) n.filter_numerics = Numerics::binary64;
  }
  return p;
}

TEST(VoiceStorage, KindsNoFactoryPatchHoldsBuildExactlyTheirPlan) {
  // Each rate is tried in both precisions. The label names the precision but not the rate, so a
  // failure message does not tell which of the three rates it came from.
  for (float rate : {48000.0f, 44100.0f, 192000.0f}) {
    expect_build_matches_plan(rare_kinds(), rate, "binary32");
    expect_build_matches_plan(rare_kinds_binary64(), rate, "binary64");
  }
  const Program program = compiled(rare_kinds_binary64());
  const VoiceStoragePlan plan = *VoiceStoragePlan::make(program, 48000.0f);
  std::set<StateClass> classes;
  // The loop ends at plan.nodes, not at the size of the row array, because asking for a row past
  // the last node stops the process.
  for (std::uint64_t i = 0; i < plan.nodes; ++i) classes.insert(VoiceStoragePlan::row(plan, i).state.state_class);
  // Guards the patch itself: matching totals would say nothing about these three state classes if
  // no row used them.
  for (StateClass c : {StateClass::comb, StateClass::ladder_numerics, StateClass::wide_control}) {
    EXPECT_TRUE(classes.contains(c)) << static_cast<int>(c);
  }
}

// The FM operators under each phase law and in each lane: the
// reconstructed carrier's state is planned as the source builds it.
TEST(VoiceStorage, FmOperatorsBuildExactlyTheirPlanUnderEachLaw) {
  using testing::FmLane;
  // The reconstructed operators' shared plan is made once per process, not
  // per voice.
  (void)PhasePlanHolder::prepared();
  // Two laws times three lanes make six patches. The shared plan must be prepared before this
  // loop, or the first build to need it would have its allocations counted against the voice.
  for (PhaseSourceLaw law : {PhaseSourceLaw::legacy_point, PhaseSourceLaw::reconstructed20}) {
    for (FmLane lane : {FmLane::binary32, FmLane::binary64_narrowed, FmLane::binary64_native}) {
      const Patch p = testing::fm_pair(law, 3.0f, lane);
      expect_build_matches_plan(p, 48000.0f, p.name);
    }
  }
}

// The patch in a binary64 graph with binary64 parameters.
Patch widened(Patch p) {
  // Unlike rare_kinds_binary64, this leaves the control precision and the filters' numerics as the
  // preset set them.
  p.schema_version = 44;
  p.signal_precision = Precision::binary64;
  p.parameter_precision = Precision::binary64;
  p.target_precision = Precision::binary64;
  for (NodeSpec& n : p.nodes) n.parameters.set_precision(Precision::binary64);
  return p;
}

TEST(VoiceStorage, Binary64GraphsBuildExactlyTheirPlan) {
  for (const Patch& p : {widened(presets::modular_warm_poly()), widened(presets::monophonic_stacked_lead())}) {
    expect_build_matches_plan(p, 48000.0f, p.name);
    const Program program = compiled(p);
    const VoiceStoragePlan plan = *VoiceStoragePlan::make(program, 48000.0f);
    EXPECT_EQ(plan.signal_mode, SignalMode::binary64);
    // A binary64 graph plans no binary32 signal block and no VoiceGlide block. The second holds
    // for the monophonic lead too, although the same patch unwidened plans one VoiceGlide in the
    // next test.
    EXPECT_EQ(plan.signals32, dsp::StorageSize{});
    EXPECT_EQ(plan.glide, dsp::StorageSize{});
    EXPECT_EQ(VoiceStoragePlan::row(plan, 0).parameters.form, SmootherForm::binary64_one_pole);
    EXPECT_GT(VoiceStoragePlan::row(plan, 0).parameters.values64_size.bytes, 0u);
  }
}

TEST(VoiceStorage, StateBlocksByShape) {
  // Additive partial records: the source's record and its partials, at
  // every partial count.
  for (std::uint8_t n : {std::uint8_t{3}, std::uint8_t{4}}) {
    Patch p = presets::modular_additive_glass();
    // Replaces the first node, so row 0 is the additive row under test. The counts 3 and 4 sit on
    // either side of the many_partials limit.
    p.nodes[0] = presets::node(1, NodeKind::additive(n));
    p.macros.clear();
    const Program program = compiled(p);
    const VoiceStoragePlan plan = *VoiceStoragePlan::make(program, 48000.0f);
    const RowPlan row = VoiceStoragePlan::row(plan, 0);
    EXPECT_EQ(row.state.state_class, StateClass::additive);
    // Two allocations: the adapter record and the array of its partials. With n = 3 the bytes are
    // one adapter plus three partials.
    EXPECT_EQ(row.state.size, (dsp::StorageSize{sizeof(AdditivePartialAdapter) + n * sizeof(AdditivePartial), 2}));
    EXPECT_EQ(row.state.many_partials, n >= 4);
    const std::uint64_t parameters = NodeKind::additive(n).parameters().size();
    // Mask words beyond the first, at 64 parameters a word: 64 parameters give 127 / 64 - 1 = 0
    // further words, and 65 give 128 / 64 - 1 = 1.
    EXPECT_EQ(row.parameters.extra_masks, (parameters + 63) / 64 - 1);
    expect_build_matches_plan(p, 48000.0f, "additive");
  }

  const Program lead = compiled(presets::monophonic_stacked_lead());
  const VoiceStoragePlan mono = *VoiceStoragePlan::make(lead, 48000.0f);
  EXPECT_EQ(mono.glide, (dsp::StorageSize{sizeof(VoiceGlide), 1}));
  EXPECT_EQ(VoiceStoragePlan::row(mono, 0).state.state_class, StateClass::unison);
  EXPECT_EQ(VoiceStoragePlan::row(mono, 0).parameters.form, SmootherForm::effect);
  // One allocation for the unison record and one for its array of voices.
  EXPECT_EQ(VoiceStoragePlan::row(mono, 0).state.size.allocations, 2u);

  // The folder patch's wavefolder row carries its overlay.
  const Program folder = compiled(presets::folded_sine_contours());
  const VoiceStoragePlan plan = *VoiceStoragePlan::make(folder, 48000.0f);
  bool overlay = false;
  // Collects over all rows, so the test does not depend on where the wavefolder stands in node
  // order.
  for (std::uint64_t i = 0; i < plan.nodes; ++i) overlay |= VoiceStoragePlan::row(plan, i).overlay.has_value();
  EXPECT_TRUE(overlay);
  // Two separate checks stop here. Index 128 lies outside the 128 row places, whereas plan.nodes
  // lies within them but names a row without a node, hence the different message.
  EXPECT_DEATH(VoiceStoragePlan::row(plan, 128), "row 128 of 128");
  EXPECT_DEATH(VoiceStoragePlan::row(plan, plan.nodes), "compiled node storage row");
}

TEST(VoiceStorage, NodeSeedsAndLaneClassification) {
  EXPECT_NE(node_seed(7, 0), node_seed(7, 1));
  EXPECT_EQ(node_seed(7, 3), node_seed(7, 3));
  EXPECT_EQ(node_seed(0, 0) & 1u, 1u);
  EXPECT_EQ(node_seed(0, 0), 0x9E3779B9u);
  // The xor alone is 0x1BDCB3D2, an even number; setting the lowest bit makes it 0x1BDCB3D3. So a
  // seed built this way cannot be zero.
  EXPECT_EQ(node_seed(1, 0), (0x85EBCA6Bu ^ 0x9E3779B9u) | 1u);
  // Index 2^32 gives the same seed as index 0: its one set bit lies above the low 32 and has no
  // effect.
  EXPECT_EQ(node_seed(5, 0x1'0000'0000ull), node_seed(5, 0));

  ExecutableNode osc;
  osc.kind = NodeKind::oscillator(Waveform::saw);
  osc.binary64_signals = true;
  osc.binary64_parameters = true;
  osc.clock_mode = OscillatorClockMode::accurate_phase;
  // Asking for binary64 is not enough. Under accurate_phase the request is recorded but not
  // granted, while binary64_parameters still reports the node's own flag.
  NodeLaneClassification c = NodeLaneClassification::classify(osc);
  EXPECT_TRUE(c.requested);
  EXPECT_FALSE(c.granted);
  EXPECT_FALSE(c.granted_parameters);
  EXPECT_TRUE(c.binary64_parameters);
  EXPECT_EQ(c.oscillator, 0);
  // Only the clock mode changes, and the same node is now granted its signals and its parameters.
  osc.clock_mode = OscillatorClockMode::binary64_tuning;
  c = NodeLaneClassification::classify(osc);
  EXPECT_TRUE(c.granted && c.granted_again && c.granted_parameters);
  osc.clock_mode = OscillatorClockMode::binary64_precision;
  EXPECT_EQ(NodeLaneClassification::classify(osc).oscillator, 1);

  ExecutableNode table;
  table.kind = NodeKind::wavetable(WavetableId{1});
  table.binary64_signals = true;
  c = NodeLaneClassification::classify(table);
  EXPECT_TRUE(c.requested);
  EXPECT_FALSE(c.granted);
  // A node that is no oscillator gets a marker of its own, because 0 is already the answer for an
  // oscillator outside binary64_precision, as above.
  EXPECT_EQ(c.oscillator, kNotAnOscillator);
  table.binary64_signals = false;
  EXPECT_EQ(NodeLaneClassification::classify(table), NodeLaneClassification{});
}

TEST(VoiceStorage, SegmentsAndMaskWords) {
  // Ten values come before the segments, then three per segment in the order time, value, curve.
  // Two segments take indices 10 to 15, so index 13 is the second one's time.
  std::vector<float> values(10 + 3 * 2, 0.0f);
  values[10] = 25;
  values[11] = 1;
  values[12] = -3;
  values[13] = 75;
  const auto store = modular::parameters::ParameterValues::make(values);
  const auto s = segments32(store, 2);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].time, 25.0f);
  EXPECT_EQ(s[0].value, 1.0f);
  EXPECT_EQ(s[0].curve, -3.0f);
  EXPECT_EQ(s[1].time, 75.0f);
  EXPECT_EQ(segments64(store, 2)[1].time, 75.0);
  // A third segment would start at 10 + 3 * 2 = 16, one past the last of the 16 values, so the
  // read stops there.
  EXPECT_DEATH(segments32(store, 3), "parameter 16 of 16");

  // Each triple passes the segment rule: times 0..60000 ms (not finite:
  // 100), values within 1e6 (not finite: 0), curves within 8 (not finite: 0).
  values[10] = std::numeric_limits<float>::quiet_NaN();
  values[11] = 2e6f;
  values[12] = -9.0f;
  values[13] = 70000.0f;
  values[14] = -std::numeric_limits<float>::infinity();
  values[15] = std::numeric_limits<float>::infinity();
  const auto raw = modular::parameters::ParameterValues::make(values);
  // Finite values are clamped to the nearest limit: 2e6 to 1e6, -9 to -8, 70000 to 60000.
  // Infinities are not clamped: the value of minus infinity becomes 0, not -1e6, and the curve of
  // plus infinity becomes 0, not 8.
  EXPECT_EQ(segments32(raw, 2), (std::vector<MsegSegment>{{100.0f, 1e6f, -8.0f}, {60000.0f, 0.0f, 0.0f}}));
  EXPECT_EQ(segments64(raw, 2), (std::vector<MsegSegmentWide>{{100.0, 1e6, -8.0}, {60000.0, 0.0, 0.0}}));

  EXPECT_TRUE(further_mask_words(64, 0).empty());
  EXPECT_EQ(further_mask_words(65, 1), (std::vector<std::uint64_t>{1}));
  // The first 64 of the 200 bits belong to the word held elsewhere. The other 136 fill two whole
  // words and leave 8 bits, 0xFF, in the third.
  EXPECT_EQ(further_mask_words(200, 3), (std::vector<std::uint64_t>{~0ull, ~0ull, 0xFFull}));
}

TEST(VoiceStorage, PartialControlsStartIdleWithTheirOwnContours) {
  // Two partials of 14 values after 3 others; each contour takes the nine
  // values from the fifth of its partial on.
  std::vector<float> values(3 + 2 * 14, 0.0f);
  // The first contour lies at indices 7 to 15 with values 1 to 9, the second at 21 to 29 with odd
  // values 1 to 17. Different numbers show up a contour read from the wrong partial.
  for (std::size_t k = 0; k < 9; ++k) {
    values[3 + 4 + k] = static_cast<float>(k + 1);
    values[3 + 14 + 4 + k] = static_cast<float>(2 * k + 1);
  }
  values[3 + 14 + 4 + 4] = 0.25f;  // the second sustain, inside 0..1
  const auto store = modular::parameters::ParameterValues::make(values);
  const std::vector<PartialControl> controls = partial_controls(store, 3, 2, 44100.0f);
  ASSERT_EQ(controls.size(), 2u);
  EXPECT_EQ(controls[0].word, 0u);
  EXPECT_EQ(controls[0].contour,
            ContourState::make(44100.0f, ContourSettings::from_controls(std::span(values).subspan(7, 9))));
  EXPECT_EQ(controls[1].contour.settings.sustain, 0.25f);
  // Release is the value after sustain, at k = 5, so the second partial holds 2 * 5 + 1 = 11.
  EXPECT_EQ(controls[1].contour.settings.release, 11.0f);
  EXPECT_EQ(controls[1].contour.stage, ContourStage::Idle);
  EXPECT_EQ(controls[1].contour.level, 0.0);
  EXPECT_EQ(controls[1].contour.sample_rate, 44100.0);
  // Starting at 4, partial 0 covers 4 to 18 and fits. Partial 1 covers 18 to 32, past the 31
  // values, so the check names partial 1.
  EXPECT_DEATH(partial_controls(store, 4, 2, 44100.0f), "partial 1 controls 18..32 beyond 31 values");

  // A built additive voice's partials start with such contours, idle.
  const Program program = compiled(presets::modular_additive_glass());
  const VoiceStoragePlan plan = *VoiceStoragePlan::make(program, 48000.0f);
  const VoiceStorage storage = VoiceStorage::build(program, plan, 0, 48000.0f);
  const ExecutableNode& node = program.record().nodes.nodes[0];
  ASSERT_EQ(node.kind.code, NodeKindCode::additive);
  const auto& additive = *std::get<std::unique_ptr<AdditivePartialAdapter>>(storage.rows[0].state.kernel);
  // In the compiled node 7 values come before the partials, where the store above had 3.
  const std::vector<PartialControl> expected = partial_controls(node.parameters, 7, node.kind.count, 48000.0f);
  ASSERT_EQ(additive.partials.size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(additive.partials[k].contour, expected[k].contour) << k;
}

TEST(VoiceStorage, MonophonicVoicesHoldTheirGlideAndKernelStatesTheirRecords) {
  const Program lead = compiled(presets::monophonic_stacked_lead());
  const VoiceStoragePlan plan = *VoiceStoragePlan::make(lead, 48000.0f);
  const VoiceStorage storage = VoiceStorage::build(lead, plan, 0, 48000.0f);
  ASSERT_NE(storage.glide, nullptr);
  MonoConfig config = *lead.record().document.play_mode.monophonic;
  EXPECT_EQ(*storage.glide, VoiceGlide::make(48000.0f, config));

  const Program motion = compiled(presets::multi_segment_motion(FunctionGeneratorMode::gated));
  const VoiceStoragePlan motion_plan = *VoiceStoragePlan::make(motion, 48000.0f);
  const VoiceStorage built = VoiceStorage::build(motion, motion_plan, 0, 48000.0f);
  bool found = false;
  for (std::size_t i = 0; i < built.rows.size(); ++i) {
    // Rows of other kinds hold another kernel alternative, for which get_if gives null. The found
    // flag then makes sure the loop did not skip every row.
    const auto* f = std::get_if<std::unique_ptr<FunctionGeneratorState>>(&built.rows[i].state.kernel);
    if (f == nullptr) continue;
    found = true;
    const ExecutableNode& node = motion.record().nodes.nodes[i];
    EXPECT_EQ((*f)->segment_count, node.kind.count);
    // The engine holds the sanitised segments of the node's parameters.
    const auto& form = std::get<MsegForm<float>>((*f)->engine.form);
    // Must hold before the loop below, which indexes the engine's segments by the expected count.
    ASSERT_EQ(form.segment_count, (*f)->segment_count);
    const std::vector<MsegSegment> segments = segments32(node.parameters, node.kind.count);
    for (std::size_t k = 0; k < segments.size(); ++k) {
      EXPECT_EQ(form.segments[k].time, segments[k].time) << k;
      EXPECT_EQ(form.segments[k].value, segments[k].value) << k;
      EXPECT_EQ(form.segments[k].curve, segments[k].curve) << k;
    }
  }
  EXPECT_TRUE(found);
}

TEST(VoiceStorage, GranularNodesStartWithIdenticalIdleSlots) {
  const Program cloud = compiled(presets::modular_stereo_grain_cloud());
  const VoiceStoragePlan plan = *VoiceStoragePlan::make(cloud, 48000.0f);
  const VoiceStorage storage = VoiceStorage::build(cloud, plan, 0, 48000.0f);
  bool found = false;
  for (std::size_t i = 0; i < storage.rows.size(); ++i) {
    const ExecutableNode& node = cloud.record().nodes.nodes[i];
    if (node.kind.code != NodeKindCode::granular) continue;
    found = true;
    const auto& grains = *std::get<std::unique_ptr<GrainAdapter>>(storage.rows[i].state.kernel);
    // Comparing whole vectors checks the number of slots as well as the content of each one.
    EXPECT_EQ(grains.cloud.slots, std::vector<GrainSlot>(node.kind.count, GrainSlot::idle()));
  }
  EXPECT_TRUE(found);
}

// Equal bit for bit (the empty caches are NaNs).
bool same(const UnisonVoice& a, const UnisonVoice& b) {
  // Comparing the bits lets two equal NaNs match, which == on doubles never does; it also tells
  // 0.0 from -0.0.
  const auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
  return bits(a.spread_position) == bits(b.spread_position) && bits(a.detune_cents) == bits(b.detune_cents) &&
         bits(a.detune_ratio) == bits(b.detune_ratio) && bits(a.pan) == bits(b.pan) &&
         bits(a.left_gain) == bits(b.left_gain) && bits(a.right_gain) == bits(b.right_gain) &&
         a.oscillator == b.oscillator;
}

TEST(VoiceStorage, UnisonLaneRecordsSpreadTheirOscillatorsAcrossTheField) {
  // A single lane sits in the centre. The spread 2 * k / (n - 1) - 1 used for more lanes would
  // divide by zero when n = 1.
  EXPECT_EQ(UnisonVoice::make(48000.0f, 1, 0, 1).spread_position, 0.0);
  const std::vector<UnisonVoice> three = lane_records(48000.0f, 2, 3);
  ASSERT_EQ(three.size(), 3u);
  EXPECT_EQ(three[0].spread_position, -1.0);
  EXPECT_EQ(three[1].spread_position, 0.0);
  EXPECT_EQ(three[2].spread_position, 1.0);
  EXPECT_EQ(lane_records(48000.0f, 0, 16)[5].spread_position, 2.0 * 5.0 / 15.0 - 1.0);
  const UnisonVoice v = three[2];
  // All 64 bits set is a NaN, which equals no number, so neither cached control can match a real
  // detune or pan value. The ratio and gains beside them start at 1.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(v.detune_cents), ~std::uint64_t{0});
  EXPECT_EQ(std::bit_cast<std::uint64_t>(v.pan), ~std::uint64_t{0});
  EXPECT_EQ(v.detune_ratio, 1.0);
  EXPECT_EQ(v.left_gain, 1.0);
  EXPECT_EQ(v.right_gain, 1.0);
  EXPECT_EQ(v.oscillator, Oscillator::make(48000.0f, 2));
  // Rates that are not finite or not above 8000 Hz run at 8000.
  for (float rate : {std::numeric_limits<float>::quiet_NaN(), 8000.0f, 100.0f, 0.0f, -48000.0f}) {
    EXPECT_EQ(UnisonVoice::make(rate, 1, 0, 2).oscillator, Oscillator::make(8000.0f, 1)) << rate;
  }
  // Just above the limit, the rate is kept as given and not rounded to 8000.
  EXPECT_EQ(UnisonVoice::make(8000.5f, 1, 0, 2).oscillator.sample_rate, 8000.5f);

  const Program unison = compiled(presets::modular_independent_unison());
  const VoiceStoragePlan plan = *VoiceStoragePlan::make(unison, 44100.0f);
  const VoiceStorage storage = VoiceStorage::build(unison, plan, 0, 44100.0f);
  bool found = false;
  for (std::size_t i = 0; i < storage.rows.size(); ++i) {
    const ExecutableNode& node = unison.record().nodes.nodes[i];
    if (node.kind.code != NodeKindCode::unison) continue;
    found = true;
    const std::vector<UnisonVoice> expected = lane_records(44100.0f, node.kind.selector, node.kind.count);
    const std::vector<UnisonVoice>& held =
        std::get<std::unique_ptr<UnisonAdapter>>(storage.rows[i].state.kernel)->voices;
    ASSERT_EQ(held.size(), expected.size());
    // The built node starts each lane's oscillator at its note-start phase
    // with the triangle integrator there; the rest is the lane record.
    for (std::size_t k = 0; k < held.size(); ++k) {
      UnisonVoice lane = expected[k];
      // The start phase is read from the built voice, so this test does not pin its value, only
      // that the triangle state agrees with it.
      const float p = held[k].oscillator.phase;
      lane.oscillator.phase = p;
      // A triangle over one cycle: phase 0 gives -1, 0.25 gives 0, 0.5 gives 1 and 0.75 gives 0
      // again.
      lane.oscillator.triangle_state = 1.0f - 4.0f * std::abs(p - 0.5f);
      EXPECT_TRUE(same(held[k], lane)) << k;
    }
  }
  EXPECT_TRUE(found);
}

// A checkpoint copies an oscillator row only into a twin holding the same
// numerics, since the numerics decide which phase state the row holds.
TEST(VoiceStorageDeathTest, OscillatorRowCopiesOnlyUnderItsNumerics) {
  // Sets only what the copy test needs; the frequency serves as a mark that shows whether the
  // phase state was copied.
  auto oscillator = [](OscillatorNumerics numerics, double frequency) {
    NodeState s;
    s.family = NodeFamily::oscillator;
    OscillatorNodeState o;
    o.numerics = numerics;
    o.phase.frequency = frequency;
    s.kernel = o;
    return s;
  };
  NodeState twin = oscillator(OscillatorNumerics::wide, 0.0);
  state_copy::copy_node_state(twin, oscillator(OscillatorNumerics::wide, 0.25));
  EXPECT_EQ(std::get<OscillatorNodeState>(twin.kernel).phase.frequency, 0.25);
  // Each pair is the receiving numerics, then the source's. Even wide_narrow and wide do not mix.
  const std::pair<OscillatorNumerics, OscillatorNumerics> pairs[] = {
      {OscillatorNumerics::ordinary, OscillatorNumerics::accurate},
      {OscillatorNumerics::wide_narrow, OscillatorNumerics::wide},
      {OscillatorNumerics::wide, OscillatorNumerics::ordinary},
  };
  for (const auto& [to, from] : pairs) {
    // The statement runs in a child process, so the stop ends only that child and the loop goes on
    // to the next pair.
    EXPECT_DEATH(
        {
          NodeState t = oscillator(to, 0.0);
          state_copy::copy_node_state(t, oscillator(from, 0.5));
        },
        "checkpoint oscillator numerics");
  }
}

}  // namespace
}  // namespace qz::synth
