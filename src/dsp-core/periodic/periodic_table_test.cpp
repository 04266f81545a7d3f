/*
 * Checks the interpolation pieces at their sample points and the enclosures on a sampled sine,
 * whose values are known at any phase. The last test confirms that a wrong sample count stops the
 * process.
 */
#include "dsp-core/periodic/periodic_table.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace qz::dsp {
namespace {

std::vector<double> sine_period(std::size_t n) {
  std::vector<double> s(n);
  for (std::size_t i = 0; i < n; ++i)
    s[i] = std::sin(6.283185307179586 * static_cast<double>(i) / static_cast<double>(n));
  return s;
}

// Each basis polynomial must be 1 at its own node and 0 at the other seven.
TEST(PeriodicTable, LagrangeRowsInterpolateTheirNodes) {
  for (std::size_t k = 0; k < 8; ++k) {
    const auto row = PeriodicTable::lagrange_row(k);
    for (int node = -3; node <= 4; ++node) {
      double v = 0, t = 1;
      for (double c : row) {
        v += c * t;
        t *= node;
      }
      EXPECT_NEAR(v, node == static_cast<int>(k) - 3 ? 1.0 : 0.0, 1e-12) << k << " " << node;
    }
  }
}

TEST(PeriodicTable, RowsReadCyclicSamples) {
  const std::vector<double> ones(8, 1.0);
  const auto flat = PeriodicTable::prepare(ones, 8);
  for (const auto& row : flat.rows) {
    EXPECT_EQ(row.c[0], 1.0);
    // For equal samples the basis polynomials add up to 1, so the higher coefficients cancel up to
    // rounding.
    for (std::size_t j = 1; j < 8; ++j) EXPECT_LT(std::abs(row.c[j]), 1e-15);
  }
  std::vector<double> s(16);
  for (std::size_t i = 0; i < 16; ++i) s[i] = static_cast<double>(i * i % 7);
  const auto t = PeriodicTable::prepare(s, 16);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(t.rows.data()) % 64, 0u);
  for (std::size_t e = 0; e < 16; ++e) {
    double at1 = 0;
    // The sum of the coefficients is the value at t = 1, which must meet the next sample; the last
    // row wraps round to sample 0.
    for (double c : t.rows[e].c) at1 += c;
    EXPECT_EQ(t.rows[e].c[0], s[e]);
    EXPECT_NEAR(at1, s[(e + 1) % 16], 1e-12) << e;  // row 0 reads samples 13, 14, 15, 0 to 4
  }
}

TEST(PeriodicTable, EnclosuresOfPiecesRangesAndHull) {
  const auto samples = sine_period(16);
  const auto t = PeriodicTable::prepare(samples, 16);
  // Phase 0.25 of 16 cells is the start of cell 4, so the range is a single point at sample 4.
  const auto quarter = enclosure::enclose_turns(t.rows, 0.25, 0.25);
  ASSERT_TRUE(quarter);
  EXPECT_LE(quarter->lower, samples[4]);
  EXPECT_GE(quarter->upper, samples[4]);
  EXPECT_LT(quarter->upper - quarter->lower, 1e-12);

  const auto across = enclosure::enclose_turns(t.rows, 0.9, 1.1);
  ASSERT_TRUE(across);
  EXPECT_LE(across->lower, std::sin(6.283185307179586 * 0.9));
  EXPECT_GE(across->upper, std::sin(6.283185307179586 * 0.1));
  // No result for, in turn, two boundaries crossed, eight cells covered, ends in the wrong order
  // and a NaN start.
  EXPECT_FALSE(enclosure::enclose_turns(t.rows, 0.9, 2.1));
  EXPECT_FALSE(enclosure::enclose_turns(t.rows, 0.0, 0.5));
  EXPECT_FALSE(enclosure::enclose_turns(t.rows, 0.3, 0.2));
  EXPECT_FALSE(enclosure::enclose_turns(t.rows, std::nan(""), 0.2));
  // Moves a range two cells wide along the table in steps of one cell.
  for (double start = 0.0; start < 0.875; start += 0.0625) {
    EXPECT_TRUE(enclosure::enclose_turns(t.rows, start, start + 0.125)) << start;
  }
  // Reaching the period end includes piece 0 at t = 0.
  const auto end = enclosure::hull_over_range(t.rows, 0.95, 1.0, 0.0);
  ASSERT_TRUE(end);
  // The sine rises from about -0.31 to 0 here; the slack leaves room for interval overestimation.
  EXPECT_LE(end->upper, 0.0 + 1e-9 + 0.32);
  EXPECT_GE(end->upper, t.rows[0].c[0]);

  const RealInterval h = enclosure::hull(t.rows);
  // Samples 12 and 4 are the extremes -1 and 1, so the hull must reach both.
  EXPECT_LE(h.lower, -1.0);
  EXPECT_GE(h.upper, 1.0);
  EXPECT_LT(h.upper, 1.1);
  const RealInterval piece = hull::enclose_piece(t.rows[3], {0.0, 0.0});
  EXPECT_LE(piece.lower, samples[3]);
  EXPECT_GE(piece.upper, samples[3]);
}

TEST(PeriodicTableDeathTest, LengthMismatchStops) {
  const std::vector<double> s(7, 0.0);
  EXPECT_DEATH(PeriodicTable::prepare(s, 8), "differs from the table size");
}

}  // namespace
}  // namespace qz::dsp
