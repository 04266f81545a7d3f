/*
 * Exercises chart composition on small songs built in memory, mostly with the built-in pop style.
 * seven_eight and five_four supply the two main charts, one with its odd meter throughout and one
 * that reaches it at a meter point, and the compose helper fixes the meter revision at 1. The
 * tests compare whole plans, exact error texts and fill positions, so a reworded message or a
 * reordered refusal shows up here. Where a style has to lack something, a copy of pop is edited
 * and either put in a private registry or passed straight to the check, which leaves the shared
 * manifest unchanged.
 */
#include "arranger-core/accompaniment/generate/engine/chart_meter/composition.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "arranger-core/accompaniment/chart/meter_capture/meter_capture.hpp"
#include "arranger-core/accompaniment/generate/engine/test_charts.hpp"
#include "arranger-core/playability/supported_chord.hpp"
#include "arranger-core/style/registry.hpp"

namespace qz::arranger {
namespace {

using testing::chart;

// Divides evenly into the eighths used here: an eighth is 240 ticks, a 7/8 bar 1680 and a 4/4 bar
// 1920.
constexpr std::uint16_t kTpq = 480;

const StyleRegistry& builtins() { return registry::shared_registry(); }

// Dereferences the lookup without testing it, so the id must be a built-in one. The reference
// points at the shared manifest; tests that change a style copy it first.
const StyleManifest& style(std::string_view id) { return **builtins().lookup(id); }

// Eight bars of 7/8 grouped 4+3 (written as the song's meter), one chord
// per bar over a C-F-G-C cycle, at 110 BPM.
sequencer::Song seven_eight() {
  // Multiplies before halving, so the eighths come out exact: 7 * 480 / 2 = 1680 ticks a bar and
  // 13440 for the song.
  const std::uint64_t bar = 7 * kTpq / 2;
  std::vector<testing::ChordAt> chords;
  const char* cycle[] = {"C", "F", "G", "C"};
  for (std::uint64_t b = 0; b < 8; ++b) chords.push_back({cycle[b % 4], b * bar, bar});
  sequencer::Song song = chart(7, 8, kTpq, 8 * bar, chords);
  song.tempo_bpm = 110.0f;
  return song;
}

// Two bars of 4/4, then six bars of 5/4 grouped 2+3 from a meter point,
// one chord per bar, at 100 BPM.
sequencer::Song five_four() {
  // The two 4/4 bars take 3840 ticks and the six 5/4 bars 14400, so the song ends at 18240 and bar
  // b of the second part starts at 3840 + b * 2400.
  const std::uint64_t four = 4 * kTpq;
  const std::uint64_t five = 5 * kTpq;
  std::vector<testing::ChordAt> chords{{"Am", 0, four}, {"Dm", four, four}};
  const char* cycle[] = {"G", "C", "F", "E7"};
  for (std::uint64_t b = 0; b < 6; ++b) chords.push_back({cycle[b % 4], 2 * four + b * five, five});
  sequencer::Song song = chart(4, 4, kTpq, 2 * four + 6 * five, chords);
  // The song is given the meter schema along with its meter point. The song's own meter stays 4/4,
  // and the change to 5/4 comes from the point alone.
  song.schema_version = sequencer::SongLimits::kMeterSchema;
  song.meter_points.push_back(rhythm::MeterPoint{{2, 3}, 2 * four, 0, {5, 4}});
  song.tempo_bpm = 100.0f;
  return song;
}

// Policy 0, the default, means even eighths; the triplet tests pass 1.
Result<ChartMeterComposition, AccompanimentError> compose(const sequencer::Song& song, std::string_view id,
                                                          const GenerationOptions& options = {},
                                                          std::uint8_t policy = 0) {
  return composition::compose_chart_meter(song, id, options, 1, policy, builtins());
}

// An event may end exactly on the song's last tick, but a zero length fails. An empty list passes,
// which is why callers also check that there are events.
bool inside(const std::vector<PartEvent>& events, std::uint64_t length) {
  for (const PartEvent& e : events) {
    if (e.length == 0 || e.start + e.length > length) return false;
  }
  return true;
}

TEST(ChartMeterComposition, SevenEightAndFiveFourChartsComposeInSeveralStyles) {
  const std::pair<const char*, sequencer::Song> songs[] = {{"7/8", seven_eight()}, {"5/4", five_four()}};
  for (const auto& [name, song] : songs) {
    for (const char* id : {"pop", "pop-rock", "funk", "metal", "reggae"}) {
      // Names the song and style in any failure, since the same assertions run for ten
      // combinations.
      SCOPED_TRACE(std::string(name) + " " + id);
      auto composed = compose(song, id);
      ASSERT_TRUE(composed) << message(composed.error());
      const Accompaniment& plan = composed->plan;
      EXPECT_TRUE(Accompaniment::validate(plan));
      EXPECT_EQ(plan.schema_version, 1u);
      EXPECT_EQ(plan.style_id, id);
      EXPECT_EQ(plan.timeline_length, song.length_ticks);
      EXPECT_EQ(plan.sampled_performance_revision, 3u);
      EXPECT_FALSE(plan.bass_events.empty());
      EXPECT_FALSE(plan.drum_events.empty());
      EXPECT_TRUE(inside(plan.bass_events, song.length_ticks));
      EXPECT_TRUE(inside(plan.drum_events, song.length_ticks));
      EXPECT_TRUE(plan.notices.empty());
      EXPECT_EQ(composed->meter_points, song.meter_points);
      EXPECT_EQ(composed->chart_meter_revision, 1u);
      EXPECT_EQ(composed->chart_meter_policy, 0);
      // Equal inputs, equal plans.
      auto again = compose(song, id);
      ASSERT_TRUE(again);
      // Compares the complete plan, so a draw that depended on anything but the inputs, such as a
      // global generator, would fail here.
      EXPECT_EQ(again->plan, plan);
    }
  }
}

TEST(ChartMeterComposition, TheBassFollowsTheBeatGroupsOfEachBar) {
  // In the 5/4 bars (2+3) of a plain-engine style, every bass note starts
  // on an eighth of its group, and some start on the second group's
  // downbeat, two quarters into the bar.
  const sequencer::Song song = five_four();
  auto composed = compose(song, "pop");
  ASSERT_TRUE(composed) << message(composed.error());
  // Tick 3840, the first 5/4 downbeat. The 4/4 bars before it are skipped because the 5/4 bar
  // arithmetic below does not fit them.
  const std::uint64_t opening = 8 * kTpq;
  bool second_group = false;
  for (const PartEvent& e : composed->plan.bass_events) {
    if (e.start < opening) continue;
    // A note at tick 7200 lies 3360 past the opening, which modulo 2400 leaves 960, two quarters
    // into its bar and so on the downbeat of the second group.
    const std::uint64_t in_bar = (e.start - opening) % (5 * kTpq);
    second_group = second_group || in_bar == 2 * kTpq;
  }
  EXPECT_TRUE(second_group);
}

TEST(ChartMeterComposition, ComposedSourceIsCapturedAndValidatedAgain) {
  // The section plan wraps a composed source into a schema-6 plan with its
  // captured clock; validation then checks the capture again.
  for (const sequencer::Song& song : {seven_eight(), five_four()}) {
    auto composed = compose(song, "pop");
    ASSERT_TRUE(composed) << message(composed.error());
    Accompaniment plan = composed->plan;
    const ChartMeterPolicy policy{1, 0};
    // Set on the finished plan because compose_chart_meter refuses options that already hold a
    // policy. Its revision 1 and policy 0 match the values the source was composed with.
    plan.generation_options.chart_meter = policy;
    // The key "A" ties three things together: these settings, the occurrence below and the clock
    // handed to the capture.
    plan.section_settings["A"] = SectionSettings{"pop", style("pop"), plan.generation_options};
    // One occurrence spans the whole song, from tick 0 to its length.
    plan.occurrences = {SectionOccurrence{"s1", "A", 0, song.length_ticks, 0, song.length_ticks, 0}};
    // The plan leaves composition at schema 1 and is raised to 2 for sections; attaching the
    // capture then takes it to 6.
    plan.schema_version = 2;
    auto clock = guitar_finish::address_chart_source(song, 0, 1, 0);
    ASSERT_TRUE(clock) << message(clock.error());
    auto attached = meter_capture::attach_chart_capture(plan, song, {{"A", *clock}});
    ASSERT_TRUE(attached) << message(attached.error());
    EXPECT_EQ(attached->schema_version, 6u);
    EXPECT_TRUE(Accompaniment::validate(*attached));

    // A capture whose source clock no longer has the chart's meter is
    // refused by the plan's own validation.
    Accompaniment tampered = *attached;
    // The reference reaches into the copy, so the edits leave the attached plan intact.
    ChartSourceClock& source = tampered.chart_meter_capture->sources.at("A");
    // The point and the meter are both overwritten to suit both songs: seven_eight holds its odd
    // meter in the numerator and denominator, while five_four opens in 4/4 and changes at a meter
    // point.
    source.meter_points.clear();
    source.numerator = 4;
    source.denominator = 4;
    auto refused = Accompaniment::validate(tampered);
    ASSERT_FALSE(refused);
    EXPECT_EQ(message(refused.error()),
              "invalid generation options: performed chart meter, grouping or phase differs from its source");
  }
}

TEST(ChartMeterComposition, RefusesWhatItCannotCompose) {
  const char* kPolicy =
      "invalid generation options: prepare raw chart notes with an explicit policy argument, then capture the "
      "complete source clock";
  const char* kTempo = "invalid generation options: chart composition needs an admitted style reference tempo";
  const char* kAlt =
      "invalid generation options: chart ALT and slow-practice policies require explicit source clock composition";
  const char* kLocks =
      "invalid generation options: chart guitar and track locks require the source-owned capture adapter";
  const char* kHarmony = "invalid song model: chart composition needs supported harmony or explicit N.C.";
  // Each case makes its change to a fresh song and fresh options, so a refusal can be traced to
  // that change.
  struct Case {
    const char* name;
    std::function<void(sequencer::Song&, GenerationOptions&)> change;
    const char* expected;
  };
  const Case cases[] = {
      {"chart policy in the options", [](auto&, auto& o) { o.chart_meter = ChartMeterPolicy{}; }, kPolicy},
      {"below the style minimum", [](auto& s, auto&) { s.tempo_bpm = style("pop").minimumBpm - 1.0f; }, kTempo},
      {"above the style maximum", [](auto& s, auto&) { s.tempo_bpm = style("pop").maximumBpm + 1.0f; }, kTempo},
      {"slow practice",
       [](auto&, auto& o) {
         o.slow_practice = {1, 1};
       },
       kAlt},
      {"half time", [](auto&, auto& o) { o.scaled_source = 1; }, kAlt},
      {"keyboard", [](auto&, auto& o) { o.keyboard = KeyboardSettings{}; }, kLocks},
      {"guitar", [](auto&, auto& o) { o.guitar = GuitarConfig{}; }, kLocks},
      {"bass lock", [](auto&, auto& o) { o.track_locks[kBassPlayer] = 1; }, kLocks},
      {"drum lock", [](auto&, auto& o) { o.track_locks[kDrumsPlayer] = 1; }, kLocks},
      {"no chords", [](auto& s, auto&) { s.chords.clear(); }, kHarmony},
      {"no parsing chord",
       [](auto& s, auto&) {
         // Both fields change on every chord: the label alone would leave the old quality in
         // place, and one chord left readable would let the song compose with notices.
         for (auto& c : s.chords) {
           c.symbol = "riff";
           c.quality = sequencer::kLabelledChordCode;
         }
       },
       kHarmony},
      {"4097 bars",
       [](auto& s, auto&) {
         // 4097 bars of 1680 ticks, one bar over the limit. The section end moves too, so the
         // section still closes where the song does.
         s.length_ticks = 4097 * 7 * kTpq / 2;
         s.sections.front().end_tick = s.length_ticks;
       },
       "invalid generation options: chart composition exceeds 4096 written bars"},
  };
  for (const Case& c : cases) {
    sequencer::Song song = seven_eight();
    GenerationOptions options;
    c.change(song, options);
    auto composed = compose(song, "pop", options);
    ASSERT_FALSE(composed) << c.name;
    // Checks the exact text, which also shows which refusal answered. For 4097 bars it differs
    // from the support check's own bar count message, so the limit is met before that check runs.
    EXPECT_EQ(message(composed.error()), c.expected) << c.name;
  }
  // An unknown id fails at the registry lookup, which comes ahead of the tempo and option
  // refusals, and its message carries no "invalid" prefix.
  EXPECT_EQ(message(compose(seven_eight(), "no-such-style").error()), "unknown style id `no-such-style`");
}

TEST(ChartMeterComposition, StylesWithoutCatalogRecipeOrGroupMetersAreRefused) {
  // A private registry: "plain-open" has no catalog recipe; "no-three-eight"
  // lacks the 3/8 group of a 7/8 bar.
  StyleManifest open = style("pop");
  open.id = "plain-open";
  open.catalogRecipe.reset();
  StyleManifest narrow = style("pop");
  narrow.id = "no-three-eight";
  // 3/8 is the second group of the 4+3 bar, so the first group is still accepted and the refusal
  // names the second.
  std::erase(narrow.supportedTimeSignatures, rhythm::TimeSignature{3, 8});
  StyleRegistry registry;
  ASSERT_TRUE(registry.register_manifest(open));
  ASSERT_TRUE(registry.register_manifest(narrow));
  auto refused = composition::compose_chart_meter(seven_eight(), "plain-open", {}, 1, 0, registry);
  ASSERT_FALSE(refused);
  // This wording belongs to compose_chart_meter itself. The support check has its own text for a
  // missing recipe, which the SupportCheck test covers by calling it directly.
  EXPECT_EQ(message(refused.error()), "invalid generation options: chart composition needs a catalog style recipe");
  refused = composition::compose_chart_meter(seven_eight(), "no-three-eight", {}, 1, 0, registry);
  ASSERT_FALSE(refused);
  EXPECT_EQ(message(refused.error()),
            "invalid generation options: style `no-three-eight` does not support chart component 3/8");
}

TEST(ChartMeterComposition, SupportCheck) {
  const StyleManifest& pop = style("pop");
  EXPECT_TRUE(composition::check_chart_meter_support(seven_eight(), pop, 1, 0));
  // A 5/8 group passes a recipe revision 4 style without being listed.
  StyleManifest unlisted = pop;
  std::erase(unlisted.supportedTimeSignatures, rhythm::TimeSignature{5, 8});
  // Four bars of 1200 ticks under a single C chord, 4800 ticks in all.
  sequencer::Song five_eight = chart(5, 8, kTpq, 4 * 5 * kTpq / 2, {{"C", 0, 4 * 5 * kTpq / 2}});
  // Guards the next line: at another revision the 5/8 exception would not apply and the check
  // would fail for a reason unrelated to the code under test.
  ASSERT_EQ(unlisted.recipeRevision, 4u);
  EXPECT_TRUE(composition::check_chart_meter_support(five_eight, unlisted, 1, 0));
  // Lowering the revision withdraws the exception. The list still lacks 5/8, so the same song is
  // now refused.
  unlisted.recipeRevision = 3;
  EXPECT_EQ(message(composition::check_chart_meter_support(five_eight, unlisted, 1, 0).error()),
            "invalid generation options: style `pop` does not support chart component 5/8");
  // The support check reports a bar without a chart meter as the song's fault.
  sequencer::Song eleven = chart(11, 8, kTpq, 11 * kTpq / 2, {{"C", 0, 11 * kTpq / 2}});
  // Called directly, the check reports through the song model error; the following test meets the
  // same meter through composition and gets the options prefix.
  EXPECT_EQ(message(composition::check_chart_meter_support(eleven, pop, 1, 0).error()),
            "invalid song model: this written meter is outside the published fourteen-meter policy: TimeSignature { "
            "numerator: 11, denominator: 8 }");
  StyleManifest open = pop;
  open.catalogRecipe.reset();
  EXPECT_EQ(message(composition::check_chart_meter_support(seven_eight(), open, 1, 0).error()),
            "invalid generation options: chart meter support requires a declared catalog style");
}

TEST(ChartMeterComposition, AnUnplayableBarIsRefusedWhileTheClocksAreBuilt) {
  // The clocks come before the support check: the chart meter error is the
  // options' fault there.
  sequencer::Song eleven = chart(11, 8, kTpq, 4 * 11 * kTpq / 2, {{"C", 0, 4 * 11 * kTpq / 2}});
  // The 11/8 song has chords and a usable tempo, so it passes the earlier refusals and reaches the
  // clock building.
  auto refused = compose(eleven, "pop");
  ASSERT_FALSE(refused);
  EXPECT_EQ(message(refused.error()),
            "invalid generation options: this written meter is outside the published fourteen-meter policy: "
            "TimeSignature { numerator: 11, denominator: 8 }");
}

TEST(ChartMeterComposition, HarmonyNoticesAndNoChordCharts) {
  sequencer::Song song = seven_eight();
  // A labelled chord other than the no-chord mark does not parse.
  song.chords[1].symbol = "riff";
  // Only the second chord is changed. The other seven still parse, so the song composes and the
  // loss shows up as one notice.
  song.chords[1].quality = sequencer::kLabelledChordCode;
  auto composed = compose(song, "pop");
  ASSERT_TRUE(composed) << message(composed.error());
  ASSERT_EQ(composed->plan.notices.size(), 1u);
  std::vector<std::string> expected;
  // Fills `expected` from the same function the composer uses, so the comparison holds without
  // copying the whole notice text here.
  EXPECT_FALSE(chord::keep_supported_chord(expected, song.chords[1]));
  EXPECT_EQ(composed->plan.notices, expected);
  EXPECT_TRUE(composed->plan.notices[0].starts_with("chord riff ("));
  EXPECT_TRUE(composed->plan.notices[0].ends_with(") was retained in the song but omitted from generation"));

  // Every chord the no-chord mark: no supported chord is needed.
  sequencer::Song silent = seven_eight();
  for (auto& c : silent.chords) {
    // The quality code is the same as for "riff" above, so it is the symbol that separates a
    // deliberate rest from an unreadable chord.
    c.symbol = "N.C.";
    c.quality = sequencer::kLabelledChordCode;
  }
  auto rests = compose(silent, "pop");
  ASSERT_TRUE(rests) << message(rests.error());
  EXPECT_TRUE(Accompaniment::validate(rests->plan));
}

TEST(ChartMeterComposition, FillsFollowTheFillLevel) {
  // Counts events carrying a nonzero fill mark; ordinary hits have zero.
  const auto fills = [](const Accompaniment& plan) {
    return std::count_if(plan.drum_events.begin(), plan.drum_events.end(),
                         [](const PartEvent& e) { return e.fill != 0; });
  };
  GenerationOptions none;
  none.fill_level = 0.0f;
  auto without = compose(seven_eight(), "pop", none);
  ASSERT_TRUE(without) << message(without.error());
  // Must be exactly zero, because at level 0 the composer skips the fill points altogether,
  // including the section end that takes no draw.
  EXPECT_EQ(fills(without->plan), 0);
  GenerationOptions full;
  full.fill_level = 1.0f;
  auto with = compose(seven_eight(), "pop", full);
  ASSERT_TRUE(with) << message(with.error());
  // Asks for more than zero and not a fixed number, since how many notes a fill holds is up to the
  // style.
  EXPECT_GT(fills(with->plan), 0);
}

// The points near which the fill notes of a plan end: each fill note
// must lie in the two quarters before one of `points`; gives the points
// that got at least one note, or an empty list when a note lies elsewhere.
std::vector<std::uint64_t> filled_points(const Accompaniment& plan, const std::vector<std::uint64_t>& points) {
  std::vector<std::uint64_t> filled;
  for (const PartEvent& e : plan.drum_events) {
    // Ordinary hits may lie anywhere, so they are passed over before the window test.
    if (e.fill == 0) continue;
    // With 960 ticks for two quarters, the window before point 7680 runs from 6720 to 7679, and a
    // note on the point itself does not count. The points used here are at least 1920 apart, so a
    // note fits one window at most.
    const auto near = std::find_if(points.begin(), points.end(),
                                   [&](std::uint64_t p) { return e.start < p && e.start + 2 * kTpq >= p; });
    // The empty list makes a stray note fail the test, as callers compare with a list that has at
    // least one point.
    if (near == points.end()) return {};
    if (std::find(filled.begin(), filled.end(), *near) == filled.end()) filled.push_back(*near);
  }
  // Sorted so the result can be compared with an ascending list, whatever order the events come
  // in.
  std::sort(filled.begin(), filled.end());
  return filled;
}

TEST(ChartMeterComposition, FillsCloseEveryFourthWrittenBarAndTheSection) {
  // Sixteen bars of 4/4 in one section; at fill level 1 every candidate is
  // kept, so fills end after bars 4, 8 and 12 and at the section end.
  constexpr std::uint64_t kBar = 4 * kTpq;
  std::vector<testing::ChordAt> chords;
  for (std::uint64_t b = 0; b < 16; ++b) chords.push_back({b % 2 == 0 ? "C" : "G", b * kBar, kBar});
  const sequencer::Song song = chart(4, 4, kTpq, 16 * kBar, chords);
  // Ticks 7680, 15360, 23040 and 30720. The last is both a fourth bar end and the section end, and
  // the composer yields it once, through the section end.
  const std::vector<std::uint64_t> points{4 * kBar, 8 * kBar, 12 * kBar, 16 * kBar};
  GenerationOptions full;
  full.fill_level = 1.0f;
  // Without a positive probability the three inner points would be missing, and the comparison
  // below would fail because of the style and not the code.
  ASSERT_GT(style("pop").engine.fillProbability, 0.0f);
  auto composed = compose(song, "pop", full);
  ASSERT_TRUE(composed) << message(composed.error());
  EXPECT_EQ(filled_points(composed->plan, points), points);

  // Without a fill probability only the section end gets its fill.
  StyleManifest steady = style("pop");
  steady.id = "steady-pop";
  // Zero switches off the inner candidates even at full level, leaving the section end, which does
  // not depend on the probability.
  steady.engine.fillProbability = 0.0f;
  StyleRegistry registry;
  ASSERT_TRUE(registry.register_manifest(steady));
  auto end_only = composition::compose_chart_meter(song, "steady-pop", full, 1, 0, registry);
  ASSERT_TRUE(end_only) << message(end_only.error());
  EXPECT_EQ(filled_points(end_only->plan, points), std::vector<std::uint64_t>{16 * kBar});
}

TEST(ChartMeterComposition, TripletPulseComposesWhereItCanPlay) {
  // 5/4 groups into 3/4 and 2/4 components, which a triplet pulse plays;
  // 7/8 cannot be felt in triplets.
  auto triplet = compose(five_four(), "pop", {}, 1);
  ASSERT_TRUE(triplet) << message(triplet.error());
  // The policy is echoed in the result, which shows the argument went through and was not replaced
  // by the default.
  EXPECT_EQ(triplet->chart_meter_policy, 1);
  EXPECT_TRUE(Accompaniment::validate(triplet->plan));
  // A 6/8 bar is one 3/4 group under even eighths but one 2/4 group in
  // triplets: the pulse changes the clock and so the parts.
  const std::uint64_t bar = 3 * kTpq;
  // A 6/8 bar holds 1440 ticks. Both runs share this song and default options, so the policy is
  // the one difference between them.
  const sequencer::Song six_eight = chart(6, 8, kTpq, 8 * bar, {{"C", 0, 4 * bar}, {"G", 4 * bar, 4 * bar}});
  auto even = compose(six_eight, "pop", {}, 0);
  auto lilt = compose(six_eight, "pop", {}, 1);
  ASSERT_TRUE(even) << message(even.error());
  ASSERT_TRUE(lilt) << message(lilt.error());
  // Drums are compared because they follow the plain clock directly; equal parts here would mean
  // the policy had no effect on that clock.
  EXPECT_NE(even->plan.drum_events, lilt->plan.drum_events);
  // The same song composes under policy 0 in the first test, so the triplet feel alone causes this
  // refusal.
  auto refused = compose(seven_eight(), "pop", {}, 1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(message(refused.error()),
            "invalid generation options: the declared style pulse Triplet cannot play written meter TimeSignature { "
            "numerator: 7, denominator: 8 }");
}

TEST(ChartMeterComposition, ChartSectionBassIsPlayableOnItsClock) {
  const sequencer::Song song = seven_eight();
  // Passes true for the doubled clock, the one compose_chart_meter gives the bass.
  auto clock = composition::compose_chart_source(song, 1, 0, true);
  ASSERT_TRUE(clock) << message(clock.error());
  auto bass = composition::compose_chart_section(song, style("pop"), {}, *clock, style("pop").maximumBpm);
  ASSERT_TRUE(bass) << message(bass.error());
  ASSERT_FALSE(bass->empty());
  for (const PartEvent& e : *bass) {
    // The pitch is optional in the event type, so its presence is asserted before the range checks
    // read it.
    ASSERT_TRUE(e.pitch.has_value());
    // Both ends are allowed, so a note at 28 or at 55 passes.
    EXPECT_GE(*e.pitch, 28);
    EXPECT_LE(*e.pitch, 55);
  }
  EXPECT_TRUE(inside(*bass, song.length_ticks));
  // The playability check's refusal passes up unchanged.
  auto refused = composition::compose_chart_section(song, style("pop"), {}, *clock, 400.0f);
  // 400 BPM lies above the 320 BPM that the playability check accepts as a ceiling. The text comes
  // from that check, showing that compose_chart_section adds nothing to it.
  ASSERT_FALSE(refused);
  EXPECT_EQ(message(refused.error()),
            "invalid generation options: playability tempo ceiling must cover the song tempo and be at most 320 BPM");
}

TEST(ChartMeterComposition, AtTheStyleMaximumTheBassIsComposedOnce) {
  sequencer::Song song = seven_eight();
  // Takes the tempo from the manifest itself, so its bits equal the ceiling's and the composer
  // hands the admission a copy of the first bass line. A rounded literal might miss that branch.
  song.tempo_bpm = style("pop").maximumBpm;
  auto composed = compose(song, "pop");
  ASSERT_TRUE(composed) << message(composed.error());
  EXPECT_TRUE(Accompaniment::validate(composed->plan));
  EXPECT_FALSE(composed->plan.bass_events.empty());
}

}  // namespace
}  // namespace qz::arranger
