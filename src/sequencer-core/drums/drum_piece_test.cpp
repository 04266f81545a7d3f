/*
 * Checks the key of each piece with no articulation, then the articulations and unknown codes that
 * do or don't change it.
 */
#include "sequencer-core/drums/drum_piece.hpp"

#include <gtest/gtest.h>

namespace qz::sequencer {
namespace {

TEST(DrumPiece, GeneralMidiKeys) {
  // Indexed by piece code, so this order must follow the enumerators.
  const std::uint8_t plain[] = {36, 38, 42, 46, 44, 51, 49, 45, 47, 50};
  const auto pieces = all_drum_pieces();
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(pieces[i]), i);
    EXPECT_EQ(gm_note(pieces[i], 0), plain[i]) << i;
  }
  // Code 5 moves the ride to 53 but leaves the snare at 38 and the crash at 49.
  const struct {
    DrumPiece piece;
    std::uint8_t articulation, key;
  } cases[] = {
      {DrumPiece::Snare, 3, 37},
      {DrumPiece::Snare, 4, 37},
      {DrumPiece::Snare, 5, 38},
      {DrumPiece::Ride, 5, 53},
      {DrumPiece::Ride, 4, 51},
      {DrumPiece::Crash, 5, 49},
      {DrumPiece::Kick, 3, 36},
      {static_cast<DrumPiece>(10), 0, 36},
      {static_cast<DrumPiece>(255), 5, 36},
  };
  for (const auto& c : cases) EXPECT_EQ(gm_note(c.piece, c.articulation), c.key);
}

}  // namespace
}  // namespace qz::sequencer
