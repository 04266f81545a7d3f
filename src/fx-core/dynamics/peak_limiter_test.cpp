/*
 * Tests the limiter against its own frame step, against worked numbers and against its ceiling
 * guarantee. Two tests compare process_block with process_frame on twin limiters, first with busy
 * material and then around the four-frame stride. The others check settings and derived
 * coefficients, then follow the gain through attack, hold, release and the final snap to 1.
 */
#include "fx-core/dynamics/peak_limiter.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace qz::fx {
namespace {

// A block gives process_frame's bits and gain: catching peaks, holding,
// releasing with and without the program-dependent slow release, through
// non-finite samples.
TEST(PeakLimiter, BlocksGiveTheFrameStepsBits) {
  // The three rows give plain release, a 2 ms hold (96 frames) and full program dependency, so
  // each branch of the step is compared.
  const PeakLimiterSettings settings[] = {{}, {-6.0f, 5.0f, 2.0f, 0.0f}, {-1.0f, 300.0f, 0.0f, 100.0f}};
  for (const PeakLimiterSettings& s : settings) {
    PeakLimiter block(48000.0f, s), frames(48000.0f, s);
    std::mt19937 draw(3);
    std::uniform_real_distribution<float> level(-1.5f, 1.5f);
    for (const std::size_t n : {1u, 17u, 256u, 1000u}) {
      std::vector<float> left(n), right(n);
      for (std::size_t i = 0; i < n; ++i) {
        // Bursts of 5 frames in 50 reach up to 1.5; the frames between stay within 0.45, below all
        // three ceilings, so the gain has time to release.
        left[i] = level(draw) * (i % 50 < 5 ? 1.0f : 0.3f);
        right[i] = i % 97 == 13 ? std::numeric_limits<float>::quiet_NaN() : level(draw) * 0.3f;
      }
      std::vector<float> want_left = left, want_right = right;
      for (std::size_t i = 0; i < n; ++i) {
        const Stereo<float> y = frames.process_frame(want_left[i], want_right[i]);
        want_left[i] = y.left;
        want_right[i] = y.right;
      }
      block.process_block(left.data(), right.data(), n);
      // A NaN is unequal to itself, so this also fails if a non-finite sample is left in the
      // output.
      EXPECT_EQ(left, want_left) << n;
      EXPECT_EQ(right, want_right) << n;
      EXPECT_EQ(block.gain(), frames.gain()) << n;
    }
  }
}

// At rest, quiet frames pass through four at a time: a block gives the
// frame steps' bits and gain when one sample of it sits exactly at the
// ceiling, just above it, is not finite or is -0, at every place of blocks
// around the four-frame stride, and later blocks after such a peak.
TEST(PeakLimiter, QuietBlocksAtRestGiveTheFrameStepsBits) {
  const float ceiling = PeakLimiter::kDefaultCeiling;
  const float events[] = {0.25f,
                          ceiling,
                          -ceiling,
                          std::nextafter(ceiling, 2.0f),
                          std::numeric_limits<float>::quiet_NaN(),
                          -std::numeric_limits<float>::infinity(),
                          -0.0f};
  for (const float event : events) {
    // Lengths 1 to 13 cover zero to three groups of four with different remainders, and the
    // position loop puts the event in every slot.
    for (std::size_t n = 1; n <= 13; ++n) {
      for (std::size_t at = 0; at < n; ++at) {
        for (const bool on_left : {true, false}) {
          PeakLimiter block(48000.0f, {}), frames(48000.0f, {});
          // The second round has no event: it starts from whatever gain the first left, either at
          // rest or still releasing.
          for (int round = 0; round < 2; ++round) {
            std::vector<float> left(n), right(n);
            for (std::size_t i = 0; i < n; ++i) {
              left[i] = 0.5f * std::sin(0.7f * static_cast<float>(i));
              right[i] = -0.4f * std::cos(0.3f * static_cast<float>(i));
            }
            if (round == 0) (on_left ? left : right)[at] = event;
            std::vector<float> want_left = left, want_right = right;
            for (std::size_t i = 0; i < n; ++i) {
              const Stereo<float> y = frames.process_frame(want_left[i], want_right[i]);
              want_left[i] = y.left;
              want_right[i] = y.right;
            }
            block.process_block(left.data(), right.data(), n);
            for (std::size_t i = 0; i < n; ++i) {
              // Comparing bits tells -0 from 0, which a float comparison would treat as equal.
              ASSERT_EQ(std::bit_cast<std::uint32_t>(left[i]), std::bit_cast<std::uint32_t>(want_left[i]))
                  << event << " " << n << " " << at << " " << i;
              ASSERT_EQ(std::bit_cast<std::uint32_t>(right[i]), std::bit_cast<std::uint32_t>(want_right[i]))
                  << event << " " << n << " " << at << " " << i;
            }
            ASSERT_EQ(block.gain(), frames.gain()) << event << " " << n << " " << at;
          }
        }
      }
    }
  }
}

TEST(PeakLimiter, SettingsAreSanitised) {
  struct Case {
    PeakLimiterSettings in, out;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // In order: not finite, below the ranges, above the ranges, and inside them, where values must
  // come back unchanged.
  const Case cases[] = {
      {{nan, nan, nan, nan}, {-0.445528f, 60.0f, 0.0f, 0.0f}},
      {{-30.0f, 1.0f, -5.0f, -1.0f}, {-18.0f, 5.0f, 0.0f, 0.0f}},
      {{3.0f, 5000.0f, 200.0f, 150.0f}, {0.0f, 1000.0f, 100.0f, 100.0f}},
      {{-6.0f, 100.0f, 10.0f, 50.0f}, {-6.0f, 100.0f, 10.0f, 50.0f}},
  };
  for (const Case& c : cases) {
    const PeakLimiterSettings s = c.in.sanitise();
    EXPECT_EQ(s.ceiling_db, c.out.ceiling_db);
    EXPECT_EQ(s.release_ms, c.out.release_ms);
    EXPECT_EQ(s.hold_ms, c.out.hold_ms);
    EXPECT_EQ(s.program_percent, c.out.program_percent);
  }
}

TEST(PeakLimiter, ConstructionDerivesCeilingRateAndCoefficients) {
  const PeakLimiter standard(48000.0f, {});
  EXPECT_EQ(standard.ceiling(), 0.95f);  // not 10^(-0.445528 / 20)
  // The expected value repeats the class's grouping of operations, since exact equality depends on
  // the same binary32 rounding.
  EXPECT_EQ(standard.release_fast(), 1.0f - std::exp(-1.0f / (60.0f * 48000.0f / 1000.0f)));
  EXPECT_EQ(standard.release_slow(), 1.0f - std::exp(-1.0f / (6.0f * 60.0f * 48000.0f / 1000.0f)));
  EXPECT_EQ(PeakLimiter(48000.0f, {-6.0f, 60.0f, 0.0f, 0.0f}).ceiling(), std::pow(10.0f, -6.0f / 20.0f));
  // An infinite rate takes the 48000 fallback and not the upper limit, while finite rates are
  // clamped.
  EXPECT_EQ(PeakLimiter(std::numeric_limits<float>::infinity(), {}).rate(), 48000.0f);
  EXPECT_EQ(PeakLimiter(100.0f, {}).rate(), 1000.0f);
  EXPECT_EQ(PeakLimiter(1e7f, {}).rate(), 768000.0f);
  EXPECT_EQ(PeakLimiter(48000.0f, {0.0f, 60.0f, 10.0f, 0.0f}).hold_samples(), 480u);
  PeakLimiter set(48000.0f, {});
  set.set(NAN, NAN);
  EXPECT_EQ(set.ceiling(), 0.95f);
  EXPECT_EQ(set.release_fast(), standard.release_fast());
  // set has wider limits than the settings struct: a release of 0 becomes 1 ms, a time constant of
  // 48 frames, where sanitise would stop at 5 ms.
  set.set(5.0f, 0.0f);
  EXPECT_EQ(set.ceiling(), 1.0f);
  EXPECT_EQ(set.release_fast(), 1.0f - std::exp(-1.0f / (1.0f * 48000.0f / 1000.0f)));
}

TEST(PeakLimiter, QuietFramesPassAndOneLoudFrameSitsExactlyAtTheCeiling) {
  PeakLimiter limiter(48000.0f, {});
  // A magnitude of exactly 0.95 still has target 1, so it passes unchanged and leaves the gain
  // alone.
  for (float x : {0.0f, 0.5f, -0.95f, 0.95f}) {
    EXPECT_EQ(limiter.process_frame(x, -x / 2), (Stereo<float>{x, -x / 2}));
    EXPECT_EQ(limiter.gain(), 1.0f);
  }
  // 0.95 / 1.9 is exactly 0.5 here, as doubling a float adds no rounding error.
  const Stereo<float> loud = limiter.process_frame(1.9f, -0.5f);
  EXPECT_EQ(loud.left, 0.95f);
  EXPECT_EQ(loud.right, -0.5f * 0.5f);  // linked: the same gain 0.5
  // Release from the next frame on (no hold), then the snap to exactly 1.
  double gain = 0.5;
  int frames = 0;
  // Follows the gain with a binary64 model in step with the limiter; about 37800 frames are
  // expected, and the frame bound stops a gain that never gets home.
  while (limiter.gain() != 1.0f) {
    (void)limiter.process_frame(0.1f, 0.1f);
    const double g = gain + (1.0 - gain) * static_cast<double>(limiter.release_fast());
    gain = g > static_cast<double>(PeakLimiter::kUnityThreshold) ? 1.0 : g;
    ASSERT_EQ(limiter.gain(), static_cast<float>(gain)) << frames;
    ASSERT_LT(++frames, 100000);
  }
  // ln(0.5 / 1e-6) time constants of 2880 frames: the gain really comes home
  // (a binary32 gain stalls near 0.99991).
  EXPECT_NEAR(frames, 2880 * std::log(0.5 / 1e-6), 200.0);
}

TEST(PeakLimiter, LongReleasesStillReturnToUnity) {
  // k = 2.1e-5 per frame: a binary32 gain would stall 0.0014 below 1.
  PeakLimiter limiter(48000.0f, {0.0f, 1000.0f, 0.0f, 0.0f});
  (void)limiter.process_frame(3.0f, 0.0f);
  // The peak of 3 against a ceiling of 1 leaves the gain at 1/3. Getting from there to within 1e-6
  // of unity takes about 13.4 time constants of 48000 frames, roughly 644000 frames.
  int frames = 0;
  while (limiter.gain() != 1.0f) {
    (void)limiter.process_frame(0.0f, 0.0f);
    ASSERT_LT(++frames, 48000 * 60);
  }
  EXPECT_NEAR(frames, 48000 * std::log((1.0 - 1.0 / 3.0) / 1e-6), 3000.0);
  EXPECT_EQ(limiter.process_frame(0.5f, -0.5f), (Stereo<float>{0.5f, -0.5f}));
}

// Replacement is per channel, so the finite partner passes. Were infinity taken as a peak, the
// target would be 0 and the gain would drop to nothing.
TEST(PeakLimiter, NonFiniteSamplesCountAsSilence) {
  PeakLimiter limiter(48000.0f, {});
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(limiter.process_frame(inf, 0.5f), (Stereo<float>{0.0f, 0.5f}));
  EXPECT_EQ(limiter.process_frame(NAN, -inf), (Stereo<float>{0.0f, 0.0f}));
  EXPECT_EQ(limiter.gain(), 1.0f);
}

TEST(PeakLimiter, HoldKeepsTheGainThenReleases) {
  PeakLimiter limiter(1000.0f, {0.0f, 60.0f, 5.0f, 0.0f});  // 5 frames of hold
  (void)limiter.process_frame(2.0f, 0.0f);
  EXPECT_EQ(limiter.gain(), 0.5f);
  // The loud frame loads the counter with 5 and each quiet frame takes one off, so the release
  // starts on the sixth.
  for (int i = 0; i < 5; ++i) {
    (void)limiter.process_frame(0.0f, 0.0f);
    EXPECT_EQ(limiter.gain(), 0.5f) << i;
  }
  (void)limiter.process_frame(0.0f, 0.0f);
  EXPECT_GT(limiter.gain(), 0.5f);
  limiter.reset();
  EXPECT_EQ(limiter.gain(), 1.0f);
}

TEST(PeakLimiter, NeverExceedsTheCeiling) {
  std::mt19937 rng(122);
  std::uniform_real_distribution<float> loudness(-40.0f, 40.0f);
  const PeakLimiterSettings settings[] = {{}, {-12.0f, 5.0f, 0.0f, 100.0f}, {-0.1f, 1000.0f, 50.0f, 30.0f}};
  for (const PeakLimiterSettings& s : settings) {
    PeakLimiter limiter(44100.0f, s);
    const float ceiling = limiter.ceiling();
    for (int n = 0; n < 20000; ++n) {
      // Blocks of 1000 frames alternate between peaks of up to 320 and up to 8, so the gain keeps
      // switching between deep attacks and partial releases.
      const float scale = (n / 1000) % 2 ? 0.2f : 8.0f;
      const Stereo<float> out = limiter.process_frame(scale * loudness(rng), scale * loudness(rng));
      // No tolerance is needed, because the final clamp bounds the output even where the gain
      // product rounds upwards.
      ASSERT_LE(std::fabs(out.left), ceiling);
      ASSERT_LE(std::fabs(out.right), ceiling);
      ASSERT_GT(limiter.gain(), 0.0f);
      ASSERT_LE(limiter.gain(), 1.0f);
    }
  }
}

TEST(PeakLimiter, ProgramDependencySlowsTheReleaseAfterLongLimiting) {
  PeakLimiter plain(48000.0f, {0.0f, 20.0f, 0.0f, 0.0f});
  PeakLimiter program(48000.0f, {0.0f, 20.0f, 0.0f, 100.0f});
  // One second at a target of 0.25 asks for full program level, min(2 * 0.75, 1) = 1, and spans
  // over eight of its 120 ms time constants, so the level ends close to 1.
  for (int n = 0; n < 48000; ++n) {
    (void)plain.process_frame(4.0f, 0.0f);
    (void)program.process_frame(4.0f, 0.0f);
  }
  for (int n = 0; n < 480; ++n) {
    (void)plain.process_frame(0.0f, 0.0f);
    (void)program.process_frame(0.0f, 0.0f);
  }
  // After 10 ms the plain limiter has risen from 0.25 to about 0.55; the other, close to its
  // six-times-slower release, is only near 0.32.
  EXPECT_LT(program.gain(), plain.gain());
}

}  // namespace
}  // namespace qz::fx
