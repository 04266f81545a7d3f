// A bar walk runs per generated event: it must not allocate.
#include <gtest/gtest.h>

#include <vector>

#include "base/testing/allocation_counter.hpp"
#include "rhythm-core/timing/entry/clock.hpp"

namespace qz::rhythm {
namespace {

// A 5/8 bar at 960 ticks per quarter is 5 * 480 = 2400 ticks, so each point lasts one bar.
// Starting at tick 1 leaves a one-tick 4/4 segment in front.
TEST(BarPositions, WalkAndLookupsDoNotAllocate) {
  std::vector<MeterPoint> points;
  for (Tick i = 0; i < 64; ++i) points.push_back({{3, 2}, 1 + i * 2400, 0, {5, 8}});
  const auto map = MeterMap::make({4, 4}, 960, 64 * 2400 + 1, points, 0);
  ASSERT_TRUE(map.has_value());
  // Counting begins once the points and the map are built, so only the walk and lookup are
  // measured.
  base::testing::AllocationScope scope(base::testing::Counted::ThisThread);
  BarPositions walk(*map, 0, map->length_ticks());
  std::size_t pieces = 0;
  while (auto piece = walk.next()) pieces += piece->position.groups.size();
  const auto position = map->position_at(5000);
  EXPECT_EQ(scope.allocations(), 0u);
  EXPECT_GT(pieces, 0u);
  EXPECT_TRUE(position.has_value());
}

}  // namespace
}  // namespace qz::rhythm
