/*
 * Checks the chart parser through its public function: the timing it gives, the two ways of
 * cutting bars, the refusals with their exact texts and order, and the limits from both sides.
 * Most cases sit in tables that one loop runs, with the chart printed on failure. Where a chord
 * itself is refused, the expected reason is mostly asked of the chord parser, so its wording is
 * not fixed here.
 */
#include "player-core/chart/grid.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qz::player::chart {
namespace {

// `bars(3)` gives "C | C | C". `bars(1)` has no bar line and so takes the one-word-per-bar path,
// with the same result.
std::string bars(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += i == 0 ? "C" : " | C";
  return text;
}

std::vector<std::uint64_t> lengths(const sequencer::Song& song) {
  std::vector<std::uint64_t> out;
  for (const auto& chord : song.chords) out.push_back(chord.length_ticks);
  return out;
}

// Four bars of 3840 ticks make 15360, or 16 beats of 960. The third bar starts at 7680 and is
// shared by two chords, so G7 starts at 7680 + 1920 = 9600.
TEST(ChartGrid, TheOpeningChartGivesFiveTimedChords) {
  auto song = parse_chart("Cmaj7 | Am7 | Dm7 G7 | Cmaj7", 82);
  ASSERT_TRUE(song.has_value()) << song.error();
  EXPECT_EQ(song->title, "Accompaniment");
  EXPECT_EQ(song->ticks_per_quarter, 960);
  EXPECT_EQ(song->tempo_bpm, 82.0F);
  EXPECT_EQ(song->length_ticks, 15360U);
  ASSERT_EQ(song->chords.size(), 5U);
  const std::vector<std::string> ids = {"chord-1", "chord-2", "chord-3", "chord-4", "chord-5"};
  const std::vector<std::string> symbols = {"Cmaj7", "Am7", "Dm7", "G7", "Cmaj7"};
  const std::vector<std::uint64_t> starts = {0, 3840, 7680, 9600, 11520};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(song->chords[i].id, ids[i]);
    EXPECT_EQ(song->chords[i].symbol, symbols[i]);
    EXPECT_EQ(song->chords[i].start_tick, starts[i]);
    EXPECT_EQ(song->chords[i].source, "user");
  }
  EXPECT_EQ(lengths(*song), (std::vector<std::uint64_t>{3840, 3840, 1920, 1920, 3840}));
  ASSERT_EQ(song->sections.size(), 1U);
  EXPECT_EQ(song->sections[0].start_tick, 0U);
  EXPECT_EQ(song->sections[0].end_tick, 15360U);
  EXPECT_EQ(length_in_beats(*song), 16U);
}

// Each chart is paired with the chord lengths it must give, which also show how the bars were cut:
// 3840 is a chord alone in its bar, 1920 a half, 960 a quarter.
TEST(ChartGrid, BarLayouts) {
  struct Case {
    std::string chart;
    std::vector<std::uint64_t> lengths;
  };
  const Case cases[] = {
      {"C", {3840}},
      {"C G", {3840, 3840}},    // no bar line: one word per bar
      {"C G |", {1920, 1920}},  // a bar line switches to bar mode
      {"| C G |", {1920, 1920}},
      {"  |C|G|  ", {3840, 3840}},
      {"C G Am F", {3840, 3840, 3840, 3840}},
      {"C G Am | F", {1920, 960, 960, 3840}},
      {"C G Am F | C", {960, 960, 960, 960, 3840}},
      {"C\tG\u00A0|\u2003F", {1920, 1920, 3840}},  // Unicode white space separates
      // Outer bar lines are dropped after Unicode white space is trimmed.
      {"\u3000\u2029| C G |\u0085\u00A0", {1920, 1920}},
      {"\u2028C\u205FG\u202F", {3840, 3840}},
      // Characters outside White_Space join a word: one bar of one chord.
      {"C\u200BG", {}},
  };
  for (const auto& c : cases) {
    auto song = parse_chart(c.chart, 120);
    // An empty list marks a chart that must be refused by the chord parser, not by the checks on
    // bars.
    if (c.lengths.empty()) {
      ASSERT_FALSE(song.has_value()) << c.chart;
      EXPECT_NE(song.error().find("invalid chord"), std::string::npos) << c.chart;
      continue;
    }
    ASSERT_TRUE(song.has_value()) << c.chart << ": " << song.error();
    EXPECT_EQ(lengths(*song), c.lengths) << c.chart;
  }
  // An outer bar line on the left changes nothing once another one has chosen bar mode.
  EXPECT_EQ(parse_chart("| C G |", 90)->chords, parse_chart("C G |", 90)->chords);
}

// One chart for each message of the grid's own checks, most of them just past a limit: 33 bars,
// 2049 bytes, tempos 39 and 221. "|" alone counts as one empty bar, so it gets the bar message and
// not the one for a blank chart.
TEST(ChartGrid, Refusals) {
  struct Case {
    std::string chart;
    std::uint16_t bpm;
    std::string message;
  };
  // 49 bytes, one more than a word may have.
  const std::string long_chord = "C" + std::string(48, '9');
  const Case cases[] = {
      {"", 120, "Enter a chord progression"},
      {"   \t ", 120, "Enter a chord progression"},
      {"C || G", 120, "Enter one to four chords per bar"},
      {"|", 120, "Enter one to four chords per bar"},
      {"C G Am F C | D", 120, "Enter one to four chords per bar"},
      {bars(33), 120, "Too many measures"},
      {"C " + long_chord, 120, "Chord symbol is too long"},
      {"C", 39, "Outside the supported tempo or chart length"},
      {"C", 221, "Outside the supported tempo or chart length"},
      {"C", 0, "Outside the supported tempo or chart length"},
      {std::string(2049, ' '), 120, "Outside the supported tempo or chart length"},
  };
  for (const auto& c : cases) {
    auto song = parse_chart(c.chart, c.bpm);
    ASSERT_FALSE(song.has_value()) << c.chart;
    EXPECT_EQ(song.error(), c.message) << c.chart;
  }
}

// The first failing check wins: tempo and length before anything else, the
// measure count before a bar's chord count, the count before any word, and
// the words of a bar in order, each checked for length before it is parsed.
TEST(ChartGrid, RefusalOrder) {
  // Each chart here breaks at least one rule, and several break two, so the message shows which
  // check ran first.
  struct Case {
    std::string chart;
    std::uint16_t bpm;
    std::string message;
  };
  const std::string long_chord = "C" + std::string(48, '9');
  // "H" must stay a symbol the chord parser refuses, since `error()` is read without a check.
  const std::string unknown = "invalid chord: " + harmony::message(harmony::ChordSymbol::parse("H").error());
  std::string words33;
  // There is no bar line, so these are 33 bars of one chord, not one bar of 33.
  for (int i = 0; i < 33; ++i) words33 += "C ";
  // The second case trims down to a single valid chord but is 2049 bytes long as typed: the length
  // is taken before trimming. The fourth has an empty 33rd bar, and the measure count still speaks
  // first.
  const Case cases[] = {
      {"", 39, "Outside the supported tempo or chart length"},
      {"C" + std::string(2048, ' '), 120, "Outside the supported tempo or chart length"},
      {bars(32) + " | C G Am F D", 120, "Too many measures"},
      {bars(32) + " | | C", 120, "Too many measures"},
      {words33, 120, "Too many measures"},
      {"C G Am F " + long_chord + " |", 120, "Enter one to four chords per bar"},
      {"C | C G Am F D | H", 120, "Enter one to four chords per bar"},
      {"H " + long_chord, 120, unknown},
      {long_chord + " H", 120, "Chord symbol is too long"},
      {"C | " + long_chord + " | |", 120, "Chord symbol is too long"},
      // The word limit counts bytes: 25 two-byte scalars are too long.
      {"C \u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9"
       "\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9",
       120, "Chord symbol is too long"},
  };
  for (const auto& c : cases) {
    auto song = parse_chart(c.chart, c.bpm);
    ASSERT_FALSE(song.has_value()) << c.chart;
    EXPECT_EQ(song.error(), c.message) << c.chart;
  }
}

// The other side of the refusals: the lowest and highest tempo, 32 bars, 2048 bytes and a 48-byte
// word get past the grid's limits.
TEST(ChartGrid, LimitsThatPass) {
  EXPECT_TRUE(parse_chart("C", 40).has_value());
  EXPECT_TRUE(parse_chart("C", 220).has_value());
  auto full = parse_chart(bars(32), 120);
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->length_ticks, 32U * 3840U);
  // Exactly 2048 bytes is parsed further (and here found blank).
  auto blank = parse_chart(std::string(2048, ' '), 120);
  EXPECT_EQ(blank.error(), "Enter a chord progression");
  std::string padded = "C" + std::string(2047, ' ');
  EXPECT_TRUE(parse_chart(padded, 120).has_value());
  // A 48-byte word reaches the chord parser.
  auto word48 = parse_chart("C" + std::string(47, '9'), 120);
  // The word is still refused, but for what it says and not for its length.
  ASSERT_FALSE(word48.has_value());
  EXPECT_NE(word48.error(), "Chord symbol is too long");
}

// The second bar fails after the first was accepted, and the whole parse gives the error alone.
TEST(ChartGrid, UnknownChordGivesTheParserText) {
  auto song = parse_chart("C | Xyz", 120);
  ASSERT_FALSE(song.has_value());
  const auto parsed = harmony::ChordSymbol::parse("Xyz");
  ASSERT_FALSE(parsed.has_value());
  EXPECT_EQ(song.error(), "invalid chord: " + harmony::message(parsed.error()));
}

}  // namespace
}  // namespace qz::player::chart
