/*
 * These tests pin down the batch clamping of Taylor rows, the fixed midpoint basis table, the
 * small interval kernels for series terms, and the cubic and packed sine helpers. Where the
 * rounding steps are known, results are compared bit for bit. Elsewhere an interval must contain a
 * 192-bit MPFR reference and also stay narrow, since containment alone would accept a uselessly
 * wide answer. The death tests require a bad row index or bad endpoints to stop the process with a
 * message.
 */
#include "synth-core/phase_reconstruction/taylor_batch.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "dsp-core/testing/mpfr_reference.hpp"
#include "synth-core/phase_reconstruction/midpoint_basis.hpp"

namespace qz::synth {
namespace {

using dsp::RealInterval;
using dsp::testing::Big;
using dsp::testing::contains;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(TaylorBatch, ClampsIntoBoxesAndRefusesNonFiniteRows) {
  std::array<TaylorBatchRow, 3> rows{};
  std::array<TaylorCoefficientRow, 3> coefficients{};
  // Every coefficient starts as [-2, 3], so a bound of 0.5 cuts both ends to [-0.5, 0.5], while a
  // bound of 10 changes nothing. A negative or NaN bound describes no box, and the expected
  // coefficient is then the whole line.
  for (auto& c : coefficients) c.fill({-2.0, 3.0});
  rows[0].bounds.fill(0.5);
  rows[0].bounds[1] = -1.0;
  rows[0].bounds[2] = kNaN;
  rows[0].bounds[3] = 10.0;
  rows[1].constant = 1;
  // Row 2 alone is spoiled. The calls for rows 0 and 1 must still succeed, so only the selected
  // row may decide whether a batch is present.
  coefficients[2][7] = {kNaN, 1.0};
  const RealInterval constant{0.25, 0.75};

  const TaylorBatch b = taylor_batch::bounded_row3(rows, constant, coefficients, 0);
  ASSERT_TRUE(b.present);
  EXPECT_EQ(b.coefficients[0], (RealInterval{-0.5, 0.5}));
  EXPECT_EQ(b.coefficients[1], RealInterval::whole());
  EXPECT_EQ(b.coefficients[2], RealInterval::whole());
  EXPECT_EQ(b.coefficients[3], (RealInterval{-2.0, 3.0}));

  const TaylorBatch k = taylor_batch::bounded_row3(rows, constant, coefficients, 1);
  ASSERT_TRUE(k.present);
  for (const auto& c : k.coefficients) EXPECT_EQ(c, constant);
  // The constant row gives the same batch through either entry point, and constant_row refuses a
  // row whose constant flag was not set.
  EXPECT_EQ(taylor_batch::constant_row(constant, rows[1]), k);
  EXPECT_FALSE(taylor_batch::constant_row(constant, rows[0]).present);

  EXPECT_FALSE(taylor_batch::bounded_row3(rows, constant, coefficients, 2).present);
  // An infinite end is refused like a NaN, so the test is for finiteness and not just for
  // ordering.
  coefficients[2][7] = {0.0, kInf};
  EXPECT_FALSE(taylor_batch::bounded_row3(rows, constant, coefficients, 2).present);

  // The other widths give the same batch for the same row.
  EXPECT_EQ(taylor_batch::bounded_row1(std::span<const TaylorBatchRow, 1>(rows.data(), 1), constant,
                                       std::span<const TaylorCoefficientRow, 1>(coefficients.data(), 1), 0),
            b);
  // Row 2 has changed since b was computed but row 0 has not, so b is still the right expectation.
  EXPECT_EQ(taylor_batch::bounded_row2(std::span<const TaylorBatchRow, 2>(rows.data(), 2), constant,
                                       std::span<const TaylorCoefficientRow, 2>(coefficients.data(), 2), 0),
            b);
}

// With one row, index 1 is the first invalid one.
TEST(TaylorBatchDeathTest, RowPastTheCountStops) {
  std::array<TaylorBatchRow, 1> rows{};
  std::array<TaylorCoefficientRow, 1> coefficients{};
  EXPECT_DEATH(taylor_batch::bounded_row1(rows, {}, coefficients, 1), "Taylor batch row");
}

// The exact cardinal polynomials in MPFR (192 bits are far more than the
// rationals need to round correctly): every stored point is the nearest
// binary64.
TEST(MidpointBasis, RowsAreTheNearestBinary64OfTheExactCoefficients) {
  for (std::size_t a = 0; a < 20; ++a) {
    // p starts as the constant 1 and takes one linear factor (x - xk) / (xa - xk) per other node,
    // ending with 20 coefficients, lowest power first. The nodes run from -9.5 to 9.5 in unit
    // steps.
    std::vector<Big> p{Big(1.0)};
    const Big xa = Big(static_cast<double>(a)) - Big(9.5);
    for (std::size_t k = 0; k < 20; ++k) {
      // The node's own factor would divide by zero.
      if (k == a) continue;
      const Big xk = Big(static_cast<double>(k)) - Big(9.5);
      const Big d = xa - xk;
      std::vector<Big> q(p.size() + 1, Big(0.0));
      for (std::size_t i = 0; i < p.size(); ++i) {
        // The constant part of the factor keeps the power and the linear part raises it by one.
        // For a = 10 and k = 9, xa = 0.5, xk = -0.5 and d = 1, so the factor is 0.5 + x.
        q[i] = q[i] + p[i] * (-xk / d);
        q[i + 1] = q[i + 1] + p[i] / d;
      }
      p = q;
    }
    const auto row = midpoint_basis::row(a);
    for (std::size_t i = 0; i < 20; ++i) {
      // Each entry is a single point, so comparing the lower end with the reference is enough.
      EXPECT_EQ(row[i].lower, row[i].upper);
      EXPECT_EQ(row[i].lower, p[i].to_double()) << a << " " << i;
    }
  }
  // L_10(0) = 10667118605 / 2^34 exactly. Sums in binary64 land near
  // 0.6209080226835738, 1.2418160453671265, -0.5183869463212928 and
  // -1.0367738926425591, some hundred units away; the table keeps the
  // exact values.
  const auto r10 = midpoint_basis::row(10);
  // The numerator is far below 2^53, so ldexp gives this value without rounding and equality is a
  // fair demand.
  EXPECT_EQ(r10[0].lower, std::ldexp(10667118605.0, -34));
  EXPECT_NEAR(r10[0].lower, 0.6209080226835738, 1e-12);
  EXPECT_NEAR(r10[1].lower, 1.2418160453671265, 1e-12);
  EXPECT_NEAR(r10[2].lower, -0.5183869463212928, 1e-12);
  EXPECT_NEAR(r10[3].lower, -1.0367738926425591, 1e-12);
  const auto r0 = midpoint_basis::row(0), r19 = midpoint_basis::row(19);
  // The nodes mirror about zero, so L_0(x) = L_19(-x): even powers agree and odd powers change
  // sign.
  for (std::size_t i = 0; i < 20; ++i) EXPECT_EQ(r0[i].lower, i % 2 == 0 ? r19[i].lower : -r19[i].lower);
}

TEST(MidpointBasisDeathTest, ReversedOrNonFiniteEndpointsStop) {
  EXPECT_DEATH(midpoint_basis::make(1.0, 0.0), "fixed midpoint basis has finite ordered endpoints");
  EXPECT_DEATH(midpoint_basis::make(kNaN, 0.0), "fixed midpoint basis has finite ordered endpoints");
}

// The loop never changes power, xp or yp itself, yet the expected values move on with k. Each call
// therefore advances them by reference, and the calls must come once per k, in rising order.
TEST(SeriesTerms, RunningPowersAndMoments) {
  std::array<RealInterval, 9> c{};
  for (std::size_t k = 0; k < 9; ++k) c[k] = RealInterval::point(1.0 / static_cast<double>(k + 1));
  RealInterval power{1.0, 1.0};
  const RealInterval step{0.3, 0.3};
  // The endpoint powers start at the first power, because term k needs exponent k + 1, while power
  // starts at step^0 = 1.
  RealInterval xp{0.1, 0.1}, yp{0.7, 0.7};
  for (std::size_t k = 0; k < 9; ++k) {
    const RealInterval t = series_terms::power9(c, k, power, step);
    // c[k] holds 1 / (k + 1) already rounded to binary64, but the reference divides in MPFR, so
    // the returned interval must cover that rounding too.
    const Big exact =
        Big(1.0) / Big(static_cast<double>(k + 1)) * dsp::testing::pow_int(Big(0.3), static_cast<long>(k));
    EXPECT_TRUE(contains(t, exact)) << k;
    EXPECT_LT(t.upper - t.lower, 1e-15);
    const RealInterval m = series_terms::power_moment({2.0, 2.0}, {0.1, 0.1}, {0.7, 0.7}, k, xp, yp);
    const long e = static_cast<long>(k + 1);
    // This is the integral of 2 t^k from 0.1 to 0.7; for k = 0 it is 2 * 0.6 = 1.2.
    const Big mexact = Big(2.0) * (dsp::testing::pow_int(Big(0.7), e) - dsp::testing::pow_int(Big(0.1), e)) /
                       Big(static_cast<double>(k + 1));
    EXPECT_TRUE(contains(m, mexact)) << k;
    EXPECT_LT(m.upper - m.lower, 1e-14);
  }
}

TEST(SeriesTerms, MassWeightAllowanceAndPanelEnd) {
  // The lower end is the product of the lower ends, 0.05, stepped down. The upper end is 0.125,
  // not the 0.2 that the upper ends would give.
  const RealInterval w = series_terms::mass_weight({0.5, 1.0}, {0.1, 0.2});
  EXPECT_EQ(w.upper, 0.125);
  EXPECT_EQ(w.lower, dsp::interval::step_down(0.5 * 0.1));
  // Both zero cases must be exactly [0, 0], with no outward step.
  EXPECT_EQ(series_terms::mass_weight({-1.0, 0.0}, {0.1, 0.2}), (RealInterval{0.0, 0.0}));
  EXPECT_EQ(series_terms::mass_weight({0.5, 1.0}, {0.0, 0.0}), (RealInterval{0.0, 0.0}));
  // A zero weight admits no error at all.
  EXPECT_LE(series_terms::allowance_low({0.0, 0.0}, 1.0), -std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(series_terms::allowance_low({0.25, 0.5}, 2.0),
            dsp::interval::step_down(dsp::interval::step_down(2.0) * 2.0));
  std::array<double, 8> x{1, 2, 3, 4, 5, 6, 7, kNaN};
  std::array<double, 8> y{0.1, 0, 0, 0, 0, 0, 0, 0};
  // The end of a panel is x + y stepped up, here 1 + 0.1. The NaN in x[7] gives +inf.
  EXPECT_EQ(series_terms::panel_end(x, y, 0), dsp::interval::step_up(1.1));
  EXPECT_EQ(series_terms::panel_end(x, y, 7), kInf);
}

TEST(SeriesTerms, ColumnsHistoryTurnsAndBilinear) {
  std::array<double, 100> t{};
  // The 100 values are 20 rows of five columns. Column 2 holds 7 throughout, while column 1 runs
  // 1, 6, 11 and so on.
  for (std::size_t i = 0; i < 100; ++i) t[i] = static_cast<double>(i % 5 == 2 ? 7 : i);
  EXPECT_EQ(series_terms::constant_column(t, 2), 7.0);
  EXPECT_FALSE(series_terms::constant_column(t, 1).has_value());
  // NaN never equals itself, so a column filled with it has no constant value.
  for (std::size_t i = 2; i < 100; i += 5) t[i] = kNaN;
  EXPECT_FALSE(series_terms::constant_column(t, 2).has_value());

  std::array<RealInterval, 32> h{};
  h[9] = {1.0, 2.0};
  // Entry 9 is the only nonzero one, and 4 + 5 = 9 selects it.
  EXPECT_EQ(series_terms::history_moment(h, 4, 5), h[9]);

  std::array<double, 20> values{}, rates{};
  std::array<std::array<std::array<double, 2>, 3>, 20> comp{};
  values[3] = 0.25;
  rates[3] = 1.0;
  comp[3][1] = {4.0, 5.0};
  const auto turns = series_terms::cardinal_turns(values, rates, comp, 3);
  // The rate is in radians and is divided by 2 pi to become turns: 0.25 + 0.15915 is about
  // 0.40915.
  EXPECT_TRUE(contains(turns.turns, Big(0.25) + Big(1.0) / (Big(2.0) * dsp::testing::pi())));
  EXPECT_LT(turns.turns.upper - turns.turns.lower, 1e-15);
  EXPECT_EQ(turns.companions, comp[3]);

  const std::array<RealInterval, 4> p{RealInterval{1, 1}, {2, 2}, {3, 3}, {4, 4}};
  const std::array<double, 7> w{0.5, 3, 5, 7, 11, 13, 17};
  const auto b = series_terms::bilinear(p, w);
  // inner = (3 * 7 + 1 * 5) * 3 = 78; value = ((4 * 17 + 2 * 13) * 11 + 78) * 2 * 0.5 = 1112.
  EXPECT_TRUE(b.inner.lower <= 78 && 78 <= b.inner.upper);
  EXPECT_TRUE(b.value.lower <= 1112 && 1112 <= b.value.upper);
  EXPECT_LT(b.value.upper - b.value.lower, 1e-11);
}

// Cubic coefficients are stored lowest power first. All numbers in the expansion are exact in
// binary, so equality holds: p(0.5) = 1 - 1 + 0.125 + 0.375 = 0.5.
TEST(Cubic, ReexpandAndPackedSine) {
  const cubic::Cubic p{1.0, -2.0, 0.5, 3.0};
  const auto q = cubic::reexpand(p, 0.5, 2.0);
  // p(0.5 + 2u) = 0.5 + 1.5 u + 20 u^2 + 24 u^3
  EXPECT_EQ(q, (cubic::Cubic{0.5, 1.5, 20.0, 24.0}));
  const auto table = dsp::SineCubicTable::make();
  // The sine argument counts turns, so 1.25, 0.25 and -0.75 are the same phase. A quarter turn
  // falls on the start of cell 256, where the constant coefficient alone is the result. Non-finite
  // arguments give 0.
  EXPECT_EQ(packed_sine::value(table, 1.25), packed_sine::value(table, 0.25));
  EXPECT_EQ(packed_sine::value(table, -0.75), table.coefficients[256][0]);
  EXPECT_EQ(packed_sine::value(table, kNaN), 0.0);
  EXPECT_EQ(packed_sine::value(table, kInf), 0.0);
  for (double x = -3.0; x < 3.0; x += 0.0137) EXPECT_NEAR(packed_sine::value(table, x), std::sin(2 * M_PI * x), 1e-8);
}

}  // namespace
}  // namespace qz::synth
