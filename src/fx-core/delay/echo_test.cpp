/*
 * Checks the echo engine's delay times, glides, channel routing, control limits and reset, mostly
 * by feeding an impulse and looking at the frame where it comes out. Engines are small and mostly
 * run at 48 kHz, where 1 ms is 48 frames, so expected positions are whole frame numbers. One test
 * runs two engines side by side to hold the block path to the bits of the frame path.
 */
#include "fx-core/delay/echo.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace qz::fx {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(EchoEngine, HistoryLength) {
  struct Case {
    float capacity_ms;
    float rate;
    std::uint64_t frames;
  };
  const Case cases[] = {
      {1.0f, 48000.0f, 52},           // 48 + 4
      {0.1f, 48000.0f, 52},           // counts as 1 ms
      {1.0f, 8000.0f, 16},            // 8 raised to 12
      {5000.0f, 384000.0f, 1920004},  // the largest accepted
      {500.0f, 44100.0f, 22054},
  };
  for (const Case& c : cases) {
    auto n = EchoEngine::history_length(c.capacity_ms, c.rate);
    ASSERT_TRUE(n.has_value());
    EXPECT_EQ(*n, c.frames) << c.capacity_ms << " ms at " << c.rate;
  }
  // An infinite capacity saturates the frame count, which must come back as an error instead of a
  // wrapped length.
  EXPECT_EQ(EchoEngine::history_length(std::numeric_limits<float>::infinity(), 48000.0f).error(),
            dsp::StorageLayoutError::CapacityOverflow);
}

// Mix 1, no feedback, cuts off: the wet line alone.
EchoControls pure_delay(double delay_ms) { return {delay_ms, 0.0, 1.0, 4500.0, 0.0, false}; }

// Entry i is the output of frame i, so with the impulse in frame 0 the index of a peak is the
// delay in frames. Only the channel that got the impulse is recorded.
std::vector<float> impulse_response(EchoEngine& echo, std::size_t frames, bool right = false) {
  std::vector<float> out;
  for (std::size_t i = 0; i < frames; ++i) {
    float l = (i == 0 && !right) ? 1.0f : 0.0f;
    float r = (i == 0 && right) ? 1.0f : 0.0f;
    echo.process_frame(l, r);
    out.push_back(right ? r : l);
  }
  return out;
}

TEST(EchoEngine, ImpulseArrivesAfterTheDelayOnBothChannels) {
  // 100 ms is 4800 frames, well inside the history of 9604. A whole-frame delay has no fractional
  // part to blend, so exact equality can be asked for.
  EchoEngine echo(*EchoEngine::history_length(200.0f, 48000.0f), 48000.0f, pure_delay(100.0));
  for (std::size_t i = 0; i <= 4800; ++i) {
    float l = i == 0 ? 1.0f : 0.0f;
    float r = l;
    echo.process_frame(l, r);
    EXPECT_EQ(l, i == 4800 ? 1.0f : 0.0f) << i;
    EXPECT_EQ(r, l) << i;
  }
}

// Blocks give process_frame's bits and histories: settled and fractional
// delays (read as runs of the history), offsets, ping-pong, a delay that
// glides, and one shorter than a part (read frame by frame).
TEST(EchoEngine, BlocksGiveTheFrameStepsBits) {
  struct Case {
    EchoControls controls;
    double offset_ms;
    double moved_delay_ms;
  };
  // The history holds 4804 frames, so the 500 ms of the first case is clamped to 4802. The last
  // case moves from 24 to 43.2 frames, both shorter than a full part of 64, and jumps because its
  // slew is 0.
  const Case cases[] = {
      {{500.0, 0.35, 0.25, 4500.0, 80.0, false}, 0.0, 500.0},
      {{10.2573, 0.6, 0.8, 1200.0, 80.0, true}, 3.1, 10.2573},
      {{40.0, 0.9, 1.0, 4500.0, 20.0, false}, -7.7, 55.5},
      {{0.5, 0.5, 0.5, 4500.0, 0.0, false}, 0.0, 0.9},
  };
  // The lengths straddle the part size of 64: 65 runs as a full part and a part of one frame, 700
  // as ten full parts and one of 60.
  const std::size_t lengths[] = {1, 63, 64, 65, 256, 700};
  for (const Case& c : cases) {
    const std::uint64_t length = *EchoEngine::history_length(100.0f, 48000.0f);
    EchoEngine block(length, 48000.0f, c.controls), frames(length, 48000.0f, c.controls);
    std::uint32_t seed = 5u;
    for (const std::size_t n : lengths) {
      // The first call comes before any frame and is taken at once; later ones repeat the same
      // target.
      for (EchoEngine* e : {&block, &frames}) e->set_offset_ms(c.offset_ms);
      std::vector<float> left(n), right(n);
      for (std::size_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits fit a binary32 exactly, giving repeatable values from -0.5 up to but not
        // including 0.5. The right channel differs from the left, so swapped channels would show.
        left[i] = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
        right[i] = i % 3 == 0 ? 0.0f : -left[i];
      }
      std::vector<float> want_left = left, want_right = right;
      for (std::size_t i = 0; i < n; ++i) frames.process_frame(want_left[i], want_right[i]);
      block.process_block(left.data(), right.data(), n);
      for (std::size_t i = 0; i < n; ++i) {
        // Comparing bits also tells +0 from -0, which a float comparison would let through.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(left[i]), std::bit_cast<std::uint32_t>(want_left[i])) << n << ", " << i;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(right[i]), std::bit_cast<std::uint32_t>(want_right[i]))
            << n << ", " << i;
      }
      ASSERT_EQ(block.left_history().nonzero_count(), frames.left_history().nonzero_count());
      ASSERT_EQ(block.delay_current(), frames.delay_current());
      // The move follows each block, so only the first one, a single frame long, runs at the
      // original delay; the longer ones see the glide or the jump.
      EchoControls moved = c.controls;
      moved.delay_ms = c.moved_delay_ms;
      for (EchoEngine* e : {&block, &frames}) e->set_controls(moved);
    }
  }
}

TEST(EchoEngine, FractionalDelayInterpolatesLinearly) {
  // 10.25 frames at 48 kHz.
  EchoEngine echo(64, 48000.0f, pure_delay(10.25 / 48.0));
  const auto y = impulse_response(echo, 14);
  // The fraction 0.25 weights the farther tap and 0.75 the nearer. The impulse is the nearer tap
  // at frame 10 and the farther one at frame 11.
  EXPECT_FLOAT_EQ(y[10], 0.75f);
  EXPECT_FLOAT_EQ(y[11], 0.25f);
  EXPECT_EQ(y[9], 0.0f);
  EXPECT_EQ(y[12], 0.0f);
}

TEST(EchoEngine, DelayHeldInsideOneToLengthLessTwo) {
  EchoEngine echo(64, 48000.0f, pure_delay(1000.0));
  // 1000 ms asks for 48000 frames and is held to 64 - 2; a delay of 0 is raised to 1.
  EXPECT_EQ(echo.delay_target(), 62.0);
  echo.set_controls(pure_delay(0.0));
  EXPECT_EQ(echo.delay_target(), 1.0);
  EXPECT_EQ(echo.delay_current(), 1.0);  // not started: taken at once
}

TEST(EchoEngine, RunningDelayGlidesAtMostHalfAFramePerFrame) {
  EchoEngine echo(64, 48000.0f, {10.0 / 48.0, 0.0, 1.0, 4500.0, 80.0, false});
  float l = 0.0f, r = 0.0f;
  // One frame has to run first, otherwise set_controls would take the new delay at once and there
  // would be no glide to measure.
  echo.process_frame(l, r);
  echo.set_controls({20.0 / 48.0, 0.0, 1.0, 4500.0, 80.0, false});
  double previous = echo.delay_current();
  int frames = 0;
  while (echo.delay_current() < 19.99 && frames < 100000) {
    echo.process_frame(l, r);
    EXPECT_LE(echo.delay_current() - previous, 0.5 + 1e-12);
    previous = echo.delay_current();
    ++frames;
  }
  // At half a frame per frame, the 9.99 frames from 10 to 19.99 need at least 20 steps; anything
  // quicker broke the limit.
  EXPECT_GE(frames, 20);
  echo.set_controls({10.0 / 48.0, 0.0, 1.0, 4500.0, 0.0, false});  // slew 0 jumps
  echo.process_frame(l, r);
  EXPECT_DOUBLE_EQ(echo.delay_current(), 10.0);
}

TEST(EchoEngine, PingPongAlternatesTheRepeats) {
  // Damping at 0.45 x rate still filters; compare against a damped reference
  // by sides only: first repeat left, second right, third left.
  EchoEngine echo(64, 48000.0f, {10.0 / 48.0, 0.5, 1.0, 21600.0, 0.0, true});
  std::vector<Stereo<float>> out;
  for (int i = 0; i < 40; ++i) {
    float l = i == 0 ? 1.0f : 0.0f;
    float r = 0.0f;
    echo.process_frame(l, r);
    out.push_back({l, r});
  }
  // The input enters the left side only, and the first repeat is read before any feedback or
  // damping touches it, so it is exactly 1.
  EXPECT_EQ(out[10].left, 1.0f);
  EXPECT_EQ(out[10].right, 0.0f);
  // About 0.47 is expected: feedback 0.5 times a damping coefficient of about 0.94.
  EXPECT_GT(std::fabs(out[20].right), 0.1f);  // 0.5 after the damping filter
  EXPECT_LT(std::fabs(out[20].left), 0.1f * std::fabs(out[20].right));
  EXPECT_GT(std::fabs(out[30].left), std::fabs(out[30].right));
}

TEST(EchoEngine, PositiveOffsetDelaysTheRightChannelFurther) {
  EchoEngine echo(512, 48000.0f, pure_delay(1.0));
  echo.set_offset_ms(1.0);  // before any frame: taken at once
  EXPECT_DOUBLE_EQ(echo.offset_current(), 48.0);
  std::size_t left_at = 0, right_at = 0;
  for (std::size_t i = 0; i < 200; ++i) {
    float l = i == 0 ? 1.0f : 0.0f;
    float r = l;
    echo.process_frame(l, r);
    if (l == 1.0f) left_at = i;
    if (r == 1.0f) right_at = i;
  }
  // Base delay 48 frames on the left, 48 + 48 = 96 on the right. Both are whole, so the impulse
  // returns as exactly 1.
  EXPECT_EQ(left_at, 48u);
  EXPECT_EQ(right_at, 96u);
}

TEST(EchoEngine, NonFiniteControlsTakeTheDefaults) {
  // The history must be long enough for the default 350 ms, 16800 frames, or the clamp would hide
  // the default.
  EchoEngine echo(48004, 48000.0f, {kNaN, kNaN, kNaN, kNaN, kNaN, false});
  EXPECT_DOUBLE_EQ(echo.delay_target(), 350.0 * 48.0);
  EXPECT_DOUBLE_EQ(echo.feedback_target(), 0.35);
  EXPECT_DOUBLE_EQ(echo.mix_target(), 0.25);
  EXPECT_DOUBLE_EQ(echo.damping_coefficient(), 1.0 - std::exp(-2.0 * 3.141592653589793 * 4500.0 / 48000.0));
  EXPECT_DOUBLE_EQ(echo.delay_coefficient(), 1.0 - std::exp(-1.0 / (0.08 * 48000.0)));
}

TEST(EchoEngine, ResetSilencesTheTail) {
  EchoEngine echo(64, 48000.0f, {10.0 / 48.0, 0.9, 0.5, 4500.0, 80.0, false});
  // 30 frames outlast the 10-frame delay, so feedback has reached both the histories and the
  // damping states before the reset.
  for (int i = 0; i < 30; ++i) {
    float l = 0.5f, r = -0.5f;
    echo.process_frame(l, r);
  }
  echo.reset();
  EXPECT_EQ(echo.left_history().nonzero_count(), 0u);
  // 100 silent frames run past the whole 64-frame history, so any sample left in it on either
  // channel would be heard.
  for (int i = 0; i < 100; ++i) {
    float l = 0.0f, r = 0.0f;
    echo.process_frame(l, r);
    ASSERT_EQ(l, 0.0f);
    ASSERT_EQ(r, 0.0f);
  }
}

}  // namespace
}  // namespace qz::fx
