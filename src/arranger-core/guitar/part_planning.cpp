/*
 * Turns one song, style manifest and guitar configuration into a finished score, or into the first
 * error met. Three public overloads lead into one routine and differ only in whether the song must
 * still be validated and where the meter map comes from. That routine makes its refusals first,
 * then chooses the fingerings and fills the score's settings and ranges. The strum plan builder
 * then works on that partly filled score, and admission runs last, so each stage relies on the
 * ones before it.
 */
#include "arranger-core/guitar/part_planning.hpp"

#include <cmath>
#include <memory>
#include <optional>

#include "arranger-core/guitar/admission.hpp"
#include "arranger-core/guitar/fingerings.hpp"
#include "arranger-core/guitar/song_input.hpp"
#include "arranger-core/guitar/strum_plan.hpp"
#include "arranger-core/style/no_chord.hpp"
#include "base/convert.hpp"
#include "base/try.hpp"
#include "sequencer-core/timing/instructions.hpp"

namespace qz::arranger::planning {
namespace {

std::unexpected<GuitarError> song_error(std::string text) {
  return std::unexpected(GuitarError{GuitarError::Song{std::move(text)}});
}

// The part of a song within the guitar's limits; `checked` says the song
// has passed its validation already, and `metered`, when given, is that
// check with the song's meter map.
Result<GuitarScore, GuitarError> plan_part(const sequencer::Song& song, bool checked, const MeteredSong* metered,
                                           const StyleManifest& manifest, const GuitarConfig& config,
                                           catalog::SpanSearches* searches) {
  // Runs for every overload, so a song that was validated earlier still has to pass the guitar's
  // own limits.
  if (auto ok = SongInput::check_limits(song); !ok) return std::unexpected(ok.error());
  // Either sign of an earlier check is enough to skip this one. A raw song with a NaN tempo stops
  // here with the validator's message and does not reach the range test below.
  if (!checked && metered == nullptr) {
    if (auto ok = sequencer::Song::validate(song); !ok) {
      return std::unexpected(GuitarError::from_song_error(ok.error()));
    }
  }
  if (auto ok = StyleManifest::validate(manifest); !ok) return song_error(message(ok.error()));
  auto validated = GuitarConfig::validate(config);
  if (!validated) return std::unexpected(validated.error());
  // From here on the configuration that validation returned is read, not the caller's argument.
  const GuitarConfig& cfg = *validated;
  if (cfg.playing_mode != GuitarConfig::kNoPlayingMode) {
    return std::unexpected(GuitarError{GuitarError::Options{"explicit playing modes require catalog planning"}});
  }
  const auto recipe = planner::select_catalog_guitar_recipe(manifest);
  if (!recipe) return std::unexpected(recipe.error());
  // Both ends of the range are allowed. The comparisons are negated so that a NaN bound in the
  // manifest also refuses the song, since a comparison with NaN is false.
  if (!std::isfinite(song.tempo_bpm) || !(song.tempo_bpm >= manifest.minimumBpm) ||
      !(song.tempo_bpm <= manifest.maximumBpm)) {
    return song_error("song tempo outside captured style range");
  }
  // Filled only when the caller brought no map. It is declared at function scope because `meter`
  // refers into it and `params` carries that address into the build.
  std::optional<rhythm::MeterMap> prepared;
  if (metered != nullptr) {
    // Only success or failure counts in this branch; the map itself is the one `metered` already
    // holds.
    QZ_TRY(StrumPlan::prepare_metric_fragments(*metered));
  } else {
    QZ_TRY_ASSIGN(prepared, StrumPlan::prepare_metric_fragments(song));
  }
  const rhythm::MeterMap& meter = metered != nullptr ? metered->meter_map() : *prepared;
  // Ordinary planning chooses fingerings without the physical change test.
  const float tempo = manifest.maximumBpm;
  auto entries =
      catalog::plan_harmonic_span_fingerings(song, cfg, false, tempo, HarmonicSpanLimits::kCandidates, {}, searches);
  if (!entries) return std::unexpected(entries.error());

  auto settings = std::make_shared<SourceSettings>();
  settings->manifest = manifest;
  settings->config = cfg;
  settings->pulse_policy = SourceSettings::kNativePulse;
  settings->alt_mode = SourceSettings::kNoAltMode;
  settings->role = recipe->code;

  GuitarScore score;
  score.sources.push_back(settings);
  score.harmonic_entries = std::move(*entries);
  score.meter_points = song.meter_points;
  score.length = song.length_ticks;
  score.schema_revision = GuitarScore::kPlainSchema;
  score.policy_revision = GuitarConfig::kOrdinaryRevision;
  // The song's own tempo is stored here, while the admission's ceiling tempo below is the style's
  // maximum.
  score.tempo = song.tempo_bpm;
  score.numerator = song.time_signature.numerator;
  score.denominator = song.time_signature.denominator;
  score.ticks_per_quarter = song.ticks_per_quarter;
  score.admission.policy_revision = GuitarConfig::kOrdinaryRevision;
  score.admission.ceiling_tempo = manifest.maximumBpm;
  score.admission.loops = cfg.loops;
  // No-chord ranges go in before silences, so the list is not sorted by start tick overall. The
  // saturating add keeps a late chord's end from wrapping round.
  for (const auto& chord : song.chords) {
    if (chord::is_no_chord(chord)) {
      score.ranges.push_back(ScoreRange{chord.start_tick, base::ticks_add_sat(chord.start_tick, chord.length_ticks),
                                        ScoreRange::kNoChord});
    }
  }
  for (const auto& i : song.playback_instructions) {
    if (i.part == sequencer::InstructionPart::Comping && i.kind == sequencer::instruction_kind::kSilence) {
      score.ranges.push_back(ScoreRange{i.start_tick, i.end_tick, ScoreRange::kSilence});
    }
  }

  // A millisecond covers more ticks as the tempo rises: 10 ms at 480 ticks per quarter is 4.8
  // ticks at 60 BPM but 9.6 at 120. Converting at the style's maximum therefore gives bounds that
  // still hold at the slower tempos it permits.
  const StrumPlanParams params{cfg,
                               song,
                               admission::ms_to_ceiling_ticks(cfg.min_gate_ms, tempo, song.ticks_per_quarter),
                               admission::ms_to_ceiling_ticks(10, tempo, song.ticks_per_quarter),
                               tempo,
                               recipe->code,
                               &meter};
  if (auto ok = build::build_strum_plan(score, params); !ok) return std::unexpected(ok.error());
  // The score keeps the song's clock, so the song's map is the score's.
  if (auto ok = admission::admit_and_check(score, meter); !ok) return std::unexpected(ok.error());
  return score;
}

}  // namespace

Result<GuitarScore, GuitarError> plan_guitar_part(const sequencer::Song& song, const StyleManifest& manifest,
                                                  const GuitarConfig& config, catalog::SpanSearches* searches) {
  return plan_part(song, false, nullptr, manifest, config, searches);
}

// The song skips validation, but no map comes with it, so one is still prepared inside.
Result<GuitarScore, GuitarError> plan_guitar_part(const limits::CheckedSong& song, const StyleManifest& manifest,
                                                  const GuitarConfig& config, catalog::SpanSearches* searches) {
  return plan_part(song.song(), true, nullptr, manifest, config, searches);
}

Result<GuitarScore, GuitarError> plan_guitar_part(const MeteredSong& song, const StyleManifest& manifest,
                                                  const GuitarConfig& config, catalog::SpanSearches* searches) {
  return plan_part(song.song(), true, &song, manifest, config, searches);
}

}  // namespace qz::arranger::planning
