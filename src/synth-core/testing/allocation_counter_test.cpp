#include "synth-core/testing/allocation_counter.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace qz::synth::testing {
namespace {

// The zero-allocation checks are only as good as the hook they rely on.
TEST(AllocationScope, CountsHeapTrafficOnlyWhileAlive) {
  auto before = std::make_unique<int>(1);
  {
    AllocationScope scope;
    std::vector<double> v(16);
    auto aligned = std::make_unique<std::max_align_t[]>(2);
    before.reset();
    EXPECT_EQ(scope.allocations(), 2u);
    EXPECT_EQ(scope.frees(), 1u);
  }
  AllocationScope fresh;
  EXPECT_EQ(fresh.allocations(), 0u);
}

}  // namespace
}  // namespace qz::synth::testing
