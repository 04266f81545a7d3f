// The de-esser and the dynamic equaliser: worked numbers and signals
// against the formulas written out here.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "fx-core/dynamics/dynamic_eq.hpp"
#include "fx-core/dynamics/sibilance.hpp"

namespace qz::fx {
namespace {

// The textbook trapezoidal state-variable filter with damping k.
struct Tpt {
  double ic1 = 0, ic2 = 0;
  double band(double x, double fc, double k, double rate) {  // k x band-pass output
    // The cutoff is held between 20 Hz and 0.45 of the rate, 21600 Hz at 48000, which keeps the
    // tangent's argument below pi/2, where it would blow up.
    fc = std::clamp(fc, 20.0, 0.45 * rate);
    const double g = std::tan(std::numbers::pi * fc / rate);
    const double a1 = 1.0 / ((k + g) * g + 1.0), a2 = a1 * g, a3 = a2 * g;
    const double v3 = x - ic2, v1 = a1 * ic1 + a2 * v3, v2 = ic2 + a2 * ic1 + a3 * v3;
    // Trapezoidal state update: each integrator state becomes twice its new output minus its old
    // state. v1 and v2 must already be computed, as both read the old states.
    ic1 = 2 * v1 - ic1;
    ic2 = 2 * v2 - ic2;
    return k * v1;
  }
};

// frequency, q, threshold_db, ratio, range_db, attack_ms, release_ms,
// knee_db, detector_ms, stereo_link, split_mix, mix, listen_key.
using EsserValues = std::array<double, DeEsser::kValues>;
// Tests change entries by index, in the order above: 2 threshold, 4 range, 8 detector, 9 link, 10
// split, 11 mix, 12 listen.
constexpr EsserValues kEsser{7000, 1.8, -25, 5, 10, 1.5, 60, 6, 3, 1, 1, 1, 0};

double sine(double amp, double freq, int i) { return amp * std::sin(2.0 * std::numbers::pi * freq * i / 48000.0); }

TEST(DeEsser, MixZeroAndNoRangeLeaveTheInput) {
  for (std::size_t which : {11u, 4u}) {  // mix 0, then range 0
    EsserValues v = kEsser;
    v[which] = 0.0;
    // A threshold this low keeps the 0.7 sine far above it once the detector has risen, so an
    // unchanged output comes from the mix or the floor and not from an idle gain computer.
    v[2] = -90.0;
    DeEsser d(48000.0f, v);
    if (which == 4) {
      EXPECT_EQ(d.floor_gain(), 1.0f);
    }
    for (int i = 0; i < 3000; ++i) {
      const auto x = static_cast<float>(sine(0.7, 7000, i));
      const Stereo<float> y = d.process_frame(x, x);
      ASSERT_EQ(y.left, x) << which << " " << i;
    }
  }
}

TEST(DeEsser, BandThirtyDbOverSettlesAtTwentyFourDbAndTheFloorHolds) {
  EsserValues v = kEsser;
  const double amp = 0.5;
  // A sine's RMS is its peak over the square root of 2: 0.5 gives about 0.354 or -9.03 dB, so the
  // threshold lands near -39.03 dB. At 7000 Hz, the band centre, the filter passes the sine at
  // full level.
  v[2] = 20.0 * std::log10(amp / std::sqrt(2.0)) - 30.0;  // the band's RMS 30 dB over
  // 36 dB of range leaves room for the 24 dB expected, so the floor stays out of this first half.
  v[4] = 36.0;
  // A slow detector averages out the ripple at twice the sine's frequency that squaring creates,
  // which would otherwise move the settled gain.
  v[8] = 40.0;
  DeEsser d(48000.0f, v);
  for (int i = 0; i < 48000; ++i) (void)d.process_frame(static_cast<float>(sine(amp, 7000, i)), 0.0f);
  // Ratio 5 turns 30 dB over into 6 dB over, a gain change of -24 dB.
  EXPECT_NEAR(d.channel(0).gain, (1.0f / 5.0f - 1.0f) * 30.0f, 0.3f);
  // A range of 6 dB floors the gain at 10^(-6/20); split 0 and mix 1 turn
  // the whole signal down: out = g x.
  v[4] = 6.0;
  v[10] = 0.0;
  DeEsser floored(48000.0f, v);
  float x = 0.0f;
  Stereo<float> y{};
  for (int i = 0; i < 48000; ++i) {
    x = static_cast<float>(sine(amp, 7000, i));
    y = floored.process_frame(x, 0.0f);
  }
  EXPECT_FLOAT_EQ(y.left, static_cast<float>(static_cast<double>(x) * static_cast<double>(floored.floor_gain())));
  EXPECT_FLOAT_EQ(floored.floor_gain(), static_cast<float>(std::pow(10.0, -6.0 / 20.0)));
}

TEST(DeEsser, SineMatchesAnIndependentComputation) {
  EsserValues v = kEsser;
  v[12] = 0.0;
  v[9] = 0.4;
  v[10] = 0.7;
  v[11] = 0.8;
  DeEsser d(48000.0f, v);
  const double rate = 48000.0;
  const double rms = static_cast<float>(1.0 - std::exp(-1000.0 / (v[8] * rate)));
  const auto coef = [&](double ms) { return 1.0 - std::exp(-1.0 / (ms / 1000.0 * rate)); };
  const double ca = coef(v[5]), cr = coef(v[6]);
  std::array<Tpt, 2> band{};
  std::array<double, 2> level{}, gain{};
  for (int i = 0; i < 24000; ++i) {
    // The level switches every 6000 frames, 125 ms, so both the attack and the release coefficient
    // get exercised.
    const double a = (i / 6000) % 2 == 0 ? 0.6 : 0.05;
    const std::array<double, 2> x{static_cast<float>(sine(a, 6500, i) + sine(0.2, 300, i)),
                                  static_cast<float>(sine(0.3 * a, 8000, i))};
    std::array<double, 2> b{};
    for (std::size_t c = 0; c < 2; ++c) {
      b[c] = band[c].band(x[c], v[0], 1.0 / v[1], rate);
      level[c] += rms * (b[c] * b[c] - level[c]);
    }
    const double linked = std::max(level[0], level[1]);
    const Stereo<float> y = d.process_frame(static_cast<float>(x[0]), static_cast<float>(x[1]));
    for (std::size_t c = 0; c < 2; ++c) {
      const double l = level[c] + v[9] * (linked - level[c]);
      const double db = 20.0 * std::log10(std::max(std::sqrt(l), 1e-6));
      const double over = db - v[2], s = 1.0 / v[3] - 1.0, w = v[7];
      double r = 0.0;
      // The knee joins both straight parts smoothly: with w = 6 and s = -0.8, over = 0 gives -0.8
      // * 9 / 12 = -0.6 dB, and at over = 3 the curve meets s * over = -2.4 dB.
      if (std::fabs(over) < w / 2) {
        r = s * (over + w / 2) * (over + w / 2) / (2 * w);
      } else if (over > 0) {
        r = s * over;
      }
      // Attack applies while a negative target lies at or below the current gain; release applies
      // otherwise, so also whenever the target is 0.
      gain[c] += (r < 0 && gain[c] >= r ? ca : cr) * (r - gain[c]);
      const double g = std::max(std::pow(10.0, -v[4] / 20.0), std::pow(10.0, gain[c] / 20.0));
      const double expected = x[c] + (g - 1) * (x[c] + v[10] * (b[c] - x[c])) * v[11];
      ASSERT_NEAR(c == 0 ? y.left : y.right, expected, 2e-5) << i << " " << c;
    }
  }
  // Listening plays each channel's band.
  v[12] = 1.0;
  DeEsser listen(48000.0f, v);
  Tpt ref;
  for (int i = 0; i < 500; ++i) {
    const auto x = static_cast<float>(sine(0.5, 5000, i));
    const Stereo<float> y = listen.process_frame(x, x);
    // With listening at 1 the output is replaced by the band, so split 0.7 and mix 0.8 have no
    // effect here.
    ASSERT_NEAR(y.left, ref.band(x, v[0], 1.0 / v[1], rate), 1e-6) << i;
  }
}

// frequency, q, gain_db, range_db, threshold_db, ratio, knee_db,
// attack_ms, release_ms, rms_blend, detector_ms, stereo_link, listen_key.
using EqValues = std::array<double, DynamicEq::kValues>;
constexpr EqValues kEq{2800, 2, 0, -6, -24, 2.5, 6, 8, 110, 1, 12, 1, 0};

TEST(DynamicEq, WantedMovementAndItsLimits) {
  const DynamicEq eq(48000.0f, kEq);
  // 1 - 1/2.5 = 0.6 dB of movement per dB over the threshold.
  EXPECT_FLOAT_EQ(eq.amount_factor(), 0.6f);
  // 20 dB over: 12 dB wanted, limited to the 6 dB of range.
  EXPECT_EQ(eq.target_amount(std::pow(10.0, (-24.0 + 20.0) / 20.0)), 6.0f);
  // 2 dB over in a 6 dB knee: (2 + 3)^2 / (2 * 6) = 25/12, times 0.6 gives 1.25 dB.
  EXPECT_FLOAT_EQ(eq.target_amount(std::pow(10.0, (-24.0 + 2.0) / 20.0)), 0.6f * 25.0f / 12.0f);  // in the knee
  EqValues v = kEq;
  v[5] = 1.0;
  const DynamicEq flat(48000.0f, v);
  EXPECT_EQ(flat.target_amount(1.0), 0.0f);
  v = kEq;
  v[3] = 18.0;
  const DynamicEq boost(48000.0f, v);
  EXPECT_FLOAT_EQ(boost.target_amount(std::pow(10.0, (-24.0 + 20.0) / 20.0)), 12.0f);
}

TEST(DynamicEq, ReductionMovesTheBellByTheRange) {
  // range -6 and a reduction of 10 dB: the bell gain is gain_db - 6.
  EqValues v = kEq;
  v[2] = 3.0;
  DynamicEq eq(48000.0f, v);
  filter::SvfCoefficients ref(48000.0f);
  for (int i = 0; i < 200; ++i) {
    const double x = sine(0.4, 2500, i);
    const float y = eq.channel_output(0, x, 10.0f, 10.0f, 0.0);
    const double lift = ref.set_bell(2800.0, 2.0, 3.0 - 6.0);
    const auto t = ref.step(x);
    ASSERT_EQ(y, static_cast<float>(x + lift * ref.k() * t.v1)) << i;
  }
}

// A sine burst (loud, then quiet) against the formulas written out here.
TEST(DynamicEq, SineBurstMatchesAnIndependentComputation) {
  EqValues v = kEq;
  v[2] = 2.0;
  v[9] = 0.5;
  v[11] = 0.5;
  DynamicEq eq(48000.0f, v);
  const double rate = 48000.0;
  const auto coef = [&](double ms) {
    return static_cast<double>(static_cast<float>(1.0 - std::exp(-1000.0 / (ms * rate))));
  };
  const double ca = coef(v[7]), cr = coef(v[8]), cm = coef(v[10]);
  std::array<Tpt, 2> side{}, bell{};
  std::array<double, 2> ms{}, env{};
  for (int i = 0; i < 24000; ++i) {
    const double a = (i / 6000) % 2 == 0 ? 0.5 : 0.01;
    const std::array<double, 2> x{static_cast<float>(sine(a, 2800, i)), static_cast<float>(sine(0.05, 2900, i))};
    std::array<double, 2> band{};
    for (std::size_t c = 0; c < 2; ++c) {
      band[c] = side[c].band(x[c], v[0], 1.0 / v[1], rate);
      ms[c] += cm * (band[c] * band[c] - ms[c]);
      const double u = std::fabs(band[c]);
      const double level = u + v[9] * (std::sqrt(ms[c]) - u);
      const double over = 20.0 * std::log10(std::max(level, 1e-6)) - v[4], w = v[6], f = 1.0 - 1.0 / v[5];
      double t = 0.0;
      if (std::fabs(over) < w / 2) {
        t = f * (over + w / 2) * (over + w / 2) / (2 * w);
      } else if (over > 0) {
        t = f * over;
      }
      // Limited before smoothing, so the envelope never has to fall back from beyond the range
      // when the level drops.
      t = std::min(t, std::fabs(v[3]));
      env[c] += (t > env[c] ? ca : cr) * (t - env[c]);
    }
    const double linked = std::max(env[0], env[1]);
    const Stereo<float> y = eq.process_frame(static_cast<float>(x[0]), static_cast<float>(x[1]));
    for (std::size_t c = 0; c < 2; ++c) {
      const double amount = env[c] + v[11] * (linked - env[c]);
      const double gain = v[2] - std::min(std::fabs(v[3]), amount);
      // Dividing by 40 makes big_a the square root of the linear gain. At the centre the band
      // equals x, so the output is big_a squared times x, the full gain.
      const double big_a = std::pow(10.0, gain / 40.0);
      const double k = 1.0 / (v[1] * big_a);
      const double expected = x[c] + (big_a * big_a - 1.0) * bell[c].band(x[c], v[0], k, rate);
      ASSERT_NEAR(c == 0 ? y.left : y.right, expected, 2e-5) << i << " " << c;
    }
  }
}

}  // namespace
}  // namespace qz::fx
