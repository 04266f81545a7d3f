/*
 * Tests the per-node state of the clipper, chorus, phaser and equalizer against hand-worked
 * settings, a reference engine and a closed-form filter response. The node tests follow values
 * from the build through refreshes, watching when the engines take them over. The last test runs
 * all four kinds together and counts allocations. Exact float comparisons are used where both
 * sides come from the same arithmetic, a tolerance where a gain is measured.
 */
#include "fx-core/graph/modulation/nodes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "base/testing/allocation_counter.hpp"

namespace qz::fx::modulation {
namespace {

constexpr double kPi = 3.141592653589793;

TEST(ClipperNode, BothChannelsFromDriveAndLevel) {
  const ClipperNode unity = build_clipper_node(ClipMode::hard, std::vector<double>{0.0, 1.0});
  EXPECT_EQ(unity.left.drive, 1.0f);  // 0 dB is exactly 1
  EXPECT_EQ(unity.right.level, 1.0f);
  // 20 dB is a factor of 10^(20/20) = 10.
  const ClipperNode hot = build_clipper_node(ClipMode::tanh, std::vector<double>{20.0, 0.5});
  EXPECT_EQ(hot.left.drive, 10.0f);
  EXPECT_EQ(hot.right.curve, ClipMode::tanh);
  EXPECT_EQ(hot.values, (std::array<float, 2>{20.0f, 0.5f}));
}

// Only the voice count and the mix vary between tests; the other five values stay fixed, in
// catalogue order.
std::vector<double> chorus_values(double voices = 3, double mix = 0.35) { return {voices, 0.8, 0.5, 0.7, mix, 14, 6}; }

TEST(ChorusNode, BuildUpdateAndReset) {
  ChorusNode node = build_chorus_node(48000.0f, chorus_values(2.9));
  EXPECT_EQ(node.left.settings().voices, 2u);  // truncated
  EXPECT_EQ(node.right.ring().capacity(), ChorusEngine::ring_length(48000.0f));
  EXPECT_EQ(build_chorus_node(48000.0f, chorus_values(-1)).left.settings().voices, 1u);  // 0, then at least 1

  // An unchanged set does not touch the engines.
  (void)process_chorus_frame(node, 0.5f, 0.5f);
  // The mix in effect now, as opposed to the target held in the settings; it is compared again
  // after the target has moved.
  const float mix = node.left.mix();
  update_chorus_node(node, chorus_values(2.9));
  node.left.update_now({2, 0.8f, 0.5f, 0.7f, 0.9f, 14, 6});  // a marker the refresh must not undo
  update_chorus_node(node, chorus_values(2.9));
  EXPECT_EQ(node.left.mix(), 0.9f);
  update_chorus_node(node, chorus_values(2.9, 0.6));
  EXPECT_EQ(node.values[4], 0.6f);
  // The settings show the new target at once, while the mix in effect waits for frames to be
  // processed, and none are between the update and the next check.
  EXPECT_EQ(node.left.settings().mix, 0.6f);
  EXPECT_EQ(node.right.mix(), mix);  // gliding, not jumped
  // The reset ends the glide on the right and replaces the marker on the left, so both channels
  // finish at the stored 0.6.
  reset_chorus_node(node);
  EXPECT_EQ(node.right.mix(), 0.6f);
  EXPECT_EQ(node.left.mix(), 0.6f);
}

TEST(ChorusNode, ChannelsRunTheirOwnEngines) {
  ChorusNode node = build_chorus_node(48000.0f, chorus_values(3, 1.0));
  // A lone engine with the left channel's settings and ring length serves as the reference.
  ChorusEngine left(HistoryRing(ChorusEngine::ring_length(48000.0f)), 48000.0f, {3, 0.8f, 0.5f, 0.7f, 1.0f, 14, 6});
  for (int n = 0; n < 2000; ++n) {
    float x = std::sin(0.03f * static_cast<float>(n));
    // The node has to run first: it takes x by value, whereas the reference engine then overwrites
    // x with its own output for the comparison.
    const Stereo<float> out = process_chorus_frame(node, x, 0.0f);
    left.process(std::span<float>(&x, 1));
    ASSERT_EQ(out.left, x);
    // The right input is silent, so any sound there would have leaked from the left channel.
    ASSERT_EQ(out.right, 0.0f);
  }
}

TEST(PhaserNode, ClampedControlsAndRawComparison) {
  PhaserNode node = build_phaser_node(6, 48000.0f, std::vector<double>{0.3, 1.5, -2.0, 0.6});
  EXPECT_EQ(node.left.depth(), 1.0f);
  EXPECT_EQ(node.right.feedback(), -0.95f);
  EXPECT_EQ(node.values[1], 1.5f);  // the raw value is what later values meet
  EXPECT_EQ(node.stages, 6u);
  // The marker goes straight to the engine and leaves the node's stored values as they were.
  node.left.set_controls(9.0f, 0.0f, 0.0f, 0.0f);  // a marker the refresh must not undo
  update_phaser_node(node, std::vector<double>{0.3, 1.5, -2.0, 0.6});
  EXPECT_EQ(node.left.rate(), 9.0f);
  // One changed value is enough to set all controls again, so the marker rate of 9 gives way to
  // 0.3 although the rate itself did not change.
  update_phaser_node(node, std::vector<double>{0.3, 0.5, -2.0, 0.6});
  EXPECT_EQ(node.left.rate(), 0.3f);
  EXPECT_EQ(node.left.depth(), 0.5f);
}

// Six values for the chorus's seven and one for the clipper's two: each set is one short.
TEST(InlineNodesDeathTest, TooFewValuesStop) {
  EXPECT_DEATH((void)build_chorus_node(48000.0f, std::vector<double>(6, 1.0)),
               "inline node has fewer values than its catalogue");
  EXPECT_DEATH((void)build_clipper_node(ClipMode::hard, std::vector<double>(1, 1.0)),
               "inline node has fewer values than its catalogue");
}

// Steady-state gain of the equalizer node at f against the cookbook magnitude.
double equalizer_gain(filter::EqBandFilter band, double f) {
  // The band is a copy, so each measurement starts from the histories it was given and leaves the
  // caller's band untouched.
  double re = 0.0, im = 0.0;
  // The first 20000 frames let the start-up transient die away. The 4800 measured frames hold
  // whole cycles of each tested frequency, for instance 10 at 100 Hz and 1000 at 10 kHz, so the
  // sine and cosine sums do not disturb each other.
  const int settle = 20000, measure = 4800;
  for (int n = 0; n < settle + measure; ++n) {
    const double x = 0.25 * std::sin(2 * kPi * f * n / 48000);
    const double y = process_equalizer_frame(band, static_cast<float>(x), 0.0f).left;
    if (n >= settle) {
      re += y * std::cos(2 * kPi * f * n / 48000);
      im += y * std::sin(2 * kPi * f * n / 48000);
    }
  }
  // A sine of amplitude A summed against its reference over N frames gives A * N / 2. Doubling and
  // dividing by N recovers A, and dividing by the input amplitude 0.25 gives the gain; hypot makes
  // the phase irrelevant.
  return 2.0 * std::hypot(re, im) / measure / 0.25;
}

double analytic_gain(const filter::EqCoefficients& c, double f) {
  // The delay of one frame as a point on the unit circle, which evaluates the transfer function at
  // f for a 48 kHz rate.
  const std::complex<double> z1 = std::polar(1.0, -2 * kPi * f / 48000);
  return std::abs((c.b0 + c.b1 * z1 + c.b2 * z1 * z1) / (1.0 + c.a1 * z1 + c.a2 * z1 * z1));
}

TEST(EqualizerNode, FrameStepFollowsTheBandsMagnitude) {
  // One request for each shape code from 0 to 4, so every row uses different coefficients.
  const filter::EqBandRequest requests[] = {
      {1000, 9, 2, 0}, {300, -6, 0.707, 1}, {5000, 6, 0.707, 2}, {2000, 0, 4, 3}, {800, 0, 0.5, 4}};
  for (const auto& r : requests) {
    const filter::EqBandFilter band(48000.0f, r);
    for (double f : {100.0, 1000.0, 3000.0, 10000.0}) {
      EXPECT_NEAR(equalizer_gain(band, f), analytic_gain(band.coefficients, f), 1e-4) << int(r.shape) << " " << f;
    }
  }
  // At the peak's centre the closed form is the gain itself.
  EXPECT_NEAR(equalizer_gain(filter::EqBandFilter(48000.0f, {1000, 9, 2, 0}), 1000), std::pow(10.0, 9.0 / 20), 1e-4);
  // The channels keep separate histories.
  filter::EqBandFilter band(48000.0f, {1000, 9, 2, 0});
  // With empty histories only the b0 term contributes, so an input of 1 returns b0 itself.
  const Stereo<float> first = process_equalizer_frame(band, 1.0f, 0.0f);
  EXPECT_EQ(first.right, 0.0f);
  EXPECT_EQ(first.left, static_cast<float>(band.coefficients.b0));
}

TEST(InlineNodes, FramesAndRefreshesAllocateNothing) {
  ChorusNode chorus = build_chorus_node(48000.0f, chorus_values());
  PhaserNode phaser = build_phaser_node(12, 48000.0f, std::vector<double>{0.3, 0.8, 0.5, 0.6});
  ClipperNode clipper = build_clipper_node(ClipMode::asymmetric, std::vector<double>{6.0, 1.0});
  filter::EqBandFilter band(48000.0f, {1000, 9, 2, 0});
  // The sets alternate, so nearly every refresh brings real changes. The first phaser refresh
  // repeats the built values and takes the early return instead.
  const auto a = chorus_values(4, 0.5), b = chorus_values(2, 0.2);
  const std::vector<double> p1{0.3, 0.8, 0.5, 0.6}, p2{2.0, 0.4, -0.5, 1.0};
  // Counting starts after the nodes and value lists exist, because building them may allocate.
  base::testing::AllocationScope scope(base::testing::Counted::ThisThread);
  float sum = 0.0f;
  for (int n = 0; n < 4096; ++n) {
    const float x = std::sin(0.02f * static_cast<float>(n));
    const Stereo<float> c = process_chorus_frame(chorus, x, -x);
    // The outputs go into a sum that is checked at the end, which keeps the work from being
    // optimised away and catches a NaN or infinity from any of the nodes.
    sum += c.left + phaser.left.process_sample(x) + phaser.right.process_sample(c.right);
    sum += clipper.left.shape(x) + process_equalizer_frame(band, x, c.left).right;
    if (n % 500 == 0) {
      update_chorus_node(chorus, n % 1000 == 0 ? a : b);
      update_phaser_node(phaser, n % 1000 == 0 ? p1 : p2);
      band.update({1000.0 + n, 9, 2, 0});
    }
  }
  // Resets are inside the counted scope too, so they must not allocate either.
  reset_chorus_node(chorus);
  chorus.left.reset();
  phaser.left.reset();
  EXPECT_EQ(scope.allocations(), 0u);
  EXPECT_TRUE(std::isfinite(sum));
}

}  // namespace
}  // namespace qz::fx::modulation
