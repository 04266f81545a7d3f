/*
 * Rescales a song's ticks and tempo for half or double time and maps composed events back to the
 * original timeline. The two directions treat bad values differently: scaling a song is exact or
 * refused, while mapping an event rounds, saturates and clamps so that it can't fail.
 */
#include "arranger-core/accompaniment/generate/engine/alt_time.hpp"

#include <algorithm>
#include <limits>

#include "arranger-core/playability/limits/limits.hpp"

namespace qz::arranger::alt_time {
namespace {

// Doubling a tick value at or above 2^63 no longer fits in 64 bits.
constexpr std::uint64_t kTopBit = std::uint64_t{1} << 63;
constexpr std::uint64_t kMaxTick = std::numeric_limits<std::uint64_t>::max();

Result<void, AccompanimentError> scale_in_place(std::uint8_t mode, std::uint64_t& ticks) {
  auto scaled = scale_ticks(mode, ticks);
  if (!scaled) return std::unexpected(scaled.error());
  ticks = *scaled;
  return {};
}

}  // namespace

// Tempo moves with the ticks: at 480 ticks per quarter, 960 ticks at 120 BPM and 480 ticks at 60
// BPM both last one second.
float tempo_factor(std::uint8_t mode) noexcept {
  switch (mode) {
    case kHalfTime: return 0.5f;
    case kDoubleTime: return 2.0f;
    default: return 1.0f;
  }
}

Result<std::uint64_t, AccompanimentError> scale_ticks(std::uint8_t mode, std::uint64_t ticks) {
  if (mode == kHalfTime) {
    // Halving 7 would truncate to 3 and move the boundary, so odd values are refused.
    if (ticks % 2 != 0) {
      return std::unexpected(AccompanimentError::invalid_generation_options(
          "Half-time would lose a chord or section boundary at this tick resolution"));
    }
    return ticks / 2;
  }
  if (mode == kDoubleTime) {
    if (ticks >= kTopBit) {
      return std::unexpected(AccompanimentError::invalid_generation_options("ALT TIME timeline overflowed"));
    }
    return ticks * 2;
  }
  return ticks;
}

Result<sequencer::Song, AccompanimentError> apply_alt_time(std::uint8_t mode, const sequencer::Song& song) {
  if (auto valid = limits::validate_song(song); !valid) return std::unexpected(valid.error());
  // Only the length, chords and sections are rescaled below, so songs with either list are
  // refused. An unknown mode is refused here too, although its factor is 1.
  if (mode != kOff && (!song.meter_points.empty() || !song.playback_instructions.empty())) {
    return std::unexpected(AccompanimentError::invalid_generation_options(
        "ALT TIME is unavailable for songs with meter maps or playback instructions"));
  }
  sequencer::Song scaled = song;
  if (mode != kOff) scaled.tempo_bpm = song.tempo_bpm * tempo_factor(mode);
  if (auto r = scale_in_place(mode, scaled.length_ticks); !r) return std::unexpected(r.error());
  for (sequencer::SongChord& chord : scaled.chords) {
    if (auto r = scale_in_place(mode, chord.start_tick); !r) return std::unexpected(r.error());
    if (auto r = scale_in_place(mode, chord.length_ticks); !r) return std::unexpected(r.error());
  }
  for (sequencer::SongSection& section : scaled.sections) {
    if (auto r = scale_in_place(mode, section.start_tick); !r) return std::unexpected(r.error());
    if (auto r = scale_in_place(mode, section.end_tick); !r) return std::unexpected(r.error());
  }
  // The scaled song can break limits the input met: 200 BPM doubled is 400, above the allowed 320.
  if (auto valid = limits::validate_song(scaled); !valid) {
    return std::unexpected(
        AccompanimentError::invalid_generation_options("ALT TIME is unavailable: " + message(valid.error())));
  }
  return scaled;
}

std::pair<std::uint64_t, std::uint64_t> map_event_span(std::uint8_t mode, std::uint64_t start, std::uint64_t length,
                                                       std::uint64_t song_length) noexcept {
  // Guards the subtraction, which would wrap around for an empty song.
  const std::uint64_t last = song_length == 0 ? 0 : song_length - 1;
  const std::uint64_t end = length > kMaxTick - start ? kMaxTick : start + length;
  std::uint64_t new_start = 0;
  std::uint64_t new_end = 0;
  if (mode == kHalfTime) {
    new_start = start >= kTopBit ? last : std::min(last, 2 * start);
    new_end = end >= kTopBit ? kMaxTick : 2 * end;
  } else if (mode == kDoubleTime) {
    // Halves rounding up without computing start + 1, which could overflow: 101 gives 101 - 50 =
    // 51. Start and end round alike, so events that touch still touch.
    new_start = std::min(last, start - start / 2);
    new_end = end - end / 2;
  } else {
    new_start = std::min(last, start);
    new_end = end;
  }
  new_end = std::min(new_end, song_length);
  // Rounding or clamping can leave nothing: in double time, start 1 and end 2 both map to 1, and
  // the length becomes 1.
  const std::uint64_t new_length = new_end > new_start ? new_end - new_start : 1;
  return {new_start, new_length};
}

}  // namespace qz::arranger::alt_time
