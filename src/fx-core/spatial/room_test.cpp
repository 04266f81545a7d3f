/*
 * Checks the reverb's gains, timing, glides and ducking against numbers worked by hand, then
 * compares block with frame processing bit for bit. The tests start from one of two default value
 * sets, change entries where needed and build fresh processors from the result. Signals pass
 * through one shared helper that feeds a processor frame by frame, so state left in that processor
 * carries over into its next run.
 */
#include "fx-core/spatial/room.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "base/testing/allocation_counter.hpp"
#include "fx-core/studio/signals_test_support.hpp"

namespace qz::fx {
namespace {

using testing::Signal;
using RoomValues = std::array<double, Room::kValues>;
using AcousticValues = std::array<double, Room::kAcousticValues>;

// These positions fit the thirteen room values only. The acoustic set is ordered differently, with
// decay rather than pre-delay at index 1, so its tests use bare numbers.
enum : std::size_t { kMix, kPredelay, kDecay, kSize, kDiffusion, kLateMix, kHighRatio, kCrossover, kLowCut };

RoomValues room_defaults() { return {0.25, 16, 2.1, 1, 0.78, 0.76, 0.48, 3900, 80, 10500, 1, 0.62, 0.15}; }
AcousticValues acoustic_defaults() {
  return {0.25, 1.5, 18, 0.92, 0.72, 0.68, 0.75, 1.18, 0.46, 0.2, 0.82, 225, 0.55, 4100, 95, 9800, 4, 230};
}

template <class P>
Signal run(P& p, const Signal& in) {
  Signal out = in;
  for (std::size_t i = 0; i < in.left.size(); ++i) {
    const auto y = p.process_frame(in.left[i], in.right[i]);
    out.left[i] = y.left;
    out.right[i] = y.right;
  }
  return out;
}

TEST(Room, LineGainsWorkedNumbers) {
  Room room(48000.0f, room_defaults());
  const auto pair = room.line_pair(0);
  EXPECT_NEAR(pair[0] + pair[1], std::exp(-6.907755 * 0.02148 / 2.1), 1e-6);
  EXPECT_NEAR(pair[0] + pair[1], 0.9318, 1e-4);
  EXPECT_NEAR(pair[1], std::exp(-6.907755 * 0.02148 / 2.1 / 0.48), 1e-6);

  AcousticValues a = acoustic_defaults();
  a[3] = 1.0;  // size
  a[1] = 1.5;  // decay
  AcousticRoom acoustic(48000.0f, a);
  // At 48000 Hz the 21.48 ms line comes to 1031.04 samples, and the gain follows the whole 1031.
  EXPECT_NEAR(acoustic.room.line_decay(0).mid, std::exp(-6.907755 * (1031.0 / 48000.0) / 1.5), 1e-6);
  EXPECT_NEAR(acoustic.room.line_decay(0).mid, 0.906, 1e-3);
  a[10] = 1.0;
  a[12] = 1.0;  // both band ratios 1: one gain, the filter a plain gain
  AcousticRoom flat(48000.0f, a);
  const Room::LineDecay& d = flat.room.line_decay(3);
  EXPECT_EQ(d.low, d.mid);
  EXPECT_EQ(d.high, d.mid);
  for (int i = 0; i < 100; ++i) {
    const float x = static_cast<float>(std::sin(0.3 * i));
    EXPECT_NEAR(flat.room.line_filter(3, x), d.mid * x, 1e-6f);
  }
}

TEST(Room, EarlyReflectionsAfterThePreDelay) {
  RoomValues v = room_defaults();
  v[kPredelay] = 10;
  // With no tail and no dry signal the output stays exactly zero until the first reflection. The
  // 10 ms pre-delay is 480 samples, and the reflection adds 175 to 178.
  v[kLateMix] = 0;
  v[kLowCut] = 0;
  v[kMix] = 1;
  Room room(48000.0f, v);
  const Signal out = run(room, testing::impulse(2000));
  std::size_t first = 0;
  while (first < out.left.size() && out.left[first] == 0.0f) ++first;
  EXPECT_GE(first, 480u + 175u);
  EXPECT_LE(first, 480u + 178u);
}

TEST(Room, MixZeroDiffusionZeroAndSizeSlew) {
  RoomValues v = room_defaults();
  v[kMix] = 0;
  v[kDiffusion] = 0;
  Room dry(48000.0f, v);
  const Signal in = testing::sine(4000, 300, 48000);
  EXPECT_TRUE(testing::same_bits(in, run(dry, in)));
  EXPECT_GT(dry.ring(10).nonzero_count(), 0u);  // the network keeps running
  EXPECT_GT(dry.ring(4).nonzero_count(), 0u);   // bypassed diffusers still fill

  Room room(48000.0f, room_defaults());
  v = room_defaults();
  v[kSize] = 2;
  room.update(v);
  // After 12000 frames, 250 ms, the size is still short of 2; it must land on it exactly within
  // the next 100.
  for (int i = 0; i < 12000; ++i) (void)room.process_frame(0, 0);
  EXPECT_LT(room.size(), 2.0);
  for (int i = 0; i < 100; ++i) (void)room.process_frame(0, 0);
  EXPECT_EQ(room.size(), 2.0);
}

TEST(Room, AcousticDuckingAndGlides) {
  AcousticValues a = acoustic_defaults();
  a[16] = 0;  // no ducking
  AcousticRoom plain(48000.0f, a);
  const Stereo<float> wet{0.3f, -0.2f};
  EXPECT_EQ(plain.room.duck({1.0f, 1.0f}, wet), wet);

  a[16] = 12;
  AcousticRoom ducked(48000.0f, a);
  Stereo<float> y{};
  // Opposite signs would cancel in a mono sum, so this also shows that the level is not taken from
  // one. 12 dB is a factor of 3.981, and the settled gain is 1 / (1 + 0.8889 * 2.981) = 0.274.
  for (int i = 0; i < 4800; ++i) y = ducked.room.duck({1.0f, -1.0f}, {1.0f, 1.0f});
  const float level = 1.0f / 1.125f;
  EXPECT_NEAR(y.left, 1.0f / (1.0f + level * static_cast<float>(std::pow(10.0, 0.6) - 1.0)), 1e-5f);

  AcousticRoom glide(48000.0f, acoustic_defaults());
  (void)glide.process_frame(0, 0);
  a = acoustic_defaults();
  a[3] = 1.5;
  glide.update(a);
  (void)glide.process_frame(0, 0);
  EXPECT_EQ(glide.room.size(), 0.92);  // the glide's first weight is 0
  (void)glide.process_frame(0, 0);
  EXPECT_GT(glide.room.size(), 0.92);
  EXPECT_LT(glide.room.size(), 0.921);
  for (int i = 0; i < 1152; ++i) (void)glide.process_frame(0, 0);
  EXPECT_EQ(glide.room.size(), 1.5);

  Room room(48000.0f, room_defaults());
  EXPECT_DEATH(room.update_acoustic(acoustic_defaults()), "acoustic room");
}

template <class P, class V>
void expect_block_matches_frames(const V& v) {
  for (const float rate : {44100.0f, 48000.0f, 96000.0f}) {
    P a(rate, v);
    P b(rate, v);
    const Signal in = testing::sine(static_cast<std::size_t>(rate / 4), 220, rate);
    const Signal expected = run(a, in);
    ASSERT_TRUE(testing::all_finite(expected));
    Signal out = in;
    {
      base::testing::AllocationScope scope;
      b.process({in.left, in.right}, {out.left, out.right});
      EXPECT_EQ(scope.allocations(), 0u);
    }
    EXPECT_TRUE(testing::same_bits(expected, out));
    // Reset must bring back the whole starting state, or the second pass would differ in some bit.
    // That pass also writes over its own input.
    b.reset();
    Signal again = in;
    b.process({again.left, again.right}, {again.left, again.right});
    EXPECT_TRUE(testing::same_bits(expected, again));
    const Signal tail = run(a, testing::impulse(static_cast<std::size_t>(rate)));
    ASSERT_TRUE(testing::all_finite(tail));
  }
}

TEST(Room, BlockMatchesFramesResetAndNothingAllocates) {
  expect_block_matches_frames<Room>(room_defaults());
  expect_block_matches_frames<AcousticRoom>(acoustic_defaults());
}

}  // namespace
}  // namespace qz::fx
