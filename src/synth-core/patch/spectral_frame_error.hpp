#pragma once
// The first violation in a spectral asset's frames: a shape error with a
// fixed detail, or the value, frame and partial that are out of range.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qz::synth {

struct SpectralFrameError {
  enum class Kind : std::uint8_t { shape, value };
  Kind kind = Kind::shape;
  std::string_view detail;  // shape: "expected 1..=64 frames"; value: "ratio", "level" or "phase"
  std::size_t frame = 0;
  std::size_t partial = 0;

  friend bool operator==(const SpectralFrameError&, const SpectralFrameError&) = default;
};

// "invalid spectral frame shape: <detail>" or
// "invalid spectral <name> at frame <f>, partial <p>".
std::string message(const SpectralFrameError& error);

}  // namespace qz::synth
