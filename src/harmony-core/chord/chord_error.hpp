#pragma once
// The error of chord parsing, shared with the generators that read chords
// (degrees, scales, pitches and melody targets).

#include <cstdint>
#include <string>

namespace qz::harmony {

enum class ChordErrorKind : std::uint8_t {
  InvalidRoot = 0,
  InvalidChordName = 1,
  UnsupportedChordQuality = 2,
  InvalidDegree = 3,
  InvalidScale = 4,
  InvalidPitch = 5,
  InvalidMelodyTargets = 6,
};

struct ChordError {
  ChordErrorKind kind;
  std::string text;  // the carried text of the variant

  friend bool operator==(const ChordError&, const ChordError&) = default;
};

// "invalid root: Hx", "unsupported chord quality: /", ...
std::string message(const ChordError& error);

}  // namespace qz::harmony
