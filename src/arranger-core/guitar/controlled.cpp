/*
 * Composes a song's guitar part along one of three roads, chosen by its Comping instructions.
 * Without any, the plain assembly is returned as it is. With silences that no captured note
 * reaches, the assembled notes stay and the resolved control spans are added to them. Otherwise
 * the sources are assembled from a copy of the song without these instructions, the harmony is cut
 * along the spans and the gestures are composed anew. The last two roads end in the same admission
 * step, and an error on any road is returned at once.
 */
#include "arranger-core/guitar/controlled.hpp"

#include <algorithm>
#include <cassert>
#include <optional>

#include "arranger-core/guitar/admission.hpp"
#include "arranger-core/guitar/capture.hpp"
#include "arranger-core/guitar/song_input.hpp"
#include "arranger-core/guitar/timeline.hpp"
#include "base/convert.hpp"
#include "base/stable_sort.hpp"

namespace qz::arranger {
namespace {

// The one instruction kind that does not shape the part by itself; whether it does depends on the
// notes it meets.
constexpr std::uint8_t kSilence = 3;

// Wraps a refusal text as a guitar error, so callers can return it directly from a function with
// any result type.
std::unexpected<GuitarError> compose(std::string_view text) { return std::unexpected(GuitarError::from_message(text)); }

// One source with a pulse policy other than the native one is enough to give the whole score the
// chart pulse schema. Without sources the answer is false.
bool chart_pulse(const GuitarScore& score) {
  return std::any_of(score.sources.begin(), score.sources.end(),
                     [](const auto& s) { return s->pulse_policy != SourceSettings::kNativePulse; });
}

// A score composed on the checked song takes the song's clock (its meter,
// points, resolution and length), so it is admitted on the song's map.
Result<GuitarScore, GuitarError> admitted(GuitarScore score, const MeteredSong* checked) {
  if (auto ok = checked != nullptr ? admission::admit_and_check(score, checked->meter_map())
                                   : admission::admit_and_check(score);
      !ok) {
    return std::unexpected(ok.error());
  }
  return score;
}

// True when a captured note, placed where the occurrences perform it, would
// sound into one of the song's guitar silences. Plain assembly copies notes
// unchanged, so such a note could only be refused by the admission; the song
// is composed under control instead, where a silence ends the notes at its
// start and admits no attack inside it. Occurrences that do not map cleanly,
// or a scan past the assembly's own budget, answer false and leave the
// refusal to the assembly.
bool sounds_into_silence(const sequencer::Song& song, const CapturedSources& sources,
                         std::span<const sequencer::SectionOccurrence> occurrences) {
  std::vector<std::pair<Tick, Tick>> silences;
  for (const sequencer::PlaybackInstruction& i : song.playback_instructions) {
    // Empty and reversed spans cover no tick and are left out.
    if (i.part == sequencer::InstructionPart::Comping && i.kind == kSilence && i.start_tick < i.end_tick) {
      silences.emplace_back(i.start_tick, i.end_tick);
    }
  }
  base::stable_sort(silences, [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::pair<Tick, Tick>> merged;
  for (const auto& span : silences) {
    // Touching spans are joined as well as overlapping ones: 960 to 1920 and 1920 to 2880 become
    // 960 to 2880. The maximum keeps the longer end when one span lies inside another. The search
    // further down needs this disjoint, ordered list.
    if (!merged.empty() && span.first <= merged.back().second) {
      merged.back().second = std::max(merged.back().second, span.second);
    } else {
      merged.push_back(span);
    }
  }
  if (merged.empty()) return false;

  Tick previous_end = 0;
  std::uint64_t scanned = 0;
  for (const sequencer::SectionOccurrence& o : occurrences) {
    const auto found = sources.find(o.section_id);
    if (found == sources.end() || !section_occurrence::maps_onto(o, found->second, previous_end, song.length_ticks)) {
      return false;
    }
    previous_end = o.performance_end;
    // The check follows the update of previous_end, so a source whose guitar is off still takes up
    // its place in the mapping.
    if (!found->second.score) continue;
    const std::vector<GuitarNote>& notes = found->second.score->notes;
    // The saturating sum cannot wrap round to a small number and slip under the budget.
    scanned = base::ticks_add_sat(scanned, notes.size());
    if (scanned > AssemblyLimits::kScanBudget) return false;
    // Notes count from the start of their own source, occurrences from the clock the source span
    // is written in. A source stored from 15360 and entered at 19200 is cut from its note tick
    // 3840.
    const Tick cut_start = o.source_start - found->second.source_start;
    const Tick cut_end = o.source_end - found->second.source_start;
    for (const GuitarNote& n : notes) {
      // A note belongs to the occurrence by its attack. One struck before the cut does not count
      // even if it rings into it, and a note without length sounds nowhere.
      if (n.onset < cut_start || n.onset >= cut_end || n.gate_end <= n.onset) continue;
      // With the cut at 3840 and the occurrence performed at 0, a note from 4800 to 5760 lands on
      // 960 to 1920. Its gate end may lie beyond the occurrence and is not shortened here.
      const Tick onset = o.performance_start + (n.onset - cut_start);
      const Tick gate_end = base::ticks_add_sat(o.performance_start, n.gate_end - cut_start);
      // Merged silences are ordered by end too: of those ending after the
      // onset, the first starts earliest, so it alone decides.
      const auto s =
          std::partition_point(merged.begin(), merged.end(), [&](const auto& span) { return span.second <= onset; });
      // The comparison is strict: with a silence starting at 1920, a note ending at 1920 passes
      // and one ending at 1921 counts.
      if (s != merged.end() && s->first < gate_end) return true;
    }
  }
  return false;
}

// True when b carries on where a stopped in both the source and the performance. A section played
// twice in a row does not qualify, since its source jumps back to the start.
bool continues(const sequencer::SectionOccurrence& a, const sequencer::SectionOccurrence& b) {
  return a.section_id == b.section_id && a.source_end == b.source_start && a.performance_end == b.performance_start;
}

}  // namespace

namespace assembly {

// The roads are tried from the least change to the most. The captured notes are given up only when
// an instruction strikes, holds or suppresses, or when a silence would cut a sounding note.
Result<GuitarScore, GuitarError> compose_controlled_guitar(const sequencer::Song& song, const CapturedSources& sources,
                                                           std::span<const sequencer::SectionOccurrence> occurrences,
                                                           bool looped, bool fallback, const SourceClocks* clocks,
                                                           const MeteredSong* checked) {
  // The addresses are compared, not the contents: the check must have been made on this very song
  // object.
  assert(checked == nullptr || &checked->song() == &song);
  if (auto ok = SongInput::check_limits(song); !ok) return std::unexpected(ok.error());
  // A checked song has been validated before, so validation is skipped for it. The size limits are
  // tested in both cases.
  if (checked == nullptr) {
    if (auto ok = sequencer::Song::validate(song); !ok) {
      return std::unexpected(GuitarError{GuitarError::Song{ok.error().text}});
    }
  }
  auto guitar = [](const sequencer::PlaybackInstruction& i) { return i.part == sequencer::InstructionPart::Comping; };
  const auto& instructions = song.playback_instructions;
  if (std::none_of(instructions.begin(), instructions.end(), guitar)) {
    return assemble_guitar_score(song, sources, occurrences, true, clocks, checked);
  }
  auto shaping = [&](const sequencer::PlaybackInstruction& i) { return guitar(i) && i.kind != kSilence; };
  // The scan of the notes runs only if all guitar instructions are silences, since one shaping
  // instruction already settles the question.
  const bool controlled =
      std::any_of(instructions.begin(), instructions.end(), shaping) || sounds_into_silence(song, sources, occurrences);

  if (!controlled) {
    auto score = assemble_guitar_score(song, sources, occurrences, true, clocks, checked);
    if (!score) return score;
    const bool rests_only = std::all_of(sources.begin(), sources.end(), [](const auto& entry) {
      return !entry.second.score || guitar_capture::wholly_no_chord(*entry.second.score);
    });
    // For a part without sources or notes the silence ranges go, while N.C. and disabled ranges
    // stay. This happens before the controls are resolved, because the resolver reads this score.
    if (score->sources.empty() && score->notes.empty() && rests_only) {
      std::erase_if(score->ranges, [](const ScoreRange& r) { return r.kind == ScoreRange::kSilence; });
    }
    auto resolved = timeline::resolve_guitar_controls(song, *score);
    if (!resolved) return std::unexpected(resolved.error());
    score->lane_spans = std::move(*resolved);
    score->schema_revision = chart_pulse(*score) ? GuitarScore::kChartPulseSchema : GuitarScore::kInstructionSchema;
    score->admission.loops = looped ? 1 : 0;
    if (score->sources.empty()) {
      // Only catalog planning admits instruction spans; a part without an
      // enabled source has no planner of its own to disagree with.
      score->policy_revision = score->admission.policy_revision = GuitarConfig::kCatalogRevision;
    }
    return admitted(std::move(*score), checked);
  }

  // These capacities bind only the composed road; 256 sources and 4096 occurrences are still
  // accepted.
  if (sources.size() > ControlledLimits::kMaxSources || occurrences.size() > ControlledLimits::kMaxOccurrences) {
    return std::unexpected(GuitarError{GuitarError::BoundedPreparation{"controlled source/occurrence capacity"}});
  }
  for (const auto& [id, source] : sources) {
    if (!source.score) continue;
    const GuitarScore& s = *source.score;
    // The chart pulse schema is also given to controlled scores, so the schema alone does not tell
    // the two apart. Having no lane spans does.
    const bool ordinary = s.schema_revision == GuitarScore::kPlainSchema ||
                          (s.schema_revision == GuitarScore::kChartPulseSchema && s.lane_spans.empty());
    if (!ordinary || s.policy_revision != GuitarConfig::kCatalogRevision) {
      return std::unexpected(GuitarError{GuitarError::Control{
          "performed guitar controls require ordinary captured catalog sources; standalone controlled scores and "
          "legacy locks are not reinterpreted"}});
    }
  }
  // Receives the song without its guitar instructions. It is declared before checked_plain, so it
  // is destroyed after it.
  sequencer::Song plain;
  std::optional<MeteredSong> checked_plain;
  if (checked != nullptr) {
    checked_plain.emplace(MeteredSong::without_part(*checked, sequencer::InstructionPart::Comping, plain));
  } else {
    plain = song;
    // Instructions for other parts stay in the copy.
    std::erase_if(plain.playback_instructions, guitar);
  }

  std::vector<sequencer::SectionOccurrence> fragments;
  Tick previous_end = 0;
  for (const sequencer::SectionOccurrence& o : occurrences) {
    const auto found = sources.find(o.section_id);
    if (found == sources.end()) return compose("uncaptured controlled guitar segment source");
    if (o.section_id.empty() || o.section_id.size() > AssemblyLimits::kMaxIdBytes ||
        !section_occurrence::maps_onto(o, found->second, previous_end, song.length_ticks)) {
      return compose("controlled fragments must each preserve their bounded equal-length source/output mapping");
    }
    // Moved on only after the occurrence has passed, so the next one is measured against its end.
    // The first must fit a previous end of 0.
    previous_end = o.performance_end;
    // Pieces that continue each other are joined after each has been checked by itself. Both ends
    // advance by the same length, so the joined fragment keeps source and output equally long.
    if (!fragments.empty() && continues(fragments.back(), o)) {
      fragments.back().source_end = o.source_end;
      fragments.back().performance_end = o.performance_end;
    } else {
      fragments.push_back(o);
    }
  }
  auto assembled =
      assemble_guitar_score(plain, sources, fragments, false, clocks, checked_plain ? &*checked_plain : nullptr);
  if (!assembled) return assembled;
  // The controls come from the original song, since the copy just assembled no longer holds them.
  auto resolved = timeline::resolve_guitar_controls(song, *assembled);
  if (!resolved) return std::unexpected(resolved.error());
  auto spans = timeline::build_controlled_spans(*assembled, *resolved);
  if (!spans) return std::unexpected(spans.error());

  GuitarScore score;
  // Omissions inside a control span are dropped here. This must read the resolved spans before
  // they are moved into the score below.
  score.admission.omissions = controls::uncovered_entries(assembled->admission.omissions, *resolved);
  score.admission.policy_revision = GuitarConfig::kCatalogRevision;
  score.admission.ceiling_tempo = song.tempo_bpm;
  score.admission.loops = looped ? 1 : 0;
  score.meter_points = assembled->meter_points;
  score.length = assembled->length;
  score.lane_spans = std::move(*resolved);
  score.sources = std::move(spans->sources);
  score.harmonic_entries = std::move(spans->entries);
  score.ranges = std::move(spans->ranges);
  // Reads score.sources, so it has to follow the move that fills them.
  score.schema_revision = chart_pulse(score) ? GuitarScore::kChartPulseSchema : GuitarScore::kInstructionSchema;
  score.policy_revision = GuitarConfig::kCatalogRevision;
  score.tempo = song.tempo_bpm;
  score.numerator = song.time_signature.numerator;
  score.denominator = song.time_signature.denominator;
  score.ticks_per_quarter = song.ticks_per_quarter;
  // Runs last because it works from the finished entries, ranges and spans of the score. The
  // source_entries list stayed in spans for this call.
  if (auto ok =
          gestures::compose_controlled_gestures(*assembled, spans->source_entries, score, sources, fragments, fallback);
      !ok) {
    return std::unexpected(ok.error());
  }
  return admitted(std::move(score), checked);
}

}  // namespace assembly

}  // namespace qz::arranger
