/*
 * Runs the 28 factory builders through one table and checks their patches at three depths. The
 * first test builds each patch twice, compares the results and sends one through JSON and back.
 * The middle tests look at single patches: node order, differences between sibling variants,
 * unconnected nodes and exact binary32 values, with helpers that look nodes up by id. The last
 * test compiles the whole table and compares storage figures with a second table walked in step
 * with the first, so adding, moving or changing a patch means bringing both tables into line.
 */
#include "synth-core/modular/presets/presets.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "synth-core/modular/compile/compile.hpp"
#include "synth-core/voice/voice_storage.hpp"

namespace qz::synth::modular::presets {
namespace {

struct Factory {
  std::size_t index;
  std::string_view name;
  // A bare function pointer carries no argument, so builders that take one get a wrapper below.
  Patch (*build)();
};

Patch polar() { return spectral_morph(SpectralInterpolation::polar); }
Patch cartesian() { return spectral_morph(SpectralInterpolation::cartesian); }
Patch gated() { return multi_segment_motion(FunctionGeneratorMode::gated); }
Patch one_shot() { return multi_segment_motion(FunctionGeneratorMode::one_shot); }

// Rows stand in library order, because CompiledPlansArePinned pairs them by position with
// kPinnedPlans. A row too many does not compile; a missing one leaves a zeroed row at the end,
// whose null build the tests would call.
constexpr Factory kFactories[kFactoryPatches] = {
    {0, "Modular warm poly", modular_warm_poly},
    {1, "Modular phase bell", modular_phase_bell},
    {2, "Modular spectrum pad", modular_spectrum_pad},
    {3, "Modular driven ladder", modular_driven_ladder},
    {4, "Modular spectral voice", modular_spectral_voice},
    {5, "Modular state-variable voice", modular_state_variable_voice},
    {6, "Modular additive glass", modular_additive_glass},
    {7, "Modular evolving additive contours", modular_evolving_additive_contours},
    {8, "Modular spectral morph Polar", polar},
    {9, "Modular spectral morph Cartesian", cartesian},
    {10, "Modular stereo sample loop", modular_stereo_sample_loop},
    {11, "Modular stereo grain cloud", modular_stereo_grain_cloud},
    {12, "Modular independent unison", modular_independent_unison},
    {13, "Monophonic stacked lead", monophonic_stacked_lead},
    {14, "Modular Gated multi-segment motion", gated},
    {15, "Modular OneShot multi-segment motion", one_shot},
    {16, "Modular colored noise", modular_colored_noise},
    {17, "Modular physical-Hz noise", modular_physical_hz_noise},
    {18, "Modular Exponential slew sequence", slew_sequence},
    {19, "Sequential pitch routing", sequential_pitch_routing},
    {20, "Three-row control sequence", three_row_control_sequence},
    {21, "Delayed pulse contours", delayed_pulse_contours},
    {22, "Clocked control bank", clocked_control_bank},
    {23, "Fractional sync lead", fractional_sync_lead},
    {24, "Shared-phase wave blend", shared_phase_wave_blend},
    {25, "Folded sine contours", folded_sine_contours},
    {26, "Modulated partial contours", modulated_partial_contours},
    {27, "Project-synced eight-step sequence", project_synced_eight_step_sequence},
};

std::vector<NodeId> ids(const Patch& p) {
  std::vector<NodeId> out;
  for (const NodeSpec& n : p.nodes) out.push_back(n.id);
  return out;
}

// Reads the stored entry, not a default: an absent entry or node records a failure and comes back
// as NaN. NaN equals nothing, so a caller's EXPECT_EQ fails too, but an EXPECT_NE would pass.
float value(const Patch& p, NodeId id, std::string_view parameter) {
  for (const NodeSpec& n : p.nodes) {
    if (n.id != id) continue;
    auto v = n.parameters.find(target(parameter));
    EXPECT_TRUE(v.has_value()) << id << " " << parameter;
    return v ? v->as_binary32() : std::nanf("");
  }
  ADD_FAILURE() << "no node " << id;
  return std::nanf("");
}

// Looks at both ends of cables and of parameter modulations. Macro routes do not count, so a node
// reached by a macro alone reads as unconnected.
bool node_is_connected(const Patch& p, NodeId id) {
  for (const Cable& c : p.cables) {
    if (c.from.node == id || c.to.node == id) return true;
  }
  for (const ParameterModulation& m : p.modulations) {
    if (m.from.node == id || m.target.node == id) return true;
  }
  return false;
}

TEST(FactoryPatches, EachBuilderGivesItsNamedPatchEqualOnEveryCallAndTheDocumentRulesAcceptIt) {
  for (const Factory& f : kFactories) {
    const Patch a = f.build();
    // Building again catches state carried over from one call to the next.
    EXPECT_EQ(a, f.build()) << f.index;
    EXPECT_EQ(a.name, f.name) << f.index;
    EXPECT_EQ(a.schema_version, 27u);
    EXPECT_EQ(a.control_precision, ControlPrecision::precise);
    EXPECT_EQ(a.mapping_precision, Precision::legacy_f32);
    EXPECT_FALSE(a.control_memory.has_value());
    // Macro ids must run 0, 1, 2 in list order, so inserting a macro means renumbering those after
    // it.
    for (std::size_t m = 0; m < a.macros.size(); ++m) EXPECT_EQ(a.macros[m].id, m) << f.index;
    // Written and read back through the document rules, unchanged.
    auto bytes = a.to_json();
    ASSERT_TRUE(bytes) << f.index;
    auto read = Patch::from_json(*bytes);
    ASSERT_TRUE(read) << f.index << ": " << message(read.error());
    EXPECT_EQ(*read, a) << f.index;
  }
}

TEST(FactoryPatches, WarmPolyFrame) {
  const Patch p = modular_warm_poly();
  EXPECT_EQ(ids(p), (std::vector<NodeId>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(p.cables.size(), 5u);
  ASSERT_EQ(p.macros.size(), 1u);
  EXPECT_EQ(p.macros[0].name, "Brightness");
  // Node 4 stands at index 3, as the id check above shows. It must have no cutoff entry at all:
  // storing the default explicitly would still change the patch.
  EXPECT_FALSE(p.nodes[3].parameters.find(target("cutoff")).has_value());
  EXPECT_EQ(p.cables[3], cable(5, 0, 4, 1, 30.0f));
  EXPECT_EQ(p.voice, (VoiceConfig{AdsrConfig{5, 150, 0.7f, 250}, 1, 0.5f}));
}

// In each pair, one patch gets its sibling's name and node kind and the whole patches are then
// compared, so a difference anywhere else fails. A kind has to be checked before it is
// overwritten.
TEST(FactoryPatches, VariantsDifferOnlyWhereTheirArgumentOrKindDoes) {
  Patch gated_patch = gated();
  Patch one = one_shot();
  EXPECT_EQ(one.nodes[4].kind, NodeKind::function_generator(6, FunctionGeneratorMode::one_shot));
  one.name = gated_patch.name;
  one.nodes[4].kind = gated_patch.nodes[4].kind;
  EXPECT_EQ(one, gated_patch);

  Patch c = cartesian();
  c.name = "Modular spectral morph Polar";
  c.nodes[0].kind = NodeKind::spectral_morph(32, SpectrumId{1}, SpectralInterpolation::polar);
  EXPECT_EQ(c, polar());

  Patch physical = modular_physical_hz_noise();
  EXPECT_EQ(physical.nodes[0].kind, NodeKind::physical_noise(17));
  physical.name = "Modular colored noise";
  physical.nodes[0].kind = NodeKind::colored_noise(17);
  EXPECT_EQ(physical, modular_colored_noise());
}

TEST(FactoryPatches, NodeListOrders) {
  EXPECT_EQ(ids(shared_phase_wave_blend()), (std::vector<NodeId>{1, 3, 4, 5, 6}));
  // put_node keeps a replaced node's place, push_back adds at the end and remove_node leaves a
  // gap. Here the warm poly's 1 to 6 gain 7 and 8 and lose 2.
  EXPECT_EQ(ids(folded_sine_contours()), (std::vector<NodeId>{1, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(ids(modular_spectrum_pad()), (std::vector<NodeId>{1, 2, 3, 4, 6}));
  EXPECT_EQ(ids(polar()), (std::vector<NodeId>{1, 2, 3}));
  EXPECT_EQ(ids(modular_phase_bell()), (std::vector<NodeId>{1, 2, 3, 4, 5, 6, 7}));
}

// An unconnected node still counts in the compiled plan: fractional_sync_lead adds node 7 to the
// warm poly's six, and row 23 of kPinnedPlans has 7 nodes. Dropping such a node would move the
// figures.
TEST(FactoryPatches, PerformanceNodesAreUnconnectedExceptInTheRoutingPatch) {
  EXPECT_FALSE(node_is_connected(three_row_control_sequence(), 10));
  EXPECT_FALSE(node_is_connected(delayed_pulse_contours(), 10));
  EXPECT_FALSE(node_is_connected(clocked_control_bank(), 10));
  EXPECT_FALSE(node_is_connected(fractional_sync_lead(), 7));
  EXPECT_TRUE(node_is_connected(sequential_pitch_routing(), 12));
}

TEST(FactoryPatches, ModulatedPartialContoursSetsOnlyThePartialsItNames) {
  const Patch p = modulated_partial_contours();
  const NodeSpec& source = p.nodes[0];
  EXPECT_EQ(source.kind, NodeKind::additive(64));
  for (const ParameterEntry& e : source.parameters.entries()) {
    // Picks the per-partial entries by code, which relies on those codes standing from
    // partial_ratio on in the enum. Among indices 0 to 62 the one entry allowed is the level of
    // partial 0; index 63, the last of the 64, is outside this check.
    if (e.target.code >= ParameterCode::partial_ratio && e.target.index < 63) {
      EXPECT_EQ(e.target, ParameterTarget::partial_level(0)) << e.target.debug_name();
    }
  }
  EXPECT_EQ(p.modulations.size(), 3u);
  EXPECT_EQ(p.voice.envelope.release_ms, 1200.0f);
}

TEST(FactoryPatches, AdditivePartialsInBinary32Arithmetic) {
  const Patch glass = modular_additive_glass();
  // Key names count partials from 01 and ParameterTarget from 0, so partial_level_02 is
  // partial_level(1). The comparisons are exact, since reordering the arithmetic can change the
  // last bit.
  EXPECT_EQ(value(glass, 1, "partial_ratio_01"), 1.0003499f);
  EXPECT_EQ(value(glass, 1, "partial_level_01"), 0.4f);
  EXPECT_EQ(value(glass, 1, "partial_phase_01"), 0.0f);
  EXPECT_EQ(value(glass, 1, "partial_ratio_02"), 2.002798f);
  EXPECT_EQ(value(glass, 1, "partial_level_02"), 0.15157166f);
  EXPECT_EQ(value(glass, 1, "partial_phase_02"), 0.07f);
  EXPECT_EQ(value(glass, 1, "partial_ratio_32"), 41.928547f);
  EXPECT_EQ(value(glass, 1, "partial_level_32"), 0.0031250003f);
  // Guards the rounding itself: the stored level lies slightly above 0.003125, so tidying it to
  // the round number must fail.
  EXPECT_NE(value(glass, 1, "partial_level_32"), 0.003125f);
  EXPECT_EQ(value(glass, 1, "partial_phase_32"), 0.07f);
  ASSERT_EQ(glass.macros[0].routes.size(), 31u);
  EXPECT_EQ(glass.macros[0].routes[0].target.parameter, ParameterTarget::partial_level(1));
  EXPECT_EQ(glass.macros[0].routes[0].depth, MappingScalar::binary32(0.15f));

  const Patch evolving = modular_evolving_additive_contours();
  // Partial 02 has index 1 in the builder: delay 4 x (1 mod 4) = 4, attack 0.3 + 2 = 2.3, hold 1
  // mod 5 = 1, decay 5 + 40 = 45, sustain 0.6 / sqrt(2) + 0.2 = 0.624, release 4 + 80 = 84.
  EXPECT_EQ(value(evolving, 1, "partial_delay_02"), 4.0f);
  EXPECT_EQ(value(evolving, 1, "partial_attack_02"), 2.3f);
  EXPECT_EQ(value(evolving, 1, "partial_hold_02"), 1.0f);
  EXPECT_EQ(value(evolving, 1, "partial_decay_02"), 45.0f);
  EXPECT_EQ(value(evolving, 1, "partial_sustain_02"), 0.6242641f);
  EXPECT_EQ(value(evolving, 1, "partial_release_02"), 84.0f);
  // At index 31 the remainders have wrapped, giving delay 4 x 3 = 12 and hold 1, while decay has
  // grown to 155 + 40 = 195 and release to 124 + 80 = 204.
  EXPECT_EQ(value(evolving, 1, "partial_delay_32"), 12.0f);
  EXPECT_EQ(value(evolving, 1, "partial_attack_32"), 11.3f);
  EXPECT_EQ(value(evolving, 1, "partial_hold_32"), 1.0f);
  EXPECT_EQ(value(evolving, 1, "partial_decay_32"), 195.0f);
  EXPECT_EQ(value(evolving, 1, "partial_sustain_32"), 0.30606604f);
  EXPECT_EQ(value(evolving, 1, "partial_release_32"), 204.0f);
  EXPECT_EQ(evolving.voice.envelope.release_ms, 400.0f);

  // The morphs keep the restart control and the eleven contour controls of
  // every partial, nothing else.
  const Patch morph = polar();
  EXPECT_EQ(morph.nodes[0].parameters.size(), 1u + 11u * 32u);
  // Uses find directly, because value() would report the expected absence as a failure.
  EXPECT_FALSE(morph.nodes[0].parameters.find(target("partial_ratio_01")).has_value());
  EXPECT_EQ(value(morph, 1, "partial_sustain_32"), 0.30606604f);
}

TEST(FactoryPatches, GeneratedAssets) {
  const WavetableSpec table = wavetable_bank();
  ASSERT_EQ(table.frames.size(), 3u);
  // Sample 512 is a quarter of the 2048-sample cycle, where a single sine harmonic of peak 0.5
  // reaches its top.
  EXPECT_EQ(table.frames[0][512], 0.5f);
  for (const auto& frame : table.frames) {
    ASSERT_EQ(frame.size(), 2048u);
    EXPECT_EQ(frame[0], 0.0f);
  }

  const SpectrumSpec spectrum = spectrum_bank();
  ASSERT_EQ(spectrum.frames.size(), 5u);
  const SpectralPartial first = spectrum.frames[0][0];
  EXPECT_EQ(first.ratio, 1.0f);
  // 0.4 x -0.3 rounded in binary32: the nearest value to -0.12 is one
  // step away.
  EXPECT_EQ(first.level, 0.4f * -0.3f);
  EXPECT_EQ(first.level, -0.120000005f);
  EXPECT_EQ(first.phase, 0.0f);
  // The equality above holds for -0 as well as +0, so the sign needs its own check.
  EXPECT_TRUE(std::signbit(first.phase));
  for (std::size_t f = 0; f < 5; ++f) {
    ASSERT_EQ(spectrum.frames[f].size(), 32u);
    for (std::size_t a = 0; a < 32; ++a) {
      // Compared by bits below for the same reason: the middle frame has +0 in all 32 places, the
      // two frames before it have -0 at partials 0, 7, 14, 21 and 28.
      const float phase = spectrum.frames[f][a].phase;
      if (f == 2) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(phase), 0u) << a;
      } else if (f < 2 && a % 7 == 0) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(phase), 0x80000000u) << f << " " << a;
      }
    }
  }

  const SampleSpec sample = synthetic_sample_asset();
  // 0.5 s x 48000 Hz x 2 channels = 48000 values, so the size counts both channels.
  ASSERT_EQ(sample.pcm.size(), 48000u);
  EXPECT_EQ(sample.pcm[0], 0.0f);
  EXPECT_EQ(sample.pcm[1], 0.06406231f);
  float peak = 0;
  for (float v : sample.pcm) peak = std::max(peak, std::fabs(v));
  EXPECT_LT(peak, 0.26f);
  EXPECT_EQ(modular_stereo_sample_loop().samples[0], sample);
}

// The compiled plan of every factory patch: node count, the program
// storage (bytes, allocations), the signal count and one voice's storage
// at 48000 Hz (bytes, allocations). A change in list order or in a value's
// presence moves these figures.
struct PinnedPlan {
  std::size_t index;
  std::size_t nodes;
  std::uint64_t bytes;
  std::uint64_t allocations;
  std::uint64_t signals;
  std::uint64_t voice_bytes;
  std::uint64_t voice_allocations;
};

// The program bytes follow the length of the patch name too: rows 8 and 9 differ by 4, as Polar
// and Cartesian do in letters, rows 14 and 15 by 2 (Gated, OneShot), rows 16 and 17 by 4 (colored,
// physical-Hz). Expect a new figure after a rename.
constexpr PinnedPlan kPinnedPlans[] = {
    {0, 6, 5387, 32, 7, 2607, 19},     {1, 7, 5875, 35, 8, 2935, 18},     {2, 5, 29796, 35, 6, 2215, 16},
    {3, 6, 5738, 35, 14, 3071, 19},    {4, 6, 6552, 34, 21, 5607, 19},    {5, 6, 5889, 36, 13, 2819, 19},
    {6, 2, 8370, 17, 3, 23639, 13},    {7, 2, 14014, 17, 3, 23639, 13},   {8, 3, 13362, 28, 4, 19407, 15},
    {9, 3, 13366, 28, 4, 19407, 15},   {10, 2, 195723, 21, 6, 1191, 11},  {11, 2, 195970, 21, 7, 37379, 14},
    {12, 2, 4051, 18, 12, 3911, 12},   {13, 2, 4048, 18, 12, 4015, 13},   {14, 6, 6462, 38, 15, 5175, 20},
    {15, 6, 6464, 38, 15, 5175, 20},   {16, 2, 3426, 17, 5, 4071, 11},    {17, 2, 3430, 17, 5, 4071, 11},
    {18, 8, 6995, 44, 14, 4367, 23},   {19, 12, 10013, 59, 40, 8195, 29}, {20, 10, 8997, 49, 35, 6703, 26},
    {21, 10, 7742, 47, 25, 6299, 26},  {22, 10, 7638, 45, 27, 5403, 26},  {23, 7, 6266, 36, 23, 3343, 20},
    {24, 5, 5576, 34, 16, 2607, 18},   {25, 7, 6244, 42, 11, 3303, 25},   {26, 8, 10409, 47, 9, 44687, 34},
    {27, 18, 10832, 70, 40, 7151, 43},
};

TEST(FactoryPatches, CompiledPlansArePinned) {
  std::size_t pinned = 0;
  for (const Factory& f : kFactories) {
    auto program = compile::compile_patch(f.build(), nullptr);
    ASSERT_TRUE(program) << f.index << ": " << message(program.error());
    const PinnedPlan& plan = kPinnedPlans[pinned++];
    // Stops the test once the tables fall out of step, since later figures would be compared with
    // another patch's.
    ASSERT_EQ(plan.index, f.index);
    const ProgramRecord& r = program->record();
    EXPECT_EQ(r.nodes.nodes.size(), plan.nodes) << f.index;
    EXPECT_EQ(r.storage.total, (dsp::StorageSize{plan.bytes, plan.allocations})) << f.index;
    EXPECT_EQ(r.nodes.signal_count, plan.signals) << f.index;
    auto voice = VoiceStoragePlan::make(*program, 48000.0f);
    ASSERT_TRUE(voice) << f.index;
    EXPECT_EQ(voice->total, (dsp::StorageSize{plan.voice_bytes, plan.voice_allocations})) << f.index;
  }
  // Catches rows left over in kPinnedPlans, which the loop would not reach.
  EXPECT_EQ(pinned, std::size(kPinnedPlans));
}

}  // namespace
}  // namespace qz::synth::modular::presets
