// Publish-and-lease round trips through the render-state mailbox: the
// producer reclaims and publishes, the consumer takes the newest value and
// hands the previous one back.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>

#include "sync-core/channel/owned/mailbox.hpp"

namespace {

struct State {
  std::uint64_t generation = 0;
};

// One thread plays both sides: the cost of the operations themselves.
void BM_MailboxRoundTrip(benchmark::State& state) {
  auto [producer, consumer] = qz::sync::Mailbox<State>::create(qz::sync::kPlayerMailboxSlots);
  std::optional<qz::sync::MailboxLease<State>> current = std::nullopt;
  std::uint64_t generation = 0;
  for (auto _ : state) {
    producer.reclaim();
    (void)producer.publish(std::make_unique<State>(State{++generation}));
    auto next = consumer.try_take();
    benchmark::DoNotOptimize(next->get()->generation);
    current = std::move(next);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MailboxRoundTrip);

// Producer and consumer on two threads; counts the values the consumer saw.
void BM_MailboxRoundTripThreaded(benchmark::State& state) {
  auto [producer, consumer] = qz::sync::Mailbox<State>::create(qz::sync::kPlayerMailboxSlots);
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> taken{0};
  std::thread device([&, c = std::move(consumer)]() mutable {
    std::optional<qz::sync::MailboxLease<State>> current = std::nullopt;
    std::uint64_t count = 0;
    while (!stop.load(std::memory_order_relaxed)) {
      if (auto next = c.try_take()) {
        current = std::move(next);
        ++count;
      }
    }
    taken = count;
  });
  std::uint64_t generation = 0;
  for (auto _ : state) {
    producer.reclaim();
    (void)producer.publish(std::make_unique<State>(State{++generation}));
  }
  stop = true;
  device.join();
  state.SetItemsProcessed(static_cast<std::int64_t>(taken.load()));
  state.counters["published"] = static_cast<double>(generation);
}
BENCHMARK(BM_MailboxRoundTripThreaded)->UseRealTime();

}  // namespace
