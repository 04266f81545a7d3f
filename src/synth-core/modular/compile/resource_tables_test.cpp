/*
 * Checks the splitting of a shared backing, the sharing of reference tables and the grain window
 * values. The split tests follow the remaining bytes and allocations down to zero and then ask for
 * too much. The sharing test reads reference counts to show that a copied table holds the same
 * blocks. The window tests use nine points, so that index i lies at i / 8 of the window.
 */
#include "synth-core/modular/compile/resource_tables.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace qz::synth {
namespace {

struct Block {
  int value = 0;
};

TEST(ResourcePlan, SplitConsumedTakesPartsOffWhatIsLeft) {
  ConsumedLayout<Block> unbacked;
  // Without a backing the answer is none, even though 8 bytes are more than the zero left: the
  // backing is tested before the amounts.
  EXPECT_FALSE(ResourcePlan::split_consumed(unbacked, 8, 1).has_value());

  ConsumedLayout<Block> layout{dsp::SharedBacking<Block>::from_reservation({}, Block{7}), 100, 3};
  auto part = ResourcePlan::split_consumed(layout, 60, 2);
  ASSERT_TRUE(part);
  EXPECT_EQ(part->size, (dsp::StorageSize{60, 2}));
  EXPECT_EQ(part->backing, layout.backing);  // the same block, one more reference
  EXPECT_EQ(layout.backing.strong_count(), 2u);
  EXPECT_EQ(layout.bytes_left, 40u);
  EXPECT_EQ(layout.allocations_left, 1u);
  // Taking exactly what is left is allowed and leaves zero.
  auto rest = ResourcePlan::split_consumed(layout, 40, 1);
  ASSERT_TRUE(rest);
  EXPECT_EQ(layout.bytes_left, 0u);
  EXPECT_EQ(layout.allocations_left, 0u);
}

TEST(ResourcePlanDeathTest, SplittingMoreThanIsLeftStops) {
  ConsumedLayout<Block> layout{dsp::SharedBacking<Block>::from_reservation({}, Block{}), 10, 1};
  // Each call exceeds one quantity: 11 of 10 bytes, then 2 of 1 allocations. Both start from the
  // full layout because each death runs in a child process.
  EXPECT_DEATH((void)ResourcePlan::split_consumed(layout, 11, 1), "consumed resource layout split");
  EXPECT_DEATH((void)ResourcePlan::split_consumed(layout, 1, 2), "consumed resource layout split");
}

TEST(SharedTables, SharingRetainsEachPresentEntry) {
  // Entry 3 is left as constructed, which makes it the absent case.
  std::vector<SharedEntry<Block>> table(4);
  table[0] = {SharedEntry<Block>::Kind::plain, std::make_shared<const Block>(Block{1}), {}, 0};
  table[1] = {SharedEntry<Block>::Kind::backed, nullptr, dsp::SharedBacking<Block>::from_reservation({}, Block{2}), 0};
  table[2] = {SharedEntry<Block>::Kind::failed, nullptr, {}, 9};
  const auto twin = share_table<Block>(table);
  ASSERT_EQ(twin.size(), 4u);
  EXPECT_EQ(twin[0].plain, table[0].plain);
  EXPECT_EQ(table[0].plain.use_count(), 2);
  EXPECT_EQ(table[1].backed.strong_count(), 2u);
  EXPECT_EQ(twin[2].kind, SharedEntry<Block>::Kind::failed);
  EXPECT_EQ(twin[2].cause, 9u);
  EXPECT_EQ(twin[3].kind, SharedEntry<Block>::Kind::absent);
  for (const auto& entry : absent_table<Block>(3)) EXPECT_EQ(entry.kind, SharedEntry<Block>::Kind::absent);
}

TEST(GrainWindow, ShapesEdgesAndSkew) {
  // Nine points: entry 0 and entries from 8 on are 0; the centre is 1.
  for (GrainWindowShape shape : {GrainWindowShape::hann, GrainWindowShape::triangle, GrainWindowShape::tukey}) {
    const auto w = grain_window_table(12, shape, 0.5, 0.5, 0.0, 9);
    EXPECT_EQ(w[0], 0.0);
    for (std::size_t i = 8; i < 12; ++i) EXPECT_EQ(w[i], 0.0);
    EXPECT_NEAR(w[4], 1.0, 1e-15);
    EXPECT_NEAR(w[2], w[6], 1e-15);  // symmetric without skew
  }
  const auto hann = grain_window_table(9, GrainWindowShape::hann, 0.5, 0.5, 0.0, 9);
  EXPECT_NEAR(hann[2], 0.5, 1e-15);  // sin(pi/4)^2
  const auto tri = grain_window_table(9, GrainWindowShape::triangle, 0.5, 0.5, 0.0, 9);
  // Index 2 is a quarter of the way, half of the rise to the peak at 4.
  EXPECT_DOUBLE_EQ(tri[2], 0.5);
  // The Gaussian meets the edge value at the ends: l maps to 0.
  const double l = std::exp(-0.5 / (0.4 * 0.4));
  const auto gauss = grain_window_table(9, GrainWindowShape::gaussian, 0.4, 0.5, l, 9);
  EXPECT_NEAR(gauss[4], 1.0, 1e-15);
  EXPECT_GT(gauss[1], 0.0);
  // Tukey with a taper of 0.5: flat from a quarter to three quarters.
  const auto tukey = grain_window_table(9, GrainWindowShape::tukey, 0.5, 0.5, 0.0, 9);
  EXPECT_EQ(tukey[2], 1.0);
  // Index 1 lies at an eighth, the middle of the rising quarter.
  EXPECT_NEAR(tukey[1], 0.5, 1e-15);
  // A skew of 0.25 puts the peak at a quarter.
  const auto skewed = grain_window_table(9, GrainWindowShape::hann, 0.5, 0.25, 0.0, 9);
  // Index 2 of 8 is that quarter, where the unskewed window gave 0.5.
  EXPECT_NEAR(skewed[2], 1.0, 1e-15);
}

}  // namespace
}  // namespace qz::synth
