#pragma once
// Close-position keyboard voicings: the candidate grips of one chord symbol
// (every stack of its tones within an octave whose bottom key lies in
// F#3..G4) and the choice of one grip per chord of a section by the cheapest
// path of shape and voice-leading costs. The same candidate generation
// decides whether a stored chord's notes are a legal voicing of its symbol.
// Pure functions, any thread; no state between calls.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "arranger-core/model/keyboard_part.hpp"
#include "base/result.hpp"
#include "sequencer-core/model/song.hpp"

namespace qz::arranger {

// Keys in strictly ascending order, held inline: a chord voicing has 2 to 4
// keys (up to one per pitch class for a hand-search fallback); a rest chord
// has none.
struct KeyboardVoicing {
  static constexpr std::size_t kMaxKeys = 12;

  std::array<std::uint8_t, kMaxKeys> keys{};
  std::uint8_t count = 0;

  std::span<const std::uint8_t> view() const noexcept { return {keys.data(), count}; }
  bool empty() const noexcept { return count == 0; }

  static KeyboardVoicing from(std::span<const std::uint8_t> ascending);

  static std::uint64_t leading_cost(const KeyboardVoicing& previous, const KeyboardVoicing& next);
  static std::uint64_t shape_cost(const KeyboardVoicing& voicing);

  friend bool operator==(const KeyboardVoicing& a, const KeyboardVoicing& b) noexcept {
    if (a.count != b.count) return false;
    for (std::size_t i = 0; i < a.count; ++i) {
      if (a.keys[i] != b.keys[i]) return false;
    }
    return true;
  }
};

namespace harmony {

inline constexpr std::size_t kMaxKeyboardChords = 65536;
inline constexpr std::uint8_t kLowestBottomKey = 54;   // F#3
inline constexpr std::uint8_t kHighestBottomKey = 67;  // G4

// The candidate voicings of a chord symbol, in generation order, or the
// message text.
[[nodiscard]] Result<std::vector<KeyboardVoicing>, std::string> voice_keyboard_chord(std::string_view symbol);

// Appends the close voicings of the pitch-class set that the list lacks.
void add_close_voicings(std::vector<KeyboardVoicing>& candidates, std::span<const std::uint8_t> pitch_classes);

// One voicing per chord of the section source song, chosen by the cheapest
// path; or the message text.
[[nodiscard]] Result<std::vector<KeyboardChord>, std::string> voice_keyboard_part(const sequencer::Song& song);

}  // namespace harmony

}  // namespace qz::arranger
