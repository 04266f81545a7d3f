#include "fx-core/oversample/filters.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <numeric>
#include <span>
#include <vector>

namespace qz::fx::oversample {
namespace {

TEST(KaiserKernels, LowpassCentreEdgesAndTextbookForm) {
  const auto taps = kaiser_kernel79();
  EXPECT_EQ(taps[39], 0.435f);
  EXPECT_EQ(taps[0], taps[78]);
  const float z = lowpass_normaliser();
  // At |h| = c the window argument is 0: the tap is the sinc over I0(7).
  const float s = std::sin(1.3665929f * -39.0f) / (std::numbers::pi_v<float> * -39.0f);
  EXPECT_EQ(taps[0], s * (1.0f / z));
  // The general builder gives the same taps.
  const std::vector<float> built = kaiser_sinc_kernel(79, 39.0f, z);
  for (std::size_t i = 0; i < 79; ++i) EXPECT_EQ(built[i], taps[i]) << i;
  // Against the library's Bessel function: a Kaiser window of beta 7.
  for (std::size_t i = 0; i < 79; ++i) {
    const double h = static_cast<double>(i) - 39.0;
    const double sinc = h == 0.0 ? 0.435 : std::sin(0.435 * std::numbers::pi * h) / (std::numbers::pi * h);
    const double w =
        std::cyl_bessel_i(0.0, 7.0 * std::sqrt(1.0 - (h / 39.0) * (h / 39.0))) / std::cyl_bessel_i(0.0, 7.0);
    EXPECT_NEAR(taps[i], sinc * w, 1e-6) << i;
  }
  EXPECT_NEAR(bessel_i0(7.0), std::cyl_bessel_i(0.0, 7.0), 1e-9);
}

TEST(KaiserKernels, HalfbandIsSymmetricAndAlternates) {
  const HalfbandKernel k = kaiser_sinc_kernel24();
  for (std::size_t j = 0; j < 24; ++j) EXPECT_EQ(k[j], k[23 - j]) << j;
  EXPECT_GT(k[11], 0.0f);
  EXPECT_GT(k[12], 0.0f);
  EXPECT_LT(k[10], 0.0f);
  EXPECT_LT(k[13], 0.0f);
  for (std::size_t j = 0; j < 24; ++j) {
    const double f = 2.0 * static_cast<double>(j) - 23.0;
    const double w =
        std::cyl_bessel_i(0.0, 8.0 * std::sqrt(1.0 - (f / 23.0) * (f / 23.0))) / std::cyl_bessel_i(0.0, 8.0);
    EXPECT_NEAR(k[j], std::sin(f * std::numbers::pi / 2.0) / (f * std::numbers::pi) * w, 1e-6) << j;
  }
}

TEST(HalfbandFilters, ConstantInputSettles) {
  const HalfbandKernel k = kaiser_sinc_kernel24();
  float sum = 0.0f;
  for (float c : k) sum += c;
  HalfbandDecimator down;
  std::vector<float> ones(200, 1.0f), out(100);
  down.process(k, ones, out);
  EXPECT_FLOAT_EQ(out.back(), 0.5f + sum);
  HalfbandInterpolator up;
  std::vector<float> pairs(400);
  up.process(k, ones, pairs);
  EXPECT_FLOAT_EQ(pairs[398], 2.0f * sum);
  EXPECT_EQ(pairs[399], 1.0f);
  // The second output of a pair is the sample 11 steps back.
  HalfbandInterpolator impulse;
  for (int i = 0; i < 13; ++i) {
    const auto y = impulse.step(k, i == 0 ? 1.0f : 0.0f);
    EXPECT_EQ(y[1], i == 11 ? 1.0f : 0.0f) << i;
    EXPECT_EQ(y[0], 2.0f * k[static_cast<std::size_t>(i)]) << i;
  }
}

TEST(Oversampler, FactorsAndStateCopies) {
  Oversampler one(0, 79);
  const float block1[] = {0.3f};
  EXPECT_EQ(one.process_sample(block1), 0.3f);
  Oversampler two(1, 79);
  const auto taps = kaiser_kernel79();
  const float block2[] = {0.25f, -0.5f};
  EXPECT_EQ(two.process_sample(block2), taps[0] * -0.5f + taps[1] * 0.25f);
  Oversampler four(2, 79);
  EXPECT_FALSE(four.copy_state_from(two));
  Oversampler two_b(1, 79);
  EXPECT_TRUE(two_b.copy_state_from(two));
  const float next[] = {0.1f, 0.2f};
  EXPECT_EQ(two_b.process_sample(next), two.process_sample(next));
  FirDecimator empty;
  EXPECT_EQ(empty.step(1.0f, 1.0f), 0.0f);
}

// The decimator against the plain sum, newest sample first in tap order,
// for kernels of every remainder by four and both ends of the capacity,
// over enough steps to wrap the ring; an infinity and a NaN in the input
// pass through the window.
TEST(FirDecimator, StepIsThePlainSumInTapOrder) {
  for (const std::size_t count : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 79u, 126u, 127u, 128u}) {
    std::vector<float> taps(count);
    std::uint32_t seed = 777u + static_cast<std::uint32_t>(count);
    const auto next = [&seed] {
      seed = seed * 1664525u + 1013904223u;
      return static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
    };
    for (float& t : taps) t = next();
    FirDecimator fir(taps);
    FirDecimator pair_a(taps);
    FirDecimator pair_b(taps);
    std::vector<float> history;
    for (int n = 0; n < 400; ++n) {
      float first = next() * 1e3f;
      const float second = n % 97 == 5 ? 0.0f : next();
      if (n == 150) first = INFINITY;
      if (n == 260) first = NAN;
      history.push_back(first);
      history.push_back(second);
      float expected = 0.0f;
      for (std::size_t j = 0; j < count && j < history.size(); ++j)
        expected += taps[j] * history[history.size() - 1 - j];
      const float y = fir.step(first, second);
      ASSERT_EQ(std::bit_cast<std::uint32_t>(y), std::bit_cast<std::uint32_t>(expected)) << count << " " << n;
      float ya = 0.0f;
      float yb = 0.0f;
      FirDecimator::step_pair(pair_a, first, second, pair_b, second, first, ya, yb);
      ASSERT_EQ(std::bit_cast<std::uint32_t>(ya), std::bit_cast<std::uint32_t>(y)) << count << " " << n;
    }
  }
}

// The run forms against their frame forms, bit for bit: the FIR decimator
// for kernels on both sides of the longest a group of eight frames takes
// (114) and of the group's width (the oversampler's 79 sixteen frames at a
// time), the oversampler in each factor (at 4x
// its half-band sums also eight at a time), over runs of every length
// class (empty, shorter than a group, whole groups, groups and a tail)
// that wrap the rings, with an infinity and a NaN in the input; the state
// each leaves is the frame form's (the next frame agrees).
TEST(FirDecimator, RunsKeepTheBitsOfFrameSteps) {
  std::uint32_t seed = 99u;
  const auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
  };
  const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
  const std::size_t lengths[] = {0, 3, 8, 17, 40, 1, 16, 9, 32, 64, 33};
  for (const std::size_t count : {0u, 1u, 7u, 8u, 9u, 79u, 113u, 114u, 115u, 128u}) {
    std::vector<float> taps(count);
    for (float& t : taps) t = next();
    FirDecimator run(taps);
    FirDecimator frame(taps);
    int n = 0;
    for (int round = 0; round < 3; ++round) {
      for (const std::size_t frames : lengths) {
        std::vector<float> in(2 * frames);
        for (float& x : in) x = (++n == 301) ? INFINITY : (n == 555 ? NAN : next());
        std::vector<float> out(frames, -9.0f);
        run.run(in, out);
        for (std::size_t f = 0; f < frames; ++f) {
          ASSERT_EQ(bits(out[f]), bits(frame.step(in[2 * f], in[2 * f + 1]))) << count << " " << frames << " " << f;
        }
      }
    }
    EXPECT_EQ(bits(run.step(0.5f, -0.25f)), bits(frame.step(0.5f, -0.25f))) << count;
  }
  for (const std::uint8_t mode : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{2}}) {
    Oversampler run(mode, 79);
    Oversampler frame(mode, 79);
    const std::size_t factor = run.factor();
    int n = 0;
    for (int round = 0; round < 3; ++round) {
      for (const std::size_t frames : lengths) {
        std::vector<float> in(factor * frames);
        for (float& x : in) x = (++n == 301) ? INFINITY : (n == 555 ? NAN : next());
        std::vector<float> out(frames, -9.0f);
        run.decimate_run(in, out);
        for (std::size_t f = 0; f < frames; ++f) {
          ASSERT_EQ(bits(out[f]), bits(frame.decimate_frame(std::span(in).subspan(f * factor, factor))))
              << int{mode} << " " << frames << " " << f;
        }
      }
    }
  }
}

// The half-band sum against the plain one (the centre tap, then the odd
// offsets newest first) for an asymmetric kernel, across ring wraps and
// through an infinity; the paired sum keeps the same bits.
TEST(HalfbandFilters, SumIsThePlainSumInTapOrder) {
  std::uint32_t seed = 4242u;
  const auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
  };
  HalfbandKernel k{};
  for (float& c : k) c = next();
  HalfbandDecimator down;
  HalfbandDecimator twin;
  std::vector<float> history(64, 0.0f);
  for (int n = 0; n < 300; ++n) {
    const float x = n == 111 ? INFINITY : next() * 100.0f;
    history.push_back(x);
    down.push(x);
    twin.push(-x);
    if (n % 2 == 0) continue;
    const std::size_t newest = history.size() - 1;
    float expected = 0.5f * history[newest - 23];
    for (std::size_t j = 0; j < kHalfbandTaps; ++j) expected += k[j] * history[newest - 2 * j];
    const float y = down.sum(k);
    ASSERT_EQ(std::bit_cast<std::uint32_t>(y), std::bit_cast<std::uint32_t>(expected)) << n;
    float ya = 0.0f;
    float yb = 0.0f;
    HalfbandDecimator::sum_pair(k, down, twin, ya, yb);
    ASSERT_EQ(std::bit_cast<std::uint32_t>(ya), std::bit_cast<std::uint32_t>(y)) << n;
    ASSERT_EQ(std::bit_cast<std::uint32_t>(yb), std::bit_cast<std::uint32_t>(twin.sum(k))) << n;
  }
}

TEST(FourTimesPath, PairedChannelsKeepTheBitsOfSingleRuns) {
  const HalfbandKernel k = kaiser_sinc_kernel24();
  FourTimesPath l1, r1, l2, r2;
  const auto shape = [](float s) { return s / std::sqrt(s * s + 1.0f) - 0.1f * s * s; };
  std::uint32_t seed = 12345;
  for (int i = 0; i < 5000; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const float a = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    const float b = std::sin(0.03f * static_cast<float>(i));
    const float ya = l1.run(k, a, shape);
    const float yb = r1.run(k, b, shape);
    const Stereo<float> y = FourTimesPath::run_pair(k, l2, r2, {a, b}, shape);
    ASSERT_EQ(std::bit_cast<std::uint32_t>(ya), std::bit_cast<std::uint32_t>(y.left)) << i;
    ASSERT_EQ(std::bit_cast<std::uint32_t>(yb), std::bit_cast<std::uint32_t>(y.right)) << i;
  }
}

}  // namespace
}  // namespace qz::fx::oversample
