/*
 * Checks that tallies clip at the largest 64-bit value, that the overflow flag survives later
 * additions, and that work records land at the expected positions.
 */
#include "synth-core/phase_reconstruction/work_tally.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace qz::synth {
namespace {

TEST(WorkTally, SaturatesWithAStickyFlag) {
  PhaseMixtureWorkTally t;
  const PhaseMixtureWorkTally zero;
  PhaseMixtureWorkTally::add(t, zero);
  EXPECT_EQ(t, zero);
  t.counters[5] = std::numeric_limits<std::uint64_t>::max() - 1;
  PhaseMixtureWorkTally plus_one;
  plus_one.counters[5] = 1;
  PhaseMixtureWorkTally a = t;
  // Reaching the maximum exactly is not an overflow: 2^64 - 2 plus 1 fits, while the 2 added below
  // does not.
  PhaseMixtureWorkTally::add(a, plus_one);
  EXPECT_EQ(a.counters[5], std::numeric_limits<std::uint64_t>::max());
  EXPECT_FALSE(a.overflow);
  PhaseMixtureWorkTally plus_two;
  plus_two.counters[5] = 2;
  PhaseMixtureWorkTally b = t;
  PhaseMixtureWorkTally::add(b, plus_two);
  EXPECT_EQ(b.counters[5], std::numeric_limits<std::uint64_t>::max());
  EXPECT_TRUE(b.overflow);
  // Adding zero wraps nothing, so only the carried flag keeps this true.
  PhaseMixtureWorkTally::add(b, zero);
  EXPECT_TRUE(b.overflow);
  PhaseMixtureWorkTally flagged;
  flagged.overflow = true;
  PhaseMixtureWorkTally c;
  // The flag also passes from the right-hand tally, with no counter changing.
  PhaseMixtureWorkTally::add(c, flagged);
  EXPECT_TRUE(c.overflow);
  EXPECT_EQ(c.counters, zero.counters);
}

TEST(WorkTally, AddsWorkRecordsInDeclarationOrder) {
  PhaseMixtureWork w;
  w.candidate_panels = 3;
  // A value above 32 bits would expose a narrowing step on the way into the tally.
  w.zero_components = std::uint64_t{1} << 40;
  w.reader_moment_fallbacks = 7;
  PhaseMixtureWorkTally t;
  for (int i = 0; i < 5; ++i) PhaseMixtureWorkTally::add_work(t, w);
  // Five additions give five integrations, and 3 * 5 = 15 candidate panels next to them; positions
  // 11 and 32 check the middle and the end of the order.
  EXPECT_EQ(t.counters[0], 5u);
  EXPECT_EQ(t.counters[1], 15u);
  EXPECT_EQ(t.counters[11], 5 * (std::uint64_t{1} << 40));
  EXPECT_EQ(t.counters[32], 35u);
  EXPECT_FALSE(t.overflow);
}

}  // namespace
}  // namespace qz::synth
