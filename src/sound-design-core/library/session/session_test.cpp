/*
 * Checks the session library from the patch down to the voice storage compiled from it. The first
 * tests build every index, compare repeated builds and send each patch through JSON and back.
 * Others pin node order, cables and selected values, which shows whether a builder replaced,
 * appended or removed something, and test the voice helpers directly, including their stops. The
 * last test compiles the session sounds and compares node counts, bytes and allocations with a
 * table, so a change to a builder or to the compiler's storage needs that table updated.
 */
#include "sound-design-core/library/session/session.hpp"

#include <gtest/gtest.h>

#include <string>

#include "sound-design-core/program/catalog.hpp"
#include "base/testing/allocation_counter.hpp"
#include "synth-core/modular/compile/compile.hpp"
#include "synth-core/voice/voice_storage.hpp"

namespace qz::sound_design::library::session {
namespace {

namespace presets = synth::modular::presets;
using synth::NodeId;
using synth::Patch;

LibraryIndex at(std::size_t i) { return static_cast<LibraryIndex>(i); }

// Returns the ids in stored order, unsorted, because the tests below use the position to tell a
// node replaced in place from one appended at the end.
std::vector<NodeId> ids(const Patch& p) {
  std::vector<NodeId> out;
  for (const synth::NodeSpec& n : p.nodes) out.push_back(n.id);
  return out;
}

float value(const Patch& p, NodeId id, std::string_view parameter) {
  for (const synth::NodeSpec& n : p.nodes) {
    if (n.id == id) return n.parameters.find(presets::target(parameter)).value().as_binary32();
  }
  // Records a failure without ending the test; the 0 afterwards only gives the caller something to
  // compare.
  ADD_FAILURE() << "no node " << id;
  return 0;
}

bool has_performance_node(const Patch& p) {
  for (const synth::NodeSpec& n : p.nodes) {
    if (n.kind.code == synth::NodeKindCode::performance) return true;
  }
  return false;
}

TEST(SessionLibrary, EveryIndexBuildsEqualPatchesThatTheDocumentRulesAccept) {
  for (std::size_t i = 0; i < kLibrarySounds; ++i) {
    const Patch p = SessionLibrary::build(at(i));
    // Building a second time shows that no call leaves anything behind that changes the next one.
    EXPECT_EQ(p, SessionLibrary::build(at(i))) << i;
    auto bytes = p.to_json();
    // ASSERT rather than EXPECT, because the next step dereferences the result.
    ASSERT_TRUE(bytes) << i;
    auto read = Patch::from_json(*bytes);
    ASSERT_TRUE(read) << i << ": " << message(read.error());
    EXPECT_EQ(*read, p) << i;
    // Factory patches take part in the round trip only; the name, macro and content rules below
    // hold for session sounds.
    if (i < kFirstSessionSound) continue;
    EXPECT_EQ(p.name, kLocalCatalog[i].display_name) << i;
    ASSERT_EQ(p.macros.size(), 2u) << i;
    for (std::uint32_t m = 0; m < 2; ++m) {
      EXPECT_EQ(p.macros[m].id, m);
      EXPECT_EQ(p.macros[m].value, synth::MappingScalar::binary32(0.0f));
    }
    EXPECT_EQ(p.voice.velocity_amount, 1.0f);
    // Night Ferry is the one session sound that must carry wavetables. For its index the right
    // side is false, so the list may not be empty; for the others it must be.
    EXPECT_EQ(p.wavetables.empty(), at(i) != LibraryIndex::night_ferry) << i;
    EXPECT_TRUE(p.spectra.empty() && p.samples.empty()) << i;
  }
  // The factory patches keep their own names ("Modular warm poly" for
  // "Classic subtractive").
  EXPECT_EQ(SessionLibrary::build(LibraryIndex::init), presets::modular_warm_poly());
  // Guards against the polar and cartesian cases being swapped in the switch.
  EXPECT_EQ(SessionLibrary::build(LibraryIndex::spectral_cartesian),
            presets::spectral_morph(synth::SpectralInterpolation::cartesian));
}

TEST(SessionLibrary, NodeOrdersAndRemovedPerformanceNodes) {
  const Patch split = SessionLibrary::build(LibraryIndex::split_rail);
  // Node 2 comes last because the folded preset has none and put_node appended it.
  EXPECT_EQ(ids(split), (std::vector<NodeId>{1, 3, 4, 5, 6, 7, 8, 2}));
  EXPECT_EQ(split.cables.back(), presets::cable(2, 0, 3, 1));
  // The scale of 26 is the depth passed to filter_envelope, written into a cable that the preset
  // already had.
  EXPECT_EQ(split.cables[2], presets::cable(5, 0, 4, 1, 26.0f));

  const Patch ferry = SessionLibrary::build(LibraryIndex::night_ferry);
  EXPECT_EQ(ids(ferry), (std::vector<NodeId>{1, 2, 3, 4, 6, 5}));
  // The first three cables are those left after the erase in night_ferry; the other four follow in
  // the order in which they were pushed.
  EXPECT_EQ(ferry.cables, (std::vector<synth::Cable>{presets::cable(1, 0, 3, 0), presets::cable(2, 0, 3, 1),
                                                     presets::cable(4, 0, 1, 4), presets::cable(4, 0, 2, 4, -1.0f),
                                                     presets::cable(3, 0, 5, 0), presets::cable(5, 0, 6, 0),
                                                     presets::cable(4, 0, 5, 1, 22.0f)}));

  EXPECT_FALSE(has_performance_node(SessionLibrary::build(LibraryIndex::sync_flare)));
  EXPECT_FALSE(has_performance_node(SessionLibrary::build(LibraryIndex::skip_circuit)));
  // Shows that the sync preset does contain a performance node, so its absence from sync_flare
  // comes from the removal and not from the preset.
  EXPECT_TRUE(has_performance_node(presets::fractional_sync_lead()));
}

TEST(SessionLibrary, SoundValuesAsBuilt) {
  const Patch halo = SessionLibrary::build(LibraryIndex::halo_strings);
  // Release is 0.82 times decay: the fifth row of the halo layer decays in 1220, giving 1000.4,
  // which as a float is the literal here. The second row gives 1440 * 0.82 = 1180.8.
  EXPECT_EQ(value(halo, 1, "partial_release_05"), 1000.39996f);
  EXPECT_EQ(value(halo, 1, "partial_release_02"), 1180.8f);
  // Level and retrigger make 2, and each of the six partials has 7 parameters, so 44 in total. A
  // leftover from the replaced oscillator would raise the count.
  EXPECT_EQ(halo.nodes[0].parameters.size(), 2u + 7u * 6u);
  EXPECT_EQ(halo.modulations.size(), 2u);
  EXPECT_EQ(halo.modulations[1], presets::modulation(7, 0, 1, "partial_level_05", 0.072f));

  const Patch dub = SessionLibrary::build(LibraryIndex::dub_anchor);
  EXPECT_EQ(dub.play_mode, presets::monophonic_stacked_lead().play_mode);
  // Comes from the ladder preset, as weight_pluck sets no quality of its own.
  EXPECT_EQ(dub.quality, synth::RenderQuality::x4);
  EXPECT_EQ(value(dub, 4, "output_gain"), -5.0f);
  EXPECT_EQ(value(dub, 4, "cutoff"), 187.0f);
  EXPECT_EQ(value(dub, 5, "release"), 80.0f);
  EXPECT_EQ(dub.voice, (synth::VoiceConfig{synth::AdsrConfig{3, 395, 0.58f, 128}, 1, 1.16f}));
  ASSERT_EQ(dub.macros[1].routes.size(), 3u);
  EXPECT_EQ(dub.macros[1].name, "Pluck");

  const Patch jet = SessionLibrary::build(LibraryIndex::jet_bloom);
  // Position 3 still holds node 4, so put_node swapped the preset's filter for the highpass in
  // place.
  EXPECT_EQ(jet.nodes[3].kind, synth::NodeKind::filter(synth::FilterMode::highpass));
  EXPECT_EQ(value(jet, 4, "key_tracking"), 0.28f);
  EXPECT_EQ(value(jet, 4, "resonance"), 0.49f);
  EXPECT_EQ(jet.cables.back(), presets::cable(7, 0, 4, 1, 8.0f));

  const Patch tines = SessionLibrary::build(LibraryIndex::felt_tines);
  EXPECT_EQ(ids(tines), (std::vector<NodeId>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(value(tines, 4, "release"), 85.0f);
  EXPECT_EQ(value(tines, 1, "phase_mod_depth"), 1.35f);
}

TEST(SessionLibraryDeathTest, BuildersGuardTheWarmPolyLayout) {
  Patch bell = presets::modular_phase_bell();
  EXPECT_DEATH(voice::factory_node(bell, 9, {{"level", 1.0f}}), "factory node");
  // The bell preset has nodes 4 and 5, so both value writes succeed and the stop comes from the
  // search for a cable from 5 to 4. The death check runs its statement in a child process, so bell
  // itself is unchanged.
  EXPECT_DEATH(voice::filter_envelope(bell, 1000, 0.1f, 10, {1, 2, 0.5f, 3}), "filter envelope");
}

TEST(SessionLibrary, VoiceBuildersWriteTheirValuesInOrder) {
  const synth::NodeSpec osc = voice::oscillator_node(2, synth::Waveform::pulse, 12, -5, 0.17f);
  EXPECT_EQ(osc.kind, synth::NodeKind::oscillator(synth::Waveform::pulse));
  ASSERT_EQ(osc.parameters.size(), 3u);
  EXPECT_EQ(osc.parameters.find(presets::target("coarse"))->as_binary32(), 12.0f);
  const synth::NodeSpec lfo = voice::lfo_node(7, 4.4f, 0.39f);
  EXPECT_EQ(lfo.kind, synth::NodeKind::lfo(synth::LfoShape::sine));
  EXPECT_EQ(lfo.parameters.find(presets::target("rate"))->as_binary32(), 4.4f);
  Patch p = presets::modular_warm_poly();
  voice::filter_envelope(p, 770, 0.27f, 15, {64, 260, 0.56f, 180});
  EXPECT_EQ(p.cables[3].scale, synth::MappingScalar::binary32(15));
  EXPECT_EQ(value(p, 5, "release"), 180.0f);
  // An existing value is replaced in place.
  voice::factory_node(p, 4, {{"key_tracking", 0.25f}});
  // The three are cutoff, resonance and key_tracking; a fourth would mean that the write had added
  // a duplicate.
  EXPECT_EQ(p.nodes[3].parameters.size(), 3u);
  EXPECT_EQ(value(p, 4, "key_tracking"), 0.25f);
}

// The compiled plans of the session sounds: node count, program storage
// and one voice's storage.
struct PinnedPlan {
  std::size_t index;
  std::size_t nodes;
  std::uint64_t bytes;
  std::uint64_t allocations;
  std::uint64_t voice_bytes;  // one voice at 48000 Hz
  std::uint64_t voice_allocations;
};

// One row per session sound in ascending index order, with fields in the order of the struct. The
// first row reads: index 28, 8 nodes, 6683 program bytes in 44 allocations, 3583 voice bytes in
// 24.
constexpr PinnedPlan kPinnedPlans[] = {
    {28, 8, 6683, 44, 3583, 24},  {29, 7, 6383, 44, 3499, 29},  {30, 6, 5945, 35, 3175, 20},
    {31, 8, 6978, 46, 3791, 27},  {32, 7, 6386, 44, 3603, 30},  {33, 6, 6282, 40, 3267, 24},
    {34, 6, 30779, 43, 2639, 19}, {35, 7, 7393, 44, 11671, 32}, {36, 18, 11205, 73, 7151, 43},
    {37, 9, 8962, 49, 6383, 26},  {38, 7, 7319, 41, 11427, 28}, {39, 7, 6193, 40, 3087, 25},
};

TEST(SessionLibrary, CompiledPlansArePinned) {
  std::size_t pinned = 0;
  for (std::size_t i = kFirstSessionSound; i < kLibrarySounds; ++i) {
    auto program = synth::compile::compile_patch(SessionLibrary::build(at(i)), nullptr);
    ASSERT_TRUE(program) << i << ": " << message(program.error());
    const PinnedPlan& plan = kPinnedPlans[pinned++];
    // The rows are read in step with the loop, so this catches a row that is missing or out of
    // order before its numbers are compared with the wrong sound.
    ASSERT_EQ(plan.index, i);
    const auto& r = program->record();
    EXPECT_EQ(r.nodes.nodes.size(), plan.nodes) << i;
    EXPECT_EQ(r.storage.total, (dsp::StorageSize{plan.bytes, plan.allocations})) << i;
    // One voice builds exactly its planned storage.
    auto voice = synth::VoiceStoragePlan::make(*program, 48000.0f);
    ASSERT_TRUE(voice) << i;
    std::size_t allocations = 0;
    {
      // Counts this thread's allocations while the storage is built. The count is read before the
      // EXPECT below, so whatever the comparison allocates is not included.
      base::testing::AllocationScope scope(base::testing::Counted::ThisThread);
      const synth::VoiceStorage storage = synth::VoiceStorage::build(*program, *voice, 1, 48000.0f);
      allocations = scope.allocations();
      EXPECT_EQ(storage.held(), voice->total) << i;
    }
    EXPECT_EQ(allocations, voice->total.allocations) << i;
    EXPECT_EQ(voice->total, (dsp::StorageSize{plan.voice_bytes, plan.voice_allocations})) << i;
  }
  // Catches surplus rows at the end of the table, which the loop would not reach.
  EXPECT_EQ(pinned, std::size(kPinnedPlans));
}

}  // namespace
}  // namespace qz::sound_design::library::session
