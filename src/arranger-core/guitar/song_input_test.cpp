/*
 * Checks the song limits at their edges by changing one song step by step and comparing the exact
 * error text. Each step undoes the previous violation, so the order of the statements matters.
 */
#include "arranger-core/guitar/song_input.hpp"

#include <gtest/gtest.h>

namespace qz::arranger {
namespace {

TEST(SongInputTest, CollectionAndTextLimits) {
  sequencer::Song song;
  song.chords.resize(SongInput::kMaxChords);
  EXPECT_TRUE(SongInput::check_limits(song));
  song.chords.emplace_back();
  EXPECT_EQ(message(SongInput::check_limits(song).error()),
            "guitar bounded preparation: song input collection capacity");
  // Back to a legal chord count, so the next refusal can come from the meter points alone.
  song.chords.resize(1);
  song.meter_points.resize(SongInput::kMaxMeterPoints + 1);
  EXPECT_EQ(message(SongInput::check_limits(song).error()),
            "guitar bounded preparation: song input collection capacity");
  song.meter_points.clear();
  // Exactly 1024 bytes is still accepted; the character appended below makes it 1025.
  song.chords[0].symbol = std::string(1024, 'C');
  EXPECT_TRUE(SongInput::check_limits(song));
  song.chords[0].symbol.push_back('7');
  EXPECT_EQ(message(SongInput::check_limits(song).error()), "guitar bounded preparation: source identity/chord text");
  // The symbol is made short again so that the section id is the sole text over the limit.
  song.chords[0].symbol = std::string(1, 'C');
  song.sections.resize(1);
  song.sections[0].id = std::string(1025, 's');
  EXPECT_EQ(message(SongInput::check_limits(song).error()), "guitar bounded preparation: source identity/chord text");
}

}  // namespace
}  // namespace qz::arranger
