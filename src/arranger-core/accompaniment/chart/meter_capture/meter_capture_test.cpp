/*
 * Exercises the capture checks on one small chart, two bars of 4/4 followed by two bars of 7/8.
 * The helpers build a song and a plan that agree with each other, and most tests then break a
 * single fact and compare the exact message, which shows which check refused. Because the checks
 * run in a fixed order, each change has to get past the earlier checks to reach its own. Other
 * tests call the bar budget, the point budget and the source addressing directly at their limits.
 */
#include "arranger-core/accompaniment/chart/meter_capture/meter_capture.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "arranger-core/playability/chart_capture.hpp"

namespace qz::arranger {
namespace {

constexpr std::uint64_t kFourFour = 1920;      // one 4/4 bar at 480 ticks per quarter
constexpr std::uint64_t kSevenEight = 1680;    // one 7/8 bar
// 3840 ticks; with the 3360 of section B the song is 7200 ticks long.
constexpr std::uint64_t kA = 2 * kFourFour;    // section A: two bars of 4/4
constexpr std::uint64_t kB = 2 * kSevenEight;  // section B: two bars of 7/8

// A chart of section A (4/4) then section B (7/8 from a meter point).
sequencer::Song two_meter_song() {
  sequencer::Song song;
  song.schema_version = sequencer::SongLimits::kMeterSchema;
  song.time_signature = {4, 4};
  song.ticks_per_quarter = 480;
  song.length_ticks = kA + kB;
  // Sits on the bar line at tick 3840 and names no groups, so 7/8 takes its default grouping. The
  // regrouping cases below depend on that.
  song.meter_points.push_back(rhythm::MeterPoint{{}, kA, 0, {7, 8}});
  song.sections.push_back({"A", "Verse", 0, kA, 1.0f, 0});
  song.sections.push_back({"B", "Bridge", kA, kA + kB, 1.0f, 0});
  song.chords.push_back({"c0", "C", "user", 0, kA, 1.0f, 0, harmony::kNoBass, 0});
  song.chords.push_back({"c1", "G", "user", kA, kB, 1.0f, 7, harmony::kNoBass, 0});
  return song;
}

// The performance end is derived from the source length, so the two lengths agree until a test
// changes one of them.
SectionOccurrence occurrence(std::string step, std::string section, std::uint64_t source_start,
                             std::uint64_t source_end, std::uint64_t start) {
  return SectionOccurrence{
      std::move(step), std::move(section), source_start, source_end, start, start + (source_end - source_start), 0};
}

// The schema-6 plan of the song played A, B (`repeat`: A, B, A), with the
// even-eighth chart pulse everywhere and the captured source clock of
// each section.
Accompaniment chart_plan(bool repeat) {
  // The parts are built to agree: section settings copy the plan's options, and the timeline
  // length is read from the last occurrence.
  Accompaniment plan;
  plan.schema_version = 6;
  plan.tempo = 120.0f;
  plan.time_signature = {4, 4};
  plan.ticks_per_quarter = 480;
  // Revision 1, pulse 0. The source clocks below repeat both values, since each must match its
  // section's settings.
  plan.generation_options.chart_meter = ChartMeterPolicy{1, 0};
  for (const char* id : {"A", "B"}) {
    plan.section_settings[id] = SectionSettings{"pop", std::nullopt, plan.generation_options};
  }
  plan.occurrences = {occurrence("s1", "A", 0, kA, 0), occurrence("s2", "B", kA, kA + kB, kA)};
  ChartMeterCapture capture;
  capture.meter_points = two_meter_song().meter_points;
  if (repeat) {
    plan.occurrences.push_back(occurrence("s3", "A", 0, kA, kA + kB));
    // The repeat of A needs its own return to 4/4 at tick 7200; without it the performance would
    // stay in 7/8. The song helper has no such point, so the tests against a song use the plan
    // without the repeat.
    capture.meter_points.push_back(rhythm::MeterPoint{{}, kA + kB, 0, {4, 4}});
  }
  // 11040 ticks with the repeat, 7200 without.
  plan.timeline_length = plan.occurrences.back().performance_end;
  capture.sources["A"] = ChartSourceClock{{}, 1, 0, 0, kA, 4, 4};
  // B opens in 7/8 as its own starting meter and so needs no meter point. Its range keeps the
  // canonical addresses 3840 to 7200.
  capture.sources["B"] = ChartSourceClock{{}, 1, 0, kA, kA + kB, 7, 8};
  plan.chart_meter_capture = std::move(capture);
  return plan;
}

// Gives success a text of its own, so passing and failing cases share one comparison.
std::string failure(const Result<void, AccompanimentError>& checked) {
  return checked ? std::string("(passes)") : message(checked.error());
}

// The untouched plan comes first, to show that each later refusal is due to its change alone.
TEST(ChartMeterCapture, ValidationChecksTheCaptureAgainstItsPlan) {
  const std::string kMembership =
      "invalid generation options: chart meter capture requires schema 6 and exact source membership";
  struct Case {
    const char* name;
    std::function<void(Accompaniment&)> tamper;
    std::string expected;
  };
  const auto capture = [](Accompaniment& p) -> ChartMeterCapture& { return *p.chart_meter_capture; };
  const Case cases[] = {
      {"as captured", [](Accompaniment&) {}, "(passes)"},
      {"revision 2", [&](Accompaniment& p) { capture(p).revision = 2; }, kMembership},
      {"a source without settings", [&](Accompaniment& p) { capture(p).sources["Z"] = capture(p).sources.at("A"); },
       kMembership},
      {"sources but no occurrences", [](Accompaniment& p) { p.occurrences.clear(); }, kMembership},
      {"source B is never performed", [](Accompaniment& p) { p.occurrences = {occurrence("s1", "A", 0, kA, 0)}; },
       "invalid generation options: chart capture must contain exactly its performed source clocks"},
      {"first section plays another pulse",
       [](Accompaniment& p) {
         // A's settings now disagree with its captured source as well, but the primary pulse is
         // compared first and gives the message.
         p.section_settings.at("A").generation_options.chart_meter = ChartMeterPolicy{1, 1};
       },
       "invalid generation options: chart plan's primary pulse differs from its first source"},
      {"source B captured under another pulse",
       [&](Accompaniment& p) { capture(p).sources.at("B").chart_meter_policy = 1; },
       "invalid generation options: captured chart policy differs from its source settings"},
      {"empty source range", [&](Accompaniment& p) { capture(p).sources.at("A").source_end = 0; },
       "invalid generation options: invalid captured chart source range"},
      {"a source bar outside the chart meters",
       [&](Accompaniment& p) {
         // The source's own bars are checked before any occurrence is compared, so the refusal
         // names the meter and not a mismatch with the performance.
         capture(p).sources.at("A").numerator = 11;
         capture(p).sources.at("A").denominator = 8;
       },
       "invalid generation options: this written meter is outside the published fourteen-meter policy: "
       "TimeSignature { numerator: 11, denominator: 8 }"},
      {"performed repeat left in 7/8", [&](Accompaniment& p) { capture(p).meter_points.pop_back(); },
       "invalid generation options: performed chart meter, grouping or phase differs from its source"},
      {"performed 7/8 regrouped 3+4",
       [&](Accompaniment& p) {
         // Only the performed points change. Source B keeps the default grouping, so the bars
         // differ in their groups while meter and length still agree.
         capture(p).meter_points.front().groups = {3, 4};
       },
       "invalid generation options: performed chart meter, grouping or phase differs from its source"},
      {"a gap before the second occurrence",
       [](Accompaniment& p) {
         // Both ends move by one tick, which keeps the length right. The start of 3841 instead of
         // 3840 is then the only thing wrong.
         p.occurrences[1].performance_start += 1;
         p.occurrences[1].performance_end += 1;
       },
       "invalid generation options: captured chart occurrences must cover one contiguous performance"},
      {"the performance runs on after the last occurrence", [](Accompaniment& p) { p.timeline_length += kFourFour; },
       "invalid generation options: captured chart occurrences do not cover the whole performance"},
      {"an occurrence outside its source",
       [](Accompaniment& p) {
         // The range becomes 1920 to 5760: the length is still 3840 and the start lies inside the
         // source, but the end runs past 3840.
         p.occurrences[2].source_start = kFourFour;
         p.occurrences[2].source_end = kFourFour + kA;
       },
       "invalid generation options: chart occurrence is outside its canonical source"},
      {"too many performed points",
       [&](Accompaniment& p) { capture(p).meter_points.resize(chart_capture::kMaxCapturedPoints + 1); },
       "invalid generation options: captured chart maps exceed the point budget"},
      {"too many captured points",
       [&](Accompaniment& p) { capture(p).sources.at("B").meter_points.resize(chart_capture::kMaxCapturedPoints); },
       "invalid generation options: captured chart maps exceed the point budget"},
  };
  // Every case gets a fresh plan with the repeat, so changes do not add up and the third
  // occurrence exists. In the two point cases the added points are blank, which does not matter
  // because the budget is checked before a map is built.
  for (const Case& c : cases) {
    Accompaniment plan = chart_plan(true);
    c.tamper(plan);
    EXPECT_EQ(failure(Accompaniment::validate(plan)), c.expected) << c.name;
  }
}

// With no sources to stand for the bars, the performed map itself must pass the chart meter check.
TEST(ChartMeterCapture, PlanWithoutOccurrencesChecksItsPerformedMap) {
  Accompaniment plan = chart_plan(false);
  // Settings, occurrences and sources must go together; leaving any one of them would fail the
  // membership check instead.
  plan.section_settings.clear();
  plan.occurrences.clear();
  plan.chart_meter_capture->sources.clear();
  EXPECT_TRUE(Accompaniment::validate(plan));
  // Tick 5520 is the bar line between the two 7/8 bars. The point falls on a bar start, so the map
  // can be built and the 11/8 meter is what gets refused.
  plan.chart_meter_capture->meter_points.push_back(rhythm::MeterPoint{{}, kA + kSevenEight, 0, {11, 8}});
  EXPECT_EQ(failure(Accompaniment::validate(plan)),
            "invalid generation options: this written meter is outside the published fourteen-meter policy: "
            "TimeSignature { numerator: 11, denominator: 8 }");
}

TEST(ChartMeterCapture, TheBarBudgetIsSharedAcrossSources) {
  // Two sources of 40000 bars of 2/4 at 24 ticks per quarter: each passes
  // alone, together they exceed the 65536-bar budget.
  constexpr std::uint64_t kBars = 40000;
  // A bar of 2/4 at 24 ticks per quarter has 48 ticks, which makes 1920000 ticks for each source.
  constexpr std::uint64_t kLength = kBars * 48;
  const ChartSourceClock source{{}, 1, 0, 0, kLength, 2, 4};
  auto map = meter_capture::check_source_range(source, 24);
  ASSERT_TRUE(map) << message(map.error());
  std::uint64_t bars = 0;
  EXPECT_TRUE(meter_capture::capture_chart_sources(*map, 1, 0, bars));
  EXPECT_EQ(bars, kBars);
  // The counter enters at 40000, so 25536 more bars fit before the limit of 65536 stops the second
  // pass.
  auto second = meter_capture::capture_chart_sources(*map, 1, 0, bars);
  ASSERT_FALSE(second);
  EXPECT_EQ(message(second.error()), "invalid generation options: captured chart sources exceed the bar budget");

  // The same two lengths again, now through plan validation, to show that the plan check carries
  // one counter from source to source.
  Accompaniment plan;
  plan.schema_version = 6;
  plan.time_signature = {2, 4};
  plan.ticks_per_quarter = 24;
  plan.timeline_length = 2 * kLength;
  plan.generation_options.chart_meter = ChartMeterPolicy{1, 0};
  plan.section_settings["X"] = SectionSettings{"pop", std::nullopt, plan.generation_options};
  plan.section_settings["Y"] = plan.section_settings["X"];
  plan.occurrences = {occurrence("s1", "X", 0, kLength, 0), occurrence("s2", "Y", kLength, 2 * kLength, kLength)};
  plan.chart_meter_capture = ChartMeterCapture{{}, {{"X", source}, {"Y", source}}, 1};
  // Y starts as a copy of X's clock and is moved to the addresses its occurrence names. Only the
  // range changes, because its map is built from its own start.
  plan.chart_meter_capture->sources.at("Y").source_start = kLength;
  plan.chart_meter_capture->sources.at("Y").source_end = 2 * kLength;
  EXPECT_EQ(failure(Accompaniment::validate(plan)),
            "invalid generation options: captured chart sources exceed the bar budget");
}

TEST(ChartMeterCapture, TheClockCaptureFollowsTheCurrentSong) {
  const sequencer::Song song = two_meter_song();
  const Accompaniment plan = chart_plan(false);
  const ChartMeterCapture& capture = *plan.chart_meter_capture;
  // The baseline: plan and song agree here, so each refusal below comes from the one thing changed
  // in a copy of the song.
  EXPECT_TRUE(meter_capture::check_chart_clock_capture(capture, plan, song));

  const std::string kDiffers =
      "invalid generation options: captured chart clock differs from the current performed song";
  sequencer::Song faster = song;
  faster.tempo_bpm = 121.0f;
  EXPECT_EQ(failure(meter_capture::check_chart_clock_capture(capture, plan, faster)), kDiffers);
  sequencer::Song regrouped = song;
  // The song is still valid and of the same length. The meter points differ from the captured ones
  // in their groups alone, and that is enough.
  regrouped.meter_points.front().groups = {3, 4};
  EXPECT_EQ(failure(meter_capture::check_chart_clock_capture(capture, plan, regrouped)), kDiffers);

  // A played-rhythm instruction the capture knows nothing of.
  sequencer::Song played = song;
  played.playback_instructions.push_back({0, kFourFour, 1, sequencer::InstructionPart::Drums});
  EXPECT_EQ(failure(meter_capture::check_chart_clock_capture(capture, plan, played)),
            "invalid generation options: chart clock capture cannot discard played rhythm instructions");
  Accompaniment with_rhythm = plan;
  // An empty rhythm capture will do, since this check asks only whether one is present; its
  // agreement with the song is tested elsewhere.
  with_rhythm.rhythm_capture = RhythmCapture{};
  EXPECT_TRUE(meter_capture::check_chart_clock_capture(capture, with_rhythm, played));
  // Comping instructions are plain.
  sequencer::Song comped = song;
  comped.playback_instructions.push_back({0, kFourFour, 3, sequencer::InstructionPart::Comping});
  EXPECT_TRUE(meter_capture::check_chart_clock_capture(capture, plan, comped));

  sequencer::Song broken = song;
  // Only the refusal is expected, not its wording.
  broken.length_ticks = 0;
  EXPECT_FALSE(meter_capture::check_chart_clock_capture(capture, plan, broken));
}

TEST(ChartMeterCapture, AddressedChartSource) {
  const sequencer::Song song = two_meter_song();
  auto clock = guitar_finish::address_chart_source(song, 5000, 1, 0);
  ASSERT_TRUE(clock) << message(clock.error());
  // The range runs from 5000 to 12200, while the meter points come back exactly as in the song,
  // still counted from its start.
  EXPECT_EQ(*clock, (ChartSourceClock{song.meter_points, 1, 0, 5000, 5000 + song.length_ticks, 4, 4}));

  // No tick is left above this base, so the 7200 of the song cannot fit.
  auto overflow = guitar_finish::address_chart_source(song, std::numeric_limits<std::uint64_t>::max(), 1, 0);
  ASSERT_FALSE(overflow);
  EXPECT_EQ(message(overflow.error()), "invalid generation options: chart source address overflow");

  // 7/8 cannot be felt in triplets.
  auto triplet = guitar_finish::address_chart_source(song, 0, 1, 1);
  ASSERT_FALSE(triplet);
  EXPECT_EQ(message(triplet.error()),
            "invalid generation options: the declared style pulse Triplet cannot play written meter TimeSignature { "
            "numerator: 7, denominator: 8 }");
  // Back to pulse 0 at a valid base, so the unsupported revision is the only ground for refusal.
  auto revision = guitar_finish::address_chart_source(song, 0, 2, 0);
  ASSERT_FALSE(revision);
  EXPECT_EQ(message(revision.error()), "invalid generation options: unsupported published chart-meter revision 2");
}

TEST(ChartCapturePointBudget, CountsEveryCapturedMap) {
  std::map<std::string, ChartSourceClock> sources;
  sources["a"].meter_points.resize(2);
  sources["b"].meter_points.resize(1);
  // The two maps hold 3 points together, so this start lands exactly on the limit. The limit
  // itself is allowed, and the total is returned.
  auto exact = chart_capture::check_point_budget(sources, chart_capture::kMaxCapturedPoints - 3);
  ASSERT_TRUE(exact);
  EXPECT_EQ(*exact, chart_capture::kMaxCapturedPoints);
  auto over = chart_capture::check_point_budget(sources, chart_capture::kMaxCapturedPoints - 2);
  ASSERT_FALSE(over);
  EXPECT_EQ(message(over.error()), "invalid generation options: captured chart maps exceed the point budget");
  // Only additions are checked.
  EXPECT_EQ(*chart_capture::check_point_budget({}, 70000), 70000u);
  // A count near the top of the range cannot wrap around.
  auto wrapped = chart_capture::check_point_budget(sources, std::numeric_limits<std::uint64_t>::max());
  // A plain 64-bit sum of the highest value and 3 would come out as 2 and look well within the
  // budget.
  EXPECT_FALSE(wrapped);
}

}  // namespace
}  // namespace qz::arranger
