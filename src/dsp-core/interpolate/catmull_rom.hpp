#pragma once
// Four-point Catmull-Rom reading of a sample sequence at a fractional
// position, the end samples repeated at the edges. The curve passes through
// every sample and is exact on straight lines.

#include <cstddef>
#include <optional>
#include <span>

namespace qz::dsp::catmull_rom {

struct Reading {
  std::size_t index = 0;  // the sample at or below the position, within the slice
  float value = 0.0f;
  friend bool operator==(const Reading&, const Reading&) = default;
};

// None when the slice is empty or the position is not finite.
[[nodiscard]] std::optional<Reading> interpolate(std::span<const float> samples, double position) noexcept;

}  // namespace qz::dsp::catmull_rom
