/*
 * Checks the interval functions against bounds known in advance, first on fixed cases and then on
 * a thousand pairs of drawn operands. Many expected bounds are written as step_down and step_up of
 * the rounded value, so the first test, which compares those two with std::nextafter, underpins
 * the others. Invalid operands are expected to give the infinite pair, or an infinite upper bound
 * in the nonnegative product.
 */
#include "dsp-core/interval/real_interval.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/seeded_draws.hpp"

namespace qz::dsp {
namespace {

using interval::step_down;
using interval::step_up;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kSub = std::numeric_limits<double>::denorm_min();

// Compares bit patterns because 0.0 == -0.0 holds for doubles; a plain comparison would accept a
// bound with the wrong sign of zero.
void expect_bits(const RealInterval& got, double lower, double upper) {
  EXPECT_EQ(std::bit_cast<std::uint64_t>(got.lower), std::bit_cast<std::uint64_t>(lower))
      << got.lower << " vs " << lower;
  EXPECT_EQ(std::bit_cast<std::uint64_t>(got.upper), std::bit_cast<std::uint64_t>(upper))
      << got.upper << " vs " << upper;
}

void expect_whole(const RealInterval& got) {
  EXPECT_EQ(got.lower, -kInf);
  EXPECT_EQ(got.upper, kInf);
}

TEST(IntervalSteps, FollowNextDownAndNextUp) {
  EXPECT_EQ(step_down(1.0), std::nextafter(1.0, -kInf));
  EXPECT_EQ(step_up(1.0), std::nextafter(1.0, kInf));
  EXPECT_EQ(step_down(-1.0), std::nextafter(-1.0, -kInf));
  EXPECT_EQ(step_up(-1.0), std::nextafter(-1.0, kInf));
  EXPECT_EQ(step_down(0.0), -kSub);
  EXPECT_EQ(step_down(-0.0), -kSub);
  // Zero needs its own branch in step_up: lowering the bit pattern of -0.0 by one would give a
  // NaN.
  EXPECT_EQ(step_up(-0.0), kSub);
  EXPECT_EQ(step_down(-kInf), -kInf);
  EXPECT_EQ(step_up(kInf), kInf);
  EXPECT_EQ(step_down(kInf), std::numeric_limits<double>::max());
  EXPECT_EQ(step_up(-kInf), -std::numeric_limits<double>::max());
  // EXPECT_EQ treats both zeros as equal, so this checks the value and not the sign.
  EXPECT_EQ(step_up(-kSub), -0.0);
}

TEST(IntervalArithmetic, WidensEveryResultByOneUlp) {
  const auto one = RealInterval::point(1.0);
  // The two gaps differ because doubles just below 2.0 lie half as far apart as those just above
  // it.
  expect_bits(interval::add(one, one), 1.9999999999999998, 2.0000000000000004);
  expect_bits(interval::add({0, 0}, {0, 0}), -4.9406564584124654e-324, 4.9406564584124654e-324);
  expect_bits(interval::add_skip_zero({0, 0}, {0, 0}), 0.0, 0.0);
  expect_bits(interval::add_skip_zero({0, 0}, {-0.0, 0}), -0.0, 0.0);  // the other operand unchanged
  expect_bits(interval::add_skip_zero({0, 0}, {1, 2}), 1.0, 2.0);
  // Subtraction crosses the bounds: 1 - 1 = 0 for the lower and 2 - 0.5 = 1.5 for the upper.
  expect_bits(interval::sub({1, 2}, {0.5, 1}), step_down(0.0), step_up(1.5));
  expect_bits(interval::div({1, 2}, {2, 4}), step_down(0.25), step_up(1.0));
  // The corner products are 10, -8, 12 and -15, so neither bound comes from multiplying lower by
  // lower.
  expect_bits(interval::mul({-2, 3}, {-5, 4}), step_down(-15.0), step_up(12.0));
  // +inf lower bound steps down to the largest finite value.
  EXPECT_EQ(interval::add({kInf, kInf}, {0, 0}).lower, std::numeric_limits<double>::max());
}

TEST(IntervalArithmetic, InvalidResultsBecomeTheWholeLine) {
  expect_whole(interval::add({kNaN, 1}, {0, 1}));
  expect_whole(interval::add({0, 1}, {0, kNaN}));
  // The second operand is reversed: the sums are 4 and 3, and outward refuses an upper bound below
  // the lower.
  expect_whole(interval::add({1, 2}, {3, 1}));
  // One corner is 0 x inf, a NaN, which hull4 must catch because min4 and max4 could pass over it.
  expect_whole(interval::mul({0, 1}, {1, kInf}));
  expect_whole(interval::div({1, 2}, {-1, 0}));
  expect_whole(interval::div({1, 2}, {0, 3}));
  expect_whole(RealInterval::point(kNaN));
  // The zero test runs before any multiplication, so 0 x inf never arises and the result is
  // exactly zero.
  expect_bits(interval::mul_skip_zero({0, 0}, RealInterval::whole()), 0.0, 0.0);
}

TEST(IntervalArithmetic, ProductNonnegativeClampsAtZero) {
  expect_bits(interval::product_nonnegative({0, 0.5}, {0, 0}), 0.0, 0.0);
  // The smallest corner, 0 x 0.25, steps down to a negative subnormal and is then clamped back to
  // 0.
  expect_bits(interval::product_nonnegative({0, 0.5}, {0.25, 0.5}), 0.0, step_up(0.25));
  // 0 x inf: the clamp gives [0, +inf], and the failure stays visible as an
  // infinite bound through the next product instead of collapsing to [0, 0].
  const auto r = interval::product_nonnegative({0, 1}, {1, kInf});
  expect_bits(r, 0.0, kInf);
  // With a lower bound of 7 the corners are 0 and +inf without a NaN, so this takes the ordinary
  // path.
  const auto next = interval::product_nonnegative(RealInterval::point(7.0), r);
  EXPECT_FALSE(interval::is_finite(next));
  EXPECT_EQ(next.upper, kInf);
}

TEST(IntervalArithmetic, MidpointRadius) {
  const auto a = interval::midpoint_radius(1.0, 3.0);
  EXPECT_EQ(a.midpoint, 2.0);
  EXPECT_EQ(a.radius, step_up(1.0));
  // The distance is exactly 0, yet the outward step leaves the smallest subnormal as the radius.
  const auto b = interval::midpoint_radius(0.7, 0.7);
  EXPECT_EQ(b.midpoint, 0.7);
  EXPECT_EQ(b.radius, kSub);
}

TEST(IntervalArithmetic, MagnitudeAbsAndClamp) {
  EXPECT_EQ(interval::magnitude({-3, 2}), 3.0);
  EXPECT_EQ(interval::magnitude({1, 2}), 2.0);
  EXPECT_EQ(interval::magnitude({-4, -1}), 4.0);
  expect_bits(interval::abs({-4, -1}), 1.0, 4.0);
  expect_bits(interval::abs({-4, 5}), 0.0, 5.0);
  expect_bits(interval::clamp_unit({-0.5, 1.5}), 0.0, 1.0);
  // A NaN fails each comparison in clamp_unit and so passes through unchanged.
  EXPECT_TRUE(std::isnan(interval::clamp_unit({kNaN, 0.5}).lower));
}

TEST(IntervalArithmetic, ScaleAndCheckFinite) {
  interval::Row8 row{};
  for (std::size_t k = 0; k < 8; ++k) row[k] = RealInterval::point(static_cast<double>(k));
  const auto scaled = interval::scale_all(row, RealInterval::point(2.0));
  expect_bits(scaled[0], 0.0, 0.0);  // zero-skipping
  expect_bits(scaled[3], step_down(6.0), step_up(6.0));
  EXPECT_TRUE(interval::check_finite(scaled).has_value());
  // A single infinite bound is enough to reject the whole row.
  row[5].upper = kInf;
  EXPECT_FALSE(interval::check_finite(row).has_value());
}

// Random point operations: the result always contains the exactly rounded
// value and lies within one step of it on each side.
TEST(IntervalArithmetic, EnclosesRoundedResultsOfRandomOperands) {
  base::SeededDraws draws(0x1234);
  auto next = [&] { return (draws.unit() - 0.5) * 1e3; };
  for (int i = 0; i < 1000; ++i) {
    const double a = next(), b = next();
    const auto x = RealInterval::point(a), y = RealInterval::point(b);
    // For point operands the corners coincide, so both bounds step from the same rounded value.
    // The quotient below needs a nonzero b, since div answers a zero divisor with the whole line.
    expect_bits(interval::add(x, y), step_down(a + b), step_up(a + b));
    expect_bits(interval::mul(x, y), step_down(a * b), step_up(a * b));
    expect_bits(interval::div(x, y), step_down(a / b), step_up(a / b));
  }
}

}  // namespace
}  // namespace qz::dsp
