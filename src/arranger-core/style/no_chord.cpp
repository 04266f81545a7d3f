#include "arranger-core/style/no_chord.hpp"

#include <string_view>

#include "base/utf8.hpp"

namespace qz::arranger::chord {

bool is_no_chord(const sequencer::SongChord& chord) {
  const std::string_view text = base::utf8::trim(chord.symbol);
  constexpr std::string_view kMark = "N.C.";
  if (text.size() != kMark.size()) return false;
  for (std::size_t i = 0; i < kMark.size(); ++i) {
    const char c = text[i] >= 'a' && text[i] <= 'z' ? static_cast<char>(text[i] - 'a' + 'A') : text[i];
    if (c != kMark[i]) return false;
  }
  return chord.quality == sequencer::kLabelledChordCode;
}

bool all_no_chord(std::span<const sequencer::SongChord> chords) {
  for (const sequencer::SongChord& c : chords) {
    if (!is_no_chord(c)) return false;
  }
  return true;
}

}  // namespace qz::arranger::chord
