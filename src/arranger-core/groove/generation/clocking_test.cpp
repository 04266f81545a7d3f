/*
 * Pins down the groove clock by its hits, mostly on one two-second chord. The first tests feed
 * single steps and grid positions to the two step services. The others take a catalog spec, adjust
 * it and run it through the generator, then compare the start times of one piece code at a time.
 * At 120 BPM a beat lasts 0.5 s, so that chord holds four beats, and expected seconds are beat
 * positions halved.
 */
#include "arranger-core/groove/generation/clocking.hpp"

#include <gtest/gtest.h>

namespace qz::arranger {
namespace {

TEST(GrooveSteps, TimeKeepingHitsOfEachPattern) {
  struct Case {
    std::uint8_t pattern;
    std::uint64_t beat, step, count, total;
    std::uint8_t style;
    std::optional<std::pair<std::uint8_t, float>> expected;  // piece, level
  };
  // For pattern 6, count 3 of total 4 raises the level from 0.46 to 0.595 and moves the hit from
  // piece 2 to piece 3, while style 4 moves the piece alone and leaves the level at 0.46.
  const Case cases[] = {
      {3, 0, 0, 0, 0, 0, {{5, 0.7f}}},  {3, 0, 1, 0, 0, 0, std::nullopt}, {3, 0, 2, 0, 0, 0, {{5, 0.5f}}},
      {3, 0, 3, 0, 0, 0, {{5, 0.5f}}},  {3, 0, 6, 0, 0, 0, {{5, 0.7f}}},  {6, 0, 0, 3, 4, 0, {{3, 0.595f}}},
      {6, 0, 0, 0, 0, 0, {{2, 0.46f}}}, {6, 0, 0, 0, 0, 4, {{3, 0.46f}}}, {8, 0, 0, 0, 0, 0, std::nullopt},
      {9, 0, 0, 0, 0, 0, std::nullopt}, {4, 1, 0, 0, 0, 0, std::nullopt}, {4, 2, 0, 0, 0, 0, {{2, 0.55f}}},
      {2, 1, 0, 0, 0, 0, {{2, 0.36f}}}, {2, 2, 0, 0, 0, 0, {{2, 0.52f}}},
  };
  for (const Case& c : cases) {
    const auto hit = clocking::subdivision_step_value(c.pattern, c.beat, c.step, c.count, c.total, c.style);
    // Stops the test on a mismatch, so past the check below both optionals are known to hold a
    // value and can be dereferenced.
    ASSERT_EQ(hit.has_value(), c.expected.has_value()) << int{c.pattern} << " " << c.step;
    if (!hit) continue;
    EXPECT_EQ(hit->piece, c.expected->first) << int{c.pattern};
    EXPECT_FLOAT_EQ(hit->level, c.expected->second) << int{c.pattern};
  }
}

TEST(GrooveSteps, FeelOfAGridPosition) {
  const rhythm::Meter four{4, 4};
  EXPECT_EQ(clocking::apply_feel_to_step(0.5, std::nullopt, four, 2), 0.5);
  EXPECT_DOUBLE_EQ(*clocking::apply_feel_to_step(0.5, rhythm::Feel::straight(), four, 2), 0.5);
  // A 2:1 swing gives the first part of the beat two thirds of its length, which moves the
  // off-beat from 0.5 to 2/3.
  EXPECT_NEAR(*clocking::apply_feel_to_step(0.5, rhythm::Feel::swing(2.0f), four, 2), 2.0 / 3.0, 1e-9);
}

// Catalog spec forced onto the beat clock. The fixed tempo and zero shuffle make start times easy
// to work out by hand, but the pattern's own level and feel stay, so pattern 9 still swings.
GrooveSpec metered(std::uint8_t pattern, std::uint8_t density) {
  GrooveSpec spec = drums::catalog_drum_pattern(pattern);
  spec.clock_kind = 1;
  spec.tempo = 120.0f;
  spec.beat_density = density;
  spec.shuffle_amount = 0.0f;
  return spec;
}

// Keeps the order of the line and any duplicates, so comparing the result also checks sequence and
// count.
std::vector<float> starts(const GrooveLine& line, std::uint8_t piece) {
  std::vector<float> out;
  for (const GrooveHit& h : line.hits) {
    if (h.piece == piece) out.push_back(h.start);
  }
  return out;
}

TEST(GrooveClock, RockBackbeatOnAMeteredBar) {
  const auto line = clocking::generate_groove_hits({"C", 0, 2}, metered(1, 2), std::nullopt, 10, false, std::nullopt);
  ASSERT_TRUE(line.has_value()) << message(line.error());
  // Beats 0, 2 and 3.5 of the bar. Exact float comparison works here because multiples of 0.25
  // have exact binary forms.
  EXPECT_EQ(starts(*line, 0), (std::vector<float>{0.0f, 1.0f, 1.75f}));
  EXPECT_EQ(starts(*line, 1), (std::vector<float>{0.5f, 1.5f}));
  EXPECT_EQ(starts(*line, 2), (std::vector<float>{0, 0.25f, 0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 1.75f}));
  for (const GrooveHit& h : line->hits) {
    if (h.piece == 2) {
      // The second factor is the level in the catalog row of pattern 1, so changing that row
      // changes this result.
      EXPECT_FLOAT_EQ(h.level, 0.62f * 0.92f);
    }
  }
  for (std::size_t i = 1; i < line->hits.size(); ++i) {
    const auto& a = line->hits[i - 1];
    const auto& b = line->hits[i];
    // Hits run by start time, with ties broken by the lower piece code.
    EXPECT_TRUE(a.start < b.start || (a.start == b.start && a.piece <= b.piece));
  }
}

TEST(GrooveClock, FunkGhostSnaresNeedFullDensity) {
  const auto count_ghosts = [](std::uint8_t density) {
    const auto line =
        *clocking::generate_groove_hits({"C", 0, 2}, metered(2, density), std::nullopt, 10, false, std::nullopt);
    return std::count_if(line.hits.begin(), line.hits.end(), [](const GrooveHit& h) { return h.hit_class == 1; });
  };
  EXPECT_EQ(count_ghosts(2), 0);
  EXPECT_EQ(count_ghosts(4), 4);
}

TEST(GrooveClock, PlainModeWithoutKitPiecesHasNoEvents) {
  GrooveSpec spec = drums::catalog_drum_pattern(1);
  spec.clock_kind = 0;
  // With no piece the groove can play, the result is an error, not an empty line.
  spec.pieces = {9};
  const auto line = clocking::generate_groove_hits({"C", 0, 2}, spec, std::nullopt, 10, false, std::nullopt);
  ASSERT_FALSE(line.has_value());
  EXPECT_EQ(message(line.error()), "no drum events generated");
  spec.pieces = {0, 1, 2};
  const auto plain = *clocking::generate_groove_hits({"C", 0, 2}, spec, std::string("Verse"), 0, false, std::nullopt);
  EXPECT_EQ(starts(plain, 2).size(), 16u);
  EXPECT_EQ(plain.hits.front().section_label, "Verse");
}

TEST(GrooveClock, JazzSwingComboInFourFour) {
  const auto line = *clocking::generate_groove_hits({"C", 0, 2}, metered(9, 2), std::nullopt, 10, false, std::nullopt);
  // Off-beats swing to two thirds of a beat (1/3 s at 120 BPM).
  EXPECT_EQ(starts(line, 5).size(), 6u);  // four beats and two skip notes
  // Index 2 follows the hits on beats 0 and 1: beat 1 starts at 0.5 s, and two thirds of a beat
  // adds 1/3 s.
  EXPECT_NEAR(starts(line, 5)[2], 0.5f + 1.0f / 3.0f, 1e-5);
  EXPECT_EQ(starts(line, 4), (std::vector<float>{0.5f, 1.5f}));
  EXPECT_EQ(starts(line, 0).size(), 4u);
  ASSERT_EQ(starts(line, 1).size(), 1u);
  EXPECT_NEAR(starts(line, 1)[0], 0.5f + 1.0f / 3.0f, 1e-5);
  EXPECT_EQ(starts(line, 6).size(), 0u);  // no opening crash for the combo
}

TEST(GrooveClock, SectionCrashOnlyOnTheFirstChord) {
  const auto first = *clocking::generate_groove_hits({"C", 0, 2}, metered(1, 2), std::nullopt, 10, true, std::nullopt);
  // Must be an ASSERT: it guarantees that the search below finds a crash before its iterator is
  // dereferenced.
  ASSERT_EQ(starts(first, 6), (std::vector<float>{0.0f}));
  const auto crash =
      std::find_if(first.hits.begin(), first.hits.end(), [](const GrooveHit& h) { return h.piece == 6; });
  EXPECT_FLOAT_EQ(crash->end, 0.1625f * 0.5f);
  EXPECT_FLOAT_EQ(crash->level, 0.86f * 0.92f);
  const auto later = *clocking::generate_groove_hits({"C", 0, 2}, metered(1, 2), std::nullopt, 10, false, std::nullopt);
  EXPECT_TRUE(starts(later, 6).empty());
}

TEST(GrooveClock, RefusesBadTiming) {
  GrooveSpec swung = metered(1, 2);
  // A ratio of 4 is refused as a timing error, whereas the catalog's own ratio of 2 is accepted.
  swung.feel = rhythm::Feel::swing(4.0f);
  EXPECT_EQ(message(clocking::generate_groove_hits({"C", 0, 2}, swung, std::nullopt, 10, false, std::nullopt).error()),
            "invalid drum timing");
  GrooveSpec odd_meter = metered(1, 2);
  odd_meter.meter_denominator = 3;
  EXPECT_EQ(
      message(clocking::generate_groove_hits({"C", 0, 2}, odd_meter, std::nullopt, 10, false, std::nullopt).error()),
      "invalid drum timing");
}

}  // namespace
}  // namespace qz::arranger
