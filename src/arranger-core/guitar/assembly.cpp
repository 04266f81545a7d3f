/*
 * Builds one guitar score for a whole performed song out of scores captured per source section.
 * Limits, playback instructions and every captured source are checked first; then each section
 * occurrence cuts a window from its source, shifts it to performance time and appends it to the
 * output. Notes, gestures and harmonic entries refer to each other by number, so each occurrence
 * builds fresh lookup maps that translate source numbers into output ones, while copied settings
 * are shared across occurrences. Occurrences must arrive in performance order and tile the song
 * from tick 0 without gaps. Any mismatch returns an error instead of a partial score, and
 * admission of the finished score runs last, on request.
 */
#include "arranger-core/guitar/assembly.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <optional>

#include "arranger-core/guitar/admission.hpp"
#include "arranger-core/guitar/song_input.hpp"
#include "arranger-core/guitar/strokes.hpp"
#include "arranger-core/guitar/strum_plan.hpp"
#include "arranger-core/style/no_chord.hpp"
#include "base/convert.hpp"
#include "base/try.hpp"
#include "sequencer-core/timing/instructions.hpp"

namespace qz::arranger {
namespace {

using base::ticks_add_sat;

std::unexpected<GuitarError> compose(std::string_view text) { return std::unexpected(GuitarError::from_message(text)); }

std::unexpected<GuitarError> bounded(std::string_view reason) {
  return std::unexpected(GuitarError{GuitarError::BoundedPreparation{reason}});
}

constexpr std::string_view kInstructionBearing =
    "instruction-bearing guitar needs an explicit source/held-envelope composition adapter; legacy source assembly "
    "cannot turn Hold/Shot/SuppressAttacks into silence";

Tick chord_end(const sequencer::SongChord& c) { return ticks_add_sat(c.start_tick, c.length_ticks); }

// Linear search over half-open spans: a tick equal to a chord's end belongs to the next chord.
// Returns null when the tick falls in a gap; otherwise the pointer refers into song.chords and
// lives only as long as they do.
const sequencer::SongChord* chord_holding(const sequencer::Song& song, Tick tick) {
  for (const auto& c : song.chords) {
    if (c.start_tick <= tick && tick < chord_end(c)) return &c;
  }
  return nullptr;
}

bool chart_pulse(const SourceSettings& s) { return s.pulse_policy != SourceSettings::kNativePulse; }

bool id_ok(const std::string& id) { return !id.empty() && id.size() <= AssemblyLimits::kMaxIdBytes; }

// One bar or part of a bar, described without its absolute position. The defaulted equality
// therefore lets a source window be compared with a performance window located elsewhere in time.
struct BarShape {
  rhythm::TimeSignature meter;
  Tick bar_ticks = 0;
  Tick offset = 0;
  Tick length = 0;
  friend bool operator==(const BarShape&, const BarShape&) = default;
};

std::vector<BarShape> bar_shapes(const rhythm::MeterMap& map, Tick start, Tick end) {
  std::vector<BarShape> shapes;
  rhythm::BarPositions bars(map, start, end);
  while (const auto piece = bars.next()) {
    shapes.push_back({piece->position.meter, piece->position.bar_ticks, piece->position.offset_ticks,
                      piece->end_tick - piece->start_tick});
  }
  return shapes;
}

// An empty range (start equal to end) passes, and end may equal the map length. Callers run this
// before walking the bars of the same range.
Result<void, GuitarError> check_range(const rhythm::MeterMap& map, Tick start, Tick end) {
  if (start > end || end > map.length_ticks()) {
    return std::unexpected(GuitarError::from_message(
        rhythm::message(rhythm::TimelineError{rhythm::timeline_error::InvalidRange{start, end, map.length_ticks()}})));
  }
  return {};
}

}  // namespace

// A missing table and a missing id both give null, which callers take as the cue to work from the
// score's own meter data. The returned pointer refers into the caller's table.
const rhythm::MeterMap* source_clock(const SourceClocks* clocks, const std::string& id) {
  if (clocks == nullptr) return nullptr;
  const auto found = clocks->find(id);
  return found == clocks->end() ? nullptr : &found->second;
}

namespace section_occurrence {

// Requires the occurrence to start exactly where the last one ended, both spans to be non-empty
// and equally long, and the source span to lie inside the captured one. With previous_end 1920,
// performance 1920..3840 from source 0..1920 passes, while a start of 1921 or a source end of 1900
// fails.
bool maps_onto(const sequencer::SectionOccurrence& o, const CapturedSource& source, Tick previous_end,
               Tick song_length) {
  return o.performance_start == previous_end && o.performance_start < o.performance_end &&
         o.performance_end <= song_length && o.source_start < o.source_end && o.source_start >= source.source_start &&
         o.source_end <= source.source_end && o.performance_end - o.performance_start == o.source_end - o.source_start;
}

}  // namespace section_occurrence

namespace assembly {

// The highest policy revision among the scored sources wins, so revisions 1 and 3 give 3. The
// fallback of 1 or 2 applies only when no source has a score; the optional keeps that case
// distinct from a real revision of 0.
std::uint32_t planning_policy(const CapturedSources& sources, bool admit) {
  std::optional<std::uint32_t> policy;
  for (const auto& [id, source] : sources) {
    if (source.score) policy = std::max(policy.value_or(0), source.score->policy_revision);
  }
  return policy.value_or(admit ? 1u : 2u);
}

Result<GuitarScore, GuitarError> assemble_guitar_score(const sequencer::Song& song, const CapturedSources& sources,
                                                       std::span<const sequencer::SectionOccurrence> occurrences,
                                                       bool admit, const SourceClocks* clocks,
                                                       const MeteredSong* checked) {
  if (auto ok = SongInput::check_limits(song); !ok) return std::unexpected(ok.error());
  // The check keeps the song's meter map: the meter preparation, the slices
  // and the admission of the assembled score all read it.
  std::optional<MeteredSong> own;
  const MeteredSong* metered = checked;
  if (metered == nullptr) {
    auto made = MeteredSong::validate(song);
    if (!made) return std::unexpected(GuitarError::from_song_error(made.error()));
    // The validated song is held in a local of the whole function because song_map below is a
    // reference into it and is read until the final admission.
    metered = &own.emplace(std::move(*made));
  }
  // Compares addresses, not contents: a caller-supplied check must have been made from this very
  // song object, since its meter map is used in place of a fresh one.
  assert(&metered->song() == &song);
  const rhythm::MeterMap& song_map = metered->meter_map();
  // Only silences may address the comping part. They are turned into ranges at the end, and that
  // later loop relies on this one having rejected the other kinds.
  for (const auto& i : song.playback_instructions) {
    if (i.part == sequencer::InstructionPart::Comping && i.kind != sequencer::instruction_kind::kSilence) {
      return std::unexpected(GuitarError{GuitarError::Control{kInstructionBearing}});
    }
  }
  for (const auto& [id, source] : sources) {
    if (!source.score) continue;
    const GuitarScore& s = *source.score;
    // A chart-pulse score is acceptable as long as it carries no lane spans; the instruction
    // schema is refused outright.
    if (s.schema_revision == GuitarScore::kInstructionSchema ||
        (s.schema_revision == GuitarScore::kChartPulseSchema && !s.lane_spans.empty())) {
      return std::unexpected(GuitarError{GuitarError::Control{kInstructionBearing}});
    }
  }
  const std::uint32_t policy = planning_policy(sources, admit);
  if (policy == GuitarConfig::kCatalogRevision) {
    QZ_TRY(strokes::check_physical_meter(*metered));
  } else {
    QZ_TRY(StrumPlan::prepare_metric_fragments(*metered));
  }
  if (sources.size() > AssemblyLimits::kMaxSources || occurrences.size() > AssemblyLimits::kMaxOccurrences) {
    return bounded("source/occurrence capacity");
  }
  std::uint64_t validation = 0;
  // Every captured source is checked here, including those that no occurrence plays. The item
  // total runs across all sources and is tested before each admission check, so an oversized input
  // stops before that work is done.
  for (const auto& [id, source] : sources) {
    if (!id_ok(id) || source.source_start >= source.source_end) return compose("canonical source identity/span");
    if (!source.score) continue;
    const GuitarScore& s = *source.score;
    validation = ticks_add_sat(validation, s.notes.size());
    validation = ticks_add_sat(validation, s.harmonic_entries.size());
    validation = ticks_add_sat(validation, s.gestures.size());
    if (validation > AssemblyLimits::kValidationBudget) return bounded("canonical source validation budget");
    const rhythm::MeterMap* clock = source_clock(clocks, id);
    if (auto ok =
            clock != nullptr ? admission::check_stored_admission(s, *clock) : admission::check_stored_admission(s);
        !ok) {
      return std::unexpected(ok.error());
    }
    // Score ticks count from the start of the captured span, so the score length must equal that
    // span for the window arithmetic below to hold. Tempo is compared bit for bit, with no
    // tolerance for rounding.
    if (s.length != source.source_end - source.source_start || s.ticks_per_quarter != song.ticks_per_quarter ||
        std::bit_cast<std::uint32_t>(s.tempo) != std::bit_cast<std::uint32_t>(song.tempo_bpm)) {
      return compose("canonical source clock differs from performed song");
    }
  }

  GuitarScore out;
  out.admission.policy_revision = policy;
  out.admission.ceiling_tempo = song.tempo_bpm;
  out.admission.loops = 0;
  out.meter_points = song.meter_points;
  out.length = song.length_ticks;
  // Starts at the plain schema; copy_settings raises it as soon as one chart-pulse setting is
  // copied.
  out.schema_revision = GuitarScore::kPlainSchema;
  out.policy_revision = policy;
  out.tempo = song.tempo_bpm;
  out.numerator = song.time_signature.numerator;
  out.denominator = song.time_signature.denominator;
  out.ticks_per_quarter = song.ticks_per_quarter;

  // Maps a source id and settings index to the index in out.sources. A section played three times
  // thus contributes each of its settings once, while equal settings from two sections stay
  // separate because the id is part of the key.
  std::map<std::pair<std::string, std::size_t>, std::uint64_t> settings_map;
  auto copy_settings = [&](const std::string& id, const GuitarScore& s, std::size_t index) {
    const auto key = std::make_pair(id, index);
    if (const auto it = settings_map.find(key); it != settings_map.end()) return it->second;
    // Works on a fresh copy because the captured score keeps its own settings object, which must
    // not receive the new canonical_source.
    auto copy = std::make_shared<SourceSettings>(*s.sources[index]);
    copy->canonical_source = id;
    if (chart_pulse(*copy)) out.schema_revision = GuitarScore::kChartPulseSchema;
    out.sources.push_back(std::move(copy));
    const std::uint64_t at = out.sources.size() - 1;
    settings_map.emplace(key, at);
    return at;
  };

  // Counts work per occurrence rather than per source: a source with 1000 items played three times
  // adds 3000.
  std::uint64_t scan = 0;
  Tick previous_end = 0;
  for (const sequencer::SectionOccurrence& o : occurrences) {
    if (!id_ok(o.section_id)) return compose("segment source identity bounds");
    const auto found = sources.find(o.section_id);
    if (found == sources.end()) {
      return std::unexpected(GuitarError::from_message("source " + o.section_id + " has no captured guitar decision"));
    }
    const CapturedSource& source = found->second;
    if (!section_occurrence::maps_onto(o, source, previous_end, song.length_ticks)) {
      return compose("segments must be contiguous equal-length bounded source/output spans");
    }
    // Advanced before the disabled-source branch, so a section without a score still counts
    // towards covering the song.
    previous_end = o.performance_end;
    if (!source.score) {
      out.ranges.push_back(ScoreRange{o.performance_start, o.performance_end, ScoreRange::kDisabledSource});
      continue;
    }
    const GuitarScore& s = *source.score;
    scan = ticks_add_sat(scan, s.gestures.size());
    scan = ticks_add_sat(scan, s.notes.size());
    scan = ticks_add_sat(scan, s.harmonic_entries.size());
    scan = ticks_add_sat(scan, s.ranges.size());
    if (scan > AssemblyLimits::kScanBudget) return bounded("compiled source scan budget");

    // Converts the window to score ticks. For a source captured at 3840 and an occurrence reading
    // 5760..7680, the window is 1920..3840.
    const Tick cut_start = o.source_start - source.source_start;
    const Tick cut_end = o.source_end - source.source_start;
    std::optional<rhythm::MeterMap> own_map;
    const rhythm::MeterMap* source_map = source_clock(clocks, o.section_id);
    if (source_map == nullptr) {
      auto made = rhythm::MeterMap::make(rhythm::TimeSignature{s.numerator, s.denominator}, s.ticks_per_quarter,
                                         s.length, s.meter_points, 0);
      if (!made) return std::unexpected(GuitarError::from_message(rhythm::message(made.error())));
      // The map built here lives in own_map for this iteration only, and source_map points at it.
      source_map = &own_map.emplace(std::move(*made));
    }
    if (auto ok = check_range(*source_map, cut_start, cut_end); !ok) return std::unexpected(ok.error());
    if (auto ok = check_range(song_map, o.performance_start, o.performance_end); !ok) {
      return std::unexpected(ok.error());
    }
    // Both windows must split into the same sequence of bar pieces, with equal meter, bar length,
    // offset and length. A window that begins halfway through a source bar can only land halfway
    // through an equal performed bar.
    if (bar_shapes(*source_map, cut_start, cut_end) != bar_shapes(song_map, o.performance_start, o.performance_end)) {
      return compose(
          "source/output meter phase differs; canonical guitar attacks cannot be relabeled to a new bar phase");
    }
    // Chart-pulse settings are copied even if no harmonic entry in the window uses them, so the
    // output schema reflects them regardless.
    for (std::size_t i = 0; i < s.sources.size(); ++i) {
      if (chart_pulse(*s.sources[i])) copy_settings(o.section_id, s, i);
    }
    for (const GuitarNote& n : s.notes) {
      // A note may not sound across either edge of the window. For a window of 960..1920, a note
      // at 480 with its gate ending at 960 is merely left out, but one ending at 961 fails the
      // assembly.
      if ((n.onset < cut_start && n.gate_end > cut_start) || (n.onset < cut_end && n.gate_end > cut_end)) {
        return compose("partial source cuts a held note; no manufactured attack/envelope is emitted");
      }
    }
    for (const GuitarGesture& g : s.gestures) {
      // The test uses >= here because last_onset is itself an attack: one falling exactly on an
      // edge already belongs to the far side, unlike a gate end, which may touch the edge.
      if ((g.onset < cut_start && g.last_onset >= cut_start) || (g.onset < cut_end && g.last_onset >= cut_end)) {
        return compose("partial source cuts an in-flight physical sweep");
      }
    }
    const Tick shift_base = o.performance_start;
    // With cut_start 1920 and a performance start of 7680, source tick 2400 becomes 8160.
    auto move = [&](Tick t) { return t - cut_start + shift_base; };
    auto in_cut = [&](Tick t) { return cut_start <= t && t < cut_end; };

    // Keyed by the entry's index in the source, with its index in the output as value. Entries
    // outside the window are absent, which is how the note and gesture loops detect a dangling
    // reference.
    std::map<std::uint64_t, std::uint64_t> harmonic_map;
    for (std::size_t i = 0; i < s.harmonic_entries.size(); ++i) {
      const HarmonicEntry& e = s.harmonic_entries[i];
      // Harmonic entries are clipped to the window, whereas notes and gestures crossing an edge
      // are refused.
      const Tick start = std::max(e.start, cut_start);
      const Tick end = std::min(e.end, cut_end);
      if (start >= end) continue;
      HarmonicEntry copy = e;
      copy.start = move(start);
      copy.end = move(end);
      copy.source = copy_settings(o.section_id, s, static_cast<std::size_t>(e.source));
      const sequencer::SongChord* owner = chord_holding(song, copy.start);
      if (owner == nullptr) return compose("performed source span has no harmonic owner");
      // The single chord sounding at the entry's start must have the same text and last to the
      // entry's end. An entry of 0..3840 over two chords of 1920 ticks fails even if both have the
      // same symbol.
      if (owner->symbol != e.chord_text || chord_end(*owner) < copy.end) {
        return compose("canonical source harmony differs from performed chart");
      }
      copy.source_identity = owner->id;
      // Cleared first so that an entry outside every song section does not keep the section of its
      // source. If sections overlap, the first match in song order wins.
      copy.canonical_source.reset();
      for (const auto& section : song.sections) {
        if (section.start_tick <= copy.start && copy.start < section.end_tick) {
          copy.canonical_source = section.id;
          break;
        }
      }
      harmonic_map[i] = out.harmonic_entries.size();
      out.harmonic_entries.push_back(std::move(copy));
    }
    std::map<std::uint64_t, std::uint64_t> gesture_map;
    std::uint64_t next_gesture = out.gestures.size();
    for (const GuitarGesture& g : s.gestures) {
      // Gesture numbers are handed out before any gesture is appended, because the notes copied
      // next need them. The append loop below uses the same order and filter, so each number
      // equals the gesture's final index; change both loops together.
      if (in_cut(g.onset)) gesture_map[g.id] = next_gesture++;
    }
    std::map<std::uint64_t, std::uint64_t> note_map;
    for (const GuitarNote& n : s.notes) {
      if (!in_cut(n.onset)) continue;
      const auto entry = harmonic_map.find(n.entry);
      if (entry == harmonic_map.end()) return compose("selected note has no selected harmonic witness");
      const auto gesture = gesture_map.find(n.gesture);
      if (gesture == gesture_map.end()) return compose("selected note has no whole selected gesture");
      GuitarNote copy = n;
      copy.id = out.notes.size();  // ids are unique over the performed score; origin_id keeps the source's
      copy.onset = move(n.onset);
      copy.gate_end = move(n.gate_end);
      copy.entry = entry->second;
      copy.gesture = gesture->second;
      // Identity comes from the already translated output entry, so a note carries the performed
      // chord and section rather than those of its source.
      const HarmonicEntry& owner = out.harmonic_entries[entry->second];
      copy.source_identity = owner.source_identity;
      copy.canonical_source = owner.canonical_source;
      note_map[n.id] = out.notes.size();
      out.notes.push_back(std::move(copy));
    }
    for (const GuitarGesture& g : s.gestures) {
      if (!in_cut(g.onset)) continue;
      GuitarGesture copy = g;
      copy.onset = move(g.onset);
      copy.last_onset = move(g.last_onset);
      copy.id = gesture_map.at(g.id);
      const auto entry = harmonic_map.find(g.entry);
      if (entry == harmonic_map.end()) return compose("selected note has no selected harmonic witness");
      copy.entry = entry->second;
      copy.notes.clear();
      // Member ids are rewritten to output note ids. All members must have been copied above; a
      // single one outside the window fails the whole assembly.
      for (const std::uint64_t member : g.notes) {
        const auto mapped = note_map.find(member);
        if (mapped == note_map.end()) return compose("partial gesture membership");
        copy.notes.push_back(mapped->second);
      }
      out.gestures.push_back(std::move(copy));
    }
    for (const ScoreRange& r : s.ranges) {
      const Tick start = std::max(r.start, cut_start);
      const Tick end = std::min(r.end, cut_end);
      if (start >= end) continue;
      ScoreRange copy{move(start), move(end), r.kind};
      // Only no-chord ranges are checked against the performed chart: one no-chord entry must
      // cover the whole clipped range. Other kinds are clipped and shifted without a chord lookup.
      if (r.kind == ScoreRange::kNoChord) {
        const sequencer::SongChord* owner = chord_holding(song, copy.start);
        if (owner == nullptr) return compose("performed N.C. rest has no harmonic owner");
        if (!chord::is_no_chord(*owner) || chord_end(*owner) < copy.end) {
          return compose("canonical N.C. rest differs from performed harmony");
        }
      }
      out.ranges.push_back(copy);
    }
    for (const RoleOmission& omission : s.admission.omissions) {
      if (!in_cut(omission.tick)) continue;
      RoleOmission copy = omission;
      copy.tick = move(omission.tick);
      const sequencer::SongChord* owner = chord_holding(song, copy.tick);
      if (owner == nullptr) return compose("fill omission has no performed harmonic owner");
      // The role is replaced by the id of the chord performed at the moved tick; apart from tick
      // and role, the omission is kept as it was.
      copy.role = owner->id;
      out.admission.omissions.push_back(std::move(copy));
    }
    // Tested after each occurrence, so the output can exceed a limit by at most what one
    // occurrence appended.
    if (out.notes.size() > AssemblyLimits::kMaxItems || out.gestures.size() > AssemblyLimits::kMaxItems ||
        out.harmonic_entries.size() > AssemblyLimits::kMaxItems || out.ranges.size() > AssemblyLimits::kMaxItems ||
        out.sources.size() > AssemblyLimits::kMaxSettings) {
      return bounded("compiled guitar event capacity");
    }
  }
  // Each occurrence had to start where the previous one ended, beginning at 0, so comparing the
  // last end with the song length is enough to prove full coverage. An empty list passes only for
  // a song of length zero.
  if (previous_end != song.length_ticks) {
    return compose("segments do not cover the performed song; disabled sources must be explicit");
  }
  for (const auto& i : song.playback_instructions) {
    if (i.part == sequencer::InstructionPart::Comping) {
      // Silences are appended after the section ranges and may overlap them, so out.ranges is not
      // sorted by start. The notes beneath a silence are not removed here.
      out.ranges.push_back(ScoreRange{i.start_tick, i.end_tick, ScoreRange::kSilence});
    }
  }
  if (admit) {
    // The assembled score takes the song's clock above, so its clock is the
    // song's map.
    if (auto ok = admission::admit_and_check(out, song_map); !ok) return std::unexpected(ok.error());
  }
  return out;
}

}  // namespace assembly

}  // namespace qz::arranger
