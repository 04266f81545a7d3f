// Per-sample filter paths allocate nothing.
#include <gtest/gtest.h>

#include <cmath>

#include "filter-core/ladder/ladder_filter.hpp"
#include "base/testing/allocation_counter.hpp"
#include "filter-core/num/filter_bank.hpp"

namespace qz::filter {
namespace {

TEST(FilterAllocations, StepsAndUpdatesAllocateNothing) {
  LadderFilter ladder = LadderFilter::new_f32(48000.0f);
  FilterBank bank(48000.0f);
  auto controls = FilterBank::kDefaults;
  double sum = 0.0;
  // Opened after the ladder and bank are built, so their construction stays outside the count.
  base::testing::AllocationScope scope(base::testing::Counted::ThisThread);
  for (int n = 0; n < 256; ++n) {
    ladder.set_params(800.0 + n, 0.9, 6.0, 1.0, 0.3);
    sum += ladder.step_taps(0.01 * n).lp4;
    ladder.set_params_f32(900.0f, 0.5f, 0.0f, 0.5f, 0.0f);
    sum += LadderFilter::response_curve_f32(ladder.step_taps_f32(0.5f), LadderRow::Highpass, 15.0f);
    // Cycles the offset through 0 to 4, so from the second pass on update sees a change and
    // retunes all fourteen sections instead of returning early.
    controls[FilterBank::kPitchOffset] = static_cast<float>(n % 5);
    bank.update(controls);
    sum += bank.process(0.25f)[3];
  }
  EXPECT_EQ(scope.allocations(), 0u);
  // A NaN or infinity added by any step would persist in the sum.
  EXPECT_TRUE(std::isfinite(sum));
}

}  // namespace
}  // namespace qz::filter
