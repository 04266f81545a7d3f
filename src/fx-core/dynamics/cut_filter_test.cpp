/*
 * Checks the cut filter pair against closed-form one-pole gains, exact coefficients and the timing
 * of its glides. Most cases set cutoffs with started false to get a settled filter at once, and
 * pass true where the glide itself is under test. Exact comparisons are used where the code
 * promises identical bits, tolerances where rounding or convergence enters.
 */
#include "fx-core/dynamics/cut_filter.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace qz::fx {
namespace {

constexpr double kPi = 3.141592653589793;

// Steady-state amplitude of the pair for a unit sine at f.
double measured_gain(CutFilterPair pair, double f, double rate) {
  // The pair is taken by value, so the run leaves the caller's filter states alone.
  double re = 0.0, im = 0.0;
  // At 48 kHz the first second lets the transient die out. The 4800 measured frames last 0.1 s, a
  // whole number of periods for the frequencies used below (50 Hz gives 5), so the sine and cosine
  // sums do not leak into each other.
  const int settle = 48000, measure = 4800;
  for (int n = 0; n < settle + measure; ++n) {
    const double x = std::sin(2 * kPi * f * n / rate);
    const double y = pair.process({x, -x}).left;
    if (n >= settle) {
      re += y * std::cos(2 * kPi * f * n / rate);
      im += y * std::sin(2 * kPi * f * n / rate);
    }
  }
  // A unit sine times itself averages 1/2, hence the factor 2.
  return 2.0 * std::hypot(re, im) / measure;
}

// The trapezoidal one-pole is the bilinear image of wc / (s + wc): with
// r = tan(pi f / rate) / tan(pi fc / rate), |LP| = 1 / sqrt(1 + r^2) and
// |HP| = r / sqrt(1 + r^2).
double lowpass_gain(double f, double fc, double rate) {
  // At f = fc the ratio r is 1 and both gains are 1 / sqrt(2), about 0.7071.
  const double r = std::tan(kPi * f / rate) / std::tan(kPi * fc / rate);
  return 1.0 / std::sqrt(1.0 + r * r);
}
double highpass_gain(double f, double fc, double rate) {
  const double r = std::tan(kPi * f / rate) / std::tan(kPi * fc / rate);
  return r / std::sqrt(1.0 + r * r);
}

TEST(CutFilterPair, OffStagesPassEverythingUnchanged) {
  CutFilterPair pair(48000);
  pair.set_cutoffs(0.0, 0.0, false);
  // 1e-30 lies below kStateFloor, so it shows that the bypass returns the input itself and flushes
  // nothing.
  const double inputs[] = {0.25, -1.5, 1e-30, 3e5};
  for (double x : inputs) EXPECT_EQ(pair.process({x, -x}), (Stereo<double>{x, -x}));
  // A negative cutoff and a NaN both count as off. The stages were off already, so even a started
  // pair has nothing to fade.
  pair.set_cutoffs(-5.0, NAN, true);
  for (double x : inputs) EXPECT_EQ(pair.process({x, 2 * x}), (Stereo<double>{x, 2 * x}));
}

TEST(CutFilterPair, CutoffsAreClampedToTenHertzAndPointFourFiveOfTheRate) {
  CutFilterPair pair(48000);
  // 5 Hz is under the 10 Hz minimum, and 30000 Hz is over 0.45 x 48000 = 21600 Hz.
  pair.set_cutoffs(5.0, 30000.0, false);
  const auto coefficient = [](double f) {
    const double g = std::tan(kPi * f / 48000);
    return g / (1.0 + g);
  };
  // These compare exactly, so the helper has to keep the same operations in the same order as
  // set_stage.
  EXPECT_EQ(pair.low_cut.coefficient_target, coefficient(10.0));
  EXPECT_EQ(pair.high_cut.coefficient_target, coefficient(21600.0));
  // Not started: the setting is there at once.
  EXPECT_EQ(pair.low_cut.coefficient_current, coefficient(10.0));
  EXPECT_EQ(pair.low_cut.enable_current, 1.0);
  // 0.012 s x 48000 = 576 frames.
  EXPECT_EQ(pair.low_cut.coefficient_glide, 1.0 - std::exp(-1.0 / 576.0));
}

TEST(CutFilterPair, StagesFollowTheOnePoleMagnitude) {
  const double rate = 48000;
  // The frequencies lie on both sides of the 2000 Hz low-pass corner, and 300 Hz sits right on the
  // high-pass one.
  for (const double f : {50.0, 300.0, 1000.0, 4000.0, 15000.0}) {
    CutFilterPair low_cut(rate);
    low_cut.set_cutoffs(300.0, 0.0, false);
    EXPECT_NEAR(measured_gain(low_cut, f, rate), highpass_gain(f, 300.0, rate), 2e-4) << f;
    CutFilterPair high_cut(rate);
    high_cut.set_cutoffs(0.0, 2000.0, false);
    EXPECT_NEAR(measured_gain(high_cut, f, rate), lowpass_gain(f, 2000.0, rate), 2e-4) << f;
  }
}

TEST(CutFilterPair, FirstFrameAfterAnUnstartedSettingIsFullyOn) {
  CutFilterPair pair(48000);
  pair.set_cutoffs(1000.0, 0.0, false);
  const double g = pair.low_cut.coefficient_target;
  const Stereo<double> out = pair.process({1.0, 0.5});
  EXPECT_EQ(out.left, 1.0 - g);  // state 0: low = x G, high = x - low
  EXPECT_EQ(out.right, 0.5 - 0.5 * g);
}

TEST(CutFilterPair, DcSettlesThroughTheLowPassAndVanishesThroughTheHighPass) {
  CutFilterPair high_cut(48000), low_cut(48000);
  high_cut.set_cutoffs(0.0, 500.0, false);
  low_cut.set_cutoffs(500.0, 0.0, false);
  Stereo<double> lp{}, hp{};
  for (int n = 0; n < 20000; ++n) {
    lp = high_cut.process({0.75, -0.75});
    hp = low_cut.process({0.75, -0.75});
  }
  EXPECT_NEAR(lp.left, 0.75, 1e-12);
  EXPECT_NEAR(lp.right, -0.75, 1e-12);
  EXPECT_NEAR(hp.left, 0.0, 1e-15);  // the state has caught up with the input, to rounding
  EXPECT_NEAR(hp.right, 0.0, 1e-15);
}

TEST(CutFilterPair, SwitchingOffAStartedStageFadesBackToAnExactBypass) {
  CutFilterPair pair(48000);
  pair.set_cutoffs(2000.0, 0.0, false);
  // Running a signal first leaves a non-zero state, so the fade and the final clearing have
  // something to act on.
  for (int n = 0; n < 100; ++n) (void)pair.process({std::sin(n * 0.3), 0.0});
  pair.set_cutoffs(0.0, 0.0, true);
  EXPECT_EQ(pair.low_cut.enable_current, 1.0);  // started: nothing jumps
  int frames = 0;
  // Starts above the largest enable amount, so the first comparison holds.
  double previous_distance = 2.0;
  for (;; ++frames) {
    const double x = std::sin(frames * 0.3);
    const Stereo<double> out = pair.process({x, 0.0});
    // Both conditions are needed: the output can equal the input while the stage is still fading,
    // for instance where rounding hides a tiny remainder.
    if (out.left == x && pair.low_cut.enable_current == 0.0) break;
    const double distance = pair.low_cut.enable_current;
    EXPECT_LT(distance, previous_distance);
    previous_distance = distance;
    // Bounds the loop, so a fade that never ends fails the test and does not hang it.
    ASSERT_LT(frames, 48000);
  }
  // 12 ms glide: e^(-n / 576) falls to 1e-10 after about 23 time constants.
  EXPECT_NEAR(frames, 576 * std::log(1e10), 2.0);
  EXPECT_EQ(pair.low_cut.state_left, 0.0);
  for (int n = 0; n < 10; ++n) EXPECT_EQ(pair.process({0.3 * n, 1.0}).left, 0.3 * n);
}

TEST(CutFilterPair, CutoffChangesOnAStartedPairGlide) {
  CutFilterPair pair(48000);
  pair.set_cutoffs(100.0, 0.0, false);
  const double from = pair.low_cut.coefficient_current;
  pair.set_cutoffs(4000.0, 0.0, true);
  (void)pair.process({0.0, 0.0});
  const double to = pair.low_cut.coefficient_target;
  // One frame covers one glide step of the distance, starting from the old coefficient.
  EXPECT_EQ(pair.low_cut.coefficient_current, from + pair.low_cut.coefficient_glide * (to - from));
  pair.settle();
  EXPECT_EQ(pair.low_cut.coefficient_current, to);
}

TEST(CutFilterPairDeathTest, RateWithoutACutoffRangeStops) {
  // 0.45 x 20 = 9 Hz is below the 10 Hz minimum. The constructor accepts such a rate, and the
  // check fires when a positive cutoff is set.
  CutFilterPair pair(20.0);
  EXPECT_DEATH(pair.set_cutoffs(100.0, 0.0, false), "cut filter rate leaves no cutoff range");
}

}  // namespace
}  // namespace qz::fx
