#pragma once
// The records of the comping keyboard part of one section source, as an
// accompaniment's keyboard capture keeps them. Composition and checks of
// these records live with the keyboard generator.

#include <cstdint>
#include <string>
#include <vector>

#include "rhythm-core/timing/entry/clock.hpp"

namespace qz::arranger {

struct TickSpan {
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // exclusive

  friend bool operator==(TickSpan, TickSpan) = default;
};

struct KeyboardChord {
  std::string symbol;               // as written, at most 256 bytes
  std::vector<std::uint8_t> notes;  // ascending MIDI keys; empty for a rest chord
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // exclusive

  friend bool operator==(const KeyboardChord&, const KeyboardChord&) = default;
};

struct KeyboardNote {
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // exclusive, above start
  std::uint8_t key = 60;  // 21..=108
  std::int8_t velocity = 64;
  std::uint8_t hand = 0;  // 0 left, 1 right

  friend bool operator==(KeyboardNote, KeyboardNote) = default;
};

struct KeyboardPerformance {
  std::vector<KeyboardNote> notes;
  std::vector<TickSpan> dampers;
  std::vector<TickSpan> rests;

  friend bool operator==(const KeyboardPerformance&, const KeyboardPerformance&) = default;
};

struct KeyboardPart {
  std::vector<rhythm::MeterPoint> meter_points;
  std::vector<KeyboardChord> chords;
  KeyboardPerformance performance;
  std::uint64_t length = 0;
  std::uint16_t ticks_per_quarter = 0;
  std::uint8_t numerator = 4;
  std::uint8_t denominator = 4;

  friend bool operator==(const KeyboardPart&, const KeyboardPart&) = default;
};

}  // namespace qz::arranger
