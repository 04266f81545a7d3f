/*
 * Runs the lane builder on a four-chord song with different instruction spans and compares the
 * resulting pieces, their identities and the refusal messages. The helpers build the song and
 * reduce the lane to symbol, start and length, so each table row can be read as a timeline.
 */
#include "arranger-core/guitar/lane.hpp"

#include <gtest/gtest.h>

namespace qz::arranger {
namespace {

// Length of one chord in the test song, as the case without instructions shows: the chords start
// at 0, 3840, 7680 and 11520.
constexpr Tick kBar = 3840;

// C G Am F, one bar each, with guitar instructions as (start, end, kind).
sequencer::Song song_with(std::vector<std::array<Tick, 3>> spans) {
  auto song = *sequencer::Song::four_chord_session({"C", "G", "Am", "F"}, 100.0f);
  song.schema_version = 3;
  for (const auto& s : spans) {
    // The spans are stored as Tick triples, so the kind has to be narrowed to its byte type here.
    song.playback_instructions.push_back(
        {s[0], s[1], static_cast<std::uint8_t>(s[2]), sequencer::InstructionPart::Comping});
  }
  return song;
}

// Leaves out the piece identity, which the tests check separately. The defaulted equality lets
// whole vectors be compared in one expectation.
struct Piece {
  std::string symbol;
  Tick start;
  Tick length;
  friend bool operator==(const Piece&, const Piece&) = default;
};

std::vector<Piece> pieces(const HarmonyLane& lane) {
  std::vector<Piece> out;
  for (const auto& c : lane.song.chords) out.push_back({c.symbol, c.start_tick, c.length_ticks});
  return out;
}

TEST(HarmonyLaneTest, PiecesFollowTheInstructions) {
  // Each row lists the full expected timeline, so a piece that is wrongly split or merged fails as
  // well. In the last row C is held to 5760, so G enters late and keeps only 1920 of its 3840
  // ticks.
  const struct {
    const char* name;
    std::vector<std::array<Tick, 3>> spans;
    std::vector<Piece> expected;
  } cases[] = {
      {"no instructions", {}, {{"C", 0, kBar}, {"G", kBar, kBar}, {"Am", 2 * kBar, kBar}, {"F", 3 * kBar, kBar}}},
      {"hold keeps its chord under a change",
       {{0, 2 * kBar, 1}},
       {{"C", 0, 2 * kBar}, {"Am", 2 * kBar, kBar}, {"F", 3 * kBar, kBar}}},
      {"continuation extends the hold",
       {{0, kBar, 1}, {kBar, 3 * kBar, 0}},
       {{"C", 0, 3 * kBar}, {"F", 3 * kBar, kBar}}},
      {"silence leaves a gap", {{kBar, 2 * kBar, 3}}, {{"C", 0, kBar}, {"Am", 2 * kBar, kBar}, {"F", 3 * kBar, kBar}}},
      {"restrike mid-chord starts a piece",
       {{kBar / 2, kBar, 5}},
       {{"C", 0, kBar / 2},
        {"C", kBar / 2, kBar / 2},
        {"G", kBar, kBar},
        {"Am", 2 * kBar, kBar},
        {"F", 3 * kBar, kBar}}},
      {"suppressed attacks keep the sounding chord",
       {{kBar / 2, 3 * kBar / 2, 2}},
       {{"C", 0, 3 * kBar / 2}, {"G", 3 * kBar / 2, kBar / 2}, {"Am", 2 * kBar, kBar}, {"F", 3 * kBar, kBar}}},
  };
  for (const auto& c : cases) {
    const auto lane = lane::build_controlled_harmony_lane(song_with(c.spans));
    // Ends the test at the first refused case, before the lane is dereferenced below.
    ASSERT_TRUE(lane.has_value()) << c.name << ": " << message(lane.error());
    EXPECT_EQ(pieces(*lane), c.expected) << c.name;
    EXPECT_EQ(lane->spans.size(), c.spans.size()) << c.name;
    // Numbers follow the final piece order without holes, because extending a piece uses up no
    // number.
    for (std::size_t i = 0; i < lane->song.chords.size(); ++i) {
      EXPECT_EQ(lane->song.chords[i].id, "guitar-control-" + std::to_string(i)) << c.name;
      EXPECT_TRUE(lane->identity_map.contains(lane->song.chords[i].id)) << c.name;
    }
  }
  // The hold runs on under G, yet the single piece maps back to the chord struck at its start.
  const auto held = lane::build_controlled_harmony_lane(song_with({{0, 2 * kBar, 1}}));
  EXPECT_EQ(held->identity_map.at("guitar-control-0"), "chord-1");
  const auto silent = lane::build_controlled_harmony_lane(song_with({{kBar, 2 * kBar, 3}}));
  // A silence both removes its piece and survives as an instruction in the lane song.
  ASSERT_EQ(silent->song.playback_instructions.size(), 1u);
  EXPECT_EQ(silent->song.playback_instructions[0].kind, 3);
}

TEST(HarmonyLaneTest, Refusals) {
  const struct {
    const char* name;
    std::vector<std::array<Tick, 3>> spans;
    const char* expected;
  } cases[] = {
      {"continuation after silence",
       {{0, kBar, 3}, {kBar, 2 * kBar, 0}},
       "guitar control: a hold continuation requires its contiguous captured guitar strike; a clipped source "
       "cannot manufacture one"},
      {"continuation at the start",
       {{0, kBar, 0}},
       "guitar control: a hold continuation requires its contiguous captured guitar strike; a clipped source "
       "cannot manufacture one"},
  };
  // The whole message is compared, so rewording a refusal in the builder means changing this table
  // too.
  for (const auto& c : cases) {
    const auto lane = lane::build_controlled_harmony_lane(song_with(c.spans));
    ASSERT_FALSE(lane.has_value()) << c.name;
    EXPECT_EQ(message(lane.error()), c.expected) << c.name;
  }
  // C ends at 3840 and G now starts at 3860, so the shot at 3850 falls in a gap with no chord to
  // strike. G's length shrinks by the same 20 ticks, which keeps its end at 7680.
  auto gap = song_with({{kBar + 10, 2 * kBar, 4}});
  gap.chords[1].start_tick = kBar + 20;
  gap.chords[1].length_ticks = kBar - 20;
  EXPECT_EQ(message(lane::build_controlled_harmony_lane(gap).error()),
            "guitar control: a guitar strike needs concrete harmony at its exact start");
  // G starts one tick before C ends at 3840. Only the error's alternative is checked, not its
  // text, so the test does not fix which song check refuses it.
  auto overlap = song_with({});
  overlap.chords[1].start_tick = kBar - 1;
  const auto refused = lane::build_controlled_harmony_lane(overlap);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(std::holds_alternative<GuitarError::Song>(refused.error().value));
}

}  // namespace
}  // namespace qz::arranger
