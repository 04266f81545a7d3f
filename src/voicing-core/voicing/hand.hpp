#pragma once
// Building one hand of a keyboard voicing: the nearest key of a pitch class
// to a target, the left hand on the bass, the right hand of one inversion.

#include <cstdint>
#include <span>
#include <vector>

#include "base/result.hpp"
#include "harmony-core/chord/chord_symbol.hpp"

namespace qz::voicing {

struct VoicedNote {
  static constexpr std::uint8_t kAbsent = 12;  // pitch class of an absent note

  std::uint8_t pitch_class = kAbsent;
  std::int8_t octave = 0;  // floor(pitch / 12) - 1: MIDI 60 is octave 4
  std::int16_t pitch = 0;  // MIDI
  float frequency = 0.0f;  // Hz, equal temperament at A4 = 440

  bool absent() const noexcept { return pitch_class == kAbsent; }
  static VoicedNote from_midi(std::int16_t pitch) noexcept;

  friend bool operator==(const VoicedNote&, const VoicedNote&) = default;
};
static_assert(sizeof(VoicedNote) == 8, "a voiced note packs into 64 bits");

struct HandVoicing {
  std::vector<VoicedNote> notes;  // ascending by pitch
  std::int16_t span = 0;          // highest minus lowest pitch; 0 below two notes

  // Sorts the notes and measures the span.
  static HandVoicing make(std::vector<VoicedNote> notes);

  friend bool operator==(const HandVoicing&, const HandVoicing&) = default;
};

struct KeyRange {
  std::int16_t low = 0;
  std::int16_t high = 127;

  friend bool operator==(KeyRange, KeyRange) = default;
};

struct VoicingSettings {
  static constexpr std::uint64_t kMaxResults = 64;
  static constexpr std::uint64_t kMaxRightNotes = 8;
  static constexpr std::uint64_t kMaxLeftNotes = 3;

  std::uint64_t max_results = 8;  // 0 counts as 1, above 64 as 64
  std::uint64_t max_notes = 4;    // 0 counts as 1
  KeyRange keyboard{21, 108};
  KeyRange left{28, 60};
  KeyRange right{48, 84};
  std::uint8_t add_fifth = 1;
  std::uint8_t add_octave = 0;
  std::uint8_t compact = 0;
};

enum class VoicingErrorKind : std::uint8_t { Chord = 0, InvalidRange = 1, NoVoicing = 2 };

struct VoicingError {
  VoicingErrorKind kind;
  harmony::ChordError chord{};  // Chord: the parse error

  friend bool operator==(const VoicingError&, const VoicingError&) = default;
};

namespace hand {

// The key of `pitch_class` within low..=high nearest to `target`, ties to
// the lower key; an absent note when there is none.
VoicedNote nearest_note(std::int16_t low, std::int16_t high, std::uint8_t pitch_class, std::int16_t target);

// The left hand on `bass` (root or slash bass) within [low, high].
[[nodiscard]] Result<HandVoicing, VoicingError> left_hand(const harmony::ChordSymbol& chord, std::uint8_t bass,
                                                          std::int16_t low, std::int16_t high,
                                                          const VoicingSettings& settings);

// The right-hand notes of inversion `inversion` over the sorted distinct tones.
std::vector<VoicedNote> voice_candidates(const harmony::ChordSymbol& chord, std::span<const std::uint8_t> tones,
                                         std::uint64_t inversion, std::int16_t low, std::int16_t high,
                                         const VoicingSettings& settings);

}  // namespace hand

}  // namespace qz::voicing
