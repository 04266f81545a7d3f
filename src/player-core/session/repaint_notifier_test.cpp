/*
 * Checks that a newly installed callback replaces the one before it, that the replaced one is
 * destroyed by the time install returns, and that calls from several threads are not lost.
 */
#include "player-core/session/repaint_notifier.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace qz::player {
namespace {

TEST(RepaintNotifier, CallsTheLatestCallbackFromAnyThread) {
  const auto notifier = RepaintNotifier::create();
  notifier->notify();  // nothing installed yet
  std::atomic<int> first{0};
  std::atomic<int> second{0};
  // Two references are expected while the callback is stored: this one and the lambda's.
  const auto held = std::make_shared<int>(1);
  notifier->install([&first, held] { ++first; });
  EXPECT_EQ(held.use_count(), 2);
  notifier->install([&second] { ++second; });
  EXPECT_EQ(held.use_count(), 1);  // the first callback was dropped
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 100; ++i) notifier->notify();
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(first.load(), 0);
  EXPECT_EQ(second.load(), 400);
}

}  // namespace
}  // namespace qz::player
