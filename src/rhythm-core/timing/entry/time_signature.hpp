#pragma once
// Time signatures and the song model's error, which time-signature
// validation shares with the song document.

#include <cstdint>
#include <string>

#include "base/convert.hpp"
#include "base/result.hpp"

namespace qz::rhythm {

using base::Tick;

enum class SongErrorKind : std::uint8_t {
  InvalidModel = 0,
  InvalidChord = 1,
};

struct SongError {
  SongErrorKind kind;
  std::string text;

  friend bool operator==(const SongError&, const SongError&) = default;
};

// "invalid song model: {}" or "invalid chord: {}".
std::string message(const SongError& error);

struct TickLengths {
  Tick beat_ticks;  // ticks per denominator unit
  Tick bar_ticks;
};

struct TimelineError;

struct TimeSignature {
  static constexpr std::uint8_t kMaxNumerator = 32;
  static constexpr std::uint8_t kMaxDenominator = 32;

  std::uint8_t numerator = 4;
  std::uint8_t denominator = 4;

  // Validates a numerator 1 to 32 and a power-of-two denominator 1 to 32.
  [[nodiscard]] static Result<TimeSignature, SongError> make(std::uint8_t numerator, std::uint8_t denominator);

  // Ticks per denominator unit and per bar at a quarter-note resolution.
  [[nodiscard]] static Result<TickLengths, TimelineError> tick_lengths(TimeSignature meter,
                                                                       std::uint16_t ticks_per_quarter);

  friend bool operator==(TimeSignature, TimeSignature) = default;
};

// "TimeSignature { numerator: 7, denominator: 8 }".
std::string debug_value(TimeSignature meter);

}  // namespace qz::rhythm
