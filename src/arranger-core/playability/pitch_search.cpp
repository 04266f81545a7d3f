/*
 * Two stateless searches: one steps by octaves and improves on the caller's best, the other takes
 * the first offset that fits, so list order is priority.
 */
#include "arranger-core/playability/pitch_search.hpp"

#include <cstdlib>

namespace qz::arranger {

namespace pitch {

PitchChoice nearest_of_class(std::uint8_t reference, std::uint8_t pitch_class, std::uint8_t low, std::uint8_t high,
                             PitchChoice best) {
  // Class 12 would otherwise fold onto class 0 below.
  if (pitch_class >= 12) return best;
  // Only the pitches of the class, an octave apart, from the lowest in range.
  const int first = int{low} + (int{pitch_class} - int{low} % 12 + 12) % 12;
  // An int counter passes 255 without wrapping, so high = 255 still ends the loop.
  for (int p = first; p <= high; p += 12) {
    const auto distance = static_cast<std::uint16_t>(std::abs(p - int{reference}));
    // Pitches ascend, so the tie test matters only against the caller's best.
    if (distance < best.distance || (distance == best.distance && p < best.pitch)) {
      best = {static_cast<std::uint8_t>(p), distance};
    }
  }
  return best;
}

}  // namespace pitch

namespace bass {

std::optional<std::uint8_t> first_pitch_near(std::uint8_t base, std::span<const std::int8_t> offsets,
                                             std::uint8_t reference) {
  for (const std::int8_t offset : offsets) {
    // Summed as int, so a negative result fails the range check instead of wrapping.
    const int candidate = int{base} + offset;
    if (candidate < kLowestBassPitch || candidate > kHighestBassPitch) continue;
    if (std::abs(candidate - int{reference}) < kMaxReach) return static_cast<std::uint8_t>(candidate);
  }
  return std::nullopt;
}

}  // namespace bass

}  // namespace qz::arranger
