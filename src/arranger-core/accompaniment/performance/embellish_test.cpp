// Performance embellishment hits and the section humaniser's timing.
#include "arranger-core/accompaniment/performance/embellish.hpp"

#include <gtest/gtest.h>

#include "arranger-core/accompaniment/generate/engine/test_charts.hpp"

namespace qz::arranger::embellish {
namespace {

// Four bars of 4/4 at 480 ticks per quarter, one chord, one section.
sequencer::Song four_bars() { return testing::chart(4, 4, 480, 4 * 1920, {{"C", 0, 4 * 1920}}); }

StyleEngine engine_of(std::uint8_t pattern) {
  StyleEngine engine;
  engine.drum_pattern = pattern;
  return engine;
}

GenerationOptions options_of(std::uint64_t variant, std::uint8_t scene) {
  GenerationOptions options;
  options.base_seed = GenerationOptions::kDefaultBaseSeed + variant;
  options.drum_scene = scene;
  return options;
}

PartEvent hit(std::uint64_t start, std::uint8_t piece, std::uint8_t velocity, std::uint8_t articulation = 0) {
  PartEvent e;
  e.start = start;
  e.role = piece;
  e.velocity = velocity;
  e.articulation = articulation;
  return e;
}

std::vector<std::uint64_t> starts_of(const std::vector<PartEvent>& events, std::size_t from) {
  std::vector<std::uint64_t> out;
  for (std::size_t i = from; i < events.size(); ++i) out.push_back(events[i].start);
  return out;
}

TEST(EmbellishPerformance, DefaultSeedAddsOnlyCountryPickups) {
  const auto song = four_bars();
  for (std::uint8_t pattern = 0; pattern <= 9; ++pattern) {
    std::vector<PartEvent> events;
    embellish_performance(song, engine_of(pattern), options_of(0, 2), events);
    if (pattern == 8) {
      EXPECT_EQ(starts_of(events, 0), (std::vector<std::uint64_t>{840, 1800, 2760, 3720, 4680, 5640, 6600, 7560}));
      for (const PartEvent& e : events) EXPECT_EQ(e.role, 1);
    } else {
      EXPECT_TRUE(events.empty()) << int{pattern};
    }
  }
}

TEST(EmbellishPerformance, VariantHitPerBarUnlessThePieceIsNear) {
  const auto song = four_bars();
  // A snare 30 ticks from the second bar's hit blocks it; one 31 ticks
  // away from the third bar's does not.
  std::vector<PartEvent> events{hit(1920 + 630, 1, 100), hit(3840 + 631, 1, 80)};
  embellish_performance(song, engine_of(1), options_of(1, 1), events);
  EXPECT_EQ(starts_of(events, 2), (std::vector<std::uint64_t>{600, 3840 + 600, 5760 + 600}));
  EXPECT_EQ(events[2].velocity, 1);   // an empty bar: level 1
  EXPECT_EQ(events[3].velocity, 50);  // round(80 x 0.62)
  EXPECT_EQ(events[3].length, 60u);
  EXPECT_EQ(events[3].chord_id, "c0");
  EXPECT_EQ(events[3].section_id, "A");
}

TEST(EmbellishPerformance, JazzSwingSceneZeroPlaysAlternateBars) {
  const auto song = four_bars();
  std::vector<PartEvent> events;
  embellish_performance(song, engine_of(9), options_of(2, 0), events);
  EXPECT_EQ(starts_of(events, 0), (std::vector<std::uint64_t>{1920 + 1320, 5760 + 1320}));
  for (const PartEvent& e : events) EXPECT_EQ(e.role, 0);
}

TEST(EmbellishPerformance, GhostsOfOtherPiecesGiveLevelOne) {
  const auto song = four_bars();
  std::vector<PartEvent> events{hit(0, 2, 120, kDrumGhost)};
  embellish_performance(song, engine_of(1), options_of(1, 1), events);
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[1].velocity, 1);
  // Outside every chord nothing is added.
  auto loose = four_bars();
  loose.chords[0].length_ticks = 1920;
  std::vector<PartEvent> few;
  embellish_performance(loose, engine_of(1), options_of(1, 1), few);
  EXPECT_EQ(starts_of(few, 0), (std::vector<std::uint64_t>{600}));
}

TEST(HumanizedStart, AnchorsAndBounds) {
  auto song = testing::chart(4, 4, 480, 4 * 1920, {{"C", 0, 1000}, {"G", 1000, 100}, {"F", 1100, 6580}});
  GenerationOptions options;
  options.humanize = 1.0f;
  StyleEngine engine;
  engine.humanizeScale = 2.0f;
  const rhythm::Humanizer humanizer = section_humanizer(song, engine, options);
  // Quarter notes, chord starts and the section start never move.
  for (std::uint64_t tick : {0ull, 480ull, 960ull, 1000ull, 1100ull, 1440ull}) {
    EXPECT_EQ(humanized_start(song, humanizer, tick), tick);
  }
  // Inside the 100-tick chord (not longer than a sixteenth plus), no move.
  for (std::uint64_t tick = 1001; tick < 1100; ++tick) EXPECT_EQ(humanized_start(song, humanizer, tick), tick);
  // Elsewhere ticks move, but stay inside their chord.
  int moved = 0;
  for (std::uint64_t tick = 1101; tick < 7680; tick += 7) {
    const std::uint64_t placed = humanized_start(song, humanizer, tick);
    EXPECT_GE(placed, 1100u);
    EXPECT_LT(placed, 7680u);
    moved += placed != tick;
  }
  EXPECT_GT(moved, 0);
  // A section that starts inside a chord bounds the chord's later ticks.
  song.sections[0].start_tick = 2000;
  EXPECT_EQ(humanized_start(song, humanizer, 2000), 2000u);
  for (std::uint64_t tick = 2001; tick < 2200; tick += 3) EXPECT_GE(humanized_start(song, humanizer, tick), 2000u);

  options.tight_timing = 1;
  const rhythm::Humanizer tight = section_humanizer(song, engine, options);
  for (std::uint64_t tick = 2001; tick < 7680; tick += 13) EXPECT_EQ(humanized_start(song, tight, tick), tick);
}

}  // namespace
}  // namespace qz::arranger::embellish
