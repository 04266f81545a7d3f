#pragma once
// Group oracle: can a bass player of the window's kind play one repair
// window at the pass's tempo, first exactly as written (every note kept and
// accented) and then with the relaxations the repair allows (shorter gates,
// optional ornaments, in the maximum-clock pass octave moves that keep the
// written motion)? The physical test is the catalog reachability admission
// under fixed hand limits. Its second operation turns an admitted
// realisation into pitched projections: where and for how long the solver
// placed every note, the preferred register candidates of the projection.
// Admission failures are results, not errors. Pure, on the composing thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "arranger-core/accompaniment/section_arrangement/bass_repair/repair_records.hpp"
#include "arranger-core/catalog_reachability/admission.hpp"
#include "arranger-core/model/catalog_reachability_error.hpp"
#include "sequencer-core/model/song.hpp"

namespace qz::arranger {

struct SolvedBassNote {
  std::uint64_t position = 0;  // in the window
  std::uint64_t start_tick = 0;
  FingeringCandidate fret;

  friend bool operator==(const SolvedBassNote&, const SolvedBassNote&) = default;
};

// A successful admission: the solved notes and the window positions it
// left out.
struct WindowOutcome {
  std::vector<SolvedBassNote> solved;
  std::vector<std::uint64_t> left_out;

  friend bool operator==(const WindowOutcome&, const WindowOutcome&) = default;
};

struct WindowAdmission {
  bool first_failed = false;
  std::uint64_t first_failing = 0;  // mapped-note index
  bool relaxed_failed = false;
  std::uint64_t relaxed_failing = 0;
  std::vector<PartEvent> events;  // the final admission's realised events
  std::optional<WindowOutcome> outcome;
  std::optional<std::string> message;
  bool admitted_as_written = false;
};

struct PitchedProjection {
  BassNoteKey key;
  std::uint64_t index = 0;  // mapped-note index
  std::uint64_t gate = 0;
  std::uint8_t pitch = 0;

  friend bool operator==(const PitchedProjection&, const PitchedProjection&) = default;
};

struct PitchedGroups {
  std::vector<PitchedProjection> projections;
  std::vector<BassNoteKey> omission_candidates;  // left-out notes of repairable sources
  std::vector<std::string> fixed_sources;        // fixed sources whose notes were left out or changed
  std::vector<std::pair<std::uint64_t, FingeringCandidate>> fretting;
};

// The result of one physical admission: no outcome and no error for a
// synth bass.
struct WindowPhysicalAdmission {
  std::vector<PartEvent> events;
  std::optional<WindowOutcome> outcome;
  std::optional<BassReachabilityError> error;
};

namespace group_oracle {

// The hand limits every window is admitted under; `written_motion` keeps
// the written motion while octave moves are allowed.
PlayabilityLimits window_limits(bool written_motion);

PartEvent admission_event_for_kind(const MappedBassNote& note, BassKind kind, const SourceBassMap& map);

WindowPhysicalAdmission admit_window_physically(const sequencer::Song& song, BassKind kind,
                                                std::vector<PartEvent> events, bool written_motion);

// The relaxed form of a window's admission events: repairable notes get
// at most 32 ms shorter (never below half their written gate) and their
// accent set (in the reference pass only on metrical attacks); fixed notes
// are accented and keep their gates.
std::vector<PartEvent> relax_window_events(const sequencer::Song& song, const RepairWindow& window,
                                           const std::vector<MappedBassNote>& notes, const SourceBassMap& map,
                                           const MetricalAttacks& metrical, bool reference_pass,
                                           std::vector<PartEvent> events);

// The input position an admission error names, for the kinds that name one.
std::optional<std::uint64_t> named_position(const BassReachabilityError& error);

// The mapped-note range shown around a note: from five before it (or the
// first) up to eleven notes.
std::pair<std::size_t, std::size_t> collect_group_window(const std::vector<MappedBassNote>& notes, std::size_t index);
std::string describe_note_context(const std::vector<MappedBassNote>& notes, const SourceBassMap& map,
                                  std::size_t index);

[[nodiscard]] WindowAdmission group_bass_candidates(const sequencer::Song& song, const RepairWindow& window,
                                                    const std::vector<MappedBassNote>& notes, const SourceBassMap& map,
                                                    const MetricalAttacks& metrical, bool reference_pass);

// The pitch and gate of every solved note: a fretted note gives up the
// part of its hand's position change to the next solved note that the gap
// after its written gate does not cover.
[[nodiscard]] PitchedGroups project_pitched_groups(const sequencer::Song& song, const RepairWindow& window,
                                                   const std::vector<PartEvent>& events, const WindowOutcome& outcome,
                                                   const std::vector<MappedBassNote>& notes, const SourceBassMap& map,
                                                   bool admitted_as_written);

}  // namespace group_oracle

}  // namespace qz::arranger
