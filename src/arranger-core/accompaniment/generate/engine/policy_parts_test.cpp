// The finished section parts of whole charts in several built-in styles and
// meters: properties every result must keep, a few pinned results, and the
// refusals that come before any composing.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <set>

#include "arranger-core/accompaniment/generate/engine/bass_score.hpp"
#include "arranger-core/accompaniment/generate/engine/policy_parts.hpp"
#include "arranger-core/accompaniment/generate/engine/test_charts.hpp"
#include "arranger-core/playability/limits/limits.hpp"
#include "arranger-core/style/catalog.hpp"

namespace qz::arranger {
namespace {

using testing::builtin_style;
using testing::chart;

// The whole song is requested, so the indices run 0, 1, 2 and so on in chord order; a song without
// chords gives an empty list.
std::vector<std::uint64_t> all_chords(const sequencer::Song& song) {
  std::vector<std::uint64_t> indices(song.chords.size());
  std::iota(indices.begin(), indices.end(), 0);
  return indices;
}

// `bars` bars of a four-chord loop with one bar of no chord (bar 2 when
// there are at least three) in two sections, the second of kind 10.
sequencer::Song loop_chart(std::uint8_t numerator, std::uint8_t denominator, std::uint64_t bars) {
  // Multiplying before dividing keeps this exact: 6/8 gives 11520 / 8 = 1440 and 7/8 gives 1680,
  // while 4 / 8 taken first would be 0.
  const Tick bar = 4ull * 480 * numerator / denominator;
  const char* loop[] = {"C", "Am7", "F/A", "G7"};
  std::vector<testing::ChordAt> chords;
  for (std::uint64_t b = 0; b < bars; ++b) {
    // The skipped bar leaves a gap and does not pull later chords forward: bar 3 still plays G7 at
    // 3 * bar. The slash chord is therefore first heard in bar 6, in charts long enough to have
    // one.
    if (bars >= 3 && b == 2) continue;
    chords.push_back({loop[b % 4], b * bar, bar});
  }
  auto song = chart(numerator, denominator, 480, bars * bar, chords);
  // The cut rounds down to a whole bar, so 8 bars split at bar 4. A one-bar chart keeps the
  // sections that chart() made and tests the case without a second one.
  if (bars >= 2) {
    song.sections.front().end_tick = (bars / 2) * bar;
    song.sections.push_back({"B", "Outro", (bars / 2) * bar, bars * bar, 1.0f, 10});
  }
  return song;
}

struct Parts {
  std::vector<PartEvent> drums;
  std::vector<PartEvent> bass;
};

// Composes both parts at the style's highest tempo, the ceiling expect_finished checks against
// later. A failure is recorded with EXPECT, because gtest's ASSERT macros cannot be used in a
// function that returns a value; the result is then an empty pair, so the test goes on without
// reading a missing value.
Parts compose(const sequencer::Song& song, const StyleManifest& style, const GenerationOptions& options = {}) {
  const auto indices = all_chords(song);
  auto drums = policy_parts::compose_section_parts(song, indices, style, options, style.maximumBpm);
  EXPECT_TRUE(drums.has_value()) << message(drums.error());
  auto bass = bass_score::score_bass(song, indices, style, options, style.maximumBpm);
  EXPECT_TRUE(bass.has_value()) << message(bass.error());
  if (!drums || !bass) return {};
  return {std::move(*drums), std::move(*bass)};
}

// What every finished pair of parts must keep.
void expect_finished(const sequencer::Song& song, const StyleManifest& style, const Parts& parts) {
  for (std::size_t i = 0; i < parts.drums.size(); ++i) {
    const PartEvent& e = parts.drums[i];
    EXPECT_LT(e.start, song.length_ticks);
    EXPECT_GE(e.length, 1u);
    EXPECT_GE(e.velocity, 1);
    EXPECT_LE(e.velocity, 127);
    if (i > 0) {
      const PartEvent& p = parts.drums[i - 1];
      // Equal neighbours are allowed, as two events may share both start and piece; the comparison
      // mirrors the sort in humanize_events.
      EXPECT_TRUE(p.start < e.start || (p.start == e.start && p.role <= e.role)) << "drums out of order at " << i;
    }
  }
  // A drummer at the tempo ceiling reaches every hit: a second recovery
  // pass has nothing left to remove.
  auto again = parts.drums;
  // Recovery edits the events it is given, so it runs on a copy and the parts under test stay as
  // composed.
  auto recovery =
      limits::drummer_recovery(limits::kHandRecoveryMs, limits::kFootRecoveryMs, song, again, style.maximumBpm);
  ASSERT_TRUE(recovery.has_value());
  EXPECT_EQ(*recovery, (limits::RecoveryReport{0, 0}));

  // Bass notes are held to tighter limits than drums: they must lie wholly inside the chord they
  // name, from its first tick to its end.
  for (const PartEvent& e : parts.bass) {
    ASSERT_TRUE(e.chord_id.has_value()) << "bass note at " << e.start << " outside every chord";
    const auto chord = std::find_if(song.chords.begin(), song.chords.end(),
                                    [&](const sequencer::SongChord& c) { return c.id == *e.chord_id; });
    // Has to stop the function, since the lines after it dereference the iterator.
    ASSERT_NE(chord, song.chords.end());
    EXPECT_GE(e.start, chord->start_tick) << *e.chord_id;
    EXPECT_LE(e.start + e.length, chord->start_tick + chord->length_ticks) << *e.chord_id << " at " << e.start;
    EXPECT_GE(e.length, 1u);
  }
  // The check gets a copy it may change. Comparing that copy with the original afterwards shows
  // that it altered no note, besides reporting zeros.
  auto bass = parts.bass;
  auto playable =
      limits::check_bass_playability(limits::kBassRecoveryMs, limits::kBassMaxLeap, song, bass, style.maximumBpm);
  ASSERT_TRUE(playable.has_value()) << message(playable.error());
  EXPECT_EQ(*playable, (limits::BassPlayabilityReport{0, 0}));
  EXPECT_EQ(bass, parts.bass);
}

// Fill notes end at their fill point: the end of the section that holds
// them, or a four-bar line inside it.
void expect_fills_at_points(const sequencer::Song& song, const Parts& parts) {
  // This is a single bar length taken from the song's time signature, so the helper suits charts
  // that keep one meter throughout.
  const Tick bar = 4ull * song.ticks_per_quarter * song.time_signature.numerator / song.time_signature.denominator;
  for (const PartEvent& e : parts.drums) {
    if (e.fill == 0) continue;
    const auto section = std::find_if(song.sections.begin(), song.sections.end(),
                                      [&](const sequencer::SongSection& s) { return s.id == e.section_id; });
    ASSERT_NE(section, song.sections.end());
    const Tick end = e.start + e.length;
    // A fill note counts as placed when it starts no more than a quarter before the point and ends
    // at or before it. For a section ending at 7680 the start may be 7200 or later.
    const bool before_end = e.start + song.ticks_per_quarter >= section->end_tick && end <= section->end_tick;
    // Four-bar lines are counted from the start of the section, not of the song. In 4/4 a line
    // falls each 7680 ticks, so in a section starting at 7680 a note at 9000 is measured against
    // 15360. A note exactly on a line belongs to the next one.
    const Tick next_line = section->start_tick + ((e.start - section->start_tick) / (4 * bar) + 1) * 4 * bar;
    const bool before_line = e.start + song.ticks_per_quarter >= next_line && end <= next_line;
    EXPECT_TRUE(before_end || before_line) << "fill at " << e.start;
  }
}

struct StyleCase {
  Subgenre style;
  std::uint8_t numerator;
  std::uint8_t denominator;
  std::uint64_t bars;
};

TEST(PolicyParts, FinishedPartsKeepTheirLimitsInEveryMeterAndLength) {
  // The rows mix simple and compound meters with lengths of 1 to 32 bars. The one-bar rows have a
  // single section and no empty bar, while the longer ones have both a section change and a bar
  // without a chord.
  const StyleCase cases[] = {
      {Subgenre::Rock, 4, 4, 8},      {Subgenre::Funk, 4, 4, 32},  {Subgenre::Jazz, 4, 4, 8},
      {Subgenre::Country, 3, 4, 8},   {Subgenre::Reggae, 4, 4, 1}, {Subgenre::Metal, 4, 4, 16},
      {Subgenre::BossaNova, 2, 4, 8}, {Subgenre::Folk, 6, 8, 8},   {Subgenre::DrumAndBass, 4, 4, 32},
      {Subgenre::Ambient, 4, 4, 1},   {Subgenre::Bebop, 4, 4, 32}, {Subgenre::Salsa, 4, 4, 8},
  };
  for (const StyleCase& c : cases) {
    const StyleManifest& style = builtin_style(static_cast<std::uint8_t>(c.style));
    // Names the row in failure messages, which would otherwise point at the shared helpers without
    // saying which style or meter broke.
    SCOPED_TRACE(style.id + " " + std::to_string(c.numerator) + "/" + std::to_string(c.denominator) + " x" +
                 std::to_string(c.bars));
    const auto song = loop_chart(c.numerator, c.denominator, c.bars);
    const Parts parts = compose(song, style);
    EXPECT_FALSE(parts.drums.empty());
    EXPECT_FALSE(parts.bass.empty());
    expect_finished(song, style, parts);
    expect_fills_at_points(song, parts);
  }
}

TEST(PolicyParts, EverySectionEndGetsAFillAndNoChordBarGetsNoBass) {
  const StyleManifest& style = builtin_style(static_cast<std::uint8_t>(Subgenre::Rock));
  const auto song = loop_chart(4, 4, 8);
  GenerationOptions options;
  // The fill level is raised to its test maximum so that a missing fill at a section end is a
  // failure and not a matter of the default setting.
  options.fill_level = 1.0f;
  const Parts parts = compose(song, style, options);
  for (const sequencer::SongSection& section : song.sections) {
    const bool filled = std::any_of(parts.drums.begin(), parts.drums.end(), [&](const PartEvent& e) {
      // The note must start within the last 480 ticks of the section: for the first one, ending at
      // 7680, from 7200 up to 7679.
      return e.fill != 0 && e.start < section.end_tick && e.start + 480 >= section.end_tick;
    });
    EXPECT_TRUE(filled) << section.id;
  }
  // Bar 2 holds no chord: no bass note starts there.
  for (const PartEvent& e : parts.bass) EXPECT_FALSE(e.start >= 2 * 1920 && e.start < 3 * 1920) << e.start;
  // The second section is of song kind 10: still a section, not "outside".
  const bool outro = std::any_of(parts.drums.begin(), parts.drums.end(),
                                 [](const PartEvent& e) { return e.section_id == "B" && e.section_kind == 10; });
  EXPECT_TRUE(outro);
}

TEST(PolicyParts, MeterChangeSongComposes) {
  // Four bars of 4/4, then four of 3/4 at tick 7680.
  auto song = chart(4, 4, 480, 4 * 1920 + 4 * 1440,
                    {{"C", 0, 1920}, {"G", 1920, 1920}, {"Am", 3840, 3840}, {"F", 7680, 2880}, {"G7", 10560, 2880}});
  song.schema_version = 3;
  song.meter_points.push_back({{}, 0, 0, {4, 4}});
  song.meter_points.push_back({{}, 7680, 0, {3, 4}});
  // Validating first separates a badly built chart from a fault in composing. The fill position
  // helper is left out of this test because it works with one bar length.
  ASSERT_TRUE(sequencer::Song::validate(song).has_value());
  const StyleManifest& style = builtin_style(static_cast<std::uint8_t>(Subgenre::Pop));
  const Parts parts = compose(song, style);
  EXPECT_FALSE(parts.drums.empty());
  expect_finished(song, style, parts);
}

// Two separate calls share no holder, so equality here shows that composing depends on its
// arguments alone. A changed seed must then alter the drums, which rules out a result that ignores
// it.
TEST(PolicyParts, SameInputsGiveSameParts) {
  const StyleManifest& style = builtin_style(static_cast<std::uint8_t>(Subgenre::Funk));
  const auto song = loop_chart(4, 4, 8);
  const Parts a = compose(song, style);
  const Parts b = compose(song, style);
  EXPECT_EQ(a.drums, b.drums);
  EXPECT_EQ(a.bass, b.bass);
  GenerationOptions other;
  other.base_seed += 1;
  EXPECT_NE(compose(song, style, other).drums, a.drums);
}

// Each row spoils one input and leaves the others good, so the error kind points at the check that
// should have caught it. Drums and bass must refuse with the same kind, as either composer can be
// called directly.
TEST(PolicyParts, BadInputIsRefusedBeforeComposing) {
  const StyleManifest& style = builtin_style(static_cast<std::uint8_t>(Subgenre::Rock));
  const auto song = loop_chart(4, 4, 4);
  const auto indices = all_chords(song);
  GenerationOptions wild_humanize;
  wild_humanize.humanize = 1.5f;
  StyleManifest wild_scale = style;
  wild_scale.engine.humanizeScale = 5.0f;
  auto zero_meter = song;
  zero_meter.time_signature.denominator = 0;
  // The first index is valid and the second is not, so a check that looked at the first entry
  // alone would let this list through.
  const std::vector<std::uint64_t> outside{0, 99};

  // The members are references to keep the table small; the songs, lists and styles they name are
  // locals of this test and outlive it.
  struct Case {
    const char* name;
    const sequencer::Song& song;
    const std::vector<std::uint64_t>& indices;
    const StyleManifest& style;
    GenerationOptions options;
    float ceiling;
    AccompanimentErrorKind kind;
  };
  const Case cases[] = {
      {"humanize", song, indices, style, wild_humanize, 200.0f, AccompanimentErrorKind::InvalidGenerationOptions},
      {"humanize scale", song, indices, wild_scale, {}, 200.0f, AccompanimentErrorKind::Style},
      {"denominator 0", zero_meter, indices, style, {}, 200.0f, AccompanimentErrorKind::InvalidSongModel},
      {"ceiling below tempo", song, indices, style, {}, 100.0f, AccompanimentErrorKind::InvalidGenerationOptions},
      {"ceiling above 320", song, indices, style, {}, 321.0f, AccompanimentErrorKind::InvalidGenerationOptions},
      {"chord index", song, outside, style, {}, 200.0f, AccompanimentErrorKind::InvalidGenerationOptions},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto drums = policy_parts::compose_section_parts(c.song, c.indices, c.style, c.options, c.ceiling);
    ASSERT_FALSE(drums.has_value());
    EXPECT_EQ(drums.error().kind(), c.kind);
    auto bass = bass_score::score_bass(c.song, c.indices, c.style, c.options, c.ceiling);
    ASSERT_FALSE(bass.has_value());
    EXPECT_EQ(bass.error().kind(), c.kind);
  }
  // The kind is shared by several refusals, so the message text is compared too. A ceiling of 100
  // lies below the chart's tempo of 120.
  auto ceiling = policy_parts::compose_section_parts(song, indices, style, {}, 100.0f);
  EXPECT_EQ(message(ceiling.error()),
            "invalid generation options: playability tempo ceiling must cover the song tempo and be at most 320 BPM");
}

// A style without a catalog recipe: the pattern road of both parts.
StyleManifest pattern_style(std::uint8_t drum_pattern, std::uint8_t bass_pattern,
                            std::optional<PhraseRecipe> phrase = std::nullopt) {
  // Starts from a complete built-in style so that validation still passes, then clears the catalog
  // recipe, the switch that sends composition to the pattern road. The remaining engine values
  // stay those of Rock.
  StyleManifest style = builtin_style(static_cast<std::uint8_t>(Subgenre::Rock));
  style.catalogRecipe.reset();
  style.phraseRecipe = phrase;
  style.engine.drum_pattern = drum_pattern;
  style.engine.bass_pattern = bass_pattern;
  return style;
}

// These parts get range checks of their own and not expect_finished, because drum recovery is not
// run for styles without a catalog recipe and a repeat pass could find something to mend.
TEST(PolicyParts, PatternRoadPartsStayInsideSongAndChords) {
  const struct {
    std::uint8_t drums;
    std::uint8_t bass;
    std::uint8_t numerator;
    std::uint8_t denominator;
    std::uint64_t bars;
    // Rows without a phrase recipe go through the embellishment step and rows with one skip it, so
    // both sides of that branch are covered.
    std::optional<PhraseRecipe> phrase = std::nullopt;
  } cases[] = {{1, 1, 4, 4, 8},
               {3, 7, 4, 4, 8},
               {9, 7, 4, 4, 1},
               {5, 2, 3, 4, 8},
               {8, 4, 6, 8, 8},
               {2, 3, 4, 4, 32},
               {0, 0, 7, 8, 4},
               {3, 7, 4, 4, 8, PhraseRecipe::Jazz},
               {1, 1, 4, 4, 8, PhraseRecipe::PopBallad},
               {4, 2, 4, 4, 8, PhraseRecipe::Metal},
               {1, 6, 3, 4, 8, PhraseRecipe::Britpop},
               {9, 7, 4, 4, 16, PhraseRecipe::JazzBallad}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.drums) + "/" + std::to_string(c.bass) + " in " + std::to_string(c.numerator) + "/" +
                 std::to_string(c.denominator));
    const StyleManifest style = pattern_style(c.drums, c.bass, c.phrase);
    const auto song = loop_chart(c.numerator, c.denominator, c.bars);
    GenerationOptions options;
    options.bass_scene = 2;
    const Parts parts = compose(song, style, options);
    EXPECT_FALSE(parts.drums.empty());
    EXPECT_FALSE(parts.bass.empty());
    for (const PartEvent& e : parts.drums) {
      EXPECT_LT(e.start, song.length_ticks);
      // Stricter than the shared check, which limits the start alone: here a drum hit must also
      // end within the song.
      EXPECT_LE(e.start + e.length, song.length_ticks);
      EXPECT_GE(e.velocity, 1);
    }
    for (const PartEvent& e : parts.bass) {
      ASSERT_TRUE(e.chord_id.has_value());
      const auto chord = std::find_if(song.chords.begin(), song.chords.end(),
                                      [&](const sequencer::SongChord& ch) { return ch.id == *e.chord_id; });
      ASSERT_NE(chord, song.chords.end());
      EXPECT_LE(e.start + e.length, chord->start_tick + chord->length_ticks) << e.start;
    }
    expect_fills_at_points(song, parts);
  }
}

// Writes an event as start+length:pitch@velocity, with p and the piece number in place of a
// missing pitch and a trailing f for fills. So 1800+87:p7@76f is piece 7 at tick 1800, lasting 87
// ticks at velocity 76, in a fill.
std::string describe(const std::vector<PartEvent>& events) {
  std::string out;
  for (const PartEvent& e : events) {
    out += std::to_string(e.start) + "+" + std::to_string(e.length) + ":" +
           (e.pitch ? std::to_string(*e.pitch) : "p" + std::to_string(e.role)) + "@" + std::to_string(e.velocity) +
           (e.fill != 0 ? "f" : "") + " ";
  }
  return out;
}

// Pinned whole results of a one-bar chart (C, 4/4, 480 ticks per quarter,
// 120 BPM, default options): any change to them is a change of the music.
TEST(PolicyParts, PinnedOneBarRock) {
  const StyleManifest& style = builtin_style(static_cast<std::uint8_t>(Subgenre::Rock));
  const auto song = chart(4, 4, 480, 1920, {{"C", 0, 1920}});
  const Parts parts = compose(song, style);
  // Starts such as 1201 and 1679 are one tick off the even spacing of 240, so the pin covers
  // humanised timing as well as the notes. The fill ends at 1887, inside the bar of 1920.
  EXPECT_EQ(describe(parts.drums),
            "0+58:p0@80 0+58:p2@44 240+58:p2@44 480+58:p1@81 480+58:p2@43 720+58:p2@45 900+58:p1@33 "
            "960+58:p0@81 960+58:p2@44 1201+58:p2@45 1440+58:p1@81 1440+58:p2@44 1679+58:p2@45 1800+87:p7@76f ");
  EXPECT_EQ(describe(parts.bass),
            "0+190:36@83 240+190:36@64 480+190:36@63 720+190:36@54 960+190:36@82 1201+190:36@65 1440+382:36@65 ");
}

TEST(PolicyParts, PinnedOneBarPatternRoad) {
  const auto song = chart(4, 4, 480, 1920, {{"C", 0, 1920}});
  const Parts parts = compose(song, pattern_style(1, 1));
  // Tick 0 shows the tie rule, with pieces 0, 2 and 6 in rising order. The hits differ from the
  // Rock pin although both start from the same style, because clearing the recipe changes the
  // road.
  EXPECT_EQ(describe(parts.drums),
            "0+52:p0@76 0+52:p2@51 0+75:p6@81 120+52:p2@51 240+52:p2@51 360+52:p2@52 480+52:p1@76 "
            "480+52:p2@50 599+52:p2@52 720+52:p2@52 840+52:p2@50 960+52:p0@77 960+52:p2@51 1080+52:p2@52 "
            "1201+52:p2@52 1319+52:p2@51 1440+52:p1@76 1440+52:p2@51 1560+52:p2@51 1679+52:p0@78 1679+52:p2@52 "
            "1800+87:p7@77f ");
  EXPECT_EQ(describe(parts.bass),
            "0+182:36@83 240+168:36@63 480+168:43@65 720+168:36@66 960+182:36@82 1201+168:36@64 1440+168:43@66 "
            "1679+168:36@66 ");
}

}  // namespace
}  // namespace qz::arranger
