/*
 * Checks the instrument voice from construction to output: which rates and sounds are accepted,
 * which engine and gain each role gets, and what the limiter and render do to samples. Two further
 * tests reach through a drums voice to its kit, for the choice of piece and for the gain ramps.
 * The last one plays a guitar note on and off and reads the synthesizer's channel programs to see
 * where the notes went.
 */
#include "player-core/stream/voice.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "player-core/stream/stream_test_support.hpp"

namespace qz::player {
namespace {

using test::note;

TEST(InstrumentVoice, RateAndSoundChecks) {
  struct Case {
    InstrumentRole role;
    std::uint32_t rate;
    Sound sound;
    const char* error;  // null: built
  };
  // The channel value of 13 dB is refused although the role is drums, and a kit mix is refused for
  // keys although its value may be fine for drums. Both give the clock message, the same as a bad
  // rate.
  Sound bad_kit;
  bad_kit.kit.channels[0].db = 13;
  Sound keys_kit;  // only drums take a kit mix
  keys_kit.kit.channels[2].pan = 10;
  Sound program;
  program.patch = sound_design::ProgramKey::local("felt-tines");
  Sound bypassed = program;
  bypassed.bypass = true;
  // 16000 builds and 15999 does not, so the lower limit itself is allowed; 192001 is the first
  // rate above the upper one.
  const Case cases[] = {
      {InstrumentRole::bass, 15999, {}, "Unsupported audio clock"},
      {InstrumentRole::bass, 16000, {}, nullptr},
      {InstrumentRole::keys, 192001, {}, "Unsupported audio clock"},
      {InstrumentRole::drums, 48000, bad_kit, "Unsupported audio clock"},
      {InstrumentRole::keys, 48000, keys_kit, "Unsupported audio clock"},
      {InstrumentRole::keys, 48000, program, nullptr},
      {InstrumentRole::keys, 48000, bypassed, nullptr},
  };
  for (const Case& c : cases) {
    auto v = InstrumentVoice::make(c.role, c.rate, c.sound);
    if (c.error == nullptr) {
      // The text after << is evaluated only when the expectation fails, so error() is not read
      // from a result that holds a voice. The ASSERT in the other branch guards the opposite case
      // by leaving the test first.
      EXPECT_TRUE(v.has_value()) << v.error();
    } else {
      ASSERT_FALSE(v.has_value());
      EXPECT_EQ(v.error(), c.error);
    }
  }
}

TEST(InstrumentVoice, EnginesAndHeadroomByRole) {
  // The patch names a program, but bypass must win: the engine is the piano, with its pool of 24
  // voices and the piano's gain instead of the program's.
  Sound bypassed;
  bypassed.patch = sound_design::ProgramKey::local("felt-tines");
  bypassed.bypass = true;
  auto keys = InstrumentVoice::make(InstrumentRole::keys, 44100, bypassed);
  ASSERT_TRUE(keys.has_value());
  EXPECT_EQ(keys->engine(), VoiceEngine::Piano);
  EXPECT_EQ(keys->piano()->pool().size(), 24u);
  EXPECT_FLOAT_EQ(keys->headroom(), 1.48F);
  const std::pair<InstrumentRole, float> rows[] = {
      {InstrumentRole::bass, 6.5F}, {InstrumentRole::drums, 6.0F}, {InstrumentRole::guitar, 1.8F}};
  for (auto [role, gain] : rows) {
    InstrumentVoice v = test::voice(role);
    EXPECT_EQ(v.engine(), role == InstrumentRole::drums ? VoiceEngine::Kit : VoiceEngine::SoundFont);
    EXPECT_FLOAT_EQ(v.headroom(), gain);
  }
}

// A take's catalog program replaces the piano: its notes sound through the
// program's own instrument, and a hard stop silences it.
TEST(InstrumentVoice, AProgramPlaysInPlaceOfThePiano) {
  Sound program;
  program.patch = sound_design::ProgramKey::local("felt-tines");
  auto keys = InstrumentVoice::make(InstrumentRole::keys, 48000, program);
  ASSERT_TRUE(keys.has_value()) << keys.error();
  EXPECT_EQ(keys->engine(), VoiceEngine::ProgramOnly);
  // This local hides the note helper inside the test. Start and end stay at their defaults, since
  // play_note reads neither.
  ScoreEvent note{};
  note.key = 60;
  note.velocity = 100;
  keys->play_note(note, true);
  std::vector<float> left(4096), right(4096);
  keys->render(left, right);
  EXPECT_GT(*std::max_element(left.begin(), left.end()), 1e-4F);
  keys->all_notes_off(true);
  // This block of 4096 frames, about 85 ms at 48000 Hz, is rendered but not checked, which leaves
  // room for a short fade after the stop. The next block must then be exactly zero.
  keys->render(left, right);
  std::vector<float> tail_left(512), tail_right(512);
  keys->render(tail_left, tail_right);
  EXPECT_EQ(*std::max_element(tail_left.begin(), tail_left.end()), 0.0F);
}

TEST(InstrumentVoice, SoftLimiter) {
  EXPECT_FLOAT_EQ(soft_limit(0.5F), 0.5F);
  // The knee itself still belongs to the straight part, so it comes back unchanged, sign included.
  EXPECT_FLOAT_EQ(soft_limit(-0.82F), -0.82F);
  // The excess over the knee is 0.18, and 0.18 / 0.16 = 1.125. The next line pins the same result
  // as a plain number, so the formula and the constants can't drift together unnoticed.
  EXPECT_NEAR(soft_limit(1.0F), 0.82 + 0.16 * std::tanh(1.125), 1e-6);
  EXPECT_NEAR(soft_limit(1.0F), 0.9495, 1e-4);
  EXPECT_NEAR(soft_limit(-1.0F), -0.9495, 1e-4);
  // tanh has reached 1 for so large a value, which gives the ceiling. The infinities below are not
  // treated as very large samples but become 0.
  EXPECT_LE(soft_limit(1e30F), 0.98F);
  EXPECT_EQ(soft_limit(INFINITY), 0.0F);
  EXPECT_EQ(soft_limit(-INFINITY), 0.0F);
  EXPECT_EQ(soft_limit(NAN), 0.0F);
}

TEST(InstrumentVoice, RenderZeroesTheLongerSliceTail) {
  InstrumentVoice v = test::voice(InstrumentRole::keys);
  v.play_note(note(0, 1, 60, 127), true);
  // The left slice is 44 samples longer than the right. Filling both with 5.0 makes any sample
  // that render leaves alone show up, since the limiter can't produce that value.
  std::vector<float> left(300, 5.0F);
  std::vector<float> right(256, 5.0F);
  v.render(left, right);
  for (std::size_t i = 256; i < left.size(); ++i) EXPECT_EQ(left[i], 0.0F);
  // Shows that the shared part really holds sound, so the zeros above don't come from a silent
  // voice.
  EXPECT_NE(left[100], 0.0F);
}

TEST(KitStream, KeysGoToTheirPieces) {
  // Neighbouring keys can belong to different pieces: 48 and 50 go to piece 3, but 49 goes to 5
  // and 51 to 4.
  const std::pair<std::uint8_t, std::size_t> rows[] = {{35, 0}, {36, 0}, {37, 1}, {40, 1}, {42, 2}, {44, 2},
                                                       {46, 2}, {41, 3}, {48, 3}, {50, 3}, {51, 4}, {53, 4},
                                                       {59, 4}, {49, 5}, {57, 5}, {60, 5}, {39, 1}};
  for (auto [key, piece] : rows) EXPECT_EQ(kit_piece(key), piece) << int{key};

  InstrumentVoice v = test::voice(InstrumentRole::drums);
  KitStream& kit = *v.kit();
  kit.note(38, 0, 100);
  kit.note(49, 1, 100);
  kit.note(200, 0, 0);  // ignored
  std::vector<float> l(64), r(64);
  kit.render(l, r);
  // Each piece has its own synthesizer, so the counts tell where a note went: 38 must wake piece 1
  // and 49 piece 5, with pieces 0 and 2 left idle.
  const auto active = [&](std::size_t piece) { return kit.voices()[piece].synth.active_voices(); };
  EXPECT_GT(active(1), 0);
  EXPECT_GT(active(5), 0);
  EXPECT_EQ(active(0), 0);
  EXPECT_EQ(active(2), 0);
}

TEST(KitStream, MixChangesRampOverFiveMilliseconds) {
  InstrumentVoice v = test::voice(InstrumentRole::drums);
  KitStream& kit = *v.kit();
  // Five milliseconds at 48000 Hz are 240 frames.
  EXPECT_EQ(kit.ramp_frames(), 240u);
  std::array<Channel, kKitChannels> mix{};
  mix[1].db = -6;
  kit.apply_channels(mix);
  const StereoGains target = Channel::stereo_gains(mix[1], false);
  EXPECT_EQ(kit.voices()[1].target.left, target.left);
  EXPECT_EQ(kit.voices()[0].ramp, 0u);  // unchanged pieces do not ramp
  // Stopping one frame short leaves a ramp of 1, with the gain still above its target because the
  // change is downwards.
  std::vector<float> l(239), r(239);
  kit.render(l, r);
  EXPECT_EQ(kit.voices()[1].ramp, 1u);
  EXPECT_GT(kit.voices()[1].current.left, target.left);
  std::vector<float> one(1), other(1);
  kit.render(one, other);
  EXPECT_EQ(kit.voices()[1].ramp, 0u);
  // Exact equality is meant: the last step has to land on the target, not merely close to it after
  // 240 small additions.
  EXPECT_EQ(kit.voices()[1].current.left, target.left);
  EXPECT_EQ(kit.voices()[1].current.right, target.right);
  // The same mix again changes nothing; a hard stop jumps to the target.
  mix[1].db = 0;
  // Going from -6 back to 0 dB is a change, so a full ramp starts again. The hard stop then ends
  // it without rendering a frame and leaves the gain at 1.0.
  kit.apply_channels(mix);
  EXPECT_EQ(kit.voices()[1].ramp, 240u);
  kit.all_notes_off(true);
  EXPECT_EQ(kit.voices()[1].ramp, 0u);
  EXPECT_EQ(kit.voices()[1].current.left, 1.0F);
}

TEST(InstrumentVoice, GuitarLiftSound) {
  // The velocity is held between 24 and 94 and then halved: 100 becomes 94 and gives 47, 10
  // becomes 24 and gives 12, and 60 gives 30.
  EXPECT_EQ(lift_velocity(100), 47);
  EXPECT_EQ(lift_velocity(10), 12);
  EXPECT_EQ(lift_velocity(60), 30);
  InstrumentVoice v = test::voice(InstrumentRole::guitar);
  ScoreEvent e = note(0, 10, 55, 100, 2);
  e.variant = 1;
  e.lift = 1;
  e.lift_variant = 5;
  v.play_note(e, true);
  v.play_note(e, false);
  auto& synth = v.soundfont()->instrument();
  // The note-on set variant 1 on channel 2, the string's own. The release set variant 5 on channel
  // 8, the lift channel of string 2, and left the string's program alone.
  EXPECT_EQ(synth.synth.program(2), 1);
  EXPECT_EQ(synth.synth.program(8), 5);
}

}  // namespace
}  // namespace qz::player
