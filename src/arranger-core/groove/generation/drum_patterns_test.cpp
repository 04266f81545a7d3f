/*
 * Pins the drum pattern lookups, the rate pairs and the velocity scaling to literal numbers, so a
 * changed table row, default or rounding rule fails here.
 */
#include "arranger-core/groove/generation/drum_patterns.hpp"

#include <gtest/gtest.h>

namespace qz::arranger {
namespace {

// 42 has no row, so the neutral one answers; it has no tempo, which shows as clock_kind 0.
TEST(DrumPatternTable, UnknownNumbersGiveTheNeutralRow) {
  const GrooveSpec spec = drums::catalog_drum_pattern(42);
  EXPECT_EQ(spec.step_limit, 32u);
  EXPECT_EQ(spec.beat_density, 1);
  EXPECT_FLOAT_EQ(spec.level, 0.76f);
  EXPECT_EQ(spec.clock_kind, 0u);
  EXPECT_EQ(spec.pattern_number, 0);
  EXPECT_TRUE(spec.opening_crash);
  EXPECT_EQ(spec.pieces, (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(DrumPatternTable, RowsBecomeGrooveSpecs) {
  const GrooveSpec funk = drums::catalog_drum_pattern(2);
  EXPECT_EQ(funk.clock_kind, 1u);
  EXPECT_FLOAT_EQ(funk.tempo, 104.0f);
  EXPECT_EQ(funk.step_limit, 96u);
  EXPECT_EQ(funk.beat_density, 4);
  EXPECT_FLOAT_EQ(funk.shuffle_amount, 0.06f);
  EXPECT_FLOAT_EQ(funk.ghost_level, 0.38f);
  EXPECT_FALSE(funk.feel.has_value());
  const GrooveSpec combo = drums::catalog_drum_pattern(9);
  EXPECT_EQ(combo.feel, rhythm::Feel::swing(2.0f));
  EXPECT_FALSE(combo.opening_crash);
  EXPECT_EQ(drums::drum_pattern_table().size(), 10u);
}

TEST(DrumPatternRates, ByPatternWithDefaultsOutsideOneToNine) {
  EXPECT_FLOAT_EQ(drums::drum_pattern_rates(2).accent_spread, 0.32f);
  EXPECT_FLOAT_EQ(drums::drum_pattern_rates(9).shortening, 0.10f);
  EXPECT_FLOAT_EQ(drums::drum_pattern_rates(0).shortening, 0.16f);
  EXPECT_FLOAT_EQ(drums::drum_pattern_rates(10).accent_spread, 0.20f);
}

TEST(SectionVelocity, ScalesRoundsAndClamps) {
  struct Case {
    std::uint32_t velocity;
    std::uint8_t kind;
    std::uint8_t expected;
  };
  // 100 x 0.78 is 78 and 102 x 0.78 = 79.56 rounds up to 80; 255 x 1.16 = 295.8 clamps to 127, 0
  // is lifted to 1, and kind 200 uses the factor of kind 10.
  const Case cases[] = {{0, 0, 1},   {255, 5, 127},   {100, 0, 78}, {100, 10, 100},
                        {50, 9, 37}, {100, 200, 100}, {102, 0, 80}};
  for (const Case& c : cases) {
    // int{} prints the kind as a number; a uint8_t would stream as a character.
    EXPECT_EQ(policy::scale_velocity(c.velocity, c.kind), c.expected) << c.velocity << " " << int{c.kind};
  }
}

}  // namespace
}  // namespace qz::arranger
