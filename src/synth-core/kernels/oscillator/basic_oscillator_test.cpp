#include "synth-core/kernels/oscillator/basic_oscillator.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <vector>

#include "base/testing/upper_halves.hpp"

namespace qz::synth {
namespace {

TEST(Oscillator, FrequencyAndLeak) {
  Oscillator o = Oscillator::make(48000.0f, 1);
  o.set_frequency(30000.0f);
  EXPECT_EQ(o.increment, 0.45f * 48000.0f / 48000.0f);
  o.set_frequency(-5.0f);
  EXPECT_EQ(o.increment, 0.0f);
  EXPECT_EQ(o.leak, 1.0f - 1.0f / 7200.0f);
  o.set_frequency(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(o.increment, 440.0f / 48000.0f);
  EXPECT_EQ(o.leak, 1.0f - 0.25f * (440.0f / 48000.0f));
  EXPECT_NEAR(1.0f - o.leak, 0.0022917f, 1e-7f);
}

TEST(Oscillator, EdgesAndWrap) {
  Oscillator saw = Oscillator::make(48000.0f, 1);
  saw.increment = 0.01f;
  EXPECT_EQ(saw.waveform_sample(), 0.0f);  // -1 - (-1) at the discontinuity
  saw.phase = 0.5f;
  EXPECT_EQ(saw.waveform_sample(), 0.0f);  // no correction midway
  saw.phase = 0.999f;
  saw.waveform_sample();
  EXPECT_NEAR(saw.phase, 0.009f, 1e-6f);

  // A pulse of width 0.5 is the triangle's square.
  Oscillator pulse = Oscillator::make(48000.0f, 2);
  Oscillator tri = Oscillator::make(48000.0f, 3);
  pulse.set_frequency(1000.0f);
  tri.set_frequency(1000.0f);
  for (int n = 0; n < 500; ++n) {
    const float p = pulse.waveform_sample();
    const float before = tri.triangle_state;
    const float t = tri.waveform_sample();
    ASSERT_EQ(t, std::clamp(4.0f * tri.increment * p + tri.leak * before, -1.0f, 1.0f)) << n;
  }
  Oscillator sine = Oscillator::make(48000.0f, 0);
  sine.phase = 0.25f;
  EXPECT_EQ(sine.waveform_sample(), std::sin(6.2831855f * 0.25f));
  EXPECT_EQ(poly_blep(0.5f, 0.0f), 0.0f);
}

TEST(Oscillator, OutputsStayInRange) {
  for (std::uint8_t w = 0; w < 4; ++w) {
    Oscillator o = Oscillator::make(44100.0f, w);
    o.pulse_width = 0.05f;
    o.set_frequency(19000.0f);
    for (int n = 0; n < 10000; ++n) {
      const float s = o.waveform_sample();
      ASSERT_LE(std::fabs(s), 1.0f);
      ASSERT_LE(std::fabs(o.triangle_state), 2.0f);
      ASSERT_LT(o.phase, 1.0f);
    }
  }
}

// The saw's and pulse's run samples against the per-sample render, bit for
// bit: phases at and around both edges and the pulse's step, increments
// from 0 to the cap, widths that wrap the step's phase, NaN and infinite
// phases and increments, and counts that leave a tail after the lanes.
TEST(Oscillator, EdgeSamplesGiveTheSampleRendersBits) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const float phases[] = {0.0f,   -0.0f,       1e-7f, 0.004f, 0.0049f, 0.005f, 0.25f, 0.3f,  0.5f,  0.51f, 0.9951f,
                          0.996f, 0.99999994f, 1.0f,  -0.2f,  kNaN,    kInf,   0.7f,  0.05f, 0.95f, 0.125f};
  const float increments[] = {0.005f, 0.0f, 0.45f, 1e-6f, 0.3f, kNaN, 0.1f, kInf};
  const float widths[] = {0.5f, 0.05f, 0.95f, 0.3f, 0.999f, 0.2f, 0.0051f};
  std::vector<float> t, dt, w;
  for (std::size_t i = 0; i < std::size(phases) * std::size(increments); ++i) {
    t.push_back(phases[i % std::size(phases)]);
    dt.push_back(increments[i / std::size(phases)]);
    w.push_back(widths[i % std::size(widths)]);
  }
  for (const std::uint8_t waveform : {std::uint8_t{1}, std::uint8_t{2}}) {
    for (const float level : {1.0f, -0.5f, 3.0e38f}) {
      for (const std::size_t count : {t.size(), std::size_t{13}, std::size_t{8}, std::size_t{3}}) {
        std::vector<float> out(count + 1, 7.0f);
        edge_samples(waveform, t.data(), dt.data(), w.data(), count, level, out.data());
        for (std::size_t e = 0; e < count; ++e) {
          Oscillator o = Oscillator::make(48000.0f, waveform);
          o.phase = t[e];
          o.increment = dt[e];
          o.pulse_width = w[e];
          const float expect = o.waveform_sample() * level;
          ASSERT_EQ(std::bit_cast<std::uint32_t>(out[e]), std::bit_cast<std::uint32_t>(expect))
              << "waveform " << int{waveform} << " epoch " << e << " phase " << t[e] << " increment " << dt[e];
        }
        EXPECT_EQ(out[count], 7.0f);
      }
    }
  }
}

using base::testing::upper_halves_in_use;

// Baseline code run behind vector code that leaves the upper halves in use
// is many times slower on some processors: the lanes' run must leave them
// clear, also when it ends in the one-by-one tail.
TEST(Oscillator, EdgeSamplesLeaveTheUpperHalvesClear) {
  if (!upper_halves_in_use().has_value()) GTEST_SKIP() << "the processor does not report the registers in use";
  std::vector<float> t(20, 0.3f), dt(20, 0.01f), w(20, 0.5f), out(20);
  for (const std::uint8_t waveform : {std::uint8_t{1}, std::uint8_t{2}}) {
    for (const std::size_t count : {std::size_t{16}, std::size_t{13}, std::size_t{3}}) {
      edge_samples(waveform, t.data(), dt.data(), w.data(), count, 1.0f, out.data());
      EXPECT_EQ(upper_halves_in_use(), std::optional<bool>(false))
          << "waveform " << int{waveform} << " count " << count;
    }
  }
}

}  // namespace
}  // namespace qz::synth
