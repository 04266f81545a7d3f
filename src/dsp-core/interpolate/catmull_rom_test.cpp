/*
 * Checks the interpolation at samples, on a straight line, past both ends and for refused input,
 * with values that floats hold exactly so that equality can be used.
 */
#include "dsp-core/interpolate/catmull_rom.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace qz::dsp::catmull_rom {
namespace {

TEST(CatmullRom, PassesThroughSamplesAndIsExactOnLines) {
  const std::vector<float> ramp{0, 1, 2, 3, 4, 5};
  EXPECT_EQ(interpolate(ramp, 3.0), (Reading{3, 3.0f}));
  EXPECT_EQ(interpolate(ramp, 2.5), (Reading{2, 2.5f}));
  EXPECT_EQ(interpolate(ramp, 0.0), (Reading{0, 0.0f}));
}

TEST(CatmullRom, RepeatsEndSamplesAtTheEdges) {
  const std::vector<float> three{1, 2, 3};
  // Index -1 clamps, so the four samples are 1, 1, 1, 2; with t = 0.5, a3 = 0.5, a2 = -0.5 and a1
  // = 0 the value is 1 - 0.0625.
  EXPECT_EQ(interpolate(three, -0.5), (Reading{0, 0.9375f}));
  const std::vector<float> five{1, 4, 2, 8, 7};
  // All four samples clamp to 7, so the fraction 0.25 has no effect.
  EXPECT_EQ(interpolate(five, 10.25), (Reading{4, 7.0f}));
  // Far beyond the range the index saturates instead of wrapping.
  EXPECT_EQ(interpolate(five, 1e300), (Reading{4, 7.0f}));
  EXPECT_EQ(interpolate(five, -1e300), (Reading{0, 1.0f}));
  const std::vector<float> one{0.25f};
  EXPECT_EQ(interpolate(one, 0.75), (Reading{0, 0.25f}));
}

TEST(CatmullRom, RefusesEmptySlicesAndNonFinitePositions) {
  const std::vector<float> empty;
  const std::vector<float> some{1, 2};
  EXPECT_EQ(interpolate(empty, 0.0), std::nullopt);
  EXPECT_EQ(interpolate(some, std::numeric_limits<double>::quiet_NaN()), std::nullopt);
  EXPECT_EQ(interpolate(some, std::numeric_limits<double>::infinity()), std::nullopt);
  EXPECT_EQ(interpolate(some, -std::numeric_limits<double>::infinity()), std::nullopt);
}

}  // namespace
}  // namespace qz::dsp::catmull_rom
