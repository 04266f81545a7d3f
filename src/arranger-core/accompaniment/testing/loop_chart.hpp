#pragma once
// The opening loop "Cmaj7 | Am7 | Dm7 G7 | Cmaj7" repeated over a number of
// bars in one section of 4/4, as the player writes it: the chart the
// composer's benchmarks and counting tests compose at every length.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "sequencer-core/model/song.hpp"

namespace qz::arranger::testing {

inline constexpr std::uint64_t kLoopBar = 3840;  // 4/4 at 960 ticks per quarter

inline sequencer::Song loop_chart(std::uint64_t bars, float tempo) {
  sequencer::Song song = sequencer::Song::four_chord_session({"C", "C", "C", "C"}, tempo).value();
  const sequencer::SongChord shape = song.chords.front();
  song.chords.clear();
  const auto add = [&](std::string_view symbol, std::uint64_t start, std::uint64_t length) {
    sequencer::SongChord c = shape;
    c.id = "chord-" + std::to_string(song.chords.size() + 1);
    (void)c.set_symbol_text(symbol);
    c.start_tick = start;
    c.length_ticks = length;
    song.chords.push_back(std::move(c));
  };
  for (std::uint64_t b = 0; b < bars; ++b) {
    if (b % 4 == 2) {
      add("Dm7", b * kLoopBar, kLoopBar / 2);
      add("G7", b * kLoopBar + kLoopBar / 2, kLoopBar / 2);
    } else {
      add(b % 4 == 1 ? "Am7" : "Cmaj7", b * kLoopBar, kLoopBar);
    }
  }
  song.length_ticks = song.sections.front().end_tick = bars * kLoopBar;
  return song;
}

}  // namespace qz::arranger::testing
