#pragma once
// The small fixed steps the certified series and moment routines repeat:
// periodic Taylor batches (a row of 25 coefficients clamped into their
// bound boxes), the fixed midpoint basis of the 20-node stencil, the term
// generators the series loops iterate over, and the cubic helpers with the
// packed sine read. All interval results round outward; nothing allocates.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "base/check.hpp"
#include "dsp-core/interval/real_interval.hpp"
#include "dsp-core/reconstruction/interpolation.hpp"

namespace qz::synth {

inline constexpr std::size_t kTaylorBatchTerms = 25;

struct TaylorBatchRow {
  std::uint8_t constant = 0;
  // Bound F of coefficient i: the box [-F, F]; negative or NaN: unbounded.
  std::array<double, kTaylorBatchTerms> bounds{};
};

struct TaylorBatch {
  bool present = false;
  std::array<dsp::RealInterval, kTaylorBatchTerms> coefficients{};

  friend bool operator==(const TaylorBatch&, const TaylorBatch&) = default;
};

using TaylorCoefficientRow = std::array<dsp::RealInterval, kTaylorBatchTerms>;

namespace taylor_batch {

TaylorBatch constant_row(const dsp::RealInterval& constant, const TaylorBatchRow& row) noexcept;

// Row r of the rows: the constant's copies for a constant row; absent when
// a coefficient bound is not finite; else each coefficient clamped into its
// box. r must be below the row count.
template <std::size_t N>
TaylorBatch bounded_row(std::span<const TaylorBatchRow, N> rows, const dsp::RealInterval& constant,
                        std::span<const TaylorCoefficientRow, N> coefficient_rows, std::size_t r) noexcept;

TaylorBatch bounded_row1(std::span<const TaylorBatchRow, 1> rows, const dsp::RealInterval& constant,
                         std::span<const TaylorCoefficientRow, 1> coefficient_rows, std::size_t r) noexcept;
TaylorBatch bounded_row2(std::span<const TaylorBatchRow, 2> rows, const dsp::RealInterval& constant,
                         std::span<const TaylorCoefficientRow, 2> coefficient_rows, std::size_t r) noexcept;
TaylorBatch bounded_row3(std::span<const TaylorBatchRow, 3> rows, const dsp::RealInterval& constant,
                         std::span<const TaylorCoefficientRow, 3> coefficient_rows, std::size_t r) noexcept;
TaylorBatch bounded_row4(std::span<const TaylorBatchRow, 4> rows, const dsp::RealInterval& constant,
                         std::span<const TaylorCoefficientRow, 4> coefficient_rows, std::size_t r) noexcept;

}  // namespace taylor_batch

namespace midpoint_basis {

inline constexpr std::size_t kNodes = 20;

// The 20 point coefficients (powers 0 to 19 of the offset from the
// stencil's midpoint) of the cardinal polynomial of node a on the nodes
// k - 9.5; each coefficient passes the finite-ordered check.
std::array<dsp::RealInterval, kNodes> row(std::size_t a) noexcept;

}  // namespace midpoint_basis

namespace series_terms {

// coefficients[k] x power, then power x= step.
dsp::RealInterval power9(std::span<const dsp::RealInterval, 9> coefficients, std::size_t k, dsp::RealInterval& power,
                         const dsp::RealInterval& step) noexcept;
dsp::RealInterval power20(std::span<const dsp::RealInterval, 20> coefficients, std::size_t k, dsp::RealInterval& power,
                          const dsp::RealInterval& step) noexcept;

// S (Y^(k+1) - X^(k+1)) / (k + 1) from the running powers, which then
// advance by X and Y.
dsp::RealInterval power_moment(const dsp::RealInterval& s, const dsp::RealInterval& x, const dsp::RealInterval& y,
                               std::size_t k, dsp::RealInterval& x_power, dsp::RealInterval& y_power) noexcept;

// start + sum over i of series[i] x matrix[k][i], in order of i.
dsp::RealInterval projection_row(const dsp::RealInterval& start, std::span<const dsp::RealInterval, 24> series,
                                 std::span<const std::array<dsp::RealInterval, 24>, 8> matrix, std::size_t k) noexcept;

// Value i = start + sum over j of basis[k][j] x column[j][i].
std::array<dsp::RealInterval, 24> basis_rows(const dsp::RealInterval& start,
                                             std::span<const std::array<dsp::RealInterval, 8>, 8> basis,
                                             std::span<const std::array<dsp::RealInterval, 24>, 8> column,
                                             std::size_t k) noexcept;

// [a, b] x weight ([0, 0] when b or the weight's upper end is 0), both ends
// held to [0, 0.125].
dsp::RealInterval mass_weight(const dsp::RealInterval& ab, const dsp::RealInterval& weight) noexcept;

// The lower end of 8 [a, b] (ends stepped outward) x s, stepped down.
double allowance_low(const dsp::RealInterval& ab, double s) noexcept;

// The upper end of [x_k, x_k] + [y_k, y_k]; a NaN lane is the whole line.
double panel_end(std::span<const double, 8> x, std::span<const double, 8> y, std::size_t k) noexcept;

struct CardinalTurns {
  dsp::RealInterval turns;
  std::array<std::array<double, 2>, 3> companions{};
};
// value_k + rate_k / (2 pi), with the entry's three companion pairs.
CardinalTurns cardinal_turns(std::span<const double, 20> values, std::span<const double, 20> rates,
                             std::span<const std::array<std::array<double, 2>, 3>, 20> companions,
                             std::size_t k) noexcept;

// The common value of entries k, k + 5, ..., k + 95 when all are equal and
// none is NaN.
std::optional<double> constant_column(std::span<const double, 100> table, std::size_t k) noexcept;

dsp::RealInterval history_moment(std::span<const dsp::RealInterval, 32> history, std::size_t offset,
                                 std::size_t k) noexcept;

struct Bilinear {
  dsp::RealInterval value;
  dsp::RealInterval inner;
};
// inner = (p2 w3 + p0 w2) w1; value = ((p3 w6 + p1 w5) w4 + inner) 2 w0.
Bilinear bilinear(std::span<const dsp::RealInterval, 4> p, std::span<const double, 7> w) noexcept;

}  // namespace series_terms

namespace cubic {

using Cubic = std::array<double, 4>;

// p(e + a u) as a cubic in u, in plain binary64.
Cubic reexpand(const Cubic& p, double origin, double scale) noexcept;

}  // namespace cubic

namespace packed_sine {

// sin(2 pi x) from the 1024-segment cubic table; 0 for a non-finite x.
double value(const dsp::SineCubicTable& table, double x) noexcept;

}  // namespace packed_sine
}  // namespace qz::synth
