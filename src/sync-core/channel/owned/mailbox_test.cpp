/*
 * Walks the mailbox through its slot life on a single thread, so each step has one exact outcome.
 * Tracked values count their own destruction in a Freed record, and the tests compare those counts
 * after each publish, release and reclaim. This shows which call freed a value as well as that it
 * was freed once. The later tests drop handles and leases in different orders to check closing and
 * the final cleanup.
 */
#include "sync-core/channel/owned/mailbox.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace qz::sync {
namespace {

// Values that record when they are freed, so each test can check that every
// value is freed exactly once and not before it is handed back.
struct Freed {
  std::map<int, int> count;
};

// Cannot be copied, so each id made once in a test has one destructor run and its count can only
// pass 1 through a double free.
struct Tracked {
  Tracked(int v, Freed& f) : id(v), freed(&f) {}
  Tracked(const Tracked&) = delete;
  Tracked& operator=(const Tracked&) = delete;
  ~Tracked() { ++freed->count[id]; }
  int id;
  Freed* freed;
};

class MailboxTest : public ::testing::Test {
 protected:
  std::unique_ptr<Tracked> value(int id) { return std::make_unique<Tracked>(id, freed); }
  // Indexing the map inserts 0 for an id that was never freed, so the result is a plain count.
  int freed_count(int id) { return freed.count[id]; }

  // A fixture member outlives the mailboxes and leases local to a test body, so their destructors
  // can still write to it.
  Freed freed;
};

TEST_F(MailboxTest, SlotCountIsDefaultedAndCapped) {
  EXPECT_EQ(Mailbox<Tracked>::create(0).producer.slot_count(), 8U);
  EXPECT_EQ(Mailbox<Tracked>::create(4).producer.slot_count(), 4U);
  EXPECT_EQ(Mailbox<Tracked>::create(64).producer.slot_count(), 64U);
  EXPECT_EQ(Mailbox<Tracked>::create(100).producer.slot_count(), 64U);
}

TEST_F(MailboxTest, NewestValueWinsAndReplacedValueIsFreedAtOnce) {
  auto [producer, consumer] = Mailbox<Tracked>::create(4);
  ASSERT_TRUE(producer.publish(value(1)).has_value());
  ASSERT_TRUE(producer.publish(value(2)).has_value());
  EXPECT_EQ(freed_count(1), 1);

  auto lease = consumer.try_take();
  ASSERT_TRUE(lease.has_value());
  EXPECT_EQ((*lease)->id, 2);
  // The scan starts at slot 0 and takes the first one that is not busy.
  EXPECT_EQ(lease->slot(), 0U);
  // This take claims slot 1, finds nothing published and frees the slot again.
  EXPECT_FALSE(consumer.try_take().has_value());  // nothing newer

  lease->release();
  EXPECT_EQ(freed_count(2), 0);  // handed back, not freed by the consumer
  EXPECT_EQ(producer.reclaim(), 1U);
  EXPECT_EQ(freed_count(2), 1);
  EXPECT_EQ(producer.reclaim(), 0U);
}

TEST_F(MailboxTest, EmptyTakeFreesItsSlotForTheNextValue) {
  auto [producer, consumer] = Mailbox<Tracked>::create(4);
  EXPECT_FALSE(consumer.try_take().has_value());
  ASSERT_TRUE(producer.publish(value(1)).has_value());
  auto lease = consumer.try_take();
  ASSERT_TRUE(lease.has_value());
  // Slot 0 again: had the empty take left it busy, this lease would sit in slot 1.
  EXPECT_EQ(lease->slot(), 0U);
}

TEST_F(MailboxTest, ReturnedSlotsBlockTakesUntilReclaimed) {
  auto [producer, consumer] = Mailbox<Tracked>::create(4);
  // Values 1 to 4 land in slots 0 to 3, because a released slot stays busy until reclaim.
  for (int id = 1; id <= 4; ++id) {
    ASSERT_TRUE(producer.publish(value(id)).has_value());
    auto lease = consumer.try_take();
    ASSERT_TRUE(lease.has_value());
    EXPECT_EQ(lease->slot(), static_cast<std::size_t>(id - 1));
  }  // each lease is released when dropped
  ASSERT_TRUE(producer.publish(value(5)).has_value());
  // With no free slot the scan ends before it touches the published value, so value 5 is not lost.
  EXPECT_FALSE(consumer.try_take().has_value());
  EXPECT_FALSE(consumer.try_take().has_value());
  EXPECT_EQ(freed_count(5), 0);  // still published, waiting

  EXPECT_EQ(producer.reclaim(), 4U);
  for (int id = 1; id <= 4; ++id) EXPECT_EQ(freed_count(id), 1);
  auto lease = consumer.try_take();
  ASSERT_TRUE(lease.has_value());
  EXPECT_EQ((*lease)->id, 5);
  EXPECT_EQ(lease->slot(), 0U);
}

TEST_F(MailboxTest, ReleasingTwiceOrDroppingAfterReleaseHasNoFurtherEffect) {
  auto [producer, consumer] = Mailbox<Tracked>::create(4);
  ASSERT_TRUE(producer.publish(value(1)).has_value());
  {
    auto lease = consumer.try_take();
    ASSERT_TRUE(lease.has_value());
    lease->release();
    EXPECT_EQ(lease->get(), nullptr);
    lease->release();
    // The released lease holds null, so the one moved from it has nothing to hand back either.
    auto moved = std::move(*lease);
    moved.release();
  }
  EXPECT_EQ(producer.reclaim(), 1U);
  EXPECT_EQ(freed_count(1), 1);
  EXPECT_EQ(producer.reclaim(), 0U);
}

TEST_F(MailboxTest, MovedLeaseReleasesOnceFromItsNewOwner) {
  auto [producer, consumer] = Mailbox<Tracked>::create(2);
  ASSERT_TRUE(producer.publish(value(1)).has_value());
  auto first = consumer.try_take();
  ASSERT_TRUE(producer.publish(value(2)).has_value());
  auto second = consumer.try_take();
  ASSERT_TRUE(first && second);
  // Assigning over a live lease hands the old value back first.
  *first = std::move(*second);
  // first now owns value 2 in slot 1, while value 1 waits in slot 0. second is left empty and
  // returns nothing when it is destroyed.
  EXPECT_EQ((*first)->id, 2);
  EXPECT_EQ(producer.reclaim(), 1U);
  EXPECT_EQ(freed_count(1), 1);
  first->release();
  EXPECT_EQ(producer.reclaim(), 1U);
  EXPECT_EQ(freed_count(2), 1);
}

TEST_F(MailboxTest, DroppedConsumerClosesTheMailbox) {
  auto pair = Mailbox<Tracked>::create(4);
  auto producer = std::move(pair.producer);
  ASSERT_TRUE(producer.publish(value(1)).has_value());
  EXPECT_FALSE(producer.is_closed());
  { auto consumer = std::move(pair.consumer); }
  // Destroying the consumer handle sets the closed flag, even though nothing was ever taken.
  EXPECT_TRUE(producer.is_closed());
  EXPECT_FALSE(producer.publish(value(2)).has_value());
  EXPECT_EQ(freed_count(2), 1);  // a refused value is freed at once
  EXPECT_EQ(freed_count(1), 0);  // still published: freed with the mailbox
}

TEST_F(MailboxTest, LastHolderFreesWhatIsPublishedAndReturned) {
  {
    auto [producer, consumer] = Mailbox<Tracked>::create(4);
    ASSERT_TRUE(producer.publish(value(1)).has_value());
    static_cast<void>(consumer.try_take());  // dropped at once: handed back, never reclaimed
    // Value 1 now waits in slot 0 and value 2 is published, so the state's destructor has one of
    // each kind to free.
    ASSERT_TRUE(producer.publish(value(2)).has_value());
  }
  EXPECT_EQ(freed_count(1), 1);
  EXPECT_EQ(freed_count(2), 1);
}

TEST_F(MailboxTest, LeaseKeepsTheMailboxAliveAfterBothHandlesAreGone) {
  auto pair = Mailbox<Tracked>::create(4);
  ASSERT_TRUE(pair.producer.publish(value(7)).has_value());
  auto lease = pair.consumer.try_take();
  ASSERT_TRUE(lease.has_value());
  {
    auto producer = std::move(pair.producer);
    auto consumer = std::move(pair.consumer);
  }
  // The lease holds its own reference to the shared state, so its slot still exists when the value
  // is handed back.
  EXPECT_EQ(freed_count(7), 0);
  EXPECT_EQ((*lease)->id, 7);
  // Releases value 7 into its slot first, then drops the last reference, and the state's
  // destructor frees it.
  lease.reset();
  EXPECT_EQ(freed_count(7), 1);
}

}  // namespace
}  // namespace qz::sync
