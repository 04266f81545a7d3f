#pragma once
// Catalog reachability admission: the gate between the catalog bass
// composer and the fretboard solver. A catalog bass line is accepted only
// when a player of the style's bass kind could play it at the fastest tempo
// the song may be planned for and at the tempo it is played, keeping the
// written contour (octaves, passing motion, approach resolutions). On
// success the caller's events are replaced by the realised ones.
//
// Flows in: the song, the bass kind, the written bass events, a
// maximum-tempo reference, the planning ceiling and the playability limits.
// Flows out: an admission record (none for a synth bass) or a
// `BassReachabilityError`; nothing is changed on failure. Pure, on the
// composing thread.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "arranger-core/model/bass_codes.hpp"
#include "arranger-core/model/catalog_reachability_error.hpp"
#include "arranger-core/model/fretboard_error.hpp"
#include "arranger-core/model/fretboard_reachability.hpp"
#include "arranger-core/model/part_event.hpp"
#include "base/result.hpp"
#include "sequencer-core/model/song.hpp"

namespace qz::arranger {

// The playability limits of a bass line. In each hand set the mode field is
// unused (the pick flag decides it) and `octave_displacement` is the set's
// own mode byte.
struct PlayabilityLimits {
  std::uint16_t phrase_release_ms = 0;
  FretboardLimits electric;
  FretboardLimits acoustic;
  std::uint8_t retained_gate_percent = 100;
};

inline constexpr std::uint8_t kNoPhysicalInstrument = 2;

struct BassHandLimits {
  FretboardLimits limits;  // `mode` follows the pick flag
  std::uint8_t pick = 0;
  std::uint8_t mode = 0;  // the set's mode byte; 2 for a synth bass
};

struct AdmissionRecord {
  FretboardSolution solution;  // note references are written-event indices
  std::vector<std::uint64_t> changed_pitches;
  BassHandLimits limits;
};

struct ContourViolation {
  std::string_view rule;
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  std::uint8_t interval = 0;
};

namespace playability {

[[nodiscard]] Result<BassHandLimits, BassReachabilityError> bass_hand_limits(BassKind kind,
                                                                             const std::vector<PartEvent>& events,
                                                                             const PlayabilityLimits& limits);

[[nodiscard]] Result<FretboardSolution, FretboardPlanError> solve_bass_fretboard(const BassHandLimits& limits,
                                                                                 const sequencer::Song& song,
                                                                                 std::vector<PartEvent>& events,
                                                                                 float tempo, std::uint16_t release_ms,
                                                                                 std::uint8_t gate_percent);

// The same, remembering in `memo` for the line's other searches.
[[nodiscard]] Result<FretboardSolution, FretboardPlanError> solve_bass_fretboard(
    const BassHandLimits& limits, const sequencer::Song& song, std::vector<PartEvent>& events, float tempo,
    std::uint16_t release_ms, std::uint8_t gate_percent, reachability::FretboardSearchMemo& memo);

}  // namespace playability

namespace admission {

[[nodiscard]] Result<std::optional<std::pair<FretboardSolution, BassHandLimits>>, BassReachabilityError>
check_bass_reachability(const sequencer::Song& song, BassKind kind, std::vector<PartEvent>& events, float tempo,
                        const PlayabilityLimits& limits);

// The same, remembering in `memo` for the line's other searches.
[[nodiscard]] Result<std::optional<std::pair<FretboardSolution, BassHandLimits>>, BassReachabilityError>
check_bass_reachability(const sequencer::Song& song, BassKind kind, std::vector<PartEvent>& events, float tempo,
                        const PlayabilityLimits& limits, reachability::FretboardSearchMemo& memo);

std::optional<ContourViolation> classify_bass_motion(const std::vector<PartEvent>& written,
                                                     const std::vector<PartEvent>& solved,
                                                     const FretboardSolution& solution);

[[nodiscard]] Result<std::optional<AdmissionRecord>, BassReachabilityError> admit_catalog_reachability_owned(
    const sequencer::Song& song, BassKind kind, std::vector<PartEvent>& events, float max_tempo,
    const PlayabilityLimits& limits);

}  // namespace admission

namespace catalog_reachability {

// The written events at `positions` with the pitches of `realised` (pair by
// pair, up to the shorter list); an acoustic line plays picked notes as
// finger notes. Every position lies inside `written`.
std::vector<PartEvent> collect_admitted_candidates(const std::vector<std::uint64_t>& positions,
                                                   const std::vector<PartEvent>& realised,
                                                   const std::vector<PartEvent>& written, BassKind kind);

[[nodiscard]] Result<std::optional<AdmissionRecord>, BassReachabilityError> admit(
    const sequencer::Song& song, BassKind kind, std::vector<PartEvent>& written,
    const std::vector<PartEvent>& reference, float max_tempo, const PlayabilityLimits& limits);

// The same admission of a song the caller checked: its searches do not
// check it again.
[[nodiscard]] Result<std::optional<AdmissionRecord>, BassReachabilityError> admit(
    const limits::CheckedSong& song, BassKind kind, std::vector<PartEvent>& written,
    const std::vector<PartEvent>& reference, float max_tempo, const PlayabilityLimits& limits);

}  // namespace catalog_reachability

}  // namespace qz::arranger
