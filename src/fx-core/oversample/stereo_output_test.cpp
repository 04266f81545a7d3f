/*
 * Checks the stereo output stage against simpler references fed the same signal: plain
 * oversamplers for single frames, single frames for runs, and direct runs for queued ones. Stage
 * and reference both keep filter history, so they must be fed in step from construction on; one
 * skipped frame would upset the later comparisons. The run and queue tests compare bit patterns,
 * as equality of floats would let a wrong zero sign pass. Each also checks when the sharing of one
 * decimator ends.
 */
#include "fx-core/oversample/stereo_output.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

namespace qz::fx {
namespace {

// Frame i holds samples 4i to 4i + 3 of one sine, so at factor 4 successive frames join without a
// gap. Smaller factors use the first one or two samples of each frame.
std::array<float, 4> frame(int i, float scale) {
  std::array<float, 4> f{};
  for (int j = 0; j < 4; ++j) f[static_cast<std::size_t>(j)] = scale * std::sin(0.05f * static_cast<float>(4 * i + j));
  return f;
}

TEST(LegacyStereoOutput, MonoRunsOneDecimatorForItsWholeLife) {
  LegacyStereoOutput stage(2, 79);
  oversample::Oversampler ref(2, 79);
  for (int i = 0; i < 500; ++i) {
    const auto f = frame(i, 0.7f);
    const Stereo<float> y = StereoHistory::output_pair(stage, f, f, 0.5f);
    // Exact equality holds because the stage makes the same decimator call and the same single
    // multiplication as the reference.
    EXPECT_EQ(y.left, ref.decimate_frame(f) * 0.5f);
    EXPECT_EQ(y.left, y.right);
  }
  EXPECT_TRUE(stage.shared());
}

TEST(LegacyStereoOutput, FirstDifferenceHandsTheHistoryOverAndSignedZerosDiffer) {
  LegacyStereoOutput stage(1, 79);
  oversample::Oversampler left(1, 79), right(1, 79);
  for (int i = 0; i < 100; ++i) {
    const auto f = frame(i, 0.4f);
    (void)StereoHistory::output_pair(stage, std::span(f).first(2), std::span(f).first(2), 1.0f);
    (void)left.decimate_frame(std::span(f).first(2));
    (void)right.decimate_frame(std::span(f).first(2));
  }
  // The second samples agree and the first differ in the sign of zero alone, which a comparison by
  // value would miss.
  const std::array<float, 2> l{0.0f, 0.25f}, r{-0.0f, 0.25f};
  const Stereo<float> y = StereoHistory::output_pair(stage, l, r, 2.0f);
  EXPECT_FALSE(stage.shared());
  EXPECT_EQ(y.left, left.decimate_frame(l) * 2.0f);
  // The reference on the right was fed all 100 earlier frames itself, so a match shows that the
  // copied left history equals one built up by running along.
  EXPECT_EQ(y.right, right.decimate_frame(r) * 2.0f);
  // Sharing never comes back.
  (void)StereoHistory::output_pair(stage, l, l, 1.0f);
  EXPECT_FALSE(stage.shared());
}

// The run form against output_pair() frame by frame, bit for bit, in each
// factor: shared frames, a hand-over in the middle of a run (at the last
// sample of a frame), frames after it, runs that start unshared, and a
// signed zero that ends the sharing.
TEST(LegacyStereoOutput, RunsKeepTheBitsOfFramePairs) {
  for (const std::uint8_t selector : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{2}}) {
    LegacyStereoOutput run(selector, 79);
    LegacyStereoOutput pairs(selector, 79);
    const std::size_t n = run.factor();
    int i = 0;
    // The runs start at frames 0, 5, 21 and 32. The channels part at frame 25, inside the third
    // run, so the fourth starts with both decimators already in use.
    for (const std::size_t frames : {std::size_t{5}, std::size_t{16}, std::size_t{11}, std::size_t{3}}) {
      std::vector<float> left, right, gains;
      for (std::size_t f = 0; f < frames; ++f, ++i) {
        const auto a = frame(i, 0.6f);
        for (std::size_t j = 0; j < n; ++j) {
          left.push_back(a[j]);
          right.push_back(i < 26 ? a[j] : -a[j]);
        }
        // Frame 25 is the fifth of its run. At factor 4 its changed last sample is sample 19 of
        // the run: the four-wide comparison stops at 16, the scalar one at 19, and four frames
        // stay shared.
        if (i == 25) right[right.size() - 1] = 0.5f - left[left.size() - 1];
        gains.push_back(0.5f + 0.01f * static_cast<float>(i));
      }
      std::vector<float> out_left(frames), out_right(frames);
      StereoHistory::output_run(run, left, right, gains, 0.75f, out_left, out_right);
      for (std::size_t f = 0; f < frames; ++f) {
        // The gain is passed as the finished product gains[f] * 0.75f, matching how the run form
        // combines gain and fade before scaling.
        const Stereo<float> y = StereoHistory::output_pair(pairs, std::span(left).subspan(f * n, n),
                                                           std::span(right).subspan(f * n, n), gains[f] * 0.75f);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(out_left[f]), std::bit_cast<std::uint32_t>(y.left)) << f;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(out_right[f]), std::bit_cast<std::uint32_t>(y.right)) << f;
      }
      EXPECT_EQ(run.shared(), pairs.shared());
    }
    // Factor 1 never examines the channels, so it still reports sharing although they have
    // differed since frame 25.
    EXPECT_EQ(run.shared(), n == 1);
    // A signed zero is a difference.
    LegacyStereoOutput zeros(selector, 79);
    std::vector<float> l(3 * n, 0.25f), r(3 * n, 0.25f), g(3, 1.0f), out(3);
    l[2 * n] = 0.0f;
    r[2 * n] = -0.0f;
    // Both outputs go to the same buffer because this part checks the flag and not the samples.
    StereoHistory::output_run(zeros, l, r, g, 1.0f, out, out);
    EXPECT_EQ(zeros.shared(), n == 1);
  }
}

// Queued runs against output_run() run by run with the pairs added, bit
// for bit, in each factor: runs that fill the queue exactly, one that
// does not fit, one longer than the queue, a gap in the outputs, a fade
// that changes, and the channels' hand-over inside a queue.
TEST(LegacyStereoOutput, QueuedRunsAddTheBitsOfRuns) {
  struct Run {
    std::size_t at;  // the first output frame
    std::size_t frames;
    float fade;
  };
  // The first three runs fill the queue to 32 and stay there; the run of 5 forces them out, and 5
  // + 30 overflows again. The run of 40 is split into 32 and 8. The run at 110 leaves a gap after
  // 107, and the one at 116 follows on but changes the fade. The empty run changes nothing, so 8 +
  // 14 = 22 frames wait for the final flush.
  const Run runs[] = {{0, 8, 0.75f},   {8, 8, 0.75f},   {16, 16, 0.75f}, {32, 5, 0.75f},  {37, 30, 0.75f},
                      {67, 40, 0.75f}, {110, 6, 0.75f}, {116, 6, 0.5f},  {122, 3, 0.5f},  {125, 32, 0.5f},
                      {157, 1, 0.5f},  {158, 20, 0.5f}, {180, 8, 0.5f},  {188, 14, 0.5f}, {202, 0, 0.5f}};
  for (const std::uint8_t selector : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{2}}) {
    LegacyStereoOutput queued(selector, 79);
    LegacyStereoOutput direct(selector, 79);
    const std::size_t n = queued.factor();
    // Nonzero starting values show that results are added and not stored, and that the gaps, such
    // as 107 to 109, stay untouched.
    std::vector<float> got_left(210, 0.125f), got_right(210, -0.5f);
    std::vector<float> want_left = got_left, want_right = got_right;
    int i = 0;
    for (const Run& run : runs) {
      std::vector<float> left, right, gains;
      for (std::size_t f = 0; f < run.frames; ++f, ++i) {
        const auto a = frame(i, 0.6f);
        for (std::size_t j = 0; j < n; ++j) {
          left.push_back(a[j]);
          // i counts frames fed, not output positions. Frame 140 is index 18 of the run at 125,
          // whose first frame is 122; that run fills a queue by itself, so the hand-over falls
          // inside one flush.
          right.push_back(i < 140 ? a[j] : a[j] * 0.5f);
        }
        gains.push_back(0.5f + 0.01f * static_cast<float>(i % 50));
      }
      StereoHistory::queue_run(queued, left, right, gains, run.fade, std::span(got_left).subspan(run.at),
                               std::span(got_right).subspan(run.at));
      EXPECT_LE(queued.queued(), LegacyStereoOutput::kQueueFrames);
      std::vector<float> out_left(run.frames), out_right(run.frames);
      StereoHistory::output_run(direct, left, right, gains, run.fade, out_left, out_right);
      for (std::size_t f = 0; f < run.frames; ++f) {
        want_left[run.at + f] += out_left[f];
        want_right[run.at + f] += out_right[f];
      }
    }
    // The outputs are complete only after this call, so the comparison has to wait for it.
    StereoHistory::flush(queued);
    EXPECT_EQ(queued.queued(), 0u);
    EXPECT_EQ(queued.shared(), direct.shared());
    EXPECT_EQ(queued.shared(), n == 1);
    for (std::size_t f = 0; f < want_left.size(); ++f) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(got_left[f]), std::bit_cast<std::uint32_t>(want_left[f]))
          << int{selector} << " " << f;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(got_right[f]), std::bit_cast<std::uint32_t>(want_right[f]))
          << int{selector} << " " << f;
    }
  }
}

TEST(LegacyStereoOutput, FactorOneScalesTheSamples) {
  LegacyStereoOutput stage(0, 79);
  // Values that binary floats hold exactly, as are their products with 3, so the results can be
  // compared for equality.
  const float l[] = {0.5f}, r[] = {-0.25f};
  const Stereo<float> y = StereoHistory::output_pair(stage, l, r, 3.0f);
  EXPECT_EQ(y.left, 1.5f);
  EXPECT_EQ(y.right, -0.75f);
  EXPECT_EQ(stage.factor(), 1u);
}

}  // namespace
}  // namespace qz::fx
