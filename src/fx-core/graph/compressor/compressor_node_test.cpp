/*
 * Checks the compressor node through its public members, comparing samples with exact float
 * equality where the arithmetic permits it. Nodes are built from the values helper, and several
 * tests run two processors side by side on the same sine so that their detectors stay in step. The
 * rest covers refreshes, reset, allocation and the size check.
 */
#include "fx-core/graph/compressor/compressor_node.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/testing/allocation_counter.hpp"

namespace qz::fx {
namespace {

// The catalogue defaults with a few overrides.
std::vector<double> values(double mix = 1, double listen = 0, double low_cut = 0, double hold = 0,
                           double threshold = -30) {
  // The order follows the node's indices: mix lands at 6, low_cut at 7, hold at 12 and listen at
  // 15.
  return {threshold, 4, 1, 100, 0, 0, mix, low_cut, 0, 12, 0, 0, hold, 0, 1, listen};
}

float test_signal(int n) { return 0.8f * std::sin(static_cast<float>(n) * 0.07f); }

TEST(CompressorNode, MixZeroIsDryWhileTheDetectorRuns) {
  Compressor c(48000.0f, values(0));
  for (int n = 0; n < 4800; ++n) {
    const float x = test_signal(n);
    ASSERT_EQ(c.process_frame(x, -0.5f * x), (Stereo<float>{x, -0.5f * x})) << n;
  }
  // The dry output alone would not show that the detector ran, so its gain reading is checked too.
  EXPECT_LT(c.detector.gain_reading(), -5.0f);
}

TEST(CompressorNode, MixBlendsDryAndCompressed) {
  Compressor wet(48000.0f, values(1));
  Compressor half(48000.0f, values(0.5));
  for (int n = 0; n < 4800; ++n) {
    const float x = test_signal(n);
    const Stereo<float> w = wet.process_frame(x, x);
    const Stereo<float> h = half.process_frame(x, x);
    // Exact equality holds because both nodes see the same input and the wet one returns the
    // compressed sample unblended, the very term the half mix weights by 0.5.
    ASSERT_EQ(h.left, x * 0.5f + w.left * 0.5f) << n;
  }
}

TEST(CompressorNode, ListenMakesTheOutputTheSideChainAfterItsFade) {
  // Built with listen on: not yet running, so the switch applies at once.
  Compressor reference(48000.0f, values(0.3, 1, 2000));
  LevelDetector side(48000);
  side.set(2000, 0, 12, 0, false);
  for (int n = 0; n < 2000; ++n) {
    const float x = test_signal(n);
    // With listen at 1 the node returns the filtered signal directly, so the mix of 0.3 plays no
    // part.
    ASSERT_EQ(reference.process_frame(x, -x), side.process(x, -x).filtered) << n;
  }
  // Switching it off on a running node fades back to the compressed signal.
  reference.update(values(0.3, 0, 2000));
  const float x = test_signal(2000);
  const Stereo<float> fading = reference.process_frame(x, -x);
  EXPECT_NE(fading, side.process(x, -x).filtered);
  for (int n = 2001; n < 48000; ++n) (void)reference.process_frame(test_signal(n), 0.0f);
  // The fade has to end at exactly 0, since process_frame compares with 0.0f to skip the blend.
  EXPECT_EQ(reference.detector.process(0.0f, 0.0f).listen, 0.0f);
}

TEST(CompressorNode, RefreshAppliesOnlyTheChangedGroup) {
  Compressor c(48000.0f, values());
  for (int n = 0; n < 2000; ++n) (void)c.process_frame(test_signal(n), 0.0f);
  const float gain = c.detector.linked().gain;
  c.update(values(0.25));  // mix only
  EXPECT_EQ(c.mix, 0.25f);
  EXPECT_EQ(c.detector.linked().gain, gain);
  EXPECT_EQ(c.detector.linked().hold_frames, 0u);
  c.update(values(0.25, 0, 0, 100));  // hold only: detector settings, channels' dynamics
  // A hold of 100 ms at 48000 Hz is 0.1 * 48000 = 4800 frames.
  EXPECT_EQ(c.detector.linked().hold_frames, 4800u);
  EXPECT_EQ(c.detector.linked().threshold, -30.0f);
  c.update(values(0.25, 0, 0, 100, -10));
  EXPECT_EQ(c.detector.linked().threshold, -10.0f);
  EXPECT_EQ(c.detector.linked().gain, gain);
  c.reset();
  EXPECT_EQ(c.detector.linked().gain, 0.0f);
  EXPECT_EQ(c.mix, 0.25f);
}

TEST(CompressorNode, FramesAllocateNothing) {
  Compressor c(48000.0f, values(0.6, 0, 100));
  const auto listen = values(0.6, 1, 100);
  const auto plain = values(0.6, 0, 100);
  // Counting starts after the node and both value vectors exist, so their own heap use stays out
  // of the total.
  base::testing::AllocationScope scope(base::testing::Counted::ThisThread);
  float sum = 0.0f;
  for (int n = 0; n < 4096; ++n) {
    sum += c.process_frame(test_signal(n), 0.1f).left;
    // Refreshes fall on frames 0, 1000, 2000, 3000 and 4000, switching listen on at the even
    // thousands and off at the odd ones.
    if (n % 1000 == 0) c.update(n % 2000 == 0 ? listen : plain);
  }
  c.reset();
  EXPECT_EQ(scope.allocations(), 0u);
  EXPECT_TRUE(std::isfinite(sum));
}

TEST(CompressorNodeDeathTest, FewerThanSixteenValuesStop) {
  const std::vector<double> few(15, 0.0);
  EXPECT_DEATH(Compressor(48000.0f, few), "the compressor node needs sixteen values");
}

}  // namespace
}  // namespace qz::fx
