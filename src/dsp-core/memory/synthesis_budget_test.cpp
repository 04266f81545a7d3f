/*
 * Exercises the budget on a single thread: filling it to its limits and one past them, telling
 * limit errors from overflow errors, keeping it alive through a reservation, and moving or
 * splitting claims. The tests read retained() between steps where the totals matter, so a claim
 * returned twice or not at all shows up as a wrong pair.
 */
#include "dsp-core/memory/synthesis_budget.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace qz::dsp {
namespace {

constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();

std::shared_ptr<SynthesisBudget> budget(std::uint64_t bytes, std::uint64_t allocations) {
  return SynthesisBudget::create({bytes, allocations});
}

TEST(SynthesisBudget, RequestsUpToTheLimitSucceedAndOneMoreFails) {
  auto b = budget(100, 3);
  auto r1 = SynthesisBudget::reserve(b, {60, 1});
  ASSERT_TRUE(r1);
  auto r2 = SynthesisBudget::reserve(b, {40, 2});
  ASSERT_TRUE(r2);
  EXPECT_EQ(b->retained(), (StorageSize{100, 3}));

  // The error records the totals found at the refusal, here {100, 3}, and not the sum that was
  // refused.
  auto over_bytes = SynthesisBudget::reserve(b, {1, 0});
  ASSERT_FALSE(over_bytes);
  const SynthesisBudgetError expected{SynthesisBudgetError::LimitExceeded{{1, 0}, {100, 3}, {100, 3}}};
  EXPECT_EQ(over_bytes.error(), expected);
  EXPECT_EQ(message(over_bytes.error()), "synthesis memory budget exceeded");
  EXPECT_EQ(debug(over_bytes.error()),
            "LimitExceeded { required: StorageSize { bytes: 1, allocations: 0 }, retained: StorageSize { bytes: "
            "100, allocations: 3 }, limits: ResourceLimits { maximum_bytes: 100, maximum_allocations: 3 } }");
  // Zero bytes would fit; the fourth allocation alone is enough to refuse the request.
  EXPECT_FALSE(SynthesisBudget::reserve(b, {0, 1}));
  EXPECT_EQ(b->retained(), (StorageSize{100, 3}));

  r2->release();
  EXPECT_EQ(b->retained(), (StorageSize{60, 1}));
  // The reservation is a temporary that dies at the end of this statement, so the next line sees
  // {60, 1} again.
  EXPECT_TRUE(SynthesisBudget::reserve(b, {40, 2}));  // released again at once
  EXPECT_EQ(b->retained(), (StorageSize{60, 1}));
}

TEST(SynthesisBudget, OverflowIsALayoutErrorEvenWithUnlimitedLimits) {
  auto b = budget(kMax, kMax);
  auto big = SynthesisBudget::reserve(b, {kMax - 1, kMax - 1});
  ASSERT_TRUE(big);
  const SynthesisBudgetError overflow{SynthesisBudgetError::Layout{StorageLayoutError::CapacityOverflow}};
  // kMax - 1 + 2 does not fit in 64 bits, so the sum fails before any limit is compared.
  auto bytes = SynthesisBudget::reserve(b, {2, 0});
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error(), overflow);
  auto allocations = SynthesisBudget::reserve(b, {0, 2});
  ASSERT_FALSE(allocations);
  EXPECT_EQ(allocations.error(), overflow);
  EXPECT_EQ(message(overflow), "synthesis storage exceeds an addressable allocation layout");
  EXPECT_EQ(message(SynthesisBudgetError{SynthesisBudgetError::Layout{StorageLayoutError::InvalidShape}}),
            "synthesis storage does not match a valid construction shape");
  EXPECT_EQ(debug(overflow), "Layout(CapacityOverflow)");
  // kMax - 1 + 1 is exactly kMax, which both fits the word and equals the limit.
  EXPECT_TRUE(SynthesisBudget::reserve(b, {1, 1}));  // exactly to the top
}

TEST(SynthesisBudget, ZeroRequestHoldsTheBudgetAlive) {
  std::weak_ptr<SynthesisBudget> weak;
  SynthesisReservation held;
  {
    auto b = budget(0, 0);
    weak = b;
    auto r = SynthesisBudget::reserve(b, {0, 0});
    ASSERT_TRUE(r);
    // The move leaves r empty, so once b goes out of scope held has the only reference to the
    // budget.
    held = std::move(*r);
  }
  EXPECT_FALSE(weak.expired());
  // The reservation stays in scope, so it is release itself that drops the last reference.
  held.release();
  EXPECT_TRUE(weak.expired());
}

TEST(SynthesisBudget, MovesAndPartsReturnEachClaimOnce) {
  auto b = budget(1000, 10);
  {
    auto r = SynthesisBudget::reserve(b, {500, 5});
    ASSERT_TRUE(r);
    SynthesisReservation moved = std::move(*r);
    EXPECT_TRUE(r->empty());
    EXPECT_EQ(b->retained(), (StorageSize{500, 5}));

    // Splitting moves {200, 2} out of {500, 5}; the budget's own total must not change.
    auto part = moved.take({200, 2});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->size(), (StorageSize{200, 2}));
    EXPECT_EQ(moved.size(), (StorageSize{300, 3}));
    EXPECT_EQ(b->retained(), (StorageSize{500, 5}));

    // One byte more than the 300 that remain.
    auto too_much = moved.take({301, 0});
    ASSERT_FALSE(too_much);
    EXPECT_EQ(message(too_much.error()), "synthesis storage does not match a valid construction shape");
    EXPECT_EQ(moved.size(), (StorageSize{300, 3}));

    part->release();
    part->release();  // empty now: nothing more
    EXPECT_EQ(b->retained(), (StorageSize{300, 3}));
    SynthesisReservation assigned;
    // moved is empty after this, so at the end of the scope only assigned returns the remaining
    // {300, 3}.
    assigned = std::move(moved);
  }
  EXPECT_EQ(b->retained(), (StorageSize{0, 0}));
  SynthesisReservation empty;
  // Zero fits into an empty reservation and yields another empty one; one byte does not.
  EXPECT_TRUE(empty.take({0, 0}));
  EXPECT_FALSE(empty.take({1, 0}));
}

}  // namespace
}  // namespace qz::dsp
