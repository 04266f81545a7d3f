// The mailbox and the ring under real threads: a producer publishing many
// values while the consumer leases and hands them back. Run under
// ThreadSanitizer in CI.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "base/testing/allocation_counter.hpp"
#include "sync-core/channel/owned/mailbox.hpp"
#include "sync-core/channel/spsc/audition_command.hpp"
#include "sync-core/channel/spsc/ring.hpp"

namespace qz::sync {
namespace {

constexpr int kValues = 20000;

// Shared by both threads through each value's destructor, so the counts are atomic. The test
// declares it before the mailbox, so it outlives any value still held there.
struct Ledger {
  // Ids run from 1 to kValues, so each id indexes its own count directly.
  std::vector<std::atomic<int>> freed = std::vector<std::atomic<int>>(kValues + 1);
  // A default thread id matches no running thread, so frees made before the consumer registers
  // itself are not charged to it.
  std::atomic<std::thread::id> consumer{};
  std::atomic<int> freed_by_consumer{0};
};

struct Value {
  // The payload is derived from the id (7 gives 21), which lets the consumer check a value's
  // contents without any other shared data.
  Value(int v, Ledger& l) : id(v), ledger(&l), payload(static_cast<std::uint64_t>(v) * 3U) {}
  Value(const Value&) = delete;
  Value& operator=(const Value&) = delete;
  ~Value() {
    ledger->freed[static_cast<std::size_t>(id)].fetch_add(1);
    if (std::this_thread::get_id() == ledger->consumer.load()) ledger->freed_by_consumer.fetch_add(1);
  }
  int id;
  Ledger* ledger;
  std::uint64_t payload;
};

TEST(MailboxThreads, EveryValueIsFreedOnceAndNeverByTheConsumer) {
  Ledger ledger;
  auto [producer, consumer] = Mailbox<Value>::create(kPlayerMailboxSlots);
  std::atomic<bool> done{false};
  std::atomic<int> takes{0};
  std::atomic<int> last_taken{0};
  std::atomic<bool> bad_order{false};
  std::atomic<bool> bad_payload{false};
  std::atomic<std::size_t> consumer_allocations{0};

  // The handle moves into the thread. A moved-from handle holds no state, so its destructor closes
  // nothing and the mailbox stays open until the thread's own copy dies.
  std::thread device([&, c = std::move(consumer)]() mutable {
    // Stored before the first take, or a value freed on this thread could go uncounted.
    ledger.consumer = std::this_thread::get_id();
    // Counts this thread only: the consumer must prove it allocates nothing.
    base::testing::AllocationScope allocations(base::testing::Counted::ThisThread);
    std::optional<MailboxLease<Value>> current;
    int last = 0;
    while (!done.load()) {
      if (auto next = c.try_take()) {
        if ((*next)->id <= last) bad_order = true;
        if ((*next)->payload != static_cast<std::uint64_t>((*next)->id) * 3U) bad_payload = true;
        last = (*next)->id;
        current = std::move(next);  // hands the previous lease back
        takes.fetch_add(1);
        last_taken = last;
      }
      // Reads the leased value again even in rounds that took nothing: the producer must not free
      // it while the lease lives.
      if (current && (*current)->payload != static_cast<std::uint64_t>(last) * 3U) bad_payload = true;
    }
    // Hands the last value back while allocations are still being counted, and leaves it for the
    // producer to free after the join.
    current.reset();
    consumer_allocations = allocations.allocations();
    // The consumer handle dies here, on its own thread, closing the mailbox.
  });

  int refused = 0;
  for (int id = 1; id <= kValues; ++id) {
    // A returned slot stays busy until this runs. Without it the four slots would fill up, takes
    // would stop and the wait for the last value would never end.
    producer.reclaim();
    if (!producer.publish(std::make_unique<Value>(id, ledger))) ++refused;
    if (id % 64 == 0) std::this_thread::yield();
  }
  // The newest value always stays in the mailbox, so the consumer reaches
  // the last one however the threads were scheduled.
  while (last_taken.load() != kValues) std::this_thread::yield();
  done = true;
  device.join();
  // The consumer is gone, so nothing more can be handed back and a pass that frees nothing means
  // every returned value has been freed.
  while (producer.reclaim() != 0) {}

  // Only a closed mailbox refuses a value, and the consumer handle lives until done is set.
  EXPECT_EQ(refused, 0);
  EXPECT_GT(takes.load(), 0);
  EXPECT_FALSE(bad_order.load());
  EXPECT_FALSE(bad_payload.load());
  EXPECT_EQ(consumer_allocations.load(), 0U);
  EXPECT_EQ(ledger.freed_by_consumer.load(), 0);
  EXPECT_TRUE(producer.is_closed());
  // The last published value, if never taken, goes with the mailbox.
  { auto gone = std::move(producer); }
  // Covers both ways a value can end: replaced by a later publish before it was taken, or leased
  // and then reclaimed.
  for (int id = 1; id <= kValues; ++id) {
    EXPECT_EQ(ledger.freed[static_cast<std::size_t>(id)].load(), 1) << "value " << id;
  }
}

TEST(SpscRingThreads, EveryCommandArrivesOnceInOrder) {
  auto ring = SpscRing<>::create();
  constexpr int kCommands = 200000;
  std::atomic<bool> bad{false};
  std::atomic<std::size_t> consumer_allocations{0};

  std::thread device([&] {
    base::testing::AllocationScope allocations(base::testing::Counted::ThisThread);
    std::array<RingEntry, 16> out{};
    int expected = 0;
    while (expected < kCommands) {
      const std::size_t n = ring->pop_into(out);
      for (std::size_t k = 0; k < n; ++k) {
        const AuditionCommand c = from_entry(out[k]);
        const int got = c.length_ms | (c.key << 16);
        if (got != expected || c.velocity != static_cast<std::uint8_t>(expected)) bad = true;
        ++expected;
      }
    }
    consumer_allocations = allocations.allocations();
  });

  int sent = 0;
  while (sent < kCommands) {
    // The running number is spread over the fields so that each command identifies itself: 70000
    // is 0x11170, which gives length 0x1170, key 1 and velocity 0x70.
    const AuditionCommand c{.length_ms = static_cast<std::uint16_t>(sent & 0xFFFF),
                            .key = static_cast<std::uint8_t>(sent >> 16),
                            .string = 0,
                            .velocity = static_cast<std::uint8_t>(sent),
                            .spare = 0};
    const std::array<RingEntry, 1> one{to_entry(c)};
    // A full ring returns 0 and the same number is tried again, so no command is skipped or sent
    // twice.
    if (ring->push(one) == 1) ++sent;
  }
  device.join();
  EXPECT_FALSE(bad.load());
  EXPECT_EQ(consumer_allocations.load(), 0U);
  EXPECT_EQ(ring->read_count(), static_cast<std::uint64_t>(kCommands));
}

TEST(SpscRingThreads, RacingProducersNeverCorruptTheStream) {
  // Two producers on one side: a push that loses the try-lock gets 0 and
  // queues nothing, so every popped batch is one push's intact pair.
  auto ring = SpscRing<>::create();
  constexpr int kPerProducer = 50000;
  std::atomic<int> accepted{0};
  std::atomic<bool> stop{false};
  auto produce = [&](int tag) {
    for (int k = 0; k < kPerProducer; ++k) {
      // The first entry's half is masked to stay non-negative and the second is -1, so the
      // consumer can tell the opening of a pair from its end.
      const std::array<RingEntry, 2> pair{RingEntry{tag, static_cast<std::int16_t>(k & 0x7FFF)},
                                          RingEntry{tag, static_cast<std::int16_t>(-1)}};
      // A refused pair is dropped, not retried; only queued entries are counted.
      if (ring->push(pair) == 2) accepted.fetch_add(2);
    }
  };
  std::atomic<int> popped{0};
  std::atomic<bool> bad{false};
  std::thread consumer_thread([&] {
    std::array<RingEntry, 32> out{};
    // -1 means the next entry must open a pair; otherwise this is the tag (1 or 2) its second
    // entry must carry.
    int pending_tag = -1;
    // Once stop is seen, both producers have been joined and accepted is final, so the loop ends
    // only after the ring is drained.
    while (!stop.load() || popped.load() < accepted.load()) {
      const std::size_t n = ring->pop_into(out);
      for (std::size_t k = 0; k < n; ++k) {
        if (pending_tag < 0) {
          if (out[k].half < 0) bad = true;
          pending_tag = out[k].word;
        } else {
          if (out[k].word != pending_tag || out[k].half != -1) bad = true;
          pending_tag = -1;
        }
      }
      popped.fetch_add(static_cast<int>(n));
    }
  });
  std::thread a(produce, 1);
  std::thread b(produce, 2);
  a.join();
  b.join();
  stop = true;
  consumer_thread.join();
  EXPECT_FALSE(bad.load());
  EXPECT_EQ(popped.load(), accepted.load());
  EXPECT_GT(accepted.load(), 0);
}

}  // namespace
}  // namespace qz::sync
