/*
 * Checks the table by its size, a few known values, and the symmetries that follow from the
 * positions of the taps.
 */
#include "dsp-core/sample_sinc/coefficients.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace qz::dsp::sample_sinc {
namespace {

TEST(SincCoefficients, BesselNormaliser) {
  EXPECT_NEAR(coefficients::bessel_series(4.3), 750.4611595631624, 1e-9);
  EXPECT_EQ(coefficients::bessel_series(0.0), 1.0);
}

TEST(SincCoefficients, TableShapeAndTellingValues) {
  const SincTable& t = coefficients::table();
  ASSERT_EQ(t.values.size(), kTableValues);
  // Fails if the vector had to grow past its single reservation.
  EXPECT_EQ(t.values.capacity(), kTableValues);
  const float* r0 = t.row(0, 0);
  EXPECT_EQ(std::max_element(r0, r0 + kTaps) - r0, 31);
  EXPECT_NEAR(r0[31], 0.79999, 1e-4);
  EXPECT_NEAR(r0[30], 0.18636, 1e-4);
  // Taps 30 and 32 lie at -1 and 1, where window and sinc agree exactly.
  EXPECT_EQ(r0[30], r0[32]);
  EXPECT_NEAR(r0[0], 2.0e-5, 0.2e-5);
  // Tap 63 lies at 32 but tap 0 at -31, so the two ends are not mirror images.
  EXPECT_NEAR(r0[63], -1.3e-5, 0.2e-5);
  // Band 32 has half the cutoff of band 0: its centre tap is about 2 x 0.2.
  EXPECT_NEAR(t.row(32, 0)[31], 0.4, 1e-3);
}

TEST(SincCoefficients, RowsAreNormalisedAndSymmetric) {
  const SincTable& t = coefficients::table();
  for (std::size_t c = 0; c < kBands; c += 8) {
    for (std::size_t j = 0; j < kRows; j += 37) {
      double sum = 0.0;
      for (std::size_t k = 0; k < kTaps; ++k) sum += t.row(c, j)[k];
      EXPECT_NEAR(sum, 1.0, 1e-6) << c << " " << j;
    }
    const float* r0 = t.row(c, 0);
    for (std::size_t n = 1; n <= 31; ++n) EXPECT_EQ(r0[31 - n], r0[31 + n]);
    const float* r256 = t.row(c, 256);
    // Row 256 is shifted by half a sample: taps 31 and 32 lie at -0.5 and 0.5, and all 64 taps
    // pair up.
    for (std::size_t n = 0; n < 32; ++n) EXPECT_EQ(r256[31 - n], r256[32 + n]);
    // Row 512 is row 0 moved by one tap (up to the normalisation).
    const float* r512 = t.row(c, 512);
    // Tap k of row 512 lies at k - 32, the position of tap k - 1 in row 0.
    for (std::size_t k = 1; k < kTaps; ++k) EXPECT_NEAR(r512[k], r0[k - 1], 2e-7);
  }
}

}  // namespace
}  // namespace qz::dsp::sample_sinc
