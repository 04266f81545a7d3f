// Binomial coefficients: Pascal's triangle below 20 and the scaled form.
#include <gtest/gtest.h>

#include "synth-core/phase_reconstruction/binomial/coefficients.hpp"

namespace qz::synth {
namespace {

using dsp::RealInterval;

TEST(Binomial, TableIsPascalsTriangleBelowTwenty) {
  EXPECT_EQ(BINOMIAL_TABLE[19][9], 92378u);
  EXPECT_EQ(BINOMIAL_TABLE[19][10], 92378u);
  EXPECT_EQ(BINOMIAL_TABLE[0][0], 1u);
  EXPECT_EQ(BINOMIAL_TABLE[5][7], 0u);
  for (std::size_t n = 0; n < 20; ++n) {
    std::uint64_t row = 0;
    for (std::size_t k = 0; k < 20; ++k) {
      row += BINOMIAL_TABLE[n][k];
      if (k > n) {
        EXPECT_EQ(BINOMIAL_TABLE[n][k], 0u);
      } else {
        EXPECT_EQ(BINOMIAL_TABLE[n][k], BINOMIAL_TABLE[n][n - k]);
      }
    }
    // Row n sums to 2^n, as 1 + 3 + 3 + 1 = 8 for row 3, so a wrong middle entry of an even row
    // shows here though it passes the symmetry check.
    EXPECT_EQ(row, std::uint64_t{1} << n) << n;
  }
}

TEST(Binomial, ScaledMultipliesOutwardAndKeepsZeros) {
  EXPECT_EQ(binomial::scaled({1.0, 1.0}, 5, 7), (RealInterval{0.0, 0.0}));
  EXPECT_EQ(binomial::scaled({0.0, 0.0}, 19, 9), (RealInterval{0.0, 0.0}));
  const RealInterval r = binomial::scaled({0.5, 0.75}, 19, 9);
  // 92378 x 0.5 = 46189 and 92378 x 0.75 = 69283.5, an exact width of 23094.5; the last check
  // leaves 0.1 for outward rounding.
  EXPECT_LE(r.lower, 46189.0);
  EXPECT_GE(r.upper, 69283.5);
  EXPECT_LT(r.upper - r.lower, 23094.6);
}

TEST(BinomialDeathTest, IndicesAboveNineteenStop) {
  EXPECT_DEATH((void)binomial::scaled({1.0, 1.0}, 20, 0), "binomial index");
}

}  // namespace
}  // namespace qz::synth
