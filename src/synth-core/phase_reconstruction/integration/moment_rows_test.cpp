// Moment rows and cardinal bounds of one step: shortcuts for constant and
// affine channels, the midpoint-basis coefficients of a polynomial
// trajectory, and the refusal of non-finite samples.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "synth-core/phase_reconstruction/integration/moment_rows.hpp"

namespace qz::synth {
namespace {

using dsp::RealInterval;

constexpr double kTwoPi = 6.283185307179586;

ChannelSamples constants(const std::array<double, 5>& c) {
  ChannelSamples s;
  for (auto& row : s.rows) row = c;
  return s;
}

bool holds(const RealInterval& x, double v) { return x.lower <= v && v <= x.upper; }

TEST(MomentRows, ConstantChannelsFillCoefficientZeroOnly) {
  const ChannelSamples s = constants({0.25, 3.0, -1.5, 0.125, 2.0});
  const auto b = cardinal::bounds(s);
  ASSERT_TRUE(b);
  for (const bool flag : b->constant) EXPECT_TRUE(flag);
  const auto rows = MomentRows::build(*b);
  ASSERT_TRUE(rows);
  EXPECT_TRUE(holds(rows->rows[0][0], 0.25 + 3.0 / kTwoPi));
  EXPECT_EQ(rows->rows[0][1], (RealInterval{2.0, 2.0}));
  EXPECT_EQ(rows->rows[0][2], (RealInterval{-1.5, -1.5}));
  EXPECT_EQ(rows->rows[0][3], (RealInterval{0.125, 0.125}));
  for (std::size_t k = 1; k < kChannelNodes; ++k) {
    for (const RealInterval& x : rows->rows[k]) EXPECT_EQ(x, (RealInterval{0.0, 0.0})) << k;
  }
  // The errors: zero for channels 4, 2 and 3; for the phase column only the
  // rounding of c1 / 2 pi and of the sum.
  EXPECT_EQ(b->errors[1], 0.0);
  EXPECT_EQ(b->errors[2], 0.0);
  EXPECT_EQ(b->errors[3], 0.0);
  EXPECT_GT(b->errors[0], 0.0);
  EXPECT_LT(b->errors[0], 4 * 0x1p-53 * (0.25 + 3.0 / kTwoPi));
}

TEST(MomentRows, AnAffinePhaseGivesItsMidpointValueAndSlope) {
  ChannelSamples s = constants({0.0, 1.0, 0.0, 0.0, 0.0});
  s.affine = true;
  s.slope = 0.75;
  for (std::size_t j = 0; j < kChannelNodes; ++j) s.rows[j][0] = 0.5 + 0.75 * (static_cast<double>(j) - 9.0);
  const auto b = cardinal::bounds(s);
  ASSERT_TRUE(b);
  EXPECT_FALSE(b->constant[0]);
  const auto rows = MomentRows::build(*b);
  ASSERT_TRUE(rows);
  EXPECT_TRUE(holds(rows->rows[0][0], 0.5 + 0.375 + 1.0 / kTwoPi));
  EXPECT_EQ(rows->rows[1][0], (RealInterval{0.75, 0.75}));
  for (std::size_t k = 2; k < kChannelNodes; ++k) EXPECT_EQ(rows->rows[k][0], (RealInterval{0.0, 0.0})) << k;
  EXPECT_LT(b->errors[0], 1e-14);
}

TEST(MomentRows, APolynomialChannelComesOutInPowersOfTheOffsetFromTheMidpoint) {
  // Channel 2 follows 0.3 + 0.2 t - 0.05 t^2 (t the node position), which
  // about t = 1/2 reads 0.3875 + 0.15 u - 0.05 u^2.
  ChannelSamples s = constants({0.0, 0.0, 0.0, 0.0, 0.0});
  for (std::size_t j = 0; j < kChannelNodes; ++j) {
    const double t = static_cast<double>(j) - 9.0;
    s.rows[j][2] = 0.3 + 0.2 * t - 0.05 * t * t;
  }
  const auto b = cardinal::bounds(s);
  ASSERT_TRUE(b);
  const auto rows = MomentRows::build(*b);
  ASSERT_TRUE(rows);
  const auto column = MomentRows::column(*rows, 2);
  EXPECT_NEAR(column[0].lower, 0.3875, 1e-9);
  EXPECT_NEAR(column[1].lower, 0.15, 1e-9);
  EXPECT_NEAR(column[2].lower, -0.05, 1e-9);
  for (std::size_t k = 3; k < kChannelNodes; ++k) EXPECT_NEAR(column[k].lower, 0.0, 1e-9) << k;
  for (const RealInterval& x : column) EXPECT_LE(x.lower, x.upper);
  // The varying channel has a positive error bound; the constant ones none.
  EXPECT_GT(b->errors[2], 0.0);
  EXPECT_LT(b->errors[2], 1e-9);
  EXPECT_EQ(b->errors[1], 0.0);
  EXPECT_EQ(b->errors[3], 0.0);
}

TEST(CardinalBounds, NonFiniteSamplesGiveNone) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  ChannelSamples s = constants({0.0, 1.0, 2.0, 3.0, 4.0});
  s.rows[13][3] = nan;
  EXPECT_FALSE(cardinal::bounds(s));
  EXPECT_FALSE(cardinal::constant_channel(s, 3));
  s.rows[13][3] = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(cardinal::bounds(s));
  ChannelSamples affine = constants({0.0, 1.0, 2.0, 3.0, 4.0});
  affine.affine = true;
  affine.slope = nan;
  EXPECT_FALSE(cardinal::bounds(affine));
}

}  // namespace
}  // namespace qz::synth
