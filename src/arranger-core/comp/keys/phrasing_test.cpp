#include "arranger-core/comp/keys/phrasing.hpp"

#include <gtest/gtest.h>

#include <set>

#include "arranger-core/comp/keys/test_songs.hpp"
#include "arranger-core/comp/keys/voicing.hpp"
#include "base/seeded.hpp"

namespace qz::arranger {
namespace {

using testing::chart;

// Straight, tight, no humanize: every note starts exactly on its hit.
KeyboardControls plain_controls(std::uint8_t pattern, std::uint8_t mode) {
  KeyboardControls c;
  c.seed = 7;
  c.intensity = 0.5f;
  c.touch_bias = 0.0f;
  c.fill = 0.0f;
  c.humanize = 0.0f;
  c.tight = 1;
  c.articulation = 1;
  c.pattern = pattern;
  c.mode = mode;
  return c;
}

KeyboardPerformance phrase(const sequencer::Song& song, const KeyboardControls& c) {
  auto chords = harmony::voice_keyboard_part(song);
  EXPECT_TRUE(chords) << chords.error();
  auto perf = phrasing::phrase_keyboard_part(song, *chords, c);
  EXPECT_TRUE(perf) << perf.error();
  return perf ? *perf : KeyboardPerformance{};
}

std::vector<std::uint64_t> hit_starts(const KeyboardPerformance& perf) {
  std::set<std::uint64_t> starts;
  for (const KeyboardNote& n : perf.notes) starts.insert(n.start);
  return {starts.begin(), starts.end()};
}

TEST(KeyboardPhrasingTest, HashIsTheSeededFinaliser) {
  // s = ((v rotl 25) ^ seed) + x, finalised, low 32 bits.
  EXPECT_EQ(phrasing::hit_hash(0, 0, 0), 0u);
  EXPECT_EQ(phrasing::hit_hash(5, 3, 1), static_cast<std::uint32_t>(base::mix64(((std::uint64_t{1} << 25) ^ 5) + 3)));
}

TEST(KeyboardPhrasingTest, GridsBySimpleAndCompoundMeters) {
  struct Case {
    const char* name;
    sequencer::Song song;
    KeyboardControls controls;
    std::vector<std::uint64_t> starts;
  };
  KeyboardControls swung = plain_controls(2, 2);
  swung.feel = 1;
  swung.swing_ratio = 2.0f;
  const Case cases[] = {
      // Eighths of one 4/4 bar, every one kept by busy broken chords.
      {"4/4 eighths", chart({{"C", 1920}}), plain_controls(2, 2), {0, 240, 480, 720, 960, 1200, 1440, 1680}},
      // Swing 2:1 moves each off-beat eighth to two thirds of its beat.
      {"4/4 swung", chart({{"C", 1920}}), swung, {0, 320, 480, 800, 960, 1280, 1440, 1760}},
      // 6/8 steps by the full eighth; sparse pattern 2 keeps the group starts.
      {"6/8 groups", chart({{"C", 1440}}, {6, 8}), plain_controls(2, 0), {0, 720}},
      // Held chords: one whole hit per bar piece.
      {"pattern 4, two bars", chart({{"C", 3840}}), plain_controls(4, 1), {0, 1920}},
      {"pattern 4, 3/4 and a half bar", chart({{"C", 1440}, {"F", 720}}, {3, 4}), plain_controls(4, 1), {0, 1440}},
  };
  for (const Case& c : cases) EXPECT_EQ(hit_starts(phrase(c.song, c.controls)), c.starts) << c.name;
}

TEST(KeyboardPhrasingTest, PatternFourPlaysTheWholeChordPerPiece) {
  const KeyboardPerformance perf = phrase(chart({{"C", 3840}}), plain_controls(4, 1));
  ASSERT_EQ(perf.notes.size(), 6u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(perf.notes[i].key, (std::array<int, 3>{60, 64, 67}[i]));
    // Gate 98% of the piece.
    EXPECT_EQ(perf.notes[i].end, 1920u * 98 / 100);
  }
}

TEST(KeyboardPhrasingTest, HitsCloserThanFiftyMillisecondsKeepOnlyTheFirst) {
  // 48 ticks per quarter at 320 BPM: a tick is 3.9 ms, the gap 13 ticks;
  // time scale 2 puts grid positions 12 ticks apart.
  KeyboardControls c = plain_controls(2, 2);
  c.time_scale = 2.0f;
  const auto starts = hit_starts(phrase(chart({{"C", 192}}, {4, 4}, 48, 320.0f), c));
  ASSERT_FALSE(starts.empty());
  for (std::size_t i = 0; i < starts.size(); ++i) EXPECT_EQ(starts[i], 24 * i);
  EXPECT_EQ(starts.size(), 8u);
}

TEST(KeyboardPhrasingTest, Dampers) {
  struct Case {
    const char* name;
    sequencer::Song song;
    std::uint8_t pattern;
    std::uint8_t articulation;
    float bias;
    std::vector<TickSpan> dampers;
  };
  const Case cases[] = {
      // Down a sixty-fourth after the chord, up a twelfth of a quarter before its end.
      {"neutral", chart({{"C", 1920}, {"F", 960}}), 1, 1, 0.0f, {{30, 1880}, {1950, 2840}}},
      {"shorter than a quarter", chart({{"C", 479}}), 1, 1, 0.0f, {}},
      {"staccato", chart({{"C", 1920}}), 1, 2, 0.0f, {}},
      {"stabs", chart({{"C", 1920}}), 3, 1, 0.0f, {}},
      // Bias 1: shift round(0.96 x 18) = 17, at most 15 on the way down.
      {"late pedal", chart({{"C", 1920}}), 1, 1, 1.0f, {{45, 1863}}},
      {"early pedal", chart({{"C", 1920}}), 1, 1, -1.0f, {{15, 1897}}},
  };
  for (const Case& c : cases) {
    KeyboardControls k = plain_controls(c.pattern, 1);
    k.articulation = c.articulation;
    k.touch_bias = c.bias;
    EXPECT_EQ(phrase(c.song, k).dampers, c.dampers) << c.name;
  }
}

TEST(KeyboardPhrasingTest, NegativeBiasShapesAWholeChordHit) {
  // C7 voiced (58, 60, 64, 67); pattern 4 strikes it once, accented.
  const sequencer::Song song = chart({{"C7", 1920}});
  KeyboardControls neutral = plain_controls(4, 1);
  neutral.tight = 0;
  KeyboardControls biased = neutral;
  biased.touch_bias = -1.0f;
  const KeyboardPerformance a = phrase(song, neutral);
  const KeyboardPerformance b = phrase(song, biased);
  ASSERT_EQ(a.notes.size(), 4u);
  ASSERT_EQ(b.notes.size(), 4u);
  // The shifted notes sort behind the others; compare note by key.
  auto by_key = [](std::vector<KeyboardNote> notes) {
    std::sort(notes.begin(), notes.end(), [](const KeyboardNote& x, const KeyboardNote& y) { return x.key < y.key; });
    return notes;
  };
  const std::vector<KeyboardNote> an = by_key(a.notes);
  const std::vector<KeyboardNote> bn = by_key(b.notes);
  // Velocity terms: anchor -4, middle -8, top +5. Shifts at 0.96 ticks per
  // millisecond with humanize 0: anchor round(10.08) = 10, middle round(5.28) = 5, top 0.
  const int velocity[] = {-4, -8, -8, 5};
  const std::uint64_t shift[] = {10, 5, 5, 0};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(bn[i].velocity - an[i].velocity, velocity[i]) << i;
    EXPECT_EQ(bn[i].start - an[i].start, shift[i]) << i;
    EXPECT_EQ(bn[i].end, an[i].end) << i;
  }
  EXPECT_EQ(bn[0].key, 58);
  EXPECT_EQ(bn[0].hand, KeyboardNote::kLeftHand);
  EXPECT_EQ(bn[1].hand, KeyboardNote::kRightHand);
}

TEST(KeyboardPhrasingTest, TightWithoutBiasNeverMovesANote) {
  KeyboardControls c = plain_controls(1, 2);
  c.humanize = 1.0f;
  const KeyboardPerformance perf = phrase(chart({{"C", 1920}, {"G7", 1920}}), c);
  for (const KeyboardNote& n : perf.notes) EXPECT_EQ(n.start % 240, 0u);
}

TEST(KeyboardPhrasingTest, VelocitiesStayInTheirRangeForAnyControls) {
  const sequencer::Song song = chart({{"C", 1920}, {"Am7", 960}, {"N.C.", 480}, {"Fmaj7", 1440}, {"G7", 1920}});
  std::size_t notes = 0;
  for (std::uint8_t pattern = 1; pattern <= 4; ++pattern) {
    for (std::uint8_t mode = 0; mode <= 2; ++mode) {
      for (std::uint8_t articulation = 0; articulation <= 3; ++articulation) {
        for (float bias : {-1.0f, 0.0f, 1.0f}) {
          for (float intensity : {0.0f, 1.0f}) {
            KeyboardControls c = plain_controls(pattern, mode);
            c.articulation = articulation;
            c.touch_bias = bias;
            c.intensity = intensity;
            c.humanize = 1.0f;
            c.tight = 0;
            c.fill = 1.0f;
            c.seed = pattern * 131u + mode;
            for (const KeyboardNote& n : phrase(song, c).notes) {
              EXPECT_GE(n.velocity, 18);
              EXPECT_LE(n.velocity, 119);
              EXPECT_LT(n.start, n.end);
              ++notes;
            }
          }
        }
      }
    }
  }
  EXPECT_GT(notes, 0u);
}

TEST(KeyboardPhrasingTest, RestChordsGiveRestSpansAndNothingElse) {
  const KeyboardPerformance perf = phrase(chart({{"C", 960}, {"N.C.", 960}, {"F", 960}}), plain_controls(2, 2));
  EXPECT_EQ(perf.rests, (std::vector<TickSpan>{{960, 1920}}));
  for (const KeyboardNote& n : perf.notes) EXPECT_TRUE(n.end <= 960 || n.start >= 1920);
}

TEST(KeyboardPhrasingTest, ChordOutsideTheTimeline) {
  const sequencer::Song song = chart({{"C", 1920}});
  const std::vector<KeyboardChord> chords = {{"C", {60, 64, 67}, 0, 5000}};
  EXPECT_EQ(phrasing::phrase_keyboard_part(song, chords, plain_controls(1, 1)).error(),
            "range 0..5000 is outside timeline 0..1920");
}

TEST(KeyboardPhrasingTest, HitBudgetCoversTheWholeCall) {
  // 24 ticks per quarter and time scale 2: sixteen grid positions per bar
  // (the bar start and fifteen more), fifteen in a last piece of 90 ticks.
  auto examine = [](std::uint64_t extra) {
    const std::uint64_t length = 16383 * 96 + 90 + extra;
    const sequencer::Song song = chart({{"C", length}}, {4, 4}, 24, 120.0f);
    const std::vector<KeyboardChord> chords = {{"C", {60, 64, 67}, 0, length}};
    KeyboardControls c = plain_controls(4, 0);
    c.time_scale = 2.0f;
    return phrasing::phrase_keyboard_part(song, chords, c);
  };
  EXPECT_TRUE(examine(0));  // 262143 positions
  auto over = examine(6);   // one more
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "Keyboard arrangement exceeds the event limit.");
}

}  // namespace
}  // namespace qz::arranger
