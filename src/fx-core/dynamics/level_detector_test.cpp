/*
 * Covers the detector's two extreme blends, the handling of out-of-range settings and silence, and
 * the agreement of process_levels with process. The last test drives two equally prepared
 * detectors with the same samples, one by runs and one by frames, and compares output bits and
 * internal state.
 */
#include "fx-core/dynamics/level_detector.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace qz::fx {
namespace {

TEST(LevelDetector, BlendZeroIsTheMagnitudeAndBlendOneTheRms) {
  LevelDetector peak(48000.0);
  peak.set(0.0, 0.0, 12.0, 0.0, false);
  for (float x : {0.5f, -0.25f, 0.0f, 1e-3f}) EXPECT_EQ(peak.process(x, -x).level.left, std::fabs(x));
  LevelDetector rms(48000.0);
  rms.set(0.0, 0.0, 80.0, 1.0, false);
  DetectedLevels d{};
  // Two seconds are 25 averaging times of 80 ms, so the start-up has died away; what remains is a
  // small ripple at twice the sine's frequency, well inside the tolerance.
  for (int i = 0; i < 96000; ++i) {
    const auto x = static_cast<float>(0.6 * std::sin(2.0 * std::numbers::pi * 1000.0 * i / 48000.0));
    d = rms.process(x, x);
  }
  EXPECT_NEAR(d.level.left, 0.6 / std::sqrt(2.0), 2e-3);
}

// Without ramping, current equals the new target at once, so the coefficients can be read
// directly: NAN acts as 12 ms, 0.1 as 1 ms and 500 as 80 ms.
TEST(LevelDetector, AveragingFallsBackAndClampsAndSilenceReadsZero) {
  LevelDetector d(48000.0);
  d.set(0.0, 0.0, NAN, 0.5, false);
  EXPECT_EQ(d.averaging.current, 1.0 - std::exp(-1000.0 / (12.0 * 48000.0)));
  d.set(0.0, 0.0, 0.1, 0.5, false);
  EXPECT_EQ(d.averaging.current, 1.0 - std::exp(-1000.0 / (1.0 * 48000.0)));
  d.set(0.0, 0.0, 500.0, 7.0, false);
  EXPECT_EQ(d.averaging.current, 1.0 - std::exp(-1000.0 / (80.0 * 48000.0)));
  EXPECT_EQ(d.blend.current, 1.0);
  for (int i = 0; i < 100; ++i) (void)d.process(0.5f, 0.5f);
  // The mean square starts near 0.0064 and needs about 50 time constants of 3840 frames, some
  // 193000 frames, to fall below 1e-24; the bound only stops an endless loop.
  for (int i = 0; i < 1000000 && d.mean_square_left != 0.0; ++i) (void)d.process(0.0f, 0.0f);
  EXPECT_EQ(d.mean_square_left, 0.0);
  EXPECT_EQ(d.process(NAN, INFINITY).level.right, 0.0f);
}

// A run of frames gives process's levels and leaves its states: settled
// and passing, with cut stages on or switching off, with the averaging
// and blend gliding, and with non-finite and silent input.
TEST(LevelDetector, RunsOfFramesGiveTheFrameStepsLevels) {
  struct Case {
    double low, high, ms, blend;
    bool ramp;  // the second setting glides
  };
  const Case cases[] = {
      {0, 0, 12, 0, false}, {0, 0, 12, 0.5, false},  {100, 5000, 20, 0, false},
      {0, 0, 40, 1, true},  {120, 0, 12, 0.3, true}, {0, 0, 5, 0, true},
  };
  const std::size_t lengths[] = {1, 2, 7, 64, 300};
  for (const Case& c : cases) {
    LevelDetector run(48000.0), frames(48000.0);
    for (LevelDetector* d : {&run, &frames}) {
      // Both detectors start with active cut stages and non-zero states, so the second setting has
      // something to switch off or glide from.
      d->set(80.0, 8000.0, 12.0, 0.2, false);
      for (int i = 0; i < 10; ++i) (void)d->process(0.3f, -0.2f);
      d->set(c.low, c.high, c.ms, c.blend, c.ramp);
    }
    std::uint32_t seed = 99u;
    for (const std::size_t n : lengths) {
      std::vector<float> left(n), right(n), run_left(n), run_right(n);
      for (std::size_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits divided by 2^24 convert to float without rounding, giving values from
        // -0.5 up to just below 0.5.
        left[i] = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
        // Earlier conditions win: index 10 is infinite although it is also a multiple of 5.
        right[i] = i % 9 == 4 ? NAN : i % 7 == 3 ? INFINITY : i % 5 == 0 ? 0.0f : -left[i];
      }
      run.process_levels(left.data(), right.data(), run_left.data(), run_right.data(), n);
      for (std::size_t i = 0; i < n; ++i) {
        const DetectedLevels d = frames.process(left[i], right[i]);
        // Bits are compared, so even a last-place difference or a changed sign of zero fails.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(run_left[i]), std::bit_cast<std::uint32_t>(d.level.left))
            << n << ", " << i;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(run_right[i]), std::bit_cast<std::uint32_t>(d.level.right))
            << n << ", " << i;
      }
      // The detectors are kept across the lengths, so equal states here are also the starting
      // point of the next run.
      ASSERT_EQ(run.mean_square_left, frames.mean_square_left);
      ASSERT_EQ(run.mean_square_right, frames.mean_square_right);
      ASSERT_EQ(run.averaging.current, frames.averaging.current);
      ASSERT_EQ(run.blend.current, frames.blend.current);
      ASSERT_EQ(run.filters.low_cut.state_left, frames.filters.low_cut.state_left);
      ASSERT_EQ(run.filters.high_cut.enable_current, frames.filters.high_cut.enable_current);
    }
  }
}

}  // namespace
}  // namespace qz::fx
