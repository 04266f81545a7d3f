/*
 * Exercises section plans end to end on one small song: a verse "A" and a chorus "B" of two bars
 * each, performed as written or in a repeated order. Most tests take a song from verse_chorus and
 * settings from both, hand them to build_section_plan, and then check either the refusal text or
 * the finished plan. parts_by_occurrence cuts a finished plan back into its occurrences, so that
 * repeats can be compared at equal offsets. The other tests call the helper functions for clocks,
 * totals and drum recovery on hand-made sources and plans.
 */
#include "arranger-core/accompaniment/section_arrangement/section_plan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "arranger-core/accompaniment/generate/engine/test_charts.hpp"
#include "arranger-core/style/registry.hpp"

namespace qz::arranger {
namespace {

using sequencer::PerformanceSequence;
using sequencer::Song;

constexpr std::uint64_t kBar = 1920;  // 4/4 at 480 ticks per quarter

// Verse "A" (two bars) and chorus "B" (two bars) in 4/4 at 480 ticks per
// quarter, one chord a bar, at `tempo`.
Song verse_chorus(float tempo) {
  // Chords are given as start and length, while the sections below are given as start and end.
  // Section B therefore runs from tick 3840 to 7680, which is also the song's length.
  Song song = testing::chart(4, 4, 480, 4 * kBar,
                             {{"C", 0, kBar}, {"Am", kBar, kBar}, {"F", 2 * kBar, kBar}, {"G7", 3 * kBar, kBar}});
  song.sections = {{"A", "Verse", 0, 2 * kBar, 1.0f, 0}, {"B", "Chorus", 2 * kBar, 4 * kBar, 1.0f, 2}};
  song.tempo_bpm = tempo;
  // EXPECT rather than ASSERT, since the fatal form returns without a value and cannot be used in
  // a function that returns a song.
  EXPECT_TRUE(Song::validate(song));
  return song;
}

// Verse, chorus, verse twice, chorus.
PerformanceSequence repeated() {
  // The third field is a repeat count: "v2" with 2 expands to two occurrences in a row. Four
  // entries thus give five occurrences in the order A, B, A, A, B, and the indexes 0 to 4 used by
  // the tests below follow that order.
  return PerformanceSequence{{{"v1", "A", 1}, {"c1", "B", 1}, {"v2", "A", 2}, {"c2", "B", 1}}};
}

// Settings with slow practice switched on. The gates test shows what happens without it: a tempo
// below the style's minimum is refused.
SectionSettings slow_settings(std::string style) {
  SectionSettings s;
  s.style_id = std::move(style);
  s.generation_options.slow_practice = {1, 1};
  return s;
}

// The keys must equal the section ids of verse_chorus, since settings are found by section id and
// a performed section without an entry is refused.
std::map<std::string, SectionSettings> both(std::string style) {
  return {{"A", slow_settings(style)}, {"B", slow_settings(style)}};
}

// Without a maximum the source has no manifest at all, which is a different case from a manifest
// whose maximum is unknown.
Accompaniment source_with(std::optional<float> maximum, std::uint8_t alt = 0) {
  Accompaniment source;
  if (maximum) {
    // The pop manifest is copied first, so the change of its maximum stays in this source and does
    // not reach the shared registry.
    source.style_manifest = **registry::shared_registry().lookup("pop");
    source.style_manifest->maximumBpm = *maximum;
  }
  source.generation_options.scaled_source = alt;
  return source;
}

TEST(SectionPlanTest, MaximumClock) {
  // NaN compares false with every number, so a plain minimum could let it through or drop it
  // depending on the argument order. The case below pins the result to 320.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    SectionSourceMap sources;
    float song_tempo;
    float expected;
  };
  // The result starts from a ceiling of 320, takes the lowest limit among the sources, and is then
  // raised to the song's tempo if that is higher. In double time 320 / 2 = 160 undercuts the
  // style's 200; in half time the 200 stands. A maximum of 100 under a song at 120 gives 120.
  const Case cases[] = {
      {"no captured manifest", {{"A", source_with(std::nullopt)}}, 60.0f, 320.0f},
      {"the lowest maximum", {{"A", source_with(180.0f)}, {"B", source_with(140.0f)}}, 60.0f, 140.0f},
      {"double time halves the ceiling", {{"A", source_with(200.0f, 2)}}, 60.0f, 160.0f},
      {"half time keeps the style maximum", {{"A", source_with(200.0f, 1)}}, 60.0f, 200.0f},
      {"never above 320", {{"A", source_with(400.0f, 1)}}, 60.0f, 320.0f},
      {"an unknown maximum counts as the ceiling", {{"A", source_with(nan)}}, 60.0f, 320.0f},
      {"never below the song", {{"A", source_with(100.0f)}}, 120.0f, 120.0f},
  };
  for (const Case& c : cases) {
    // An exact comparison of floats is fine here, as the expected values are whole numbers that a
    // float holds exactly.
    EXPECT_EQ(section_plan::maximum_clock(c.sources, c.song_tempo), c.expected) << c.name;
  }
}

TEST(SectionPlanTest, TotalsAndSampledRevisions) {
  SectionSourceMap sources = {{"A", {}}, {"B", {}}};
  sources["A"].bass_events.resize(3);
  sources["A"].drum_events.resize(5);
  sources["B"].bass_events.resize(1);
  sources["B"].sampled_performance_revision = 2;
  // Each entry holds the source span, then the performed span, then the repeat index. The third
  // one plays A's source span 0 to 1 again at 2 to 3, so A's events must be counted twice.
  const std::vector<SectionOccurrence> occurrences = {
      {"v", "A", 0, 1, 0, 1, 0}, {"c", "B", 1, 2, 1, 2, 0}, {"v", "A", 0, 1, 2, 3, 1}};
  auto totals = plan::project_source_totals(occurrences, sources);
  ASSERT_TRUE(totals);
  // Bass: 3 + 1 + 3 = 7. Drums: 5 + 0 + 5 = 10. Counting each source once would give 4 and 5.
  EXPECT_EQ(*totals, (SectionArrangement::Totals{7, 10}));
  EXPECT_EQ(plan::highest_sampled_revision(sources), 2u);
  // The highest revision now sits in A instead of B, so the answer cannot come from a fixed
  // position in the map.
  sources["A"].sampled_performance_revision = 3;
  EXPECT_EQ(plan::highest_sampled_revision(sources), 3u);
  // When no source carries a revision the answer is empty, not zero, so callers can tell "none"
  // from a number.
  EXPECT_EQ(plan::highest_sampled_revision({{"A", {}}}), std::nullopt);
  // 131,073 hits played in two occurrences make 262,146. The total passes 262,144 only when it is
  // counted per occurrence, since the source alone holds about half of that.
  sources["A"].drum_events.resize(262'144 / 2 + 1);
  EXPECT_EQ(message(plan::project_source_totals(occurrences, sources).error()),
            "invalid generation options: section arrangement exceeds the supported total note count");
}

// Each case starts from a request that would otherwise be in order and spoils one thing, so the
// text shows which gate refused it. The song's tempo of 50 matters for the last case, which needs
// a tempo below pop's minimum.
TEST(SectionPlanTest, GatesBeforeAnySectionIsComposed) {
  const Song song = verse_chorus(50.0f);
  struct Case {
    const char* name;
    std::function<Result<Accompaniment, AccompanimentError>()> build;
    const char* expected;
  };
  // Fixes the mode and lets a case leave out the previous plan. An empty sequence means the song
  // is performed as written, A and then B.
  const auto slow = [&](const Song& s, const PerformanceSequence& seq,
                        const std::map<std::string, SectionSettings>& set,
                        const std::optional<Accompaniment>& previous = std::nullopt) {
    return plan::build_section_plan(s, seq, set, previous, SectionPlanMode::SlowPractice);
  };
  Accompaniment with_guitar;
  // An empty capture is enough: its presence in the previous plan is what gets refused, even
  // though the new settings ask for no guitar.
  with_guitar.guitar_capture = GuitarCapture{};
  Accompaniment broken;
  broken.timeline_length = 0;
  std::map<std::string, SectionSettings> many = both("pop");
  // With "A" and "B" this makes 2 + 511 = 513 entries. The added ids name no section of the song,
  // yet the request is refused for its size; a single unplayed entry is accepted, as a later test
  // shows.
  for (int i = 0; i < 511; ++i) many["x" + std::to_string(i)] = slow_settings("pop");
  // The builds are stored as functions and run in the loop below, so each outcome is reported
  // under its case's name. They capture the locals above by reference, which therefore have to
  // outlive the table. A null expected text means that only the kind of error is checked.
  const Case cases[] = {
      {"guitar requested",
       [&] {
         auto settings = both("pop");
         settings["B"].generation_options.guitar = GuitarConfig{};
         return slow(song, {}, settings);
       },
       "invalid generation options: guitar source composition requires the shared guitar planner adapter"},
      {"previous plan with a guitar", [&] { return slow(song, {}, both("pop"), with_guitar); },
       "invalid generation options: guitar source composition requires the shared guitar planner adapter"},
      {"chart mode, a section without a pulse policy",
       [&] { return plan::build_section_plan(song, {}, both("pop"), std::nullopt, SectionPlanMode::Chart); },
       "invalid generation options: every performed chart source needs its explicit pulse policy; legacy sources "
       "are not silently reinterpreted"},
      {"meter points",
       [&] {
         Song metered = song;
         metered.schema_version = 3;
         // One change to 3/4 at the third bar, where the chorus begins, is enough for the whole
         // song to be refused.
         metered.meter_points = {rhythm::MeterPoint{{}, 2 * kBar, 0, {3, 4}}};
         return slow(metered, {}, both("pop"));
       },
       "invalid song model: slow-practice section generation does not yet admit meter maps or played controls; "
       "they cannot be discarded"},
      {"unknown section in the sequence",
       [&] {
         return slow(song, PerformanceSequence{{{"x", "Z", 1}}}, both("pop"));
       },
       nullptr},
      {"513 settings entries", [&] { return slow(song, {}, many); },
       "invalid generation options: section arrangements require a bounded, nonempty performance"},
      {"invalid previous plan", [&] { return slow(song, {}, both("pop"), broken); },
       "invalid song model: accompaniment timeline has invalid resolution or length"},
      {"missing settings",
       [&] {
         // B is still performed, because the empty sequence plays both sections, but it has no
         // entry here.
         return slow(song, {}, {{"A", slow_settings("pop")}});
       },
       "invalid generation options: missing band settings for section 'B'"},
      {"unknown style", [&] { return slow(song, {}, both("no-such-style")); }, "unknown style id `no-such-style`"},
      {"locked without a previous plan",
       [&] {
         auto settings = both("pop");
         // The lock asks for drums to be kept while no previous plan is passed to take them from.
         settings["A"].generation_options.track_locks[kDrumsPlayer] = 1;
         return slow(song, {}, settings);
       },
       "locked accompaniment is incompatible: locked section tracks require a previous accompaniment"},
      {"below the minimum without the revision",
       [&] {
         auto settings = both("pop");
         // Only A loses its slow-practice options; B keeps them. One such section is enough to
         // refuse the whole plan.
         settings["A"].generation_options.slow_practice = {};
         return slow(song, {}, settings);
       },
       "invalid generation options: below-style-minimum generation requires an explicit source slow-practice "
       "revision; old sources can only preserve both locked tracks"},
  };
  for (const Case& c : cases) {
    auto built = c.build();
    // Fatal on purpose: the lines below read the error, which exists only when the build failed.
    ASSERT_FALSE(built) << c.name;
    if (c.expected == nullptr) {
      EXPECT_EQ(built.error().kind(), AccompanimentErrorKind::InvalidSongModel) << c.name;
    } else {
      EXPECT_EQ(message(built.error()), c.expected) << c.name;
    }
  }
}

// The occurrences of each section in the plan and the events that start in
// each, shifted to the occurrence's start.
struct OccurrenceParts {
  // Lengths are left out of both lists, and velocity out of the bass, so two equal parts may still
  // differ in those.
  std::vector<std::pair<std::uint64_t, std::optional<std::uint8_t>>> bass;   // start, pitch
  std::vector<std::tuple<std::uint64_t, std::uint8_t, std::uint8_t>> drums;  // start, piece, velocity
};

// The result has one entry per occurrence, in the plan's order, even for an occurrence without
// events. Offsets are relative to the occurrence, which is what makes a repeat comparable with the
// first pass.
std::vector<OccurrenceParts> parts_by_occurrence(const Accompaniment& plan) {
  std::vector<OccurrenceParts> parts(plan.occurrences.size());
  for (std::size_t i = 0; i < plan.occurrences.size(); ++i) {
    const SectionOccurrence& o = plan.occurrences[i];
    for (const PartEvent& e : plan.bass_events) {
      // The end is exclusive, so an event on a boundary belongs to the later occurrence. With
      // spans 0 to 3840 and 3840 to 7680, an event at 3840 lands in the second one with offset 0
      // and is not counted twice.
      if (e.start >= o.performance_start && e.start < o.performance_end) {
        parts[i].bass.emplace_back(e.start - o.performance_start, e.pitch);
      }
    }
    for (const PartEvent& e : plan.drum_events) {
      if (e.start >= o.performance_start && e.start < o.performance_end) {
        parts[i].drums.emplace_back(e.start - o.performance_start, e.role, e.velocity);
      }
    }
  }
  return parts;
}

TEST(SectionPlanTest, RepeatedSectionsBelowTheStyleMinimumInSeveralStyles) {
  for (const char* style : {"pop", "rock", "thrash-metal", "funk", "bebop", "house", "reggae"}) {
    const StyleManifest& manifest = **registry::shared_registry().lookup(style);
    // Twenty below the minimum, but not under 20: a minimum of 60 gives 40, and one of 35 gives 20
    // instead of 15.
    const float tempo = std::max(20.0f, manifest.minimumBpm - 20.0f);
    // The floor of 20 could lift the tempo back to the minimum of a very slow style, and then the
    // test would no longer cover slow practice. This stops it in that case.
    ASSERT_LT(tempo, manifest.minimumBpm) << style;
    const Song song = verse_chorus(tempo);
    auto plan = plan::build_section_plan(song, repeated(), both(style), std::nullopt, SectionPlanMode::SlowPractice);
    ASSERT_TRUE(plan) << style << ": " << message(plan.error());
    EXPECT_TRUE(Accompaniment::validate(*plan)) << style;
    EXPECT_EQ(plan->schema_version, 4u);
    // The plan must carry the tempo that was asked for, not the style's minimum, at which
    // check_slow_practice_sources composes.
    EXPECT_EQ(plan->tempo, tempo);
    EXPECT_EQ(plan->timeline_length, 10 * kBar) << style;  // A, B, A, A, B
    // Settings are kept per section, not per occurrence: five occurrences, two entries.
    EXPECT_EQ(plan->section_settings.size(), 2u);
    EXPECT_EQ(plan->section_settings.at("A").style_manifest, manifest);
    // Fatal, because the checks below index the parts up to 4.
    ASSERT_EQ(plan->occurrences.size(), 5u);

    // Each section is composed once: every occurrence of a section plays the
    // same drums and the same bass notes on the same ticks, and every
    // occurrence has drums.
    const auto parts = parts_by_occurrence(*plan);
    for (std::size_t i = 0; i < parts.size(); ++i) {
      EXPECT_FALSE(parts[i].drums.empty()) << style << " occurrence " << i;
      EXPECT_FALSE(parts[i].bass.empty()) << style << " occurrence " << i;
    }
    // Occurrences 2 and 3 are the two passes of "v2" and must match the first verse at 0; 4 is the
    // second chorus and must match 1.
    for (std::size_t i : {2u, 3u}) {
      EXPECT_EQ(parts[i].drums, parts[0].drums) << style << " occurrence " << i;
      EXPECT_EQ(parts[i].bass, parts[0].bass) << style << " occurrence " << i;
    }
    EXPECT_EQ(parts[4].drums, parts[1].drums) << style;
    EXPECT_EQ(parts[4].bass, parts[1].bass) << style;

    // Mapped events name their occurrence.
    const auto in_second_verse_repeat = std::ranges::find_if(
        plan->drum_events, [&](const PartEvent& e) { return e.start >= plan->occurrences[3].performance_start; });
    // Guards the dereference below. The search takes the first hit at or after the start of
    // occurrence 3, so it relies on the drum events being in order of start; otherwise a hit of
    // occurrence 4 could be found first.
    ASSERT_NE(in_second_verse_repeat, plan->drum_events.end());
    // The id joins the sequence entry, not the song's section, with the pass counted from 1.
    // Occurrence 3 is the second pass of "v2", hence "v2:2".
    EXPECT_EQ(in_second_verse_repeat->section_id, "performance-section:v2:2") << style;
  }
}

// Every built-in style, slowed below its minimum for practice: an ordinary
// request, so each plan is built, valid, and plays a repeated section with
// the same bass. Styles whose basslines reach several frets under one hand
// (americana, classical, samba, among others) once had re-gated notes cut
// past their gate budget and were refused.
TEST(SectionPlanTest, RepeatedSectionsBelowTheStyleMinimumInEveryStyle) {
  // Two distances, so that both a slight and a strong slowdown are covered.
  for (const float below : {10.0f, 40.0f}) {
    for (const StyleManifest& manifest : registry::builtin_manifests()) {
      // The same floor as above: with 40 taken off, a minimum of 45 gives 20, not 5.
      const float tempo = std::max(20.0f, manifest.minimumBpm - below);
      auto plan = plan::build_section_plan(verse_chorus(tempo), repeated(), both(manifest.id), std::nullopt,
                                           SectionPlanMode::SlowPractice);
      ASSERT_TRUE(plan) << manifest.id << " at " << tempo << ": " << message(plan.error());
      EXPECT_TRUE(Accompaniment::validate(*plan)) << manifest.id;
      const auto parts = parts_by_occurrence(*plan);
      ASSERT_EQ(parts.size(), 5u) << manifest.id;
      // Only the bass is compared here; the drums of repeated sections are compared in the test
      // above, for fewer styles.
      for (std::size_t i : {2u, 3u}) EXPECT_EQ(parts[i].bass, parts[0].bass) << manifest.id << " occurrence " << i;
      EXPECT_EQ(parts[4].bass, parts[1].bass) << manifest.id;
    }
  }
}

TEST(SectionPlanTest, AsWrittenPlansKeepPlainSectionTexts) {
  const Song song = verse_chorus(50.0f);
  // A settings entry whose section is never performed stays out of the plan.
  auto settings = both("pop");
  settings["unplayed"] = slow_settings("funk");
  auto plan = plan::build_section_plan(song, {}, settings, std::nullopt, SectionPlanMode::SlowPractice);
  ASSERT_TRUE(plan) << message(plan.error());
  ASSERT_EQ(plan->occurrences.size(), 2u);
  // Two, not three: the "unplayed" entry is left out.
  EXPECT_EQ(plan->section_settings.size(), 2u);
  // Both sources come from one generator: one law each, the plan's highest.
  const std::uint32_t law = plan->sampled_performance_revision.value_or(0);
  // When the plan has no sampled revision, law is 0 and both sections are expected to be listed
  // with 0 rather than to be absent.
  EXPECT_EQ(plan->sampled_performance_laws, (std::map<std::string, std::uint32_t>{{"A", law}, {"B", law}}));
  // The events come from two separately composed sections, so their order by start has to hold
  // across the section boundary too.
  EXPECT_TRUE(std::ranges::is_sorted(plan->bass_events, {}, &PartEvent::start));
  EXPECT_TRUE(std::ranges::is_sorted(plan->drum_events, {}, &PartEvent::start));
  for (const PartEvent& e : plan->drum_events) {
    // As written, events keep the song's own section ids; with a sequence they get ids such as
    // "performance-section:v2:2".
    EXPECT_TRUE(e.section_id == "A" || e.section_id == "B") << *e.section_id;
    // A hit without a chord id passes; what must not appear is the prefixed form of a performed
    // sequence.
    EXPECT_FALSE(e.chord_id && e.chord_id->starts_with("performance-chord:"));
  }
}

TEST(SectionPlanTest, ThePlanTakesItsStyleFromTheFirstPerformedSection) {
  std::map<std::string, SectionSettings> settings = {{"A", slow_settings("pop")}, {"B", slow_settings("house")}};
  // The seed sets B's options apart from A's, so the check on the plan's seed shows which section
  // they came from.
  settings["B"].generation_options.base_seed = 7;
  // The chorus is performed first although the verse comes first in the song, which separates the
  // order of performance from the order in the song.
  auto plan = plan::build_section_plan(verse_chorus(40.0f), PerformanceSequence{{{"c", "B", 1}, {"v", "A", 1}}},
                                       settings, std::nullopt, SectionPlanMode::SlowPractice);
  ASSERT_TRUE(plan) << message(plan.error());
  EXPECT_EQ(plan->style_id, "house");
  EXPECT_EQ(plan->generation_options.base_seed, 7u);
  // The plan's own style comes from B, but the entry for A still records the style A was composed
  // in.
  EXPECT_EQ(plan->section_settings.at("A").style_id, "pop");
  EXPECT_EQ(plan->section_settings.at("A").style_manifest->id, "pop");
  EXPECT_EQ(plan->occurrences.front().section_id, "B");
}

TEST(SectionPlanTest, TamperedPlansAreRefusedByTheirEventMapping) {
  auto plan = plan::build_section_plan(verse_chorus(50.0f), repeated(), both("pop"), std::nullopt,
                                       SectionPlanMode::SlowPractice);
  ASSERT_TRUE(plan) << message(plan.error());
  struct Case {
    const char* name;
    std::function<void(Accompaniment&)> tamper;
    const char* expected;
  };
  const Case cases[] = {
      {"a drum hit moved into a gap",
       [](Accompaniment& p) {
         // Both starts move by the same 10 ticks, so the performed and source spans stay equally
         // long and the span itself gives no reason to refuse. Ticks 3840 to 3849 then belong to
         // no occurrence, and the copied hit is placed at 3840.
         p.occurrences[1].performance_start += 10;
         p.occurrences[1].source_start += 10;
         const std::uint64_t gap = p.occurrences[0].performance_end;
         p.drum_events.push_back(p.drum_events.front());
         p.drum_events.back().start = gap;
       },
       "invalid song model: event escapes its section arrangement"},
      {"a bass note run past its occurrence",
       [](Accompaniment& p) { p.bass_events.front().length = p.occurrences[0].performance_end + 1; },
       "invalid song model: event escapes its section arrangement"},
      {"overlapping occurrences",
       [](Accompaniment& p) {
         // The second occurrence now starts at 3839, one tick before the first one ends. The
         // source start moves along, so the two spans still have equal lengths.
         p.occurrences[1].performance_start -= 1;
         p.occurrences[1].source_start -= 1;
       },
       "invalid song model: invalid section arrangement span"},
      {"an occurrence without settings",
       [](Accompaniment& p) {
         p.section_settings.erase("B");
         // The law goes together with the settings, so both maps still list the same sections and
         // what remains wrong is the occurrence of B without an entry.
         p.sampled_performance_laws.erase("B");
       },
       "invalid song model: invalid section arrangement span"},
      {"plan version 2 with slow practice removed from the record", [](Accompaniment& p) { p.occurrences.clear(); },
       "invalid song model: invalid section arrangement mapping"},
  };
  for (const Case& c : cases) {
    // Each case alters its own copy, so one change cannot leak into the next case.
    Accompaniment tampered = *plan;
    c.tamper(tampered);
    auto checked = Accompaniment::validate(tampered);
    ASSERT_FALSE(checked) << c.name;
    EXPECT_EQ(message(checked.error()), c.expected) << c.name;
  }
}

TEST(SectionPlanTest, LockedSectionsKeepTheirTracksFromThePreviousPlan) {
  const Song song = verse_chorus(50.0f);
  auto first = plan::build_section_plan(song, repeated(), both("pop"), std::nullopt, SectionPlanMode::SlowPractice);
  ASSERT_TRUE(first) << message(first.error());
  const std::optional<Accompaniment> previous = *first;
  // New seeds change what is composed; the verse's drums stay locked.
  auto settings = both("pop");
  for (auto& [id, entry] : settings) entry.generation_options.base_seed = 99;
  settings["A"].generation_options.track_locks[kDrumsPlayer] = 1;
  auto second = plan::build_section_plan(song, repeated(), settings, previous, SectionPlanMode::SlowPractice);
  ASSERT_TRUE(second) << message(second.error());
  const auto before = parts_by_occurrence(*first);
  const auto after = parts_by_occurrence(*second);
  // All three verses are compared with the first verse of the old plan. The new seed would be free
  // to change them, so equality shows that the lock was kept.
  for (std::size_t i : {0u, 2u, 3u}) EXPECT_EQ(after[i].drums, before[0].drums) << "occurrence " << i;

  // A locked section the previous plan never played.
  auto verse_only = plan::build_section_plan(song, PerformanceSequence{{{"v", "A", 1}}}, both("pop"), std::nullopt,
                                             SectionPlanMode::SlowPractice);
  ASSERT_TRUE(verse_only) << message(verse_only.error());
  // A's drum lock is still set, but the verse-only plan can serve that one. The refusal has to
  // come from B, which that plan never played.
  settings["B"].generation_options.track_locks[kBassPlayer] = 1;
  auto refused = plan::build_section_plan(song, repeated(), settings, std::optional<Accompaniment>(*verse_only),
                                          SectionPlanMode::SlowPractice);
  ASSERT_FALSE(refused);
  EXPECT_EQ(message(refused.error()),
            "locked accompaniment is incompatible: the previous plan has no verifiable mapping for this locked "
            "section");
}

TEST(SectionPlanTest, StoredDrumRecoveryOnlyForSlowPractice) {
  const Song song = verse_chorus(60.0f);
  Accompaniment plan;
  PartEvent hit;
  hit.length = 10;
  hit.role = 1;
  plan.drum_events = {hit, hit, hit};  // three hands on one tick
  // The same three hits pass here, because the plan's options do not have slow practice on and the
  // stored check then lets them be.
  EXPECT_TRUE(section_plan::check_stored_drum_recovery(song, plan));
  plan.generation_options.slow_practice = {1, 1};
  // The first two hits take the two hands, so the one named is the third, at index 2.
  EXPECT_EQ(section_plan::check_stored_drum_recovery(song, plan).error().text(),
            "drum recovery needs more than two hands at tick 0 (event 2)");
  // Chart mode sorts by start and piece first and checks at the maximum clock.
  plan.drum_events.pop_back();
  plan.drum_events[1].start = 40;
  plan.drum_events.push_back(plan.drum_events[0]);
  // The stored order is now 0, 40, 20. After sorting it is 0, 20, 40, so "event 2" in the text
  // below is the hit at tick 40, although index 2 of the stored list is the one at 20.
  plan.drum_events.back().start = 20;
  // The same ticks pass or fail by the clock alone. At 480 ticks per quarter, 20 ticks last about
  // 42 ms at 60 bpm but only about 8 ms at 320, too short for a hand to come back.
  EXPECT_TRUE(section_plan::check_drum_recovery(song, plan, 60.0f));
  EXPECT_EQ(section_plan::check_drum_recovery(song, plan, 320.0f).error().text(),
            "drum recovery needs more than two hands at tick 40 (event 2)");
}

}  // namespace
}  // namespace qz::arranger
