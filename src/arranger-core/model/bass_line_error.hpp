/*
 * Describes why a bass line could not be generated, as a kind plus optional text.
 */
#pragma once
// The bass line generator's error.

#include <cstdint>
#include <string>

#include "harmony-core/chord/chord_error.hpp"

namespace qz::arranger {

enum class BassLineErrorKind : std::uint8_t {
  InvalidTiming = 0,
  InvalidRoot = 1,
  InvalidChordName = 2,
  UnsupportedChordQuality = 3,
  InvalidDegree = 4,
  NoBassPosition = 5,
  NoEvents = 6,
};

struct BassLineError {
  BassLineErrorKind kind = BassLineErrorKind::InvalidTiming;
  std::string text;  // the four chord variants only

  // The result owns its text, so it may outlive the chord error. Kinds without a bass counterpart
  // arrive as InvalidDegree.
  static BassLineError from_chord_error(const harmony::ChordError& error);

  friend bool operator==(const BassLineError&, const BassLineError&) = default;
};

std::string message(const BassLineError& error);

}  // namespace qz::arranger
