/*
 * Gives bass events their final starts, lengths and velocities. Both entry points run one shared
 * pass and differ in the function that humanises a start, one on the song and one on a supplied
 * meter clock. The pass moves and bounds each note, then sorts, then trims overlaps, and last
 * joins legato notes; the order matters because trimming and joining compare a note with the next
 * one in the list. Styles with neither recipe stop after the sort unless they use the walking
 * pattern.
 */
#include "arranger-core/accompaniment/generate/engine/bass_placement.hpp"

#include <algorithm>
#include <cmath>

#include "arranger-core/accompaniment/generate/engine/clock.hpp"
#include "arranger-core/accompaniment/performance/embellish.hpp"
#include "arranger-core/model/bass_codes.hpp"
#include "arranger-core/style/catalog.hpp"
#include "base/convert.hpp"
#include "base/stable_sort.hpp"

namespace qz::arranger {

namespace {

constexpr std::uint8_t kWalkingPattern = 7;
constexpr double kLegatoGapMs = 8.0;
constexpr double kSustainGapMs = 4.0;

bool is_ghost(const PartEvent& e) { return e.role == static_cast<std::uint8_t>(BassNoteRole::GhostNote); }

Tick chord_end_at(const sequencer::Song& song, const clock::ChordIndex& chords, Tick tick) {
  const sequencer::SongChord* chord = chords.at(tick);
  return chord != nullptr ? base::ticks_add_sat(chord->start_tick, chord->length_ticks) : song.length_ticks;
}

}  // namespace

std::uint8_t style_kind_code(const StyleManifest& style) {
  return style.phraseRecipe ? static_cast<std::uint8_t>(*style.phraseRecipe) : kNoPhraseRecipeCode;
}

std::uint8_t subgenre_code(const StyleManifest& style) {
  return style.catalogRecipe ? static_cast<std::uint8_t>(*style.catalogRecipe) : kNoSubgenreCode;
}

void sort_bass_events(std::vector<PartEvent>& events) {
  const auto less = [](const PartEvent& a, const PartEvent& b) {
    if (a.start != b.start) return a.start < b.start;
    return a.pitch.value_or(0) < b.pitch.value_or(0);
  };
  // A line mostly stays in order: a stable sort would move nothing then.
  if (std::is_sorted(events.begin(), events.end(), less)) return;
  base::stable_sort_moving_once(events, less);
}

namespace bass_placement {

namespace {

template <class StartOf>
void place(const sequencer::Song& song, const StyleManifest& style, const GenerationOptions& options,
           std::vector<PartEvent>& events, StartOf start_of) {
  const rhythm::Humanizer humanizer = embellish::section_humanizer(song, style.engine, options);
  const clock::ChordIndex chords(song);
  for (PartEvent& e : events) {
    const Tick written = e.start;
    const Tick start = start_of(humanizer, written);
    // Looked up from the written tick, since a moved start could fall into the next chord. With a
    // chord end of 1000, a note written at 993 and moved to 1005 has 0 ticks left and gets length
    // 1.
    const Tick chord_end = chord_end_at(song, chords, written);
    e.start = start;
    e.length = std::max<Tick>(1, std::min(e.length, base::ticks_sub_sat(chord_end, start)));
    // Mixing the pitch in gives notes of different pitch on the same tick different keys.
    const std::uint64_t key = kVelocityKey ^ (e.pitch ? *e.pitch : 0u);
    const bool narrow = is_ghost(e) || e.articulation == static_cast<std::uint8_t>(BassArticulation::Ghost);
    e.velocity = rhythm::Humanizer::velocity_offset(humanizer, e.velocity, style.engine.bass_velocity_variation,
                                                    written, key, narrow);
  }
  if (events.size() >= 2) sort_bass_events(events);
  const std::uint8_t subgenre = subgenre_code(style);
  if (style_kind_code(style) == kNoPhraseRecipeCode && subgenre == kNoSubgenreCode &&
      style.engine.bass_pattern != kWalkingPattern) {
    return;
  }
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    PartEvent& e = events[i];
    const PartEvent& next = events[i + 1];
    if (is_ghost(e) || is_ghost(next)) continue;
    if (next.start < base::ticks_add_sat(e.start, e.length)) {
      // Two notes on the same start have a gap of 0, so the first one is given 1 tick instead.
      e.length = next.start > e.start ? next.start - e.start : 1;
    }
  }
  if (subgenre != kNoSubgenreCode) connect_legato_notes(song, options, events);
}

}  // namespace

void place_bass(const sequencer::Song& song, const StyleManifest& style, const GenerationOptions& options,
                std::vector<PartEvent>& events) {
  const clock::ChordIndex chords(song);
  place(song, style, options, events, [&](const rhythm::Humanizer& humanizer, Tick tick) {
    return embellish::humanized_start(song, chords, humanizer, tick);
  });
}

void place_bass_meter(const sequencer::Song& song, const StyleManifest& style, const GenerationOptions& options,
                      std::vector<PartEvent>& events, const CatalogClock& meter_clock,
                      const sequencer::Song& clock_song) {
  // Starts are humanised against the clock song's chords, while place() still bounds lengths by
  // the chords of song.
  const clock::ChordIndex chords(clock_song);
  place(song, style, options, events, [&](const rhythm::Humanizer& humanizer, Tick tick) {
    return clock::humanize_start(meter_clock, clock_song, chords, humanizer, tick);
  });
}

void connect_legato_notes(const sequencer::Song& song, const GenerationOptions& options,
                          std::vector<PartEvent>& events) {
  const clock::ChordIndex chords(song);
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    PartEvent& e = events[i];
    const PartEvent& next = events[i + 1];
    if (!e.pitch || !next.pitch || is_ghost(next)) continue;
    const sequencer::SongSection* section = clock::section_at(song, e.start);
    const Tick section_end = section != nullptr ? section->end_tick : song.length_ticks;
    // A next note exactly on the boundary is still joined; one beyond it leaves the length as it
    // is.
    if (next.start > std::min(chord_end_at(song, chords, e.start), section_end)) continue;
    double base_ms = 0.0;
    if (e.articulation == static_cast<std::uint8_t>(BassArticulation::Legato)) {
      base_ms = kLegatoGapMs;
    } else if (e.articulation == static_cast<std::uint8_t>(BassArticulation::Sustain)) {
      base_ms = kSustainGapMs;
    } else {
      continue;
    }
    // With equal starts no tick lies between the notes; past this check e.start + 1 is at most
    // next.start.
    if (e.start >= next.start) continue;
    const double ms = base_ms + (1.0 - static_cast<double>(options.intensity)) * 4.0;
    // At 120 beats per minute and 480 ticks per quarter, 8 ms is 7.68 ticks, rounded to 8.
    const Tick gap =
        std::max<Tick>(1, base::round_saturate<Tick>(ms * static_cast<double>(song.tempo_bpm) *
                                                     static_cast<double>(song.ticks_per_quarter) / 60000.0));
    // The note is lengthened up to the gap, left alone if it already ends inside the gap, and cut
    // only when it runs past the next start. For a next note at 2000 and a gap of 8, an end of 100
    // becomes 1992, 1995 stays and 3000 becomes 2000.
    const Tick end =
        std::min(next.start,
                 std::max({base::ticks_add_sat(e.start, e.length), base::ticks_sub_sat(next.start, gap), e.start + 1}));
    e.length = end - e.start;
  }
}

}  // namespace bass_placement

}  // namespace qz::arranger
