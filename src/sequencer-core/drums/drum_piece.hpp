#pragma once
// Pieces of the drum kit and their General MIDI percussion keys.

#include <array>
#include <cstdint>
#include <span>

namespace qz::sequencer {

enum class DrumPiece : std::uint8_t {
  Kick = 0,
  Snare = 1,
  ClosedHiHat = 2,
  OpenHiHat = 3,
  PedalHiHat = 4,
  Ride = 5,
  Crash = 6,
  LowTom = 7,
  MidTom = 8,
  HighTom = 9,
};

inline constexpr std::size_t kDrumPieceCount = 10;

// Drum articulation codes that change the key.
inline constexpr std::uint8_t kRideBellArticulation = 5;

// The General MIDI percussion key of a piece struck with an articulation
// (`DrumPiece::gm_note` in the model); unknown piece codes give the kick.
std::uint8_t gm_note(DrumPiece piece, std::uint8_t articulation) noexcept;

// All ten pieces in code order (`DrumPiece::all`).
std::span<const DrumPiece, kDrumPieceCount> all_drum_pieces() noexcept;

}  // namespace qz::sequencer
