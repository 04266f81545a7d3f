/*
 * Tests the count limits, the reference texts, the event mapping check and the part segments. Most
 * of the plan tests start from `arranged()`, a small plan that passes validation, and change a few
 * fields, so that an outcome can be traced to that change. The mapping rules and the refusals are
 * tables of such changes with the expected error text. The later tests look at what a segment
 * takes over from its section and in which order sections are collected.
 */
#include "arranger-core/accompaniment/section_arrangement/part_segments.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "arranger-core/style/registry.hpp"

namespace qz::arranger {
namespace {

// The implementation keeps its copy of this text in an unnamed namespace, so it is repeated here
// and both must change together.
constexpr std::string_view kTooMany = "section arrangement exceeds the supported total note count";

// For the reference texts, which read just the step and the repetition; the spans are filler.
SectionOccurrence occurrence(std::string step, std::uint16_t repeat) {
  SectionOccurrence o;
  o.step_id = std::move(step);
  o.section_id = "A";
  o.source_end = 960;
  o.performance_end = 960;
  o.repeat_index = repeat;
  return o;
}

// A failed `ASSERT_FALSE` leaves this helper, not the calling test, but it does keep `error()`
// from being read on a success.
void expect_too_many(const Result<void, AccompanimentError>& outcome) {
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().kind(), AccompanimentErrorKind::InvalidGenerationOptions);
  EXPECT_EQ(outcome.error().text(), kTooMany);
}

// The first call sits exactly on both limits. The other two exceed one limit with the other count
// at 0, which shows that either is enough to refuse.
TEST(SectionArrangementTest, TotalsStopAtTheLimits) {
  EXPECT_TRUE(SectionArrangement::check_total_counts(65'536, 262'144));
  expect_too_many(SectionArrangement::check_total_counts(65'537, 0));
  expect_too_many(SectionArrangement::check_total_counts(0, 262'145));
}

TEST(SectionArrangementTest, AddedCountsAreCheckedAndOverflowIsRefused) {
  // Lands exactly on the limits: 65,000 + 536 = 65,536 and 262,000 + 144 = 262,144.
  auto sum = SectionArrangement::add_counts(65'000, 262'000, 536, 144);
  ASSERT_TRUE(sum);
  EXPECT_EQ(*sum, (SectionArrangement::Totals{65'536, 262'144}));
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // The first two rows pass a limit by one without overflow, the last two overflow one sum each;
  // all four must give the same error.
  for (auto [bt, dt, bc, dc] : {std::tuple<std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t>{65'536, 0, 1, 0},
                                {0, 262'144, 0, 1},
                                {1, 0, kMax, 0},  // wraps to 0 without the overflow check
                                {0, 1, 0, kMax}}) {
    auto added = SectionArrangement::add_counts(bt, dt, bc, dc);
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error(), AccompanimentError::invalid_generation_options(std::string(kTooMany)));
  }
}

// Repetition index 1 is written as 2, and stripping undoes prefixing for the same occurrence. A
// missing text stays missing in both directions.
TEST(SectionArrangementTest, ReferenceTextsCarryStepAndRepetition) {
  const SectionOccurrence second = occurrence("verse-a", 1);
  EXPECT_EQ(section_plan::section_reference_text(second), "performance-section:verse-a:2");
  const auto prefixed = section_plan::prefix_chord_reference(second, std::string("c4"));
  EXPECT_EQ(prefixed, "performance-chord:verse-a:2:c4");
  EXPECT_EQ(section_plan::strip_chord_reference(second, prefixed), "c4");
  // Another repetition's prefix is not this occurrence's: the text stays whole.
  EXPECT_EQ(section_plan::strip_chord_reference(occurrence("verse-a", 0), prefixed), prefixed);
  EXPECT_EQ(section_plan::strip_chord_reference(second, std::string("c4")), "c4");
  EXPECT_EQ(section_plan::prefix_chord_reference(second, std::nullopt), std::nullopt);
  EXPECT_EQ(section_plan::strip_chord_reference(second, std::nullopt), std::nullopt);
}

// Leaves `section_id` unset, so a section found on an extracted event was put there by the
// extraction.
PartEvent event(std::uint64_t start, std::uint64_t length, std::optional<std::string> chord = std::nullopt) {
  PartEvent e;
  e.start = start;
  e.length = length;
  e.velocity = 90;
  e.chord_id = std::move(chord);
  return e;
}

// Takes the section first, while `SectionOccurrence` is filled by position with the step first;
// both are strings, so a mix-up would still compile. The source span runs from 0 to `end - start`,
// which keeps source and performed lengths equal as the span check demands.
SectionOccurrence performed(std::string section, std::string step, std::uint64_t start, std::uint64_t end,
                            std::uint16_t repeat = 0) {
  return SectionOccurrence{std::move(step), std::move(section), 0, end - start, start, end, repeat};
}

// Two occurrences of section "A" at [0, 3840) and [3840, 7680), 480 ticks
// per quarter in 4/4, one pop settings entry, a bass and a drum event in
// each occurrence.
Accompaniment arranged() {
  Accompaniment plan;
  // The lowest version at which an arrangement is accepted.
  plan.schema_version = 2;
  plan.timeline_length = 7680;
  plan.section_settings["A"] = SectionSettings{"pop", std::nullopt, {}};
  plan.occurrences = {performed("A", "verse", 0, 3840), performed("A", "verse", 3840, 7680, 1)};
  // The chord texts carry the prefix of the occurrence each event lies in, counted from 1, so
  // extraction can reduce both to "c1".
  plan.bass_events = {event(0, 480, "performance-chord:verse:1:c1"), event(3840, 480, "performance-chord:verse:2:c1")};
  // The second drum event ends at 7000 + 680 = 7680, exactly the end of its occurrence: the
  // longest it may be.
  plan.drum_events = {event(0, 120), event(7000, 1000 - 320)};
  return plan;
}

// One row of the table: `change` edits a fresh `arranged()` plan, and the result is compared with
// `expected`.
struct MappingCase {
  const char* name;
  std::function<void(Accompaniment&)> change;
  const char* expected;  // the error text; nullptr: valid
};

TEST(SectionArrangementTest, EventMappingRules) {
  constexpr const char* kMapping = "invalid section arrangement mapping";
  constexpr const char* kSpan = "invalid section arrangement span";
  constexpr const char* kEscapes = "event escapes its section arrangement";
  std::string wide_256;  // 256 scalars in 768 bytes
  // Each round appends three bytes that form one scalar. The row using this id passes, which shows
  // that the limit is not taken in bytes.
  for (int i = 0; i < 256; ++i) wide_256 += "\xE4\xB8\xAD";
  const MappingCase cases[] = {
      {"arranged", [](Accompaniment&) {}, nullptr},
      {"schema 1 with occurrences", [](Accompaniment& p) { p.schema_version = 1; }, kMapping},
      {"settings without occurrences", [](Accompaniment& p) { p.occurrences.clear(); }, kMapping},
      {"513 settings entries",
       [](Accompaniment& p) {
         // The 512 new entries join the existing "A", giving 513, one above the limit.
         for (int i = 0; i < 512; ++i) p.section_settings["s" + std::to_string(i)] = p.section_settings["A"];
       },
       kMapping},
      {"touching occurrences", [](Accompaniment&) {}, nullptr},
      {"overlap by one tick", [](Accompaniment& p) { p.occurrences[1] = performed("A", "verse", 3839, 7679, 1); },
       kSpan},
      {"repetition 31", [](Accompaniment& p) { p.occurrences[1].repeat_index = 31; }, nullptr},
      {"repetition 32", [](Accompaniment& p) { p.occurrences[1].repeat_index = 32; }, kSpan},
      {"step id of 256 scalars", [&](Accompaniment& p) { p.occurrences[1].step_id = wide_256; }, nullptr},
      {"section id of 257 characters",
       [](Accompaniment& p) {
         // The id also gets a settings entry, so its length of 257 is the one rule broken.
         const std::string id(257, 's');
         p.section_settings[id] = p.section_settings["A"];
         p.occurrences[1].section_id = id;
       },
       kSpan},
      {"empty step id", [](Accompaniment& p) { p.occurrences[0].step_id.clear(); }, kSpan},
      {"empty source span", [](Accompaniment& p) { p.occurrences[0].source_end = 0; }, kSpan},
      {"performed length differs", [](Accompaniment& p) { p.occurrences[0].source_end = 3000; }, kSpan},
      {"past the timeline",
       [](Accompaniment& p) {
         // Both ends move by one tick to keep the lengths equal at 3841; what fails is 7681
         // against a timeline of 7680.
         p.occurrences[1].performance_end = 7681;
         p.occurrences[1].source_end = 3841;
       },
       kSpan},
      {"section without settings", [](Accompaniment& p) { p.occurrences[1].section_id = "B"; }, kSpan},
      {"settings with an unknown style", [](Accompaniment& p) { p.section_settings["A"].style_id = "no-such-style"; },
       "unknown style id `no-such-style`"},
      {"event across the occurrence end", [](Accompaniment& p) { p.bass_events[0].length = 3841; }, kEscapes},
      {"a rhythm capture lets events run on",
       [](Accompaniment& p) {
         // With a rhythm capture just the start of an event must lie in an occurrence, so the
         // length of 3841 that fails in the row above passes here.
         p.schema_version = 5;
         p.rhythm_capture = RhythmCapture{};
         p.bass_events[0].length = 3841;
       },
       nullptr},
      {"event in a gap",
       [](Accompaniment& p) {
         // Opens the gap [3840, 4000), which holds the bass event at 3840 as well as the drum
         // event moved to 3900.
         p.occurrences[1] = performed("A", "verse", 4000, 7680, 1);
         p.drum_events[0].start = 3900;
       },
       kEscapes},
  };
  for (const MappingCase& c : cases) {
    // Built anew for each row, so no change carries over to the next.
    Accompaniment plan = arranged();
    c.change(plan);
    auto checked = SectionArrangement::validate_event_mapping(plan);
    if (c.expected == nullptr) {
      // The streamed message is evaluated on failure alone, so `error()` is not read when the
      // check succeeded.
      EXPECT_TRUE(checked) << c.name << ": " << message(checked.error());
      continue;
    }
    ASSERT_FALSE(checked) << c.name;
    // Style errors are compared by their display message; the others by their bare text, without
    // the lead-in of the message such as "invalid song model: ".
    EXPECT_EQ(
        checked.error().kind() == AccompanimentErrorKind::Style ? message(checked.error()) : checked.error().text(),
        c.expected)
        << c.name;
  }
}

// The same kind of excess is judged differently: 65,537 bass events pass in a plan without
// settings and occurrences, while 262,145 drum events are refused once there is an arrangement.
TEST(SectionArrangementTest, PlainPlansPassWhateverTheirEventCounts) {
  Accompaniment plan;
  plan.timeline_length = 1'000'000;
  plan.bass_events.assign(65'537, event(0, 1));
  EXPECT_TRUE(SectionArrangement::validate_event_mapping(plan));
  Accompaniment too_many = arranged();
  too_many.drum_events.assign(262'145, event(0, 1));
  auto refused = SectionArrangement::validate_event_mapping(too_many);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), kTooMany);
}

// Shows that the general validation includes the mapping check and passes its error on.
TEST(SectionArrangementTest, ValidationEndsWithTheEventMapping) {
  Accompaniment plan = arranged();
  EXPECT_TRUE(Accompaniment::validate(plan));
  // A tampered plan: one drum event moved out of its section into a gap.
  plan.occurrences[1] = performed("A", "verse", 4000, 7680, 1);
  // Equals 7680 - 4000, so the span check passes and the error comes from the events.
  plan.occurrences[1].source_end = 3680;
  plan.drum_events[0].start = 3900;
  auto refused = Accompaniment::validate(plan);
  ASSERT_FALSE(refused);
  EXPECT_EQ(message(refused.error()), "invalid song model: event escapes its section arrangement");
}

TEST(PartSegmentTest, TheSegmentHoldsTheEventsThatStartInItsOccurrence) {
  Accompaniment plan = arranged();
  // Ends at 4000, past the border at 3840. Extraction selects by start and does not run the
  // mapping check on the source plan, so this event is left out of the second segment rather than
  // refused.
  plan.bass_events.push_back(event(3000, 1000));  // starts before the second occurrence, reaches into it
  const SectionOccurrence second = plan.occurrences[1];
  auto segment = section_plan::extract_part_segments(plan, second);
  ASSERT_TRUE(segment) << message(segment.error());
  EXPECT_EQ(segment->timeline_length, 3840u);
  EXPECT_TRUE(segment->occurrences.empty());
  EXPECT_TRUE(segment->section_settings.empty());
  // The source plan has version 2; the segment has neither seeds, chart meter nor slow practice
  // and drops to 1.
  EXPECT_EQ(segment->schema_version, 1u);
  EXPECT_EQ(segment->style_id, "pop");
  EXPECT_EQ(segment->style_manifest, **registry::shared_registry().lookup("pop"));
  ASSERT_EQ(segment->bass_events.size(), 1u);
  EXPECT_EQ(segment->bass_events[0].start, 0u);
  EXPECT_EQ(segment->bass_events[0].chord_id, "c1");
  EXPECT_EQ(segment->bass_events[0].section_id, "A");
  ASSERT_EQ(segment->drum_events.size(), 1u);
  // The drum event moves from 7000 to 3160 and keeps its 680 ticks, as 3160 + 680 is exactly the
  // segment's length of 3840.
  EXPECT_EQ(segment->drum_events[0].start, 7000u - 3840u);
  EXPECT_EQ(segment->drum_events[0].length, 680u);
}

TEST(PartSegmentTest, Refusals) {
  // Taken from an unchanged plan, so in the last row the occurrence still ends at 3840 while the
  // timeline stops at 3839.
  const SectionOccurrence first = arranged().occurrences[0];
  const std::pair<std::function<void(Accompaniment&)>, const char*> cases[] = {
      {[](Accompaniment& p) { p.keyboard_capture = KeyboardCapture{}; },
       "keyboard segment extraction requires its source projection"},
      {[](Accompaniment& p) { p.guitar_capture = GuitarCapture{}; },
       "guitar segment extraction requires its captured canonical source and shared performer projection"},
      {[](Accompaniment& p) { p.rhythm_capture = RhythmCapture{}; },
       "controlled rhythm extraction needs its performed source/envelope projection"},
      {[](Accompaniment& p) { p.timeline_length = 3839; }, "invalid arrangement segment bounds"},
  };
  for (const auto& [change, expected] : cases) {
    Accompaniment plan = arranged();
    change(plan);
    auto refused = section_plan::extract_part_segments(plan, first);
    ASSERT_FALSE(refused) << expected;
    EXPECT_EQ(refused.error().text(), expected);
  }
  // An empty performed span is refused even though it lies within the timeline.
  SectionOccurrence empty = first;
  empty.performance_end = empty.performance_start;
  auto refused = section_plan::extract_part_segments(arranged(), empty);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "invalid arrangement segment bounds");
}

TEST(PartSegmentTest, SeedsSampledLawsAndSlowPracticeCarryOver) {
  Accompaniment plan = arranged();
  plan.schema_version = 4;
  // The defaults {1, 2} and the pair {7, 8} for "A" differ, so the check below can tell that the
  // segment took the section's pair as its own default.
  plan.sampled_seeds = SampledSeedCapture{{1, 2}, {{"A", SeedPair{7, 8}}}, 1};
  plan.sampled_performance_revision = 2;
  // The law of 3 must win over the plan-wide revision of 2 set above.
  plan.sampled_performance_laws["A"] = 3;
  auto segment = section_plan::extract_part_segments(plan, plan.occurrences[0]);
  ASSERT_TRUE(segment) << message(segment.error());
  EXPECT_EQ(segment->schema_version, 4u);
  ASSERT_TRUE(segment->sampled_seeds);
  EXPECT_EQ(segment->sampled_seeds->default_seeds, (SeedPair{7, 8}));
  EXPECT_TRUE(segment->sampled_seeds->seeds_by_section.empty());
  EXPECT_EQ(segment->sampled_performance_revision, 3u);
  // A law of 0 leaves the segment without a sampled revision.
  plan.sampled_performance_laws["A"] = 0;
  // Gives no revision rather than the plan's 2: a law of 0 does not fall back.
  EXPECT_EQ(section_plan::extract_part_segments(plan, plan.occurrences[0])->sampled_performance_revision, std::nullopt);
}

TEST(PartSegmentTest, ChartMeterIsSlicedToTheOccurrence) {
  // A chart plan of two sections: "A" in 4/4 at [0, 3840), "B" in 2/4 from
  // 3840 on, each with its own source clock in a complete capture.
  Accompaniment plan = arranged();
  const ChartMeterPolicy policy{1, 0};
  plan.schema_version = 6;
  plan.generation_options.chart_meter = policy;
  plan.section_settings["A"].generation_options.chart_meter = policy;
  plan.section_settings["B"] = plan.section_settings["A"];
  // This is the first repetition of a new step, so the chord text of the bass event inside it
  // changes to "bridge:1" below.
  plan.occurrences[1] = performed("B", "bridge", 3840, 7680);
  plan.bass_events[1].chord_id = "performance-chord:bridge:1:c1";
  ChartMeterCapture capture;
  // The change to 2/4 falls on the border of the two sections. At 480 ticks per quarter, 3840
  // ticks are two bars of 4/4 or four of 2/4, so both sections hold whole bars.
  capture.meter_points = {rhythm::MeterPoint{{}, 3840, 0, {2, 4}}};
  capture.sources["A"] = ChartSourceClock{{}, 1, 0, 0, 3840, 4, 4};
  capture.sources["B"] = ChartSourceClock{{}, 1, 0, 0, 3840, 2, 4};
  plan.chart_meter_capture = capture;
  // Makes sure the hand-built plan is valid first, so a later failure points to the extraction.
  ASSERT_TRUE(Accompaniment::validate(plan)) << message(Accompaniment::validate(plan).error());

  auto second = section_plan::extract_part_segments(plan, plan.occurrences[1]);
  ASSERT_TRUE(second) << message(second.error());
  EXPECT_EQ(second->schema_version, 6u);
  EXPECT_EQ(second->time_signature, (rhythm::TimeSignature{2, 4}));
  ASSERT_TRUE(second->chart_meter_capture);
  // The change sits at the segment's tick 0, so it shows up as the time signature and leaves no
  // meter point behind.
  EXPECT_TRUE(second->chart_meter_capture->meter_points.empty());
  auto first = section_plan::extract_part_segments(plan, plan.occurrences[0]);
  ASSERT_TRUE(first) << message(first.error());
  EXPECT_EQ(first->time_signature, (rhythm::TimeSignature{4, 4}));
}

TEST(PartSegmentTest, EachSectionIsCollectedOnceAtItsFirstOccurrence) {
  Accompaniment plan = arranged();
  plan.timeline_length = 11'520;
  plan.section_settings["B"] = SectionSettings{"funk", std::nullopt, {}};
  // Section "A" returns at 7680 as its second repetition; the walk has already seen it, so three
  // occurrences give two segments.
  plan.occurrences = {performed("A", "verse", 0, 3840), performed("B", "chorus", 3840, 7680),
                      performed("A", "verse", 7680, 11'520, 1)};
  auto segments = section_plan::collect_part_segments(plan);
  ASSERT_TRUE(segments) << segments.error();
  ASSERT_EQ(segments->size(), 2u);
  EXPECT_EQ((*segments)[0].style_id, "pop");
  EXPECT_EQ((*segments)[1].style_id, "funk");
  EXPECT_EQ((*segments)[1].genre_family, GenreFamily::Funk);

  plan.keyboard_capture = KeyboardCapture{};
  auto refused = section_plan::collect_part_segments(plan);
  ASSERT_FALSE(refused);
  // The collection reports the display message, so the text has the lead-in that the bare error
  // text in `Refusals` lacks.
  EXPECT_EQ(refused.error(), "invalid generation options: keyboard segment extraction requires its source projection");
}

}  // namespace
}  // namespace qz::arranger
