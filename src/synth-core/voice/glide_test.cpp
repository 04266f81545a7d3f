/*
 * Pins the numeric behaviour of pitch glides at three levels: VoiceGlide, which reports semitones
 * relative to 440 Hz; PitchDelivery, which turns a note, a bend and an offset into hertz; and the
 * bare slew step. Reading a pitch also moves the glide on by one step, so the number and order of
 * reads matter in each test. The expected doubles are compared exactly, so an arithmetic change
 * that alters the last bit fails here.
 */
#include "synth-core/voice/glide.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace qz::synth {
namespace {

// 12 semitones per second at 1000 Hz: 0.012 semitones a step.
constexpr float kRate = 1000.0f;
// Kept as the double quotient because the tests compare with exact equality; a float 0.012 would
// differ in its low bits.
constexpr double kStep = 12.0 / 1000.0;

// Both directions get the same rate, so an expected step does not depend on whether the glide
// rises or falls.
MonoConfig linear(GlideApplication application) {
  MonoConfig c;
  c.glide = Glide::linear(12.0f, 12.0f);
  c.glide_application = application;
  return c;
}

TEST(VoiceGlide, AcceptsTargetsUpToTheirLimitsAndRefusesBeyondThemUnchanged) {
  MonoConfig config = linear(GlideApplication::always);
  VoiceGlide glide = VoiceGlide::make(kRate, config);
  // The limits themselves are accepted: 1e6 and 1e-6 Hz, and 96 semitones either way.
  EXPECT_TRUE(glide.set_target_note(1e6, 0.0, false));
  EXPECT_TRUE(glide.set_target_note(1e-6, 0.0, false));
  EXPECT_TRUE(glide.set_target_note(440.0, 96.0, false));
  EXPECT_TRUE(glide.set_target_note(440.0, -96.0, true));
  // Copied after the accepted targets, so the comparison covers a glide that already holds one.
  const VoiceGlide before = glide;
  const double inf = std::numeric_limits<double>::infinity();
  // Each pair breaks one argument and keeps the other in range. nextafter gives the adjacent
  // double, which pins each limit to its last bit.
  for (const auto& [hz, offset] : {std::pair{std::nextafter(1e6, inf), 0.0}, std::pair{std::nextafter(1e-6, 0.0), 0.0},
                                   std::pair{440.0, std::nextafter(96.0, inf)}, std::pair{inf, 0.0},
                                   std::pair{std::nan(""), 0.0}, std::pair{440.0, std::nan("")}}) {
    EXPECT_FALSE(glide.set_target_note(hz, offset, true)) << hz << " " << offset;
    EXPECT_EQ(glide, before);
  }
}

TEST(VoiceGlide, OverlapOnlySnapsDetachedNotesAndGlidesOverlappingOnes) {
  MonoConfig config = linear(GlideApplication::overlap_only);
  VoiceGlide glide = VoiceGlide::make(kRate, config);
  // The very first note snaps, overlapped or not.
  ASSERT_TRUE(glide.set_target_note(880.0, 0.0, true));
  // 880 Hz is an octave above 440 Hz, so the pitch reads 12 x log2(2) = 12 at once.
  EXPECT_EQ(glide.current_pitch(), 12.0);
  ASSERT_TRUE(glide.set_target_note(440.0, 0.0, false));
  EXPECT_EQ(glide.current_pitch(), 0.0);
  ASSERT_TRUE(glide.set_target_note(880.0, 0.0, true));
  EXPECT_EQ(glide.current_pitch(), kStep);
  EXPECT_EQ(glide.current_pitch(), kStep + kStep);
}

TEST(VoiceGlide, AlwaysGlidesEveryNoteAfterTheFirstAndOffNeverGlides) {
  MonoConfig always = linear(GlideApplication::always);
  VoiceGlide glide = VoiceGlide::make(kRate, always);
  ASSERT_TRUE(glide.set_target_note(440.0, 0.0, false));
  EXPECT_EQ(glide.current_pitch(), 0.0);
  // The note is detached, yet under always it glides: the first read is one step up from 0.
  ASSERT_TRUE(glide.set_target_note(880.0, 0.0, false));
  EXPECT_EQ(glide.current_pitch(), kStep);
  // A long linear ramp lands exactly on its target.
  double pitch = 0.0;
  // One step is already taken, so 999 more cover the 12 semitones and the last read shows that the
  // landed pitch holds.
  for (int i = 0; i < 1000; ++i) pitch = glide.current_pitch();
  EXPECT_EQ(pitch, 12.0);

  MonoConfig off = always;
  off.glide = Glide::off();
  VoiceGlide snapping = VoiceGlide::make(kRate, off);
  ASSERT_TRUE(snapping.set_target_note(440.0, 0.0, true));
  ASSERT_TRUE(snapping.set_target_note(880.0, -0.5, true));
  // 12 semitones with an offset of -0.5 give 11.5 on the first read, although the note overlaps
  // and the application is still always.
  EXPECT_EQ(snapping.current_pitch(), 11.5);
}

TEST(VoiceGlide, AnInvalidGlideBecomesTheInactiveConfigurationAndUpdatesKeepTheUnit) {
  MonoConfig config;
  config.priority = NotePriority::highest_key;
  config.legato = false;
  config.velocity = LegatoVelocity::follow_note;
  config.glide_application = GlideApplication::always;
  // The rise rate of -1 is what makes this glide invalid. The expectations below show that make
  // resets the caller's config too.
  config.glide = Glide::linear(-1.0f, 12.0f);
  const VoiceGlide glide = VoiceGlide::make(kRate, config);
  EXPECT_EQ(config, MonoConfig{});
  EXPECT_EQ(glide.config, MonoConfig{});
  EXPECT_EQ(glide.slew.law, 0);
  EXPECT_EQ(glide.slew.rise_setting, 24.0f);
  EXPECT_EQ(glide.slew.fall_setting, 36.0f);
  EXPECT_EQ(glide.target, 0.0);
  EXPECT_FALSE(glide.has_target || glide.overlapped);

  VoiceGlide updated = glide;
  MonoConfig bad = linear(GlideApplication::always);
  // Here the rise of 0.001 is refused. Unlike make, a refused update leaves the whole glide as it
  // was.
  bad.glide = Glide::exponential(0.001f, 10.0f);
  EXPECT_FALSE(updated.update(bad));
  EXPECT_EQ(updated, glide);
  MonoConfig good = bad;
  good.glide = Glide::exponential(10.0f, 20.0f);
  EXPECT_TRUE(updated.update(good));
  EXPECT_EQ(updated.config, good);
  EXPECT_EQ(updated.slew.law, 1);
  EXPECT_EQ(updated.slew.rise_setting, 10.0f);
  EXPECT_EQ(updated.slew.fall_setting, 20.0f);
}

TEST(PitchDelivery, StartsAt440AndHoldsNoteInputsToTheirRanges) {
  PitchDelivery d = PitchDelivery::make(48000.0f, std::nullopt);
  EXPECT_EQ(d.frequency, 440.0);
  EXPECT_EQ(d.note_pitch, 69.0);
  // NaN compares unequal to every input, so these initial keys match no real lookup.
  EXPECT_TRUE(std::isnan(d.cached_base) && std::isnan(d.cached_offset));
  EXPECT_EQ(d.cached_frequency, 0.0);
  EXPECT_EQ(d.glide, nullptr);
  EXPECT_FALSE(d.reconfigure(linear(GlideApplication::always)));

  // The NaN frequency becomes 440 and the offset 200 is held to 96, so the note pitch is 60 + 96 =
  // 156.
  d.start_note(60, std::nan(""), 200.0, false);
  EXPECT_EQ(d.frequency, 440.0);
  EXPECT_EQ(d.offset, 96.0);
  EXPECT_EQ(d.note_pitch, 156.0);
  // Key 200 is held to 127 and the infinite offset becomes 0, not -96.
  d.start_note(200, 261.5, -std::numeric_limits<double>::infinity(), false);
  EXPECT_EQ(d.offset, 0.0);
  EXPECT_EQ(d.note_pitch, 127.0);
  EXPECT_EQ(d.pitch_at_epoch(0.0, std::nan("")), 261.5);
  EXPECT_EQ(d.pitch_at_epoch(12.0, 0.0), 523.0);
  // Far beyond the range the frequency is held to its top.
  EXPECT_EQ(d.pitch_at_epoch(1000.0, 1000.0), 1e6);
}

TEST(PitchDelivery, TheSameInputsWhileSettledReturnTheCachedFrequency) {
  PitchDelivery d = PitchDelivery::make(48000.0f, linear(GlideApplication::always));
  d.start_note(69, 440.0, 0.0, false);
  // The bend and the offset cancel, so the result is 440 while both cache keys are non-zero.
  EXPECT_EQ(d.pitch_at_epoch(0.25, -0.25), 440.0);
  d.cached_frequency = 123.0;  // only a lookup of the cache returns this
  EXPECT_EQ(d.pitch_at_epoch(0.25, -0.25), 123.0);
  EXPECT_NE(d.pitch_at_epoch(0.25, 0.0), 123.0);
}

TEST(PitchDelivery, SpansWithinAnOctaveUseLog1pAndWiderOnesLog2) {
  PitchDelivery d = PitchDelivery::make(kRate, linear(GlideApplication::always));
  d.start_note(69, 440.0, 0.0, false);
  ASSERT_TRUE(d.glide->settled);
  d.start_note(57, 220.0, 0.0, true);
  EXPECT_EQ(d.glide->base, 440.0);
  // 220 / 440 - 1 = -0.5, about -12 semitones. The exact comparison tells this formula from the
  // log2 one, which two octaves use below: 12 x log2(0.25) = -24.
  EXPECT_EQ(d.glide->span, 12.0 * std::log1p(-0.5) / std::numbers::ln2);
  EXPECT_FALSE(d.glide->settled);

  PitchDelivery far = PitchDelivery::make(kRate, linear(GlideApplication::always));
  far.start_note(69, 440.0, 0.0, false);
  far.start_note(45, 110.0, 0.0, true);
  EXPECT_EQ(far.glide->span, -24.0);
}

TEST(PitchDelivery, AGlideMovesFromTheHeldFrequencyAndSettlesOnTheNewNote) {
  PitchDelivery d = PitchDelivery::make(kRate, linear(GlideApplication::overlap_only));
  d.start_note(69, 440.0, 0.0, true);
  EXPECT_EQ(d.pitch_at_epoch(0.0, 0.0), 440.0);
  d.start_note(81, 880.0, 0.0, true);
  ASSERT_EQ(d.glide->span, 12.0);
  // One step of 0.012 semitones above 440 Hz is about 440.305 Hz.
  EXPECT_EQ(d.pitch_at_epoch(0.0, 0.0), 440.0 * std::exp2(kStep / 12.0));
  // A new note mid-glide starts from the frequency reached.
  d.start_note(69, 440.0, 0.0, true);
  EXPECT_EQ(d.glide->base, 440.0 * std::exp2(kStep / 12.0));
  double hz = 0.0;
  // The way back is one step long; the bound of 2000 ends the test if the glide does not settle.
  for (int i = 0; i < 2000 && !d.glide->settled; ++i) hz = d.pitch_at_epoch(0.0, 0.0);
  EXPECT_TRUE(d.glide->settled);
  EXPECT_EQ(hz, 440.0);
  // A detached note under overlap-only snaps.
  d.start_note(81, 880.0, 0.0, false);
  EXPECT_TRUE(d.glide->settled);
  EXPECT_EQ(d.pitch_at_epoch(0.0, 0.0), 880.0);

  MonoConfig exponential = linear(GlideApplication::always);
  exponential.glide = Glide::exponential(5.0f, 5.0f);
  EXPECT_TRUE(d.reconfigure(exponential));
  EXPECT_EQ(d.glide->config, exponential);
  EXPECT_EQ(d.glide->slew.law, 1);
}

TEST(SlewAdvance, LinearRateZeroHoldsAndARateAtLeastTheDistanceLandsAndClears) {
  double compensation = 0.25;
  // The arguments are rate, law, current value, target and the running compensation. A zero rate
  // leaves value and compensation alone; a rate of 1 over a distance of 1 lands and zeroes the
  // compensation.
  EXPECT_EQ(Slew::advance_toward(0.0, 0, 1.0, 2.0, compensation), 1.0);
  EXPECT_EQ(compensation, 0.25);
  EXPECT_EQ(Slew::advance_toward(1.0, 0, 1.0, 2.0, compensation), 2.0);
  EXPECT_EQ(compensation, 0.0);
  // Over a distance of 1, a fixed move of 0.5 and half the way are the same, so both laws give
  // 2.5.
  EXPECT_EQ(Slew::advance_toward(0.5, 0, 3.0, 2.0, compensation), 2.5);
  EXPECT_EQ(Slew::advance_toward(0.5, 1, 3.0, 2.0, compensation), 2.5);
}

}  // namespace
}  // namespace qz::synth
