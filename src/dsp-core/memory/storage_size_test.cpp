/*
 * Checks the size arithmetic at its edges: empty arrays, sums that land exactly on the largest
 * 64-bit value and sums one past it, with bytes and allocations pushed over separately.
 */
#include "dsp-core/memory/storage_size.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace qz::dsp {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

TEST(StorageSize, ArraysCostNothingWhenEmptyAndOneAllocationOtherwise) {
  EXPECT_EQ(StorageSize::array(0, 8), (StorageSize{0, 0}));
  EXPECT_EQ(StorageSize::array(1, 8), (StorageSize{8, 1}));
  // kMax / 2 + 1 is 2^63, so two bytes each make 2^64, one more than the type can hold.
  EXPECT_EQ(StorageSize::array(kMax / 2 + 1, 2), std::unexpected(StorageLayoutError::CapacityOverflow));
}

TEST(StorageSize, SumsDetectOverflowAtTheExactBoundary) {
  EXPECT_EQ(StorageSize::sum({}), (StorageSize{0, 0}));
  const std::vector<StorageSize> exact{{kMax - 1, 1}, {1, 2}};
  EXPECT_EQ(StorageSize::sum(exact), (StorageSize{kMax, 3}));
  // Only the bytes overflow here while the allocations stay at zero, so each count has to be
  // tested on its own.
  const std::vector<StorageSize> bytes_over{{kMax, 0}, {1, 0}};
  EXPECT_EQ(StorageSize::sum(bytes_over), std::unexpected(StorageLayoutError::CapacityOverflow));
  const std::vector<StorageSize> allocations_over{{0, kMax}, {0, 1}};
  EXPECT_EQ(StorageSize::sum(allocations_over), std::unexpected(StorageLayoutError::CapacityOverflow));
  EXPECT_EQ(StorageSize::plus({0, kMax}, {0, 0}), (StorageSize{0, kMax}));
  EXPECT_EQ(StorageSize::plus({0, kMax}, {0, 1}), std::unexpected(StorageLayoutError::CapacityOverflow));
}

}  // namespace
}  // namespace qz::dsp
