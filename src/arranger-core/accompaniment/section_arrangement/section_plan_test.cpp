#include "arranger-core/accompaniment/section_arrangement/section_plan.hpp"

#include <gtest/gtest.h>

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
  Song song = testing::chart(4, 4, 480, 4 * kBar,
                             {{"C", 0, kBar}, {"Am", kBar, kBar}, {"F", 2 * kBar, kBar}, {"G7", 3 * kBar, kBar}});
  song.sections = {{"A", "Verse", 0, 2 * kBar, 1.0f, 0}, {"B", "Chorus", 2 * kBar, 4 * kBar, 1.0f, 2}};
  song.tempo_bpm = tempo;
  EXPECT_TRUE(Song::validate(song));
  return song;
}

// Verse, chorus, verse twice, chorus.
PerformanceSequence repeated() {
  return PerformanceSequence{{{"v1", "A", 1}, {"c1", "B", 1}, {"v2", "A", 2}, {"c2", "B", 1}}};
}

SectionSettings slow_settings(std::string style) {
  SectionSettings s;
  s.style_id = std::move(style);
  s.generation_options.slow_practice = {1, 1};
  return s;
}

std::map<std::string, SectionSettings> both(std::string style) {
  return {{"A", slow_settings(style)}, {"B", slow_settings(style)}};
}

std::string refusal(const Result<Accompaniment, AccompanimentError>& built) {
  return built ? std::string("built") : message(built.error());
}

Accompaniment source_with(std::optional<float> maximum, std::uint8_t alt = 0) {
  Accompaniment source;
  if (maximum) {
    source.style_manifest = **registry::shared_registry().lookup("pop");
    source.style_manifest->maximumBpm = *maximum;
  }
  source.generation_options.scaled_source = alt;
  return source;
}

TEST(SectionPlanTest, MaximumClock) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    SectionSourceMap sources;
    float song_tempo;
    float expected;
  };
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
    EXPECT_EQ(section_plan::maximum_clock(c.sources, c.song_tempo), c.expected) << c.name;
  }
}

TEST(SectionPlanTest, TotalsAndSampledRevisions) {
  SectionSourceMap sources = {{"A", {}}, {"B", {}}};
  sources["A"].bass_events.resize(3);
  sources["A"].drum_events.resize(5);
  sources["B"].bass_events.resize(1);
  sources["B"].sampled_performance_revision = 2;
  const std::vector<SectionOccurrence> occurrences = {{"v", "A", 0, 1, 0, 1, 0}, {"c", "B", 1, 2, 1, 2, 0},
                                                      {"v", "A", 0, 1, 2, 3, 1}};
  auto totals = plan::project_source_totals(occurrences, sources);
  ASSERT_TRUE(totals);
  EXPECT_EQ(*totals, (SectionArrangement::Totals{7, 10}));
  EXPECT_EQ(plan::highest_sampled_revision(sources), 2u);
  sources["A"].sampled_performance_revision = 3;
  EXPECT_EQ(plan::highest_sampled_revision(sources), 3u);
  EXPECT_EQ(plan::highest_sampled_revision({{"A", {}}}), std::nullopt);
  sources["A"].drum_events.resize(262'144 / 2 + 1);
  EXPECT_EQ(message(plan::project_source_totals(occurrences, sources).error()),
            "invalid generation options: section arrangement exceeds the supported total note count");
}

TEST(SectionPlanTest, GatesBeforeAnySectionIsComposed) {
  const Song song = verse_chorus(50.0f);
  struct Case {
    const char* name;
    std::function<Result<Accompaniment, AccompanimentError>()> build;
    const char* expected;
  };
  const auto slow = [&](const Song& s, const PerformanceSequence& seq, const std::map<std::string, SectionSettings>& set,
                        const std::optional<Accompaniment>& previous = std::nullopt) {
    return plan::build_section_plan(s, seq, set, previous, SectionPlanMode::SlowPractice);
  };
  Accompaniment with_guitar;
  with_guitar.guitar_capture = GuitarCapture{};
  Accompaniment broken;
  broken.timeline_length = 0;
  std::map<std::string, SectionSettings> many = both("pop");
  for (int i = 0; i < 511; ++i) many["x" + std::to_string(i)] = slow_settings("pop");
  const Case cases[] = {
      {"guitar requested",
       [&] {
         auto settings = both("pop");
         settings["B"].generation_options.guitar = GuitarConfig{};
         return slow(song, {}, settings);
       },
       "invalid generation options: guitar source composition requires the shared guitar planner adapter"},
      {"previous plan with a guitar",
       [&] { return slow(song, {}, both("pop"), with_guitar); },
       "invalid generation options: guitar source composition requires the shared guitar planner adapter"},
      {"chart mode",
       [&] { return plan::build_section_plan(song, {}, both("pop"), std::nullopt, SectionPlanMode::Chart); },
       "invalid generation options: chart-mode section plans are not available in this build"},
      {"meter points",
       [&] {
         Song metered = song;
         metered.schema_version = 3;
         metered.meter_points = {rhythm::MeterPoint{{}, 2 * kBar, 0, {3, 4}}};
         return slow(metered, {}, both("pop"));
       },
       "invalid song model: slow-practice section generation does not yet admit meter maps or played controls; "
       "they cannot be discarded"},
      {"unknown section in the sequence",
       [&] { return slow(song, PerformanceSequence{{{"x", "Z", 1}}}, both("pop")); }, nullptr},
      {"513 settings entries", [&] { return slow(song, {}, many); },
       "invalid generation options: section arrangements require a bounded, nonempty performance"},
      {"invalid previous plan", [&] { return slow(song, {}, both("pop"), broken); },
       "invalid song model: accompaniment timeline has invalid resolution or length"},
      {"missing settings", [&] { return slow(song, {}, {{"A", slow_settings("pop")}}); },
       "invalid generation options: missing band settings for section 'B'"},
      {"unknown style", [&] { return slow(song, {}, both("no-such-style")); }, "unknown style id `no-such-style`"},
      {"locked without a previous plan",
       [&] {
         auto settings = both("pop");
         settings["A"].generation_options.track_locks[kDrumsPlayer] = 1;
         return slow(song, {}, settings);
       },
       "locked accompaniment is incompatible: locked section tracks require a previous accompaniment"},
      {"below the minimum without the revision",
       [&] {
         auto settings = both("pop");
         settings["A"].generation_options.slow_practice = {};
         return slow(song, {}, settings);
       },
       "invalid generation options: below-style-minimum generation requires an explicit source slow-practice "
       "revision; old sources can only preserve both locked tracks"},
  };
  for (const Case& c : cases) {
    auto built = c.build();
    ASSERT_FALSE(built) << c.name;
    if (c.expected == nullptr) {
      EXPECT_EQ(built.error().kind(), AccompanimentErrorKind::InvalidSongModel) << c.name;
    } else {
      EXPECT_EQ(message(built.error()), c.expected) << c.name;
    }
  }
}

TEST(SectionPlanTest, EverySourceIsComposedBeforeTheBassRepair) {
  EXPECT_EQ(refusal(plan::build_section_plan(verse_chorus(50.0f), repeated(), both("pop"), std::nullopt,
                                             SectionPlanMode::SlowPractice)),
            "invalid generation options: section bass repair is not available in this build");
}

TEST(SectionPlanTest, StoredDrumRecoveryOnlyForSlowPractice) {
  const Song song = verse_chorus(60.0f);
  Accompaniment plan;
  PartEvent hit;
  hit.length = 10;
  hit.role = 1;
  plan.drum_events = {hit, hit, hit};  // three hands on one tick
  EXPECT_TRUE(section_plan::check_stored_drum_recovery(song, plan));
  plan.generation_options.slow_practice = {1, 1};
  EXPECT_EQ(section_plan::check_stored_drum_recovery(song, plan).error().text(),
            "drum recovery needs more than two hands at tick 0 (event 2)");
  // Chart mode sorts by start and piece first and checks at the maximum clock.
  plan.drum_events.pop_back();
  plan.drum_events[1].start = 40;
  plan.drum_events.push_back(plan.drum_events[0]);
  plan.drum_events.back().start = 20;
  EXPECT_TRUE(section_plan::check_drum_recovery(song, plan, 60.0f));
  EXPECT_EQ(section_plan::check_drum_recovery(song, plan, 320.0f).error().text(),
            "drum recovery needs more than two hands at tick 40 (event 2)");
}

}  // namespace
}  // namespace qz::arranger
