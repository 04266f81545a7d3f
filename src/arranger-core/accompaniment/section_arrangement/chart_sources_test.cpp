/*
 * Checks chart-mode sources on a song with a 4/4 verse and a 5/4 chorus, both by composing one
 * section directly and by building whole section plans. The direct tests go through
 * chart_source_of, which builds the section's chart source and hands it to
 * check_locked_chart_sources; the plan tests go through build_section_plan, where the lock check
 * and the clock capture take part. Refusals are compared by their full text, which tells apart the
 * checks that return the same kind of error.
 */
#include "arranger-core/accompaniment/section_arrangement/chart_sources.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arranger-core/accompaniment/generate/engine/test_charts.hpp"
#include "arranger-core/accompaniment/section_arrangement/section_plan.hpp"
#include "arranger-core/accompaniment/section_arrangement/section_sources.hpp"
#include "arranger-core/style/registry.hpp"

namespace qz::arranger {
namespace {

using sequencer::PerformanceSequence;
using sequencer::Song;

constexpr std::uint16_t kTpq = 480;
constexpr std::uint64_t kFour = 4 * kTpq;
// A 4/4 bar has 1920 ticks and a 5/4 bar 2400. The verse therefore ends at 3840 and the whole song
// at 3840 + 4 * 2400 = 13440.
constexpr std::uint64_t kFive = 5 * kTpq;

// The id must be one the shared registry knows, since the lookup result is dereferenced without a
// test.
const StyleManifest& style(std::string_view id) { return **registry::shared_registry().lookup(id); }

// Verse "A": two bars of 4/4; chorus "B": four bars of 5/4 grouped 2+3
// from a meter point at its start. One chord a bar, 100 BPM.
Song verse_and_five_four_chorus() {
  std::vector<testing::ChordAt> chords{{"Am", 0, kFour}, {"Dm", kFour, kFour}};
  const char* cycle[] = {"G", "C", "F", "E7"};
  // Chorus bars start at 3840, 6240, 8640 and 11040.
  for (std::uint64_t b = 0; b < 4; ++b) chords.push_back({cycle[b], 2 * kFour + b * kFive, kFive});
  Song song = testing::chart(4, 4, kTpq, 2 * kFour + 4 * kFive, chords);
  song.sections = {{"A", "Verse", 0, 2 * kFour, 1.0f, 0}, {"B", "Chorus", 2 * kFour, song.length_ticks, 1.0f, 2}};
  song.schema_version = sequencer::SongLimits::kMeterSchema;
  song.meter_points.push_back(rhythm::MeterPoint{{2, 3}, 2 * kFour, 0, {5, 4}});
  song.tempo_bpm = 100.0f;
  // Checks the fixture itself, so a broken song is not mistaken for a refusal by the code under
  // test. It has to be EXPECT, because ASSERT returns without a value and needs a void function.
  EXPECT_TRUE(Song::validate(song));
  return song;
}

GenerationOptions chart_options() {
  GenerationOptions o;
  // Revision 1 and pulse 0; tests that need another player pulse set the pulse to 1.
  o.chart_meter = ChartMeterPolicy{1, 0};
  return o;
}

// Both sections start with the same style and options; a test that needs them to differ changes
// one entry afterwards.
std::map<std::string, SectionSettings> chart_settings(std::string_view id, const GenerationOptions& o) {
  return {{"A", SectionSettings{std::string(id), std::nullopt, o}},
          {"B", SectionSettings{std::string(id), std::nullopt, o}}};
}

// Verse, chorus, verse, chorus.
PerformanceSequence twice() {
  // Each section is played twice, so a plan has four occurrences but only two source clocks.
  return PerformanceSequence{{{"v1", "A", 1}, {"c1", "B", 1}, {"v2", "A", 1}, {"c2", "B", 1}}};
}

// Building the chart source is expected to succeed, so a refusal returned from here belongs to
// check_locked_chart_sources alone.
Result<Accompaniment, AccompanimentError> chart_source_of(const Song& song, std::string_view section,
                                                          std::string_view id, const GenerationOptions& o,
                                                          const std::optional<Accompaniment>& segment = {}) {
  auto source = section_plan::build_metered_chart_source(song, section);
  EXPECT_TRUE(source) << message(source.error());
  return section_plan::check_locked_chart_sources(*source, style(id), o, segment);
}

TEST(ChartSources, ASectionIsComposedOnItsOwnMetersAndCaptured) {
  const Song song = verse_and_five_four_chorus();
  for (const char* id : {"pop", "funk", "metal"}) {
    SCOPED_TRACE(id);
    auto chorus = chart_source_of(song, "B", id, chart_options());
    ASSERT_TRUE(chorus) << message(chorus.error());
    EXPECT_EQ(chorus->schema_version, 6u);
    // The timeline is that of the chorus alone, 9600 ticks counted from its own start.
    EXPECT_EQ(chorus->timeline_length, 4 * kFive);
    EXPECT_EQ(chorus->time_signature, (rhythm::TimeSignature{5, 4}));
    ASSERT_TRUE(chorus->chart_meter_capture);
    // A single source has its meter points but no source clocks; capture_plan_chart_meter fills
    // those in for a whole plan.
    EXPECT_TRUE(chorus->chart_meter_capture->sources.empty());
    // The options come back whole, although the composer was given a copy with the policy taken
    // out.
    EXPECT_EQ(chorus->generation_options, chart_options());
    EXPECT_FALSE(chorus->bass_events.empty());
    EXPECT_FALSE(chorus->drum_events.empty());
    EXPECT_TRUE(Accompaniment::validate(*chorus));
  }
}

TEST(ChartSources, TheByteAfterAltTimeIsClearedForTheCompositionAndKeptInTheOptions) {
  // The bass touch does not shade a chart source; the source still
  // carries the section's own request, and the plan shapes its performed
  // bass with it once.
  const Song song = verse_and_five_four_chorus();
  GenerationOptions touched = chart_options();
  touched.bass_touch = 3;
  auto plain = chart_source_of(song, "B", "pop", chart_options());
  auto with_touch = chart_source_of(song, "B", "pop", touched);
  ASSERT_TRUE(plain) << message(plain.error());
  ASSERT_TRUE(with_touch) << message(with_touch.error());
  // Equal bass events show that the touch was cleared before composing, while the options still
  // hold the 3 for the plan to use.
  EXPECT_EQ(with_touch->bass_events, plain->bass_events);
  EXPECT_EQ(with_touch->generation_options.bass_touch, 3);

  auto untouched_plan = plan::build_section_plan(song, twice(), chart_settings("pop", chart_options()), std::nullopt,
                                                 SectionPlanMode::Chart);
  auto touched_plan =
      plan::build_section_plan(song, twice(), chart_settings("pop", touched), std::nullopt, SectionPlanMode::Chart);
  ASSERT_TRUE(untouched_plan) << message(untouched_plan.error());
  ASSERT_TRUE(touched_plan) << message(touched_plan.error());
  // In the plan the same request does change the bass, and it must leave the drums alone.
  EXPECT_NE(touched_plan->bass_events, untouched_plan->bass_events);
  EXPECT_EQ(touched_plan->drum_events, untouched_plan->drum_events);
  EXPECT_TRUE(Accompaniment::validate(*touched_plan));
}

TEST(ChartSources, SlowPracticeComposesAtTheStyleMinimumAndReturnsTheChartTempo) {
  Song song = verse_and_five_four_chorus();
  const StyleManifest& pop = style("pop");
  // 20 BPM under the style's minimum, so the composer has to run at the raised tempo and the
  // result has to show the low one again.
  song.tempo_bpm = pop.minimumBpm - 20.0f;
  GenerationOptions slow = chart_options();
  // Mode and revision are both 1; the tempo is raised only while practice is on and its revision
  // is 1.
  slow.slow_practice = {1, 1};
  auto composed = chart_source_of(song, "B", "pop", slow);
  ASSERT_TRUE(composed) << message(composed.error());
  EXPECT_EQ(composed->tempo, song.tempo_bpm);
  EXPECT_EQ(composed->generation_options.slow_practice, (SlowPractice{1, 1}));
  EXPECT_TRUE(Accompaniment::validate(*composed));
}

TEST(ChartSources, RefusalsOfTheChartComposer) {
  const Song song = verse_and_five_four_chorus();
  // A good source is composed first; the segments used below are this one or altered copies of it.
  auto chorus = chart_source_of(song, "B", "pop", chart_options());
  ASSERT_TRUE(chorus);
  struct Case {
    const char* name;
    GenerationOptions options;
    std::optional<Accompaniment> segment;
    std::string expected;
  };
  GenerationOptions legacy;
  // (ALT TIME with a chart policy is already refused by the options'
  // own validation.)
  GenerationOptions guitar = chart_options();
  GuitarConfig config;
  config.revision = GuitarConfig::kCatalogRevision;
  guitar.guitar = config;
  // With the derived fields resolved the options pass their own validation, so the refusal comes
  // from the guitar check of the chart source.
  guitar = GenerationOptions::resolve_derived(guitar);
  GenerationOptions guitar_locked = chart_options();
  guitar_locked.track_locks[kGuitarPlayer] = 1;
  GenerationOptions drums_locked = chart_options();
  drums_locked.track_locks[kDrumsPlayer] = 1;
  Accompaniment faster = *chorus;
  // The song runs at 100, so the tempo alone is enough to make this segment foreign.
  faster.tempo = 101.0f;
  faster.generation_options.track_locks[kDrumsPlayer] = 1;
  // Starts from the locked options so that the lock is in place and the pulse is the only thing
  // that differs from the chorus segment.
  GenerationOptions triplet = drums_locked;
  triplet.chart_meter->pulse = 1;
  const std::string locked = "locked accompaniment is incompatible: ";
  const std::string options = "invalid generation options: ";
  const Case cases[] = {
      {"no explicit policy", legacy, std::nullopt,
       options + "every performed chart source needs its explicit pulse policy; legacy sources are not silently "
                 "reinterpreted"},
      {"guitar request", guitar, std::nullopt,
       options + "chart source rhythm requires normal ALT and an independent guitar capture"},
      {"guitar lock", guitar_locked, std::nullopt,
       options + "chart source rhythm requires normal ALT and an independent guitar capture"},
      {"lock without segment", drums_locked, std::nullopt,
       options + "locked chart source requires its previous canonical capture"},
      {"segment at another tempo", drums_locked, faster,
       locked + "locked chart source differs in native tempo, meter, phase or pulse policy"},
      {"segment of another pulse", triplet, *chorus,
       locked + "locked chart source differs in native tempo, meter, phase or pulse policy"},
  };
  for (const Case& c : cases) {
    auto refused = chart_source_of(song, "B", "pop", c.options, c.segment);
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(message(refused.error()), c.expected) << c.name;
  }
  // A matching segment gives its locked drums back.
  GenerationOptions locked_drums = drums_locked;
  Accompaniment segment = *chorus;
  // Cut to one event so that the locked drums can be told from newly composed ones, which would
  // equal those of the chorus.
  segment.drum_events.resize(1);
  auto kept = chart_source_of(song, "B", "pop", locked_drums, segment);
  ASSERT_TRUE(kept) << message(kept.error());
  EXPECT_EQ(kept->drum_events, segment.drum_events);
  // The bass is not locked; it is composed anew and comes out the same for the same song, style
  // and options.
  EXPECT_EQ(kept->bass_events, chorus->bass_events);
}

TEST(ChartSources, AChartPlanCarriesEverySourceClock) {
  const Song song = verse_and_five_four_chorus();
  for (const char* id : {"pop", "rock", "reggae"}) {
    SCOPED_TRACE(id);
    auto plan = plan::build_section_plan(song, twice(), chart_settings(id, chart_options()), std::nullopt,
                                         SectionPlanMode::Chart);
    ASSERT_TRUE(plan) << message(plan.error());
    EXPECT_EQ(plan->schema_version, 6u);
    ASSERT_TRUE(plan->chart_meter_capture);
    const ChartMeterCapture& capture = *plan->chart_meter_capture;
    ASSERT_EQ(capture.sources.size(), 2u);
    const ChartSourceClock& chorus = capture.sources.at("B");
    // The clock is addressed in ticks of the song and not of the section: the chorus runs from
    // 3840 to 13440.
    EXPECT_EQ(chorus.source_start, 2 * kFour);
    EXPECT_EQ(chorus.source_end, song.length_ticks);
    EXPECT_EQ(chorus.numerator, 5);
    EXPECT_EQ(plan->occurrences.size(), 4u);
    // Two rounds of verse and chorus make 2 * 13440 = 26880 ticks.
    EXPECT_EQ(plan->timeline_length, 2 * song.length_ticks);
    EXPECT_TRUE(Accompaniment::validate(*plan));

    // A tampered capture no longer passes the plan's validation.
    Accompaniment tampered = *plan;
    // Only the clock of the chorus is emptied, so the refusal shows that validation compares the
    // captured meters with the plan itself.
    tampered.chart_meter_capture->sources.at("B").meter_points.clear();
    auto refused = Accompaniment::validate(tampered);
    ASSERT_FALSE(refused);
    EXPECT_EQ(message(refused.error()),
              "invalid generation options: performed chart meter, grouping or phase differs from its source");
  }
}

TEST(ChartSources, ALockedChartSectionNeedsItsCapturedClock) {
  const Song song = verse_and_five_four_chorus();
  auto first = plan::build_section_plan(song, twice(), chart_settings("pop", chart_options()), std::nullopt,
                                        SectionPlanMode::Chart);
  ASSERT_TRUE(first) << message(first.error());
  const std::optional<Accompaniment> previous = *first;
  GenerationOptions locked = chart_options();
  locked.track_locks[kDrumsPlayer] = 1;
  auto settings = chart_settings("pop", chart_options());
  // Only the chorus is locked. The verse is composed again, so equal drums over the whole plan
  // cover both the kept part and the repeated composition.
  settings.at("B").generation_options = locked;
  auto again = plan::build_section_plan(song, twice(), settings, previous, SectionPlanMode::Chart);
  ASSERT_TRUE(again) << message(again.error());
  EXPECT_EQ(again->drum_events, first->drum_events);

  // The chorus moved to a triplet pulse: its captured clock no longer
  // matches.
  auto triplet = settings;
  // The lock stays on while the pulse goes from 0 to 1, so the clock built now differs from the
  // captured one although the bars have not moved.
  triplet.at("B").generation_options.chart_meter->pulse = 1;
  auto moved = plan::build_section_plan(song, twice(), triplet, previous, SectionPlanMode::Chart);
  ASSERT_FALSE(moved);
  EXPECT_EQ(message(moved.error()),
            "locked accompaniment is incompatible: locked source changed its canonical address, meter map, grouping, "
            "phase or player pulse");
  // A lock without a policy.
  auto legacy = settings;
  // The lock stays on here too, but without a policy there is no pulse to build a clock from, so
  // the refusal comes before any comparison.
  legacy.at("B").generation_options.chart_meter.reset();
  auto unpoliced = plan::build_section_plan(song, twice(), legacy, previous, SectionPlanMode::Chart);
  ASSERT_FALSE(unpoliced);
  EXPECT_EQ(message(unpoliced.error()),
            "invalid generation options: a chart source lock needs its explicit pulse policy");
}

TEST(ChartSources, APerformanceMayOpenInAnotherMeter) {
  // Chorus (5/4), verse (4/4), chorus: the plan opens in the chorus meter.
  const Song song = verse_and_five_four_chorus();
  const PerformanceSequence chorus_first{{{"c1", "B", 1}, {"v1", "A", 1}, {"c2", "B", 1}}};
  auto plan = plan::build_section_plan(song, chorus_first, chart_settings("reggae", chart_options()), std::nullopt,
                                       SectionPlanMode::Chart);
  ASSERT_TRUE(plan) << message(plan.error());
  // Two choruses and one verse: 2 * 9600 + 3840 = 23040 ticks, although the song itself opens with
  // the 4/4 verse.
  EXPECT_EQ(plan->timeline_length, 2 * 4 * kFive + 2 * kFour);
  EXPECT_EQ(plan->occurrences.front().section_id, "B");
  EXPECT_TRUE(Accompaniment::validate(*plan));
}

TEST(ChartSources, ThePlanCaptureNeedsEverySectionAndItsPolicy) {
  const Song song = verse_and_five_four_chorus();
  auto plan = plan::build_section_plan(song, twice(), chart_settings("pop", chart_options()), std::nullopt,
                                       SectionPlanMode::Chart);
  ASSERT_TRUE(plan) << message(plan.error());
  // The song stands in for the performed one as well, which is why only the source clocks are
  // compared: the meter points would be those of a single pass and not of the plan.
  auto again = section_plan::capture_plan_chart_meter(song, song, *plan);
  ASSERT_TRUE(again) << message(again.error());
  EXPECT_EQ(again->sources, plan->chart_meter_capture->sources);

  Accompaniment missing = *plan;
  // C has settings but no section in the song. The copied settings are valid, so the missing
  // section is the only reason to refuse.
  missing.section_settings.emplace("C", missing.section_settings.at("A"));
  auto no_section = section_plan::capture_plan_chart_meter(song, song, missing);
  ASSERT_FALSE(no_section);
  EXPECT_EQ(message(no_section.error()), "invalid song model: section band settings refer to a missing source");

  Accompaniment legacy = *plan;
  // Section A keeps its policy; one section without a policy is enough to refuse the whole
  // capture.
  legacy.section_settings.at("B").generation_options.chart_meter.reset();
  auto no_policy = section_plan::capture_plan_chart_meter(song, song, legacy);
  ASSERT_FALSE(no_policy);
  EXPECT_EQ(message(no_policy.error()),
            "invalid generation options: performed chart source is missing its explicit pulse policy");
}

TEST(ChartSources, ALockAgainstAPlanWithoutChartCaptureIsRefused) {
  // Verse and chorus both in 4/4: a slow-practice plan of the same chart
  // carries no chart meter capture to lock against.
  Song song = verse_and_five_four_chorus();
  // Turns the song into four plain 4/4 bars of 4 * 1920 = 7680 ticks, two for each section, so
  // that a slow-practice plan can be built from it.
  song.meter_points.clear();
  song.length_ticks = 4 * kFour;
  song.sections.back().end_tick = song.length_ticks;
  song.chords.resize(4);
  // The two verse chords already sit on the 4/4 grid. The two chorus chords left after the resize
  // go to 3840 and 5760 and shrink from 2400 to 1920 ticks.
  for (std::size_t k = 2; k < 4; ++k) {
    song.chords[k].start_tick = k * kFour;
    song.chords[k].length_ticks = kFour;
  }
  ASSERT_TRUE(Song::validate(song));
  GenerationOptions slow;
  slow.slow_practice = {1, 1};
  auto first =
      plan::build_section_plan(song, {}, chart_settings("pop", slow), std::nullopt, SectionPlanMode::SlowPractice);
  ASSERT_TRUE(first) << message(first.error());
  GenerationOptions locked = chart_options();
  locked.track_locks[kBassPlayer] = 1;
  // The section and its policy are in order, so the refusal comes from the missing capture. It
  // reads the same as for a changed clock, since both end at one error.
  auto refused = plan::build_section_plan(song, {}, chart_settings("pop", locked), *first, SectionPlanMode::Chart);
  ASSERT_FALSE(refused);
  EXPECT_EQ(message(refused.error()),
            "locked accompaniment is incompatible: locked source changed its canonical address, meter map, grouping, "
            "phase or player pulse");
}

TEST(ChartSources, ChartPlansRefusePlayedControls) {
  Song song = verse_and_five_four_chorus();
  // A single bass instruction is enough to refuse the plan; the sequence and settings are the ones
  // that succeed in the tests above.
  song.playback_instructions.push_back({0, 960, 4, sequencer::InstructionPart::Bass});
  auto refused = plan::build_section_plan(song, twice(), chart_settings("pop", chart_options()), std::nullopt,
                                          SectionPlanMode::Chart);
  ASSERT_FALSE(refused);
  EXPECT_EQ(message(refused.error()),
            "invalid song model: chart source generation requires ordinary captured notes; apply played controls "
            "independently on the performed clock");
}

}  // namespace
}  // namespace qz::arranger
