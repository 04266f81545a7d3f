/*
 * Pins the comb sizing arithmetic, its limits and its exact error texts. Single layouts are
 * checked first, then the sum over a patch's nodes, then the step that picks comb nodes out of
 * executable ones. The expected numbers are written out, so a change to the guard frames, planned
 * voices or byte limit shows up here.
 */
#include "synth-core/modular/compile/comb_layout.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace qz::synth {
namespace {

NodeSpec comb_node(NodeId id, std::uint16_t minimum) {
  NodeSpec n;
  n.id = id;
  n.kind = NodeKind::comb_resonator(minimum, CombMode::feedback);
  return n;
}

TEST(CombLayout, CapacityFollowsTheRateAndTheLowestFundamental) {
  EXPECT_EQ(CombLayout::make(48000, 20).value(), (CombLayout{48000, 20, 2404, 19232}));
  EXPECT_EQ(CombLayout::make(44100, 1000).value().capacity, 45u + 4u);  // ceil(44.1)
  EXPECT_EQ(CombLayout::make(1536000, 20).value().capacity, 76804u);
  // Each row breaks one argument and keeps the other valid, so the expected error does not depend
  // on the order of the checks.
  const struct {
    double rate;
    std::uint16_t minimum;
    CombLayoutError error;
  } refused[] = {
      {7999.99, 20, CombLayoutError::InvalidSampleRate},
      {1536000.5, 20, CombLayoutError::InvalidSampleRate},
      {std::numeric_limits<double>::quiet_NaN(), 20, CombLayoutError::InvalidSampleRate},
      {48000, 19, CombLayoutError::InvalidMinimumFrequency},
      {48000, 1001, CombLayoutError::InvalidMinimumFrequency},
  };
  for (const auto& c : refused)
    EXPECT_EQ(CombLayout::make(c.rate, c.minimum).error(), c.error) << c.rate << " " << c.minimum;
  EXPECT_EQ(message(CombLayoutError::InvalidSampleRate), "comb sample rate must be finite and in 8000..=1536000 Hz");
  EXPECT_EQ(message(CombLayoutError::HistoryCapacityOverflow),
            "comb history capacity or byte count exceeds addressable memory");
}

TEST(CombLayout, AllHistoriesOfAPatchMustFit128MiB) {
  EXPECT_EQ(comb::validate_nodes(std::vector{comb_node(3, 19)}).error(),
            "comb node 3: comb construction minimum must be in 20..=1000 Hz");
  // The first node is valid, so the walk goes on to the second; the text names its id, 8, not its
  // position, 1.
  EXPECT_EQ(comb::validate_nodes(std::vector{comb_node(0, 20), comb_node(8, 1001)}).error(),
            "comb node 8: comb construction minimum must be in 20..=1000 Hz");
  // Three nodes need 3 * 39323648 = 117970944 bytes, which fits; the fourth brings the sum to
  // 157294592.
  std::vector<NodeSpec> nodes = {comb_node(0, 20), comb_node(1, 20), comb_node(2, 20)};
  EXPECT_TRUE(comb::validate_nodes(nodes));
  nodes.push_back(comb_node(3, 20));
  EXPECT_EQ(
      comb::validate_nodes(nodes).error(),
      "comb histories require 157294592 bytes at maximum internal rate and voice capacity; limit is 134217728 bytes");
}

TEST(CombLayout, PreparedOnlyForCombNodes) {
  ExecutableNode comb;
  comb.kind = NodeKind::comb_resonator(40, CombMode::decay_positive);
  EXPECT_EQ(comb_memory::prepare_layout(comb, 96000.0f), CombLayout::make(96000, 40).value());
  ExecutableNode other;
  other.kind = NodeKind::plain(NodeKindCode::mixer);
  EXPECT_FALSE(comb_memory::prepare_layout(other, 96000.0f));
  // 4000 Hz is under the 8000 Hz floor, so make refuses and the check in prepare_layout ends the
  // process.
  EXPECT_DEATH((void)comb_memory::prepare_layout(comb, 4000.0f),
               "prepared comb construction and bounded internal sample rate");
}

}  // namespace
}  // namespace qz::synth
