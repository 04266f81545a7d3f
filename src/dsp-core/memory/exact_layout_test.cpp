/*
 * Checks both halves of the exact-layout rules: the sizes a plan computes and the storage built
 * from it. The copy tests look at capacity and allocation counts as well as contents, since equal
 * contents would not reveal spare room or an extra allocation. A plan that does not match its
 * source stops the process, so those cases are death tests.
 */
#include "dsp-core/memory/exact_layout.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "base/testing/allocation_counter.hpp"

namespace qz::dsp {
namespace {

TEST(ExactLayout, TypedAndNestedArraySizes) {
  EXPECT_EQ(array_size<double>(3).value(), (StorageSize{24, 1}));
  EXPECT_EQ(array_size<double>(0).value(), (StorageSize{}));
  // About 2^62 elements of 8 bytes need about 2^65 bytes, more than 64 bits can hold.
  EXPECT_EQ(array_size<double>(std::numeric_limits<std::uint64_t>::max() / 4).error(),
            StorageLayoutError::CapacityOverflow);

  const std::vector<std::vector<float>> frames = {{1, 2, 3}, {}, {4}};
  // The inner arrays take 12 + 0 + 4 = 16 bytes. The empty one needs no allocation, so the outer
  // array and two inner ones make 3.
  EXPECT_EQ(nested_size(frames).value(), (StorageSize{3 * sizeof(std::vector<float>) + 16, 3}));
  EXPECT_EQ(nested_size(std::vector<std::vector<float>>{}).value(), (StorageSize{}));
}

TEST(ExactLayout, GatheringStopsAtTheFirstFailingItem) {
  const int items[] = {1, 2, -3, 4, -5};
  int planned = 0;
  auto out = gather(std::span<const int>(items), [&](int v) -> Result<StorageSize, StorageLayoutError> {
    ++planned;
    // The two negative items fail with different errors, so the result shows which one ended the
    // run.
    if (v < 0)
      return std::unexpected(v == -3 ? StorageLayoutError::InvalidShape : StorageLayoutError::CapacityOverflow);
    return StorageSize{static_cast<std::uint64_t>(v), 1};
  });
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), StorageLayoutError::InvalidShape);
  EXPECT_EQ(planned, 3);
  auto all = gather(std::span<const int>(items, 2), [](int v) -> Result<int, StorageLayoutError> { return v * 10; });
  EXPECT_EQ(all.value(), (std::vector<int>{10, 20}));
}

TEST(ExactLayout, CopiesHoldExactlyThePlannedCount) {
  const std::vector<int> source = {1, 2, 3, 4};
  const auto copy = copy_exact<int>(3, source);
  EXPECT_EQ(copy, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(copy.capacity(), 3u);
  // Opened after the first copy, so that only the empty copy is measured.
  base::testing::AllocationScope counter;
  const auto empty = copy_exact<int>(0, source);
  EXPECT_EQ(counter.allocations(), 0u);
  EXPECT_EQ(empty.capacity(), 0u);
}

TEST(ExactLayout, TextsAreCopiedAsExactlyTheirBytes) {
  // "Bass \u00e9!": the two-byte character ends at byte 7.
  const std::string_view source = "Bass \xC3\xA9!";
  base::testing::AllocationScope counter;
  const auto name = copy_exact_text(7, source);
  EXPECT_EQ(counter.allocations(), 1u);
  EXPECT_EQ(name.capacity(), 7u);
  EXPECT_EQ(std::string_view(name.data(), name.size()), "Bass \xC3\xA9");
  const auto empty = copy_exact_text(0, "");
  // Still 1 from the first copy: the empty text allocated nothing.
  EXPECT_EQ(counter.allocations(), 1u);
  EXPECT_TRUE(empty.empty());
}

TEST(ExactLayoutDeathTest, AShortSourceOrAnExhaustedPlanStops) {
  const std::vector<int> source = {1, 2};
  EXPECT_DEATH((void)copy_exact<int>(3, source), "index out of range: the plan copies 3 elements from 2");
  // Six bytes are within the source, so the length check passes; the cut after \xC3 is what fails.
  EXPECT_DEATH((void)copy_exact_text(6, "Bass \xC3\xA9!"), "copying a borrowed str preserves UTF-8");
  std::vector<std::optional<int>> plan = {1, std::nullopt};
  EXPECT_DEATH((void)take_from_plan(2, plan, "planned document node", [](int v) { return v; }),
               "planned document node");
  // Here the plan is too short rather than holding an absent entry; the index is tested before the
  // entry is read.
  std::vector<std::optional<int>> short_plan = {1};
  EXPECT_DEATH((void)take_from_plan(2, short_plan, "planned executable input", [](int v) { return v; }),
               "planned executable input");
}

TEST(ExactLayout, PlannedEntriesAreTakenInOrderAndConverted) {
  std::vector<std::optional<int>> plan = {1, 2, 3};
  const auto stored = take_from_plan(3, plan, "planned document macro", [](int v) { return std::to_string(v); });
  EXPECT_EQ(stored, (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(stored.capacity(), 3u);
  // Moving out of an optional leaves it engaged, so this holds only because take_from_plan resets
  // each entry.
  EXPECT_FALSE(plan[0]);
}

}  // namespace
}  // namespace qz::dsp
