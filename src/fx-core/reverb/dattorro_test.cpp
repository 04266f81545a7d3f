/*
 * Checks a plate reverb through its public interface: ring lengths planned for a sample rate, the
 * exact dry path, reset, pre-delay timing, control clamping and the diffusion glide. The tests
 * that process audio build the reverb through one helper fixed at 48 kHz, so their frame counts
 * follow from 48 frames per millisecond. Bypass and silence are compared exactly, because they
 * have to hold bit for bit and not just closely.
 */
#include "fx-core/reverb/dattorro.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace qz::fx {
namespace {

TEST(PlateReverbLayout, LengthsScaleWithTheRate) {
  struct Case {
    float rate;
    std::uint64_t predelay;
    std::array<std::uint64_t, 4> diffusers;
    std::array<std::uint64_t, 4> tank;
    std::uint64_t excursion;
  };
  const Case cases[] = {
      {48000.0f, 3072 + 9600, {147, 112, 384, 282}, {672, 4453, 1800, 3720}, 4},
      {96000.0f, 6144 + 19200, {294, 224, 768, 564}, {1344, 8906, 3600, 7440}, 8},
      {4000.0f, 512 + 1600, {25, 19, 64, 47}, {112, 742, 300, 620}, 1},  // treated as 8000
      {std::numeric_limits<float>::quiet_NaN(), 3072 + 9600, {147, 112, 384, 282}, {672, 4453, 1800, 3720}, 4},
  };
  for (const Case& c : cases) {
    auto layout = DattorroReverb::layout(c.rate);
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(layout->predelay, c.predelay) << c.rate;
    EXPECT_EQ(layout->diffusers, c.diffusers) << c.rate;
    EXPECT_EQ(layout->tank, c.tank) << c.rate;
    EXPECT_EQ(layout->excursion, c.excursion) << c.rate;
  }
  const auto at48 = *DattorroReverb::layout(48000.0f);
  EXPECT_EQ(at48.modulated, (std::array<std::uint64_t, 4>{147, 112, 384, 282}));  // base + 4 + 1
  EXPECT_EQ(at48.decay_allpass, (std::array<std::uint64_t, 2>{677, 913}));
  // The diffuser lengths are counted twice, once plain and once as the modulated lines, and the
  // decay all-passes are doubled too: 28347 samples, at 4 bytes each 113388 bytes.
  std::uint64_t samples = 12672 + 147 + 112 + 384 + 282;
  samples += 147 + 112 + 384 + 282 + 672 + 4453 + 1800 + 3720 + 2 * (677 + 913);
  EXPECT_EQ(DattorroReverb::history_bytes(48000.0f), 4 * samples);
}

DattorroReverb plate(const ReverbControls& controls) {
  return DattorroReverb(*DattorroReverb::layout(48000.0f), controls);
}

TEST(DattorroReverb, MixZeroPassesTheInput) {
  DattorroReverb reverb = plate({0.8, 0.4, 0.0, 20.0});
  for (int i = 0; i < 2000; ++i) {
    const float x = std::sin(static_cast<float>(i) * 0.05f);
    const Stereo<float> y = reverb.process_frame(x, -0.5f * x);
    ASSERT_EQ(y.left, x);
    ASSERT_EQ(y.right, -0.5f * x);
  }
}

TEST(DattorroReverb, ResetSilencesTheTail) {
  DattorroReverb reverb = plate({0.999, 0.0, 1.0, 0.0});
  for (int i = 0; i < 5000; ++i) (void)reverb.process_frame(i % 100 == 0 ? 1.0f : 0.0f, 0.0f);
  // Proves that the loop left something in the rings; otherwise the silence check after the reset
  // could pass without testing anything.
  EXPECT_GT(reverb.nonzero_count(), 0u);
  reverb.reset();
  EXPECT_EQ(reverb.nonzero_count(), 0u);
  // 20000 frames outlast the 12672-sample pre-delay ring, the longest in the layout.
  for (int i = 0; i < 20000; ++i) {
    const Stereo<float> y = reverb.process_frame(0.0f, 0.0f);
    ASSERT_EQ(y.left, 0.0f);
    ASSERT_EQ(y.right, 0.0f);
  }
}

TEST(DattorroReverb, PredelayReadsBackFromTheSampleJustWritten) {
  EXPECT_EQ(plate({0.8, 0.4, 1.0, 0.0}).predelay_frames(), 0u);
  EXPECT_EQ(plate({0.8, 0.4, 1.0, 200.0}).predelay_frames(), 9600u);
  EXPECT_EQ(plate({0.8, 0.4, 1.0, 500.0}).predelay_frames(), 9600u);  // clamped to 200 ms
  // The first wet output needs the pre-delay plus the shortest path through
  // diffusers, tank and output all-passes; a longer pre-delay shifts it by
  // exactly the difference.
  const auto first_output = [](double predelay_ms) {
    DattorroReverb reverb = plate({0.8, 0.4, 1.0, predelay_ms});
    for (int i = 0; i < 40000; ++i) {
      const Stereo<float> y = reverb.process_frame(i == 0 ? 1.0f : 0.0f, i == 0 ? 1.0f : 0.0f);
      if (i > 0 && (y.left != 0.0f || y.right != 0.0f)) return i;
    }
    return -1;
  };
  const int near = first_output(0.0);
  // Stops here on -1, which means no output within 40000 frames. Below, 100 ms is 4800 frames.
  ASSERT_GT(near, 0);
  EXPECT_EQ(first_output(100.0), near + 4800);
}

TEST(DattorroReverb, ControlsAreClamped) {
  DattorroReverb reverb = plate({1.0, 0.4, 2.0, -5.0});
  EXPECT_EQ(reverb.decay(), 0.999f);
  EXPECT_EQ(reverb.mix(), 1.0f);
  EXPECT_EQ(reverb.predelay_ms(), 0.0f);
  // 7200 Hz for the default damping.
  EXPECT_FLOAT_EQ(reverb.damping_coefficient(),
                  static_cast<float>(1.0 - std::exp(-2.0 * 3.141592653589793 * 7200.0 / 48000.0)));
  // A NaN control is skipped, not clamped, so the earlier valid value stays in force.
  reverb.set_controls({std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(), 0.5, 10.0});
  EXPECT_EQ(reverb.decay(), 0.999f);  // kept
  EXPECT_EQ(reverb.damping(), 0.4f);
}

TEST(DattorroReverb, DiffusionJumpsBeforeTheFirstFrameAndGlidesAfter) {
  DattorroReverb reverb = plate({});
  reverb.set_diffusion(0.5, 0.25);
  EXPECT_EQ(reverb.input_diffusion(), 0.5f);
  EXPECT_EQ(reverb.tank_diffusion(), 0.25f);
  (void)reverb.process_frame(0.0f, 0.0f);
  reverb.set_diffusion(1.0, 1.0);
  (void)reverb.process_frame(0.0f, 0.0f);
  // One frame of an 18 ms one-pole glide: 0.018 * 48000 = 864 frames gives c of about 0.00116, so
  // the diffusion moves from 0.5 to about 0.5006.
  const float c = static_cast<float>(1.0 - std::exp(-1.0 / (0.018 * 48000.0)));
  EXPECT_FLOAT_EQ(reverb.input_diffusion(), 0.5f + 0.5f * c);
  // A reset finishes the glide at its target instead of keeping the value reached so far.
  reverb.reset();
  EXPECT_EQ(reverb.input_diffusion(), 1.0f);
}

}  // namespace
}  // namespace qz::fx
