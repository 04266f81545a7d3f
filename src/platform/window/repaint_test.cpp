// Repaint requests crossing threads (built as its own executable, run under
// ThreadSanitizer in CI).

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/window/context.hpp"

namespace qz::window {
namespace {

using namespace std::chrono_literals;

TEST(Repaint, ARequestFromAnotherThreadWakesTheWaitingLoop) {
  auto ctx = Context::make();
  ASSERT_TRUE(ctx.has_value());
  const auto signal = (*ctx)->repaint_signal();
  std::atomic<bool> waiting{false};
  std::thread worker([&] {
    while (!waiting.load()) std::this_thread::yield();
    (*ctx)->request_repaint();
  });
  waiting.store(true);
  // A deadline far beyond the test's time limit: only the request can end the wait.
  const bool woken = signal->wait_until(RepaintSignal::Clock::now() + 1h);
  worker.join();
  EXPECT_TRUE(woken);
  EXPECT_FALSE(signal->take()) << "the wake consumed the request";
}

TEST(Repaint, AfterTheHookIsClearedARequestOnlySetsTheFlag) {
  RepaintSignal signal;
  std::atomic<int> pushed{0};
  signal.set_hook([&] { pushed.fetch_add(1); });
  std::thread a([&] { signal.request(); });
  a.join();
  EXPECT_EQ(pushed.load(), 1);
  signal.clear_hook();
  std::thread b([&] { signal.request(); });
  b.join();
  EXPECT_EQ(pushed.load(), 1);
  EXPECT_TRUE(signal.take());
  EXPECT_FALSE(signal.wait_until(RepaintSignal::Clock::now()));
}

}  // namespace
}  // namespace qz::window
