/*
 * Evaluates a step's four interval polynomials by Horner's rule over cells C(j, a) c_j, each
 * computed at its first read and kept in a table the caller owns. Building the controls takes each
 * slot's derivative over the whole step, which gives the margins and, as a by-product, the cells j
 * c_j. Those cells, with the column-zero cells left by slot 1's value reads, can seed fresh
 * product tables. Seeding comes before reads through those tables, since a cell can be set only
 * once.
 */
#include "synth-core/phase_reconstruction/control_channels.hpp"

#include <cmath>

#include "base/check.hpp"
#include "dsp-core/enclosure/packed.hpp"

namespace qz::synth {

using dsp::RealInterval;
namespace iv = dsp::interval;

namespace {

constexpr RealInterval kZero{0.0, 0.0};
constexpr double kHalfUlp = 1.1102230246251565e-16;  // 2^-53

// Pascal's triangle up to row 19, exact in binary64.
constexpr std::array<std::array<double, kChannelTerms>, kChannelTerms> kBinomial = [] {
  std::array<std::array<double, kChannelTerms>, kChannelTerms> t{};
  for (std::size_t j = 0; j < kChannelTerms; ++j) {
    t[j][0] = 1.0;
    for (std::size_t a = 1; a <= j; ++a) t[j][a] = t[j - 1][a - 1] + (a < j ? t[j - 1][a] : 0.0);
  }
  return t;
}();

// Lays the rows of a triangle end to end: row j starts at j (j + 1) / 2, so (5, 2) sits at 15 + 2
// = 17 and the last cell, (19, 19), at 190 + 19 = 209.
constexpr std::size_t product_index(std::uint64_t j, std::uint64_t a) noexcept {
  return static_cast<std::size_t>(a + j * (j + 1) / 2);
}

RealInterval weighted(const std::array<RealInterval, kChannelTerms>& c, std::uint64_t j, std::uint64_t a) noexcept {
  const double b = kBinomial[j][a];
  return iv::mul_skip_zero(c[j], {b, b});
}

}  // namespace

void TaylorCell::set(const RealInterval& v) noexcept {
  QZ_CHECK(state == 0, "a Taylor cell is set once");
  state = 1;
  value = v;
}

// The scan stops before c_0, so a constant channel and an all-zero one both give 0.
std::uint64_t ControlChannel::degree_of(std::span<const RealInterval, kChannelTerms> c) noexcept {
  for (std::uint64_t j = kChannelTerms - 1; j > 0; --j) {
    if (!iv::is_zero(c[j])) return j;
  }
  return 0;
}

ChannelView ChannelView::of(const ControlChannel& channel, ChannelProducts& products) noexcept {
  return {&channel.coefficients, &products, channel.degree};
}

// Whatever the cell already holds wins, seeded or computed. The check a <= j matters beside the
// index bound: (2, 3) would land on 6, the place of (3, 0).
RealInterval ChannelView::cell(std::uint64_t j, std::uint64_t a) const noexcept {
  const std::size_t index = product_index(j, a);
  QZ_CHECK(a <= j && index < kChannelProductCells, "channel product cell %zu must be below 210", index);
  TaylorCell& c = products->cells[index];
  if (!c.is_set()) c.set(weighted(*coefficients, j, a));
  return c.value;
}

RealInterval ChannelView::taylor_coefficient(std::uint64_t a, const RealInterval& x) const noexcept {
  if (a > degree) return kZero;
  RealInterval r = cell(degree, a);
  // The test reads j before the decrement, so the unsigned index runs from degree - 1 down to a
  // and stops, even for a = 0. Degree 3 with a = 1 gives ((3 c_3) x + 2 c_2) x + c_1.
  for (std::uint64_t j = degree; j-- > a;) r = iv::add_skip_zero(iv::mul_skip_zero(r, x), cell(j, a));
  return r;
}

RealInterval ChannelView::value(const RealInterval& x) const noexcept {
  if (degree == 0) return (*coefficients)[0];
  const RealInterval r = taylor_coefficient(0, x);
  return iv::is_zero(r) ? kZero : iv::mul(r, {1.0, 1.0});
}

std::array<RealInterval, kChannelTerms> ChannelView::taylor_coefficients(const RealInterval& x,
                                                                         bool vector) const noexcept {
  std::array<RealInterval, kChannelTerms> out{};
  if (!vector || degree == 0) {
    for (std::uint64_t a = 0; a < kChannelTerms; ++a) out[a] = taylor_coefficient(a, x);
    return out;
  }
  for (std::uint64_t k = 0; k <= degree; ++k) out[k] = cell(degree, k);
  std::array<RealInterval, kChannelTerms> row{};
  // Runs the Horner recurrences of all coefficients side by side. Row m joins only coefficients 0
  // to m, since cell (m, k) needs k <= m; entries above the degree are not written and stay [0,
  // 0].
  for (std::uint64_t m = degree; m-- > 0;) {
    const std::size_t n = static_cast<std::size_t>(m + 1);
    for (std::size_t k = 0; k < n; ++k) row[k] = cell(m, k);
    dsp::packed::evaluate_symmetric(true, x, std::span<const RealInterval>(row).first(n),
                                    std::span<RealInterval>(out).first(n));
  }
  return out;
}

std::array<RealInterval, kChannelTerms> ChannelView::shift_scale(const RealInterval& x, const RealInterval& h,
                                                                 bool vector) const noexcept {
  std::array<RealInterval, kChannelTerms> out{};
  if (degree == 0) {
    out[0] = (*coefficients)[0];
    return out;
  }
  std::array<RealInterval, kChannelTerms> v{};
  if (vector) {
    v = taylor_coefficients(x, true);
  } else {
    for (std::uint64_t i = 0; i < kChannelTerms; ++i) v[i] = taylor_coefficient(i, x);
  }
  // s holds h^i. For p = t^2, x = 0.125 and h = 0.25 the results enclose 0.015625, 0.25 x 0.25 =
  // 0.0625 and 1 x 0.0625.
  RealInterval s{1.0, 1.0};
  for (std::size_t i = 0; i < kChannelTerms; ++i) {
    out[i] = iv::mul_skip_zero(v[i], s);
    s = iv::mul_skip_zero(s, h);
  }
  return out;
}

ChannelDerivativeView ChannelDerivativeView::of(const ControlChannel& channel, ChannelDerivativeCells& cells) noexcept {
  return {&channel.coefficients, &cells, channel.degree};
}

RealInterval ChannelDerivativeView::derivative(std::uint64_t order, const RealInterval& x) const noexcept {
  QZ_CHECK(order == 1, "a channel derivative view reads the first derivative only");
  if (degree < 1) return kZero;
  const auto read = [this](std::uint64_t j) {
    TaylorCell& c = (*cells)[static_cast<std::size_t>(j - 1)];
    if (!c.is_set()) c.set(weighted(*coefficients, j, 1));
    return c.value;
  };
  RealInterval r = read(degree);
  for (std::uint64_t j = degree - 1; j >= 1; --j) r = iv::add_skip_zero(iv::mul_skip_zero(r, x), read(j));
  return r;
}

namespace controls {

std::optional<RealInterval> cell_coordinate(std::uint64_t interval, const RealInterval& part) noexcept {
  const double b = part.lower, c = part.upper;
  if (interval > 31 || !std::isfinite(b) || !std::isfinite(c) || !(0.0 <= b && b <= c && c <= 1.0)) {
    return std::nullopt;
  }
  const double i = static_cast<double>(interval);
  RealInterval u = iv::div(iv::add({i, i}, part), {32.0, 32.0});
  // Outward rounding can carry u just past 0 or 1 at the ends of the step, hence the clamp before
  // centring. Interval 5 with part [0.25, 0.75] gives [5.25, 5.75] / 32 - 0.5, about [-0.336,
  // -0.320].
  if (u.lower < 0.0) u.lower = 0.0;
  if (u.upper < 0.0) u.upper = 0.0;
  if (u.lower > 1.0) u.lower = 1.0;
  if (u.upper > 1.0) u.upper = 1.0;
  return iv::sub(u, {0.5, 0.5});
}

}  // namespace controls

// Horner in column 0, where the weight C(j, 0) is 1. The cells must belong to these controls, as
// one already set is used as it is; a rejected part returns before touching them.
std::optional<RealInterval> ControlChannel::value_at_cell(const ValidatedControls& controls, ColumnZeroCells& cells,
                                                          std::uint64_t interval, const RealInterval& part) noexcept {
  const auto t = controls::cell_coordinate(interval, part);
  if (!t) return std::nullopt;
  const ControlChannel& slot = controls.channels[1];
  const std::uint64_t d = slot.degree;
  QZ_CHECK(d < kChannelTerms, "channel degree %llu must be below 20", static_cast<unsigned long long>(d));
  const auto read = [&](std::uint64_t j) {
    TaylorCell& c = cells[static_cast<std::size_t>(j)];
    if (!c.is_set()) c.set(weighted(slot.coefficients, j, 0));
    return c.value;
  };
  RealInterval r = read(d);
  for (std::uint64_t j = d; j-- > 0;) r = iv::add_skip_zero(iv::mul_skip_zero(r, *t), read(j));
  if (!iv::is_zero(r)) r = iv::mul(r, {1.0, 1.0});
  if (!iv::is_finite(r)) return std::nullopt;
  return r;
}

std::array<RealInterval, kControlSlots> ValidatedControls::compute_margins(
    std::span<const double, kControlSlots> scalars, const RealInterval& x,
    std::span<const ChannelDerivativeView, kControlSlots> views) noexcept {
  std::array<RealInterval, kControlSlots> margins{};
  for (std::size_t k = 0; k < kControlSlots; ++k) {
    const RealInterval g = iv::abs(views[k].derivative(1, x));
    const RealInterval s = RealInterval::point(scalars[k]);
    // Slots 0 and 1 step the bounds outward even for a zero slope; slots 2 and 3 then keep the
    // margin at exactly the scalar.
    if (k < 2) {
      // A NaN bound does not equal itself and leaves e the whole line, so build meets a non-finite
      // margin and returns none.
      RealInterval e = RealInterval::whole();
      if (g.lower == g.lower && g.upper == g.upper)
        e = {iv::step_down(kHalfUlp * g.lower), iv::step_up(kHalfUlp * g.upper)};
      margins[k] = iv::add(s, e);
    } else {
      const RealInterval e = iv::is_zero(g) ? kZero : iv::mul(g, {kHalfUlp, kHalfUlp});
      margins[k] = iv::add_skip_zero(s, e);
    }
  }
  return margins;
}

std::optional<ValidatedControls> ValidatedControls::build(const ControlColumns& input) noexcept {
  static constexpr std::array<std::size_t, kControlSlots> kColumnOfSlot{0, 2, 1, 3};
  ValidatedControls v;
  std::array<double, kControlSlots> scalars{};
  for (std::size_t k = 0; k < kControlSlots; ++k) {
    ControlChannel& ch = v.channels[k];
    for (std::size_t j = 0; j < kChannelTerms; ++j) ch.coefficients[j] = input.rows[j][kColumnOfSlot[k]];
    ch.degree = ControlChannel::degree_of(ch.coefficients);
    ch.derivative_coefficients.fill(kZero);
    scalars[k] = input.scalars[kColumnOfSlot[k]];
  }
  std::array<ChannelDerivativeCells, kControlSlots> cells{};
  std::array<ChannelDerivativeView, kControlSlots> views{};
  for (std::size_t k = 0; k < kControlSlots; ++k) views[k] = ChannelDerivativeView::of(v.channels[k], cells[k]);
  // Has to run before the loop below: the derivative reads fill entries 0 to degree - 1 of the
  // cells, which that loop copies. [-0.5, 0.5] is the whole step, so one margin serves all of it.
  v.margins = compute_margins(scalars, {-0.5, 0.5}, views);
  for (std::size_t k = 0; k < kControlSlots; ++k) {
    for (std::size_t j = 0; j + 1 < kChannelTerms; ++j) {
      if (cells[k][j].is_set()) v.channels[k].derivative_coefficients[j] = cells[k][j].value;
    }
  }
  for (const RealInterval& m : v.margins) {
    if (!iv::is_finite(m)) return std::nullopt;
  }
  return v;
}

// The two loops fill different columns and never meet in a cell, but a table that already holds
// one of these cells stops the program. An empty optional leaves its cell to be computed at first
// read.
void ValidatedControls::seed_products(
    std::span<ChannelProducts, kControlSlots> tables, const ValidatedControls& controls,
    std::span<const std::optional<RealInterval>, kChannelTerms> column_zero) noexcept {
  for (std::size_t k = 0; k < kControlSlots; ++k) {
    const ControlChannel& ch = controls.channels[k];
    for (std::uint64_t j = 1; j <= ch.degree; ++j) {
      tables[k].cells[product_index(j, 1)].set(ch.derivative_coefficients[static_cast<std::size_t>(j - 1)]);
    }
  }
  for (std::uint64_t j = 0; j < kChannelTerms; ++j) {
    if (column_zero[j]) tables[1].cells[product_index(j, 0)].set(*column_zero[j]);
  }
}

namespace series_terms {

RealInterval shifted(const ChannelView& view, const RealInterval& x, std::uint64_t k, RealInterval& power,
                     const RealInterval& step) noexcept {
  RealInterval term = kZero;
  if (view.degree == 0) {
    if (k == 0) term = (*view.coefficients)[0];
  } else {
    term = iv::mul_skip_zero(view.taylor_coefficient(k, x), power);
  }
  // Advances even when the term is zero or the channel constant, so a caller going through k = 0,
  // 1, 2 from power [1, 1] finds step^k ready at each call.
  power = iv::mul_skip_zero(power, step);
  return term;
}

}  // namespace series_terms
}  // namespace qz::synth
