/*
 * Runs reachability::admit_section_sources on generated and hand-built songs and checks the bass
 * it returns, the sources it rewrites and the text of its refusals. slow_chart composes a section
 * twice, once for the source and once for the maximum-clock reference, and run_every_style feeds
 * both into the admission and compares the played occurrences with the rewritten source. The
 * catalog tests differ in tempo, section order, chords and style filter. FixedSources replaces
 * composition with literal notes, so that the reference check and the bass touch can be tested
 * alone. The last two tests call collect_hand_shifts and omission_notice directly.
 */
#include "arranger-core/accompaniment/section_arrangement/bass_repair/reachability.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <limits>
#include <string_view>
#include <map>
#include <string>
#include <vector>

#include "arranger-core/accompaniment/generate/engine/compatibility.hpp"
#include "arranger-core/accompaniment/section_arrangement/bass_repair/test_fixtures.hpp"
#include "arranger-core/accompaniment/section_arrangement/section_sources.hpp"
#include "arranger-core/style/registry.hpp"

namespace qz::arranger {
namespace {

using namespace bass_repair_testing;

// A slow chart of two sections, A (two bars) and B (two bars), played in
// the given order; every section is composed once at the style's minimum
// tempo and once at the maximum clock for the reference.
struct SlowChart {
  sequencer::Song song;
  // Compiled from `song` by the play order; the admission reads the song and the occurrences in
  // here, not the chart itself.
  sequencer::CompiledPerformance performance;
  std::map<std::string, Accompaniment> sources;
  std::map<std::string, std::vector<PartEvent>> reference;
  float max_clock = 0.0f;
};

using Changes = std::array<std::string_view, 4>;

// Builds the inputs of one admission. The notes are composed no slower than the style's minimum
// and then labelled with the requested tempo: with a minimum of 70 and a tempo of 30, the plan is
// generated at 70 and its tempo is set to 30. A failing step returns an error instead of a partial
// chart.
Result<SlowChart, AccompanimentError> slow_chart(const StyleManifest& style, float tempo,
                                                 const std::vector<std::string>& order, const Changes& changes) {
  SlowChart chart;
  chart.song = testing::chart(
      4, 4, 480, 7680,
      {{changes[0], 0, 1920}, {changes[1], 1920, 1920}, {changes[2], 3840, 1920}, {changes[3], 5760, 1920}});
  chart.song.tempo_bpm = tempo;
  chart.song.sections = {{"A", "Verse", 0, 3840, 1.0f, 0}, {"B", "Chorus", 3840, 7680, 1.0f, 1}};
  sequencer::PerformanceSequence sequence;
  // The step id carries the position, so a section played twice still gets distinct steps: A, B, A
  // becomes s0, s1, s2.
  for (std::size_t i = 0; i < order.size(); ++i) sequence.steps.push_back({"s" + std::to_string(i), order[i], 1});
  auto performed = sequencer::Song::compile_performance(chart.song, sequence);
  if (!performed) return std::unexpected(AccompanimentError::invalid_song_model("performance"));
  chart.performance = std::move(*performed);
  // A NaN maximum needs its own branch because std::min with NaN as its first argument returns
  // NaN. A maximum of 200 stays 200, and one of 400 is cut to 320.
  chart.max_clock = std::isnan(style.maximumBpm) ? 320.0f : std::min(style.maximumBpm, 320.0f);
  const GenerationStyle bound = compose::bind_generation_style(style.id, style);
  for (const char* id : {"A", "B"}) {
    auto source = section_plan::build_chart_source_timeline(chart.song, id);
    if (!source) return std::unexpected(source.error());
    sequencer::Song at_minimum = *source;
    at_minimum.tempo_bpm = std::max(tempo, style.minimumBpm);
    auto composed = compatibility::generate(at_minimum, bound, GenerationOptions{}, std::nullopt, 0, 1.0f);
    if (!composed) return std::unexpected(composed.error());
    composed->tempo = tempo;
    sequencer::Song fastest = *source;
    fastest.tempo_bpm = chart.max_clock;
    // The arguments match those of the call above, so the plan and its reference differ in the
    // clock they were composed at and in nothing else.
    auto reference = compatibility::generate(fastest, bound, GenerationOptions{}, std::nullopt, 0, 1.0f);
    if (!reference) return std::unexpected(reference.error());
    chart.reference[id] = reference->bass_events;
    chart.sources[id] = std::move(*composed);
  }
  return chart;
}

// The notes that start inside an occurrence, relative to its start.
std::vector<PartEvent> notes_of(const std::vector<PartEvent>& bass, const SectionOccurrence& o) {
  std::vector<PartEvent> out;
  for (PartEvent e : bass) {
    // The range is half-open: a note exactly on performance_end belongs to the next occurrence, so
    // back-to-back occurrences never both claim it.
    if (e.start < o.performance_start || e.start >= o.performance_end) continue;
    e.start -= o.performance_start;
    out.push_back(std::move(e));
  }
  return out;
}

// Every catalog style on a slow chart with a repeated section. Each
// admitted chart plays every occurrence of a section with the same notes:
// the repaired bass written back into the source. Refusals must be the
// repair's own; they are counted by reason and printed.
struct SlowChartRun {
  std::size_t runs = 0;
  std::size_t admitted = 0;
  std::map<std::string, std::size_t> refusals;
  std::vector<std::string> refused_styles;
};

// Every repairable catalog style, or only the named ones when `only` is
// not empty.
SlowChartRun run_every_style(float below_minimum, const std::vector<std::string>& order, const Changes& changes,
                             const std::vector<std::string_view>& only = {}) {
  SlowChartRun run;
  for (const StyleManifest& style : registry::builtin_manifests()) {
    // Styles dropped here do not count as runs, which is why the tests also check the number of
    // runs or admissions.
    if (!style.catalogRecipe || style.recipeRevision != kRepairableRecipeRevision) continue;
    if (!only.empty() && std::find(only.begin(), only.end(), style.id) == only.end()) continue;
    SCOPED_TRACE(style.id);
    // The tempo is floored at 20: a minimum of 50 less 40 runs at 20, not at 10.
    auto chart = slow_chart(style, std::max(20.0f, style.minimumBpm - below_minimum), order, changes);
    EXPECT_TRUE(chart) << message(chart.error());
    if (!chart) continue;
    ++run.runs;
    // The admission rewrites its source map, so it gets a copy and chart->sources stays as the
    // untouched state to compare with after a refusal.
    std::map<std::string, Accompaniment> sources = chart->sources;
    auto result = reachability::admit_section_sources(chart->performance.song, chart->performance.occurrences, false,
                                                      sources, chart->reference, chart->max_clock);
    if (!result) {
      const std::string text = message(result.error());
      const bool gate = text.find("would exceed its original active-clock gate budget") != std::string::npos;
      const bool exhausted = text.starts_with(
          "locked accompaniment is incompatible: source-canonical bass admission has no common witness after ");
      // A refusal with one of these two texts does not fail here; it is counted and left for the
      // calling test to judge. Other texts fail at once.
      EXPECT_TRUE(gate || exhausted) << text;
      EXPECT_EQ(sources, chart->sources);  // nothing written back
      ++run.refusals[gate ? "gate budget of a re-projected note" : exhausted ? "no common witness" : text];
      run.refused_styles.push_back(style.id);
      continue;
    }
    ++run.admitted;
    std::size_t expected_total = 0;
    for (const SectionOccurrence& o : chart->performance.occurrences) {
      const std::vector<PartEvent> played = notes_of(result->bass, o);
      // Read after the admission, so this is the repaired bass, not the composed one. Because both
      // occurrences of a repeated section are compared with this one vector, they are also proven
      // equal to each other.
      const std::vector<PartEvent>& source = sources.at(o.section_id).bass_events;
      expected_total += source.size();
      EXPECT_EQ(played.size(), source.size());
      // EXPECT_EQ on the sizes does not stop the test, so the loop is bounded by the shorter
      // vector to keep the indexing in range.
      for (std::size_t i = 0; i < std::min(played.size(), source.size()); ++i) {
        EXPECT_EQ(played[i].start, source[i].start);
        EXPECT_EQ(played[i].pitch, source[i].pitch);
        EXPECT_EQ(played[i].length, source[i].length);
      }
    }
    // Catches notes that lie outside every occurrence, which notes_of would leave out of the
    // comparison above.
    EXPECT_EQ(result->bass.size(), expected_total);
  }
  std::cout << run.admitted << " of " << run.runs << " slow charts admitted\n";
  for (const auto& [reason, count] : run.refusals) std::cout << "  refused " << count << "x: " << reason << "\n";
  for (const std::string& id : run.refused_styles) std::cout << "  refused style " << id << "\n";
  return run;
}

// The two A occurrences have B between them, so the bass of A must fit both as the opening and
// after B.
TEST(SectionSourceReachability, SlowChartPlayedABAGetsOneFingeringPerSection) {
  const SlowChartRun run = run_every_style(20.0f, {"A", "B", "A"}, {"C", "Am", "F", "G"});
  // Without this floor the equality below would also hold when no style ran at all, as 0 == 0.
  EXPECT_GE(run.admitted, 20u);
  EXPECT_EQ(run.admitted, run.runs);
}

// The doubled A adds a seam that A, B, A lacks: the end of A running straight into its own start.
TEST(SectionSourceReachability, SlowerChartPlayedAABAGetsOneFingeringPerSection) {
  const SlowChartRun run = run_every_style(40.0f, {"A", "A", "B", "A"}, {"Dm7", "G7", "Cmaj7", "A7"});
  EXPECT_GE(run.admitted, 20u);
  EXPECT_EQ(run.admitted, run.runs);
}

// Here B is the doubled section, so its end must lead both into its own start and into A.
TEST(SectionSourceReachability, MinorChartPlayedABBAGetsOneFingeringPerSection) {
  const SlowChartRun run = run_every_style(30.0f, {"A", "B", "B", "A"}, {"Em", "C", "D", "B7"});
  EXPECT_GE(run.admitted, 20u);
  EXPECT_EQ(run.admitted, run.runs);
}

// Styles whose slow basslines move across the neck within one hand
// position: the re-gated notes must stay within their gate budget, so
// these charts are admitted rather than refused.
TEST(SectionSourceReachability, SlowChartsOfStylesThatFingerAcrossOneHandPositionAreAdmitted) {
  const SlowChartRun run = run_every_style(40.0f, {"A", "A", "B", "A"}, {"Dm7", "G7", "Cmaj7", "A7"},
                                           {"americana", "blues-rock", "classical", "motown", "samba"});
  // Five runs prove that each named style was found and is repairable; an id missing from the
  // catalog would otherwise just be skipped.
  EXPECT_EQ(run.runs, 5u);
  EXPECT_EQ(run.admitted, 5u);
  EXPECT_TRUE(run.refused_styles.empty());
}

// A wider table: more tempi below each style's minimum, more orders and
// chords. Every chart is an ordinary request and must be admitted.
TEST(SectionSourceReachability, SlowChartsOfEveryStyleAtManyTempiAreAdmitted) {
  struct Chart {
    // Beats per minute taken off the style's minimum. The largest entry, 60, puts a style with a
    // minimum of 80 or less on the floor of 20.
    float below_minimum;
    std::vector<std::string> order;
    Changes changes;
  };
  const std::vector<Chart> charts{
      {5.0f, {"A", "B"}, {"G", "D", "Em", "C"}},
      {10.0f, {"B", "A", "B"}, {"F", "Bb", "C7", "F"}},
      {25.0f, {"A", "A", "B", "B"}, {"Am", "Dm", "E7", "Am"}},
      {60.0f, {"A", "B", "A", "B"}, {"E", "A", "B7", "E"}},
  };
  std::size_t runs = 0;
  std::size_t admitted = 0;
  for (const Chart& c : charts) {
    SCOPED_TRACE(c.below_minimum);
    const SlowChartRun run = run_every_style(c.below_minimum, c.order, c.changes);
    runs += run.runs;
    admitted += run.admitted;
    // Checked per chart, inside the trace, so that a failure names the tempo offset that caused
    // it; the sums below could not tell.
    EXPECT_TRUE(run.refusals.empty());
  }
  EXPECT_EQ(admitted, runs);
}

// Fixed sources (no catalog recipe) are not repaired: the references are
// checked and the bass is mapped as written.
struct FixedSources {
  sequencer::Song song = song_of(5760, 90.0f);
  std::vector<SectionOccurrence> occurrences;
  std::map<std::string, Accompaniment> sources;
  std::map<std::string, std::vector<PartEvent>> reference;

  FixedSources() {
    // Three adjacent occurrences of 1920 ticks fill the 5760 ticks of the song, with A used twice.
    for (const auto& [id, start] :
         std::vector<std::pair<std::string, std::uint64_t>>{{"A", 0}, {"B", 1920}, {"A", 3840}}) {
      SectionOccurrence o;
      o.step_id = id;
      o.section_id = id;
      o.source_end = 1920;
      o.performance_start = start;
      o.performance_end = start + 1920;
      occurrences.push_back(o);
    }
    sources["A"].bass_events = {bass_note(0, 36), bass_note(480, 43), bass_note(960, 45), bass_note(1440, 40)};
    sources["B"].bass_events = {bass_note(0, 41), bass_note(960, 43)};
    // The references start as exact copies, so a test has to tamper with one field to create a
    // difference.
    for (const auto& [id, plan] : sources) reference[id] = plan.bass_events;
  }

  Result<SectionBassAdmission, AccompanimentError> admit() {
    return reachability::admit_section_sources(song, occurrences, true, sources, reference, 160.0f);
  }
};

TEST(SectionSourceReachability, ReferencesMayOnlyChangeLengths) {
  {
    FixedSources f;
    // Only the length differs from the source, the one change a reference may make, so the
    // admission must succeed.
    f.reference["A"][2].length = 100;
    auto admitted = f.admit();
    ASSERT_TRUE(admitted) << message(admitted.error());
    // A has 4 notes and B has 2, so A, B, A gives 4 + 2 + 4 = 10. Index 9 is the last note of the
    // second A, which starts at 3840, plus its own 1440.
    EXPECT_EQ(admitted->bass.size(), 10u);
    EXPECT_EQ(admitted->bass[9].start, 3840u + 1440u);
    EXPECT_EQ(admitted->bass[9].section_id, "A");
    EXPECT_TRUE(admitted->notices.empty());
  }
  struct Case {
    std::string name;
    // A plain function pointer is enough because the lambdas below capture nothing. Each one
    // breaks a single rule, so the expected text can only come from that rule.
    void (*tamper)(FixedSources&);
    std::string text;
  };
  const std::vector<Case> cases{
      {"missing", [](FixedSources& f) { f.reference.erase("B"); },
       "invalid generation options: missing maximum-clock source reference"},
      {"count", [](FixedSources& f) { f.reference["A"].pop_back(); },
       "invalid generation options: source A: reference changes note count"},
      {"velocity", [](FixedSources& f) { f.reference["B"][1].velocity = 70; },
       "invalid generation options: source B: maximum clock changes written note 1"},
      {"pitch", [](FixedSources& f) { f.reference["A"][0].pitch = 37; },
       "invalid generation options: source A: maximum clock changes written note 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixedSources f;
    c.tamper(f);
    // Taken after the tampering, which touches the references only; a refusal must leave the
    // source map equal to this.
    const auto before = f.sources;
    auto refused = f.admit();
    ASSERT_FALSE(refused);
    EXPECT_EQ(message(refused.error()), c.text);
    EXPECT_EQ(f.sources, before);
  }
}

TEST(SectionSourceReachability, TouchIsAppliedOnlyToUnlockedSourcesWithATouchMode) {
  FixedSources plain;
  auto untouched = plain.admit();
  ASSERT_TRUE(untouched);
  FixedSources touched;
  touched.sources["A"].generation_options.bass_touch = 2;  // palm-muted, shorter
  touched.sources["B"].generation_options.bass_touch = 2;
  // B asks for the same touch as A but its bass track is locked, so the lock alone must keep its
  // notes as they are.
  touched.sources["B"].generation_options.track_locks[kBassPlayer] = 1;
  auto shaped = touched.admit();
  ASSERT_TRUE(shaped) << message(shaped.error());
  ASSERT_EQ(shaped->bass.size(), untouched->bass.size());
  for (std::size_t i = 0; i < shaped->bass.size(); ++i) {
    const bool from_a = shaped->bass[i].section_id == "A";
    // The equality works in both directions: A's notes must be palm-muted and B's must not be.
    EXPECT_EQ(shaped->bass[i].articulation == static_cast<std::uint8_t>(BassArticulation::PalmMute), from_a);
    EXPECT_EQ(shaped->bass[i].pitch, untouched->bass[i].pitch);
    EXPECT_EQ(shaped->bass[i].start, untouched->bass[i].start);
  }
  EXPECT_EQ(touched.sources["A"].bass_events[0].articulation, static_cast<std::uint8_t>(BassArticulation::PalmMute));
  // The comparison is with the B of an admission without touch, so the written-back source is
  // checked as well as the performed bass.
  EXPECT_EQ(touched.sources["B"].bass_events, plain.sources["B"].bass_events);
}

TEST(SectionSourceReachability, HandShiftsFollowTheFrettingWithinOneSource) {
  // 120 BPM, 480 ticks per quarter: a fret at 18 ms is 17.28 ticks.
  const auto song = song_of(3840);
  SourceBassMap map;
  map["A"] = source_of({bass_note(0, 40), bass_note(480, 43), bass_note(960, 45)});
  map["B"] = source_of({bass_note(0, 33)}, true, BassKind::Acoustic);
  map["S"] = source_of({bass_note(0, 40), bass_note(480, 41)}, true, BassKind::Synth);
  // The keys name a note within its source, while the fretting below is indexed by the position in
  // this list. A0 therefore appears at 0 and again at 4 and can be fretted differently each time.
  std::vector<MappedBassNote> mapped{{{"A", 0}, map["A"].written[0]}, {{"A", 1}, map["A"].written[1]},
                                     {{"B", 0}, map["B"].written[0]}, {{"A", 2}, map["A"].written[2]},
                                     {{"A", 0}, map["A"].written[0]}, {{"A", 1}, map["A"].written[1]},
                                     {{"S", 0}, map["S"].written[0]}, {{"S", 1}, map["S"].written[1]}};
  BassFretting fretting;
  // The last value is 7 in all four candidates, so the expected shifts come from the sixth: 7 to
  // 10 is 3 frets, 7 to 8 is 1.
  fretting[0] = FingeringCandidate{1, 1, 0, 40, 2, 7, 7};
  fretting[1] = FingeringCandidate{1, 1, 0, 43, 2, 10, 7};
  fretting[4] = FingeringCandidate{1, 1, 0, 40, 2, 7, 7};
  fretting[5] = FingeringCandidate{1, 1, 0, 43, 2, 8, 7};
  const HandShiftMap shifts = reachability::collect_hand_shifts(song, mapped, map, fretting);
  // A0 -> A1 twice: 3 frets (52 ticks) and 1 fret (18 ticks), the larger kept;
  // A1 -> B0 crosses sources; B0 -> A2 too; A2 -> A0 has no fretting.
  const HandShiftMap expected{{{"A", 0}, 52}, {{"A", 2}, std::numeric_limits<std::uint64_t>::max()}};
  EXPECT_EQ(shifts, expected);
}

TEST(SectionSourceReachability, OmissionNoticesListTheFirstSixteenIndices) {
  SourceBass bass = source_of(std::vector<PartEvent>(40, bass_note(0, 40)));
  EXPECT_EQ(reachability::omission_notice("A", bass), std::nullopt);
  bass.projected[2].reset();
  bass.projected[7].reset();
  EXPECT_EQ(reachability::omission_notice("A", bass),
            "Bass source A: omitted 2 weak source ornaments (first indices [2, 7]) for a common linked-copy "
            "fingering; required arrivals remain present.");
  // Twenty more omissions make 22. The notice still counts them all but lists 16: 2 and 7, then
  // the fourteen from 10 to 23.
  for (std::size_t i = 10; i < 30; ++i) bass.projected[i].reset();
  EXPECT_EQ(reachability::omission_notice("A", bass),
            "Bass source A: omitted 22 weak source ornaments (first indices [2, 7, 10, 11, 12, 13, 14, 15, 16, 17, "
            "18, 19, 20, 21, 22, 23]) for a common linked-copy fingering; required arrivals remain present.");
}

}  // namespace
}  // namespace qz::arranger
