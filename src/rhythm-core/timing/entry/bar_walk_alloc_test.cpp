// A bar walk runs per generated event: it must not allocate.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "rhythm-core/timing/entry/clock.hpp"

namespace {
std::atomic<std::size_t> g_allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace qz::rhythm {
namespace {

TEST(BarPositions, WalkAndLookupsDoNotAllocate) {
  std::vector<MeterPoint> points;
  for (Tick i = 0; i < 64; ++i) points.push_back({{3, 2}, 1 + i * 2400, 0, {5, 8}});
  const auto map = MeterMap::make({4, 4}, 960, 64 * 2400 + 1, points, 0);
  ASSERT_TRUE(map.has_value());
  const std::size_t before = g_allocations.load();
  BarPositions walk(*map, 0, map->length_ticks());
  std::size_t pieces = 0;
  while (auto piece = walk.next()) pieces += piece->position.groups.size();
  const auto position = map->position_at(5000);
  const std::size_t after = g_allocations.load();
  EXPECT_EQ(after, before);
  EXPECT_GT(pieces, 0u);
  EXPECT_TRUE(position.has_value());
}

}  // namespace
}  // namespace qz::rhythm
