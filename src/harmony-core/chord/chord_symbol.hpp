#pragma once
// Chord symbols as users type them into a chart (Bb7, F#m7b5/C, C6/9,
// Ebmaj7(#11)) parsed into a root, a quality with its chord tones and an
// optional slash bass, and spelled in one canonical form (sharps only,
// canonical quality suffix).
//
// Two grammars: the strict one knows the 21 primary qualities under many
// case-insensitive spellings; the canonical one knows the 81-row table and
// the alternative marks. `parse` tries the strict grammar first. Everything
// here is a pure function of its arguments.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "harmony-core/chord/chord_error.hpp"
#include "harmony-core/chord/chord_quality.hpp"
#include "harmony-core/note/pitch.hpp"

namespace qz::harmony {

struct CanonicalChord;

struct ChordSymbol {
  std::string text;                 // canonical spelling: root, suffix, "/" bass
  std::vector<std::uint8_t> tones;  // semitones above the root, ascending from 0
  PitchClass root = 0;
  PitchClass bass = kNoBass;
  std::uint8_t quality = 0;  // ChordQuality index 0 to 20

  [[nodiscard]] static Result<ChordSymbol, ChordError> parse(std::string_view text);
  [[nodiscard]] static Result<CanonicalChord, ChordError> canonical(std::string_view text);

  // Distinct pitch classes of the tones, in tone order; the bass is not added.
  static std::vector<PitchClass> pitch_classes(const ChordSymbol& chord);
  // Distinct pitch classes of the chord's shell (the reduced voicing tones).
  static std::vector<PitchClass> shell_pitch_classes(const ChordSymbol& chord);

  friend bool operator==(const ChordSymbol&, const ChordSymbol&) = default;
};

struct CanonicalChord {
  std::string text;
  const ChordQualityEntry* entry = nullptr;  // a row of chord_quality_table()
  PitchClass root = 0;
  PitchClass bass = kNoBass;
};

}  // namespace qz::harmony
