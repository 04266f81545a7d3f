#pragma once
// Pitch searches that place bass notes: the nearest pitch of a class inside a
// register, and the first of a list of offsets that stays in the bass
// register close to a reference. Pure functions.

#include <cstdint>
#include <optional>
#include <span>

namespace qz::arranger {

struct PitchChoice {
  std::uint8_t pitch = 0;
  std::uint16_t distance = 0;

  friend bool operator==(PitchChoice, PitchChoice) = default;
};

namespace pitch {

// Offers every pitch of low..=high in ascending order; a pitch of the class
// replaces the best when it is nearer to the reference, or as near and lower.
PitchChoice nearest_of_class(std::uint8_t reference, std::uint8_t pitch_class, std::uint8_t low, std::uint8_t high,
                             PitchChoice best);

}  // namespace pitch

namespace bass {

inline constexpr std::uint8_t kLowestBassPitch = 28;   // E1
inline constexpr std::uint8_t kHighestBassPitch = 55;  // G3
inline constexpr int kMaxReach = 8;                    // semitones, exclusive

// The first base + offset in offset order inside 28..=55 and fewer than 8
// semitones from the reference.
std::optional<std::uint8_t> first_pitch_near(std::uint8_t base, std::span<const std::int8_t> offsets,
                                             std::uint8_t reference);

}  // namespace bass

}  // namespace qz::arranger
