/*
 * Checks the auto-wah at three depths: the sweep curve and the follower step on their own with
 * hand-worked numbers, then whole frames through process_frame. The last test recomputes the
 * complete signal path with its own follower, filter and mix, so a formula changed in the class
 * has to change there too. Settings are passed by position, and the v[...] indices follow the
 * order listed above kDefaults.
 */
#include "fx-core/dynamics/envelope.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace qz::fx {
namespace {

// frequency, envelope_span, q, mix, envelope_morph, envelope_direction,
// envelope_body_hz, gain_db, threshold_db, attack_ms, release_ms,
// envelope_contour, stereo_link, low_cut_hz, high_cut_hz, rms_blend,
// detector_ms, listen_key.
using Values = std::array<double, EnvelopeFilter::kValues>;
// Each test copies this row and overwrites single entries. Direction (v[5]) and listen (v[17]) are
// 0 here, so the filter sweeps upwards and listening is off.
constexpr Values kDefaults{115, 3.75, 1.9, 0.84, -0.3, 0, 145, -1, -24, 3.2, 160, 0.6, 1, 45, 3600, 0.26, 16, 0};

// An envelope e becomes n = e / (sensitivity + e), then base * (top / base)^n. At -24 dB the
// sensitivity is about 0.063; e equal to it gives n = 0.5 and 115 * 2^1.875, about 422 Hz, between
// 115 and 1547 Hz.
TEST(EnvelopeFilter, SweepCurveWorkedNumbers) {
  Values v = kDefaults;
  v[11] = 0.0;  // no contour
  const EnvelopeFilter f(48000.0f, v);
  const double sensitivity = std::pow(10.0, -24.0 / 20.0);
  EXPECT_EQ(f.base_cutoff(), 115.0);
  EXPECT_EQ(f.top_cutoff(), 115.0 * std::exp2(3.75));
  // An envelope at the sensitivity: half way, the geometric mean.
  EXPECT_NEAR(f.cutoff(sensitivity, sensitivity, 0.0), std::sqrt(f.base_cutoff() * f.top_cutoff()), 1e-9);
  // Silence rests at the base sweeping up, at the top sweeping down.
  EXPECT_EQ(f.cutoff(0.0, 0.0, 0.0), f.base_cutoff());
  EXPECT_DOUBLE_EQ(f.cutoff(0.0, 0.0, 1.0), f.top_cutoff());
  // No span: the base whatever the level.
  v[1] = 0.0;
  const EnvelopeFilter flat(48000.0f, v);
  EXPECT_EQ(flat.cutoff(10.0, 10.0, 0.0), 115.0);
  // The top is held at 0.45 x rate.
  v = kDefaults;
  // Five octaves above 1800 Hz would be 57600 Hz, so the limit of 0.45 * 8000 = 3600 Hz decides.
  v[0] = 1800.0;
  v[1] = 5.0;
  const EnvelopeFilter high(8000.0f, v);
  EXPECT_EQ(high.top_cutoff(), 3600.0);
}

TEST(EnvelopeFilter, FollowerAttacksReleasesAndFlushes) {
  Values v = kDefaults;
  v[15] = 0.0;  // peak only
  const EnvelopeFilter f(48000.0f, v);
  EnvelopeFollower st;
  // Evaluated in binary32 and only then widened; a binary64 exponential would miss by more than
  // the few last-place units EXPECT_DOUBLE_EQ allows.
  const double attack = static_cast<double>(1.0f - std::exp(-1000.0f / (3.2f * 48000.0f)));
  EXPECT_DOUBLE_EQ(f.follow(st, 0.5), attack * 0.5);
  EXPECT_EQ(st.peak, 0.5);
  // Values this small must become exact zeros after one silent sample instead of decaying on
  // towards denormals.
  EnvelopeFollower tiny{1e-16, 1e-31, 1e-16};
  (void)f.follow(tiny, 0.0);
  EXPECT_EQ(tiny.peak, 0.0);
  EXPECT_EQ(tiny.mean_square, 0.0);
  EXPECT_EQ(tiny.envelope, 0.0);
}

TEST(EnvelopeFilter, MixZeroAndListenOffPassTheInputExactly) {
  Values v = kDefaults;
  // Mix scales the whole difference to the dry signal, so 0 adds nothing and the comparison can be
  // exact.
  v[3] = 0.0;
  EnvelopeFilter f(48000.0f, v);
  for (int i = 0; i < 2000; ++i) {
    const float x = 0.8f * std::sin(0.013f * static_cast<float>(i));
    const Stereo<float> y = f.process_frame(x, -x);
    ASSERT_EQ(y.left, x);
    ASSERT_EQ(y.right, -x);
  }
  // The filters kept running.
  EXPECT_GT(f.follower(0).envelope, 0.0);
}

// The textbook trapezoidal state-variable filter, written out here.
struct Tpt {
  double ic1 = 0, ic2 = 0;
  // Solves both integrators for the current sample without a unit delay; ic1 and ic2 carry the
  // trapezoidal state to the next one. The band output is scaled by k = 1 / q, which gives unity
  // gain at fc for any q.
  std::array<double, 3> step(double x, double fc, double q, double rate) {
    fc = std::clamp(fc, 20.0, 0.45 * rate);
    const double g = std::tan(std::numbers::pi * fc / rate), k = 1.0 / q;
    const double a1 = 1.0 / ((k + g) * g + 1.0), a2 = a1 * g, a3 = a2 * g;
    const double v3 = x - ic2, v1 = a1 * ic1 + a2 * v3, v2 = ic2 + a2 * ic1 + a3 * v3;
    ic1 = 2 * v1 - ic1;
    ic2 = 2 * v2 - ic2;
    return {k * v1, v2, x - k * v1 - v2};  // band (unity), low, high
  }
};

// A sine burst (sidechain cuts off) against the formulas computed here.
TEST(EnvelopeFilter, SineBurstMatchesAnIndependentComputation) {
  Values v = kDefaults;
  v[13] = 0.0;
  v[14] = 0.0;
  v[4] = 0.4;
  v[12] = 0.3;
  const double rate = 48000.0;
  EnvelopeFilter f(48000.0f, v);
  const auto coef = [&](double ms) {
    return static_cast<double>(1.0f - std::exp(-1000.0f / (static_cast<float>(ms) * 48000.0f)));
  };
  const double decay = std::exp(-1.0 / (0.008 * rate)), ca = coef(v[9]), cr = coef(v[10]), cm = coef(v[16]);
  const double base = 115.0, top = 115.0 * std::exp2(3.75), sens = std::pow(10.0, v[8] / 20.0);
  // The body share r reaches 1 from 20 Hz upwards; with 145 Hz it is 1, so the low and band parts
  // of the difference are removed in full.
  const double trim = std::pow(10.0, v[7] / 20.0), r = std::min(v[6] / 20.0, 1.0);
  std::array<double, 2> peak{}, ms{}, env{};
  std::array<Tpt, 2> main{}, body{};
  for (int i = 0; i < 12000; ++i) {
    // The level switches every 3000 frames (62.5 ms), so attack and release both run twice.
    const double amp = (i / 3000) % 2 == 0 ? 0.5 : 0.01;
    const std::array<double, 2> x{static_cast<float>(amp * std::sin(i * 0.021)),
                                  static_cast<float>(0.2 * amp * std::sin(i * 0.05))};
    for (std::size_t c = 0; c < 2; ++c) {
      peak[c] = std::max(std::fabs(x[c]), decay * peak[c]);
      ms[c] += cm * (x[c] * x[c] - ms[c]);
      const double level = peak[c] + v[15] * (std::sqrt(ms[c]) - peak[c]);
      env[c] += (level > env[c] ? ca : cr) * (level - env[c]);
    }
    // Linking needs the envelopes of both channels, hence the separate loop above.
    const double linked = std::max(env[0], env[1]);
    const Stereo<float> y = f.process_frame(static_cast<float>(x[0]), static_cast<float>(x[1]));
    for (std::size_t c = 0; c < 2; ++c) {
      const double e = env[c] + v[12] * (linked - env[c]);
      double n = e / (sens + e);
      // The contour blends n with its smoothstep: n = 0.25 gives 0.15625, and 0.6 of the way there
      // is 0.19375.
      n += v[11] * ((3 - 2 * n) * n * n - n);
      // Rounded to binary32 because the class stores its channel cutoffs as floats.
      const double fc = static_cast<float>(base * std::pow(top / base, n));
      const auto t = main[c].step(x[c], fc, v[2], rate);
      const double wet = t[0] + std::fabs(v[4]) * ((v[4] < 0 ? t[1] : t[2]) - t[0]);
      const double diff = wet * trim - x[c];
      const auto b = body[c].step(diff, v[6], 0.7071067811865476, rate);
      const double expected = x[c] + v[3] * (diff - r * (b[0] + b[1]));
      ASSERT_NEAR(c == 0 ? y.left : y.right, expected, 1e-6) << i << " " << c;
    }
  }
}

}  // namespace
}  // namespace qz::fx
