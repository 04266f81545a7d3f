/*
 * Turns a song written in mixed or odd meters into a bass and drum plan for a catalog style.
 * compose_chart_meter makes the cheap refusals first, then builds two clocks from the song:
 * compose_chart_section writes the bass on the doubled one, and the drums are scored on the plain
 * one with fills at the points chart_fill_points picks. The bass is composed at the song tempo
 * and, where the result could differ, again at the style maximum, and both versions go to the
 * reachability admission. The plan is filled in last, then touched and validated, so a failing
 * step returns its error and no plan.
 */
#include "arranger-core/accompaniment/generate/engine/chart_meter/composition.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "arranger-core/accompaniment/generate/engine/bass_placement.hpp"
#include "arranger-core/accompaniment/generate/engine/catalog_composition/bass.hpp"
#include "arranger-core/accompaniment/generate/engine/catalog_composition/score.hpp"
#include "arranger-core/accompaniment/generate/engine/compatibility.hpp"
#include "arranger-core/accompaniment/generate/engine/fills.hpp"
#include "arranger-core/accompaniment/generate/engine/meter_adapter.hpp"
#include "arranger-core/accompaniment/generate/engine/policy_parts.hpp"
#include "arranger-core/accompaniment/generate/engine/touch.hpp"
#include "arranger-core/model/bass_codes.hpp"
#include "arranger-core/playability/limits/limits.hpp"
#include "arranger-core/playability/supported_chord.hpp"
#include "arranger-core/style/no_chord.hpp"
#include "base/check.hpp"
#include "base/convert.hpp"
#include "base/seeded.hpp"
#include "rhythm-core/timing/chart_meter.hpp"

namespace qz::arranger {

namespace {

// Compared for equality with the manifest's recipe revision: a style at exactly 4 plays 5/8 groups
// unlisted, while one at 3 has to list 5/8 itself.
constexpr std::uint32_t kCatalogRecipeRevision = 4;
// Stamped on the finished plan as its sampled performance revision. The tests pin the value 3, so
// changing it changes the plans and that expectation together.
constexpr std::uint32_t kSampledRevision = 3;
// Every fourth written bar closes a phrase that may take a fill.
constexpr std::uint64_t kFillBarCycle = 4;

// Gives a bare std::unexpected, which converts to a Result of whatever value type the calling
// function returns.
std::unexpected<AccompanimentError> song_model(std::string text) {
  return std::unexpected(AccompanimentError::invalid_song_model(std::move(text)));
}

// Policy 1 selects triplets and any other value falls through to even eighths, so a further feel
// needs its own branch here.
rhythm::ChartFeel feel_of(std::uint8_t chart_meter_policy) {
  return chart_meter_policy == 1 ? rhythm::ChartFeel::Triplet : rhythm::ChartFeel::EvenEighths;
}

// Narrows the shared options to one player by taking that player's entry from the seed, touch and
// control tables. `player` indexes all three, so it must be a valid player slot such as
// kBassPlayer or kDrumsPlayer.
GenerationOptions player_options(const GenerationOptions& options, std::size_t player) {
  return GenerationOptions::for_section(options, options.seed_offsets[player], options.touch_modes[player],
                                        options.player_controls[player]);
}

bool any_lock(const GenerationOptions& options) {
  return std::any_of(options.track_locks.begin(), options.track_locks.end(), [](std::uint8_t l) { return l != 0; });
}

// The bar-closing component ends strictly inside each section on every
// fourth written bar, kept by the seeded draw, then the section end.
std::vector<FillPoint> chart_fill_points(const sequencer::Song& song, const StyleEngine& engine,
                                         const GenerationOptions& options, const CatalogClock& clock) {
  std::vector<FillPoint> points;
  const double p = static_cast<double>(engine.fillProbability);
  // Looks up the component holding the tick just before the point. The point itself is where the
  // next component starts, so at a meter change it would give the swing unit of the wrong bar. The
  // result is held to at least one tick.
  const auto unit_before = [&](Tick point) { return std::max<Tick>(1, clock::bar_at(clock, point - 1).swing_unit); };
  for (std::size_t s = 0; s < song.sections.size(); ++s) {
    const sequencer::SongSection& section = song.sections[s];
    // Skips sections of zero or one tick: 100 to 101 gives 101 < 101 and is left out, 100 to 102
    // is kept. The saturating add keeps a start near the largest tick from wrapping round to a
    // small number.
    if (!(base::ticks_add_sat(section.start_tick, 1) < section.end_tick)) continue;
    // With a probability of zero the threshold below would be exactly 1, which a full fill level
    // still reaches, so the inner points have to be switched off here.
    if (p > 0.0) {
      for (const CatalogBar& bar : clock.bars) {
        // A written bar may span several clock components, and the one that closes it carries its
        // end. Bar indexes 3, 7, 11 and so on pass, which are the fourth, eighth and twelfth
        // written bars.
        if (!bar.closes_bar || bar.index % kFillBarCycle != kFillBarCycle - 1) continue;
        const Tick end = base::ticks_add_sat(bar.start, bar.length);
        // An end that falls on the section end is dropped here because that point is added
        // unconditionally after the loop; keeping it would plan the same fill twice.
        if (end <= section.start_tick || end >= section.end_tick) continue;
        // The draw depends on the tick and the seed alone, not on how many points came before, so
        // adding a section or bar elsewhere leaves the choice at this tick unchanged.
        const double u = base::unit(base::spread(end) ^ (options.base_seed ^ fill_tags::kFillPoint));
        // The draw scales the probability by 0.25 to 0.75. With p = 0.8 and u = 0.5 the factor is
        // 0.5 and the threshold 0.6, so a fill level of 0.6 keeps the fill and 0.5 drops it. A
        // level of 1 keeps every candidate.
        if (static_cast<double>(options.fill_level) >= 1.0 - (u * 0.5 + 0.25) * p) {
          points.push_back({s, end, unit_before(end)});
        }
      }
    }
    // The section end takes no draw, so it is returned whatever the fill level; the caller skips
    // this function when the level is zero.
    points.push_back({s, section.end_tick, unit_before(section.end_tick)});
  }
  return points;
}

}  // namespace

namespace chord {

std::vector<std::uint64_t> supported_chord_indices(const sequencer::Song& song, std::vector<std::string>& notices) {
  std::vector<std::uint64_t> indices;
  for (std::size_t i = 0; i < song.chords.size(); ++i) {
    // The position in song.chords is stored, not the chord, so the indices stay ascending and
    // refer to the unfiltered list.
    if (keep_supported_chord(notices, song.chords[i])) indices.push_back(i);
  }
  return indices;
}

}  // namespace chord

namespace composition {

Result<void, AccompanimentError> check_chart_meter_support(const sequencer::Song& song, const StyleManifest& manifest,
                                                           std::uint32_t chart_meter_revision,
                                                           std::uint8_t chart_meter_policy) {
  if (!manifest.catalogRecipe) {
    return AccompanimentError::refuse_options("chart meter support requires a declared catalog style");
  }
  auto map = sequencer::Song::meter_map(song);
  if (!map) return song_model(rhythm::message(map.error()));
  // The walk below reads its bars from this map, so the map has to reach the end of the song. One
  // that stops short is reported as an invalid range of the song.
  if (map->length_ticks() < song.length_ticks) {
    return song_model(rhythm::message(
        rhythm::TimelineError(rhythm::timeline_error::InvalidRange{0, song.length_ticks, map->length_ticks()})));
  }
  const auto listed = [&](std::uint8_t n, std::uint8_t d) {
    if (manifest.recipeRevision == kCatalogRecipeRevision && n == 5 && d == 8) return true;
    return std::any_of(manifest.supportedTimeSignatures.begin(), manifest.supportedTimeSignatures.end(),
                       [&](const rhythm::TimeSignature& m) { return m.numerator == n && m.denominator == d; });
  };
  std::uint64_t bars = 0;
  rhythm::BarPositions walk(*map, 0, song.length_ticks);
  while (const auto piece = walk.next()) {
    // Counts before comparing, so bar 4096 is still checked and bar 4097 refuses the chart.
    if (++bars > kMaxSupportBars) {
      return AccompanimentError::refuse_options("chart meter support exceeds the bounded source bar count");
    }
    const rhythm::BarPosition& at = piece->position;
    // Splits the written bar into its beat groups, and it is these that the style must list, not
    // the bar's own meter: 7/8 grouped 4+3 needs its 3/8 group listed even if the manifest lists
    // 7/8.
    auto meter = rhythm::ChartMeter::from_written(at.meter.numerator, at.meter.denominator, song.ticks_per_quarter,
                                                  at.groups, chart_meter_revision, feel_of(chart_meter_policy));
    if (!meter) return song_model(rhythm::message(meter.error()));
    for (const rhythm::ChartPulse& group : meter->pulses) {
      if (!listed(group.numerator, group.denominator)) {
        return AccompanimentError::refuse_options("style `" + manifest.id + "` does not support chart component " +
                                                  std::to_string(group.numerator) + "/" +
                                                  std::to_string(group.denominator));
      }
    }
  }
  return {};
}

Result<std::vector<PartEvent>, AccompanimentError> compose_chart_section(const sequencer::Song& song,
                                                                         const StyleManifest& style,
                                                                         const GenerationOptions& options,
                                                                         const CatalogClock& meter_clock,
                                                                         float tempo_ceiling) {
  QZ_CHECK(style.catalogRecipe.has_value(), "chart sections are composed for catalog styles only");
  const GenerationOptions bass_options = player_options(options, kBassPlayer);
  auto composed = catalog_composition::compose_catalog_bass(song, style, bass_options, meter_clock);
  if (!composed) return std::unexpected(composed.error());
  std::vector<PartEvent> events = std::move(*composed);
  // Placement edits the events in place and must come before the playability check, which has to
  // judge the notes where they will be played.
  bass_placement::place_bass_meter(song, style, bass_options, events, meter_clock, song);
  // Judged at the tempo ceiling, not the song tempo, because the same tick gap lasts less time
  // when played faster: a quarter takes 500 ms at 120 BPM but 250 ms at 240.
  if (auto playable =
          limits::check_bass_playability(kChartBassRecoveryMs, kChartBassMaxLeap, song, events, tempo_ceiling);
      !playable) {
    return std::unexpected(playable.error());
  }
  // Runs after the check, so the playability limits see the notes as placement left them, before
  // legato notes are joined.
  bass_placement::connect_legato_notes(song, bass_options, events);
  return events;
}

Result<ChartMeterComposition, AccompanimentError> compose_chart_meter(
    const sequencer::Song& song, std::string_view style_id, const GenerationOptions& options,
    std::uint32_t chart_meter_revision, std::uint8_t chart_meter_policy, const StyleRegistry& registry) {
  if (auto valid = limits::validate_song(song); !valid) return std::unexpected(valid.error());
  // Validation works on a local copy, leaving the caller's options as they were. `validated` is a
  // reference obtained from the result, so both locals stay in scope for the whole function.
  GenerationOptions checked_copy = options;
  auto checked = GenerationOptions::validate(checked_copy);
  if (!checked) return std::unexpected(checked.error());
  const GenerationOptions& validated = *checked;
  auto found = registry.lookup(style_id);
  if (!found) return std::unexpected(AccompanimentError(found.error()));
  const StyleManifest& manifest = **found;

  // The meter policy arrives as an argument, so options that carry one as well are refused instead
  // of choosing between two sources.
  if (options.chart_meter) {
    return AccompanimentError::refuse_options(
        "prepare raw chart notes with an explicit policy argument, then capture the complete source clock");
  }
  const float tempo = song.tempo_bpm;
  // Both tempo bounds are inclusive, so a song at exactly the style maximum is composed.
  if (!(std::isfinite(tempo) && tempo >= manifest.minimumBpm && tempo <= manifest.maximumBpm)) {
    return AccompanimentError::refuse_options("chart composition needs an admitted style reference tempo");
  }
  if (options.slow_practice.on() || options.scaled_source != 0) {
    return AccompanimentError::refuse_options(
        "chart ALT and slow-practice policies require explicit source clock composition");
  }
  if (options.keyboard || options.guitar || any_lock(options)) {
    return AccompanimentError::refuse_options("chart guitar and track locks require the source-owned capture adapter");
  }
  if (!manifest.catalogRecipe) {
    return AccompanimentError::refuse_options("chart composition needs a catalog style recipe");
  }

  // The groove override goes into a copy. The plan stores the untouched manifest beside the
  // options, so the override is recorded once, in the options.
  StyleManifest engine_style = manifest;
  if (options.feel) {
    engine_style.engine.grooveFeel = options.feel;
    // The replacement feel takes over the timing, so the style's own swing amount is cleared and
    // not added to it.
    engine_style.engine.swing = 0.0f;
  }

  // Both clocks are built before the support check, so a bar that no chart meter fits is reported
  // as an options error from here and not as a song error from the check.
  auto doubled = compose_chart_source(song, chart_meter_revision, chart_meter_policy, true);
  if (!doubled) return std::unexpected(doubled.error());
  auto plain = compose_chart_source(song, chart_meter_revision, chart_meter_policy, false);
  if (!plain) return std::unexpected(plain.error());
  if (auto supported = check_chart_meter_support(song, manifest, chart_meter_revision, chart_meter_policy);
      !supported) {
    return std::unexpected(supported.error());
  }

  std::vector<std::string> notices;
  const std::vector<std::uint64_t> harmony = chord::supported_chord_indices(song, notices);
  // The empty list is tested on its own, so the answer does not hang on what all_no_chord says of
  // no chords. One unreadable chord among eight passes with a notice, eight unreadable ones are
  // refused, and eight N.C. marks pass.
  if (song.chords.empty() || (harmony.empty() && !chord::all_no_chord(song.chords))) {
    return song_model("chart composition needs supported harmony or explicit N.C.");
  }

  const float ceiling = manifest.maximumBpm;
  auto bass = compose_chart_section(song, engine_style, validated, *doubled, ceiling);
  if (!bass) return std::unexpected(bass.error());

  const GenerationOptions drum_options = player_options(validated, kDrumsPlayer);
  auto score = catalog_composition::compose_catalog_score(song, engine_style, drum_options, *plain);
  if (!score) return std::unexpected(score.error());
  std::vector<PartEvent> drums = std::move(*score);
  // This test is what silences fills at level zero, since the section ends would otherwise still
  // be returned and planned.
  if (validated.fill_level > 0.0f) {
    for (const FillPoint& point : chart_fill_points(song, engine_style.engine, drum_options, *plain)) {
      policy::plan_fills(song, engine_style, drum_options, drums, point, &*plain);
    }
  }
  catalog_composition::finish_catalog_drums(static_cast<std::uint8_t>(*manifest.catalogRecipe), drums);
  policy_parts::humanize_meter_events(song, engine_style, drum_options, drums, *plain);
  drum_events::normalize(drums);
  // Follows the fills, the humanising and the normalising, so the recovery limits judge the hits
  // those steps produce and not the bare score.
  if (auto recovery = limits::drummer_recovery(kChartHandRecoveryMs, kChartFootRecoveryMs, song, drums, ceiling);
      !recovery) {
    return std::unexpected(recovery.error());
  }
  touch::plan_touch(song, validated, drums);

  const auto kind = static_cast<BassKind>(manifest.timbre.bass.variant);
  std::vector<PartEvent> at_ceiling;
  // An exact bit match means a second composition would start from identical input, and a synth
  // bass gets no admission record, so both cases reuse the first line. It is copied because *bass
  // is still needed for the plan.
  if (std::bit_cast<std::uint32_t>(tempo) == std::bit_cast<std::uint32_t>(ceiling) || kind == BassKind::Synth) {
    at_ceiling = *bass;
  } else {
    // Tempo is the one field changed, so both versions share the same ticks, chords and clock and
    // can be admitted as a pair.
    sequencer::Song fastest = song;
    fastest.tempo_bpm = ceiling;
    auto second = compose_chart_section(fastest, engine_style, validated, *doubled, ceiling);
    if (!second) return std::unexpected(second.error());
    at_ceiling = std::move(*second);
  }
  auto admitted =
      catalog_reachability::admit(song, kind, *bass, at_ceiling, ceiling, meter_adapter::admission_limits());
  if (!admitted) {
    return AccompanimentError::refuse_options("style " + std::string(style_id) +
                                              " chart bass admission failed: " + message(admitted.error()));
  }

  const GenerationStyle bound = compose::bind_generation_style(style_id, manifest);
  ChartMeterComposition result;
  Accompaniment& plan = result.plan;
  plan.schema_version = 1;
  plan.tempo = song.tempo_bpm;
  plan.time_signature = song.time_signature;
  plan.ticks_per_quarter = song.ticks_per_quarter;
  plan.timeline_length = song.length_ticks;
  plan.genre_family = bound.genre_family;
  plan.style_id = std::string(style_id);
  plan.timbre = manifest.timbre;
  plan.style_manifest = manifest;
  plan.generation_options = validated;
  plan.sampled_performance_revision = kSampledRevision;
  plan.bass_events = std::move(*bass);
  plan.drum_events = std::move(drums);
  plan.notices = std::move(notices);
  std::optional<FretboardPlacement> placement;
  // Read from the admission record before that record is moved into the result further down.
  // Without a record the placement stays empty.
  if (*admitted) placement = meter_adapter::placement_of(**admitted);
  // Needs the events, options and timbre already in the plan, and validation comes after it so
  // that the touched plan is the one checked.
  if (auto touched = touch::apply_touch(song, plan, placement); !touched) return std::unexpected(touched.error());
  if (auto valid = Accompaniment::validate(plan); !valid) return std::unexpected(valid.error());
  result.meter_points = song.meter_points;
  result.playback_instructions = song.playback_instructions;
  result.admission = std::move(*admitted);
  result.chart_meter_revision = chart_meter_revision;
  result.chart_meter_policy = chart_meter_policy;
  return result;
}

}  // namespace composition

}  // namespace qz::arranger
