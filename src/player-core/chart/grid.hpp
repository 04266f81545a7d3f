#pragma once
// The chord chart grid: the one-line chart a user types ("Cmaj7 | Am7 |
// Dm7 G7 | Cmaj7") and the take's tempo become a validated song of 4/4 bars
// at 960 ticks per quarter. A bar holds one to four chords whose lengths
// follow from their count alone; the accompaniment engine only ever sees
// this song. Errors are the plain message texts the interface shows.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "sequencer-core/model/song.hpp"

namespace qz::player::chart {

inline constexpr std::uint16_t kMinTempo = 40;
inline constexpr std::uint16_t kMaxTempo = 220;
inline constexpr std::size_t kMaxChartBytes = 2048;
inline constexpr std::size_t kMaxBars = 32;
inline constexpr std::size_t kMaxChordsPerBar = 4;
inline constexpr std::size_t kMaxChordBytes = 48;

// The grid of the default song.
inline constexpr std::uint64_t kBeatTicks = 960;
inline constexpr std::uint64_t kBarTicks = 4 * kBeatTicks;

[[nodiscard]] Result<sequencer::Song, std::string> parse_chart(std::string_view text, std::uint16_t bpm);

// The chart's length in whole beats of the grid.
inline std::uint64_t length_in_beats(const sequencer::Song& song) noexcept { return song.length_ticks / kBeatTicks; }

}  // namespace qz::player::chart
