/*
 * Plays a song's bass and drum instructions over captured parts and checks later that a stored
 * result still follows from them. Preparation validates the plan, orders the instructions, turns
 * them into events for each part, then lets the optional fretboard and drum-kit limits drop or
 * reject notes. Each admitted event carries the index of the captured event it came from and a
 * required flag, which marks notes an instruction asked for; these may be shortened but not
 * omitted. The capture checks rerun the same admission from the stored source and compare, so
 * admission must be repeatable.
 */
#include "arranger-core/accompaniment/rhythm_controls.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>
#include <limits>
#include <utility>

#include "arranger-core/model/bass_codes.hpp"
#include "base/convert.hpp"
#include "base/stable_sort.hpp"
#include "rhythm-core/timing/entry/timeline_error.hpp"

namespace qz::arranger {
namespace {

using sequencer::InstructionPart;
using sequencer::PlaybackInstruction;

constexpr float kMaxTempoCeiling = sequencer::SongLimits::kMaxTempo;
constexpr std::uint8_t kRetainedGatePercent = 50;
constexpr std::uint8_t kMaxMidi = 127;

// Instruction kind codes as played controls read them.
constexpr std::uint8_t kHoldContinuation = 0;
constexpr std::uint8_t kSustainedStrike = 1;
constexpr std::uint8_t kIgnored = 2;
constexpr std::uint8_t kCut = 3;
// Handled like kind 1 in both parts. A kind outside these codes is a plain strike.
constexpr std::uint8_t kSustainedStrikeAlt = 5;

std::unexpected<RhythmControlError> source_error(std::string text) {
  return std::unexpected(RhythmControlError::source(std::move(text)));
}

std::unexpected<RhythmControlError> control_error(InstructionPart part, std::uint64_t tick, std::string text) {
  return std::unexpected(RhythmControlError::control(part, tick, std::move(text)));
}

bool has_role(const PartEvent& e, BassNoteRole role) { return e.role == static_cast<std::uint8_t>(role); }

// Used for a part without instructions: each event is its own origin and none is required.
std::vector<AdmittedEvent> kept_as_captured(const std::vector<PartEvent>& events) {
  std::vector<AdmittedEvent> out;
  out.reserve(events.size());
  for (std::size_t i = 0; i < events.size(); ++i) out.push_back({events[i], i, 0});
  return out;
}

// Starts of the cut instructions, in order.
std::vector<Tick> cut_points(std::span<const PlaybackInstruction> instructions) {
  std::vector<Tick> cuts;
  for (const PlaybackInstruction& i : instructions) {
    if (i.kind == kCut) cuts.push_back(i.start_tick);
  }
  return cuts;
}

// The first cut strictly after `tick`, if any.
std::optional<Tick> cut_after(const std::vector<Tick>& cuts, Tick tick) {
  // Needs the cuts ascending, which they inherit from the ordered instructions. A cut on the tick
  // itself does not count, so a cut cannot trim an event to nothing.
  const auto next = std::upper_bound(cuts.begin(), cuts.end(), tick);
  if (next == cuts.end()) return std::nullopt;
  return *next;
}

// The instructions of one part are ordered by start and never overlap
// (their normalisation refuses overlaps), so the last one starting at or
// before the tick is the only one that can hold it.
bool inside_any(std::span<const PlaybackInstruction> instructions, Tick tick) {
  const auto after = std::upper_bound(instructions.begin(), instructions.end(), tick,
                                      [](Tick t, const PlaybackInstruction& i) { return t < i.start_tick; });
  // The end is exclusive: an instruction from 480 to 960 holds 480 but not 960.
  return after != instructions.begin() && tick < std::prev(after)->end_tick;
}

// Works in four steps: pick the best attack per chord, keep captured notes that start outside the
// instructions, turn each strike into a note built from its chord's attack, then sort and trim so
// that no two notes overlap. The bass span must be ordered and free of overlaps.
Result<std::vector<AdmittedEvent>, RhythmControlError> admit_bass(const OrdinarySource& source,
                                                                  std::span<const PlaybackInstruction> bass) {
  const std::vector<PartEvent>& captured = source.bass_events;
  std::map<std::string, std::pair<std::uint64_t, PartEvent>> attacks;
  for (std::size_t i = 0; i < captured.size(); ++i) {
    const PartEvent& e = captured[i];
    const bool attack =
        e.pitch && e.velocity > 0 &&
        (has_role(e, BassNoteRole::Root) || has_role(e, BassNoteRole::Octave) || has_role(e, BassNoteRole::Sustain)) &&
        e.chord_id;
    if (!attack) continue;
    // prefer_chord_event changes nothing for a chord without an entry, so the first attack is
    // inserted here.
    if (attacks.contains(*e.chord_id)) {
      rhythm_controls::prefer_chord_event(attacks, i, e);
    } else {
      attacks.emplace(*e.chord_id, std::pair{std::uint64_t{i}, e});
    }
  }
  const std::vector<Tick> cuts = cut_points(bass);

  std::vector<AdmittedEvent> admitted;
  for (std::size_t i = 0; i < captured.size(); ++i) {
    // A captured note starting inside an instruction of any kind is dropped, ignored and cut ones
    // included. One that starts earlier and rings into it stays, and is trimmed below if it
    // reaches a cut or a strike.
    if (!inside_any(bass, captured[i].start)) admitted.push_back({captured[i], i, 0});
  }
  // The strike being held, by index because admitted may reallocate as it grows; end is where the
  // next continuation has to begin.
  struct Hold {
    Tick end;
    std::size_t index;
  };
  std::optional<Hold> hold;
  for (const PlaybackInstruction& in : bass) {
    switch (in.kind) {
      case kIgnored:
      // Both end the hold, so a continuation after them is an error.
      case kCut: hold.reset(); continue;
      case kHoldContinuation:
        if (!hold)
          return control_error(InstructionPart::Bass, in.start_tick,
                               "hold continuation has no performed preceding strike");
        // Gaps are refused: after a strike ending at 480 the continuation must start at 480.
        if (in.start_tick != hold->end) {
          return control_error(InstructionPart::Bass, in.start_tick,
                               "hold continuation is disconnected from its preceding strike");
        }
        // Measured from the strike's start, not added: a strike at 0 continued to 960 gets 960.
        admitted[hold->index].event.length = in.end_tick - admitted[hold->index].event.start;
        hold->end = in.end_tick;
        continue;
      default: break;
    }
    // Chord spans are half open, so a strike on a boundary takes the later chord.
    const auto chord =
        std::find_if(source.song.chords.begin(), source.song.chords.end(), [&](const sequencer::SongChord& c) {
          return c.start_tick <= in.start_tick && in.start_tick < base::ticks_add_sat(c.start_tick, c.length_ticks);
        });
    if (chord == source.song.chords.end()) {
      return control_error(InstructionPart::Bass, in.start_tick,
                           "an instruction strike needs concrete captured harmony");
    }
    // Keyed by chord id rather than time, so a strike may reuse an attack captured later in the
    // same chord.
    const auto attack = attacks.find(chord->id);
    if (attack == attacks.end()) {
      return control_error(InstructionPart::Bass, in.start_tick,
                           "the active harmony has no captured root/slash-bass attack");
    }
    const PartEvent& from = attack->second.second;
    // Pitch, velocity and ids come from the attack while the timing comes from the instruction;
    // accent is forced to 1.
    PartEvent e;
    e.chord_id = from.chord_id;
    e.section_id = from.section_id;
    e.pitch = from.pitch;
    e.velocity = from.velocity;
    e.section_kind = from.section_kind;
    e.start = in.start_tick;
    e.accent = 1;
    const Tick span = in.end_tick - in.start_tick;
    if (in.kind == kSustainedStrike || in.kind == kSustainedStrikeAlt) {
      // A sustained strike fills its span even when the captured note was shorter.
      e.length = span;
      e.role = static_cast<std::uint8_t>(BassNoteRole::Sustain);
      e.articulation = static_cast<std::uint8_t>(from.articulation == static_cast<std::uint8_t>(BassArticulation::Pick)
                                                     ? BassArticulation::Pick
                                                     : BassArticulation::Sustain);
      // Taken before the push_back below, so size() is the position the strike will have.
      hold = Hold{in.end_tick, admitted.size()};
    } else {
      // A plain strike; it ends any running hold.
      e.length = std::min(span, from.length);
      e.role = from.role;
      e.articulation = from.articulation;
      hold.reset();
    }
    admitted.push_back({std::move(e), attack->second.first, 1});
  }
  if (admitted.size() > kMaxRhythmEvents) return std::unexpected(RhythmControlError::exceeded());
  // Must come after the loop above, as sorting would spoil the hold indexes, and before the
  // trimming, which compares neighbours.
  base::stable_sort(admitted,
                    [](const AdmittedEvent& a, const AdmittedEvent& b) { return a.event.start < b.event.start; });

  for (std::size_t i = 0; i < admitted.size(); ++i) {
    PartEvent& e = admitted[i].event;
    // The end is the earliest of the note's own end, the next cut and the next start: a captured
    // note from 0 to 960 before a strike at 480 becomes 480 long.
    Tick end = base::ticks_add_sat(e.start, e.length);
    if (auto cut = cut_after(cuts, e.start); cut && *cut < end) end = *cut;
    if (i + 1 < admitted.size() && admitted[i + 1].event.start < end) {
      // Overlap is resolved by shortening only if an instruction caused at least one of the two
      // notes; between two captured notes it is an error in the source.
      if (admitted[i].required == 0 && admitted[i + 1].required == 0) {
        return source_error("captured ordinary bass is not monophonic");
      }
      end = admitted[i + 1].event.start;
    }
    if (end <= e.start)
      return control_error(InstructionPart::Bass, e.start, "overlapping required/captured bass attacks");
    e.length = end - e.start;
  }
  return admitted;
}

Result<Tick, RhythmControlError> bar_of(const rhythm::MeterMap& map, Tick tick) {
  auto position = map.position_at(tick);
  if (!position) return source_error(rhythm::message(position.error()));
  return position->bar;
}

}  // namespace

namespace rhythm_controls {

// Ranks two attacks of one chord: a non-octave beats an octave, then an accent of 1 beats another
// value, then the earlier start wins. A full tie keeps the present entry. An octave at 0 thus
// loses to a root at 960.
void prefer_chord_event(std::map<std::string, std::pair<std::uint64_t, PartEvent>>& preferred, std::uint64_t position,
                        const PartEvent& candidate) {
  if (!candidate.chord_id) return;
  const auto found = preferred.find(*candidate.chord_id);
  if (found == preferred.end()) return;
  const PartEvent& kept = found->second.second;
  const bool kept_octave = has_role(kept, BassNoteRole::Octave);
  const bool new_octave = has_role(candidate, BassNoteRole::Octave);
  bool replace = false;
  if (kept_octave != new_octave) {
    replace = kept_octave;
  } else if (kept.accent != candidate.accent) {
    replace = candidate.accent == 1;
  } else {
    replace = candidate.start < kept.start;
  }
  if (replace) found->second = {position, candidate};
}

// Refuses a plan that already carries a rhythm capture, because its events are performed ones and
// admitting them again would treat strikes as captured notes.
Result<PreparedRhythm, RhythmControlError> prepare_from_capture(const sequencer::Song& song, const Accompaniment& plan,
                                                                const RhythmControls& controls) {
  if (auto valid = Accompaniment::validate(plan); !valid) return source_error(message(valid.error()));
  if (plan.rhythm_capture) {
    return source_error("prepare controls from the captured ordinary source, not an already performed score");
  }
  if (plan.guitar_capture) return source_error("guitar needs its independent captured interpreter");
  // Tempos are compared bit for bit, so there is no tolerance for rounding.
  if (std::bit_cast<std::uint32_t>(song.tempo_bpm) != std::bit_cast<std::uint32_t>(plan.tempo) ||
      song.ticks_per_quarter != plan.ticks_per_quarter ||
      song.time_signature.numerator != plan.time_signature.numerator ||
      song.time_signature.denominator != plan.time_signature.denominator || plan.timeline_length != song.length_ticks) {
    return source_error("source song and ordinary score clocks differ");
  }
  OrdinarySource source{song, plan.bass_events, plan.drum_events};
  auto admission = admit_bass_controls(source, controls);
  if (!admission) return std::unexpected(std::move(admission.error()));
  PreparedRhythm prepared{std::move(*admission), std::nullopt};
  // Without bass or drum instructions there is nothing to replay, and check_capture_schema would
  // refuse such a capture.
  if (!prepared.admission.instructions.empty()) {
    prepared.capture = RhythmCapture{std::move(source), prepared.admission.bass_origins,
                                     prepared.admission.drum_origins, controls, RhythmCapture::kSchema};
  }
  return prepared;
}

// Handles drums as well as bass. Each part is admitted by its own rules, and the playability
// limits come last, on the finished events of both.
Result<RhythmAdmission, RhythmControlError> admit_bass_controls(const OrdinarySource& source,
                                                                const RhythmControls& controls) {
  if (auto valid = sequencer::Song::validate(source.song); !valid) return source_error(message(valid.error()));
  if (auto ceiling = admission::check_control_tempo_ceiling(controls, source); !ceiling) {
    return std::unexpected(std::move(ceiling.error()));
  }
  auto ordered = sequencer::PlaybackInstructions::make(source.song.playback_instructions, source.song.length_ticks);
  if (!ordered) return source_error(sequencer::message(ordered.error()));
  RhythmAdmission out;
  // Filtering to two parts here lets the later split treat anything not bass as drums.
  for (const PlaybackInstruction& i : ordered->items) {
    if (i.part == InstructionPart::Bass || i.part == InstructionPart::Drums) out.instructions.push_back(i);
  }
  // Nothing to play: events pass through with identity origins, and the captured-event check below
  // is not run.
  if (out.instructions.empty()) {
    out.bass_events = source.bass_events;
    out.drum_events = source.drum_events;
    for (std::size_t i = 0; i < source.bass_events.size(); ++i) out.bass_origins.push_back(i);
    for (std::size_t i = 0; i < source.drum_events.size(); ++i) out.drum_origins.push_back(i);
    return out;
  }
  // Run before the parts are admitted, as they add and subtract event times and rely on non-zero
  // lengths.
  if (auto captured = rhythm_capture::check_captured_events(source); !captured) {
    return std::unexpected(std::move(captured.error()));
  }
  std::vector<PlaybackInstruction> bass;
  std::vector<PlaybackInstruction> drums;
  for (const PlaybackInstruction& i : out.instructions) (i.part == InstructionPart::Bass ? bass : drums).push_back(i);

  std::vector<AdmittedEvent> bass_admitted;
  if (!bass.empty()) {
    auto admitted = admit_bass(source, bass);
    if (!admitted) return std::unexpected(std::move(admitted.error()));
    bass_admitted = std::move(*admitted);
  } else {
    bass_admitted = kept_as_captured(source.bass_events);
  }
  auto drums_admitted = admit_drum_controls(source, drums);
  if (!drums_admitted) return std::unexpected(std::move(drums_admitted.error()));
  // Rewrites both lists in place, so the output must be copied from them afterwards; otherwise
  // omitted notes would still appear.
  auto playable =
      admit_rhythm_controls(source.song, controls, bass_admitted, *drums_admitted, !bass.empty(), !drums.empty());
  if (!playable) return std::unexpected(std::move(playable.error()));

  for (const AdmittedEvent& a : bass_admitted) {
    out.bass_events.push_back(a.event);
    out.bass_origins.push_back(a.origin);
  }
  for (const AdmittedEvent& a : *drums_admitted) {
    out.drum_events.push_back(a.event);
    out.drum_origins.push_back(a.origin);
  }
  out.omitted_bass = std::move(playable->omitted_bass);
  out.omitted_drums = std::move(playable->omitted_drums);
  out.bass_solution = std::move(playable->bass_solution);
  out.drum_plan = std::move(playable->drum_plan);
  return out;
}

// Unlike the bass, captured drums do not sound between instructions: once there is a drum
// instruction, the result holds only strikes. Each strike replays the opening hits of its bar, at
// its own tick.
Result<std::vector<AdmittedEvent>, RhythmControlError> admit_drum_controls(
    const OrdinarySource& source, std::span<const sequencer::PlaybackInstruction> drums) {
  if (drums.empty()) return kept_as_captured(source.drum_events);
  auto map = sequencer::Song::meter_map(source.song);
  if (!map) return source_error(message(map.error()));

  // The coherent entry of each (section, bar): the events at its earliest tick.
  struct Entry {
    Tick start;
    std::vector<std::uint64_t> events;
  };
  using Key = std::pair<std::optional<std::string>, Tick>;
  std::map<Key, Entry> entries;
  const std::vector<PartEvent>& captured = source.drum_events;
  for (std::size_t i = 0; i < captured.size(); ++i) {
    const PartEvent& e = captured[i];
    if (e.fill != 0 || e.articulation == kDrumSilent) continue;
    auto bar = bar_of(*map, e.start);
    if (!bar) return std::unexpected(std::move(bar.error()));
    // Keeps the earliest tick of the bar with the events on it, whatever their order in the
    // capture: starts 240, 0, 0 leave the two at 0.
    auto [it, fresh] = entries.try_emplace(Key{e.section_id, *bar}, Entry{e.start, {i}});
    if (fresh) continue;
    if (e.start < it->second.start) {
      it->second = Entry{e.start, {i}};
    } else if (e.start == it->second.start) {
      it->second.events.push_back(i);
    }
  }

  std::vector<AdmittedEvent> admitted;
  for (const PlaybackInstruction& in : drums) {
    switch (in.kind) {
      case kIgnored:
      case kCut: continue;
      case kHoldContinuation:
      case kSustainedStrike:
      case kSustainedStrikeAlt:
        return control_error(InstructionPart::Drums, in.start_tick,
                             "a drum hold needs an explicit sustained/roll articulation; it cannot invent repeated "
                             "strokes");
      default: break;
    }
    auto bar = bar_of(*map, in.start_tick);
    if (!bar) return std::unexpected(std::move(bar.error()));
    std::optional<std::string> section;
    // A tick outside the sections gives no id, which matches only events that have none either.
    for (const sequencer::SongSection& s : source.song.sections) {
      if (s.start_tick <= in.start_tick && in.start_tick < s.end_tick) {
        section = s.id;
        break;
      }
    }
    const auto entry = entries.find(Key{section, *bar});
    if (entry == entries.end()) {
      return control_error(InstructionPart::Drums, in.start_tick,
                           "the active source bar has no captured coherent drum entry");
    }
    // The whole entry is copied, so a kick and a hat struck together stay together; the length
    // does not exceed the captured one.
    for (std::uint64_t index : entry->second.events) {
      const PartEvent& from = captured[index];
      PartEvent e = from;
      e.pitch.reset();
      e.accent = 1;
      e.fill = 0;
      e.start = in.start_tick;
      e.length = std::min(in.end_tick - in.start_tick, from.length);
      admitted.push_back({std::move(e), index, 1});
    }
  }
  if (admitted.size() > kMaxRhythmEvents) return std::unexpected(RhythmControlError::exceeded());
  const std::vector<Tick> cuts = cut_points(drums);
  for (AdmittedEvent& a : admitted) {
    const Tick end = base::ticks_add_sat(a.event.start, a.event.length);
    // The cut is strictly later than the start, so the difference is at least 1.
    if (auto cut = cut_after(cuts, a.event.start); cut && *cut < end) a.event.length = *cut - a.event.start;
  }
  // Role breaks ties so that hits on one tick come out in a fixed order.
  base::stable_sort(admitted, [](const AdmittedEvent& a, const AdmittedEvent& b) {
    if (a.event.start != b.event.start) return a.event.start < b.event.start;
    return a.event.role < b.event.role;
  });
  return admitted;
}

// A limit applies only when its control is set and the part had instructions; otherwise the list
// passes unchanged. Both halves replace their list last, since the solver and planner name events
// by position in the old one.
Result<RhythmPlayability, RhythmControlError> admit_rhythm_controls(const sequencer::Song& song,
                                                                    const RhythmControls& controls,
                                                                    std::vector<AdmittedEvent>& bass,
                                                                    std::vector<AdmittedEvent>& drums, bool bass_played,
                                                                    bool drums_played) {
  RhythmPlayability out;
  if (bass_played && controls.fretboard_limits) {
    std::vector<PartEvent> events;
    events.reserve(bass.size());
    for (const AdmittedEvent& a : bass) events.push_back(a.event);
    auto solved =
        reachability::solve_fretboard_reachability(*controls.fretboard_limits, song, events, controls.tempo_ceiling,
                                                   BassPhraseLimits{controls.preparation_ms, kRetainedGatePercent, 1});
    if (!solved) return std::unexpected(RhythmControlError::fretboard(message(solved.error())));
    std::vector<AdmittedEvent> realised;
    realised.reserve(events.size());
    // After solving, events pairs up with fingerings by position, and event_index leads back to
    // the origin in bass. A missing fingering becomes an out-of-range index and so an error.
    for (std::size_t k = 0; k < events.size(); ++k) {
      const std::uint64_t named = k < solved->fingerings.size() ? solved->fingerings[k].event_index : bass.size();
      if (named >= bass.size()) return source_error("bass physical origin index");
      realised.push_back({std::move(events[k]), bass[named].origin, bass[named].required});
    }
    for (std::uint64_t dropped : solved->dropped) {
      if (dropped >= bass.size()) return source_error("bass physical origin index");
      // Only captured notes may be left out, and they are reported by captured index, not by
      // position in the list.
      if (bass[dropped].required != 0) return source_error("required bass control was omitted");
      out.omitted_bass.push_back(bass[dropped].origin);
    }
    bass = std::move(realised);
    out.bass_solution = std::move(*solved);
  }
  if (drums_played && controls.drum_kit) {
    std::vector<PartEvent> events;
    events.reserve(drums.size());
    for (const AdmittedEvent& a : drums) events.push_back(a.event);
    auto plan = planning::plan_drum_kit_limbs(*controls.drum_kit, song, events, controls.tempo_ceiling);
    if (!plan) return std::unexpected(RhythmControlError::kit(std::move(plan.error())));
    // The plan is checked against the same inputs before its indexes are used below.
    if (auto verified = planning::verify_drum_kit_plan(*controls.drum_kit, song, events, controls.tempo_ceiling, *plan);
        !verified) {
      return std::unexpected(RhythmControlError::kit(std::move(verified.error())));
    }
    for (std::uint64_t omitted : plan->omitted_events) {
      if (drums[omitted].required != 0) return source_error("required drum control was omitted");
      out.omitted_drums.push_back(drums[omitted].origin);
    }
    std::vector<AdmittedEvent> kept;
    kept.reserve(plan->strokes.size());
    for (const DrumKitStroke& s : plan->strokes) kept.push_back(drums[s.event_index]);
    drums = std::move(kept);
    out.drum_plan = std::move(*plan);
  }
  return out;
}

}  // namespace rhythm_controls

namespace admission {

Result<void, RhythmControlError> check_control_tempo_ceiling(const RhythmControls& controls,
                                                             const OrdinarySource& source) {
  const float ceiling = controls.tempo_ceiling;
  // Written as a negated conjunction so that a NaN fails too. The ceiling may equal the song tempo
  // but not fall below it.
  if (!(std::isfinite(ceiling) && ceiling <= kMaxTempoCeiling && ceiling >= source.song.tempo_bpm) ||
      controls.preparation_ms > RhythmControls::kMaxPreparationMs) {
    return source_error("control admission needs the actual tempo ceiling and at most32ms preparation");
  }
  if (controls.fretboard_limits) {
    if (auto valid = FretboardLimits::validate(*controls.fretboard_limits); !valid) {
      return std::unexpected(RhythmControlError::fretboard(message(valid.error())));
    }
  }
  return {};
}

}  // namespace admission

namespace rhythm_capture {

Result<void, RhythmControlError> check_captured_events(const OrdinarySource& source) {
  if (auto valid = sequencer::Song::validate(source.song); !valid) return source_error(message(valid.error()));
  if (source.bass_events.size() > kMaxRhythmEvents || source.drum_events.size() > kMaxRhythmEvents) {
    return std::unexpected(RhythmControlError::exceeded());
  }
  const Tick length = source.song.length_ticks;
  const auto inside = [&](const PartEvent& e) {
    // The sum is formed only after the bound shows it cannot wrap. An event may end exactly at the
    // song end, as 1820 + 100 in 1920.
    return e.length != 0 && e.start <= std::numeric_limits<Tick>::max() - e.length && e.start + e.length <= length &&
           e.velocity <= kMaxMidi;
  };
  for (const PartEvent& e : source.bass_events) {
    // Zero velocity is allowed for bass, though such a note cannot serve as an attack; drums
    // accept it only on silent events.
    if (!inside(e) || (e.pitch && *e.pitch > kMaxMidi)) return source_error("invalid captured bass event");
  }
  for (const PartEvent& e : source.drum_events) {
    if (!inside(e) || (e.velocity == 0 && e.articulation != kDrumSilent)) {
      return source_error("invalid captured drum event");
    }
  }
  return {};
}

// Replays the admission from the stored source and controls and compares origins. The performed
// events are not held in the capture, so check_rhythm_capture compares those.
Result<PreparedRhythm, RhythmControlError> check_capture_schema(const RhythmCapture& capture) {
  if (capture.schema != RhythmCapture::kSchema) return source_error("unsupported rhythm playback capture schema");
  auto admission = rhythm_controls::admit_bass_controls(capture.source, capture.controls);
  if (!admission) return std::unexpected(std::move(admission.error()));
  if (admission->instructions.empty() || admission->bass_origins != capture.bass_origins ||
      admission->drum_origins != capture.drum_origins) {
    return source_error("captured rhythm control/origin binding differs");
  }
  return PreparedRhythm{std::move(*admission), capture};
}

Result<void, RhythmControlError> check_song_unchanged(const RhythmCapture& capture, const sequencer::Song& song) {
  sequencer::Song current = song;
  // Title and schema version are copied across so that a change in them alone does not count.
  current.title = capture.source.song.title;
  current.schema_version = capture.source.song.schema_version;
  if (current != capture.source.song) {
    return source_error("captured rhythm harmony/sections/controls differ from current performed song");
  }
  auto admitted = check_capture_schema(capture);
  if (!admitted) return std::unexpected(std::move(admitted.error()));
  return {};
}

}  // namespace rhythm_capture

// Confirms that a plan's events are just what its capture produces, in three steps: the clocks
// match, the captured parts form a valid plan, and a replay equals the plan's events.
Result<void, RhythmControlError> Accompaniment::check_rhythm_capture(const RhythmCapture& capture,
                                                                     const Accompaniment& plan) {
  const sequencer::Song& song = capture.source.song;
  if (std::bit_cast<std::uint32_t>(song.tempo_bpm) != std::bit_cast<std::uint32_t>(plan.tempo) ||
      song.time_signature.numerator != plan.time_signature.numerator ||
      song.time_signature.denominator != plan.time_signature.denominator ||
      song.ticks_per_quarter != plan.ticks_per_quarter || song.length_ticks != plan.timeline_length) {
    return source_error("captured rhythm clock differs from its plan");
  }
  Accompaniment ordinary = Accompaniment::ordinary_copy(plan);
  ordinary.bass_events = capture.source.bass_events;
  ordinary.drum_events = capture.source.drum_events;
  if (auto valid = Accompaniment::validate(ordinary); !valid) return source_error(message(valid.error()));
  auto admitted = rhythm_capture::check_capture_schema(capture);
  if (!admitted) return std::unexpected(std::move(admitted.error()));
  if (plan.bass_events != admitted->admission.bass_events || plan.drum_events != admitted->admission.drum_events) {
    return source_error("performed rhythm events differ from captured instructions");
  }
  return {};
}

}  // namespace qz::arranger
