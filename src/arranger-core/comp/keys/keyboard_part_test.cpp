/*
 * Exercises the note checks, the part validation, composition and the match against a song. The
 * rule tests are tables: a case edits a fresh copy of an accepted baseline and names the exact
 * error text, or nullptr when the edit must still pass. Since the checks stop at the first
 * failure, the expected text also pins their order. Composition is tested over a grid of charts
 * and controls, where the results are held to general playing rules and not to fixed notes.
 */
#include "arranger-core/model/keyboard_part.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "arranger-core/comp/keys/test_songs.hpp"

namespace qz::arranger {
namespace {

using testing::chart;

// Velocity is fixed at 80 and the hand defaults to the right, so a case passes a hand only where
// it matters.
KeyboardNote note(std::uint64_t start, std::uint64_t end, std::uint8_t key, std::uint8_t hand = 1) {
  return KeyboardNote{start, end, key, 80, hand};
}

struct NotesCase {
  const char* name;
  std::function<void(KeyboardPerformance&)> change;
  const char* expected;  // nullptr: accepted
};

TEST(KeyboardNotesTest, ChecksInOrder) {
  const char* kNote = "Invalid, unsorted or silenced keyboard note.";
  const char* kHand = "Repeated active key or unplayable hand span.";
  const char* kSpans = "Overlapping or invalid keyboard controls.";
  const NotesCase cases[] = {
      {"base", [](KeyboardPerformance&) {}, nullptr},
      {"five notes in one hand",
       [](KeyboardPerformance& p) {
         // Keys 60 to 67 span 7 semitones, so this tests the count limit alone, exactly at its
         // edge.
         p.notes = {note(0, 10, 60), note(0, 10, 62), note(0, 10, 64), note(0, 10, 65), note(0, 10, 67)};
       },
       nullptr},
      {"a sixth note",
       [](KeyboardPerformance& p) {
         // Still within an octave at 9 semitones, so the sixth note fails by count and not by
         // span.
         p.notes = {note(0, 10, 60), note(0, 10, 62), note(0, 10, 64),
                    note(0, 10, 65), note(0, 10, 67), note(0, 10, 69)};
       },
       kHand},
      {"an octave apart",
       [](KeyboardPerformance& p) {
         // The notes overlap over [5, 10), and a distance of 12 equals the limit.
         p.notes = {note(0, 10, 60), note(5, 10, 72)};
       },
       nullptr},
      {"thirteen semitones apart",
       [](KeyboardPerformance& p) {
         p.notes = {note(0, 10, 60), note(5, 10, 73)};
       },
       kHand},
      {"thirteen apart in two hands",
       [](KeyboardPerformance& p) {
         // The keys are 25 semitones apart, but the span is measured within a hand.
         p.notes = {note(0, 10, 48, 0), note(5, 10, 73)};
       },
       nullptr},
      {"key struck again while sounding",
       [](KeyboardPerformance& p) {
         // The second strike is in the other hand, which does not help: one key can sound only
         // once at a time.
         p.notes = {note(0, 10, 60), note(5, 10, 60, 0)};
       },
       kHand},
      {"key struck again after release",
       [](KeyboardPerformance& p) {
         // The end is exclusive, so the first note is gone at tick 5.
         p.notes = {note(0, 5, 60), note(5, 10, 60)};
       },
       nullptr},
      {"equal start, equal key",
       [](KeyboardPerformance& p) {
         // The order test comes before the search for sounding keys, hence kNote and not kHand.
         p.notes = {note(0, 10, 60), note(0, 5, 60)};
       },
       kNote},
      {"equal start, falling key",
       [](KeyboardPerformance& p) {
         p.notes = {note(0, 10, 64), note(0, 5, 60)};
       },
       kNote},
      {"key 20", [](KeyboardPerformance& p) { p.notes = {note(0, 10, 20)}; }, kNote},
      {"key 109", [](KeyboardPerformance& p) { p.notes = {note(0, 10, 109)}; }, kNote},
      {"velocity 0", [](KeyboardPerformance& p) { p.notes[0].velocity = 0; }, kNote},
      {"hand 2", [](KeyboardPerformance& p) { p.notes[0].hand = 2; }, kNote},
      {"empty note", [](KeyboardPerformance& p) { p.notes[0].end = p.notes[0].start; }, kNote},
      {"past the length", [](KeyboardPerformance& p) { p.notes[0].end = 1001; }, kNote},
      {"note into a rest",
       [](KeyboardPerformance& p) {
         // The baseline note covers [0, 100), so tick 99 is the single tick they share.
         p.rests = {{99, 200}};
       },
       kNote},
      {"damper up where a rest starts",
       [](KeyboardPerformance& p) {
         p.dampers = {{0, 100}};
         p.rests = {{100, 200}};
       },
       nullptr},
      {"damper one tick into a rest",
       [](KeyboardPerformance& p) {
         // Moving the damper's end from 100 to 101 makes it cover tick 100, the first of the rest.
         p.dampers = {{0, 101}};
         p.rests = {{100, 200}};
       },
       "Keyboard damper crosses a hard silence."},
      {"overlapping dampers",
       [](KeyboardPerformance& p) {
         p.dampers = {{0, 50}, {49, 60}};
       },
       kSpans},
      {"empty rest",
       [](KeyboardPerformance& p) {
         p.rests = {{500, 500}};
       },
       kSpans},
      {"rest past the length",
       [](KeyboardPerformance& p) {
         p.rests = {{500, 1001}};
       },
       kSpans},
      {"too many dampers", [](KeyboardPerformance& p) { p.dampers.assign(KeyboardPerformance::kMaxSpans + 1, {}); },
       "Too many keyboard controls."},
  };
  for (const NotesCase& c : cases) {
    KeyboardPerformance perf;
    perf.notes = {note(0, 100, 60)};
    c.change(perf);
    auto checked = keys::check_keyboard_notes(perf, 1000);
    if (c.expected == nullptr) {
      // GoogleTest evaluates the streamed text only on failure, so error() is not read from an
      // accepted result.
      EXPECT_TRUE(checked) << c.name << ": " << checked.error();
    } else {
      // ASSERT leaves the test here, which keeps the next line from reading error() off a success.
      ASSERT_FALSE(checked) << c.name;
      EXPECT_EQ(checked.error(), c.expected) << c.name;
    }
  }
  // The zero length alone is refused: an empty note list passes with a positive length.
  EXPECT_EQ(keys::check_keyboard_notes({}, 0).error(), "Invalid keyboard performance length.");
}

// C over [0, 960), a rest over [960, 1440), G7 over [1440, 1920).
KeyboardPart small_part() {
  // Meets the rules with room to edit: sounding keys are subsets of their chord's keys, the damper
  // lifts before the rest, and the rest span equals the rest chord's. The meter keeps its 4/4
  // default.
  KeyboardPart part;
  part.chords = {{"C", {60, 64, 67}, 0, 960}, {"N.C.", {}, 960, 1440}, {"G7", {55, 59, 62, 65}, 1440, 1920}};
  part.performance.notes = {note(0, 480, 60), note(0, 480, 64), note(480, 900, 67), note(1440, 1900, 55, 0),
                            note(1440, 1900, 65)};
  part.performance.dampers = {{30, 900}};
  part.performance.rests = {{960, 1440}};
  part.length = 1920;
  part.ticks_per_quarter = 480;
  return part;
}

TEST(KeyboardPartTest, ValidationRules) {
  struct Case {
    const char* name;
    std::function<void(KeyboardPart&)> change;
    const char* expected;
  };
  const char* kGrip = "Keyboard note outside its written grip.";
  const char* kRest = "Keyboard rest does not match written harmony.";
  const char* kInterval = "Invalid keyboard chord interval.";
  const Case cases[] = {
      {"valid", [](KeyboardPart&) {}, nullptr},
      {"resolution", [](KeyboardPart& p) { p.ticks_per_quarter = 23; },
       "Invalid keyboard source length or resolution."},
      {"meter", [](KeyboardPart& p) { p.denominator = 3; },
       "time-signature denominator 3 must be a power of two in 1..=32"},
      {"notes checked first", [](KeyboardPart& p) { p.performance.notes[0].key = 20; },
       "Invalid, unsorted or silenced keyboard note."},
      {"chords overlap", [](KeyboardPart& p) { p.chords[1].start = 959; }, kInterval},
      {"empty chord", [](KeyboardPart& p) { p.chords[0].end = 0; }, kInterval},
      {"symbol of 257 bytes", [](KeyboardPart& p) { p.chords[0].symbol = std::string(257, 'C'); }, kInterval},
      {"rest chord with another symbol", [](KeyboardPart& p) { p.chords[1].symbol = "NC"; }, kRest},
      {"rest chord in any case", [](KeyboardPart& p) { p.chords[1].symbol = " n.c. "; }, nullptr},
      {"rest span differs", [](KeyboardPart& p) { p.performance.rests[0].end = 1400; }, kRest},
      {"not a voicing of the symbol",
       [](KeyboardPart& p) {
         p.chords[0].notes = {60, 64, 68};
       },
       "Keyboard fingering does not fit its harmony."},
      {"voicing of another chord", [](KeyboardPart& p) { p.chords[0].symbol = "Cm"; },
       "Keyboard fingering does not fit its harmony."},
      {"note outside the chord's keys", [](KeyboardPart& p) { p.performance.notes[1].key = 65; }, kGrip},
      {"note past the chord's end", [](KeyboardPart& p) { p.chords[0].end = 800; }, kGrip},
      {"chord that takes no note", [](KeyboardPart& p) { p.performance.notes.resize(3); },
       "A keyboard chord has no sounding notes."},
      {"note after the last chord",
       [](KeyboardPart& p) {
         // The two notes at 1440 belonged to G7. The length stays 1920, so they pass the note
         // check and are left over at the end of the walk.
         p.chords.pop_back();
         p.length = 1920;
       },
       "Unbound keyboard note or rest."},
      {"unvoiceable symbol", [](KeyboardPart& p) { p.chords[0].symbol = "H"; }, "Cannot voice H on the keyboard."},
  };
  for (const Case& c : cases) {
    KeyboardPart part = small_part();
    c.change(part);
    auto checked = validation::validate_keyboard_part(part);
    if (c.expected == nullptr) {
      EXPECT_TRUE(checked) << c.name << ": " << checked.error();
    } else {
      ASSERT_FALSE(checked) << c.name;
      EXPECT_EQ(checked.error(), c.expected) << c.name;
    }
  }
}

// The seed is fixed so runs repeat; fields not set here keep their defaults.
KeyboardControls controls(std::uint8_t pattern, std::uint8_t mode, std::uint8_t articulation) {
  KeyboardControls c;
  c.seed = 0x5EED;
  c.pattern = pattern;
  c.mode = mode;
  c.articulation = articulation;
  return c;
}

// Every chord's sounding notes: at most five per hand at once, each hand
// within an octave, velocities 18..=119.
void expect_hand_rules(const KeyboardPerformance& perf) {
  // Looking at note starts is enough, because the number of sounding notes rises only there. The
  // scan is quadratic, which small charts can bear.
  for (std::size_t i = 0; i < perf.notes.size(); ++i) {
    const KeyboardNote& n = perf.notes[i];
    EXPECT_GE(n.velocity, 18);
    EXPECT_LE(n.velocity, 119);
    std::size_t same_hand = 0;
    for (const KeyboardNote& other : perf.notes) {
      // Skips the other hand and notes not sounding at n.start. The note n itself stays in, so the
      // count includes it.
      if (other.hand != n.hand || other.start > n.start || other.end <= n.start) continue;
      ++same_hand;
      EXPECT_LE(std::abs(int{other.key} - int{n.key}), 12);
    }
    EXPECT_LE(same_hand, 5u);
  }
}

// Runs 4 charts by 4 patterns, 3 modes and 4 articulations, 192 compositions, and holds them to
// shared rules.
TEST(KeyboardPartTest, ComposesChartsInEveryPatternModeAndArticulation) {
  struct Chart {
    const char* name;
    sequencer::Song song;
  };
  sequencer::Song changing = chart({{"Dm7", 1920}, {"G7", 1440}, {"Cmaj7", 1440}, {"N.C.", 480}, {"A7b9", 1440}});
  // The new meter starts at 1920 + 1440 = 3360, the tick where Cmaj7 begins.
  changing.meter_points = {rhythm::MeterPoint{{}, 3360, 0, {6, 8}}};
  changing.schema_version = 3;
  sequencer::Song grouped = chart({{"Em", 1680}, {"C/E", 1680}}, {7, 8});
  // The groups add up to the numerator, 2 + 2 + 3 = 7, and the phrasing takes accents from their
  // starts.
  grouped.meter_points = {rhythm::MeterPoint{{2, 2, 3}, 0, 0, {7, 8}}};
  grouped.schema_version = 3;
  const Chart charts[] = {
      {"opening", testing::opening_chart()},
      {"changing meter", changing},
      {"7/8 grouped", grouped},
      {"chorus", chart({{"F", 1920}, {"G", 1920}, {"Am", 960}, {"E7", 960}}, {4, 4}, 480, 140.0f, 4)},
  };
  for (const Chart& c : charts) {
    // A malformed chart should stop the test here and not look like a composition failure.
    ASSERT_TRUE(sequencer::Song::validate(c.song)) << c.name;
    for (std::uint8_t pattern = 1; pattern <= 4; ++pattern) {
      for (std::uint8_t mode = 0; mode <= 2; ++mode) {
        for (std::uint8_t articulation = 0; articulation <= 3; ++articulation) {
          auto part = keys::compose_keyboard_pattern(c.song, controls(pattern, mode, articulation));
          ASSERT_TRUE(part) << c.name << " " << int{pattern} << int{mode} << int{articulation} << ": " << part.error();
          EXPECT_TRUE(KeyboardPart::matches_song(*part, c.song)) << c.name;
          EXPECT_FALSE(part->performance.notes.empty()) << c.name;
          expect_hand_rules(part->performance);
        }
      }
    }
  }
  // Equal inputs, equal parts.
  EXPECT_EQ(keys::compose_keyboard_pattern(testing::opening_chart(), controls(1, 2, 0)),
            keys::compose_keyboard_pattern(testing::opening_chart(), controls(1, 2, 0)));
}

TEST(KeyboardPartTest, CompositionRefusals) {
  struct Case {
    const char* name;
    std::function<void(KeyboardControls&)> change;
    const char* expected;
  };
  const char* kBounded = "Keyboard needs a resolved pattern and bounded controls.";
  const Case cases[] = {
      {"pattern 0", [](KeyboardControls& c) { c.pattern = 0; }, kBounded},
      {"mode 3", [](KeyboardControls& c) { c.mode = 3; }, kBounded},
      {"bias above 1", [](KeyboardControls& c) { c.touch_bias = 1.5f; }, kBounded},
      {"time scale 3", [](KeyboardControls& c) { c.time_scale = 3.0f; }, kBounded},
      {"NaN intensity", [](KeyboardControls& c) { c.intensity = NAN; }, kBounded},
      {"fill above 1", [](KeyboardControls& c) { c.fill = 1.01f; }, kBounded},
      {"negative humanize", [](KeyboardControls& c) { c.humanize = -0.1f; }, kBounded},
      {"swing ratio",
       [](KeyboardControls& c) {
         // The ratio is judged only under feel 1. The last row sets the same ratio without it and
         // is accepted.
         c.feel = 1;
         c.swing_ratio = 3.5f;
       },
       "swing ratio must be finite and in 1..=3"},
      {"ratio ignored when straight", [](KeyboardControls& c) { c.swing_ratio = 3.5f; }, nullptr},
  };
  for (const Case& c : cases) {
    KeyboardControls k = controls(1, 1, 1);
    c.change(k);
    auto part = keys::compose_keyboard_pattern(testing::opening_chart(), k);
    if (c.expected == nullptr) {
      EXPECT_TRUE(part) << c.name;
    } else {
      ASSERT_FALSE(part) << c.name;
      EXPECT_EQ(part.error(), c.expected) << c.name;
    }
  }
  // The song is validated before the controls are looked at. Only the start of the message is
  // compared: rfind with position 0 returns 0 just when the text begins with the prefix.
  sequencer::Song bad = testing::opening_chart();
  bad.tempo_bpm = 10.0f;
  EXPECT_EQ(keys::compose_keyboard_pattern(bad, controls(1, 1, 1)).error().rfind("invalid song model: ", 0), 0u);
}

TEST(KeyboardPartTest, MatchesItsSongOnly) {
  const sequencer::Song song = chart({{"C", 960}, {"N.C.", 960}, {"G7", 960}});
  auto part = keys::compose_keyboard_pattern(song, controls(1, 1, 1));
  ASSERT_TRUE(part) << part.error();
  EXPECT_TRUE(KeyboardPart::matches_song(*part, song));
  struct Case {
    const char* name;
    std::function<void(sequencer::Song&)> change;
  };
  // The rows leave the part alone and change the song in one respect, so a match would mean that
  // the changed field is not compared.
  const Case cases[] = {
      {"symbol written differently", [](sequencer::Song& s) { (void)s.chords[2].set_symbol_text("G dom7"); }},
      {"rest became a chord", [](sequencer::Song& s) { (void)s.chords[1].set_symbol_text("F"); }},
      {"chord moved", [](sequencer::Song& s) { s.chords[2].length_ticks = 900; }},
      {"meter point added",
       [](sequencer::Song& s) {
         // The lists of meter points are compared as such, so an added point breaks the match
         // whatever meter it names.
         s.meter_points = {rhythm::MeterPoint{{}, 960, 0, {4, 4}}};
       }},
      {"resolution", [](sequencer::Song& s) { s.ticks_per_quarter = 960; }},
  };
  for (const Case& c : cases) {
    sequencer::Song changed = song;
    c.change(changed);
    EXPECT_FALSE(KeyboardPart::matches_song(*part, changed)) << c.name;
  }
}

}  // namespace
}  // namespace qz::arranger
