#pragma once
// The register fitter of bass lines: for desired pitches with allowed
// pitch-class masks and passing flags, the cheapest playable line inside a
// register, found by dynamic programming over the register's pitches. Pure.

#include <cstdint>
#include <span>
#include <vector>

#include "arranger-core/model/bass_line_error.hpp"
#include "base/result.hpp"

namespace qz::arranger::walking {

inline constexpr std::size_t kMaxRealizedNotes = 65536;
inline constexpr std::uint8_t kMaxRegisterWidth = 36;
inline constexpr int kMaxLeap = 7;

[[nodiscard]] Result<std::vector<std::uint8_t>, BassLineError> realize_walking_line(
    std::span<const std::uint8_t> desired, std::span<const std::uint16_t> masks, std::span<const std::uint8_t> passing,
    std::uint8_t low, std::uint8_t high);

}  // namespace qz::arranger::walking
