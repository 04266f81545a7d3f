#include "synth-core/voice/voice_envelope.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qz::synth {
namespace {

TEST(VoiceEnvelope, FiveMillisecondCoefficientsInEachPrecision) {
  const VoiceEnvelope e = VoiceEnvelope::make(48000.0f);
  EXPECT_EQ(e.performance[0].coefficient, -std::expm1(-1.0 / 240.0));
  EXPECT_EQ(e.input_smoothers[0].coefficient, 1.0f - std::exp(-1.0f / 240.0f));
  const VoiceEnvelope slow = VoiceEnvelope::make(0.0f);
  EXPECT_EQ(slow.envelope[2].coefficient, -std::expm1(-200.0));
  EXPECT_EQ(slow.input_smoothers[3].coefficient, 1.0f - std::exp(-1.0f / 0.005f));
  EXPECT_EQ(VoiceEnvelope::make(std::numeric_limits<float>::infinity()).configured[1].coefficient, 1.0);
  EXPECT_FALSE(e.started || e.nonzero || e.hold);
}

TEST(VoiceEnvelope, NoteStartsKeepOrLatchThePerformanceValues) {
  VoiceEnvelope e = VoiceEnvelope::make(48000.0f);
  e.inputs = {0.5f, 0.25f, 1.0f, std::nanf("")};
  e.note_on(false, {true, 5, 150, 0.7f, 250});
  EXPECT_TRUE(e.started);
  EXPECT_EQ(e.performance[0].current, 0.5);
  EXPECT_EQ(e.input_smoothers[1].target, 0.25f);
  EXPECT_EQ(e.performance[3].current, 0.0);  // not finite: left
  EXPECT_EQ(e.envelope[1].current, 150.0);
  EXPECT_EQ(e.envelope[2].target, static_cast<double>(0.7f));

  // A continued note while started leaves the performance group alone.
  e.inputs = {0.9f, 0.9f, 0.9f, 0.9f};
  e.performance[0].current = 0.125;
  e.note_on(true, {true, 1, 2, 0.5f, 3});
  EXPECT_EQ(e.performance[0].current, 0.125);
  EXPECT_EQ(e.performance[0].target, 0.5);
  EXPECT_EQ(e.envelope[0].current, 1.0);

  // Another form resets: started and the envelope group cleared.
  e.note_on(true, {false, 1, 2, 0.5f, 3});
  EXPECT_FALSE(e.started);
  EXPECT_EQ(e.envelope[0].current, 0.0);
}

TEST(VoiceEnvelope, ConfigureJumpsOrGlides) {
  VoiceEnvelope e = VoiceEnvelope::make(48000.0f);
  e.configure({0, 0, 0, 0}, true);
  EXPECT_FALSE(e.nonzero);
  e.configure({0, 0, 0, 0}, false);
  EXPECT_TRUE(e.nonzero);
  e.configure({1, 2, 3, 4}, true);
  EXPECT_EQ(e.configured[3].current, 4.0);
  e.configure({5, 6, 7, 8}, false);
  EXPECT_EQ(e.configured[3].current, 4.0);
  EXPECT_EQ(e.configured[3].target, 8.0);
}

TEST(PitchCache, FrequenciesAndTheCache) {
  PitchCache c;
  EXPECT_EQ(c.frequency(440.0, 12.0).hz, 880.0);
  EXPECT_EQ(c.frequency(440.0, std::nan("")).hz, 440.0);
  EXPECT_EQ(c.frequency(1e9, 0.0).hz, 1e6);
  EXPECT_EQ(c.frequency(1e-9, 0.0).hz32, 1e-6f);
  EXPECT_TRUE(std::isnan(c.frequency(std::nan(""), 0.0).hz));
  // A cached pair returns the stored value without computing again.
  c.frequency(220.0, 7.0);
  c.cached_frequency = 123.0;
  EXPECT_EQ(c.frequency(220.0, 7.0).hz, 123.0);
  EXPECT_NE(c.frequency(220.0, -0.0).hz, 123.0);
}

}  // namespace
}  // namespace qz::synth
