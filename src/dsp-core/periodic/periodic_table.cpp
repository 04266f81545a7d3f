/*
 * Turns one period of samples into a degree-7 polynomial per cell and bounds those polynomials
 * with interval arithmetic. prepare combines eight neighbouring samples with the rows of
 * lagrange_row. The range functions then split a phase range at the period boundary, find the
 * cells it touches, evaluate each piece over its part of the cell and unite the results. A range
 * they cannot bound gives an empty result.
 */
#include "dsp-core/periodic/periodic_table.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/check.hpp"
#include "base/convert.hpp"

namespace qz::dsp {

std::array<double, 8> PeriodicTable::lagrange_row(std::size_t k) {
  QZ_CHECK(k <= 7, "Lagrange row index out of range");
  std::array<double, 8> num{};
  num[0] = 1.0;
  double denominator = 1.0;
  for (std::size_t j = 0; j < 8; ++j) {
    if (j == k) continue;
    const double node = static_cast<double>(j) - 3.0;
    // Multiplies the polynomial by (t - node) in place. Going from high to low powers keeps num[m
    // - 1] at its old value until it has been used.
    for (std::size_t m = 7; m >= 1; --m) num[m] = num[m - 1] - node * num[m];
    num[0] = -node * num[0];
    // The offset of 3 cancels in the difference of two nodes, so the plain indices suffice.
    denominator = denominator * (static_cast<double>(k) - static_cast<double>(j));
  }
  for (auto& v : num) v = v / denominator;
  return num;
}

PeriodicTable PeriodicTable::prepare(std::span<const double> samples, std::size_t n) {
  QZ_CHECK(samples.size() == n, "periodic table: the sample list length differs from the table size");
  // The index mask below needs a power of two. Zero is refused here as well, since it has no bit
  // set.
  QZ_CHECK(std::has_single_bit(n), "periodic table: the size must be a power of two");
  std::array<std::array<double, 8>, 8> r;
  for (std::size_t k = 0; k < 8; ++k) r[k] = lagrange_row(k);
  PeriodicTable table;
  table.rows.resize(n);
  for (std::size_t e = 0; e < n; ++e) {
    std::array<double, 8> s;
    for (std::size_t k = 0; k < 8; ++k) {
      // Adding n before subtracting 3 avoids going below zero, and the mask wraps the index. With
      // n = 16, row 0 starts at sample 13.
      const std::size_t index = (e + n - 3 + k) & (n - 1);
      s[k] = samples[index];
    }
    auto& c = table.rows[e].c;
    // At t = 0 the piece equals the sample at offset 0, so it is copied without rounding and the
    // sum starts at j = 1.
    c[0] = s[3];
    for (std::size_t j = 1; j < 8; ++j) {
      double acc = 0.0;
      for (std::size_t k = 0; k < 8; ++k) acc = acc + r[k][j] * s[k];
      c[j] = acc;
    }
  }
  return table;
}

namespace hull {

RealInterval enclose_piece(const PeriodicRow& row, const RealInterval& t) noexcept {
  RealInterval acc = interval::mul(RealInterval::point(row.c[7]), t);
  // Stops at 1 because an unsigned index cannot pass below zero; c[0] is added last, without a
  // multiplication.
  for (std::size_t j = 6; j >= 1; --j) acc = interval::mul(interval::add(acc, RealInterval::point(row.c[j])), t);
  return interval::add(acc, RealInterval::point(row.c[0]));
}

}  // namespace hull

namespace enclosure {

namespace {

// Both comparisons are false for NaN, so NaN comes back unchanged and can be refused later.
double clamp_nan_passing(double v, double lo, double hi) noexcept {
  if (v < lo) return lo;
  if (v > hi) return hi;
  return v;
}

}  // namespace

RealInterval hull(std::span<const PeriodicRow> rows) {
  QZ_CHECK(!rows.empty(), "periodic hull of an empty table");
  RealInterval acc = hull::enclose_piece(rows[0], {0.0, 1.0});
  for (std::size_t i = 1; i < rows.size(); ++i) acc = interval::unite(acc, hull::enclose_piece(rows[i], {0.0, 1.0}));
  return acc;
}

std::optional<RealInterval> hull_over_range(std::span<const PeriodicRow> rows, double start, double end,
                                            double shift) noexcept {
  if (rows.empty()) return std::nullopt;
  const auto n = static_cast<double>(rows.size());
  const RealInterval u = interval::sub({start, end}, RealInterval::point(shift));
  const RealInterval cells = interval::mul(u, RealInterval::point(n));
  const double l = clamp_nan_passing(cells.upper, 0.0, n);
  const double m = clamp_nan_passing(cells.lower, 0.0, n);
  const std::uint64_t top = rows.size() - 1;
  // A position equal to n would index one past the last row, so it is capped to the last cell.
  const std::uint64_t last = std::min(top, base::trunc_saturate<std::uint64_t>(l));
  const std::uint64_t first = std::min(top, base::trunc_saturate<std::uint64_t>(m));
  // Four pieces are the limit, which bounds the work of one call.
  if (last > first + 3) return std::nullopt;

  std::optional<RealInterval> result;
  // With the ends in the wrong order last can be below first; the loop then does not run and the
  // result stays empty.
  for (std::uint64_t j = first; j <= last; ++j) {
    const auto jd = static_cast<double>(j);
    const double lo = (m != m) ? m : std::max(m, jd);
    const double hi = (l != l) ? l : std::min(l, jd + 1.0);
    if (!std::isfinite(lo) || lo > hi || !std::isfinite(hi)) return std::nullopt;
    const RealInterval local = interval::clamp_unit(interval::sub({lo, hi}, RealInterval::point(jd)));
    const RealInterval e = hull::enclose_piece(rows[j], local);
    result = result ? interval::unite(*result, e) : e;
  }
  // The end of the period is also the start of the next one, so the value of row 0 at t = 0
  // belongs to the range.
  if (n <= l) {
    const RealInterval e = hull::enclose_piece(rows[0], {0.0, 0.0});
    result = result ? interval::unite(*result, e) : e;
  }
  return result;
}

std::optional<RealInterval> enclose_turns(std::span<const PeriodicRow> rows, double a, double b) noexcept {
  const double c = std::floor(a), d = std::floor(b);
  if (c == d) return hull_over_range(rows, a, b, c);
  // Splits at the boundary d. For 0.9 to 1.1 the parts are 0.9 to 1 with shift 0, and 1 to 1.1
  // with shift 1. NaN fails these comparisons and gives no result.
  if (d - c == 1.0 && std::isfinite(a) && a <= d && std::isfinite(d) && std::isfinite(b)) {
    const auto r1 = hull_over_range(rows, a, d, c);
    const auto r2 = hull_over_range(rows, d, b, d);
    if (r1 && r2) return interval::unite(*r1, *r2);
  }
  return std::nullopt;
}

}  // namespace enclosure
}  // namespace qz::dsp
