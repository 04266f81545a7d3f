// Fill points of a song and the fills planned at them.
#include "arranger-core/accompaniment/generate/engine/fills.hpp"

#include <gtest/gtest.h>

#include <set>

#include "arranger-core/accompaniment/generate/engine/test_charts.hpp"

namespace qz::arranger {
namespace {

// A pattern-road style (no catalog recipe, no phrase recipe).
StyleManifest pattern_style(std::uint8_t drum_pattern, float fill_density = 0.5f) {
  StyleManifest style = testing::plain_style(static_cast<std::uint8_t>(Subgenre::Rock));
  style.catalogRecipe.reset();
  style.phraseRecipe.reset();
  style.engine.drum_pattern = drum_pattern;
  // The default density of 0.5 asks for round(2 + 1) = 3 notes at full fill level.
  style.engine.fillDensity = fill_density;
  style.engine.fillProbability = 1.0f;
  return style;
}

std::vector<Tick> ticks_of(const std::vector<FillPoint>& points) {
  std::vector<Tick> out;
  for (const FillPoint& p : points) out.push_back(p.tick);
  return out;
}

// Leaves the fill flag at its default, which is how the tests tell groove hits from planned notes.
PartEvent groove(Tick start, std::uint8_t piece) {
  PartEvent e;
  e.start = start;
  e.role = piece;
  e.velocity = 90;
  return e;
}

TEST(FillPoints, SectionEndsAndFourBarLines) {
  // Sections of 16 bars, 3 bars and one tick, in 4/4 at 480.
  auto song = testing::chart(4, 4, 480, 19 * 1920 + 1, {{"C", 0, 19 * 1920 + 1}});
  // The sections touch, and each probes one case: inner candidates, a length under four bars, and
  // a single tick that should give no point.
  song.sections = {{"A", "Verse", 0, 16 * 1920, 1.0f, 0},
                   {"B", "Bridge", 16 * 1920, 19 * 1920, 1.0f, 10},
                   {"C", "Tag", 19 * 1920, 19 * 1920 + 1, 1.0f, 0}};
  StyleEngine engine;
  engine.fillProbability = 1.0f;
  GenerationOptions options;
  options.fill_level = 1.0f;
  // A full fill level meets the threshold at any candidate. The first section offers bars 4, 8 and
  // 12; the bridge's first candidate would be bar 20, past its end at 19, so only its end counts.
  EXPECT_EQ(ticks_of(song_fill_points(song, engine, options)),
            (std::vector<Tick>{4 * 1920, 8 * 1920, 12 * 1920, 16 * 1920, 19 * 1920}));
  // Zero probability skips the inner draws but leaves the section ends.
  engine.fillProbability = 0.0f;
  EXPECT_EQ(ticks_of(song_fill_points(song, engine, options)), (std::vector<Tick>{16 * 1920, 19 * 1920}));
  // A zero fill level removes the section ends too.
  options.fill_level = 0.0f;
  EXPECT_TRUE(song_fill_points(song, engine, options).empty());
}

TEST(FillPoints, TheDrawFollowsTheSeed) {
  // In 64 bars there are 15 inner candidates plus the end, 16 in all, so the bounds below require
  // that some are kept and some dropped.
  auto song = testing::chart(4, 4, 480, 64 * 1920, {{"C", 0, 64 * 1920}});
  StyleEngine engine;
  engine.fillProbability = 1.0f;
  GenerationOptions options;
  options.fill_level = 0.5f;  // kept when u < 0.5
  const auto points = ticks_of(song_fill_points(song, engine, options));
  EXPECT_GT(points.size(), 1u);
  EXPECT_LT(points.size(), 16u);
  // The section end is not subject to the draw.
  EXPECT_EQ(points.back(), 64u * 1920);
  EXPECT_EQ(points, ticks_of(song_fill_points(song, engine, options)));
  options.base_seed ^= 0xFF;
  EXPECT_NE(points, ticks_of(song_fill_points(song, engine, options)));
}

// Each row works through the sizing: density 1 at level 0.01 gives 4 * 0.01, which rounds to 0 and
// is raised to one note.
TEST(PlanFills, SizedFromDensityAndLevel) {
  const auto song = testing::chart(4, 4, 480, 1920, {{"C", 0, 1920}});
  const struct {
    float density;
    float level;
    std::size_t notes;
  } cases[] = {{0.0f, 1.0f, 2}, {0.5f, 1.0f, 3}, {1.0f, 1.0f, 4}, {1.0f, 0.01f, 1}, {1.0f, 0.5f, 2}};
  for (const auto& c : cases) {
    GenerationOptions options;
    options.fill_level = c.level;
    std::vector<PartEvent> events;
    // Pattern 1 has no figure of its own, so the seed picks one of the two general figures; both
    // close on an accent, and the check on the last note holds for either.
    policy::plan_fills(song, pattern_style(1, c.density), options, events, {0, 1920, 480}, nullptr);
    ASSERT_EQ(events.size(), c.notes) << c.density << " " << c.level;
    for (const PartEvent& e : events) {
      EXPECT_EQ(e.fill, 1);
      EXPECT_LE(e.start + e.length, 1920u);
      // The window opens one quarter before the point: 1920 - 480 = 1440.
      EXPECT_GE(e.start, 1440u);
    }
    // The last note is the figure's last slot: accented.
    EXPECT_EQ(events.back().accent, 1);
  }
}

TEST(PlanFills, OneTickAfterTheSectionStart) {
  const auto song = testing::chart(4, 4, 480, 1920, {{"C", 0, 1920}});
  GenerationOptions options;
  options.fill_level = 1.0f;
  std::vector<PartEvent> events;
  // The section start lies one tick back, so the span is 1. That leaves room for one position
  // although density asks for four notes, and the length is raised from 0 to 1.
  policy::plan_fills(song, pattern_style(1, 1.0f), options, events, {0, 1, 480}, nullptr);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].start, 0u);
  EXPECT_EQ(events[0].length, 1u);
}

TEST(PlanFills, JazzSwingPlaysThreeEvenPositions) {
  const auto song = testing::chart(4, 4, 480, 1920, {{"C", 0, 1920}});
  GenerationOptions options;
  options.fill_level = 1.0f;
  options.base_seed = GenerationOptions::kDefaultBaseSeed + 1;  // variant A
  std::vector<PartEvent> events;
  policy::plan_fills(song, pattern_style(9, 1.0f), options, events, {0, 1920, 480}, nullptr);
  ASSERT_EQ(events.size(), 3u);
  // Three positions over 480 ticks are 160 apart.
  EXPECT_EQ(events[0].start, 1440u);
  EXPECT_EQ(events[1].start, 1600u);
  EXPECT_EQ(events[2].start, 1760u);
  // Slots 2 to 4 of variant A: high tom, accented snare, accented snare.
  EXPECT_EQ(events[0].role, 9);
  EXPECT_EQ(events[1].role, 1);
  EXPECT_EQ(events[1].articulation, kDrumAccented);
}

TEST(PlanFills, PatternRoadSilencesAllButTheFeet) {
  const auto song = testing::chart(4, 4, 480, 1920, {{"C", 0, 1920}});
  GenerationOptions options;
  options.fill_level = 1.0f;
  // Four notes make the fill start at 1440. From there on the closed hi-hat at 1500, the ride at
  // 1700 and the snare at 1800 must go, while the kick at 1500 and the pedal hi-hat at 1620 stay.
  std::vector<PartEvent> events{groove(1200, 1), groove(1500, 0), groove(1500, 2),
                                groove(1620, 4), groove(1700, 5), groove(1800, 1)};
  policy::plan_fills(song, pattern_style(1, 1.0f), options, events, {0, 1920, 480}, nullptr);
  std::multiset<std::uint8_t> grooves;
  for (const PartEvent& e : events) {
    if (e.fill == 0) grooves.insert(e.role);
  }
  EXPECT_EQ(grooves, (std::multiset<std::uint8_t>{0, 1, 4}));  // the snare at 1200 is before the fill
}

TEST(CatalogFills, VariantFollowsSeedAndPoint) {
  std::set<std::uint8_t> first_pieces;
  for (std::uint64_t seed = 0; seed < 16; ++seed) {
    const FillFigure a = catalog_fills::catalog_fill(Subgenre::Salsa, seed, 7680);
    // A second call with the same seed and tick must return the same figure.
    EXPECT_EQ(a, catalog_fills::catalog_fill(Subgenre::Salsa, seed, 7680));
    first_pieces.insert(a[0].piece);
  }
  // Two of the four variants open on the high tom and two on the snare, so sixteen seeds need to
  // reach both kinds.
  EXPECT_GT(first_pieces.size(), 1u);  // the latin table's variants start on different pieces
}

}  // namespace
}  // namespace qz::arranger
