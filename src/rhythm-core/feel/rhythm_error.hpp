/*
 * Byte-sized codes for refused rhythm input, with a function that gives their text.
 */
#pragma once

#include <cstdint>
#include <string_view>

namespace qz::rhythm {

enum class RhythmError : std::uint8_t {
  InvalidSwingRatio = 0,
  InvalidTickResolution = 1,
  NonFiniteBeatPosition = 2,
  InvalidMeter = 3,
};

std::string_view message(RhythmError error) noexcept;

}  // namespace qz::rhythm
