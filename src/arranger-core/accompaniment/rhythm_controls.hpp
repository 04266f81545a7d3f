#pragma once
// Played rhythm controls: the bass and drum playback instructions of a song
// admitted against the ordinary plan. Nothing is composed anew: a played
// bass strike borrows the captured root (or slash-bass) attack of its
// chord, a played drum strike the coherent drum entry of its source bar,
// and the result must stay playable under the hand limits and the drum-kit
// profile. The admitted parts and what they were admitted against are kept
// as a `RhythmCapture`, which validation admits again from scratch
// (`rhythm_capture::check_capture_schema`).
//
// Flows in: a song, a plan (or a stored capture) and `RhythmControls`.
// Flows out: the performed events with their origins, or a
// `RhythmControlError`. Pure; on the preparation worker.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "arranger-core/accompaniment/accompaniment.hpp"
#include "arranger-core/model/captures.hpp"
#include "arranger-core/model/drum_kit.hpp"
#include "arranger-core/model/fretboard_reachability.hpp"
#include "arranger-core/model/part_event.hpp"
#include "arranger-core/model/rhythm_control_error.hpp"
#include "base/result.hpp"
#include "sequencer-core/model/song.hpp"
#include "sequencer-core/timing/instructions.hpp"

namespace qz::arranger {

// The most events one played part may hold, captured or admitted.
inline constexpr std::size_t kMaxRhythmEvents = 65536;

// One entry of an admitted part: the event, the captured event it was
// taken from and whether a played control made it (1) or it was kept (0).
struct AdmittedEvent {
  PartEvent event;
  std::uint64_t origin = 0;
  std::uint8_t required = 0;

  friend bool operator==(const AdmittedEvent&, const AdmittedEvent&) = default;
};

struct RhythmAdmission {
  std::vector<PartEvent> bass_events;
  std::vector<PartEvent> drum_events;
  std::vector<std::uint64_t> bass_origins;
  std::vector<std::uint64_t> drum_origins;
  std::vector<std::uint64_t> omitted_bass;  // origins of optional events the hands could not play
  std::vector<std::uint64_t> omitted_drums;
  std::optional<FretboardSolution> bass_solution;
  std::optional<DrumKitPlan> drum_plan;
  std::vector<sequencer::PlaybackInstruction> instructions;  // the Bass and Drums ones, normalised

  friend bool operator==(const RhythmAdmission&, const RhythmAdmission&) = default;
};

struct PreparedRhythm {
  RhythmAdmission admission;
  std::optional<RhythmCapture> capture;
};

// What the playability step leaves out and how it plays the rest.
struct RhythmPlayability {
  std::vector<std::uint64_t> omitted_bass;
  std::vector<std::uint64_t> omitted_drums;
  std::optional<FretboardSolution> bass_solution;
  std::optional<DrumKitPlan> drum_plan;
};

namespace rhythm_controls {

[[nodiscard]] Result<PreparedRhythm, RhythmControlError> prepare_from_capture(const sequencer::Song& song,
                                                                              const Accompaniment& plan,
                                                                              const RhythmControls& controls);

// The whole admission of bass and drum controls.
[[nodiscard]] Result<RhythmAdmission, RhythmControlError> admit_bass_controls(const OrdinarySource& source,
                                                                              const RhythmControls& controls);

[[nodiscard]] Result<std::vector<AdmittedEvent>, RhythmControlError> admit_drum_controls(
    const OrdinarySource& source, std::span<const sequencer::PlaybackInstruction> drums);

// The playability step; the admitted lists are replaced by what is played.
[[nodiscard]] Result<RhythmPlayability, RhythmControlError> admit_rhythm_controls(const sequencer::Song& song,
                                                                                  const RhythmControls& controls,
                                                                                  std::vector<AdmittedEvent>& bass,
                                                                                  std::vector<AdmittedEvent>& drums,
                                                                                  bool bass_played, bool drums_played);

// The preferred captured attack of a chord: a non-octave before an octave,
// then an accented one, then the earliest. Updates the entry in place; an
// absent entry is the caller's to insert.
void prefer_chord_event(std::map<std::string, std::pair<std::uint64_t, PartEvent>>& preferred, std::uint64_t position,
                        const PartEvent& candidate);

}  // namespace rhythm_controls

namespace admission {

[[nodiscard]] Result<void, RhythmControlError> check_control_tempo_ceiling(const RhythmControls& controls,
                                                                           const OrdinarySource& source);

}  // namespace admission

namespace rhythm_capture {

[[nodiscard]] Result<void, RhythmControlError> check_captured_events(const OrdinarySource& source);

// Admits the capture again; its bindings must be reproduced exactly.
[[nodiscard]] Result<PreparedRhythm, RhythmControlError> check_capture_schema(const RhythmCapture& capture);

// The current song still is the captured one (title and schema version
// aside), and the capture admits again.
[[nodiscard]] Result<void, RhythmControlError> check_song_unchanged(const RhythmCapture& capture,
                                                                    const sequencer::Song& song);

}  // namespace rhythm_capture

}  // namespace qz::arranger
