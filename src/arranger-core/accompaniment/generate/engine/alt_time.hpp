#pragma once
// ALT TIME: half or double time without touching the chart. The musical
// clock of the song is rescaled (ticks and tempo together, so every chord
// keeps its length in seconds), the band is composed on the rescaled song
// and its events are carried back onto the chart's own timeline.
//
// Flows in: the ALT TIME mode byte (0 off, 1 half time, 2 double time) and a
// song or tick values. Flows out: scaled values, a new song, or mapped
// spans; refusals are `AccompanimentError`s. Pure, on the composing thread.

#include <cstdint>
#include <utility>

#include "arranger-core/model/errors.hpp"
#include "base/result.hpp"
#include "sequencer-core/model/song.hpp"

namespace qz::arranger::alt_time {

inline constexpr std::uint8_t kOff = 0;
inline constexpr std::uint8_t kHalfTime = 1;
inline constexpr std::uint8_t kDoubleTime = 2;

// 1.0, 0.5 or 2.0 (any other mode counts as off).
float tempo_factor(std::uint8_t mode) noexcept;

[[nodiscard]] Result<std::uint64_t, AccompanimentError> scale_ticks(std::uint8_t mode, std::uint64_t ticks);

// A rescaled copy; the input is never changed.
[[nodiscard]] Result<sequencer::Song, AccompanimentError> apply_alt_time(std::uint8_t mode,
                                                                         const sequencer::Song& song);

// An event composed on the rescaled song, back on the unscaled timeline of
// `song_length` ticks: (start, length), starting inside the song, length >= 1.
std::pair<std::uint64_t, std::uint64_t> map_event_span(std::uint8_t mode, std::uint64_t start, std::uint64_t length,
                                                       std::uint64_t song_length) noexcept;

}  // namespace qz::arranger::alt_time
