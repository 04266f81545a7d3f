#pragma once
// Touch: the last, deterministic pass over composed bass and drum events.
// Drums get a touch style (velocity and articulation shaping) and, on
// request, accents around chord changes inside a bar; the bass is tied to
// the kick, muted, or let ring into its successor as far as the fretting
// hand's shift allows. No randomness: the result depends only on the song,
// the events, the options and the optional fretboard placement.
//
// Flows in: a song, generation options or a touch style, event lists and
// the hand's fret positions. Flows out: the lists changed in place;
// `apply_touch` also validates the whole plan. Pure, on the composing thread.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "arranger-core/accompaniment/accompaniment.hpp"
#include "arranger-core/model/errors.hpp"
#include "arranger-core/model/generation_options.hpp"
#include "arranger-core/model/part_event.hpp"
#include "base/result.hpp"
#include "sequencer-core/model/song.hpp"

namespace qz::arranger {

// Where the fretting hand is for each bass event (an absent fret: the event
// has no fingering) and how fast it shifts.
struct FretboardPlacement {
  std::vector<std::optional<std::uint8_t>> frets;
  std::uint16_t shift_ms_per_fret = 0;

  friend bool operator==(const FretboardPlacement&, const FretboardPlacement&) = default;
};

// Hand shifts prepared by the caller: (source text, event key) to the
// shift in ticks, and the key of each bass event.
struct PreparedHandShifts {
  std::map<std::pair<std::string, std::uint64_t>, std::uint64_t> shifts;
  std::string source;
  std::vector<std::uint64_t> keys;
};

namespace touch {

inline constexpr std::uint8_t kRingStyle = 3;  // any bass touch above it rings too

void plan_touch(const sequencer::Song& song, const GenerationOptions& options, std::vector<PartEvent>& drums);

[[nodiscard]] Result<void, AccompanimentError> apply_touch(const sequencer::Song& song, Accompaniment& plan,
                                                           const std::optional<FretboardPlacement>& placement);

// `style` is 0..=3; `shifts.keys` holds one key per bass event.
void apply_touch_to_events(const sequencer::Song& song, std::uint64_t offset, std::vector<PartEvent>& bass,
                           std::span<const PartEvent> drums, std::uint8_t style, const PreparedHandShifts& shifts);

}  // namespace touch

}  // namespace qz::arranger
