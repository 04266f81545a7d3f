/*
 * Maps drum pieces to percussion keys through a switch and exposes the kit as a view of one
 * constant table.
 */
#include "sequencer-core/drums/drum_piece.hpp"

namespace qz::sequencer {
namespace {

// Entry i must hold the piece whose code is i. The table has static storage, so the returned span
// stays valid.
constexpr std::array<DrumPiece, kDrumPieceCount> kAll = {
    DrumPiece::Kick, DrumPiece::Snare, DrumPiece::ClosedHiHat, DrumPiece::OpenHiHat, DrumPiece::PedalHiHat,
    DrumPiece::Ride, DrumPiece::Crash, DrumPiece::LowTom,      DrumPiece::MidTom,    DrumPiece::HighTom,
};

}  // namespace

std::uint8_t gm_note(DrumPiece piece, std::uint8_t articulation) noexcept {
  switch (piece) {
    case DrumPiece::Kick: return 36;  // Bass Drum 1
    case DrumPiece::Snare:            // Acoustic Snare, or Side Stick
      // Codes 3 and 4 select 37; other values, 0 included, fall back to 38.
      return (articulation == 3 || articulation == 4) ? 37 : 38;
    case DrumPiece::ClosedHiHat: return 42;
    case DrumPiece::OpenHiHat: return 46;
    case DrumPiece::PedalHiHat: return 44;
    case DrumPiece::Ride:  // Ride Cymbal 1, or Ride Bell
      return articulation == kRideBellArticulation ? 53 : 51;
    case DrumPiece::Crash: return 49;
    case DrumPiece::LowTom: return 45;
    case DrumPiece::MidTom: return 47;  // Low-Mid Tom
    case DrumPiece::HighTom: return 50;
  }
  // Reached by values cast from integers without an enumerator, such as 10.
  return 36;
}

std::span<const DrumPiece, kDrumPieceCount> all_drum_pieces() noexcept { return kAll; }

}  // namespace qz::sequencer
