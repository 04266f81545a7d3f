#include "arranger-core/accompaniment/band/guitar_capture.hpp"

#include <bit>
#include <set>

#include "arranger-core/accompaniment/band/sampled.hpp"
#include "arranger-core/accompaniment/section_arrangement/section_sources.hpp"
#include "arranger-core/guitar/admission.hpp"
#include "arranger-core/guitar/boundaries.hpp"
#include "arranger-core/guitar/builder.hpp"
#include "arranger-core/guitar/capture.hpp"
#include "arranger-core/guitar/controlled.hpp"
#include "arranger-core/guitar/part_planning.hpp"
#include "arranger-core/guitar/silence.hpp"
#include "arranger-core/style/no_chord.hpp"
#include "base/convert.hpp"
#include "base/try.hpp"

namespace qz::arranger {
namespace {

std::unexpected<std::string> fail(std::string_view text) { return std::unexpected(std::string(text)); }

// The one composition failure the guitar finish retries under the explicit
// control-entry policy.
constexpr std::string_view kMissingTemplate =
    "guitar source composition: controlled source span lacks its complete captured chord-entry template";

const SectionSettings& effective(const SectionSettings& band, const std::map<std::string, SectionSettings>& sections,
                                 const std::string& id) {
  const auto found = sections.find(id);
  return found == sections.end() ? band : found->second;
}

std::optional<GuitarConfig> derived_config(const GenerationOptions& options) {
  if (!options.guitar) return std::nullopt;
  GenerationOptions copy = options;
  return GenerationOptions::resolve_derived(copy).guitar;
}

// What shapes a locked score: the guitar as held and its revision.
bool same_locked_setup(const GuitarConfig& a, const GuitarConfig& b) {
  return a.open_pitches == b.open_pitches && a.capo == b.capo && a.lowest_fret == b.lowest_fret &&
         a.highest_fret == b.highest_fret && a.max_fret_span == b.max_fret_span &&
         a.min_sounding_strings == b.min_sounding_strings && a.allow_barre == b.allow_barre &&
         a.min_gate_ms == b.min_gate_ms && a.sweep_ms_per_string == b.sweep_ms_per_string &&
         a.pick_recovery_ms == b.pick_recovery_ms && a.return_ms_per_string == b.return_ms_per_string &&
         a.shift_ms_per_fret == b.shift_ms_per_fret && a.string_change_ms == b.string_change_ms &&
         a.base_preparation_ms == b.base_preparation_ms && a.revision == b.revision && a.setting == b.setting;
}

bool locked_compatible(const CapturedSource& stored, const sequencer::SongSection& section,
                       const sequencer::Song& section_song, const GuitarConfig& config,
                       const GenerationOptions& options) {
  if (stored.source_start != section.start_tick || stored.source_end != section.end_tick) return false;
  const GuitarScore& score = *stored.score;
  if (!same_locked_setup(*stored.config, config)) return false;
  if (std::bit_cast<std::uint32_t>(score.tempo) != std::bit_cast<std::uint32_t>(section_song.tempo_bpm) ||
      score.ticks_per_quarter != section_song.ticks_per_quarter ||
      score.numerator != section_song.time_signature.numerator ||
      score.denominator != section_song.time_signature.denominator) {
    return false;
  }
  const std::uint8_t pulse = option_codes::chart_meter_policy(options);
  for (const auto& settings : score.sources) {
    const bool chart = settings->pulse_policy != SourceSettings::kNativePulse;
    if (chart != options.chart_meter.has_value()) return false;
    if (chart && (settings->pulse_policy != pulse ||
                  settings->chart_meter_revision != static_cast<std::int32_t>(options.chart_meter->revision))) {
      return false;
    }
  }
  for (const HarmonicEntry& e : score.harmonic_entries) {
    const bool found = std::any_of(section_song.chords.begin(), section_song.chords.end(), [&](const auto& c) {
      return c.symbol == e.chord_text && c.id == e.source_identity && c.start_tick == e.start &&
             base::ticks_add_sat(c.start_tick, c.length_ticks) == e.end;
    });
    if (!found) return false;
  }
  return true;
}

// A section composed at the style's minimum tempo is handed back at the
// chart's own, slower tempo, as the section plan hands back its bass and
// drums: the performed song keeps the chart's clock, and the physical
// witness, taken at the planning ceiling, holds at every slower tempo. It is
// taken again so the stored admission matches the score as handed back.
// `clock`, when given, is the score's meter map.
Result<GuitarScore, GuitarError> at_chart_tempo(GuitarScore score, float tempo, const rhythm::MeterMap* clock) {
  score.tempo = tempo;
  auto verified =
      clock != nullptr ? verify::verify_guitar_admission(score, *clock) : verify::verify_guitar_admission(score);
  if (!verified) return std::unexpected(verified.error());
  score.admission = std::move(*verified);
  return score;
}

}  // namespace

namespace guitar_capture {

std::set<std::string> guitar_locked_sections(const std::map<std::string, CapturedSource>& ids,
                                             const SectionSettings& band,
                                             const std::map<std::string, SectionSettings>& sections) {
  std::set<std::string> locked;
  for (const auto& [id, source] : ids) {
    if (effective(band, sections, id).generation_options.track_locks[kGuitarPlayer] == 1) locked.insert(id);
  }
  return locked;
}

Result<CapturedSources, std::string> capture_band_guitar(const sequencer::Song& song,
                                                         const sequencer::CompiledPerformance& performance,
                                                         const SectionSettings& band,
                                                         const std::map<std::string, SectionSettings>& sections,
                                                         bool comping_controls, const Accompaniment* previous) {
  SongCheckOnce once(song);
  return capture_band_guitar(once, performance, band, sections, comping_controls, previous);
}

Result<CapturedSources, std::string> capture_band_guitar(SongCheckOnce& once,
                                                         const sequencer::CompiledPerformance& performance,
                                                         const SectionSettings& band,
                                                         const std::map<std::string, SectionSettings>& sections,
                                                         bool comping_controls, const Accompaniment* previous,
                                                         SourceClocks* clocks) {
  const sequencer::Song& song = once.song();
  SourceClocks composed_clocks;
  SourceClocks& kept_clocks = clocks != nullptr ? *clocks : composed_clocks;
  // The song is checked once, at the first cut; a source cut from it is
  // checked by the way it is cut. A composed source reads its bars off the
  // song's map where the cut keeps one.
  const auto chart_source = [&](const std::string& id) -> Result<section_plan::CheckedSource, AccompanimentError> {
    QZ_TRY_ASSIGN(const limits::CheckedSong* checked, once.checked());
    return section_plan::CheckedSource::cut(*checked, id);
  };
  const auto composed_source = [&](const std::string& id) -> Result<section_plan::CheckedSource, AccompanimentError> {
    QZ_TRY_ASSIGN(const MeteredSong* metered, once.metered());
    return section_plan::CheckedSource::cut(*metered, id);
  };
  CapturedSources captured;
  std::uint64_t notes = 0;
  bool catalog = false;
  bool ordinary = false;
  // Sections share most of their chords: each concrete chord is searched
  // once for the whole part.
  catalog::SpanSearches searches;
  for (const sequencer::SectionOccurrence& occurrence : performance.occurrences) {
    const std::string& id = occurrence.section_id;
    if (captured.contains(id)) continue;
    const auto section = std::find_if(song.sections.begin(), song.sections.end(),
                                      [&](const sequencer::SongSection& s) { return s.id == id; });
    if (section == song.sections.end()) return fail("Guitar refers to a missing canonical source section.");
    const SectionSettings& settings = effective(band, sections, id);
    const GenerationOptions& options = settings.generation_options;
    const std::optional<GuitarConfig> config = derived_config(options);
    if (comping_controls && config && config->revision != GuitarConfig::kCatalogRevision) {
      return fail("Played guitar controls require the catalog guitar capture and its matching physical admission.");
    }
    CapturedSource source{std::nullopt, section->start_tick, section->end_tick, std::nullopt};
    if (!options.locked(kGuitarPlayer)) {
      if (config) {
        if (config->revision != GuitarConfig::kCatalogRevision && options.scaled_source != 0) {
          return fail(
              "Guitar does not yet support ALT TIME; choose normal time or disable guitar for this source. The "
              "existing song and tracks are retained.");
        }
        auto cut = composed_source(id);
        if (!cut) return fail(message(cut.error()));
        const sequencer::Song* section_song = &cut->song();
        const limits::CheckedSong checked = cut->checked();
        const limits::CheckedSong* checked_source = &checked;
        auto style = section_plan::resolve_section_style(settings);
        if (!style) return fail(message(style.error()));
        sequencer::Song plain = *section_song;
        plain.playback_instructions.clear();
        const float chart_tempo = plain.tempo_bpm;
        const bool raised = options.slow_practice.on() && !(plain.tempo_bpm >= style->minimumBpm);
        if (raised) plain.tempo_bpm = style->minimumBpm;
        const bool catalog_revision = config->revision == GuitarConfig::kCatalogRevision;
        const bool silent = chord::all_no_chord(plain.chords);
        // Without played controls the plain song is the checked source, at
        // its own tempo or raised. Read as checked, the source's meter map is
        // made once and kept for every later reading of its score, whose
        // clock is the source's (a tempo is not part of a meter map).
        std::optional<MeteredSong> metered;
        if (section_song->playback_instructions.empty() && (silent || !options.chart_meter)) {
          auto made = cut->has_meter_map() ? Result<MeteredSong, AccompanimentError>(cut->metered())
                                           : MeteredSong::of(*checked_source);
          if (!made) return fail(message(made.error()));
          if (!raised) {
            metered.emplace(std::move(*made));
          } else if (auto retimed = MeteredSong::retimed(*made, plain.tempo_bpm, plain)) {
            metered.emplace(std::move(*retimed));
          }
          // A raised tempo outside the song's limits leaves the plain song
          // unchecked: its builder reports the failure in its own order.
        }
        const rhythm::MeterMap* clock = nullptr;
        Result<GuitarScore, GuitarError> score = std::unexpected(GuitarError{GuitarError::Options{}});
        if (silent) {
          if (metered) {
            score = harmony::check_harmonic_silence(*metered, catalog_revision ? 2 : 1, config->loops);
            clock = &metered->meter_map();
          } else {
            score = harmony::check_harmonic_silence(plain, catalog_revision ? 2 : 1, config->loops);
          }
        } else if (options.chart_meter) {
          if (!catalog_revision) {
            return fail(
                "The chart pulse clock requires a captured catalog guitar source. The existing source is retained.");
          }
          score = guitar_capture::build_capture_score(plain, *style, *config,
                                                      static_cast<std::int32_t>(options.chart_meter->revision),
                                                      options.chart_meter->pulse);
        } else if (catalog_revision) {
          if (metered) {
            score = builder::build_catalog_score(*metered, *style, *config, options.scaled_source, nullptr,
                                                 BandGuitarLimits::kChartMeterRevision, SourceSettings::kNativePulse,
                                                 &searches);
            clock = &metered->meter_map();
          } else {
            score = builder::build_catalog_score(plain, *style, *config, options.scaled_source, nullptr,
                                                 BandGuitarLimits::kChartMeterRevision, SourceSettings::kNativePulse,
                                                 &searches);
          }
        } else if (metered) {
          score = planning::plan_guitar_part(*metered, *style, *config, &searches);
          clock = &metered->meter_map();
        } else {
          score = planning::plan_guitar_part(plain, *style, *config, &searches);
        }
        if (raised && score) score = at_chart_tempo(std::move(*score), chart_tempo, clock);
        if (!score) return fail(message(score.error()));
        if (auto ok = clock != nullptr ? admission::check_stored_admission(*score, *clock)
                                       : admission::check_stored_admission(*score);
            !ok) {
          return fail(message(ok.error()));
        }
        if (clock != nullptr) kept_clocks.insert_or_assign(id, *clock);
        catalog = catalog || catalog_revision;
        ordinary = ordinary || !catalog_revision;
        source.score = std::move(*score);
        source.config = config;
      }
    } else {
      if (previous == nullptr || !previous->guitar_capture || !previous->guitar_capture->sources.contains(id)) {
        return fail("The locked guitar source has no captured previous performance.");
      }
      if (!config) return fail("A disabled guitar source cannot preserve an enabled guitar lock.");
      const CapturedSource& stored = previous->guitar_capture->sources.at(id);
      if (!stored.config) return fail("The previous guitar source was disabled.");
      if (!stored.score) return fail("The locked guitar source has no score.");
      auto cut = chart_source(id);
      if (!cut) return fail(message(cut.error()));
      const sequencer::Song* section_song = &cut->song();
      if (!locked_compatible(stored, *section, *section_song, *config, options)) {
        return fail(
            "The locked guitar source has incompatible harmony, clock, tuning, physical limits or renderer. Unlock "
            "guitar before changing those inputs.");
      }
      source.score = stored.score;
      source.config = stored.config;
      catalog = catalog || config->revision == GuitarConfig::kCatalogRevision;
    }
    notes += source.score ? source.score->notes.size() : 0;
    if (notes > BandGuitarLimits::kMaxNotes) return fail("Canonical guitar sources exceed the shared note budget.");
    captured.emplace(id, std::move(source));
  }
  if (!comping_controls && (catalog || ordinary)) {
    // Each source is planned to loop into its own first chord; across a
    // change of section its last chord must leave the hand time for the next
    // section's first chord instead. Locked sources keep their scores exactly
    // as captured.
    const std::set<std::string> locked = guitar_locked_sections(captured, band, sections);
    if (auto ok = boundaries::admit_source_boundaries(captured, performance.occurrences, performance.song.length_ticks,
                                                      true, locked, &kept_clocks);
        !ok) {
      return fail(message(ok.error()));
    }
  }
  return captured;
}

}  // namespace guitar_capture

namespace guitar_finish {

Result<Accompaniment, std::string> finish_guitar(GuitarFinishInput input) {
  const auto& occurrences = input.performance.occurrences;
  const sequencer::Song& performed = input.performance.song;
  bool fallback = false;
  const MeteredSong* checked = nullptr;
  Result<GuitarScore, GuitarError> score = std::unexpected(GuitarError{GuitarError::Options{}});
  if (input.controlled) {
    // As below, an earlier check of the performed song serves both passes.
    const MeteredSong* performed_checked = nullptr;
    if (input.performed_check != nullptr) {
      if (auto metered = input.performed_check->metered()) performed_checked = *metered;
    }
    score = assembly::compose_controlled_guitar(performed, input.sources, occurrences, true, false, input.clocks,
                                                performed_checked);
    // A span without its complete captured chord template is composed
    // once more from the captured control entries.
    if (!score && message(score.error()) == kMissingTemplate) {
      fallback = true;
      score = assembly::compose_controlled_guitar(performed, input.sources, occurrences, true, true, input.clocks,
                                                  performed_checked);
    }
    // Either score is composed on the checked performed song's clock.
    checked = performed_checked;
  } else {
    // A check of the performed song made earlier serves the assembly; one
    // that fails is left to the assembly, which reports it in its terms.
    if (input.performed_check != nullptr) {
      if (auto metered = input.performed_check->metered()) checked = *metered;
    }
    score = assembly::assemble_guitar_score(performed, input.sources, occurrences, true, input.clocks, checked);
  }
  if (!score) return fail(message(score.error()));

  Accompaniment& plan = input.plan;
  const bool slow = Accompaniment::uses_slow_practice(plan);
  plan.schema_version = plan.chart_meter_capture ? 6 : plan.rhythm_capture ? 5 : (slow || plan.sampled_seeds) ? 4 : 3;
  if (!plan.occurrences.empty()) {
    plan.generation_options =
        effective(input.band, input.sections, plan.occurrences.front().section_id).generation_options;
  } else {
    plan.generation_options = input.band.generation_options;
  }
  for (auto& [id, settings] : plan.section_settings) settings = effective(input.band, input.sections, id);
  Accompaniment::strip_keyboard_capture(plan);

  GuitarCapture capture;
  capture.score = std::move(*score);
  capture.occurrences = occurrences;
  capture.sources = std::move(input.sources);
  capture.revision = fallback ? 4 : plan.chart_meter_capture ? 3 : input.controlled ? 2 : 1;
  capture.fallback = fallback;
  plan.guitar_capture = std::move(capture);

  // The capture is the one just made: the assembled score keeps the
  // performed song's clock, and its sources are the ones composed here.
  const GuitarCaptureClocks clocks{checked != nullptr ? &checked->meter_map() : nullptr, input.clocks};
  // The seed capture ends with the plan's validation, so the finished plan
  // is not validated again.
  if (auto ok = sampled::check_locked_sampled_sources(plan, input.previous, &clocks); !ok) {
    return fail(message(ok.error()));
  }
  if (input.capture_clocks != nullptr) *input.capture_clocks = clocks;
  return std::move(plan);
}

}  // namespace guitar_finish

}  // namespace qz::arranger
