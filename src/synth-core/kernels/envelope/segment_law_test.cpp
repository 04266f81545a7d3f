#include "synth-core/kernels/envelope/segment_law.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace qz::synth {
namespace {

std::vector<double> run(SegmentLaw law, std::uint64_t steps) {
  std::vector<double> out;
  for (std::uint64_t i = 0; i < steps; ++i) out.push_back(law.next());
  return out;
}

TEST(SegmentLaw, StraightLineAndEnds) {
  EXPECT_EQ(run(SegmentLaw::prepare(0.0, 1.0, 4, 0.0), 6), (std::vector<double>{0.25, 0.5, 0.75, 1.0, 1.0, 1.0}));
  EXPECT_EQ(run(SegmentLaw::prepare(3.0, -2.0, 0, 4.0), 2), (std::vector<double>{-2.0, -2.0}));
  EXPECT_EQ(run(SegmentLaw::prepare(0.5, 0.5, 10, 3.0), 3), (std::vector<double>{0.5, 0.5, 0.5}));
  SegmentLaw law = SegmentLaw::prepare(0.0, 1.0, 1, 0.0);
  law.n = UINT64_MAX;  // the counter saturates instead of wrapping
  EXPECT_EQ(law.next(), 1.0);
  EXPECT_EQ(law.n, UINT64_MAX);
}

// The ulp of the larger end of a segment: the scale its levels are held to.
double ulp_of(double a, double b) {
  const double m = std::max(std::fabs(a), std::fabs(b));
  return std::nextafter(m, INFINITY) - m;
}

TEST(SegmentLaw, FollowsTheExponentialCurve) {
  struct Case {
    double start, target, curve;
    std::uint64_t length;
  };
  const Case cases[] = {
      {0.0, 1.0, 5.0, 100000},      {1.0, 0.0, -8.0, 4801},           {-3.0, 7.0, 0.5, 48000},
      {0.2, 0.9, 0.00390625, 1000}, {0.2, 0.9, -0.001, 77777},        {100.0, -250.0, 1e-9, 12345},
      {0.0, 1.0, 8.0, 7},           {5.0, 6.0, 0.0040000001, 300000},
  };
  for (const Case& c : cases) {
    SegmentLaw law = SegmentLaw::prepare(c.start, c.target, c.length, c.curve);
    const long double k = c.curve;
    const long double n_total = static_cast<long double>(c.length);
    double worst = 0.0;
    for (std::uint64_t n = 1; n <= c.length; ++n) {
      const double got = law.next();
      const long double f = std::expm1l(k * static_cast<long double>(n) / n_total) / std::expm1l(k);
      const long double exact = c.start + (static_cast<long double>(c.target) - c.start) * f;
      worst = std::max(worst, static_cast<double>(std::fabs(got - exact)) / ulp_of(c.start, c.target));
    }
    // The recurrence's binary64 growth and step contribute a few ulps over a
    // whole segment; the polynomial form stays within one.
    EXPECT_LE(worst, std::fabs(c.curve) <= kSmallCurve ? 1.0 : 16.0) << c.curve << " over " << c.length;
    EXPECT_EQ(law.next(), c.target);
  }
}

TEST(SegmentLaw, BranchesAgreeAtTheSmallCurveBound) {
  const double below = 0.00390625;
  const double above = std::nextafter(below, 1.0);
  SegmentLaw a = SegmentLaw::prepare(-1.0, 2.0, 1000, below);
  SegmentLaw b = SegmentLaw::prepare(-1.0, 2.0, 1000, above);
  EXPECT_NE(a.small_curve[0], dd::Dd{});
  EXPECT_EQ(b.small_curve[0], dd::Dd{});
  for (int n = 0; n < 1000; ++n) {
    const double x = a.next();
    const double y = b.next();
    ASSERT_LE(std::fabs(x - y), 4 * ulp_of(-1.0, 2.0)) << n;
  }
}

// Results halfway between two binary64 values round to the even one, on the
// normal grid and on the subnormal grid alike.
TEST(SegmentLaw, TiesRoundToEven) {
  const double one_up = std::nextafter(1.0, 2.0);
  const double two_up = std::nextafter(one_up, 2.0);
  EXPECT_EQ(SegmentLaw::prepare(1.0, one_up, 2, 0.0).next(), 1.0);
  EXPECT_EQ(SegmentLaw::prepare(one_up, two_up, 2, 0.0).next(), two_up);
  EXPECT_EQ(SegmentLaw::prepare(-1.0, -one_up, 2, 0.0).next(), -1.0);
  const double unit = std::ldexp(1.0, -1074);
  EXPECT_EQ(SegmentLaw::prepare(unit, 2 * unit, 2, 0.0).next(), 2 * unit);
  EXPECT_EQ(SegmentLaw::prepare(2 * unit, 3 * unit, 2, 0.0).next(), 2 * unit);
  EXPECT_EQ(SegmentLaw::prepare(-2 * unit, -3 * unit, 2, 0.0).next(), -2 * unit);
}

TEST(SegmentLaw, SubnormalLevelsKeepTheirGrid) {
  // 1e-310 and 3e-310 are whole multiples of 2^-1074; the exact level after n
  // of N samples is their weighted mean, rounded to the nearest unit.
  const double start = 1e-310;
  const double target = 3e-310;
  const auto s_units = static_cast<std::int64_t>(std::ldexp(start, 1074));
  const auto t_units = static_cast<std::int64_t>(std::ldexp(target, 1074));
  constexpr std::int64_t kN = 7;
  SegmentLaw law = SegmentLaw::prepare(start, target, kN, 0.0);
  for (std::int64_t n = 1; n < kN; ++n) {
    const std::int64_t num = s_units * (kN - n) + t_units * n;
    std::int64_t q = num / kN;
    const std::int64_t r = num % kN;
    if (2 * r > kN || (2 * r == kN && q % 2 != 0)) ++q;
    const double got = law.next();
    EXPECT_EQ(got, std::ldexp(static_cast<double>(q), -1074)) << n;
    EXPECT_NE(got, 0.0);
  }
  // A curved segment in the subnormal range is not flushed either.
  SegmentLaw curved = SegmentLaw::prepare(start, target, 5, 3.0);
  const double first = curved.next();
  EXPECT_GT(first, start);
  EXPECT_LT(first, target);
}

}  // namespace
}  // namespace qz::synth
