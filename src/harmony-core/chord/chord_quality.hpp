#pragma once
// The 21 primary chord qualities and the 81-row canonical quality table.
// Both are constant data that live for the whole run.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace qz::harmony {

// Primary qualities by index 0 to 20 (0 major, 1 "m", 2 "7", ... 20 "13").
struct ChordQuality {
  static constexpr std::uint8_t kCount = 21;

  // The chord tones of a primary quality; empty for an index above 20.
  static std::span<const std::uint8_t> tones(std::uint8_t index) noexcept;
  // The canonical suffix of a primary quality; empty for an index above 20.
  static std::string_view suffix(std::uint8_t index) noexcept;
};

// Families of the canonical table.
enum class ChordFamily : std::uint8_t {
  Triad = 0,  // triads and the power chord
  Seventh = 1,
  Extended = 2,  // sixth, added-tone and extended chords
  Suspended = 3,
  Altered = 4,
};

struct ChordQualityEntry {
  std::string_view suffix;
  std::span<const std::uint8_t> tones;
  std::span<const std::uint8_t> shell;  // reduced tones for keyboard voicing
  ChordFamily family;
};

inline constexpr std::size_t kChordQualityEntryCount = 81;

// The canonical quality table in its fixed order.
std::span<const ChordQualityEntry> chord_quality_table() noexcept;

}  // namespace qz::harmony
