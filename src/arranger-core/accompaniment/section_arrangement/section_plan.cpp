/*
 * Composes a band accompaniment for a whole performance out of one source per section. The two
 * plan::build_section_plan entry points refuse unsupported songs, obtain the checked chart and
 * checked performed song, and hand both to plan_sections. That function composes sources keyed by
 * section id, derives a shared maximum clock from them, gets reference bass at that clock, has the
 * reachability code lay out the bass, and copies the drums onto the occurrences itself. Later
 * steps read what earlier ones stored in the source map, so their order matters. Failures travel
 * as AccompanimentError through Result, and the first one ends the build.
 */
#include "arranger-core/accompaniment/section_arrangement/section_plan.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <string_view>
#include <utility>

#include "arranger-core/accompaniment/generate/engine/alt_time.hpp"
#include "arranger-core/accompaniment/section_arrangement/bass_repair/reachability.hpp"
#include "arranger-core/accompaniment/section_arrangement/chart_sources.hpp"
#include "arranger-core/accompaniment/section_arrangement/section_sources.hpp"
#include "arranger-core/playability/limits/limits.hpp"
#include "arranger-core/playability/witness/drum_recovery.hpp"
#include "base/check.hpp"
#include "base/stable_sort.hpp"
#include "base/try.hpp"

namespace qz::arranger {

namespace {

using Check = Result<void, AccompanimentError>;

// Returns the unexpected arm rather than a full Result, so the same helper serves functions whose
// success types differ, such as Check and Result<Accompaniment, ...>.
std::unexpected<AccompanimentError> song_model(std::string text) {
  return std::unexpected(AccompanimentError::invalid_song_model(std::move(text)));
}
std::unexpected<AccompanimentError> locked_error(std::string text) {
  return std::unexpected(AccompanimentError::locked_accompaniment_incompatible(std::move(text)));
}

// Looks at every settings entry, including sections that the performance never plays, so one
// guitar section anywhere refuses the whole plan. A previous plan with a guitar capture refuses
// too, even when the new settings hold no guitar.
Check guitar_gate(const std::map<std::string, SectionSettings>& settings,
                  const std::optional<Accompaniment>& previous) {
  const bool guitar = std::ranges::any_of(settings, [](const auto& entry) {
    const GenerationOptions& o = entry.second.generation_options;
    return o.guitar.has_value() || o.locked(kGuitarPlayer);
  });
  if (guitar || (previous && previous->guitar_capture)) {
    return AccompanimentError::refuse_options("guitar source composition requires the shared guitar planner adapter");
  }
  return {};
}

// Guitar locks need no test here, because guitar_gate has already refused them before any section
// is composed.
bool locks_a_part(const GenerationOptions& o) { return o.locked(kBassPlayer) || o.locked(kDrumsPlayer); }

// Zeroes the whole lock array, for all players and not just bass and drums.
void clear_locks(GenerationOptions& o) { o.track_locks.fill(0); }

// Cuts the sections' chart sources from the checked song as the mode reads
// them: a slow-practice source is the plain cut, a chart-mode source keeps
// the section's meters (and its slice of the song's map). Either is checked
// by its cut.
struct SourceCutter {
  SectionPlanMode mode;
  limits::CheckedSong song;
  // Must be filled before the first call in chart mode, since operator() dereferences it without a
  // test; plan_sections does so right after building the cutter. It stays empty in slow-practice
  // mode.
  std::optional<MeteredSong> metered;  // chart mode

  Result<section_plan::CheckedSource, AccompanimentError> operator()(const std::string& id) const {
    switch (mode) {
      case SectionPlanMode::Chart: return section_plan::CheckedSource::cut_metered(*metered, id);
      case SectionPlanMode::SlowPractice: return section_plan::CheckedSource::cut(song, id);
    }
    QZ_UNREACHABLE("section plan mode");
  }
};

// The source accompaniment of a section by the mode's composer.
Result<Accompaniment, AccompanimentError> compose_source(SectionPlanMode mode, const limits::CheckedSong& chart,
                                                         const StyleManifest& style, const GenerationOptions& options,
                                                         const std::optional<Accompaniment>& segment) {
  // Both composers take the same style, options and segment but differ in their view of the chart:
  // chart mode passes the plain song, slow practice the checked wrapper. An empty segment means
  // that no part is carried over from a previous plan.
  switch (mode) {
    case SectionPlanMode::Chart: return section_plan::check_locked_chart_sources(chart.song(), style, options, segment);
    case SectionPlanMode::SlowPractice:
      return section_plan::check_slow_practice_sources(chart, style, options, segment);
  }
  QZ_UNREACHABLE("section plan mode");
}

// The part segment of a locked section in the previous plan.
Result<std::optional<Accompaniment>, AccompanimentError> locked_segment(const GenerationOptions& options,
                                                                        const std::optional<Accompaniment>& previous,
                                                                        const std::string& section_id,
                                                                        const sequencer::Song* chart_song,
                                                                        const sequencer::Song& chart_source) {
  // An empty optional is a success meaning "nothing locked", distinct from the errors below, which
  // mean a lock was asked for and can't be honoured.
  if (!locks_a_part(options)) return std::optional<Accompaniment>{};
  if (!previous) return locked_error("locked section tracks require a previous accompaniment");
  // Takes the first occurrence with this id, so a section that the previous plan played three
  // times gives its segment from the first pass.
  const auto found = std::ranges::find(previous->occurrences, section_id, &SectionOccurrence::section_id);
  if (found == previous->occurrences.end()) {
    return locked_error("the previous plan has no verifiable mapping for this locked section");
  }
  // Chart mode: the locked source must still sit on its captured clock.
  if (chart_song) {
    // A null chart_song, as passed in slow-practice mode, skips this test. In chart mode it runs
    // before extraction, so a segment from a mismatched clock is never handed to the composer.
    if (auto same = section_plan::check_locked_chart_clock(*chart_song, section_id, chart_source, options, *previous);
        !same) {
      return std::unexpected(same.error());
    }
  }
  auto segment = section_plan::extract_part_segments(*previous, *found);
  if (!segment) return std::unexpected(segment.error());
  return std::optional<Accompaniment>(std::move(*segment));
}

// Decides whether a source's bass can stand as its own reference. It is composed again only when
// the bass is unlocked, a style was captured, the clock differs from the song tempo, and the style
// has recipeRevision 4 with a catalogRecipe; failing one of these keeps the bass as it is.
bool keeps_own_bass(const Accompaniment& source, float maximum_clock, float song_tempo) {
  if (source.generation_options.locked(kBassPlayer) || !source.style_manifest) return true;
  // Exact float comparison works because section_plan::maximum_clock returns the song tempo
  // itself, unmodified, when no source allows a faster clock.
  if (maximum_clock == song_tempo) return true;
  return source.style_manifest->recipeRevision != 4 || !source.style_manifest->catalogRecipe;
}

// The bass each source plays at the maximum clock: its own, or the bass of
// the source composed again at that clock.
Result<ReferenceBassMap, AccompanimentError> reference_bass(const SourceCutter& cut,
                                                            const std::map<std::string, SectionSettings>& settings,
                                                            const SectionSourceMap& sources, float maximum_clock) {
  ReferenceBassMap reference;
  for (const auto& [id, source] : sources) {
    if (keeps_own_bass(source, maximum_clock, cut.song.song().tempo_bpm)) {
      reference.emplace(id, source.bass_events);
      continue;
    }
    auto chart = cut(id);
    if (!chart) return std::unexpected(chart.error());
    // Declared in this scope so that the retimed song's storage lives until the composition that
    // reads at_clock is finished.
    sequencer::Song retimed;
    auto at_clock = limits::CheckedSong::retimed(chart->checked(), maximum_clock, retimed);
    if (!at_clock) return std::unexpected(at_clock.error());
    GenerationOptions options = source.generation_options;
    // A source locked on bass never gets this far, but one locked on drums can. The composition
    // below gets no segment, so a remaining lock would have nothing to refer to; dropping it costs
    // nothing, as just the bass of this composition is kept.
    clear_locks(options);
    // The lookup can't throw: sources holds only ids that plan_sections has already found in the
    // same settings.
    auto style = section_plan::resolve_section_style(settings.at(id));
    if (!style) return std::unexpected(style.error());
    auto composed = compose_source(cut.mode, *at_clock, *style, options, std::nullopt);
    if (!composed) return std::unexpected(composed.error());
    reference.emplace(id, std::move(composed->bass_events));
  }
  return reference;
}

}  // namespace

namespace plan {

// Counts a source once per occurrence, not once per section: 10 bass and 20 drum events in a
// section played three times add 30 and 60. The running totals are replaced only after add_counts
// accepts the sum, and its refusal is passed on unchanged.
Result<SectionArrangement::Totals, AccompanimentError> project_source_totals(
    const std::vector<SectionOccurrence>& occurrences, const SectionSourceMap& sources) {
  SectionArrangement::Totals totals;
  for (const SectionOccurrence& o : occurrences) {
    const Accompaniment& source = section_plan_at(sources, o.section_id);
    auto added =
        SectionArrangement::add_counts(totals.bass, totals.drums, source.bass_events.size(), source.drum_events.size());
    if (!added) return std::unexpected(added.error());
    totals = *added;
  }
  return totals;
}

// Sources without a revision are skipped, so revisions 1, none and 3 give 3. The result is empty
// only when no source carries one; a lone revision 0 still gives 0.
std::optional<std::uint32_t> highest_sampled_revision(const SectionSourceMap& sources) {
  std::optional<std::uint32_t> highest;
  for (const auto& [id, source] : sources) {
    if (source.sampled_performance_revision) {
      highest = std::max(highest.value_or(0), *source.sampled_performance_revision);
    }
  }
  return highest;
}

}  // namespace plan

namespace {

// The refusals of the song as the mode reads it, before its performance is
// compiled.
Check refuse_song(const sequencer::Song& song, const std::map<std::string, SectionSettings>& settings,
                  const std::optional<Accompaniment>& previous, SectionPlanMode mode) {
  // The guitar refusal comes first, so a song that breaks several rules at once is reported for
  // its guitar.
  if (auto gate = guitar_gate(settings, previous); !gate) return std::unexpected(gate.error());
  const bool chart_mode = mode == SectionPlanMode::Chart;
  // Meter points pass in chart mode, as the metered cut reads them; playback instructions are
  // refused in both modes.
  if (chart_mode && !song.playback_instructions.empty()) {
    return song_model(
        "chart source generation requires ordinary captured notes; apply played controls independently on the "
        "performed clock");
  }
  if (!chart_mode && (!song.meter_points.empty() || !song.playback_instructions.empty())) {
    return song_model(
        "slow-practice section generation does not yet admit meter maps or played controls; they cannot be "
        "discarded");
  }
  return {};
}

// The plan of a checked song (`chart` reads `song`) on its compiled
// performance, whose performed song `performed_metered` reads.
Result<Accompaniment, AccompanimentError> plan_sections(const sequencer::Song& song, const limits::CheckedSong& chart,
                                                        const sequencer::CompiledPerformance& compiled,
                                                        const MeteredSong& performed_metered,
                                                        const std::map<std::string, SectionSettings>& settings,
                                                        const std::optional<Accompaniment>& previous,
                                                        SectionPlanMode mode) {
  const bool chart_mode = mode == SectionPlanMode::Chart;
  const limits::CheckedSong& checked_performed = performed_metered.checked();
  const sequencer::Song& performed = compiled.song;
  const std::vector<SectionOccurrence>& occurrences = compiled.occurrences;
  const bool as_written = compiled.identity;
  // refuse_song saw the written song; this looks at the performed one, which can have meter points
  // of its own after compiling even though the chart had none.
  if (!chart_mode && (!performed.meter_points.empty() || !performed.playback_instructions.empty())) {
    return song_model(
        "slow-practice section generation requires a uniform phase-aligned performance; use the meter-aware "
        "adapter for partial/reordered timing");
  }
  // The empty test also protects occurrences.front(), which is read when the result is assembled.
  if (settings.size() > SectionArrangement::kMaxSectionSettings || occurrences.empty()) {
    return AccompanimentError::refuse_options("section arrangements require a bounded, nonempty performance");
  }
  if (previous) {
    if (auto valid = Accompaniment::validate(*previous); !valid) return std::unexpected(valid.error());
  }

  SourceCutter cut{mode, chart, std::nullopt};
  if (chart_mode) {
    auto metered = MeteredSong::of(cut.song);
    if (!metered) return std::unexpected(metered.error());
    cut.metered.emplace(std::move(*metered));
  }

  // Every section once, at its first occurrence.
  SectionSourceMap sources;
  std::map<std::string, SectionSettings> plan_settings;
  SectionArrangement::Totals totals;
  for (const SectionOccurrence& occurrence : occurrences) {
    const std::string& id = occurrence.section_id;
    // Repeats are skipped before any work, so an A B A performance composes A and B once each and
    // any refusal follows performance order.
    if (sources.contains(id)) continue;
    const auto entry = settings.find(id);
    if (entry == settings.end()) {
      return AccompanimentError::refuse_options("missing band settings for section '" + id + "'");
    }
    auto style = section_plan::resolve_section_style(entry->second);
    if (!style) return std::unexpected(style.error());
    const GenerationOptions& options = entry->second.generation_options;
    {
      // Validation gets a throwaway copy, so whatever it may do to its argument reaches neither
      // the caller's settings nor the composer, which reads the original options.
      GenerationOptions copy = options;
      if (auto valid = GenerationOptions::validate(copy); !valid) return std::unexpected(valid.error());
    }
    auto source_cut = cut(id);
    if (!source_cut) return std::unexpected(source_cut.error());
    auto segment = locked_segment(options, previous, id, chart_mode ? &song : nullptr, source_cut->song());
    if (!segment) return std::unexpected(segment.error());
    auto source = compose_source(mode, source_cut->checked(), *style, options, *segment);
    if (!source) return std::unexpected(source.error());
    // These totals count each section once and stop the loop as soon as the sources alone are too
    // many; the per-occurrence count follows after the loop.
    auto added = SectionArrangement::add_counts(totals.bass, totals.drums, source->bass_events.size(),
                                                source->drum_events.size());
    if (!added) return std::unexpected(added.error());
    totals = *added;
    // The resolved style is stored with the plan, under the caller's style id. It is moved out
    // here, so this has to stay after compose_source, which reads it.
    plan_settings.emplace(id, SectionSettings{entry->second.style_id, std::move(*style), options});
    sources.emplace(id, std::move(*source));
  }
  // Only the refusal is used, not the totals. Asking now avoids recomposing reference bass and
  // repairing a plan whose repeats would not fit.
  if (auto projected = plan::project_source_totals(occurrences, sources); !projected) {
    return std::unexpected(projected.error());
  }
  // Needs the complete source map, since one section with a slow style limit lowers the clock for
  // all of them. The same value then drives the reference bass, the bass admission and, in chart
  // mode, the drum check.
  const float clock = section_plan::maximum_clock(sources, song.tempo_bpm);
  auto reference = reference_bass(cut, settings, sources, clock);
  if (!reference) return std::unexpected(reference.error());
  auto bass =
      reachability::admit_section_sources(performed_metered, occurrences, as_written, sources, *reference, clock);
  if (!bass) return std::unexpected(bass.error());

  // Starts as a copy of the first performed section's source, so any field not overwritten below
  // keeps that section's value. Anything that must describe the whole plan has to be reset or
  // replaced here.
  Accompaniment result = section_plan_at(sources, occurrences.front().section_id);
  result.sampled_performance_revision = plan::highest_sampled_revision(sources);
  result.sampled_performance_laws.clear();
  for (const auto& [id, source] : sources) {
    // Every section gets an entry, with 0 recorded for a source without a sampled revision, so the
    // map has the same keys as sources.
    result.sampled_performance_laws.emplace(id, source.sampled_performance_revision.value_or(0));
  }
  const bool slow = std::ranges::any_of(
      plan_settings, [](const auto& entry) { return entry.second.generation_options.slow_practice.on(); });
  // The mode alone doesn't settle the number: in slow-practice mode a plan gets 4 if at least one
  // performed section has slow practice on, and 2 if none has. Chart mode gives 6 regardless.
  result.schema_version = chart_mode ? 6 : (slow ? 4 : 2);
  result.timeline_length = performed.length_ticks;
  if (chart_mode) result.time_signature = performed.time_signature;
  result.bass_events = std::move(bass->bass);
  // Cleared first because the copied source brought its own notices, which the loop would
  // otherwise add a second time. The final order is section id order, then the bass repair's
  // notices.
  result.notices.clear();
  for (const auto& [id, source] : sources) {
    result.notices.insert(result.notices.end(), source.notices.begin(), source.notices.end());
  }
  result.notices.insert(result.notices.end(), bass->notices.begin(), bass->notices.end());

  // Emptied for the same reason as the notices: the copied drums sit at section-relative ticks and
  // are added again, shifted, by the loop.
  result.drum_events.clear();
  for (const SectionOccurrence& o : occurrences) {
    const Accompaniment& source = section_plan_at(sources, o.section_id);
    // Tested before the copy, so the vector never grows past the limit. It uses the bass count
    // after repair, which the earlier projection could not know.
    if (auto within = SectionArrangement::check_total_counts(result.bass_events.size(),
                                                             result.drum_events.size() + source.drum_events.size());
        !within) {
      return std::unexpected(within.error());
    }
    // When the performance is the song as written, the plain section id identifies the place.
    // Otherwise sections may repeat or move, so section and chord references are built from the
    // occurrence instead.
    const std::string reference_text = as_written ? o.section_id : section_plan::section_reference_text(o);
    for (const PartEvent& e : source.drum_events) {
      PartEvent mapped = e;
      // Source events count from the start of their section: an event at tick 480 in an occurrence
      // starting at 3840 lands at 4320.
      mapped.start = e.start + o.performance_start;
      mapped.section_id = reference_text;
      if (!as_written) mapped.chord_id = section_plan::prefix_chord_reference(o, e.chord_id);
      result.drum_events.push_back(std::move(mapped));
    }
  }
  const auto by_start = [](const PartEvent& a, const PartEvent& b) { return a.start < b.start; };
  // Stability matters for events on the same tick: they keep the order in which they were laid
  // out, so equal input gives an equal plan.
  base::stable_sort(result.bass_events, by_start);
  base::stable_sort(result.drum_events, by_start);
  result.section_settings = std::move(plan_settings);
  result.occurrences = occurrences;

  if (chart_mode) {
    // The capture is handed the assembled plan, so events, settings and occurrences are set before
    // it runs. Its result is stored before the final validation, which therefore covers it.
    auto capture = section_plan::capture_plan_chart_meter(song, performed, result);
    if (!capture) return std::unexpected(capture.error());
    result.chart_meter_capture = std::move(*capture);
    // Chart plans are tested at the maximum clock; slow-practice plans go through the stored check
    // at the performed song's own tempo.
    if (auto drums = section_plan::check_drum_recovery(checked_performed, result, clock); !drums) {
      return std::unexpected(drums.error());
    }
  } else if (auto drums = section_plan::check_stored_drum_recovery(checked_performed, result); !drums) {
    return std::unexpected(drums.error());
  }
  if (auto valid = Accompaniment::validate(result); !valid) return std::unexpected(valid.error());
  return result;
}

}  // namespace

namespace plan {

// Compiles the performance itself, and a compile error comes back as an invalid song model
// carrying the sequencer's message. The compiled object stays on this stack while plan_sections
// reads references into it; the returned plan is a value of its own.
Result<Accompaniment, AccompanimentError> build_section_plan(const sequencer::Song& song,
                                                             const sequencer::PerformanceSequence& sequence,
                                                             const std::map<std::string, SectionSettings>& settings,
                                                             const std::optional<Accompaniment>& previous,
                                                             SectionPlanMode mode) {
  if (auto refused = refuse_song(song, settings, previous, mode); !refused) return std::unexpected(refused.error());
  // The compile checks the song and the performed song; both are read as
  // checked from here on.
  auto compiled = CheckedPerformance::compile(song, sequence);
  if (!compiled) return song_model(sequencer::message(compiled.error()));
  auto performed = MeteredSong::of(compiled->performed());
  if (!performed) return std::unexpected(performed.error());
  return plan_sections(song, compiled->song(), compiled->performance(), *performed, settings, previous, mode);
}

Result<Accompaniment, AccompanimentError> build_section_plan(SongCheckOnce& song,
                                                             const sequencer::CompiledPerformance& performance,
                                                             SongCheckOnce& performed,
                                                             const std::map<std::string, SectionSettings>& settings,
                                                             const std::optional<Accompaniment>& previous,
                                                             SectionPlanMode mode) {
  // Compares addresses, not contents: the check must be made on the very song inside the
  // performance, and an equal copy does not count. As an assert it disappears when NDEBUG is
  // defined, so callers have to keep the rule themselves.
  assert(&performed.song() == &performance.song);
  if (auto refused = refuse_song(song.song(), settings, previous, mode); !refused) {
    return std::unexpected(refused.error());
  }
  // Asked for only after refuse_song has passed, so a refused song doesn't trigger either check
  // from here.
  QZ_TRY_ASSIGN(const limits::CheckedSong* chart, song.checked());
  QZ_TRY_ASSIGN(const MeteredSong* performed_metered, performed.metered());
  return plan_sections(song.song(), *chart, performance, *performed_metered, settings, previous, mode);
}

}  // namespace plan

namespace section_plan {

// Sources without a captured style set no limit. With a high enough ceiling and no scaling, styles
// topping out at 180 and 140 give 140 for a song at 120, but 150 for a song at 150. Without any
// captured style the ceiling itself is the limit.
float maximum_clock(const SectionSourceMap& sources, float song_tempo) {
  float running = kMaximumClockCeiling;
  for (const auto& [id, source] : sources) {
    if (!source.style_manifest) continue;
    // The factor divides the ceiling for this source, so a factor of 2 halves it; the style's own
    // maximum is compared as stored.
    const float scaled = kMaximumClockCeiling / alt_time::tempo_factor(source.generation_options.scaled_source);
    const float maximum = source.style_manifest->maximumBpm;
    // A NaN maximum counts as no style limit, leaving the scaled ceiling. The explicit test keeps
    // that outcome independent of the argument order of std::min.
    const float g = std::isnan(maximum) ? scaled : std::min(scaled, maximum);
    running = std::isnan(running) ? g : std::min(running, g);
  }
  return std::isnan(running) ? song_tempo : std::max(song_tempo, running);
}

Result<void, AccompanimentError> check_drum_recovery(const limits::CheckedSong& performed, const Accompaniment& plan,
                                                     float maximum_clock) {
  // Sorts a copy by start and then role, because the plan itself is ordered by start alone; the
  // caller's plan stays untouched.
  std::vector<PartEvent> events = plan.drum_events;
  base::stable_sort(events, [](const PartEvent& a, const PartEvent& b) {
    return a.start != b.start ? a.start < b.start : a.role < b.role;
  });
  // Works in two steps: one function builds a witness, another verifies it against the drums. Both
  // must get the same limits, event order and tempo, or the witness would describe a different
  // performance.
  auto witness = witness::build_drum_recovery_witness(limits::kHandRecoveryMs, limits::kFootRecoveryMs, performed,
                                                      events, maximum_clock);
  if (!witness) return std::unexpected(witness.error());
  return witness::check_drum_recovery_witness(limits::kHandRecoveryMs, limits::kFootRecoveryMs, performed, events,
                                              maximum_clock, *witness);
}

Result<void, AccompanimentError> check_stored_drum_recovery(const limits::CheckedSong& performed,
                                                            const Accompaniment& plan) {
  // A plan that doesn't use slow practice passes here without its drums being examined.
  if (!Accompaniment::uses_slow_practice(plan)) return {};
  // Reads the drum events in the order the plan stores them, with no sorting, unlike the
  // maximum-clock check.
  auto witness = witness::build_drum_recovery_witness(limits::kHandRecoveryMs, limits::kFootRecoveryMs, performed,
                                                      plan.drum_events, performed.song().tempo_bpm);
  if (!witness) return std::unexpected(witness.error());
  return witness::check_drum_recovery_witness(limits::kHandRecoveryMs, limits::kFootRecoveryMs, performed,
                                              plan.drum_events, performed.song().tempo_bpm, *witness);
}

// An invalid song returns its own error before the drums are looked at. The call below picks the
// CheckedSong overload by its argument type, so it does not recurse.
Result<void, AccompanimentError> check_drum_recovery(const sequencer::Song& performed, const Accompaniment& plan,
                                                     float maximum_clock) {
  QZ_TRY_ASSIGN(const limits::CheckedSong checked, limits::CheckedSong::check(performed));
  return check_drum_recovery(checked, plan, maximum_clock);
}

Result<void, AccompanimentError> check_stored_drum_recovery(const sequencer::Song& performed,
                                                            const Accompaniment& plan) {
  // The song is checked even when the plan uses no slow practice, so an invalid song fails here
  // although the drum check itself would have been skipped.
  QZ_TRY_ASSIGN(const limits::CheckedSong checked, limits::CheckedSong::check(performed));
  return check_stored_drum_recovery(checked, plan);
}

}  // namespace section_plan

}  // namespace qz::arranger
