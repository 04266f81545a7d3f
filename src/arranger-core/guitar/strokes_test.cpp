#include "arranger-core/guitar/strokes.hpp"

#include <gtest/gtest.h>

#include "arranger-core/guitar/test_charts.hpp"
#include "arranger-core/style/registry.hpp"
#include "harmony-core/chord/chord_symbol.hpp"

namespace qz::arranger {
namespace {

using namespace guitar_testing;

sequencer::Song song_of(std::vector<sequencer::SongChord> chords, Tick length) {
  sequencer::Song song;
  song.chords = std::move(chords);
  song.sections.push_back(sequencer::SongSection{"a", "A", 0, length, 1.0f, 10});
  song.length_ticks = length;
  song.tempo_bpm = 100.0f;
  return song;
}

SourceSettings settings(std::uint8_t playing_mode = GuitarConfig::kNoPlayingMode, float fill = 0.35f) {
  SourceSettings s;
  s.manifest = style("pop");
  s.config.revision = GuitarConfig::kCatalogRevision;
  s.config.playing_mode = playing_mode;
  s.config.fill = fill;
  s.role = GuitarRole::for_style(s.manifest)->role;
  return s;
}

TEST(ScoreStrokes, PlayingModeMapping) {
  struct Case {
    std::uint8_t mode, code, string;
    MappedStroke expected;
  };
  const Case cases[] = {
      {GuitarConfig::kNoPlayingMode, 3, 4, {3, 4}},  // no mode: unchanged
      {1, 0, 0, {3, 0}},                             // picked: a full stroke picks the lowest string
      {1, 1, 2, {3, 5}},                             // picked: the top strings become the highest one
      {0, 3, 4, {1, 4}},                             // strummed: a high single string strums the top
      {0, 3, 1, {0, 1}},                             // strummed: a low single string strums all
      {5, 2, 0, {3, 2}},                             // the middle pair picks its lower string in mode 5
      {7, 2, 0, {3, 2}},                             // mode 7 normalises to 5
      {6, 2, 0, {2, 0}},                             // mode 6 normalises to 4: the pair stays
      {0, 4, 1, {4, 1}},                             // code 4 and above pass through
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.mode) << " " << int(c.code) << " " << int(c.string));
    EXPECT_EQ(strokes::map_stroke_code(settings(c.mode), c.code, c.string), c.expected);
  }
  EXPECT_EQ(strokes::normalised_mode(6), 4);
  EXPECT_EQ(strokes::normalised_mode(7), 5);
  EXPECT_EQ(strokes::normalised_mode(GuitarConfig::kNoPlayingMode), 0);
}

TEST(ScoreStrokes, CellOffsetsAndAltPositions) {
  EXPECT_EQ(*strokes::cell_offset(960, 2, false, rhythm::Feel::straight()), 480u);
  // Dotted groups land on thirds: positions 0, 1, 2, 3 give 0, 0, n/3, 2n/3.
  for (const auto& [q, offset] : {std::pair{0, 0}, {1, 0}, {2, 480}, {3, 960}}) {
    EXPECT_EQ(*strokes::cell_offset(1440, static_cast<std::uint8_t>(q), true, rhythm::Feel::straight()),
              static_cast<Tick>(offset));
  }
  EXPECT_GT(*strokes::cell_offset(960, 2, false, rhythm::Feel::swing(2.0f)), 480u);
  EXPECT_EQ(strokes::cell_offset(960, 2, false, rhythm::Feel::swing(5.0f)).error(),
            "swing ratio must be finite and in 1..=3");

  rhythm::BarPiece even;
  even.position.bar = 2;
  even.position.bar_ticks = kBar;
  rhythm::BarPiece odd = even;
  odd.position.bar = 3;
  EXPECT_EQ(strokes::alt_position(even, 0, 0, 100), (AltPosition{true, 100}));
  EXPECT_EQ(strokes::alt_position(even, 1, 0, 1000), (AltPosition{true, 2000}));  // first half of a half-time bar
  EXPECT_EQ(strokes::alt_position(even, 1, 0, 2000), (AltPosition{false, 0}));
  EXPECT_EQ(strokes::alt_position(odd, 1, 0, 2000), (AltPosition{true, 160}));
  EXPECT_EQ(strokes::alt_position(even, 2, 1, 0), (AltPosition{true, kBar / 2}));  // second pass of double time
}

TEST(ScoreStrokes, EveryConcreteChordGetsOneFullStrokeFirst) {
  // A short chord too short for a strum after its first stroke gets one at
  // its own start; N.C. gets no list.
  const auto song = song_of({chord("c1", "C", 0, kBar), chord("c2", "N.C.", kBar, kBar),
                             chord("c3", "G", 2 * kBar, 240), chord("c4", "F", 2 * kBar + 240, kBar - 240)},
                            3 * kBar);
  const auto lists = strokes::build_score_strokes(song, settings());
  ASSERT_TRUE(lists.has_value()) << message(lists.error());
  ASSERT_EQ(lists->size(), 3u);
  const Tick starts[] = {0, 2 * kBar, 2 * kBar + 240};
  for (std::size_t i = 0; i < lists->size(); ++i) {
    const StrokeList& list = (*lists)[i];
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.front().full, 1);
    EXPECT_EQ(list.front().direction, 0);
    EXPECT_EQ(list.front().emphasis, 1);
    EXPECT_GE(list.front().tick, starts[i]);
    for (std::size_t k = 1; k < list.size(); ++k) EXPECT_LE(list[k - 1].tick, list[k].tick);
  }
  EXPECT_EQ((*lists)[1].front().tick, 2 * kBar);

  // Without fill there is never a fill stroke.
  const auto plain = strokes::build_score_strokes(song, settings(GuitarConfig::kNoPlayingMode, 0.0f));
  ASSERT_TRUE(plain.has_value());
  for (const auto& list : *plain) {
    for (const auto& s : list) EXPECT_EQ(s.fill, 0);
  }
  // Deterministic.
  EXPECT_EQ(*strokes::build_score_strokes(song, settings()), *lists);
}

TEST(ScoreStrokes, MeterAndInstructionRefusals) {
  auto held = song_of({chord("c1", "C", 0, kBar)}, kBar);
  held.schema_version = 3;
  held.playback_instructions.push_back({0, kBar / 2, 1, sequencer::InstructionPart::Comping});
  EXPECT_EQ(message(strokes::build_score_strokes(held, settings()).error()),
            "guitar control: guitar Hold/Shot/SuppressAttacks requires an explicit performed instruction adapter");

  const auto long_song = song_of({chord("c1", "C", 0, 4097 * kBar)}, 4097 * kBar);
  EXPECT_EQ(message(strokes::check_physical_meter(long_song).error()),
            "guitar bounded preparation: physical meter fragments");
  EXPECT_TRUE(strokes::check_physical_meter(song_of({chord("c1", "C", 0, 4096 * kBar)}, 4096 * kBar)).has_value());
}

TEST(InstructionAnchors, LaneSpansReplaceTheStrokesTheyCover) {
  const auto song =
      song_of({chord("c0", "N.C.", 0, kBar), chord("c1", "C", kBar, kBar), chord("c2", "G", 2 * kBar, kBar)}, 3 * kBar);
  auto stroke = [](Tick t) { return ScoreStroke{t, 1, 0, 1, 0, 0, 0}; };
  const std::vector<StrokeList> lists{{stroke(kBar), stroke(kBar + 960), stroke(kBar + 1920)},
                                      {stroke(2 * kBar), stroke(2 * kBar + 960)},
                                      {stroke(9 * kBar)}};  // surplus: never read
  EXPECT_EQ(lane::apply_instruction_anchors(nullptr, lists, song), lists);

  HarmonyLane lane;
  lane.spans = {{kBar + 960, kBar + 1920, 1, sequencer::InstructionPart::Comping},  // Hold over the second stroke
                {2 * kBar - 480, 2 * kBar + 480, 4, sequencer::InstructionPart::Comping},  // Shot from before c2
                {3 * kBar, 3 * kBar, 4, sequencer::InstructionPart::Comping}};
  const auto anchored = lane::apply_instruction_anchors(&lane, lists, song);
  auto anchor = [](Tick t) { return ScoreStroke{t, 0, 0, 0, 1, 1, 0}; };
  // The span's end survives; the Shot that starts inside c1 and reaches
  // into c2 anchors c1 only, and its span still removes c2's first stroke.
  const std::vector<StrokeList> expected{
      {stroke(kBar), anchor(kBar + 960), stroke(kBar + 1920), anchor(2 * kBar - 480)}, {stroke(2 * kBar + 960)}};
  EXPECT_EQ(anchored, expected);
}

}  // namespace
}  // namespace qz::arranger
