#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

#include "arranger-core/style/registry.hpp"

namespace qz::arranger {
namespace {

// Each test runs in its own process, so these threads are the registry's
// first users: one builds it while the others wait, and all read one value.
TEST(StyleRegistryConcurrencyTest, ConcurrentFirstUsersSeeOneRegistry) {
  constexpr std::size_t kThreads = 8;
  std::vector<const StyleRegistry*> seen(kThreads);
  std::vector<const StyleManifest*> jazz(kThreads);
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      seen[i] = &registry::shared_registry();
      auto found = seen[i]->lookup(i % 2 == 0 ? "jazz" : "britpop");
      jazz[i] = found ? *found : nullptr;
    });
  }
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < kThreads; ++i) {
    EXPECT_EQ(seen[i], seen.front());
    ASSERT_NE(jazz[i], nullptr);
    EXPECT_EQ(jazz[i], jazz[i % 2]);
  }
  EXPECT_EQ(seen.front()->order().size(), kSubgenreCount);
}

}  // namespace
}  // namespace qz::arranger
