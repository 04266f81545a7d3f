/*
 * Pins the yes/no guards at their edges: empty sequences, the largest and smallest finite values,
 * and a single offending element placed where a shortened scan would miss it. The range checks of
 * PreparedSample and ModulationPlans are held to the same pattern.
 */
#include "synth-core/phase_reconstruction/guards.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "synth-core/modular/compile/node_laws.hpp"
#include "synth-core/modular/compile/source_assets.hpp"

namespace qz::synth {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(FiniteGuards, EmptySequencesPass) {
  EXPECT_FALSE(IntervalPairs::first_non_finite({}, {}));
  EXPECT_FALSE(IntervalBlocks::first_non_finite({}, {}));
  EXPECT_FALSE(Radii::first_invalid({}, {}, {}));
  EXPECT_FALSE(PreparedSample::check_range({}, {}));
  EXPECT_FALSE(ModulationPlans::expression_out_of_range({}, {}, 0));
}

TEST(FiniteGuards, IntervalsTestFinitenessOnly) {
  const std::vector<dsp::RealInterval> a = {{1, 2}};
  const std::vector<dsp::RealInterval> b = {{-kInf, 0}};
  const std::vector<dsp::RealInterval> inverted = {{3, 1}};
  const std::vector<dsp::RealInterval> zero = {{0, 0}};
  const std::vector<dsp::RealInterval> extreme = {{-1.7976931348623157e308, 1.7976931348623157e308}};
  EXPECT_TRUE(IntervalPairs::first_non_finite(a, b));
  EXPECT_FALSE(IntervalPairs::first_non_finite(inverted, zero));
  EXPECT_FALSE(IntervalPairs::first_non_finite(extreme, {}));

  std::vector<IntervalBlock> first(2);
  std::vector<IntervalBlock> second(3);
  EXPECT_FALSE(IntervalBlocks::first_non_finite(first, second));
  // The NaN sits in the upper bound of the last interval of the last block, so a scan that skips
  // the second sequence, or stops short in it, fails here.
  second.back()[23].upper = kNaN;
  EXPECT_TRUE(IntervalBlocks::first_non_finite(first, second));
}

TEST(FiniteGuards, RadiiAndSamplePoints) {
  const double tiny = std::numeric_limits<double>::denorm_min();
  for (double ok : {-0.0, 0.0, tiny}) EXPECT_FALSE(Radii::first_invalid(std::vector{ok}, {}, {})) << ok;
  // -tiny is the negative double closest to zero, so the sign test has no tolerance.
  for (double bad : {-tiny, kInf, kNaN}) EXPECT_TRUE(Radii::first_invalid({}, {}, std::vector{bad})) << bad;

  const std::vector<float> left = {4.0f, -4.0f, 0.0f};
  const std::vector<float> right = {-0.0f};
  EXPECT_FALSE(PreparedSample::check_range(left, right));
  // The literal rounds to the float just above 4 (the step there is 2^-21, about 4.8e-7), so 4
  // itself is the last value accepted.
  EXPECT_TRUE(PreparedSample::check_range(std::vector{4.0000005f}, right));
  EXPECT_TRUE(PreparedSample::check_range(left, std::vector{std::numeric_limits<float>::quiet_NaN()}));
  EXPECT_TRUE(PreparedSample::check_range(std::vector{-std::numeric_limits<float>::infinity()}, {}));
}

TEST(FiniteGuards, ExpressionIndicesBelowTheSourceCount) {
  const std::vector<ModulationTarget> dense = {{0, 0}, {1, 2}};
  // The run's leading 4 exceeds the count of 3 used below and still passes; only the entries of
  // its expressions list are compared.
  std::vector<ModulationRun> groups = {{4, {1, 2}}};
  EXPECT_FALSE(ModulationPlans::expression_out_of_range(dense, groups, 3));
  groups[0].expressions.push_back(3);
  EXPECT_TRUE(ModulationPlans::expression_out_of_range(dense, groups, 3));
  // No index is below a count of zero, so the dense entries alone are enough for a yes.
  EXPECT_TRUE(ModulationPlans::expression_out_of_range(dense, {}, 0));
}

}  // namespace
}  // namespace qz::synth
