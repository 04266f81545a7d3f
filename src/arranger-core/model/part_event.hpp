#pragma once
// One timed event of a generated bass or drum part. Bass and drum events
// share the record: a bass event keeps its `BassNoteRole` in `role` and its
// pitch in `pitch`; a drum event keeps its `DrumPiece` code in `role`, its
// fill mark in `fill` and no pitch.

#include <cstdint>
#include <optional>
#include <string>

#include "sequencer-core/drums/drum_piece.hpp"

namespace qz::arranger {

// The section kind of an event that lies outside every section.
inline constexpr std::uint8_t kOutsideSections = 10;

// A drum event keeps its piece as its byte code; these convert at that edge.
constexpr std::uint8_t drum_code(sequencer::DrumPiece piece) noexcept { return static_cast<std::uint8_t>(piece); }
constexpr sequencer::DrumPiece drum_piece(std::uint8_t code) noexcept {
  return static_cast<sequencer::DrumPiece>(code);
}

// Drum articulation codes.
inline constexpr std::uint8_t kDrumPlain = 0;
inline constexpr std::uint8_t kDrumGhost = 1;
inline constexpr std::uint8_t kDrumAccented = 2;
inline constexpr std::uint8_t kDrumSilent = 6;  // the only code that admits velocity 0

struct PartEvent {
  std::uint64_t start = 0;
  std::uint64_t length = 1;  // never 0 in a valid plan
  std::uint8_t velocity = 0;
  std::uint8_t accent = 0;            // 0 or 1; played controls make 1
  std::optional<std::uint8_t> pitch;  // bass: MIDI note
  std::uint8_t fill = 0;              // drums: non-zero on fill-planner hits
  std::uint8_t role = 0;              // bass: BassNoteRole; drums: DrumPiece
  std::uint8_t articulation = 0;      // bass: BassArticulation; drums: 0..=6 above
  std::optional<std::string> chord_id;
  std::optional<std::string> section_id;
  std::uint8_t section_kind = kOutsideSections;

  friend bool operator==(const PartEvent&, const PartEvent&) = default;
};

}  // namespace qz::arranger
