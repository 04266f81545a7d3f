#pragma once
// The drum part generator's error.

#include <cstdint>
#include <string>

namespace qz::arranger {

enum class DrumPartErrorKind : std::uint8_t { InvalidTiming = 0, NoEvents = 1, InvalidInput = 2 };

struct DrumPartError {
  DrumPartErrorKind kind = DrumPartErrorKind::InvalidTiming;
  std::string text;  // InvalidInput only

  friend bool operator==(const DrumPartError&, const DrumPartError&) = default;
};

std::string message(const DrumPartError& error);

}  // namespace qz::arranger
