/*
 * Tests the piece bounds and the mixture term functions with fixed inputs, whose results can be
 * worked out by hand, and with loops of 100000 random rounds against high-precision references. In
 * the loops a bound has to cover the exact value; several are also limited from above, so that a
 * correct but needlessly loose bound fails too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "dsp-core/reconstruction/mixture_terms.hpp"
#include "dsp-core/reconstruction/piece_bounds.hpp"
#include "dsp-core/testing/mpfr_reference.hpp"

// References: GNU MPFR at 192 bits (exact coefficient sums, exact distances,
// exact rounding errors of binary64 positions).

namespace qz::dsp {
namespace {

using testing::Big;
using testing::contains;
using testing::Inputs;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kTiny = 4.9406564584124654e-324;
using Piece = std::array<double, 8>;

TEST(PieceBounds, FixedCases) {
  // For positive finite values this is the same single step that coefficient_bounds takes after an
  // addition.
  const auto next = [](double v) { return std::nextafter(v, kInf); };
  EXPECT_EQ(PolynomialPieces::coefficient_bounds({}), (PieceBounds{kInf, kInf}));
  const std::vector<Piece> zeros(1, Piece{});
  EXPECT_EQ(PolynomialPieces::coefficient_bounds(zeros), (PieceBounds{0, 0}));
  const std::vector<Piece> one = {{1, 0, 0, 0, 0, 0, 0, 0}};
  EXPECT_EQ(PolynomialPieces::coefficient_bounds(one), (PieceBounds{1, 0}));
  const std::vector<Piece> line = {{0, 1, 0, 0, 0, 0, 0, 0}};
  // For p(x) = x the magnitude copies the lone coefficient, while the slope is stepped up once
  // although |c[1]| is exact.
  EXPECT_EQ(PolynomialPieces::coefficient_bounds(line), (PieceBounds{1, next(1.0)}));
  const std::vector<Piece> two = {{1, 1, 0, 0, 0, 0, 0, 0}};
  // 1 + 1 is exact, but each addition is stepped up regardless, so the result is the double after
  // 2.
  EXPECT_EQ(PolynomialPieces::coefficient_bounds(two).magnitude, next(2.0));
  // The NaN sits in the second piece, so the finite bounds already found for the first must be
  // dropped.
  const std::vector<Piece> bad = {{1, 0, 0, 0, 0, 0, 0, 0}, {0, 0, kNan, 0, 0, 0, 0, 0}};
  EXPECT_EQ(PolynomialPieces::coefficient_bounds(bad), (PieceBounds{kInf, kInf}));
  const std::vector<Piece> inf = {{0, 0, 0, 0, 0, 0, 0, -kInf}};
  EXPECT_EQ(PolynomialPieces::coefficient_bounds(inf), (PieceBounds{kInf, kInf}));
  const std::vector<Piece> huge = {{0, 0, 0, 0, 0, 0, 0, 1e308}};
  const auto h = PolynomialPieces::coefficient_bounds(huge);
  // 7 * 1e308 overflows, so the slope is infinite although every coefficient is finite; the
  // magnitude is a plain copy and stays finite.
  EXPECT_EQ(h.slope, kInf);
  EXPECT_EQ(h.magnitude, 1e308);
}

TEST(PieceBounds, BoundEveryPieceAndSlope) {
  Inputs in(0xb001);
  for (int n = 0; n < 100000; ++n) {
    std::vector<Piece> run(1 + in.index(4));
    for (auto& p : run) {
      // Zeros are mixed in to reach the branches that skip a coefficient without a rounding step.
      for (auto& v : p) v = in.index(4) == 0 ? 0.0 : in.scaled(30, true) * 16.0;
    }
    const auto b = PolynomialPieces::coefficient_bounds(run);
    Big mag(0.0), slope(0.0);
    for (const auto& p : run) {
      Big s(0.0), d(0.0);
      for (std::size_t k = 0; k < 8; ++k) {
        s += testing::abs(Big(p[k]));
        d += Big(static_cast<double>(k)) * testing::abs(Big(p[k]));
      }
      if (mag < s) mag = s;
      if (slope < d) slope = d;
      // The sum of magnitudes bounds |p| and |p'| on [-1, 1]; check at a point.
      const double x = in.uniform(-1, 1);
      Big v(0.0), dv(0.0);
      // Horner's rule for value and derivative together. dv must be updated first, as it needs v
      // from the previous step: for c0 + c1 x, k = 1 leaves v = c1, then k = 0 gives dv = c1 and v
      // = c1 x + c0. The decrement inside the condition lets the unsigned k reach 0 without
      // wrapping in the body.
      for (std::size_t k = 8; k-- > 0;) {
        dv = dv * Big(x) + v;
        v = v * Big(x) + Big(p[k]);
      }
      ASSERT_TRUE(testing::abs(v) <= Big(b.magnitude));
      ASSERT_TRUE(testing::abs(dv) <= Big(b.slope));
    }
    ASSERT_TRUE(mag <= Big(b.magnitude)) << n;
    ASSERT_TRUE(slope <= Big(b.slope)) << n;
    // The magnitude takes at most seven stepped additions, each adding about 3e-16 in relative
    // terms, so 1e-14 leaves room. For a run of zeros both sides are 0 and the bound must be
    // exactly 0.
    ASSERT_TRUE(Big(b.magnitude) <= mag * Big(1 + 1e-14)) << n;
    ASSERT_TRUE(Big(b.slope) <= slope * Big(1 + 1e-14)) << n;
  }
}

TEST(MixtureTerms, BlendAndReflect) {
  auto [first, second] = MixtureTerm::blend_pair(3, 4, 1, 0.25);
  EXPECT_EQ(first.source, 3u);
  EXPECT_TRUE(contains(first.weight, Big(0.75)));
  // 1 - 0.25 is exact in binary64, yet the interval subtraction is expected to widen the result on
  // both sides.
  EXPECT_LT(first.weight.lower, 0.75);
  EXPECT_GT(first.weight.upper, 0.75);
  // Comparing with 0.0 would also pass for a positive zero, hence signbit.
  EXPECT_TRUE(std::signbit(first.offset.lower));
  EXPECT_EQ(second.source, 4u);
  EXPECT_EQ(second.weight, (RealInterval{0.25, 0.25}));
  EXPECT_EQ(second.kind, 1);
  std::tie(first, second) = MixtureTerm::blend_pair(3, 4, 0, 0.0);
  EXPECT_EQ(first.source, 3u);
  EXPECT_EQ(first.weight, (RealInterval{1, 1}));
  EXPECT_EQ(second.kind, MixtureTerm::kAbsent);
  std::tie(first, second) = MixtureTerm::blend_pair(3, 4, 0, 1.0);
  EXPECT_EQ(first.source, 4u);
  // Equal frames collapse into one term of full weight whatever t is.
  std::tie(first, second) = MixtureTerm::blend_pair(5, 5, 0, 0.5);
  EXPECT_EQ(first.weight, (RealInterval{1, 1}));
  EXPECT_EQ(second.kind, MixtureTerm::kAbsent);
  std::tie(first, second) = MixtureTerm::blend_pair(3, 4, 0, kNan);
  EXPECT_EQ(second.weight, RealInterval::whole());

  const auto r = MixtureTerm::reflect({1, 2}, {0.25, 0.25}, 1);
  EXPECT_EQ(r.offset, (RealInterval{-2, -1}));
  EXPECT_TRUE(contains(r.weight, Big(0.75)));
  EXPECT_EQ(MixtureTerm::reflect({1, 2}, {0, 0}, 1).weight, (RealInterval{1, 1}));
  // Reversed ends, and below an infinite end, give an absent term even though the weight is valid.
  EXPECT_EQ(MixtureTerm::reflect({2, 1}, {0, 0}, 1).kind, MixtureTerm::kAbsent);
  EXPECT_EQ(MixtureTerm::reflect({1, kInf}, {0, 0}, 1).kind, MixtureTerm::kAbsent);
}

TEST(MixtureTerms, FixedBounds) {
  using C = WavetableReconstruction::Coefficient;
  const std::vector<C> a = {{1, 0}, {0.5, -0.25}};
  EXPECT_EQ(WavetableReconstruction::sequence_distance_bound(a, a), 0.0);
  const std::vector<C> one = {{1, 0}};
  // The missing coefficient counts as zero, so the exact value is 2 |1 - 0| = 2; rounding up may
  // put the result above it.
  EXPECT_GE(WavetableReconstruction::sequence_distance_bound(one, {}), 2.0);
  EXPECT_EQ(interval::roundoff_bound(0.0), (RealInterval{kTiny, kTiny}));
  EXPECT_EQ(interval::blend_weight_roundoff({0, 1}, 2, 1), (RealInterval{0, 0}));
  EXPECT_FALSE(interval::manhattan_bound({0, kInf}, {0, 0}, 0, 0).ok);
  EXPECT_EQ(interval::roundoff_bound(kInf), RealInterval::whole());
  EXPECT_TRUE(contains(interval::kUnitRoundoffEnclosure, Big(std::ldexp(1.0, -53))));
}

TEST(MixtureTerms, BoundsHoldOnRandomInputs) {
  Inputs in(0xb002);
  using C = WavetableReconstruction::Coefficient;
  for (int n = 0; n < 100000; ++n) {
    // Blend weights enclose 1 - t and t.
    const double t = in.uniform(0, 1);
    const auto [first, second] = MixtureTerm::blend_pair(0, 1, 0, t);
    ASSERT_TRUE(contains(first.weight, Big(1.0) - Big(t)));
    ASSERT_TRUE(contains(second.weight, Big(t)));

    // Distance of two random sequences.
    std::vector<C> x(in.index(6)), y(in.index(6));
    for (auto& v : x) v = {in.scaled(20, true), in.index(3) == 0 ? 0.0 : in.scaled(20, true)};
    for (auto& v : y) v = {in.scaled(20, true), in.index(3) == 0 ? 0.0 : in.scaled(20, true)};
    // Now and then the leading coefficients are made equal, to reach the early return for p == q.
    if (!y.empty() && !x.empty() && in.index(3) == 0) y[0] = x[0];
    Big exact(0.0);
    for (std::size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
      const C a = i < x.size() ? x[i] : C{0, 0}, b = i < y.size() ? y[i] : C{0, 0};
      exact += testing::abs(Big(a.first) - Big(b.first)) + testing::abs(Big(a.second) - Big(b.second));
    }
    const double d = WavetableReconstruction::sequence_distance_bound(x, y);
    ASSERT_TRUE(Big(2.0) * exact <= Big(d)) << n;
    // When the exact distance is 0, as for two empty sequences, this leaves 0 as the only accepted
    // bound.
    ASSERT_TRUE(Big(d) <= Big(2.0) * exact * Big(1 + 1e-14)) << n;

    // Roundoff of a value.
    const double v = in.scaled(60, true) * 1e3;
    const RealInterval rb = interval::roundoff_bound(v);
    // The product keeps the sign of v, so a negative v has a negative reference here, not its
    // absolute value.
    ASSERT_TRUE(contains(rb, Big(v) * Big(std::ldexp(1.0, -53)) + Big(kTiny)));

    // The rounding error of (x - c) / d for x inside the interval.
    const double c = in.uniform(-2, 2), width = in.uniform(0.001, 4);
    // hi is capped at c + width, which keeps the position (x - c) / width between about 0 and 1.
    const double lo = c + in.uniform(0, width), hi = std::min(c + width, lo + in.scaled(30, false));
    const RealInterval w = interval::blend_weight_roundoff({lo, hi}, c, width);
    // Even rounds check the lower end of the interval, odd rounds the upper end.
    const double xs = n % 2 == 0 ? lo : hi;
    const double computed = (xs - c) / width;
    const Big error = testing::abs(Big(computed) - (Big(xs) - Big(c)) / Big(width));
    // Leaves out the intervals for which blend_weight_roundoff returns [0, 0] early; that result
    // need not cover the error of the quotient computed here.
    if (hi > c && width > lo - c) {
      ASSERT_TRUE(error <= Big(w.upper)) << n;
      ASSERT_LE(w.upper, 1e-15 * (1 + std::fabs(hi - c) / width));
    }

    // Manhattan bound of an interval point.
    const RealInterval px{in.uniform(-1, 1), 0}, py{in.uniform(-1, 1), 0};
    const RealInterval bx{px.lower, px.lower + in.scaled(20, false)}, by{py.lower, py.lower + in.scaled(20, false)};
    const double a = in.uniform(-1, 1), b = in.uniform(-1, 1);
    const auto mb = interval::manhattan_bound(bx, by, a, b);
    ASSERT_TRUE(mb.ok);
    // |x - a| + |y - b| is convex in each coordinate, so its maximum over the box lies at one of
    // the four corners.
    for (const double xv : {bx.lower, bx.upper}) {
      for (const double yv : {by.lower, by.upper}) {
        ASSERT_TRUE(testing::abs(Big(xv) - Big(a)) + testing::abs(Big(yv) - Big(b)) <= Big(mb.bound));
      }
    }
  }
}

}  // namespace
}  // namespace qz::dsp
