/*
 * Checks channel reads from two sides: exact reference values must lie inside the returned
 * interval, and single Taylor reads must also stay under a computed width, so a needlessly wide
 * enclosure fails too. Most channels are drawn at random, with coefficients shrinking as 1 / (j +
 * 1). Other tests pin down state and order: planted or seeded cells must come back unchanged,
 * slots must receive the right columns, and a second seeding or a wrong derivative order must stop
 * the program.
 */
#include "synth-core/phase_reconstruction/control_channels.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "dsp-core/enclosure/packed.hpp"
#include "dsp-core/testing/mpfr_reference.hpp"

// References: p^(a)(x) / a! = sum_j C(j, a) c_j x^(j - a) at sample points
// of the coefficient and argument intervals, in GNU MPFR at 192 bits.

namespace qz::synth {
namespace {

using dsp::RealInterval;
using dsp::testing::Big;
using dsp::testing::contains;
using dsp::testing::Inputs;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr RealInterval kZero{0.0, 0.0};

// c_0 and the top coefficient are always drawn, while one in between is left at zero when index(4)
// gives 0, so the reads also meet sparse channels. Each interval is at most about 2^-40 wide.
ControlChannel random_channel(Inputs& in, std::uint64_t degree) {
  ControlChannel ch;
  for (std::size_t j = 0; j <= degree; ++j) {
    if (j > 0 && j < degree && in.index(4) == 0) continue;
    const double a = in.uniform(-1.0, 1.0) / static_cast<double>(j + 1);
    ch.coefficients[j] = {a, a + std::ldexp(in.uniform(0.0, 1.0), -40)};
  }
  ch.degree = ControlChannel::degree_of(ch.coefficients);
  return ch;
}

// Multiplies before it divides: C(5, 2) runs 5 / 1 = 5, then 5 x 4 / 2 = 10. Needs a <= j, as j -
// m is unsigned.
Big binomial(std::uint64_t j, std::uint64_t a) {
  Big r = 1.0;
  for (std::uint64_t m = 0; m < a; ++m) r = r * Big(static_cast<double>(j - m)) / Big(static_cast<double>(m + 1));
  return r;
}

// which takes the lower or the upper end of all coefficients together; either choice is one
// polynomial the channel encloses, so a correct read must contain its value.
Big exact_taylor(const ControlChannel& ch, std::uint64_t a, double x, int which) {
  Big sum = 0.0;
  for (std::uint64_t j = a; j < kChannelTerms; ++j) {
    const RealInterval c = ch.coefficients[j];
    const double cj = which == 0 ? c.lower : c.upper;
    sum = sum + binomial(j, a) * Big(cj) * dsp::testing::pow_int(Big(x), static_cast<long>(j - a));
  }
  return sum;
}

TEST(ControlChannels, TaylorReadsEncloseTheExactCoefficients) {
  Inputs in(62121);
  for (int round = 0; round < 40; ++round) {
    const ControlChannel ch = random_channel(in, 1 + in.index(19));
    const double x0 = in.uniform(-0.5, 0.5);
    // Even rounds use a point, where width comes from the coefficients and rounding alone; odd
    // rounds add 1e-9 of argument width, which the slope term below pays for.
    const RealInterval x = round % 2 == 0 ? RealInterval{x0, x0} : RealInterval{x0, x0 + 1e-9};
    for (const bool vector : {false, true}) {
      if (vector && !dsp::packed::vector_available()) continue;
      // A new table for each form, so the packed run computes its own cells instead of finding the
      // scalar run's.
      ChannelProducts products;
      const ChannelView view = ChannelView::of(ch, products);
      const auto all = view.taylor_coefficients(x, vector);
      const RealInterval value = view.value(x);
      for (std::uint64_t a = 0; a < kChannelTerms; ++a) {
        const RealInterval one = view.taylor_coefficient(a, x);
        if (a > ch.degree) {
          EXPECT_EQ(one, kZero);
          EXPECT_EQ(all[a], kZero);
          continue;
        }
        for (int which = 0; which < 2; ++which) {
          for (const double xs : {x.lower, x.upper}) {
            const Big exact = exact_taylor(ch, a, xs, which);
            EXPECT_TRUE(contains(one, exact)) << round << " " << a;
            EXPECT_TRUE(contains(all[a], exact)) << round << " " << a;
            if (a == 0) {
              EXPECT_TRUE(contains(value, exact));
            }
          }
        }
        // The coefficients' own spread carried through, a few roundings per
        // Horner step, and for an interval argument its width times the
        // next coefficient's size (the slope).
        double allowed = 0.0;
        const double xm = std::fabs(x0) + 1e-9;
        for (std::uint64_t j = a; j < kChannelTerms; ++j) {
          const RealInterval c = ch.coefficients[j];
          const double weight = binomial(j, a).to_double() * std::pow(xm, static_cast<double>(j - a));
          allowed += weight * ((c.upper - c.lower) + 1e-14 * dsp::interval::magnitude(c));
          if (round % 2 == 1 && j > a) {
            // Over an argument width of 1e-9, x^(j - a) moves by at most (j - a) |x|^(j - a - 1)
            // times that width; the factor 1.01 is slack.
            allowed += 1e-9 * static_cast<double>(j - a) * binomial(j, a).to_double() *
                       std::pow(xm, static_cast<double>(j - a - 1)) * dsp::interval::magnitude(c) * 1.01;
          }
        }
        EXPECT_LE(one.upper - one.lower, allowed + 1e-300) << round << " " << a;
      }
    }
  }
}

TEST(ControlChannels, ShiftScaleAndDerivative) {
  Inputs in(3);
  const ControlChannel ch = random_channel(in, 7);
  ChannelProducts products;
  const ChannelView view = ChannelView::of(ch, products);
  // Both values are exact in binary, so the references use the same x and h as the reads.
  const RealInterval x{0.125, 0.125}, h{0.25, 0.25};
  const auto q = view.shift_scale(x, h, false);
  for (std::uint64_t i = 0; i < kChannelTerms; ++i) {
    const Big exact = exact_taylor(ch, i, 0.125, 0) * dsp::testing::pow_int(Big(0.25), static_cast<long>(i));
    if (i <= ch.degree) {
      EXPECT_TRUE(contains(q[i], exact)) << i;
    }
  }
  // h = 0 keeps only the value, times [1, 1].
  const auto z = view.shift_scale(x, kZero, false);
  EXPECT_EQ(z[0], dsp::interval::mul_skip_zero(view.taylor_coefficient(0, x), {1.0, 1.0}));
  for (std::size_t i = 1; i < kChannelTerms; ++i) EXPECT_EQ(z[i], kZero);

  ChannelDerivativeCells cells;
  const ChannelDerivativeView dv = ChannelDerivativeView::of(ch, cells);
  const RealInterval d = dv.derivative(1, x);
  EXPECT_TRUE(contains(d, exact_taylor(ch, 1, 0.125, 0)));
  EXPECT_TRUE(contains(d, exact_taylor(ch, 1, 0.125, 1)));
}

TEST(ControlChannels, ZeroChannelAndCellReuse) {
  ControlChannel zero;
  ChannelProducts products;
  const ChannelView view = ChannelView::of(zero, products);
  EXPECT_EQ(zero.degree, 0u);
  EXPECT_EQ(view.value({-0.5, 0.5}), kZero);
  for (const auto& c : view.taylor_coefficients({-0.5, 0.5}, false)) EXPECT_EQ(c, kZero);

  Inputs in(9);
  const ControlChannel ch = random_channel(in, 5);
  ChannelProducts p;
  const ChannelView v = ChannelView::of(ch, p);
  EXPECT_EQ(v.taylor_coefficient(6, {0.1, 0.1}), kZero);
  for (const auto& c : p.cells) EXPECT_FALSE(c.is_set());  // above the degree: no cell read
  const RealInterval first = v.taylor_coefficient(2, {0.1, 0.1});
  // A cell read first by another operation is the one used here: plant a
  // value and see it come back.
  ChannelProducts planted;
  // Index 5 x 6 / 2 + 2 = 17 is cell (5, 2). The channel's own value there is at most about 10 / 6
  // in size, so a 7 can only be the planted one.
  planted.cells[5 * 6 / 2 + 2].set({7.0, 7.0});
  const ChannelView w = ChannelView::of(ch, planted);
  EXPECT_EQ(w.cell(5, 2), (RealInterval{7.0, 7.0}));
  EXPECT_EQ(v.taylor_coefficients({0.1, 0.1}, false)[2], first);
  EXPECT_EQ(v.taylor_coefficient(2, {0.1, 0.1}), first);
}

TEST(ControlChannels, CellCoordinates) {
  const auto lo = controls::cell_coordinate(0, {0.0, 0.0});
  const auto hi = controls::cell_coordinate(31, {1.0, 1.0});
  ASSERT_TRUE(lo && hi);
  // The ends of the step, -1/2 and 1/2, must stay enclosed although the coordinate is clamped to
  // [0, 1] before centring.
  EXPECT_TRUE(lo->lower <= -0.5 && -0.5 <= lo->upper);
  EXPECT_TRUE(hi->lower <= 0.5 && 0.5 <= hi->upper);
  const auto mid = controls::cell_coordinate(5, {0.25, 0.75});
  ASSERT_TRUE(mid);
  EXPECT_TRUE(contains(*mid, Big(5.25) / Big(32.0) - Big(0.5)));
  EXPECT_TRUE(contains(*mid, Big(5.75) / Big(32.0) - Big(0.5)));
  // One case for each refusal: an index above 31, an unordered part, a part below 0 and an
  // infinite end.
  EXPECT_FALSE(controls::cell_coordinate(32, {0.0, 1.0}).has_value());
  EXPECT_FALSE(controls::cell_coordinate(3, {0.75, 0.25}).has_value());
  EXPECT_FALSE(controls::cell_coordinate(3, {-0.25, 0.25}).has_value());
  EXPECT_FALSE(controls::cell_coordinate(3, {0.0, kInf}).has_value());
}

// The degrees 3, 7, 11 and 15 differ by column, so a channel's degree tells which column it came
// from.
ControlColumns random_columns(Inputs& in) {
  ControlColumns input;
  for (std::size_t k = 0; k < 4; ++k) {
    const ControlChannel ch = random_channel(in, 3 + 4 * k);
    for (std::size_t j = 0; j < kChannelTerms; ++j) input.rows[j][k] = ch.coefficients[j];
    input.scalars[k] = 1e-12 * static_cast<double>(k + 1);
  }
  return input;
}

TEST(ValidatedControls, SlotsMarginsAndDerivativeCoefficients) {
  Inputs in(17);
  const ControlColumns input = random_columns(in);
  const auto v = ValidatedControls::build(input);
  ASSERT_TRUE(v.has_value());
  // Slot 1 takes column 2 and slot 2 takes column 1, so their degrees come out as 11 and 7.
  const std::array<std::size_t, 4> column{0, 2, 1, 3};
  for (std::size_t k = 0; k < 4; ++k) {
    const ControlChannel& ch = v->channels[k];
    EXPECT_EQ(ch.degree, 3 + 4 * column[k]);
    for (std::size_t j = 0; j < kChannelTerms; ++j) EXPECT_EQ(ch.coefficients[j], input.rows[j][column[k]]);
    for (std::size_t j = 1; j <= ch.degree; ++j) {
      const RealInterval d = ch.derivative_coefficients[j - 1];
      EXPECT_TRUE(contains(d, Big(static_cast<double>(j)) * Big(ch.coefficients[j].lower))) << k << " " << j;
    }
    for (std::size_t j = ch.degree + 1; j < kChannelTerms; ++j) EXPECT_EQ(ch.derivative_coefficients[j - 1], kZero);
    // The margin holds the column's scalar and 2^-53 of the slope's size.
    const RealInterval m = v->margins[k];
    // With j |c_j| below about 1 and |x| <= 1/2 the slope stays near 2 at most, so its rounding
    // share is about 2.2e-16, far inside the 1e-13 allowed around scalars of 1e-12 and up.
    EXPECT_LE(m.lower, input.scalars[column[k]] + 1e-13);
    EXPECT_GT(m.upper, input.scalars[column[k]]);
    EXPECT_LT(m.upper, input.scalars[column[k]] + 1e-13);
  }

  // The slopes are all zero here: slots 2 and 3 give back their scalars exactly, 0.25 from column
  // 1 and 1.0 from column 3, while slots 0 and 1 are still stepped outward.
  ControlColumns flat;
  flat.scalars = {0.5, 0.25, 0.125, 1.0};
  const auto f = ValidatedControls::build(flat);
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->margins[2], (RealInterval{0.25, 0.25}));
  EXPECT_EQ(f->margins[3], (RealInterval{1.0, 1.0}));
  EXPECT_LT(f->margins[0].lower, 0.5);
  EXPECT_GT(f->margins[1].upper, 0.125);

  // The NaN scalar reaches slot 2's margin directly; the infinite coefficient, row 4 of column 2,
  // reaches slot 1's margin through the derivative term 4 c_4 x^3.
  ControlColumns bad = input;
  bad.scalars[1] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(ValidatedControls::build(bad).has_value());
  bad = input;
  bad.rows[4][2] = {-kInf, kInf};
  EXPECT_FALSE(ValidatedControls::build(bad).has_value());
}

TEST(ValidatedControls, SeededCellsAreReusedAndColumnZeroReads) {
  Inputs in(23);
  const auto v = ValidatedControls::build(random_columns(in));
  ASSERT_TRUE(v.has_value());
  ColumnZeroCells zero_cells;
  // Called for its side effect as well: it fills zero_cells up to slot 1's degree, and the seeding
  // below takes its column-zero values from them.
  const auto at = ControlChannel::value_at_cell(*v, zero_cells, 7, {0.25, 0.5});
  ASSERT_TRUE(at.has_value());
  const auto t = controls::cell_coordinate(7, {0.25, 0.5});
  for (const double ts : {t->lower, t->upper}) {
    Big exact = 0.0;
    for (std::size_t j = 0; j < kChannelTerms; ++j) {
      exact = exact + Big(v->channels[1].coefficients[j].lower) * dsp::testing::pow_int(Big(ts), static_cast<long>(j));
    }
    // The exact value at either end of t, taken with the lower coefficients, may not exceed the
    // upper bound; 1e-300 is slack.
    EXPECT_GE((Big(at->upper) - exact).to_double(), -1e-300);
  }
  // Interval 32 is refused before a cell is read, so zero_cells keeps what the first call left.
  EXPECT_FALSE(ControlChannel::value_at_cell(*v, zero_cells, 32, {0.0, 1.0}).has_value());

  std::array<std::optional<RealInterval>, kChannelTerms> column_zero{};
  for (std::size_t j = 0; j < kChannelTerms; ++j) {
    if (zero_cells[j].is_set()) column_zero[j] = zero_cells[j].value;
  }
  std::array<ChannelProducts, 4> tables{};
  ValidatedControls::seed_products(tables, *v, column_zero);
  for (std::size_t k = 0; k < 4; ++k) {
    for (std::size_t j = 1; j <= v->channels[k].degree; ++j) {
      EXPECT_EQ(tables[k].cells[j * (j + 1) / 2 + 1].value, v->channels[k].derivative_coefficients[j - 1]);
    }
  }
  // A read through the seeded table finds the seeded cells, bit for bit.
  const ChannelView view = ChannelView::of(v->channels[1], tables[1]);
  for (std::size_t j = 0; j <= v->channels[1].degree; ++j) EXPECT_EQ(view.cell(j, 0), zero_cells[j].value);
  // The first seeding set cell (1, 1) of table 0, so a second one meets it at once and stops. The
  // death test runs in a child process, which leaves these tables as they were.
  EXPECT_DEATH(ValidatedControls::seed_products(tables, *v, column_zero), "a Taylor cell is set once");
}

TEST(ControlChannelsDeathTest, DerivativeOrderMustBeOne) {
  ControlChannel ch;
  ch.coefficients[2] = {1.0, 1.0};
  // Set by hand, because the view copies the degree and nothing here calls degree_of.
  ch.degree = 2;
  ChannelDerivativeCells cells;
  const ChannelDerivativeView dv = ChannelDerivativeView::of(ch, cells);
  EXPECT_DEATH(static_cast<void>(dv.derivative(2, {0.0, 0.0})), "first derivative only");
}

TEST(SeriesTerms, ShiftedReadsTheChannel) {
  ControlChannel ch;
  ch.coefficients[0] = {0.5, 0.5};
  ChannelProducts p;
  RealInterval power{1.0, 1.0};
  const ChannelView constant = ChannelView::of(ch, p);
  // A constant's term ignores power, yet power still goes from 1 to 2 to 4 over these two calls,
  // so it is set again below.
  EXPECT_EQ(series_terms::shifted(constant, {0.2, 0.2}, 0, power, {2.0, 2.0}), ch.coefficients[0]);
  EXPECT_EQ(series_terms::shifted(constant, {0.2, 0.2}, 1, power, {2.0, 2.0}), kZero);
  ch.coefficients[1] = {3.0, 3.0};
  ch.degree = 1;
  ChannelProducts q;
  power = {2.0, 2.0};
  // Coefficient 1 is 3 at any x, so the term is 3 x 2 = 6 and power moves on to 2 x 2 = 4. A new
  // view is needed, as the first one still holds degree 0.
  const RealInterval t = series_terms::shifted(ChannelView::of(ch, q), {0.2, 0.2}, 1, power, {2.0, 2.0});
  EXPECT_TRUE(t.lower <= 6.0 && 6.0 <= t.upper);
  EXPECT_TRUE(power.lower <= 4.0 && 4.0 <= power.upper);
}

}  // namespace
}  // namespace qz::synth
