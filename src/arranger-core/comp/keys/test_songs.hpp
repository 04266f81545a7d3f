#pragma once
// Small charts for the keyboard tests, written by hand: each chord is a
// symbol and a length in ticks, laid end to end in one section.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sequencer-core/model/song.hpp"

namespace qz::arranger::testing {

struct ChartChord {
  const char* symbol;  // "N.C." for a rest
  std::uint64_t length;
};

inline sequencer::Song chart(const std::vector<ChartChord>& chords, rhythm::TimeSignature meter = {4, 4},
                             std::uint16_t ticks_per_quarter = 480, float tempo = 120.0f, std::uint8_t kind = 10) {
  sequencer::Song song;
  song.title = "test";
  song.tempo_bpm = tempo;
  song.time_signature = meter;
  song.ticks_per_quarter = ticks_per_quarter;
  std::uint64_t at = 0;
  int n = 0;
  for (const ChartChord& c : chords) {
    sequencer::SongChord chord;
    chord.id = "chord-" + std::to_string(++n);
    chord.source = "user";
    chord.start_tick = at;
    chord.length_ticks = c.length;
    if (std::string(c.symbol) == "N.C.") {
      chord.symbol = c.symbol;
      chord.quality = sequencer::kLabelledChordCode;
    } else {
      (void)chord.set_symbol_text(c.symbol);
    }
    song.chords.push_back(std::move(chord));
    at += c.length;
  }
  song.length_ticks = at;
  song.sections.push_back(sequencer::SongSection{"A", "A", 0, at, 1.0f, kind});
  return song;
}

// The opening chart: C, Am, F, G, one 4/4 bar each at 960 ticks per quarter, 90 BPM.
inline sequencer::Song opening_chart() { return *sequencer::Song::four_chord_session({"C", "Am", "F", "G"}, 90.0f); }

}  // namespace qz::arranger::testing
