/*
 * Pins the built-in strum rows through StrumPattern::cells alone. The first test fixes the size,
 * some steps and the equality of a few chosen rows; the second walks the codes 0 to 53 and holds
 * their cells to shared bounds, so an edit to one row can fail either.
 */
#include "arranger-core/style/assembly/strum_cells.hpp"

#include <gtest/gtest.h>

namespace qz::arranger {
namespace {

TEST(StrumCellsTest, RowShapes) {
  EXPECT_EQ(StrumPattern::cells(18).size(), 2u);
  EXPECT_EQ(StrumPattern::cells(18)[0].step, 2);
  EXPECT_EQ(StrumPattern::cells(18)[1].step, 8);
  EXPECT_EQ(StrumPattern::cells(2).size(), 11u);
  EXPECT_EQ(StrumPattern::cells(11).size(), 12u);
  EXPECT_EQ(StrumPattern::cells(12).size(), 12u);
  const auto pop = StrumPattern::cells(0);
  const auto pop_rock = StrumPattern::cells(1);
  ASSERT_EQ(pop.size(), 6u);
  ASSERT_EQ(pop_rock.size(), 6u);
  EXPECT_EQ(pop[0], pop_rock[0]);
  EXPECT_NE(pop[1], pop_rock[1]);
  EXPECT_TRUE(std::ranges::equal(StrumPattern::cells(32), StrumPattern::cells(43)));
  EXPECT_TRUE(std::ranges::equal(StrumPattern::cells(34), StrumPattern::cells(49)));
}

// The code is streamed as int because a uint8_t would print as a character.
TEST(StrumCellsTest, EveryRowFollowsTheCellRules) {
  for (std::uint8_t n = 0; n < StrumPattern::kBuiltInRows; ++n) {
    const auto row = StrumPattern::cells(n);
    ASSERT_GE(row.size(), 2u) << int{n};
    ASSERT_LE(row.size(), 12u) << int{n};
    EXPECT_TRUE(row[0].step == 0 || row[0].step == 2) << int{n};
    for (std::size_t i = 0; i < row.size(); ++i) {
      const StrumCell c = row[i];
      EXPECT_LE(c.direction, 1) << int{n};
      EXPECT_LE(c.emphasis, 1) << int{n};
      EXPECT_LE(c.full, 1) << int{n};
      EXPECT_TRUE(c.stroke == 0 || c.stroke == 1 || c.stroke == 3) << int{n};
      EXPECT_TRUE(c.string == 0 || c.string == 3 || c.string == 5) << int{n};
      EXPECT_LE(c.step, 15) << int{n};
      // Steps must rise strictly, so two strokes of a row cannot share a sixteenth: 2 then 8
      // passes, 8 then 8 fails.
      if (i > 0) {
        EXPECT_LT(row[i - 1].step, c.step) << int{n};
      }
    }
  }
}

}  // namespace
}  // namespace qz::arranger
