/*
 * Supplies the small steps of interval series work: clamping coefficient rows into bound boxes,
 * producing series terms, accumulating matrix products, and evaluating cubics in plain doubles.
 * The functions keep no changing state of their own. Running powers live in the caller's variables
 * and advance with each call, so a series loop must start them correctly and step k upwards from
 * 0. Row and entry indices go through QZ_CHECK before they are used.
 */
#include "synth-core/phase_reconstruction/taylor_batch.hpp"

#include <cmath>
#include <limits>
#include <numbers>

#include "dsp-core/interval/helpers.hpp"
#include "synth-core/phase_reconstruction/midpoint_basis.hpp"

namespace qz::synth {

using dsp::RealInterval;
namespace iv = dsp::interval;

namespace taylor_batch {

TaylorBatch constant_row(const RealInterval& constant, const TaylorBatchRow& row) noexcept {
  TaylorBatch batch;
  // A row not flagged constant yields an absent batch. For a flagged one the bounds are ignored
  // and the constant is copied unclamped.
  if (row.constant == 0) return batch;
  batch.present = true;
  batch.coefficients.fill(constant);
  return batch;
}

template <std::size_t N>
TaylorBatch bounded_row(std::span<const TaylorBatchRow, N> rows, const RealInterval& constant,
                        std::span<const TaylorCoefficientRow, N> coefficient_rows, std::size_t r) noexcept {
  QZ_CHECK(r < N, "Taylor batch row %zu must be below %zu", r, N);
  const TaylorBatchRow& row = rows[r];
  if (row.constant != 0) return constant_row(constant, row);
  const TaylorCoefficientRow& c = coefficient_rows[r];
  TaylorBatch batch;
  // All coefficients are tested before any is written, so one infinite or NaN end makes the whole
  // batch absent instead of partly filled.
  for (const RealInterval& x : c) {
    if (!std::isfinite(x.lower) || !std::isfinite(x.upper)) return batch;
  }
  batch.present = true;
  for (std::size_t i = 0; i < kTaylorBatchTerms; ++i) {
    const double f = row.bounds[i];
    // The negated comparison also catches NaN, which a test for f < 0 would miss. A bound of 0 is
    // a real box and pins the coefficient to 0.
    if (!(f >= 0.0)) {
      batch.coefficients[i] = RealInterval::whole();
      continue;
    }
    // With f = 2, [-3, 1.5] becomes [-2, 1.5], and [3, 5], wholly outside the box, collapses to
    // [2, 2]. Clamping both ends by the same rising function keeps them in order.
    const auto clamp = [f](double v) { return v < -f ? -f : (v > f ? f : v); };
    batch.coefficients[i] = {clamp(c[i].lower), clamp(c[i].upper)};
  }
  return batch;
}

// The header declares the template without its body, so these wrappers are how other files get an
// instantiation. A new row count needs a wrapper of its own.
TaylorBatch bounded_row1(std::span<const TaylorBatchRow, 1> rows, const RealInterval& constant,
                         std::span<const TaylorCoefficientRow, 1> coefficient_rows, std::size_t r) noexcept {
  return bounded_row<1>(rows, constant, coefficient_rows, r);
}
TaylorBatch bounded_row2(std::span<const TaylorBatchRow, 2> rows, const RealInterval& constant,
                         std::span<const TaylorCoefficientRow, 2> coefficient_rows, std::size_t r) noexcept {
  return bounded_row<2>(rows, constant, coefficient_rows, r);
}
TaylorBatch bounded_row3(std::span<const TaylorBatchRow, 3> rows, const RealInterval& constant,
                         std::span<const TaylorCoefficientRow, 3> coefficient_rows, std::size_t r) noexcept {
  return bounded_row<3>(rows, constant, coefficient_rows, r);
}
TaylorBatch bounded_row4(std::span<const TaylorBatchRow, 4> rows, const RealInterval& constant,
                         std::span<const TaylorCoefficientRow, 4> coefficient_rows, std::size_t r) noexcept {
  return bounded_row<4>(rows, constant, coefficient_rows, r);
}

}  // namespace taylor_batch

namespace midpoint_basis {
namespace {

// Each coefficient is the binary64 nearest to its exact rational value.
constexpr std::array<std::array<double, kNodes>, kNodes> kTable{{
#include "synth-core/phase_reconstruction/midpoint_basis_table.inc"
}};

}  // namespace

std::array<RealInterval, kNodes> row(std::size_t a) noexcept {
  QZ_CHECK(a < kNodes, "midpoint basis row %zu must be below 20", a);
  std::array<RealInterval, kNodes> out{};
  // Both ends take the same table entry, so the interval is a single point and does not cover the
  // rounding of the entry itself.
  for (std::size_t i = 0; i < kNodes; ++i) out[i] = make(kTable[a][i], kTable[a][i]);
  return out;
}

}  // namespace midpoint_basis

namespace series_terms {
namespace {

// The term is formed before the power advances, so the caller's power must hold step^k on entry.
// Starting from [1, 1], calls with k = 0, 1, 2 enclose c0, c1 x step and c2 x step^2. Skipping or
// repeating a k would pair a coefficient with the wrong power.
template <std::size_t N>
RealInterval power_term(std::span<const RealInterval, N> coefficients, std::size_t k, RealInterval& power,
                        const RealInterval& step) noexcept {
  QZ_CHECK(k < N, "series term %zu must be below %zu", k, N);
  const RealInterval term = iv::mul_skip_zero(coefficients[k], power);
  power = iv::mul_skip_zero(power, step);
  return term;
}

}  // namespace

RealInterval power9(std::span<const RealInterval, 9> coefficients, std::size_t k, RealInterval& power,
                    const RealInterval& step) noexcept {
  return power_term<9>(coefficients, k, power, step);
}

RealInterval power20(std::span<const RealInterval, 20> coefficients, std::size_t k, RealInterval& power,
                     const RealInterval& step) noexcept {
  return power_term<20>(coefficients, k, power, step);
}

// At k = 0 the running powers must already be X and Y, not 1. With S = 1, X = 1 and Y = 3, the
// first call gives (3 - 1) / 1 = 2 and leaves powers 1 and 9; the second gives (9 - 1) / 2 = 4.
RealInterval power_moment(const RealInterval& s, const RealInterval& x, const RealInterval& y, std::size_t k,
                          RealInterval& x_power, RealInterval& y_power) noexcept {
  const double n = static_cast<double>(k + 1);
  const RealInterval e = iv::div(iv::sub(y_power, x_power), {n, n});
  const RealInterval term = iv::mul_skip_zero(e, s);
  x_power = iv::mul_skip_zero(x_power, x);
  y_power = iv::mul_skip_zero(y_power, y);
  return term;
}

RealInterval projection_row(const RealInterval& start, std::span<const RealInterval, 24> series,
                            std::span<const std::array<RealInterval, 24>, 8> matrix, std::size_t k) noexcept {
  QZ_CHECK(k < 8, "projection row %zu must be below 8", k);
  RealInterval acc = start;
  // Each interval addition may widen the result, so changing the order of the sum can change its
  // ends.
  for (std::size_t i = 0; i < 24; ++i) acc = iv::add_skip_zero(acc, iv::mul_skip_zero(series[i], matrix[k][i]));
  return acc;
}

std::array<RealInterval, 24> basis_rows(const RealInterval& start,
                                        std::span<const std::array<RealInterval, 8>, 8> basis,
                                        std::span<const std::array<RealInterval, 24>, 8> column,
                                        std::size_t k) noexcept {
  QZ_CHECK(k < 8, "basis row %zu must be below 8", k);
  std::array<RealInterval, 24> out{};
  for (std::size_t i = 0; i < 24; ++i) {
    RealInterval acc = start;
    // Row k of basis is combined with column i of column, and each i restarts from start, so the
    // 24 results are independent of each other.
    for (std::size_t j = 0; j < 8; ++j) acc = iv::add_skip_zero(acc, iv::mul_skip_zero(basis[k][j], column[j][i]));
    out[i] = acc;
  }
  return out;
}

RealInterval mass_weight(const RealInterval& ab, const RealInterval& weight) noexcept {
  RealInterval r{0.0, 0.0};
  if (ab.upper != 0.0 && weight.upper != 0.0) r = iv::mul(ab, weight);
  // With ab = [0.25, 0.5] and weight = [0.2, 0.3] the product is about [0.05, 0.15], and the upper
  // end is cut to 0.125.
  const auto clamp = [](double v) { return v < 0.0 ? 0.0 : (v > 0.125 ? 0.125 : v); };
  return {clamp(r.lower), clamp(r.upper)};
}

double allowance_low(const RealInterval& ab, double s) noexcept {
  const double p = 8.0 * ab.lower, q = 8.0 * ab.upper;
  // False when an end is NaN as well as when the ends are reversed. Minus infinity is the answer
  // then, since it is a lower bound for anything.
  if (!(p <= q)) return -std::numeric_limits<double>::infinity();
  const double lo = iv::step_down(p), hi = iv::step_up(q);
  // Both products are needed because s may be negative: for [1, 2] and s = -1 they are about -8
  // and -16, and the smaller comes from the upper end.
  const double a = lo * s, b = hi * s;
  // Catches a NaN s and products of zero with infinity, which the comparison below could not
  // order.
  if (a != a || b != b) return -std::numeric_limits<double>::infinity();
  return iv::step_down(a < b ? a : b);
}

double panel_end(std::span<const double, 8> x, std::span<const double, 8> y, std::size_t k) noexcept {
  QZ_CHECK(k < 8, "panel lane %zu must be below 8", k);
  return iv::add(RealInterval::point(x[k]), RealInterval::point(y[k])).upper;
}

CardinalTurns cardinal_turns(std::span<const double, 20> values, std::span<const double, 20> rates,
                             std::span<const std::array<std::array<double, 2>, 3>, 20> companions,
                             std::size_t k) noexcept {
  QZ_CHECK(k < 20, "cardinal entry %zu must be below 20", k);
  // 2 pi lies between the binary64 nearest to it and the next one up.
  constexpr RealInterval kTwoPi{2.0 * std::numbers::pi, iv::step_up(2.0 * std::numbers::pi)};
  CardinalTurns out;
  // Dividing by an enclosure of 2 pi, not by its rounded value, carries the error of pi into the
  // result. A rate near 6.2832 adds about one turn to the value.
  out.turns = iv::add(RealInterval::point(values[k]), iv::div(RealInterval::point(rates[k]), kTwoPi));
  out.companions = companions[k];
  return out;
}

std::optional<double> constant_column(std::span<const double, 100> table, std::size_t k) noexcept {
  QZ_CHECK(k < 5, "constant column %zu must be below 5", k);
  const double v = table[k];
  // Only NaN differs from itself. Checking the first entry is enough, as a later NaN fails the
  // equality test in the loop.
  if (v != v) return std::nullopt;
  // The table is walked as 20 rows of 5: k = 2 visits entries 2, 7, 12 and so on to 97.
  for (std::size_t i = k; i < 100; i += 5) {
    if (!(table[i] == v)) return std::nullopt;
  }
  return v;
}

RealInterval history_moment(std::span<const RealInterval, 32> history, std::size_t offset, std::size_t k) noexcept {
  // The sum is checked, not each part, so a valid k can still fail with a large offset.
  QZ_CHECK(offset + k < 32, "moment history entry %zu must be below 32", offset + k);
  return history[offset + k];
}

// inner is the share of p0 and p2, and it is returned next to the full value it feeds. With all p
// and w equal to 1, inner is 2, outer is 2 + 2 = 4 and value is 8.
Bilinear bilinear(std::span<const RealInterval, 4> p, std::span<const double, 7> w) noexcept {
  const auto pt = [](double v) { return RealInterval::point(v); };
  const RealInterval inner = iv::mul(iv::add(iv::mul(p[2], pt(w[3])), iv::mul(p[0], pt(w[2]))), pt(w[1]));
  const RealInterval outer =
      iv::add(iv::mul(iv::add(iv::mul(p[3], pt(w[6])), iv::mul(p[1], pt(w[5]))), pt(w[4])), inner);
  return {iv::mul(iv::mul(outer, pt(2.0)), pt(w[0])), inner};
}

}  // namespace series_terms

namespace cubic {

// Coefficient m of the result is the m-th derivative of p at e, divided by m! and scaled by a^m.
// For p(x) = x^2 with e = 1 and a = 2, the result is {1, 4, 4, 0}, which is (1 + 2u)^2.
Cubic reexpand(const Cubic& p, double e, double a) noexcept {
  const double value = ((p[3] * e + p[2]) * e + p[1]) * e + p[0];
  const double d1 = (p[1] + 2.0 * p[2] * e + 3.0 * p[3] * e * e) * a;
  const double d2 = (p[2] + 3.0 * p[3] * e) * (a * a);
  const double d3 = p[3] * (a * a * a);
  return {value, d1, d2, d3};
}

}  // namespace cubic

namespace packed_sine {

double value(const dsp::SineCubicTable& table, double x) noexcept {
  if (!std::isfinite(x)) return 0.0;
  double f = (x - std::floor(x)) * 1024.0;
  // A tiny negative x has a fraction that rounds up to 1, so f reaches 1024; it wraps to row 0,
  // the start of the next period.
  if (f >= 1024.0) f = 0.0;
  const double clamped = f > 0.0 ? f : 0.0;
  // For x = 1.25 the fraction 0.25 gives f = 256, so row 256 is read with u = 0 and the result is
  // its c[0].
  const auto k = static_cast<std::size_t>(clamped);
  QZ_CHECK(k < 1024, "packed sine row %zu must be below 1024", k);
  const double u = f - static_cast<double>(k);
  const auto& c = table.coefficients[k];
  return ((c[3] * u + c[2]) * u + c[1]) * u + c[0];
}

}  // namespace packed_sine
}  // namespace qz::synth
