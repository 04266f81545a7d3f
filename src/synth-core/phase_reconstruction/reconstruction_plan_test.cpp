/*
 * Checks the totals of a small plan by hand, then the refusals and the largest single table that
 * still fits.
 */
#include "synth-core/phase_reconstruction/reconstruction_plan.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace qz::synth {
namespace {

using dsp::StorageLayoutError;

TEST(ReconstructionPlan, CountsHeadersTablesAndAllocations) {
  // The tables take 64 bytes per cell, the headers 3 x 16 = 48 bytes, and the allocations are
  // three tables plus one header block.
  const std::vector<std::uint64_t> sizes{1024, 512, 8};
  const auto plan = ReconstructionPlan::for_sizes(sizes);
  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ(plan->levels, (std::vector<TableDescriptor>{{1024, 65536}, {512, 32768}, {8, 512}}));
  EXPECT_EQ(plan->level_count, 3u);
  EXPECT_EQ(plan->header_bytes, 48u);
  EXPECT_EQ(plan->total_bytes, 48u + 65536 + 32768 + 512);
  EXPECT_EQ(plan->allocations, 4u);
}

TEST(ReconstructionPlan, RefusesBadShapesAndOverflow) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::vector<std::uint64_t> sizes;
    StorageLayoutError error;
  };
  // In the last case two tables of 2^63 - 64 bytes leave room for 127 more, and the third needs
  // 128.
  const Case cases[] = {
      {{}, StorageLayoutError::InvalidShape},
      {{8, 0, 8}, StorageLayoutError::InvalidShape},
      {{kMax / 64 + 1}, StorageLayoutError::CapacityOverflow},              // one table's length
      {{kMax / 128, kMax / 128, 2}, StorageLayoutError::CapacityOverflow},  // the sum of lengths
  };
  for (const Case& c : cases) {
    const auto plan = ReconstructionPlan::for_sizes(c.sizes);
    ASSERT_FALSE(plan.has_value()) << c.sizes.size();
    EXPECT_EQ(plan.error(), c.error) << c.sizes.size();
  }
  // The largest table: its length and header still fit.
  const auto plan = ReconstructionPlan::for_sizes(std::vector<std::uint64_t>{kMax / 64});
  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ(plan->total_bytes, kMax / 64 * 64 + 16);
}

}  // namespace
}  // namespace qz::synth
