/*
 * Checks the pieces one by one, from the tolerance split to the clamped weights. Enclosures and
 * bounds are compared with high-precision references, and results known in closed form with tight
 * brackets, so both a value on the wrong side and a needlessly loose one fail. Random inputs come
 * from fixed seeds, so that a failure repeats. Within a test the order of the calls matters where
 * an admission or a work counter carries over from one call to the next.
 */
#include "synth-core/phase_reconstruction/mixture_pieces.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "dsp-core/testing/mpfr_reference.hpp"

// References in GNU MPFR at 192 bits: the table read encloses the exact cell
// polynomial at sample phases; the rounding bound lies above its exact
// majorant (|X| + Y)(g + h) 2^-53 + Y (g + h) + |X| (h + l |A|).

namespace qz::synth {
namespace {

using dsp::RealInterval;
using dsp::testing::Big;
using dsp::testing::contains;
using dsp::testing::Inputs;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// Each share must lie at or just below its exact value: the upper check catches rounding the wrong
// way, the lower one a loss beyond about 1e-15 relative.
TEST(ToleranceSplit, SharesOfTheToleranceOrNone) {
  MixtureIntegrationControls c;
  c.tolerance = 1e-6;
  c.boundary_fraction = 0.25;
  c.boundary_budget = 4;
  const auto s = ToleranceSplit::from_controls(c);
  ASSERT_TRUE(s.has_value());
  EXPECT_TRUE(s->stable_share <= 0.75e-6 && s->stable_share > 0.75e-6 * (1 - 1e-15));
  EXPECT_TRUE(s->boundary_total <= 0.25e-6 && s->boundary_total > 0.25e-6 * (1 - 1e-15));
  EXPECT_TRUE(s->boundary_share <= s->boundary_total / 4 && s->boundary_share > 0.0625e-6 * (1 - 1e-15));
  // The unary plus turns each lambda into a plain function pointer, which gives the list a single
  // element type. A fraction of 0 empties the boundary total, and a fraction of 1 the stable
  // share.
  for (auto change : {+[](MixtureIntegrationControls& x) { x.boundary_budget = 0; },
                      +[](MixtureIntegrationControls& x) { x.boundary_fraction = 0.0; },
                      +[](MixtureIntegrationControls& x) { x.boundary_fraction = 1.0; },
                      +[](MixtureIntegrationControls& x) { x.tolerance = kNan; },
                      +[](MixtureIntegrationControls& x) { x.tolerance = 0.0; }}) {
    MixtureIntegrationControls bad = c;
    change(bad);
    EXPECT_FALSE(ToleranceSplit::from_controls(bad).has_value());
  }
}

// One admission runs through the first part, so each expectation depends on the calls before it.
// Its total is 1e-6, its share 4e-7 and its budget 3.
TEST(BoundaryAdmission, AdmitsWithinBudgetShareAndTotal) {
  BoundaryAdmission a{{}, 1e-6, 4e-7, 0, 3};
  std::array<RealInterval, 8> points{};
  for (auto& m : points) m = {0.5, 0.5};
  EXPECT_TRUE(a.admit(points));
  EXPECT_EQ(a.admitted, 1u);
  for (double s : a.sums) EXPECT_TRUE(s > 0.0 && s < 1e-300);  // radius 0, widened by rounding only
  std::array<RealInterval, 8> wide = points;
  wide[3] = {0.5, 0.5 + 1e-6};  // radius 5e-7, above the share
  // The refusal must leave the budget alone: the three admissions that follow from points, fits
  // and points would otherwise not add up to 3.
  EXPECT_FALSE(a.admit(wide));
  std::array<RealInterval, 8> fits = points;
  fits[3] = {0.5, 0.5 + 6e-7};  // radius 3e-7
  EXPECT_TRUE(a.admit(fits));
  EXPECT_TRUE(a.admit(points));
  EXPECT_FALSE(a.admit(points));  // the budget of 3 is used
  EXPECT_EQ(a.admitted, 3u);
  // Here the share of 4e-7 lets each panel through, but two radii of 3e-7 make 6e-7, above the
  // total of 5e-7.
  BoundaryAdmission totals{{}, 5e-7, 4e-7, 0, 8};
  EXPECT_TRUE(totals.admit(fits));
  EXPECT_FALSE(totals.admit(fits));  // the running sum would pass the total
  std::array<RealInterval, 8> nan = points;
  nan[0].upper = kNan;
  // The budget of 8 still has room and the other moments are points, so the NaN end alone causes
  // the refusal.
  EXPECT_FALSE(totals.admit(nan));
}

// Draws 40 random sets of inputs and compares the bound with the same formula worked out in MPFR.
// The comparison is strict, as the bound also holds the smallest subnormal and outward rounding.
TEST(PanelRoundingBound, LiesAboveItsExactMajorant) {
  Inputs in(1234);
  for (int round = 0; round < 40; ++round) {
    const double x0 = in.uniform(-2, 2), x1 = x0 + in.uniform(0, 1);
    const double y0 = in.uniform(0, 1e-9), g = in.uniform(0, 3), h = in.uniform(0, 1), l = in.uniform(0, 1);
    const double a0 = in.uniform(0, 1);  // the partition passes [0, 0]; a negative A may cancel h
    const RealInterval X{x0, x1}, Y{y0, y0 * 2}, A{a0, a0};
    const auto r = panel::rounding_bound(A, Y, X, g, h, l);
    ASSERT_TRUE(r.ok) << x0 << " " << x1 << " " << y0 << " " << g << " " << h << " " << l << " " << a0 << " "
                      << r.bound;
    // The largest |x| over an interval is at one of its ends, so this maximum is exact.
    const Big ax = std::max(std::abs(x0), std::abs(x1));
    const Big gh = Big(g) + Big(h);
    const Big exact = (ax + Big(y0 * 2)) * gh * Big(1.1102230246251565e-16) + Big(y0 * 2) * gh +
                      ax * (Big(h) + Big(l) * Big(std::abs(a0)));
    EXPECT_TRUE(exact < Big(r.bound)) << round;
  }
  // A NaN scalar must surface as ok false rather than as a usable number.
  EXPECT_FALSE(panel::rounding_bound({0, 0}, {0, 0}, {0, 1}, kNan, 1.0, 0.0).ok);
  // All zero: only the smallest subnormal is left.
  const auto zero = panel::rounding_bound({0, 0}, {0, 0}, {0, 0}, 0.0, 0.0, 0.0);
  EXPECT_TRUE(zero.ok);
  EXPECT_GT(zero.bound, 0.0);
  EXPECT_LT(zero.bound, 1e-300);
}

// The work counters run on through the whole test, so the totals expected further down include the
// earlier reads.
TEST(TableReader, EnclosesTheCellsAndChargesTheBudget) {
  Inputs in(55);
  std::vector<dsp::PeriodicRow> cells(16);
  for (auto& r : cells) {
    for (double& c : r.c) c = in.uniform(-1, 1);
  }
  // Recomputes the read independently: scale by 16, take the floor as the cell, wrap it into 0..15
  // and apply Horner's rule to the remainder. Scaling by 16 only shifts the exponent, so the floor
  // is taken of the exact product.
  const auto exact = [&](double phase) {
    const Big d = Big(phase) * Big(16.0);
    const double f = std::floor(d.to_double());
    const long i = ((static_cast<long>(f) % 16) + 16) % 16;
    const Big u = d - Big(f);
    Big v = 0.0;
    for (int j = 7; j >= 0; --j) v = v * u + Big(cells[static_cast<std::size_t>(i)].c[static_cast<std::size_t>(j)]);
    return v;
  };
  PhaseMixtureWork work;
  GeometryWork geometry;
  // The intervals cover a plain range, one across the wrap at 1, a negative one, and a single
  // point on the edge between two cells.
  for (const auto& [a, b] :
       {std::pair{0.1, 0.25}, std::pair{0.95, 1.05}, std::pair{-0.2, -0.15}, std::pair{0.5, 0.5}}) {
    const auto r = TableReader::enclose_cells(cells, a, b, work, geometry, 1000);
    ASSERT_TRUE(r.has_value());
    ASSERT_TRUE(r->has_value()) << a;
    // Eleven phases spread over the interval reach each cell it covers, so a cell left out of the
    // hull would be likely to show.
    for (int s = 0; s <= 10; ++s) {
      const double p = a + (b - a) * s / 10.0;
      EXPECT_TRUE(contains(**r, exact(p))) << a << " " << p;
    }
  }
  // Cells 1..4, 15..16, -4..-3, and 7..8 (the outward product touches 8).
  EXPECT_EQ(geometry.quadrature_cells, 4u + 2u + 2u + 2u);
  // Four cells or more, or a table that is not a power of two: declined,
  // nothing counted.
  const GeometryWork before = geometry;
  // [0, 0.25] scales to [0, 4], and cell 4 is touched at its left edge, which makes at least five
  // cells.
  auto r = TableReader::enclose_cells(cells, 0.0, 0.25, work, geometry, 1000);
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(r->has_value());
  const std::vector<dsp::PeriodicRow> twelve(12);
  r = TableReader::enclose_cells(twelve, 0.1, 0.11, work, geometry, 1000);
  EXPECT_FALSE(r->has_value());
  EXPECT_EQ(geometry, before);
  // A budget already reached by the other counters.
  work.component_attempts = 900;
  // The 900 attempts and the 10 cells already read make 910, past the budget of 907, so the first
  // read is refused.
  r = TableReader::enclose_cells(cells, 0.1, 0.11, work, geometry, 907);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), PhaseMixtureFailure::ComponentBudgetExceeded);
}

// Slopes of zero isolate the offset and the clamp, and there the results must be exact; the other
// cases allow for outward rounding.
TEST(MixtureGeometry, ClampedWeightsAndMomentRadii) {
  const RealInterval position{0.25, 0.5}, blend{2.0, 3.0};
  EXPECT_EQ(MixtureGeometry::clamped_weight_range({{0, 0}, {1.5, 1.5}, 0}, position, blend), (RealInterval{1.0, 1.0}));
  EXPECT_EQ(MixtureGeometry::clamped_weight_range({{0, 0}, {0.25, 0.25}, 1}, position, blend),
            (RealInterval{0.25, 0.25}));
  // 0.5 + [0.25, 0.5] is [0.75, 1]: the upper end is cut to exactly 1 by the clamp, while the
  // lower end may fall slightly below 0.75.
  const auto up = MixtureGeometry::clamped_weight_range({{1, 1}, {0.5, 0.5}, 0}, position, blend);
  ASSERT_TRUE(up.has_value());
  EXPECT_EQ(up->upper, 1.0);
  EXPECT_TRUE(up->lower < 0.75 && up->lower > 0.749);
  // The selector picks the blend, so 1.25 - 0.5 x [2, 3] gives [-0.25, 0.25] and the clamp raises
  // the lower end to 0.
  const auto blended = MixtureGeometry::clamped_weight_range({{-0.5, -0.5}, {1.25, 1.25}, 1}, position, blend);
  ASSERT_TRUE(blended.has_value());
  EXPECT_EQ(blended->lower, 0.0);
  EXPECT_TRUE(blended->upper > 0.25 && blended->upper < 0.2501);
  EXPECT_FALSE(MixtureGeometry::clamped_weight_range({{kNan, 0}, {0, 0}, 0}, position, blend).has_value());
  std::array<RealInterval, 8> m{};
  for (auto& x : m) x = {1.0, 1.25};
  std::array<double, 8> bounds{};
  bounds.fill(0.1251);  // the radius of [1, 1.25] is 0.125 rounded outward
  EXPECT_TRUE(moment_radii_within(m, bounds));
  // The exact radius is refused, because the computed one is rounded up past it; a single failing
  // moment is enough.
  bounds[5] = 0.125;
  EXPECT_FALSE(moment_radii_within(m, bounds));
}

}  // namespace
}  // namespace qz::synth
