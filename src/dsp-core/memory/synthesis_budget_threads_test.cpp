// Budget and one-time table initialisation under concurrent use; run under
// ThreadSanitizer too (label tsan).
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "dsp-core/memory/shared/shared_backing.hpp"
#include "dsp-core/memory/synthesis_budget.hpp"
#include "dsp-core/sample_sinc/coefficients.hpp"

namespace qz::dsp {
namespace {

std::shared_ptr<SynthesisBudget> budget(std::uint64_t bytes, std::uint64_t allocations) {
  return SynthesisBudget::create({bytes, allocations});
}

TEST(SynthesisBudget, ConcurrentReservationsReturnExactly) {
  // Room for 64 claims of 100 bytes, shared by eight threads that hold several claims each.
  auto b = budget(64 * 100, 64);
  std::atomic<int> refused{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      std::vector<SynthesisReservation> held;
      for (int i = 0; i < 2000; ++i) {
        // Sizes run from 1 to 100 bytes and are shifted by the thread number, so the threads ask
        // for different amounts at the same step.
        auto r = SynthesisBudget::reserve(b, {static_cast<std::uint64_t>(1 + (i + t) % 100), 1});
        if (r) {
          held.push_back(std::move(*r));
        } else {
          refused.fetch_add(1);
        }
        if (held.size() > 6) {
          // The part takes one byte and no allocation, so erasing the front returns the rest: {39,
          // 1} for a claim of {40, 1}.
          auto part = held.front().take({1, 0});
          held.erase(held.begin());
          if (part) held.push_back(std::move(*part));
        }
      }
    });
  }
  // Each held vector is destroyed as its thread ends, so after the joins every claim must be back.
  for (auto& th : threads) th.join();
  EXPECT_EQ(b->retained(), (StorageSize{0, 0}));
}

TEST(SynthesisBudget, WaiterIsWokenByARelease) {
  auto b = budget(10, 10);
  // Takes all ten bytes, so the request for five cannot succeed before the release.
  auto first = SynthesisBudget::reserve(b, {10, 1});
  ASSERT_TRUE(first);
  std::thread releaser([&] {
    // The pause makes it likely that the main thread is already waiting. If it is not, the request
    // simply succeeds later and the test still holds.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    first->release();
  });
  auto waited = SynthesisBudget::reserve_waiting(b, {5, 1}, std::chrono::seconds(30));
  releaser.join();
  ASSERT_TRUE(waited);
  EXPECT_EQ(b->retained(), (StorageSize{5, 1}));
  // A request larger than the limits themselves does not wait.
  EXPECT_FALSE(SynthesisBudget::reserve_waiting(b, {11, 0}, std::chrono::seconds(30)));
  // Six bytes fit the limit alone but not beside the five held by waited, so this one does wait
  // and then fails when its 5 ms are over.
  EXPECT_FALSE(SynthesisBudget::reserve_waiting(b, {6, 0}, std::chrono::milliseconds(5)));
}

// Reservations are made on some threads and dropped on others, as values
// that hold them move between the preparation worker and the interface.
TEST(SynthesisBudget, ReservationsHandedBetweenThreadsReturnOnce) {
  constexpr std::uint64_t kBytes = 5000, kAllocations = 40;
  auto b = budget(kBytes, kAllocations);
  std::mutex mutex;
  std::deque<SynthesisReservation> queue;
  std::atomic<int> producers_left{4};
  std::atomic<bool> over_limit{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 3000; ++i) {
        auto r = SynthesisBudget::reserve(b, {static_cast<std::uint64_t>(1 + (i * 7 + t) % 200), 1});
        // Read while other threads claim and release, to catch a total that passes the limits even
        // for a moment.
        const StorageSize now = b->retained();
        if (now.bytes > kBytes || now.allocations > kAllocations) over_limit = true;
        if (!r) continue;
        std::lock_guard lock(mutex);
        queue.push_back(std::move(*r));
      }
      // Counted down only after this producer's last push, which the consumers' exit test relies
      // on.
      producers_left.fetch_sub(1);
    });
  }
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&] {
      for (;;) {
        // Declared outside the locked block, so the claim goes back to the budget after the
        // queue's mutex is free.
        SynthesisReservation taken;
        {
          std::lock_guard lock(mutex);
          if (queue.empty()) {
            // Pushes need the mutex held here, so an empty queue with no producers left cannot
            // receive another item and nothing is stranded.
            if (producers_left.load() == 0) return;
          } else {
            taken = std::move(queue.front());
            queue.pop_front();
          }
        }
        if (taken.bytes() > 1) {
          auto part = taken.take({1, 0});  // a part outlives its whole by a little
          ASSERT_TRUE(part);
          // Returns the whole minus one byte; the last byte follows when part leaves this block.
          taken = SynthesisReservation{};
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_FALSE(over_limit.load());
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(b->retained(), (StorageSize{0, 0}));
}

TEST(SynthesisBudget, WaitingWithoutATimeLimit) {
  auto b = budget(10, 10);
  // 8 + 5 = 13 passes the limit of 10, so the second request depends on this claim being released.
  auto first = SynthesisBudget::reserve(b, {8, 1});
  ASSERT_TRUE(first);
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    first->release();
  });
  // The longest timeout must not overflow the deadline into the past.
  auto waited = SynthesisBudget::reserve_waiting(b, {5, 1}, std::chrono::steady_clock::duration::max());
  releaser.join();
  ASSERT_TRUE(waited);
  EXPECT_EQ(b->retained(), (StorageSize{5, 1}));
}

TEST(SincCoefficientsThreads, ConcurrentFirstCallersShareOneTable) {
  std::vector<const sample_sinc::SincTable*> seen(4);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // Each thread writes its own element of a vector that is not resized, so no lock is needed.
    threads.emplace_back([&, i] { seen[i] = &sample_sinc::coefficients::table(); });
  }
  for (auto& th : threads) th.join();
  for (const auto* p : seen) EXPECT_EQ(p, seen[0]);
}

// Handles taken and dropped on several threads lose no reference: the
// block is freed, and its claim returned, once, after the last handle.
TEST(SharedBacking, ConcurrentRetainsAndReleasesLoseNoReference) {
  struct Content {
    int value = 0;
  };
  using Block = SharedBacking<Content>;
  auto b = budget(1u << 20, 16);
  // Content is moved into a block built on a claim of exactly Block::layout(); value() throws if
  // that claim was refused.
  Block block = Block::from_reservation(SynthesisBudget::reserve(b, Block::layout()).value(), Content{1});
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&block] {
      std::vector<Block> held;
      for (int i = 0; i < 5000; ++i) {
        held.push_back(block.retain());
        // Dropping the oldest handle on every third step mixes releases with retains; the handles
        // left over go when the thread ends.
        if (i % 3 == 0) held.erase(held.begin());
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(block.strong_count(), 1u);
  // The extra handles cost the budget nothing: one block stays counted once, however many handles
  // it had.
  EXPECT_EQ(b->retained(), Block::layout());
  block.release();
  EXPECT_EQ(b->retained(), StorageSize{});
}

}  // namespace
}  // namespace qz::dsp
