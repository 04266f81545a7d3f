/*
 * Checks the ring on one thread, where the result of each push and pop follows from the counts
 * alone: refusal without partial writes, order across the index wrap, and the smallest capacity.
 * The last test packs an audition command and sends it through the ring unchanged.
 */
#include "sync-core/channel/spsc/ring.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "sync-core/channel/spsc/audition_command.hpp"

namespace qz::sync {
namespace {

std::vector<RingEntry> entries(int first, int count) {
  std::vector<RingEntry> out;
  for (int k = 0; k < count; ++k) {
    // Both words depend on the position in the stream, so a lost, repeated or reordered entry
    // breaks the comparison.
    out.push_back(RingEntry{first + k, static_cast<std::int16_t>(-(first + k))});
  }
  return out;
}

TEST(SpscRing, PushIsAllOrNothing) {
  auto ring = SpscRing<>::create();
  ASSERT_EQ(ring->push(entries(0, 30)), 30U);
  // Two places are left, so three entries are refused whole and the write count stays at 30.
  EXPECT_EQ(ring->push(entries(100, 3)), 0U);
  EXPECT_EQ(ring->write_count(), 30U);
  EXPECT_EQ(ring->push(entries(30, 2)), 2U);
  EXPECT_EQ(ring->push(entries(200, 1)), 0U);  // full

  std::array<RingEntry, 64> out{};
  ASSERT_EQ(ring->pop_into(out), 32U);
  EXPECT_EQ(std::vector<RingEntry>(out.begin(), out.begin() + 32), entries(0, 32));
}

TEST(SpscRing, PopReturnsWhatIsHeldInPushOrderAcrossTheWrap) {
  auto ring = SpscRing<>::create();
  std::array<RingEntry, 16> out{};
  int next_push = 0;
  int next_pop = 0;
  // Runs the counts well past the capacity so that indices wrap many times.
  for (int round = 0; round < 40; ++round) {
    // In the seventh round entries 30 to 34 go to indices 30, 31, 0, 1 and 2.
    ASSERT_EQ(ring->push(entries(next_push, 5)), 5U);
    next_push += 5;
    ASSERT_EQ(ring->pop_into(out), 5U);
    EXPECT_EQ(std::vector<RingEntry>(out.begin(), out.begin() + 5), entries(next_pop, 5));
    next_pop += 5;
  }
  EXPECT_EQ(ring->write_count(), 200U);
  EXPECT_EQ(ring->read_count(), 200U);
  EXPECT_EQ(ring->pop_into(out), 0U);

  ASSERT_EQ(ring->push(entries(0, 20)), 20U);
  EXPECT_EQ(ring->pop_into(out), 16U);
  // An empty destination takes nothing, and the four held entries stay for the next pop.
  EXPECT_EQ(ring->pop_into(std::span<RingEntry>(out).first(0)), 0U);
  EXPECT_EQ(ring->pop_into(out), 4U);
}

TEST(SpscRing, SmallRingOfOne) {
  // The mask is 0 here, so every entry uses index 0.
  auto ring = SpscRing<1>::create();
  std::array<RingEntry, 2> out{};
  EXPECT_EQ(ring->push(entries(1, 2)), 0U);
  EXPECT_EQ(ring->push(entries(1, 1)), 1U);
  EXPECT_EQ(ring->push(entries(2, 1)), 0U);
  EXPECT_EQ(ring->pop_into(out), 1U);
  EXPECT_EQ(out[0], entries(1, 1)[0]);
}

TEST(AuditionCommand, PacksSixBytesLittleEndianAndBack) {
  // string and spare have their top bits set, so both packed words are negative and unpacking must
  // not extend the sign.
  const AuditionCommand command{.length_ms = 0x1234, .key = 0x56, .string = 0x87, .velocity = 0xF0, .spare = 0xAB};
  const RingEntry entry = to_entry(command);
  EXPECT_EQ(static_cast<std::uint32_t>(entry.word), 0x87561234U);
  EXPECT_EQ(static_cast<std::uint16_t>(entry.half), 0xABF0U);
  EXPECT_EQ(from_entry(entry), command);

  auto ring = SpscRing<>::create();
  const std::array<RingEntry, 1> one{entry};
  ASSERT_EQ(ring->push(one), 1U);
  std::array<RingEntry, 1> out{};
  ASSERT_EQ(ring->pop_into(out), 1U);
  EXPECT_EQ(from_entry(out[0]), command);
}

}  // namespace
}  // namespace qz::sync
