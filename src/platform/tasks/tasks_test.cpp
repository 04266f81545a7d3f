/*
 * Checks that the parallel loop runs each index once, that its writes can be read after the call
 * returns, and that a loop started inside a loop body finishes.
 */
#include "platform/tasks/tasks.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace qz::tasks {
namespace {

TEST(Tasks, EveryIndexRunsExactlyOnceAndResultsAreVisibleAfterTheJoin) {
  for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{1000}}) {
    std::vector<std::size_t> out(count, 0);
    std::atomic<std::size_t> runs{0};
    parallel_for(count, [&](std::size_t i) {
      // A plain write is enough, as each index has its own slot and the join makes it visible.
      out[i] = i * i + 1;
      runs.fetch_add(1, std::memory_order_relaxed);
    });
    EXPECT_EQ(runs.load(), count);
    for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(out[i], i * i + 1);
  }
  EXPECT_GE(concurrency(), 1u);
}

TEST(Tasks, NestedLoopsComplete) {
  std::vector<std::atomic<int>> sums(16);
  parallel_for(sums.size(), [&](std::size_t i) {
    parallel_for(64, [&](std::size_t j) { sums[i].fetch_add(static_cast<int>(j), std::memory_order_relaxed); });
  });
  // Each inner loop adds 0 to 63, which is 2016.
  for (const auto& s : sums) EXPECT_EQ(s.load(), 64 * 63 / 2);
}

}  // namespace
}  // namespace qz::tasks
