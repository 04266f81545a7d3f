/*
 * Composes one section's chart source, puts locked bass or drums back from the previous plan's
 * segment, and records the clocks by which a later plan recognises an unchanged source.
 * check_locked_chart_sources checks options, song and segment before composing, then plays a
 * stripped copy of the request and restores the caller's options and tempo on the result.
 * check_locked_chart_clock and capture_plan_chart_meter both derive a clock through section_clock,
 * so the captured clock and the one later compared with it are built alike. Refusals come back as
 * error values, and no state is kept between calls.
 */
#include "arranger-core/accompaniment/section_arrangement/chart_sources.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>

#include "arranger-core/accompaniment/chart/meter_capture/meter_capture.hpp"
#include "arranger-core/accompaniment/generate/engine/chart_meter/composition.hpp"
#include "arranger-core/accompaniment/section_arrangement/section_sources.hpp"
#include "arranger-core/style/registry.hpp"

namespace qz::arranger::section_plan {

namespace {

std::unexpected<AccompanimentError> locked_error(std::string text) {
  return std::unexpected(AccompanimentError::locked_accompaniment_incompatible(std::move(text)));
}

// Compares bit patterns without any tolerance: the next float after 100.0 does not match 100.0, +0
// differs from -0, and a NaN equals the same NaN.
bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

// Carries the song's own refusal text over into an accompaniment error; the kind picks the model
// or the chord form.
Result<void, AccompanimentError> validate_song(const sequencer::Song& song) {
  if (auto valid = sequencer::Song::validate(song); !valid) {
    const rhythm::SongError& e = valid.error();
    switch (e.kind) {
      case rhythm::SongErrorKind::InvalidModel: return std::unexpected(AccompanimentError::invalid_song_model(e.text));
      case rhythm::SongErrorKind::InvalidChord: return std::unexpected(AccompanimentError::invalid_chord(e.text));
    }
  }
  return {};
}

// A locked segment must come from a composition on this very clock.
bool segment_matches(const Accompaniment& segment, const sequencer::Song& source, const ChartMeterPolicy& policy) {
  const std::optional<ChartMeterPolicy>& own = segment.generation_options.chart_meter;
  // The meter capture and the pulse policy are optional, and each is tested before it is read, so
  // a segment lacking either just does not match. Style and the other options are not compared
  // here.
  return same_bits(segment.tempo, source.tempo_bpm) &&
         segment.time_signature.numerator == source.time_signature.numerator &&
         segment.time_signature.denominator == source.time_signature.denominator &&
         segment.ticks_per_quarter == source.ticks_per_quarter && segment.timeline_length == source.length_ticks &&
         segment.chart_meter_capture && segment.chart_meter_capture->meter_points == source.meter_points && own &&
         own->pulse == policy.pulse && own->revision == policy.revision;
}

// The request the chart meter composition plays: no practice, guitar,
// pulse argument, locks, ALT TIME or bass touch. The section plan's
// reachability step shapes the bass touch once, on the repaired performed
// bass, from the options the source hands back; shaping it in the source
// too would apply it twice.
GenerationOptions composition_options(const GenerationOptions& options) {
  GenerationOptions composition = options;
  composition.slow_practice.mode = 0;
  composition.guitar.reset();
  // The policy reaches the composer as separate revision and pulse arguments instead.
  composition.chart_meter.reset();
  // The composer sees no locks; locked bass and drums are put in from the segment after it
  // returns.
  composition.track_locks.fill(0);
  composition.scaled_source = 0;
  composition.bass_touch = 0;
  return composition;
}

// The clock of a chart source at the section's address in the song.
Result<ChartSourceClock, AccompanimentError> section_clock(const sequencer::Song& song, std::string_view section_id,
                                                           const sequencer::Song& chart_source,
                                                           const ChartMeterPolicy& policy) {
  // The start tick of the section places the source's clock in the song, so the same bars at
  // another address give another clock. An unknown section is refused before any clock is built.
  auto section = check_band_settings_sources(song, section_id);
  if (!section) return std::unexpected(section.error());
  return guitar_finish::address_chart_source(chart_source, section->start_tick, policy.revision, policy.pulse);
}

}  // namespace

Result<Accompaniment, AccompanimentError> check_locked_chart_sources(const sequencer::Song& source,
                                                                     const StyleManifest& style,
                                                                     const GenerationOptions& options,
                                                                     const std::optional<Accompaniment>& segment) {
  {
    // Validates a scratch copy; the options stored on the result below are the caller's own.
    GenerationOptions copy = options;
    if (auto valid = GenerationOptions::validate(copy); !valid) return std::unexpected(valid.error());
  }
  if (!options.chart_meter) {
    return AccompanimentError::refuse_options(
        "every performed chart source needs its explicit pulse policy; legacy sources are not silently "
        "reinterpreted");
  }
  const ChartMeterPolicy policy = *options.chart_meter;
  if (auto valid = validate_song(source); !valid) return std::unexpected(valid.error());
  if (options.scaled_source != 0 || options.guitar || options.locked(kGuitarPlayer)) {
    return AccompanimentError::refuse_options(
        "chart source rhythm requires normal ALT and an independent guitar capture");
  }
  const bool bass_lock = options.locked(kBassPlayer);
  const bool drum_lock = options.locked(kDrumsPlayer);
  // A segment is checked whenever one is passed, even with nothing locked, so a stale one is
  // refused and not ignored. Without a segment a bass or drum lock has no notes to take over.
  if (segment) {
    if (auto valid = Accompaniment::validate(*segment); !valid) return std::unexpected(valid.error());
    if (!segment_matches(*segment, source, policy)) {
      return locked_error("locked chart source differs in native tempo, meter, phase or pulse policy");
    }
  } else if (bass_lock || drum_lock) {
    return AccompanimentError::refuse_options("locked chart source requires its previous canonical capture");
  }

  // Works on a copy, so the practice tempo never reaches the source, whose tempo is stamped on the
  // result below.
  sequencer::Song song = source;
  if (options.slow_practice.on() && options.slow_practice.revision == 1) {
    // The tempo is only ever raised: with a style minimum of 80, a chart at 60 composes at 80 and
    // one at 100 stays at 100. NaN is tested by itself because it compares false with everything.
    if (std::isnan(song.tempo_bpm) || song.tempo_bpm < style.minimumBpm) song.tempo_bpm = style.minimumBpm;
  }
  // The composer is given a style id, so the manifest passed in is registered here for it to find.
  StyleRegistry registry;
  if (auto registered = registry.register_manifest(style); !registered) {
    return std::unexpected(AccompanimentError(registered.error()));
  }
  auto composed = composition::compose_chart_meter(song, style.id, composition_options(options), policy.revision,
                                                   policy.pulse, registry);
  if (!composed) return std::unexpected(composed.error());

  Accompaniment result = std::move(composed->plan);
  // The composition ran on stripped options and perhaps a raised tempo. Both are restored because
  // segment_matches reads the tempo and the pulse policy from a segment; without the policy no
  // later lock could match.
  result.tempo = source.tempo_bpm;
  result.generation_options = options;
  if (segment && bass_lock) {
    result.bass_events = segment->bass_events;
    result.sampled_performance_revision = segment->sampled_performance_revision;
  }
  if (segment && drum_lock) {
    result.drum_events = segment->drum_events;
    // With only the drums locked, the revision is the segment's, or 1 if it has none. With both
    // locked the bass branch has already copied it, empty or not, and it must not be replaced
    // here.
    if (!bass_lock) result.sampled_performance_revision = segment->sampled_performance_revision.value_or(1);
  }
  // The capture is made against the unchanged source and not the practice copy, after the locked
  // events are in place.
  return meter_capture::attach_chart_capture(result, source, {});
}

Result<void, AccompanimentError> check_locked_chart_clock(const sequencer::Song& song, std::string_view section_id,
                                                          const sequencer::Song& chart_source,
                                                          const GenerationOptions& options,
                                                          const Accompaniment& previous) {
  // Looked up ahead of the policy test, so an unknown section is reported first; section_clock
  // looks it up again for its start tick.
  if (auto section = check_band_settings_sources(song, section_id); !section) {
    return std::unexpected(section.error());
  }
  if (!options.chart_meter) {
    return AccompanimentError::refuse_options("a chart source lock needs its explicit pulse policy");
  }
  auto clock = section_clock(song, section_id, chart_source, *options.chart_meter);
  if (!clock) return std::unexpected(clock.error());
  // A plan without a capture, a capture without this section and a clock that differs all fall
  // through to the same refusal: a lock holds only when the old clock is found and equal.
  if (previous.chart_meter_capture) {
    const auto& sources = previous.chart_meter_capture->sources;
    const auto found = sources.find(std::string(section_id));
    if (found != sources.end() && found->second == *clock) return {};
  }
  return locked_error("locked source changed its canonical address, meter map, grouping, phase or player pulse");
}

Result<ChartMeterCapture, AccompanimentError> capture_plan_chart_meter(const sequencer::Song& song,
                                                                       const sequencer::Song& performed,
                                                                       const Accompaniment& plan) {
  // The meter points are those of the performed song, while the source clocks below are read from
  // the written song. A section played several times still has one clock, since the loop runs over
  // settings and not over occurrences.
  ChartMeterCapture capture{performed.meter_points, {}, ChartMeterCapture::kRevision};
  for (const auto& [id, settings] : plan.section_settings) {
    if (auto section = check_band_settings_sources(song, id); !section) return std::unexpected(section.error());
    auto chart_source = build_metered_chart_source(song, id);
    if (!chart_source) return std::unexpected(chart_source.error());
    const std::optional<ChartMeterPolicy>& policy = settings.generation_options.chart_meter;
    if (!policy) {
      return AccompanimentError::refuse_options("performed chart source is missing its explicit pulse policy");
    }
    auto clock = section_clock(song, id, *chart_source, *policy);
    if (!clock) return std::unexpected(clock.error());
    capture.sources.emplace(id, std::move(*clock));
  }
  return capture;
}

}  // namespace qz::arranger::section_plan
