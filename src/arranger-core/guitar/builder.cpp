/*
 * Turns one song, style and guitar configuration into an admitted score, with the three overloads
 * differing only in how much checking of the song they skip. Inside build_score, strokes come
 * first because their first attacks steer the fingering search. The score is then filled in place:
 * entries and silent ranges must be there before the physical admission, and notes are built from
 * the entries it admits. Lane identities are mapped back after that, and the final admission runs
 * on the finished score. A failing step returns its error at once, so no partial score gets out.
 */
#include "arranger-core/guitar/builder.hpp"

#include <cmath>
#include <memory>
#include <optional>

#include "arranger-core/guitar/admission.hpp"
#include "arranger-core/guitar/fingerings.hpp"
#include "arranger-core/guitar/physical.hpp"
#include "arranger-core/guitar/song_input.hpp"
#include "arranger-core/guitar/strokes.hpp"
#include "arranger-core/style/no_chord.hpp"
#include "base/convert.hpp"
#include "base/try.hpp"
#include "sequencer-core/timing/instructions.hpp"

namespace qz::arranger::builder {
namespace {

std::unexpected<GuitarError> song_error(std::string text) {
  return std::unexpected(GuitarError{GuitarError::Song{std::move(text)}});
}

// Mode 1 halves and mode 2 doubles; any other value, 0 included, leaves the tempo as it is.
float alt_factor(std::uint8_t alt_mode) {
  switch (alt_mode) {
    case 1: return 0.5f;
    case 2: return 2.0f;
    default: return 1.0f;
  }
}

}  // namespace

// With a limit of 320, mode 2 gives 320 / 2 = 160 and mode 1 gives 320 / 0.5 = 640, which a style
// maximum of 320 brings back down to 320. A NaN maximum means the style sets no upper limit, so
// the ALT ceiling stands alone.
float catalog_planning_ceiling(const StyleManifest& manifest, std::uint8_t alt_mode) {
  const float ceiling = AdmissionLimits::kMaxTempo / alt_factor(alt_mode);
  if (std::isnan(manifest.maximumBpm)) return ceiling;
  return std::min(ceiling, manifest.maximumBpm);
}

namespace {

// The score of a song within the guitar's limits; `checked` says the song
// has passed its validation already, and `metered`, when given, is that
// check with the song's meter map.
Result<GuitarScore, GuitarError> build_score(const sequencer::Song& song, bool checked, const MeteredSong* metered,
                                             const StyleManifest& manifest, const GuitarConfig& config,
                                             std::uint8_t alt_mode, const HarmonyLane* lane,
                                             std::int32_t chart_meter_revision, std::uint8_t pulse_policy,
                                             catalog::SpanSearches* searches) {
  // The limits are checked even for a song already validated, and before validation walks through
  // an unchecked one.
  if (auto ok = SongInput::check_limits(song); !ok) return std::unexpected(ok.error());
  if (!checked && metered == nullptr) {
    if (auto ok = sequencer::Song::validate(song); !ok) {
      return std::unexpected(GuitarError::from_song_error(ok.error()));
    }
  }
  if (auto ok = StyleManifest::validate(manifest); !ok) return song_error(message(ok.error()));
  auto validated = GuitarConfig::validate(config);
  if (!validated) return std::unexpected(validated.error());
  const auto role = GuitarRole::for_style(manifest);
  if (!role) return std::unexpected(role.error());

  // The score shares ownership of these settings once they are pushed into its sources. They take
  // the configuration returned by validation, not the caller's argument, so later steps must read
  // settings->config.
  auto settings = std::make_shared<SourceSettings>();
  settings->manifest = manifest;
  settings->config = *validated;
  settings->chart_meter_revision = chart_meter_revision;
  settings->pulse_policy = pulse_policy;
  settings->alt_mode = alt_mode;
  settings->role = role->role;

  const float ceiling = catalog_planning_ceiling(manifest, alt_mode);
  // The negated comparison is deliberate in effect: a NaN tempo fails it and is refused, where a
  // plain "less than" would let it through. Both ends are inclusive, so under a ceiling of 160 a
  // tempo of 160 passes and 160.5 does not.
  if (!(song.tempo_bpm >= manifest.minimumBpm) || song.tempo_bpm > ceiling) {
    return song_error(
        "native catalog planning tempo is outside the declared style/ALT ceiling; practice generation must use its "
        "explicit reference-clock policy");
  }
  // Holds the map when this call has to make one. It must outlive the reference taken below, which
  // is used again by the last admission step.
  std::optional<rhythm::MeterMap> own;
  if (metered != nullptr) {
    QZ_TRY(strokes::check_physical_meter(*metered));
  } else {
    QZ_TRY_ASSIGN(own, strokes::check_physical_meter(song));
  }
  const rhythm::MeterMap& meter = metered != nullptr ? metered->meter_map() : *own;

  auto stroke_lists = strokes::build_score_strokes(meter, song, *settings);
  if (!stroke_lists) return std::unexpected(stroke_lists.error());
  const std::vector<StrokeList> groups = lane::apply_instruction_anchors(lane, *stroke_lists, song);

  // Holds one tick for each sounding chord. The index k skips N.C. chords just as the stroke
  // groups do, so C, N.C., F reads groups 0 and 1 and yields two ticks. A chord whose group is
  // missing or empty falls back to its own start.
  std::vector<Tick> first_attacks;
  std::size_t k = 0;
  for (const auto& chord : song.chords) {
    if (chord::is_no_chord(chord)) continue;
    first_attacks.push_back(k < groups.size() && !groups[k].empty() ? groups[k].front().tick : chord.start_tick);
    ++k;
  }
  // The search gets the ceiling, not the song's tempo, and the same figure is stored in the
  // admission below. A song at 100 under a ceiling of 160 is therefore planned at 160.
  auto entries = catalog::plan_catalog_fingerings(song, settings->config, ceiling, first_attacks, searches);
  if (!entries) return std::unexpected(entries.error());

  GuitarScore score;
  score.admission.ceiling_tempo = ceiling;
  score.admission.loops = settings->config.loops;
  score.admission.policy_revision = GuitarConfig::kCatalogRevision;
  score.meter_points = song.meter_points;
  if (lane != nullptr) score.lane_spans = lane->spans;
  score.sources.push_back(settings);
  score.harmonic_entries = std::move(*entries);
  score.length = song.length_ticks;
  // The pulse policy is decided first: a score off the native pulse takes the chart schema with or
  // without a lane, and the lane only matters on the native pulse.
  score.schema_revision = pulse_policy == SourceSettings::kNativePulse
                              ? (lane != nullptr ? GuitarScore::kInstructionSchema : GuitarScore::kPlainSchema)
                              : GuitarScore::kChartPulseSchema;
  score.policy_revision = GuitarConfig::kCatalogRevision;
  score.tempo = song.tempo_bpm;
  score.numerator = song.time_signature.numerator;
  score.denominator = song.time_signature.denominator;
  score.ticks_per_quarter = song.ticks_per_quarter;

  // N.C. ranges are appended first and guitar silences after them, so at this point the list is in
  // tick order within each kind but not necessarily across the two.
  for (const auto& chord : song.chords) {
    if (chord::is_no_chord(chord)) {
      score.ranges.push_back(ScoreRange{chord.start_tick, base::ticks_add_sat(chord.start_tick, chord.length_ticks),
                                        ScoreRange::kNoChord});
    }
  }
  auto instructions = sequencer::PlaybackInstructions::make(song.playback_instructions, song.length_ticks);
  if (!instructions) return song_error(sequencer::message(instructions.error()));
  for (const auto& span : instructions->items) {
    if (span.part == sequencer::InstructionPart::Comping && span.kind == sequencer::instruction_kind::kSilence) {
      score.ranges.push_back(ScoreRange{span.start_tick, span.end_tick, ScoreRange::kSilence});
    }
  }

  auto admitted = physical::admit_physical_entries(score, groups);
  if (!admitted) return std::unexpected(admitted.error());
  score.admission.omissions = std::move(admitted->omissions);
  // The stroke groups are handed over only with a lane; without one the notes are built from the
  // score and the admitted entries.
  if (auto ok = notes::build_score_notes(score, admitted->entries, lane != nullptr ? &groups : nullptr); !ok) {
    return std::unexpected(ok.error());
  }

  if (lane != nullptr) {
    // An identity that the lane does not list is kept unchanged.
    auto mapped = [&](const std::string& identity) {
      const auto it = lane->identity_map.find(identity);
      return it == lane->identity_map.end() ? identity : it->second;
    };
    // Entries must be renamed before the notes, because each note copies the identity of the entry
    // it belongs to. Reversing the two loops would leave the lane's identities in the notes.
    for (HarmonicEntry& e : score.harmonic_entries) e.source_identity = mapped(e.source_identity);
    for (GuitarNote& n : score.notes) n.source_identity = score.harmonic_entries[n.entry].source_identity;
    for (RoleOmission& o : score.admission.omissions) o.role = mapped(o.role);
  }

  // The score keeps the song's clock, so the song's map is the score's.
  if (auto ok = admission::admit_and_check(score, meter); !ok) return std::unexpected(ok.error());
  return score;
}

}  // namespace

// Takes an unchecked song, so validation runs and the meter map is made here.
Result<GuitarScore, GuitarError> build_catalog_score(const sequencer::Song& song, const StyleManifest& manifest,
                                                     const GuitarConfig& config, std::uint8_t alt_mode,
                                                     const HarmonyLane* lane, std::int32_t chart_meter_revision,
                                                     std::uint8_t pulse_policy, catalog::SpanSearches* searches) {
  return build_score(song, false, nullptr, manifest, config, alt_mode, lane, chart_meter_revision, pulse_policy,
                     searches);
}

// Skips validation but still derives its own meter map from the song.
Result<GuitarScore, GuitarError> build_catalog_score(const limits::CheckedSong& song, const StyleManifest& manifest,
                                                     const GuitarConfig& config, std::uint8_t alt_mode,
                                                     const HarmonyLane* lane, std::int32_t chart_meter_revision,
                                                     std::uint8_t pulse_policy, catalog::SpanSearches* searches) {
  return build_score(song.song(), true, nullptr, manifest, config, alt_mode, lane, chart_meter_revision, pulse_policy,
                     searches);
}

// Skips validation and borrows the song's meter map; only the physical meter check is made on it.
Result<GuitarScore, GuitarError> build_catalog_score(const MeteredSong& song, const StyleManifest& manifest,
                                                     const GuitarConfig& config, std::uint8_t alt_mode,
                                                     const HarmonyLane* lane, std::int32_t chart_meter_revision,
                                                     std::uint8_t pulse_policy, catalog::SpanSearches* searches) {
  return build_score(song.song(), true, &song, manifest, config, alt_mode, lane, chart_meter_revision, pulse_policy,
                     searches);
}

}  // namespace qz::arranger::builder
