/*
 * Checks ParameterSmoother, which moves a current value towards a target by a fixed coefficient
 * per step, mostly against closed-form results. The construction cases pin down how time, rate and
 * non-finite input become a coefficient. Later tests lean on that: a time of 0 gives coefficient
 * 1, so a step lands at once. The plain, snapping and silence steps then run from known states,
 * alone and in batches.
 */
#include "fx-core/history/smoother.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qz::fx {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

TEST(ParameterSmoother, CoefficientFromTimeAndRate) {
  struct Case {
    double value, time_ms, rate;
    double current, coefficient;
  };
  // 10 ms at 48 kHz is 480 steps, so one step covers 1 - e^(-1/480), about 0.00208, of the
  // remaining gap.
  const double ten_ms = 1.0 - std::exp(-1.0 / 480.0);
  // A non-finite start value becomes 0, whereas a zero, negative or non-finite time, or a NaN
  // rate, gives coefficient 1.
  const Case cases[] = {
      {0.5, 0.0, 48000, 0.5, 1.0},
      {1.0, 10.0, 48000, 1.0, ten_ms},
      {kNan, 10.0, 48000, 0.0, ten_ms},
      {2.0, kNan, 48000, 2.0, 1.0},
      {2.0, 10.0, kNan, 2.0, 1.0},
      {2.0, -5.0, 48000, 2.0, 1.0},
      {2.0, kInf, 48000, 2.0, 1.0},
      {-kInf, 10.0, 48000, 0.0, ten_ms},
      {1.0, 1.0, 0.0, 1.0, -std::expm1(-1.0 / 0.001)},  // the rate counts as at least 1
  };
  for (const Case& c : cases) {
    const ParameterSmoother s(c.value, c.time_ms, c.rate);
    EXPECT_EQ(s.current, c.current) << c.value << " " << c.time_ms << " " << c.rate;
    EXPECT_EQ(s.target, c.current);
    EXPECT_NEAR(s.coefficient, c.coefficient, 1e-17) << c.time_ms << " " << c.rate;
  }
  // Long times keep their precision: the coefficient is about 1/n, not 0.
  const ParameterSmoother slow(0.0, 1e12, 48000);
  // 1e12 ms at 48 kHz is 4.8e13 steps, a coefficient near 2.1e-14. Taking 1 - exp(-1/n) in doubles
  // would leave about two correct digits and miss this tolerance.
  EXPECT_NEAR(slow.coefficient * 48000 * 1e9, 1.0, 1e-9);
}

TEST(ParameterSmoother, PlainStepJumpsOrMovesByTheCoefficient) {
  ParameterSmoother jump(0.5, 0.0, 48000);
  jump.target = 0.25;
  EXPECT_EQ(jump.step(), 0.25);

  ParameterSmoother s(1.0, 10.0, 48000);
  s.target = 0.0;
  EXPECT_NEAR(s.step(), std::exp(-1.0 / 480.0), 1e-15);
  EXPECT_NEAR(s.step(), std::exp(-2.0 / 480.0), 1e-15);

  // An infinite end takes the weighted form instead of inf - inf.
  ParameterSmoother inf(0.0, 10.0, 48000);
  inf.target = kInf;
  EXPECT_EQ(inf.step(), kInf);
  inf.target = 1.0;
  EXPECT_EQ(inf.step(), kInf);  // 1 x c + (1 - c) x inf, where 1 - inf would lose the way back
  inf.current = 0.0;
  EXPECT_NEAR(inf.step(), inf.coefficient, 1e-18);
}

TEST(ParameterSmoother, SnappedStepLandsOnTheTarget) {
  ParameterSmoother s(0.0, 5.0, 48000);
  s.target = 1.0;
  int steps = 0;
  float v = 0.0f;
  double before = 0.0;
  // Both the returned float and the stored double must equal the target exactly, so a result that
  // merely rounds to 1.0f does not end the loop.
  while (v != 1.0f || s.current != 1.0) {
    before = s.current;
    v = s.step_snapped();
    ASSERT_LT(++steps, 100000);
  }
  // The snap happened exactly when the plain step came within 1e-7.
  EXPECT_LT(1.0 - (before + s.coefficient * (1.0 - before)), 1e-7);
  EXPECT_GE(1.0 - before, 1e-7);
  EXPECT_EQ(s.step_snapped(), 1.0f);
}

TEST(ParameterSmoother, SilenceStepReachesExactZeroAndStays) {
  ParameterSmoother s(1.0, 2.0, 48000);
  s.target = 0.0;
  double v = 1.0;
  int steps = 0;
  while (v != 0.0) {
    // Worked out from the state before the call, since step_to_silence changes current.
    const double plain = s.current + s.coefficient * (0.0 - s.current);
    v = s.step_to_silence();
    if (plain >= 1e-9) {
      EXPECT_EQ(v, plain);
    } else {
      EXPECT_EQ(v, 0.0);
    }
    ASSERT_LT(++steps, 100000);
  }
  EXPECT_EQ(s.current, 0.0);
  EXPECT_EQ(s.step_to_silence(), 0.0);
  // A non-zero target never snaps.
  ParameterSmoother t(1e-12, 2.0, 48000);
  t.target = 1e-12;
  EXPECT_EQ(t.step_to_silence(), 1e-12);
}

TEST(ParameterSmoother, BatchesStepInListOrder) {
  // Time 0 makes every step land on its target, so the result arrays show which smoother filled
  // which place.
  ParameterSmoother a(0.0, 0.0, 48000), b(0.0, 0.0, 48000), c(0.0, 0.0, 48000);
  a.target = 1.0;
  b.target = 2.0;
  c.target = 3.0;
  EXPECT_EQ((step_all<3>({&a, &b, &c})), (std::array<double, 3>{1.0, 2.0, 3.0}));
  c.target = 0.5;
  EXPECT_EQ((step_all_snapped<3>({&c, &b, &a})), (std::array<float, 3>{0.5f, 2.0f, 1.0f}));
  a.target = 0.0;
  EXPECT_EQ((step_all_to_silence<3>({&a, &b, &c})), (std::array<double, 3>{0.0, 2.0, 0.5}));
}

}  // namespace
}  // namespace qz::fx
