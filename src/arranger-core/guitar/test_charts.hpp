#pragma once
// Charts for the guitar tests: 4/4 at 960 ticks per quarter, one bar a chord
// unless a test places its chords itself.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "arranger-core/style/registry.hpp"
#include "harmony-core/chord/chord_symbol.hpp"
#include "sequencer-core/model/song.hpp"

namespace qz::arranger::guitar_testing {

inline constexpr Tick kBar = 3840;  // 4/4 at 960 ticks per quarter

inline const StyleManifest& style(std::string_view id) { return **registry::shared_registry().lookup(id); }

// A chord of the song model from its symbol; "N.C." is the labelled no-chord.
inline sequencer::SongChord chord(std::string id, std::string_view symbol, Tick start, Tick length) {
  sequencer::SongChord c;
  c.id = std::move(id);
  c.start_tick = start;
  c.length_ticks = length;
  if (symbol == "N.C.") {
    c.symbol = "N.C.";
    c.quality = sequencer::kLabelledChordCode;
  } else {
    const auto parsed = qz::harmony::ChordSymbol::parse(symbol);
    EXPECT_TRUE(parsed.has_value()) << symbol;
    c.symbol = parsed->text;
    c.root = parsed->root;
    c.bass = parsed->bass;
    c.quality = sequencer::chord_quality_code(parsed->quality);
  }
  return c;
}

// One bar per chord ("chord-1", "chord-2", ...) and one section over the
// whole chart.
inline sequencer::Song chart(const std::vector<std::string>& symbols, float tempo = 100.0f) {
  sequencer::Song song;
  for (std::size_t n = 0; n < symbols.size(); ++n) {
    song.chords.push_back(chord("chord-" + std::to_string(n + 1), symbols[n], n * kBar, kBar));
  }
  song.sections.push_back(sequencer::SongSection{"section-a", "A", 0, symbols.size() * kBar, 1.0f, 10});
  song.length_ticks = symbols.size() * kBar;
  song.tempo_bpm = tempo;
  return song;
}

}  // namespace qz::arranger::guitar_testing
