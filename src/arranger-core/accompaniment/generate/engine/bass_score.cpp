/*
 * Builds one section's bass by one of two roads, picked by whether the style has a catalog recipe.
 * The pattern road has a line generator produce notes timed in seconds, converts each to an event
 * in ticks, then lets several passes edit the sorted list in place. The catalog road composes its
 * events directly or takes them from the caller's holder. Each stage works on what the one before
 * it left, so their order is part of the result. The first stage that fails ends the work and its
 * error is returned.
 */
#include "arranger-core/accompaniment/generate/engine/bass_score.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "arranger-core/accompaniment/generate/engine/bass_embellish.hpp"
#include "arranger-core/accompaniment/generate/engine/bass_placement.hpp"
#include "arranger-core/accompaniment/generate/engine/bass_vary.hpp"
#include "arranger-core/accompaniment/generate/engine/catalog_composition/bass.hpp"
#include "arranger-core/accompaniment/generate/engine/clock.hpp"
#include "arranger-core/accompaniment/generate/engine/measures.hpp"
#include "arranger-core/accompaniment/generate/engine/policy_parts.hpp"
#include "arranger-core/accompaniment/phrase/answer.hpp"
#include "arranger-core/bassline/jazz/walking.hpp"
#include "arranger-core/bassline/lines/bass_patterns.hpp"
#include "arranger-core/bassline/lines/section_line.hpp"
#include "arranger-core/groove/generation/drum_patterns.hpp"
#include "arranger-core/model/bass_codes.hpp"
#include "arranger-core/playability/limits/limits.hpp"
#include "arranger-core/style/catalog.hpp"
#include "base/convert.hpp"
#include "base/try.hpp"

namespace qz::arranger {

namespace {

constexpr std::uint8_t kWalkingPattern = 7;
// Pitch classes run from 0 to 11, so a class of 12 or more marks a note without a pitch; its event
// keeps its timing and velocity but leaves the pitch empty.
constexpr std::uint8_t kRestClass = 12;

// How far intensity bends a note: shortening is the share of its length lost at intensity 0, and
// accent_spread sets how far chord-first notes and the others drift apart in velocity as intensity
// leaves 0.5.
struct PatternShape {
  double shortening;
  float accent_spread;
};

// The numbers match those of catalog_bass_rates in catalog_composition/bass.cpp, where pattern 5
// has the values of the default here. Change both together to keep the two roads shaped alike.
PatternShape pattern_shape(std::uint8_t pattern) {
  switch (pattern) {
    case 1: return {0.16, 0.22f};
    case 2: return {0.24, 0.32f};
    case 3: return {0.08, 0.16f};
    case 4: return {0.20, 0.22f};
    case 6: return {0.12, 0.18f};
    case 7: return {0.08, 0.16f};
    default: return {0.14, 0.18f};
  }
}

// Supplies the beat density of the line config. A walking line gets 1, or 0 in scene 0 and for
// style kinds 12 and 13; the other patterns get at least 1.
std::uint8_t repeat_count(const StyleManifest& style, const GenerationOptions& options) {
  const StyleEngine& engine = style.engine;
  if (engine.bass_pattern == kWalkingPattern) {
    const std::uint8_t kind = style_kind_code(style);
    return options.bass_scene != 0 && kind != 12 && kind != 13 ? 1 : 0;
  }
  if (engine.bass_pattern == 3) return 1;
  // Integer division: in scene 0, 4 subdivisions give 2, and 1 gives 0, which the max below lifts
  // back to 1.
  const std::uint8_t count = options.bass_scene == 0 ? engine.bass_subdivisions / 2 : engine.bass_subdivisions;
  return std::max<std::uint8_t>(1, count);
}

// Needs a song of at least one tick, because the last tick is computed as the length minus 1, and
// an intensity that is not negative, because its square root scales the velocity.
PartEvent event_of(const sequencer::Song& song, const clock::ChordIndex& chords, const BassLineNote& note,
                   PatternShape shape, float intensity) {
  PartEvent e;
  // ticks_at_seconds can return the song length itself. The cap moves such a note to the last
  // tick, so the end computed next is still at least one tick later.
  const Tick start = std::min(ticks_at_seconds(song, note.start), song.length_ticks - 1);
  const Tick end =
      std::min(song.length_ticks, std::max(base::ticks_add_sat(start, 1), ticks_at_seconds(song, note.end)));
  const sequencer::SongChord* chord = chords.at(start);
  const sequencer::SongSection* section = clock::section_at(song, start);
  // At intensity 1 the factor is 1 and the length stays. With shortening 0.24 and intensity 0.5 it
  // is 0.88, so 480 ticks become 422.
  const double factor = 1.0 - shape.shortening * (1.0 - static_cast<double>(intensity));
  Tick length = std::max<Tick>(1, base::round_saturate<Tick>(static_cast<double>(end - start) * factor));
  // A note is cut at the end of the chord it starts in, so it does not ring into the next harmony;
  // without a chord only the song end limits it.
  const Tick limit = chord != nullptr ? base::ticks_add_sat(chord->start_tick, chord->length_ticks) : song.length_ticks;
  length = std::min(length, std::max<Tick>(1, base::ticks_sub_sat(limit, start)));
  e.start = start;
  e.length = length;
  if (note.position.pitch.pitch_class < kRestClass) {
    e.pitch = static_cast<std::uint8_t>(std::clamp<int>(note.position.pitch.midi_note, 0, 127));
  }
  const std::uint8_t kind = section != nullptr ? section->kind : kOutsideSections;
  // A level that is not finite counts as 0 and so never reaches the integer conversion; the last
  // clamp still gives the note a velocity of at least 1.
  const auto byte = static_cast<std::uint32_t>(
      std::isfinite(note.level) ? std::round(std::clamp(note.level, 0.0f, 1.0f) * 127.0f) : 0.0f);
  const auto base_velocity = static_cast<float>(policy::scale_velocity(byte, kind));
  // With spread 0.32 and intensity 1, the first note of a chord is scaled by 1.16 and the others
  // by 0.92. Below 0.5 the contrast turns round: at 0.25 the factors are 0.92 and 1.04.
  const float f = note.first_of_chord ? 1.0f + shape.accent_spread * (intensity - 0.5f)
                                      : 1.0f - 0.5f * shape.accent_spread * (intensity - 0.5f);
  e.velocity = static_cast<std::uint8_t>(
      std::clamp(std::round(base_velocity * (0.4f + 0.6f * std::sqrt(intensity)) * f), 1.0f, 127.0f));
  if (chord != nullptr) e.chord_id = chord->id;
  if (section != nullptr) e.section_id = section->id;
  e.accent = note.first_of_chord ? 1 : 0;
  e.role = static_cast<std::uint8_t>(note.role);
  e.articulation = static_cast<std::uint8_t>(note.articulation);
  e.section_kind = kind;
  return e;
}

// Needs the events in start order, since each Approach is judged against the event right after it.
// Pairs in which either note has no pitch are left alone.
void resolve_approaches(std::vector<PartEvent>& events) {
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    PartEvent& e = events[i];
    const PartEvent& next = events[i + 1];
    if (e.role != static_cast<std::uint8_t>(BassNoteRole::Approach) ||
        next.role != static_cast<std::uint8_t>(BassNoteRole::Root) || !e.pitch || !next.pitch) {
      continue;
    }
    const Tick gap = base::ticks_sub_sat(next.start, base::ticks_add_sat(e.start, e.length));
    // The allowed gap grows with the note: an Approach of 100 ticks may end up to 52 ticks before
    // its Root. Overlapping notes saturate to a gap of 0 and qualify.
    if (gap <= e.length / 2 + 2) e.pitch = bass_score::approach_pitch(*e.pitch, *next.pitch);
  }
}

Result<std::vector<PartEvent>, AccompanimentError> pattern_road(const sequencer::Song& song,
                                                                std::span<const std::uint64_t> chord_indices,
                                                                const StyleManifest& style,
                                                                const GenerationOptions& options) {
  const StyleEngine& engine = style.engine;
  BassChordChart chart = bass_input::bass_chord_chart(song, chord_indices);
  BassLineConfig config = bass_score::catalog_bass_pattern(engine.bass_pattern);
  config.tempo = song.tempo_bpm;
  config.meter_numerator = song.time_signature.numerator;
  config.meter_denominator = song.time_signature.denominator;
  config.feel = engine.grooveFeel;
  config.shuffle_amount = std::clamp(engine.swing, 0.0f, 0.45f);
  config.level = std::clamp(config.level * engine.bassIntensity, 0.0f, BassLineConfig::kMaxLevel);
  config.beat_density = repeat_count(style, options);
  const bool walking = engine.bass_pattern == kWalkingPattern;
  // Both generators take the chart and config by move, so neither may be read after this call.
  // Only the walking generator receives the seed.
  auto line = walking ? walking::generate_walking_bass(std::move(chart), std::move(config), options.base_seed)
                      : line_section::generate_section_bass_line(std::move(chart), std::move(config));
  if (!line) return std::unexpected(AccompanimentError(line.error()));

  const PatternShape shape = pattern_shape(engine.bass_pattern);
  std::vector<PartEvent> events;
  events.reserve(line->notes.size());
  const clock::ChordIndex chords(song);
  for (const BassLineNote& note : line->notes) events.push_back(event_of(song, chords, note, shape, options.intensity));
  // The passes below depend on this order: resolve_approaches compares neighbours, and vary_bass
  // ends its searches at the first match.
  sort_bass_events(events);
  if (!walking) {
    // Runs before the variation, which may insert a tone between an Approach and its Root and so
    // hide the pair from this pass.
    resolve_approaches(events);
    if (style_kind_code(style) == kNoPhraseRecipeCode)
      bass_vary::vary_bass(song, style, GenerationOptions(options), events);
  }
  if (options.bass_scene == 2) bass_embellish::embellish_bass(song, style, options, events);
  if (auto answered = answer::compose_motif_answer(song, style, options, events); !answered) {
    return std::unexpected(answered.error());
  }
  return events;
}

}  // namespace

std::uint64_t ticks_at_seconds(const sequencer::Song& song, float seconds) {
  if (!(std::isfinite(seconds) && seconds > 0.0f)) return 0;
  // At 480 ticks per quarter and 120 beats per minute, 1.5 seconds is 3 quarters, hence tick 1440.
  const double ticks = std::round(static_cast<double>(song.ticks_per_quarter) *
                                  (static_cast<double>(song.tempo_bpm) * static_cast<double>(seconds) / 60.0));
  return base::trunc_saturate<std::uint64_t>(std::clamp(ticks, 0.0, static_cast<double>(song.length_ticks)));
}

namespace bass_score {

std::uint8_t approach_pitch(std::uint8_t own, std::uint8_t target) {
  std::optional<std::uint8_t> best;
  const auto offer = [&](std::uint8_t candidate) {
    // The strict comparison keeps the earlier offer on a tie, and the lower neighbour is offered
    // first: own 43 and target 43 give 42, while own 47 and target 43 give 44.
    if (!best || std::abs(candidate - own) < std::abs(*best - own)) best = candidate;
  };
  if (target > 0) offer(static_cast<std::uint8_t>(target - 1));
  if (target < 127) offer(static_cast<std::uint8_t>(target + 1));
  return best.value_or(target);
}

Result<std::vector<PartEvent>, AccompanimentError> score_bass(const sequencer::Song& song,
                                                              std::span<const std::uint64_t> chord_indices,
                                                              const StyleManifest& style,
                                                              const GenerationOptions& options, float tempo_ceiling,
                                                              std::optional<std::vector<PartEvent>>* composed) {
  // A song that fails the check returns here, before the holder is touched.
  QZ_TRY_ASSIGN(const limits::CheckedSong checked, limits::CheckedSong::check(song));
  return score_bass(checked, chord_indices, style, options, tempo_ceiling, composed);
}

Result<std::vector<PartEvent>, AccompanimentError> score_bass(const limits::CheckedSong& checked,
                                                              std::span<const std::uint64_t> chord_indices,
                                                              const StyleManifest& style,
                                                              const GenerationOptions& options, float tempo_ceiling,
                                                              std::optional<std::vector<PartEvent>>* composed) {
  if (auto valid = policy_parts::check_section_inputs(checked, chord_indices, style, options, tempo_ceiling); !valid) {
    return std::unexpected(valid.error());
  }
  const sequencer::Song& song = checked.song();
  std::vector<PartEvent> events;
  const bool catalog = style.catalogRecipe.has_value();
  if (catalog && composed != nullptr && *composed) {
    // The line reads no tempo: the one composed for this song, style and
    // options at another tempo is this one. Taken, not copied: a later
    // composition finds the holder empty and fills it again.
    events = std::move(**composed);
    composed->reset();
    // With assertions on, the line is composed again and compared, so a holder filled for another
    // song, style or options stops the program. With NDEBUG defined nothing compares them, so the
    // caller must empty the holder whenever one of those changes.
    assert(catalog_composition::compose_catalog_bass_part(song, style, options) == events);
  } else if (catalog) {
    auto line = catalog_composition::compose_catalog_bass_part(song, style, options);
    if (!line) return std::unexpected(line.error());
    events = std::move(*line);
    // Copied before place_bass edits the events; a line held after placement would be placed a
    // second time when it is taken.
    if (composed != nullptr) *composed = policy_parts::held_copy(policy_parts::HeldPart::Bass, events);
  } else {
    auto pattern = pattern_road(song, chord_indices, style, options);
    if (!pattern) return std::unexpected(pattern.error());
    events = std::move(*pattern);
  }
  bass_placement::place_bass(song, style, GenerationOptions(options), events);
  if (catalog) {
    // Checks the events as they stand after placement, since those are what the caller receives.
    // Pattern lines skip this step.
    auto playable =
        limits::check_bass_playability(limits::kBassRecoveryMs, limits::kBassMaxLeap, checked, events, tempo_ceiling);
    if (!playable) return std::unexpected(playable.error());
  }
  return events;
}

}  // namespace bass_score

}  // namespace qz::arranger
