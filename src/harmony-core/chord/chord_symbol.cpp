/*
 * Turns chord text into a root, an optional slash bass and a quality, and derives pitch classes
 * from the result. ChordSymbol::parse tries the strict grammar and falls back to the canonical
 * one, whose error is the one a caller sees. The strict path takes its tones from ChordQuality;
 * the canonical path takes them from a table row and then picks a primary quality to stand for it.
 * The shell lookup may parse the stored spelling again, so that text has to stay readable by the
 * canonical grammar.
 */
#include "harmony-core/chord/chord_symbol.hpp"

#include <algorithm>
#include <optional>

#include "base/utf8.hpp"

namespace qz::harmony {
namespace {

struct Spelling {
  std::string_view text;
  std::uint8_t index;
};

// Lower-case spellings of the strict grammar.
constexpr Spelling kStrictSpellings[] = {
    {"maj", 0},    {"major", 0},   {"m", 1},       {"min", 1},       {"minor", 1},    {"7", 2},        {"dom7", 2},
    {"maj7", 3},   {"ma7", 3},     {"major7", 3},  {"\u03947", 3},   {"\u25B37", 3},  {"m7", 4},       {"min7", 4},
    {"minor7", 4}, {"mmaj7", 5},   {"minmaj7", 5}, {"minmajor7", 5}, {"m\u03947", 5}, {"m\u25B37", 5}, {"m7b5", 6},
    {"\u00F8", 6}, {"\u00F87", 6}, {"halfdim", 6}, {"half-dim", 6},  {"dim7", 7},     {"\u00B07", 7},  {"dim", 8},
    {"\u00B0", 8}, {"aug", 9},     {"+", 9},       {"sus2", 10},     {"sus4", 11},    {"sus", 11},     {"7sus4", 12},
    {"7sus", 12},  {"sus7", 12},   {"add9", 13},   {"6", 14},        {"m6", 15},      {"min6", 15},    {"minor6", 15},
    {"9", 16},     {"maj9", 17},   {"ma9", 17},    {"major9", 17},   {"m9", 18},      {"min9", 18},    {"minor9", 18},
    {"11", 19},    {"13", 20},
};

// The mark must match the whole quality, and the suffix must be spelled exactly as in the
// canonical table, which is searched with it next.
struct Mark {
  std::string_view mark;
  std::string_view suffix;
};

// Alternative marks of the canonical grammar, compared case-sensitively.
constexpr Mark kMarks[] = {
    {"M", ""},
    {"maj", ""},
    {"major", ""},
    {"-", "m"},
    {"min", "m"},
    {"minor", "m"},
    {"^", "maj7"},
    {"M7", "maj7"},
    {"^7", "maj7"},
    {"\u03947", "maj7"},
    {"\u25B37", "maj7"},
    {"-7", "m7"},
    {"min7", "m7"},
    {"M6", "6"},
    {"-6", "m6"},
    {"69", "6/9"},
    {"-69", "m6/9"},
    {"M9", "maj9"},
    {"^9", "maj9"},
    {"-9", "m9"},
    {"h", "m7b5"},
    {"h7", "m7b5"},
    {"\u00F8", "m7b5"},
    {"\u00F87", "m7b5"},
    {"-7b5", "m7b5"},
    {"h9", "m9b5"},
    {"o", "dim"},
    {"\u00B0", "dim"},
    {"o7", "dim7"},
    {"\u00B07", "dim7"},
    {"+", "aug"},
    {"2", "sus2"},
    {"sus", "sus4"},
    {"-^7", "mMaj7"},
    {"mmaj7", "mMaj7"},
    {"min^7", "mMaj7"},
    {"-^9", "mMaj9"},
    {"min^11", "mMaj11"},
    {"min^13", "mMaj13"},
    {"M13", "maj13"},
    {"^13", "maj13"},
    {"-11", "m11"},
    {"min13", "m13"},
    {"-b6", "mb6"},
    {"-#5", "m#5"},
    {"min7b6", "m7b6"},
    {"min9b6", "m9b6"},
    {"^7#5", "maj7#5"},
    {"^7#11", "maj7#11"},
    {"^9#11", "maj9#11"},
    {"7sus", "7sus4"},
    {"9sus", "9sus4"},
    {"13sus", "13sus4"},
    {"7b9sus", "7b9sus4"},
    {"7b13sus", "7b13sus4"},
    {"majadd4", "add11"},
    {"minadd4", "madd11"},
};

// Counted in bytes: "minmajor7" is the longest entry at 9. A longer entry in kStrictSpellings
// needs this raised, since it sizes the folding buffer and longer input is refused before the
// lookup.
constexpr std::size_t kLongestStrictSpelling = 9;

std::string spell(PitchClass root, std::string_view suffix, PitchClass bass) {
  std::string text;
  text.reserve(2 + suffix.size() + 3);
  text += pitch::pitch_name(root);
  text += suffix;
  if (bass != kNoBass) {
    text += '/';
    text += pitch::pitch_name(bass);
  }
  return text;
}

std::optional<std::uint8_t> strict_quality(std::string_view quality) {
  // Capital M means major only in these four exact forms. They are tested before folding, which
  // would turn "M7" into "m7" and give index 4 instead of 3. "M7b5" is not among them, so it folds
  // to "m7b5" and gives 6.
  if (quality.empty() || quality == "M") return 0;
  if (quality == "M6") return 14;
  if (quality == "M7") return 3;
  if (quality == "M9") return 17;
  if (quality.size() > kLongestStrictSpelling) return std::nullopt;
  char lower[kLongestStrictSpelling];
  for (std::size_t i = 0; i < quality.size(); ++i) {
    const char c = quality[i];
    // Only ASCII letters are folded; the bytes of signs such as the triangle pass through
    // unchanged and still match.
    lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  const std::string_view folded(lower, quality.size());
  for (const Spelling& spelling : kStrictSpellings) {
    if (spelling.text == folded) return spelling.index;
  }
  return std::nullopt;
}

// Takes text already trimmed of white space.
std::optional<ChordSymbol> parse_strict(std::string_view trimmed) {
  if (trimmed.empty()) return std::nullopt;
  std::string_view head = trimmed;
  PitchClass bass = kNoBass;
  // The first slash splits off the bass, so "C6/9" fails here because "9" is no note name. An
  // empty result is no error yet, merely the signal to try the canonical grammar.
  if (const std::size_t slash = trimmed.find('/'); slash != std::string_view::npos) {
    const std::string_view bass_text = base::utf8::trim(trimmed.substr(slash + 1));
    if (bass_text.empty()) return std::nullopt;
    const auto bass_class = pitch::pitch_class_of_name(bass_text);
    if (!bass_class) return std::nullopt;
    bass = *bass_class;
    head = base::utf8::trim(trimmed.substr(0, slash));
  }
  const auto split = pitch::parse_pitch_name(head);
  if (!split) return std::nullopt;
  const auto root = pitch::pitch_class_of_name(split->first);
  if (!root) return std::nullopt;
  const auto quality = strict_quality(base::utf8::trim(split->second));
  if (!quality) return std::nullopt;
  const auto tones = ChordQuality::tones(*quality);
  return ChordSymbol{spell(*root, ChordQuality::suffix(*quality), bass),
                     std::vector<std::uint8_t>(tones.begin(), tones.end()), *root, bass, *quality};
}

bool contains(std::span<const std::uint8_t> tones, std::uint8_t tone) {
  return std::find(tones.begin(), tones.end(), tone) != tones.end();
}

// The primary quality that stands for a row of the canonical table.
std::uint8_t nearest_primary(std::span<const std::uint8_t> tones) {
  for (std::uint8_t index = 0; index < ChordQuality::kCount; ++index) {
    if (std::ranges::equal(ChordQuality::tones(index), tones)) return index;
  }
  const auto has = [&](std::uint8_t tone) { return contains(tones, tone); };
  // From here the order decides. The test for 3, 6 and 10 comes before the one for 3 and 10, which
  // would otherwise take its rows.
  if (has(3) && has(6) && has(10)) return 6;
  if (has(3) && has(11)) return 5;
  if (has(3) && has(10)) return 4;
  if (has(3)) return 1;
  if (has(11)) return 3;
  // A suspended fourth is 5, while an eleventh is 17 and does not count. 0 5 7 10 14 gives 12, but
  // 0 2 7 10 has no 5 and falls to 2.
  if (has(5) && !has(4) && has(10)) return 12;
  if (has(10)) return 2;
  return 0;
}

// Reduces each tone modulo 12 and keeps the first of those that coincide, so tone order survives.
// With root 9, the tones 0 3 7 10 give 9 0 4 7.
template <class Tones>
std::vector<PitchClass> distinct_classes(PitchClass root, const Tones& tones) {
  std::vector<PitchClass> classes;
  classes.reserve(tones.size());
  for (const std::uint8_t tone : tones) {
    const auto pc = static_cast<PitchClass>((root + tone) % 12);
    if (std::find(classes.begin(), classes.end(), pc) == classes.end()) classes.push_back(pc);
  }
  return classes;
}

// Takes text already trimmed of white space.
Result<CanonicalChord, ChordError> canonical_of_trimmed(std::string_view trimmed) {
  std::string cleaned;
  cleaned.reserve(trimmed.size());
  // A parenthesis right after the root letter opens the alterations, so the
  // accidental inside it belongs to the quality: "C(b5)" is C with a flat
  // fifth, never B with a fifth.
  bool paren_after_letter = false;
  for (std::size_t i = 0; i < trimmed.size();) {
    if (trimmed.substr(i, 3) == "\u266D") {
      cleaned += 'b';
      i += 3;
    } else if (trimmed.substr(i, 3) == "\u266F") {
      cleaned += '#';
      i += 3;
    } else {
      const char c = trimmed[i++];
      if (c != '(' && c != ')' && c != ',' && c != ' ') {
        cleaned += c;
      } else if (c == '(' && cleaned.size() == 1) {
        // The size is that of the cleaned text, so "C (addb9)" sets the flag too, while in
        // "Bb(add#11)" two characters already stand and the flat stays with the root.
        paren_after_letter = true;
      }
    }
  }
  auto split = pitch::parse_pitch_name(cleaned);
  if (!split) return std::unexpected(split.error());
  if (paren_after_letter && split->first.size() > 1) {
    // "C(b5)" was cleaned to "Cb5" and split as "Cb" and "5"; this gives "C" and "b5" instead.
    // Both are views into cleaned, which must not change from here on.
    split->second = std::string_view(cleaned).substr(1);
    split->first = std::string_view(cleaned).substr(0, 1);
  }
  const auto root = pitch::pitch_class_of_name(split->first);
  if (!root) return std::unexpected(root.error());

  std::string_view quality = split->second;
  PitchClass bass = kNoBass;
  // The last slash is tried, and only a note name after it makes a bass. "6/9" keeps its slash as
  // part of the quality, and "6/9/G" loses just the "/G".
  if (const std::size_t slash = quality.rfind('/'); slash != std::string_view::npos) {
    if (const auto bass_class = pitch::pitch_class_of_name(quality.substr(slash + 1))) {
      bass = *bass_class;
      quality = quality.substr(0, slash);
    }
  }
  std::string_view suffix = quality;
  for (const Mark& mark : kMarks) {
    if (mark.mark == quality) {
      suffix = mark.suffix;
      break;
    }
  }
  for (const ChordQualityEntry& entry : chord_quality_table()) {
    if (entry.suffix == suffix) return CanonicalChord{spell(*root, entry.suffix, bass), &entry, *root, bass};
  }
  // Quotes the cleaned quality without its bass, copied because the view ends with this function.
  return std::unexpected(ChordError{ChordErrorKind::UnsupportedChordQuality, std::string(quality)});
}

}  // namespace

Result<CanonicalChord, ChordError> ChordSymbol::canonical(std::string_view text) {
  return canonical_of_trimmed(base::utf8::trim(text));
}

Result<ChordSymbol, ChordError> ChordSymbol::parse(std::string_view text) {
  // Trimmed once for both grammars.
  const std::string_view trimmed = base::utf8::trim(text);
  if (auto strict = parse_strict(trimmed)) return std::move(*strict);
  auto canonical = canonical_of_trimmed(trimmed);
  if (!canonical) return std::unexpected(std::move(canonical.error()));
  const auto tones = canonical->entry->tones;
  // The quality only approximates the chord here: C5 keeps its tones 0 7 but gets quality 0.
  return ChordSymbol{std::move(canonical->text), std::vector<std::uint8_t>(tones.begin(), tones.end()), canonical->root,
                     canonical->bass, nearest_primary(tones)};
}

std::vector<PitchClass> ChordSymbol::pitch_classes(const ChordSymbol& chord) {
  return distinct_classes(chord.root, chord.tones);
}

std::vector<PitchClass> ChordSymbol::shell_pitch_classes(const ChordSymbol& chord) {
  // Tones that differ from those of the primary quality mean the chord came from a table row with
  // a shell of its own. ChordSymbol keeps no pointer to the row, so it is found again through the
  // text. C6/9 has quality 0 but five tones and takes this path.
  if (!std::ranges::equal(chord.tones, ChordQuality::tones(chord.quality))) {
    if (const auto canonical = ChordSymbol::canonical(chord.text)) {
      return distinct_classes(chord.root, canonical->entry->shell);
    }
  }
  // These shells drop the fifth and keep the third, or the fourth of a suspended chord, with the
  // seventh. The extended ones add just their top tone, so the thirteenth leaves out 14 and 17.
  static constexpr std::uint8_t kSeventh[] = {0, 4, 10};
  static constexpr std::uint8_t kMajor7[] = {0, 4, 11};
  static constexpr std::uint8_t kMinor7[] = {0, 3, 10};
  static constexpr std::uint8_t kMinorMajor7[] = {0, 3, 11};
  static constexpr std::uint8_t kSeventhSus4[] = {0, 5, 10};
  static constexpr std::uint8_t kNinth[] = {0, 4, 10, 14};
  static constexpr std::uint8_t kMajor9[] = {0, 4, 11, 14};
  static constexpr std::uint8_t kMinor9[] = {0, 3, 10, 14};
  static constexpr std::uint8_t kEleventh[] = {0, 4, 10, 17};
  static constexpr std::uint8_t kThirteenth[] = {0, 4, 10, 21};
  std::span<const std::uint8_t> shell;
  switch (chord.quality) {
    case 2: shell = kSeventh; break;
    case 3: shell = kMajor7; break;
    case 4: shell = kMinor7; break;
    case 5: shell = kMinorMajor7; break;
    case 12: shell = kSeventhSus4; break;
    case 16: shell = kNinth; break;
    case 17: shell = kMajor9; break;
    case 18: shell = kMinor9; break;
    case 19: shell = kEleventh; break;
    case 20: shell = kThirteenth; break;
    default: return distinct_classes(chord.root, chord.tones);
  }
  return distinct_classes(chord.root, shell);
}

}  // namespace qz::harmony
