#pragma once
// The stroke layer of the catalog guitar: when the right hand strikes and
// how. Every bar lays the source's strum cells over its beat groups, varied
// by a seeded phrase variation, with fills at phrase and section ends; every
// concrete chord span then gets one complete harmonic stroke at or after its
// start. In: a song and the score's source settings. Out: one stroke list
// per concrete chord span. Durations are taken at the planning ceiling, so
// the strokes stay playable at every slower tempo. Pure and deterministic;
// runs on the preparation worker.

#include <cstdint>
#include <optional>
#include <vector>

#include "arranger-core/guitar/lane.hpp"
#include "arranger-core/model/checked_song.hpp"
#include "arranger-core/model/guitar_error.hpp"
#include "arranger-core/model/guitar_score.hpp"
#include "base/result.hpp"
#include "rhythm-core/feel/groove.hpp"
#include "rhythm-core/timing/entry/clock.hpp"
#include "sequencer-core/model/song.hpp"

namespace qz::arranger {

// One right-hand stroke.
struct ScoreStroke {
  Tick tick = 0;
  std::uint8_t stroke = 0;     // 0 all strings, 1 top, 2 middle pair, 3 one string, 4 bass
  std::uint8_t string = 0;     // for code 3: 0 lowest .. 5 highest, scaled onto the voicing
  std::uint8_t direction = 0;  // 0 down, 1 up
  std::uint8_t emphasis = 0;
  std::uint8_t full = 0;  // a complete harmonic stroke: never varied, never dropped for another
  std::uint8_t fill = 0;

  friend bool operator==(const ScoreStroke&, const ScoreStroke&) = default;
};

using StrokeList = std::vector<ScoreStroke>;

struct StrokeLimits {
  static constexpr std::uint64_t kMaxBars = 4096;
};

struct MappedStroke {
  std::uint8_t stroke = 0;
  std::uint8_t string = 0;

  friend bool operator==(MappedStroke, MappedStroke) = default;
};

struct AltPosition {
  bool in_bar = false;
  Tick position = 0;

  friend bool operator==(AltPosition, AltPosition) = default;
};

namespace strokes {

// The song's meter map, required to reach the song's end within 4096 bars.
[[nodiscard]] Result<rhythm::MeterMap, GuitarError> check_physical_meter(const sequencer::Song& song);
// The same requirement on the map the song's check kept.
[[nodiscard]] Result<void, GuitarError> check_physical_meter(const MeteredSong& song);

// One stroke list per chord span that is not "N.C.", in chord order.
[[nodiscard]] Result<std::vector<StrokeList>, GuitarError> build_score_strokes(const sequencer::Song& song,
                                                                               const SourceSettings& settings);
// The same on the song's meter map, which has passed `check_physical_meter`.
[[nodiscard]] Result<std::vector<StrokeList>, GuitarError> build_score_strokes(const rhythm::MeterMap& map,
                                                                               const sequencer::Song& song,
                                                                               const SourceSettings& settings);

// The stroke code and string after the playing-mode mapping.
MappedStroke map_stroke_code(const SourceSettings& settings, std::uint8_t code, std::uint8_t string);

// Offset of a cell at quarter position 0..=3 inside a group of `group`
// ticks; the swing mapping's refusal as text.
[[nodiscard]] Result<Tick, std::string> cell_offset(Tick group, std::uint8_t position, bool dotted, rhythm::Feel feel);

// Where pattern position `x` of `pass` lands in `bar` under the ALT mode.
AltPosition alt_position(const rhythm::BarPiece& bar, std::uint8_t alt_mode, std::uint8_t pass, Tick x);

// Each pulse-group size times the pulse length, in order.
std::vector<Tick> group_lengths_in_ticks(std::vector<std::uint8_t> sizes, Tick pulse);

// The playing mode with the picked pair 6/7 folded onto 4/5; 8 (none) gives 0.
std::uint8_t normalised_mode(std::uint8_t playing_mode);

}  // namespace strokes

namespace lane {

// The stroke lists made instruction-aware: without a lane a copy; with one,
// each concrete chord's strokes outside every lane span plus a full
// accented downstroke at the start of every Hold, Shot or Restrike span that starts
// inside the chord, ordered by tick, one stroke per tick (the first). Lists
// pair with concrete chords in order; surplus lists are dropped.
std::vector<StrokeList> apply_instruction_anchors(const HarmonyLane* lane, const std::vector<StrokeList>& strokes,
                                                  const sequencer::Song& song);

}  // namespace lane

}  // namespace qz::arranger
