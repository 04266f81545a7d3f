/*
 * Checks that the computed position of a parameter equals its row in the node kind's own list. One
 * test walks whole lists for several node families at three counts each; the other asks for
 * parameters that a kind does not have. A position that disagreed with the list would pair a value
 * with the wrong parameter.
 */
#include <gtest/gtest.h>

#include "synth-core/patch/parameter_catalog.hpp"

namespace qz::synth {
namespace {

// Writes the count straight onto the kind, which lets the tests form counts such as 0 and 17 for
// unison.
NodeKind counted(NodeKindCode code, std::uint8_t n) {
  NodeKind k = NodeKind::plain(code);
  k.count = n;
  return k;
}

// The arithmetic positions of indexed families agree with the catalogue's
// own lists, at the smallest, a middle and the largest count.
TEST(ParameterPositions, IndexedFamiliesMatchTheCatalogueRows) {
  const struct {
    NodeKindCode code;
    std::uint8_t largest;
  } kinds[] = {
      {NodeKindCode::additive, 64},           {NodeKindCode::unison, 16},
      {NodeKindCode::function_generator, 64}, {NodeKindCode::sequential_switch, 16},
      {NodeKindCode::control_sequencer, 32},  {NodeKindCode::trigger_delay, 32},
      {NodeKindCode::sample_hold_bank, 32},
  };
  for (const auto& k : kinds) {
    for (std::uint8_t n : {std::uint8_t{1}, std::uint8_t(k.largest / 2), k.largest}) {
      const NodeKind kind = counted(k.code, n);
      const auto rows = kind.parameters();
      // An empty list would let the loop below pass without comparing anything.
      ASSERT_FALSE(rows.empty()) << kind.variant_name() << " " << int{n};
      for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(parameter_catalog::position_of(kind, rows[i].code, rows[i].index), i)
            << kind.variant_name() << " " << int{n} << " " << rows[i].target().debug_name();
      }
    }
  }
}

TEST(ParameterPositions, IndicesBeyondTheCountOrOutsideTheRangeAreNotFound) {
  const NodeKind additive = NodeKind::additive(4);
  // Index 3 is the last of four partials, so index 4 is refused, as is a code from another family.
  EXPECT_EQ(parameter_catalog::position_of(additive, ParameterCode::partial_attack, 3), 54u);
  EXPECT_FALSE(parameter_catalog::position_of(additive, ParameterCode::partial_attack, 4));
  EXPECT_FALSE(parameter_catalog::position_of(additive, ParameterCode::unison_ratio, 0));
  // Either side of the accepted 1 to 16; the count alone is enough to refuse even ratio.
  for (std::uint8_t n : {std::uint8_t{0}, std::uint8_t{17}}) {
    const NodeKind unison = counted(NodeKindCode::unison, n);
    EXPECT_FALSE(parameter_catalog::position_of(unison, ParameterCode::unison_ratio, 0));
    EXPECT_FALSE(parameter_catalog::position_of(unison, ParameterCode::ratio, 0));
  }
}

}  // namespace
}  // namespace qz::synth
