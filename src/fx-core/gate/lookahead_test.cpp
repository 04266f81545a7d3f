#include "fx-core/gate/lookahead.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace qz::fx {
namespace {

// threshold_db, ratio, knee_db, range_db, hysteresis_db, attack_ms,
// hold_ms, release_ms, peak_release_ms, rms_blend, detector_ms,
// low_cut_hz, high_cut_hz, stereo_link, listen_key, mix.
using Values = std::array<double, Expander::kValues>;
constexpr Values kDefaults{-40, 3, 6, 30, 4, 0.8, 25, 90, 12, 0.25, 10, 80, 0, 1, 0, 1};

// A hard gate: no knee, no hold, instant attack, no sidechain filter.
Values hard() {
  Values v = kDefaults;
  v[2] = 0;   // knee
  v[5] = 0;   // attack
  v[6] = 0;   // hold
  v[9] = 0;   // peak only
  v[11] = 0;  // no low cut
  return v;
}

TEST(Expander, CoefficientsAndHoldLength) {
  Values v = kDefaults;
  const Expander e(48000.0f, LookaheadMode::medium, v);
  EXPECT_EQ(e.opening(), 1.0 - std::exp(-1000.0 / (0.8 * 48000.0)));
  EXPECT_EQ(e.closing(), 1.0 - std::exp(-1000.0 / (90.0 * 48000.0)));
  EXPECT_EQ(e.peak_decay(), std::exp(-1000.0 / (12.0 * 48000.0)));
  EXPECT_EQ(e.hold_length(), 1200u + 240u);  // 25 ms and the lookahead
  v[5] = 0.0;
  const Expander instant(48000.0f, LookaheadMode::off, v);
  EXPECT_EQ(instant.opening(), 1.0);
}

TEST(Expander, GateOpensAtThresholdAndHysteresisKeepsItsState) {
  const Expander e(48000.0f, LookaheadMode::off, hard());
  GateComputer g;
  // Closed, between threshold - hysteresis and threshold: stays closed,
  // reduction (ratio - 1) x (threshold - level).
  e.step_computer(g, -42.0);
  EXPECT_FALSE(g.open);
  EXPECT_EQ(g.target, 4.0);
  e.step_computer(g, -40.0);
  EXPECT_TRUE(g.open);
  EXPECT_EQ(g.target, 0.0);
  // Open, in the hysteresis band: stays open, no reduction.
  e.step_computer(g, -43.0);
  EXPECT_TRUE(g.open);
  EXPECT_EQ(g.target, 0.0);
  // Below threshold - hysteresis: closes, measured from the threshold.
  e.step_computer(g, -50.0);
  EXPECT_FALSE(g.open);
  EXPECT_EQ(g.target, 20.0);
  // Beyond the range, the range.
  e.step_computer(g, -90.0);
  EXPECT_EQ(g.target, 30.0);
}

TEST(Expander, KneeRatioOneAndRange) {
  Values v = hard();
  v[2] = 6.0;
  const Expander knee(48000.0f, LookaheadMode::off, v);
  GateComputer g;
  knee.step_computer(g, -40.0 - 1.0);  // e = 1 inside the knee: (1 + 3)^2 / 12
  EXPECT_DOUBLE_EQ(g.target, 2.0 * 16.0 / 12.0);
  knee.step_computer(g, -40.0 + 3.5);  // opens
  v = hard();
  v[1] = 1.0;
  const Expander unity(48000.0f, LookaheadMode::off, v);
  GateComputer u;
  unity.step_computer(u, -100.0);
  EXPECT_EQ(u.smoothed, 0.0);
  v = hard();
  v[3] = 0.0;
  const Expander none(48000.0f, LookaheadMode::off, v);
  GateComputer n;
  none.step_computer(n, -100.0);
  EXPECT_EQ(n.smoothed, 0.0);
}

TEST(Expander, HoldKeepsTheReductionThenCloses) {
  Values v = hard();
  v[6] = 1.0;  // 48 samples
  Expander e(48000.0f, LookaheadMode::off, v);
  ASSERT_EQ(e.hold_length(), 48u);
  GateComputer g;
  e.step_computer(g, -10.0);
  for (int i = 0; i < 48; ++i) {
    e.step_computer(g, -80.0);
    ASSERT_TRUE(g.open) << i;
    ASSERT_EQ(g.target, 0.0) << i;
  }
  e.step_computer(g, -80.0);
  EXPECT_FALSE(g.open);
  EXPECT_EQ(g.target, 30.0);
}

TEST(Expander, DropBelowTheGateIsAttenuatedOnTheNextFrameWithTheRelease) {
  Expander e(48000.0f, LookaheadMode::off, hard());
  const float loud = 0.5f;
  for (int i = 0; i < 100; ++i) (void)e.process_frame(loud, loud);
  // The peak follower decays over the peak release; once its level is
  // below -44 dBFS the gate closes and the release coefficient moves the
  // smoothed reduction.
  int frame = 0;
  Stereo<float> y{};
  while (frame < 48000 && !(e.computer(2).target > 0.0)) {
    y = e.process_frame(1e-4f, 1e-4f);
    ++frame;
  }
  ASSERT_LT(frame, 48000);
  EXPECT_FALSE(e.computer(2).open);
  const double expected = e.closing() * e.computer(2).target;
  EXPECT_DOUBLE_EQ(e.computer(2).smoothed, expected);
  EXPECT_FLOAT_EQ(y.left, static_cast<float>(1e-4 * std::pow(10.0, -expected / 20.0)));
}

TEST(Expander, LongLookaheadDelaysByExactly480FramesAtEveryRate) {
  for (float rate : {22050.0f, 48000.0f, 96000.0f}) {
    Values v = kDefaults;
    v[15] = 0.0;  // dry: the delayed input itself
    Expander e(rate, LookaheadMode::long_, v);
    EXPECT_EQ(e.latency(), 480u);
    for (int i = 0; i < 1000; ++i) {
      const Stereo<float> y = e.process_frame(i == 7 ? 1.0f : 0.0f, i == 9 ? -1.0f : 0.0f);
      ASSERT_EQ(y.left, i == 487 ? 1.0f : 0.0f) << rate << " " << i;
      ASSERT_EQ(y.right, i == 489 ? -1.0f : 0.0f) << rate << " " << i;
    }
  }
}

TEST(Expander, ListenPlaysTheDelayedSidechainAndLinkSharesTheReduction) {
  Values v = hard();
  v[11] = 500.0;  // low cut on the sidechain
  v[14] = 1.0;
  Expander listen(48000.0f, LookaheadMode::short_, v);
  // The listen amount starts at 1: the output is the sidechain, 96 late.
  Expander reference(48000.0f, LookaheadMode::off, v);
  std::array<float, 96> early{};
  for (int i = 0; i < 400; ++i) {
    const float x = static_cast<float>(0.3 * std::sin(i * 0.05));
    const Stereo<float> late = listen.process_frame(x, x);
    const Stereo<float> now = reference.process_frame(x, x);
    if (i >= 96) {
      ASSERT_EQ(late.left, early[static_cast<std::size_t>(i % 96)]) << i;
    }
    early[static_cast<std::size_t>(i % 96)] = now.left;
  }
  // Linked, the quiet channel gets the loud channel's reduction: none.
  v = hard();
  v[7] = 5.0;
  Expander linked(48000.0f, LookaheadMode::off, v);
  Stereo<float> y{};
  for (int i = 0; i < 2000; ++i) y = linked.process_frame(0.5f, 1e-4f);
  EXPECT_EQ(y.right, 1e-4f);
  v[13] = 0.0;
  Expander apart(48000.0f, LookaheadMode::off, v);
  for (int i = 0; i < 2000; ++i) y = apart.process_frame(0.5f, 1e-4f);
  EXPECT_LT(y.right, 1e-4f * 0.1f);
  EXPECT_EQ(y.left, 0.5f);
}

// A sine burst through the expander against the formulas computed here.
TEST(Expander, SineBurstMatchesAnIndependentComputation) {
  Values v = hard();
  v[2] = 4.0;
  v[5] = 2.0;
  v[7] = 40.0;
  v[9] = 0.5;
  v[6] = 2.0;
  const double rate = 48000.0;
  Expander e(48000.0f, LookaheadMode::off, v);
  const auto c = [&](double ms) { return ms == 0.0 ? 1.0 : 1.0 - std::exp(-1000.0 / (ms * rate)); };
  const double decay = std::exp(-1000.0 / (v[8] * rate)), msc = c(v[10]), open_c = c(v[5]), close_c = c(v[7]);
  const std::uint64_t hold_len = 96;
  double peak = 0, ms = 0, target = 0, smooth = 0;
  bool open = false;
  std::uint64_t hold = 0;
  for (int i = 0; i < 24000; ++i) {
    const double amp = (i / 4000) % 2 == 0 ? 0.4 : 0.002;
    const float x = static_cast<float>(amp * std::sin(i * 0.031));
    const double s = x;
    peak = std::max(std::fabs(s), peak * decay);
    if (peak < 1e-12) peak = 0;
    ms += (s * s - ms) * msc;
    if (ms < 1e-24) ms = 0;
    const double level = peak + (std::sqrt(ms) - peak) * v[9];
    const double db = 20.0 * std::log10(std::max(level, 1e-12));
    const double thr = v[0], low = v[0] - v[4], k = v[2];
    if (!open && db >= thr) open = true;
    bool holding = false;
    if (open) {
      if (db >= low) {
        hold = hold_len;
      } else if (hold > 0) {
        --hold;
        holding = true;
      } else {
        open = false;
      }
    }
    if (!holding) {
      const double err = (open ? low : thr) - db;
      const double over = err <= -k / 2 ? 0.0 : (err < k / 2 ? (err + k / 2) * (err + k / 2) / (2 * k) : err);
      target = std::min(v[3], (v[1] - 1) * over);
    }
    const double applied = std::min(v[3], target);
    smooth += (applied - smooth) * (applied < smooth ? open_c : close_c);
    const double expected = s * std::pow(10.0, -smooth / 20.0);
    const Stereo<float> y = e.process_frame(x, x);
    ASSERT_NEAR(y.left, expected, 1e-7 + 1e-6 * std::fabs(expected)) << i;
  }
}

}  // namespace
}  // namespace qz::fx
