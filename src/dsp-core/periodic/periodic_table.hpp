#pragma once
// PeriodicTable: one period of n samples (n a power of two) as n degree-7
// interpolation pieces. Row e holds the monomial coefficients, in the local
// coordinate t in [0, 1] of cell e, of the polynomial through the samples
// e - 3 .. e + 4 taken cyclically; one row per 64-byte cache line. Built once
// and read-only afterwards. The enclosures answer rigorous questions about
// the piecewise polynomial: one piece over part of its cell, the hull of the
// period, and a phase range given in periods.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "dsp-core/interval/real_interval.hpp"

namespace qz::dsp {

struct alignas(64) PeriodicRow {
  std::array<double, 8> c{};
};

struct PeriodicTable {
  std::vector<PeriodicRow> rows;

  // Monomial coefficients (t^0 to t^7) of the Lagrange basis polynomial of node
  // k over the nodes -3 to 4 (node k at offset k - 3), k in 0 to 7.
  static std::array<double, 8> lagrange_row(std::size_t k);

  // `samples` must hold exactly n values, n a power of two (a programming
  // error that stops the process otherwise).
  static PeriodicTable prepare(std::span<const double> samples, std::size_t n);
};

namespace hull {
// Interval Horner enclosure of one piece over t, a sub-interval of [0, 1].
RealInterval enclose_piece(const PeriodicRow& row, const RealInterval& t) noexcept;
}  // namespace hull

namespace enclosure {

// The union of every piece over [0, 1]; at least one row.
RealInterval hull(std::span<const PeriodicRow> rows);

// Over the cells covered by [start - shift, end - shift] periods, at most
// four pieces (plus the period end).
[[nodiscard]] std::optional<RealInterval> hull_over_range(std::span<const PeriodicRow> rows, double start, double end,
                                                          double shift) noexcept;

// Over the phase range [start, end], crossing at most one period boundary.
[[nodiscard]] std::optional<RealInterval> enclose_turns(std::span<const PeriodicRow> rows, double start,
                                                        double end) noexcept;

}  // namespace enclosure
}  // namespace qz::dsp
