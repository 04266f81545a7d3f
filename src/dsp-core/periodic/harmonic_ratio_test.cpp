/*
 * Checks the harmonic rows against long double values, and the moment error radius for its floor,
 * its growth with each input and its overflow.
 */
#include "dsp-core/periodic/harmonic_ratio.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace qz::dsp {
namespace {

TEST(HarmonicRatio, RowsEncloseMultiplesOfTwoPi) {
  EXPECT_TRUE(harmonic::ratio_rows(0, {6.0, 7.0}).empty());
  const double pi_lo = 3.141592653589793;
  // pi_lo lies just below pi, so the upper end steps it up before doubling; otherwise 2 pi could
  // fall outside.
  const RealInterval omega{interval::step_down(2 * pi_lo), interval::step_up(2 * interval::step_up(pi_lo))};
  const auto rows = harmonic::ratio_rows(5, omega);
  ASSERT_EQ(rows.size(), 5u);
  const long double two_pi = 6.283185307179586476925286766559L;
  for (std::size_t k = 1; k <= 5; ++k) {
    const auto& row = rows[k - 1];
    const long double kw = two_pi * k;
    EXPECT_LE(row[0].lower, kw);
    EXPECT_GE(row[0].upper, kw);
    for (std::size_t n = 1; n <= 23; ++n) {
      const long double want = kw * kw / static_cast<long double>(n * (n + 1));
      EXPECT_LE(row[n].lower, want) << k << " " << n;
      EXPECT_GE(row[n].upper, want) << k << " " << n;
      // A hugely wide row would also enclose the value, so the relative width is limited too.
      EXPECT_LT((row[n].upper - row[n].lower) / row[n].lower, 1e-14);
    }
  }
  const auto nan_rows = harmonic::ratio_rows(1, {std::nan(""), 1.0});
  EXPECT_EQ(nan_rows[0][0], RealInterval::whole());
  EXPECT_EQ(nan_rows[0][5], RealInterval::whole());
}

TEST(MomentErrorRadius, FloorsAndMonotonicity) {
  const double floor = 0x1p-1067;
  EXPECT_EQ(bernstein::moment_error_radius(0, 0, 0, 0, 0, 0), floor);
  // With e and f zero the other inputs drop out, and the floor comes back exactly because add_up
  // skips zero operands.
  EXPECT_EQ(bernstein::moment_error_radius(3, 2, 1, 5, 0, 0), floor);
  const double base = bernstein::moment_error_radius(1, 1, 1e-3, 1e-4, 1e-3, 0.5);
  EXPECT_GT(base, 0.5 * (1e-3 + 0x1p-47));
  const double inputs[6] = {1, 1, 1e-3, 1e-4, 1e-3, 0.5};
  for (int i = 0; i < 6; ++i) {
    double v[6];
    std::copy(inputs, inputs + 6, v);
    v[i] *= 2;
    EXPECT_GE(bernstein::moment_error_radius(v[0], v[1], v[2], v[3], v[4], v[5]), base) << i;
  }
  // b c overflows to infinity and stays there through the sums, which is still an upper bound,
  // whereas NaN would not be.
  EXPECT_TRUE(std::isinf(bernstein::moment_error_radius(1e300, 1e300, 1e300, 0, 0, 1e300)));
}

}  // namespace
}  // namespace qz::dsp
