#pragma once
// Small hand-written charts for the catalog composition tests.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "arranger-core/style/manifest.hpp"
#include "arranger-core/style/registry.hpp"
#include "base/check.hpp"
#include "sequencer-core/model/song.hpp"

namespace qz::arranger::testing {

struct ChordAt {
  std::string_view symbol;
  std::uint64_t start;
  std::uint64_t length;
};

// A one-section chart ("A", kind 0 unless given) of the given meter; chord
// ids are "c0", "c1", ...
inline sequencer::Song chart(std::uint8_t numerator, std::uint8_t denominator, std::uint16_t ticks_per_quarter,
                             std::uint64_t length, std::vector<ChordAt> chords, std::uint8_t section_kind = 0) {
  sequencer::Song song;
  song.title = "test";
  song.time_signature = {numerator, denominator};
  song.ticks_per_quarter = ticks_per_quarter;
  song.length_ticks = length;
  song.sections.push_back({"A", "Verse", 0, length, 1.0f, section_kind});
  for (std::size_t i = 0; i < chords.size(); ++i) {
    sequencer::SongChord chord;
    chord.id = "c" + std::to_string(i);
    chord.symbol = std::string(chords[i].symbol);
    chord.start_tick = chords[i].start;
    chord.length_ticks = chords[i].length;
    song.chords.push_back(std::move(chord));
  }
  return song;
}

// The built-in style of a sub-genre code.
inline const StyleManifest& builtin_style(std::uint8_t code) {
  for (const StyleManifest& m : registry::builtin_manifests()) {
    if (m.catalogRecipe && static_cast<std::uint8_t>(*m.catalogRecipe) == code) return m;
  }
  QZ_UNREACHABLE("every sub-genre has a built-in style");
}

// A built-in style with a plain engine: full intensities, no feel, pattern 0.
inline StyleManifest plain_style(std::uint8_t code) {
  StyleManifest m = builtin_style(code);
  m.engine.grooveFeel.reset();
  m.engine.drumIntensity = 1.0f;
  m.engine.bassIntensity = 1.0f;
  m.engine.drum_pattern = 0;
  m.engine.bass_pattern = 0;
  return m;
}

}  // namespace qz::arranger::testing
