/*
 * Converts between the pitch names users type and pitch classes. parse_pitch_name cuts a root off
 * the front of a longer text by its characters alone, while pitch_class_of_name folds one complete
 * name to ASCII capitals and looks it up in a fixed table. Writing goes through a sharps-only
 * array, so "Db" reads as 1 and is written back as "C#".
 */
#include "harmony-core/note/pitch.hpp"

#include <array>
#include <string>

#include "base/utf8.hpp"

namespace qz::harmony::pitch {
namespace {

constexpr std::array<std::string_view, 12> kNames = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

struct NameEntry {
  std::string_view name;
  PitchClass pitch_class;
};

// Keys are in folded form, where a flat is a capital B: "BB" is B flat. "CB" and "B#" cross the
// octave and give 11 and 0.
constexpr std::array<NameEntry, 21> kAccepted = {{
    {"C", 0},  {"D", 2},  {"E", 4},  {"F", 5},  {"G", 7},   {"A", 9},   {"B", 11},
    {"B#", 0}, {"C#", 1}, {"DB", 1}, {"D#", 3}, {"EB", 3},  {"FB", 4},  {"E#", 5},
    {"F#", 6}, {"GB", 6}, {"G#", 8}, {"AB", 8}, {"A#", 10}, {"BB", 10}, {"CB", 11},
}};

constexpr char32_t kFlatSign = U'\u266D';
constexpr char32_t kSharpSign = U'\u266F';

constexpr char ascii_upper(char32_t c) noexcept {
  return static_cast<char>(c >= U'a' && c <= U'z' ? c - U'a' + U'A' : c);
}

ChordError invalid_root(std::string_view text) { return {ChordErrorKind::InvalidRoot, std::string(text)}; }

}  // namespace

// The modulo keeps the index in range, so kNoBass (12) comes out as "C" and can't be told from a
// real C here.
std::string_view pitch_name(PitchClass pitch_class) noexcept { return kNames[pitch_class % 12]; }

Result<PitchClass, ChordError> pitch_class_of_name(std::string_view text) {
  std::string_view rest = base::utf8::trim(text);
  // Every accepted name is at most two ASCII letters long after folding, so
  // anything longer or outside ASCII fails without building a string.
  char folded[2] = {};
  std::size_t count = 0;
  bool first = true;
  while (!rest.empty()) {
    const auto decoded = base::utf8::decode(rest);
    // The count is tested before a third character could be written past the two-byte buffer.
    if (!decoded || count == 2) return std::unexpected(invalid_root(text));
    char32_t c = decoded->scalar;
    rest.remove_prefix(decoded->length);
    // A leading accidental sign is left unfolded, so "♭B" fails the ASCII check below and is not
    // read as "BB".
    if (!first) {
      if (c == kFlatSign) c = U'B';
      if (c == kSharpSign) c = U'#';
    }
    first = false;
    if (c >= 0x80) return std::unexpected(invalid_root(text));
    folded[count++] = ascii_upper(c);
  }
  const std::string_view name(folded, count);
  for (const NameEntry& entry : kAccepted) {
    if (entry.name == name) return entry.pitch_class;
  }
  // Blank text also ends here: the name is empty and matches no entry.
  return std::unexpected(invalid_root(text));
}

Result<std::pair<std::string_view, std::string_view>, ChordError> parse_pitch_name(std::string_view text) {
  const std::string_view trimmed = base::utf8::trim(text);
  if (trimmed.empty()) return std::unexpected(ChordError{ChordErrorKind::InvalidChordName, std::string(text)});
  const char letter = ascii_upper(static_cast<unsigned char>(trimmed[0]));
  // The first byte of a multi-byte character is also outside A to G, whether char is signed or
  // not.
  if (letter < 'A' || letter > 'G') return std::unexpected(invalid_root(trimmed));
  std::size_t root_length = 1;
  if (const auto second = base::utf8::decode(trimmed.substr(1))) {
    const char32_t c = second->scalar;
    // Takes one accidental at most: "Bb7" splits into "Bb" and "7", while "C##" leaves the second
    // "#" in the remainder.
    if (c == U'#' || c == U'b' || c == U'B' || c == kFlatSign || c == kSharpSign) root_length += second->length;
  }
  return std::pair{trimmed.substr(0, root_length), trimmed.substr(root_length)};
}

}  // namespace qz::harmony::pitch
