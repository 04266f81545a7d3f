#include "synth-core/kernels/oscillator/basic_oscillator.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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

}  // namespace
}  // namespace qz::synth
