#pragma once
// Pitch names: reading the root and bass names that users type (flats,
// sharps, the Unicode accidentals) and writing the canonical sharp names.

#include <cstdint>
#include <string_view>
#include <utility>

#include "base/result.hpp"
#include "harmony-core/chord/chord_error.hpp"

namespace qz::harmony {

// A pitch class 0 to 11 (C = 0); 12 in a bass field means no slash bass.
using PitchClass = std::uint8_t;
inline constexpr PitchClass kNoBass = 12;

}  // namespace qz::harmony

namespace qz::harmony::pitch {

// "C", "C#", ... "B"; sharps only. Values above 11 are read modulo 12.
std::string_view pitch_name(PitchClass pitch_class) noexcept;

// Reads the whole text (trimmed) as one pitch name: "Bb", "b♭", "E#", "Cb".
// Failure is InvalidRoot carrying the text as given.
[[nodiscard]] Result<PitchClass, ChordError> pitch_class_of_name(std::string_view text);

// Splits a leading pitch name (a letter A..G and at most one accidental) off
// the trimmed text: returns (root text, remainder). The remainder is a view
// into `text`, not trimmed.
[[nodiscard]] Result<std::pair<std::string_view, std::string_view>, ChordError> parse_pitch_name(std::string_view text);

}  // namespace qz::harmony::pitch
