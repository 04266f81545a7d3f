/*
 * Tests the inter-sample peak estimator and the limiter built on it. The estimator tests feed
 * whole windows of 129 frames, so that the kernel sees no leftover history, and compare the last
 * estimate with values known from the signal. The limiter tests run signals frame by frame through
 * run and check delay, ceiling, linking and hold. The last one holds block processing to the same
 * bits as single frames, also after a reset.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "base/testing/allocation_counter.hpp"
#include "fx-core/loudness/reconstruction.hpp"
#include "fx-core/loudness/true_peak_limiter.hpp"
#include "fx-core/studio/signals_test_support.hpp"

namespace qz::fx {
namespace {

using loudness::PeakFrame;
using testing::Signal;

// Sends the same value to both channels with the q part at 0, so only first_part and joined can
// ever be set. Only the estimate after the last sample is returned. The default threshold of 0
// cannot exceed the bound, so the full evaluation runs unless the window is silent.
PeakEstimate feed(TruePeakReconstructor& r, const std::vector<float>& x, std::size_t split = 129,
                  float threshold = 0.0f) {
  PeakEstimate e;
  for (const float v : x) e = r.reconstruct_peak({v, v, 0.0f, 0.0f}, split, threshold);
  return e;
}

TEST(TruePeakReconstructor, KernelPhasesSumToOne) {
  const auto& t = loudness::kernel_tables();
  for (std::size_t i = 0; i < loudness::kPhases; ++i) {
    double sum = 0.0;
    // The kernel is stored tap by tap, so one phase is read with a stride of 8.
    for (std::size_t tap = 0; tap < loudness::kTaps; ++tap) sum += t.kernel[tap * 8 + i];
    EXPECT_NEAR(sum, 1.0, 1e-6) << i;
  }
  // Phase 0 is the stored sample itself: weight 1 at the centre tap and exactly 0 beside it.
  EXPECT_EQ(t.kernel[64 * 8], 1.0f);
  EXPECT_EQ(t.kernel[63 * 8], 0.0f);
  for (const float b : t.tail_bounds) EXPECT_GE(b, 2.5e-4f);
}

TEST(TruePeakReconstructor, SilenceConstantAndAlternatingSignals) {
  TruePeakReconstructor r;
  EXPECT_EQ(feed(r, std::vector<float>(300, 0.0f)), PeakEstimate{});
  EXPECT_EQ(r.nonzero(), 0u);

  // 129 frames replace the whole window, and as each phase sums to 1 a constant must come back as
  // itself.
  const PeakEstimate c = feed(r, std::vector<float>(129, 0.6f));
  EXPECT_NEAR(c.peak_left, 0.6f, 1e-5f);
  EXPECT_NEAR(c.peak_right, 0.6f, 1e-5f);
  EXPECT_TRUE(c.first_part);
  EXPECT_FALSE(c.second_part);
  EXPECT_EQ(r.nonzero(), 129u);
  (void)feed(r, std::vector<float>(129, 0.0f));
  EXPECT_EQ(r.nonzero(), 0u);

  std::vector<float> alternating(129);
  for (std::size_t i = 0; i < alternating.size(); ++i) alternating[i] = i % 2 == 0 ? 1.0f : -1.0f;
  TruePeakReconstructor a;
  // At half the sample rate the wave peaks on the samples and crosses zero midway, so phase 0
  // gives 1 and phase 4 gives nearly 0.
  const PeakEstimate e = feed(a, alternating);
  EXPECT_NEAR(e.peak_left, 1.0f, 1e-4f);
  std::array<PeakFrame, 129> window{};
  for (std::size_t i = 0; i < window.size(); ++i) window[i] = {alternating[i], alternating[i], 0.0f, 0.0f};
  const auto sums = loudness::partial_convolution(window.data(), 129, 0);
  EXPECT_NEAR(sums[4][0], 0.0f, 0.02f);  // the half-sample point (the window's ripple)
  EXPECT_NEAR(std::fabs(sums[0][0]), 1.0f, 1e-6f);
}

TEST(TruePeakReconstructor, BoundAndSplit) {
  TruePeakReconstructor r;
  // A full window of 0.5 has no variation left inside it, so the bound is about 0.5 and a
  // threshold of 2 skips the evaluation. The frames are still stored and counted, as the next
  // check shows.
  EXPECT_EQ(feed(r, std::vector<float>(129, 0.5f), 129, 2.0f), PeakEstimate{});
  EXPECT_GT(r.nonzero(), 0u);

  // A sine near a quarter of the rate: split or not, the estimate is at
  // least the interpolated magnitude.
  std::vector<float> x(200);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(std::sin(1.3 * static_cast<double>(i) + 0.4));
  TruePeakReconstructor whole;
  TruePeakReconstructor split;
  float highest = 0.0f;
  for (const float v : x) {
    const PeakEstimate w = whole.reconstruct_peak({v, v, 0.0f, 0.0f}, 129, 0.0f);
    // With q at 0 the split estimate is |u1| + |u2|, which cannot be below |u1 + u2|, the unsplit
    // one, except by rounding.
    const PeakEstimate s = split.reconstruct_peak({v, v, 0.0f, 0.0f}, 40, 0.0f);
    EXPECT_GE(s.peak_left, w.peak_left - 1e-6f);  // summed in two parts: rounding
    highest = std::max(highest, w.peak_left);
  }
  // Between the samples the sine reaches its full height.
  EXPECT_GT(highest, 0.99f);
  EXPECT_LT(highest, 1.01f);
}

using Settings = TruePeakLimiter::Settings;

// Keeps the input's length, so the last 384 frames of the input stay inside the limiter and the
// output starts with as many zeros.
Signal run(TruePeakLimiter& l, const Signal& in) {
  Signal out = in;
  for (std::size_t i = 0; i < in.left.size(); ++i) {
    const auto y = l.process_frame(in.left[i], in.right[i]);
    out.left[i] = y.left;
    out.right[i] = y.right;
  }
  return out;
}

TEST(TruePeakLimiter, SettingsAndCeiling) {
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(TruePeakLimiter::sanitise({nan, nan, nan, nan, nan, nan, nan, nan}), Settings{});
  // Each value lies outside its range and must land on the nearer end, for example a release of 1
  // ms on 5 and a stereo link of -1 on 0.
  EXPECT_EQ(TruePeakLimiter::sanitise({30, 3, 1, 900, 2, -1, 5, 7}), (Settings{24, 0, 5, 200, 1, 0, 1, 1}));
  // Contour is the sixth descriptor value but the last field of Settings. The distinct 0.25 and
  // 0.75 reveal a mix-up with stereo_link.
  const std::array<double, 8> values{1, -2, 80, 10, 0.5, 0.25, 0.75, 0.5};
  const Settings s = TruePeakLimiter::from_values(values);
  EXPECT_EQ(s.contour, 0.25f);
  EXPECT_EQ(s.stereo_link, 0.75f);
  TruePeakLimiter l(48000.0f, Settings{});
  EXPECT_FLOAT_EQ(l.ceiling(), std::pow(10.0f, -1.0f / 20.0f) * 0.98078525f);
  EXPECT_FLOAT_EQ(l.block_ms(), 128000.0f / 48000.0f);
  EXPECT_EQ(TruePeakLimiter::contour_weight(0, 0.65f), 0.0f);
  // Both contours pass through one half in the middle of a block, so the blend between them cannot
  // move that point.
  EXPECT_FLOAT_EQ(TruePeakLimiter::contour_weight(64, 0.0f), 0.5f);
  EXPECT_FLOAT_EQ(TruePeakLimiter::contour_weight(64, 1.0f), 0.5f);
  EXPECT_LT(TruePeakLimiter::contour_weight(16, 1.0f), TruePeakLimiter::contour_weight(16, 0.0f));
}

TEST(TruePeakLimiter, QuietSignalPassesAfterTheLatencyAtEveryRate) {
  for (const float rate : {44100.0f, 48000.0f, 96000.0f}) {
    TruePeakLimiter l(rate, Settings{});
    // An amplitude of 0.5 is well under the ceiling of about 0.874, so the gains stay at 1 and the
    // delayed samples must match exactly.
    const Signal in = testing::sine(4000, 997, rate, 0.5f);
    const Signal out = run(l, in);
    for (std::size_t i = 0; i < TruePeakLimiter::latency(); ++i) ASSERT_EQ(out.left[i], 0.0f) << i;
    for (std::size_t i = TruePeakLimiter::latency(); i < in.left.size(); ++i) {
      ASSERT_EQ(out.left[i], in.left[i - 384]) << i;
      ASSERT_EQ(out.right[i], in.right[i - 384]) << i;
    }
    TruePeakLimiter imp(rate, Settings{});
    const Signal impulse = run(imp, testing::impulse(1000, 0.5f));
    EXPECT_EQ(impulse.left[384], 0.5f);
  }
}

TEST(TruePeakLimiter, LoudSignalStaysUnderTheCeiling) {
  TruePeakLimiter l(48000.0f, Settings{});
  const Signal in = testing::sine(48000, 1000, 48000, 2.0f);
  const Signal out = run(l, in);
  ASSERT_TRUE(testing::all_finite(out));
  float peak = 0.0f;
  for (const float s : out.left) peak = std::max(peak, std::fabs(s));
  EXPECT_LE(peak, l.ceiling() * 1.001f);
  // The lower limit catches a limiter that meets the ceiling by turning the signal down too far.
  EXPECT_GT(peak, l.ceiling() * 0.9f);
}

TEST(TruePeakLimiter, StereoLinkAndHold) {
  Signal in = testing::sine(12000, 500, 48000, 2.0f);
  // Right is far below the ceiling, so any reduction of it can only come from the link to left.
  in.right = testing::sine(12000, 500, 48000, 0.1f).left;
  {
    TruePeakLimiter linked(48000.0f, Settings{});
    (void)run(linked, in);
    EXPECT_LT(linked.previous_gains().right, 0.6f);
    EXPECT_FLOAT_EQ(linked.previous_gains().left, linked.previous_gains().right);
  }
  {
    Settings s;
    s.stereo_link = 0.0f;
    s.release_link = 0.0f;
    TruePeakLimiter apart(48000.0f, s);
    (void)run(apart, in);
    EXPECT_LT(apart.previous_gains().left, 0.6f);
    EXPECT_EQ(apart.previous_gains().right, 1.0f);
  }
  {
    Settings s;
    // One block lasts 128 / 48 = 2.67 ms, and 10 / 2.67 = 3.75 is rounded up so that the hold is
    // never shorter than asked.
    s.hold_ms = 10.0f;  // 3.75 blocks at 48 kHz: four
    TruePeakLimiter held(48000.0f, s);
    const Signal burst = testing::sine(2048, 500, 48000, 2.0f);
    std::uint32_t most = 0;
    for (std::size_t i = 0; i < burst.left.size(); ++i) {
      (void)held.process_frame(burst.left[i], burst.right[i]);
      // The counter is loaded when the gain drops and falls by one per held block, so its highest
      // value is the full hold length.
      most = std::max(most, held.hold(0));
    }
    EXPECT_EQ(most, 4u);
  }
}

TEST(TruePeakLimiter, BlockMatchesFramesResetAndNothingAllocates) {
  for (const float rate : {44100.0f, 48000.0f, 96000.0f}) {
    Settings s;
    // 6 dB lifts the 0.9 sine to about 1.8, so the comparison covers frames whose gain is moving.
    s.trim_db = 6.0f;
    TruePeakLimiter a(rate, s);
    TruePeakLimiter b(rate, s);
    const Signal in = testing::sine(6000, 3000, rate, 0.9f);
    const Signal expected = run(a, in);
    Signal out = in;
    {
      base::testing::AllocationScope scope;
      b.process({in.left, in.right}, {out.left, out.right});
      EXPECT_EQ(scope.allocations(), 0u);
    }
    EXPECT_TRUE(testing::same_bits(expected, out));
    b.reset();
    Signal again = in;
    // Input and output are the same buffers here, which works because each frame is read before it
    // is written.
    b.process({again.left, again.right}, {again.left, again.right});
    EXPECT_TRUE(testing::same_bits(expected, again));
  }
}

}  // namespace
}  // namespace qz::fx
