/*
 * Decides whether a window of bass notes can be fingered on the chosen kind of bass, and turns the
 * fingering found into pitches and gates for the repair. group_bass_candidates tries the notes as
 * they stand, then with eased gates, and leaves the admitted events and their outcome for
 * project_pitched_groups, which derives per-note projections, omission candidates and fixed
 * sources that could not be kept. Two kinds of index must not be mixed: a position counts within
 * window.notes, and the value stored there indexes the mapped notes. Nothing is kept between
 * calls, and the source map is only read.
 */
#include "arranger-core/accompaniment/section_arrangement/bass_repair/group_oracle.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string_view>

#include "base/check.hpp"
#include "base/convert.hpp"
#include "base/text.hpp"

namespace qz::arranger::group_oracle {
namespace {

constexpr std::uint8_t kFingerArticulation = static_cast<std::uint8_t>(BassArticulation::Finger);
constexpr std::uint8_t kPickArticulation = static_cast<std::uint8_t>(BassArticulation::Pick);
constexpr double kRelaxedGateMs = 32.0;
// Shown around a failing note: five notes before it, eleven in all.
constexpr std::size_t kContextBefore = 5;
constexpr std::size_t kContextNotes = 11;

// Takes the raw role byte of a written note. An unknown value prints "?" instead of failing, since
// the name only serves error messages.
std::string_view role_name(std::uint8_t role) {
  switch (role) {
    case 0: return "Root";
    case 1: return "Fifth";
    case 2: return "Octave";
    case 3: return "Third";
    case 4: return "PassingTone";
    case 5: return "Approach";
    case 6: return "GhostNote";
    case 7: return "Sustain";
    default: return "?";
  }
}

// The reference points into the map and is valid only while that entry stays. A missing source is
// a broken invariant and trips the check rather than giving an error value.
const SourceBass& source_of(const SourceBassMap& map, const BassNoteKey& key) {
  auto found = map.find(key.source);
  QZ_CHECK(found != map.end(), "every mapped note has its source bass");
  return found->second;
}

const PartEvent& written_of(const SourceBassMap& map, const BassNoteKey& key) {
  const SourceBass& bass = source_of(map, key);
  QZ_CHECK(key.note_index < bass.written.size(), "a mapped note lies inside its written bass");
  return bass.written[key.note_index];
}

// Rounded down, so the cut is not longer than 32 ms: at 120 BPM and 480 ticks per quarter, 480 *
// 120 * 32 / 60000 = 30.72 becomes 30 ticks.
std::uint64_t ticks_32ms(const sequencer::Song& song) {
  return base::trunc_saturate<std::uint64_t>(std::floor(
      static_cast<double>(song.ticks_per_quarter) * static_cast<double>(song.tempo_bpm) * kRelaxedGateMs / 60000.0));
}

// Falls back to 0 when the error names no note or one outside the window. An empty window gives 0
// as well, so callers test for that before using the result as an index.
std::uint64_t window_position(const WindowPhysicalAdmission& a, std::size_t window_size) {
  const std::optional<std::uint64_t> p = a.error ? named_position(*a.error) : std::nullopt;
  return p && *p < window_size ? *p : 0;
}

// Looks at the error alone: an admission with neither error nor outcome counts as not failed.
bool failed(const WindowPhysicalAdmission& a) { return a.error.has_value(); }

// The maximum-clock candidate must agree with the mapped notes: one pitch
// per written note, and fixed notes exactly as mapped.
bool agrees_with_mapping(const WindowPhysicalAdmission& a, const RepairWindow& window,
                         const std::vector<MappedBassNote>& notes, const SourceBassMap& map) {
  if (!a.outcome) return false;
  std::map<BassNoteKey, std::optional<std::uint8_t>> seen;
  const std::size_t n = std::min(a.events.size(), a.outcome->solved.size());
  for (std::size_t j = 0; j < n; ++j) {
    const std::uint64_t position = a.outcome->solved[j].position;
    if (position >= window.notes.size()) return false;
    const MappedBassNote& note = notes[window.notes[position]];
    const std::optional<std::uint8_t> pitch = a.events[j].pitch;
    // One source note can sound in several occurrences within the window, but the map holds a
    // single projection for it. If one occurrence were solved at 28 and another at 40, no
    // projection could serve both, so the candidate is turned down.
    auto [at, inserted] = seen.emplace(note.key, pitch);
    if (!inserted && at->second != pitch) return false;
    if (!source_of(map, note.key).repairable && pitch != note.event.pitch) return false;
  }
  return true;
}

}  // namespace

// Both calls give the same limits apart from the motion flag, so an admission with written_motion
// and one without are judged by the same hand limits.
PlayabilityLimits window_limits(bool written_motion) {
  const std::uint8_t flag = written_motion ? 1 : 0;
  PlayabilityLimits limits;
  limits.phrase_release_ms = 0;
  limits.electric = FretboardLimits{30, 60, 8, 18, 4, 12, BassPluckMode::Fingerstyle, flag};
  limits.acoustic = FretboardLimits{35, 70, 10, 28, 3, 12, BassPluckMode::Fingerstyle, flag};
  limits.retained_gate_percent = 100;
  return limits;
}

// Works on a copy, so the mapped note keeps its articulation. For Pick every note becomes picked.
// For other kinds a fixed note is set to Finger, while a repairable one keeps its own
// articulation, except that Pick turns into Finger on the acoustic.
PartEvent admission_event_for_kind(const MappedBassNote& note, BassKind kind, const SourceBassMap& map) {
  PartEvent e = note.event;
  if (kind == BassKind::Pick) {
    e.articulation = kPickArticulation;
  } else if (source_of(map, note.key).repairable) {
    if (kind == BassKind::Acoustic && e.articulation == kPickArticulation) e.articulation = kFingerArticulation;
  } else {
    e.articulation = kFingerArticulation;
  }
  return e;
}

// The result is a position among the events handed to the admission, which is the note's position
// in the window. Errors about the request as a whole give nullopt, and window_position then points
// at the window's first note.
std::optional<std::uint64_t> named_position(const BassReachabilityError& error) {
  using E = BassReachabilityError;
  return std::visit(base::Overloaded{
                        [](const E::MixedAttacks&) -> std::optional<std::uint64_t> { return std::nullopt; },
                        [](const E::ReferenceChangesScore& e) -> std::optional<std::uint64_t> { return e.input_event; },
                        [](const E::RealizationRemovesNote&) -> std::optional<std::uint64_t> { return std::nullopt; },
                        // The note whose arrival breaks the written motion.
                        [](const E::CatalogContour& e) -> std::optional<std::uint64_t> { return e.to; },
                        [](const E::CatalogUnreachable& e) -> std::optional<std::uint64_t> {
                          switch (e.error.kind) {
                            case FretboardPlanErrorKind::UnsupportedPitch:
                            case FretboardPlanErrorKind::UnsupportedArticulation:
                            case FretboardPlanErrorKind::RequiredNoteUnreachable: return e.error.index;
                            case FretboardPlanErrorKind::InvalidOptions:
                            case FretboardPlanErrorKind::InvalidTimeline:
                            case FretboardPlanErrorKind::TooManyEvents: return std::nullopt;
                          }
                          return std::nullopt;
                        },
                    },
                    error.value);
}

// Ends in one of three states: an error, an outcome, or neither when the admission succeeds
// without a solution. The events are handed back in all three, as they stand after the admission
// call.
WindowPhysicalAdmission admit_window_physically(const sequencer::Song& song, BassKind kind,
                                                std::vector<PartEvent> events, bool written_motion) {
  WindowPhysicalAdmission out;
  const std::size_t count = events.size();
  auto admitted =
      admission::admit_catalog_reachability_owned(song, kind, events, song.tempo_bpm, window_limits(written_motion));
  out.events = std::move(events);
  if (!admitted) {
    out.error = std::move(admitted.error());
    return out;
  }
  if (!admitted->has_value()) return out;
  WindowOutcome outcome;
  std::vector<bool> kept(count, false);
  for (const FretboardFingering& f : (*admitted)->solution.fingerings) {
    outcome.solved.push_back({f.event_index, f.start_tick, f.position});
    if (f.event_index < count) kept[f.event_index] = true;
  }
  // Input events without a fingering are the ones the solver dropped: with three events and
  // fingerings for 0 and 2, left_out is {1}.
  for (std::uint64_t i = 0; i < count; ++i) {
    if (!kept[i]) outcome.left_out.push_back(i);
  }
  out.outcome = std::move(outcome);
  return out;
}

// Half-open range, clamped at both ends. With 30 notes, index 12 gives 7 to 18, index 2 gives 0 to
// 11, and index 28 gives 23 to 30, only seven notes, because the start is not moved back to fill
// up the eleven.
std::pair<std::size_t, std::size_t> collect_group_window(const std::vector<MappedBassNote>& notes, std::size_t index) {
  const std::size_t first = index > kContextBefore ? index - kContextBefore : 0;
  return {first, std::min(notes.size(), first + kContextNotes)};
}

std::string describe_note_context(const std::vector<MappedBassNote>& notes, const SourceBassMap& map,
                                  std::size_t index) {
  const auto [first, end] = collect_group_window(notes, index);
  std::string out;
  for (std::size_t i = first; i < end; ++i) {
    const MappedBassNote& note = notes[i];
    const PartEvent& written = written_of(map, note.key);
    if (i != first) out += "; ";
    if (i == index) out += "*";
    // The pitch before the arrow, the gate in brackets, the role and the accent are the written
    // ones; the start, the pitch after the arrow and the first gate come from the mapped note. The
    // failing note carries a star.
    out += note.key.source + ":" + std::to_string(note.key.note_index) + "@" + std::to_string(note.event.start) + " " +
           base::debug(written.pitch) + "->" + base::debug(note.event.pitch) + "/gate" +
           std::to_string(note.event.length) + "(" + std::to_string(written.length) + ")/" +
           std::string(role_name(written.role)) + "/accent" + (written.accent != 0 ? "true" : "false");
  }
  return out;
}

std::vector<PartEvent> relax_window_events(const sequencer::Song& song, const RepairWindow& window,
                                           const std::vector<MappedBassNote>& notes, const SourceBassMap& map,
                                           const MetricalAttacks& metrical, bool reference_pass,
                                           std::vector<PartEvent> events) {
  const std::uint64_t cut = ticks_32ms(song);
  for (std::size_t k = 0; k < window.notes.size() && k < events.size(); ++k) {
    const MappedBassNote& note = notes[window.notes[k]];
    PartEvent& e = events[k];
    // A fixed source may not change, so its note keeps its full length and is marked as required.
    if (!source_of(map, note.key).repairable) {
      e.accent = 1;
      continue;
    }
    // Only in the reference pass can an unaccented note off the beat stay unaccented, which leaves
    // it open to being dropped. Otherwise every note is required.
    if (!reference_pass || metrical.contains(note.key)) e.accent = 1;
    const std::uint64_t gate = written_of(map, note.key).length;
    // Measured from the written gate, not the event's current length, so repeated easing does not
    // add up. With a cut of 30, a gate of 480 becomes 450, while 41 becomes 21, since half rounded
    // up exceeds 11. The test before the subtraction keeps a short gate from wrapping around.
    e.length = std::max(gate > cut ? gate - cut : 0, gate / 2 + gate % 2);
  }
  return events;
}

// Prefers the notes with their present gates. If that fails, the reference pass first takes a
// full-gate fingering under the written-motion limits, provided it agrees with the mapping; next
// comes the relaxed window. A message can remain beside a usable outcome, since it also records
// why an earlier attempt failed, so success must be read from the outcome and not from a missing
// message.
WindowAdmission group_bass_candidates(const sequencer::Song& song, const RepairWindow& window,
                                      const std::vector<MappedBassNote>& notes, const SourceBassMap& map,
                                      const MetricalAttacks& metrical, bool reference_pass) {
  const std::string kind_name(debug_name(window.technique));
  std::vector<PartEvent> written;
  written.reserve(window.notes.size());
  for (std::uint64_t index : window.notes) {
    written.push_back(admission_event_for_kind(notes[index], window.technique, map));
  }
  // With every note accented, none is offered for omission in the first attempt.
  std::vector<PartEvent> accented = written;
  for (PartEvent& e : accented) e.accent = 1;

  WindowAdmission result;
  WindowPhysicalAdmission first = admit_window_physically(song, window.technique, accented, false);
  if (!failed(first)) {
    result.events = std::move(first.events);
    result.outcome = std::move(first.outcome);
    // project_pitched_groups takes this flag to keep the mapped gates instead of working out
    // shortened ones.
    result.admitted_as_written = true;
    return result;
  }
  result.first_failed = true;
  {
    const std::uint64_t position = window_position(first, window.notes.size());
    // Stored as a mapped-note index, not as a window position. The empty case is tested first
    // because position 0 would already be out of range there.
    result.first_failing = window.notes.empty() ? 0 : window.notes[position];
    if (!window.notes.empty()) {
      const MappedBassNote& note = notes[result.first_failing];
      result.message = kind_name + " source " + note.key.source + " note " + std::to_string(note.key.note_index) +
                       " at tick " + std::to_string(note.event.start) + " pitch " + base::debug(note.event.pitch) +
                       ": " + message(*first.error);
    }
  }

  const std::vector<PartEvent> relaxed =
      relax_window_events(song, window, notes, map, metrical, reference_pass, written);

  std::optional<WindowPhysicalAdmission> candidate;
  if (reference_pass) {
    WindowPhysicalAdmission moved = admit_window_physically(song, window.technique, accented, true);
    if (!failed(moved) && agrees_with_mapping(moved, window, notes, map)) candidate = std::move(moved);
  }
  // Runs even when a candidate is in hand, because relaxed_failed, relaxed_failing and the message
  // have to be reported whichever admission is used in the end.
  WindowPhysicalAdmission second = admit_window_physically(song, window.technique, relaxed, false);
  if (failed(second)) {
    result.relaxed_failed = true;
    const std::uint64_t position = window_position(second, window.notes.size());
    result.relaxed_failing = window.notes.empty() ? 0 : window.notes[position];
    result.message = message(*second.error) + "; " + describe_note_context(notes, map, result.relaxed_failing);
  }
  WindowPhysicalAdmission final_admission;
  if (candidate) {
    final_admission = std::move(*candidate);
  } else if (!failed(second)) {
    final_admission = std::move(second);
  } else {
    // Reached only when the relaxed window has failed and no candidate agreed. The motion flag
    // differs from the earlier relaxed attempt only in the reference pass.
    final_admission = admit_window_physically(song, window.technique, relaxed, reference_pass);
  }
  if (failed(final_admission)) {
    const std::uint64_t position = window_position(final_admission, window.notes.size());
    const std::uint64_t index = window.notes.empty() ? 0 : window.notes[position];
    // Replaces the message of the earlier attempts, so the caller reads the error of the last one.
    result.message = kind_name + " at mapped note " + std::to_string(index) + ": " + message(*final_admission.error) +
                     "; " + describe_note_context(notes, map, index);
  } else {
    result.events = std::move(final_admission.events);
    result.outcome = std::move(final_admission.outcome);
  }
  if (result.message && result.message->empty()) result.message.reset();
  return result;
}

PitchedGroups project_pitched_groups(const sequencer::Song& song, const RepairWindow& window,
                                     const std::vector<PartEvent>& events, const WindowOutcome& outcome,
                                     const std::vector<MappedBassNote>& notes, const SourceBassMap& map,
                                     bool admitted_as_written) {
  PitchedGroups out;
  // A dropped note of a repairable source is merely proposed for omission. For a fixed source the
  // drop is not allowed, so the source is reported instead. Either list can hold the same entry
  // more than once.
  for (std::uint64_t position : outcome.left_out) {
    const MappedBassNote& note = notes[window.notes[position]];
    if (source_of(map, note.key).repairable) {
      out.omission_candidates.push_back(note.key);
    } else {
      out.fixed_sources.push_back(note.key.source);
    }
  }
  // The shift cost of the hands the admission used.
  const PlayabilityLimits limits = window_limits(false);
  const double shift_ms =
      (window.technique == BassKind::Acoustic ? limits.acoustic : limits.electric).shift_ms_per_fret;
  // At 120 BPM and 480 ticks per quarter this is 0.96 ticks per millisecond.
  const double ticks_per_ms =
      static_cast<double>(song.tempo_bpm) * static_cast<double>(song.ticks_per_quarter) / 60000.0;
  const std::size_t n = std::min(outcome.solved.size(), events.size());
  for (std::size_t i = 0; i < n; ++i) {
    const SolvedBassNote& solved = outcome.solved[i];
    const std::uint64_t index = window.notes[solved.position];
    const MappedBassNote& note = notes[index];
    out.fretting.emplace_back(index, solved.fret);
    std::uint64_t gate = written_of(map, note.key).length;
    // The last solved note has no following shift to make room for, and an open string rings
    // without the hand, so both keep the full written gate.
    if (i + 1 < n && solved.fret.fretted != 0) {
      const SolvedBassNote& next = outcome.solved[i + 1];
      // The hand moves only when its position changes (a fret within the
      // hand's width is reached by another finger). The time is counted
      // as the fretboard solver counts it, so the shortening is the one
      // the admitted fingering needs and stays within what the admitted
      // gates already allowed.
      const double positions = std::abs(int{solved.fret.hand_position} - int{next.fret.hand_position});
      const std::uint64_t shift = base::trunc_saturate<std::uint64_t>(std::ceil(shift_ms * positions * ticks_per_ms));
      const std::uint64_t end = base::ticks_add_sat(note.event.start, gate);
      const std::uint64_t gap = next.start_tick > end ? next.start_tick - end : 0;
      // Only the part of the shift that the rest between the notes does not cover is cut from the
      // gate. Say a note of 480 ticks ends at 480, the next starts at 500 and the shift takes 50:
      // the gap covers 20, so the gate loses 30 and becomes 450. Overlapping notes have a gap of 0
      // and pay for the whole shift.
      const std::uint64_t uncovered = shift > gap ? shift - gap : 0;
      gate = gate > uncovered ? gate - uncovered : 0;
    }
    // Overrides the calculation above, because the window was admitted with exactly these gates
    // and needs no shortening.
    if (admitted_as_written) gate = note.event.length;
    QZ_CHECK(events[i].pitch.has_value(), "pitched physical projection");
    // One entry per solved note, so a source note heard in two occurrences appears twice under the
    // same key with different indexes.
    out.projections.push_back({note.key, index, gate, *events[i].pitch});
    // A fixed source must come out exactly as mapped. A different pitch or a gate shortened for a
    // hand shift both put it on the list, although the projection itself has already been
    // recorded.
    if (!source_of(map, note.key).repairable &&
        (!note.event.pitch || *note.event.pitch != *events[i].pitch || gate != note.event.length)) {
      out.fixed_sources.push_back(note.key.source);
    }
  }
  return out;
}

}  // namespace qz::arranger::group_oracle
