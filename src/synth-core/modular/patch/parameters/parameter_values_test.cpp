/*
 * Tests the store from outside: exact reads in both domains, copying in place, building new rows,
 * and the checks that stop the program. The allocation tests open a counting scope only after
 * their inputs exist, so the counts cover just the operation under test. The death tests match the
 * message text, so rewording a check breaks them.
 */
#include "synth-core/modular/patch/parameters/parameter_values.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/testing/allocation_counter.hpp"

namespace qz::synth::modular::parameters {
namespace {

TEST(ParameterStore, ValuesAreReadExactlyInTheStoreDomain) {
  const auto narrow = ParameterValues::make(std::vector<float>{0.1f, -0.0f});
  const auto wide = ParameterValues::make(std::vector<double>{0.1, 1e300});
  EXPECT_EQ(narrow.domain(), Precision::legacy_f32);
  EXPECT_EQ(wide.domain(), Precision::binary64);
  EXPECT_EQ(ParameterValues::value_at(narrow, 0), ParameterValue::binary32(0.1f));
  // Negative zero compares equal to zero, so only the sign bit shows that it survived the read.
  EXPECT_TRUE(std::signbit(ParameterValues::value_at(narrow, 1).value));
  EXPECT_EQ(ParameterValues::value_at(wide, 0), ParameterValue::binary64(0.1));
  // 1e300 is beyond the range of float, so any detour through binary32 would turn it into
  // infinity.
  EXPECT_EQ(ParameterValues::value_at(wide, 1), ParameterValue::binary64(1e300));
  EXPECT_EQ(ParameterValues().size(), 0u);
}

TEST(ParameterStore, CopyingReplacesEveryValueInPlace) {
  auto destination = ParameterValues::make(std::vector<double>{0, 0, 0});
  const auto source = ParameterValues::make(std::vector<double>{1, 2.5, -3});
  base::testing::AllocationScope counter;
  ParameterValues::copy_from(destination, source);
  EXPECT_EQ(counter.allocations(), 0u);
  EXPECT_EQ(destination, source);
}

TEST(ParameterStore, MappingAndZippingBuildOneExactRowPerPosition) {
  const auto narrow = ParameterValues::make(std::vector<float>{1, 2, 3});
  const auto wide = ParameterValues::make(std::vector<double>{10, 20, 30});
  const auto empty_wide = ParameterValues::make(std::vector<double>{});
  std::size_t allocations[3] = {};
  ParameterValues mapped, zipped, empty;
  {
    base::testing::AllocationScope counter;
    // Doubling and adding the position gives 1*2+0=2, 2*2+1=5 and 3*2+2=8.
    mapped = ParameterValues::map_exact(narrow, [](std::size_t i, auto v) { return v * 2 + static_cast<float>(i); });
    allocations[0] = counter.allocations();
    // The result takes b's domain; a is read as tagged values.
    zipped = ParameterValues::zip_exact(narrow, wide, [](std::size_t i, ParameterValue a, double b) {
      // The tag must be a's own, not b's; otherwise the row fills with -1. The sums are 1+10+0=11,
      // 2+20+0.25=22.25 and 3+30+0.5=33.5, all exact in binary.
      return a.precision == Precision::legacy_f32 ? a.value + b + static_cast<double>(i) / 4 : -1.0;
    });
    allocations[1] = counter.allocations();
    empty = ParameterValues::map_exact(empty_wide, [](std::size_t, double v) { return v; });
    allocations[2] = counter.allocations();
  }
  EXPECT_EQ(mapped, ParameterValues::make(std::vector<float>{2, 5, 8}));
  EXPECT_EQ(zipped, ParameterValues::make(std::vector<double>{11, 22.25, 33.5}));
  EXPECT_EQ(empty, empty_wide);
  // One allocation per non-empty row, none for an empty one.
  EXPECT_EQ(allocations[0], 1u);
  // The counter runs on through the scope, so 2 here means one more allocation for zipping, and
  // the unchanged 2 below means none for the empty row.
  EXPECT_EQ(allocations[1], 2u);
  EXPECT_EQ(allocations[2], 2u);
}

TEST(ParameterStoreDeathTest, WrongPositionsLengthsAndDomainsStop) {
  const auto narrow = ParameterValues::make(std::vector<float>{1, 2});
  const auto wide = ParameterValues::make(std::vector<double>{1, 2});
  EXPECT_DEATH((void)ParameterValues::value_at(narrow, 2), "index out of range: parameter position 2 of 2");
  auto target = wide;
  // Both stores have length 2, so only the domain check can stop this copy.
  EXPECT_DEATH(ParameterValues::copy_from(target, narrow), "admitted parameter domain");
  EXPECT_DEATH((void)wide.binary32(), "admitted parameter domain");
  const auto longer = ParameterValues::make(std::vector<double>{1, 2, 3});
  EXPECT_DEATH(ParameterValues::copy_from(target, longer), "parameter store lengths must match: 2 and 3");
  EXPECT_DEATH((void)ParameterValues::zip_exact(longer, wide, [](std::size_t, ParameterValue, double b) { return b; }),
               "parameter stores must have equal lengths: 3 and 2");
}

}  // namespace
}  // namespace qz::synth::modular::parameters
