/*
 * Turns a bass pattern number into a BassLineConfig and serves the steps that belong to it, all
 * from constant tables. catalog_bass_pattern finds the row by its number and copies it into a
 * config, clamping tempo, grid, swing and density on the way. The config carries the row's
 * pattern_id to the line generator, which hands it to pattern_step_rows for the steps. The spans
 * given out view constant arrays, so they stay valid for the whole run.
 */
#include "arranger-core/bassline/lines/bass_patterns.hpp"

#include <algorithm>
#include <cmath>

namespace qz::arranger::bass_score {

namespace {

using R = BassNoteRole;
using A = BassArticulation;

// Filled by position: after the swing come tuning kind, pattern number, pattern id, beat density
// and highest fret. The neutral row must stay first, because the lookup falls back to the first
// row.
constexpr CatalogBassPattern kPatterns[] = {
    {std::nullopt, "neutral", "Neutral Bass", 32, 0.85f, 0.00f, 0, 0, 0, 1, 12},
    {128.0f, "rock_eighth_drive", "Rock Eighth Drive", 64, 0.95f, 0.00f, 0, 1, 1, 2, 12},
    {104.0f, "funk_octave_ghost", "Funk Octave Ghost", 96, 1.00f, 0.04f, 0, 2, 2, 4, 14},
    {132.0f, "walking_jazz", "Walking Jazz", 48, 0.86f, 0.10f, 0, 3, 3, 1, 12},
    {150.0f, "metal_low_pedal", "Metal Low Pedal", 96, 1.05f, 0.00f, 1, 4, 4, 4, 12},
    {96.0f, "pop_pocket", "Pop Pocket", 64, 0.88f, 0.02f, 0, 5, 5, 2, 12},
    {112.0f, "country_two_beat", "Country Root-Fifth", 96, 0.86f, 0.00f, 0, 6, 6, 1, 12},
    {132.0f, "jazz_walking", "Harmonic Jazz Walking", 256, 0.88f, 0.00f, 0, 7, 7, 1, 12},
};

constexpr BassPatternStep kNeutral[] = {{0.72f, 0.95f, R::Root, A::Sustain, 1}};
constexpr BassPatternStep kRockEighths[] = {{0.86f, 0.78f, R::Root, A::Pick, 1},
                                            {0.74f, 0.72f, R::Root, A::Pick, 0},
                                            {0.78f, 0.72f, R::Fifth, A::Pick, 0},
                                            {0.76f, 0.72f, R::Root, A::Pick, 0}};
// The ghost notes sit at the odd indices, which are the steps the shuffle delays, so the row's
// swing of 0.04 moves them and leaves the other steps in place.
constexpr BassPatternStep kFunk[] = {{0.88f, 0.48f, R::Root, A::Slap, 1},    {0.38f, 0.35f, R::GhostNote, A::Ghost, 0},
                                     {0.82f, 0.45f, R::Octave, A::Pop, 1},   {0.32f, 0.35f, R::GhostNote, A::Ghost, 0},
                                     {0.76f, 0.48f, R::Fifth, A::Finger, 0}, {0.30f, 0.35f, R::GhostNote, A::Ghost, 0},
                                     {0.78f, 0.45f, R::Octave, A::Pop, 0},   {0.28f, 0.35f, R::GhostNote, A::Ghost, 0}};
// At one step a beat the four steps fill four beats. The approach stands last so that a root can
// follow it, from the next cycle or the next chord; revoice_approaches looks for that pair.
constexpr BassPatternStep kWalkingJazz[] = {{0.76f, 0.88f, R::Root, A::Legato, 1},
                                            {0.68f, 0.82f, R::Third, A::Legato, 0},
                                            {0.70f, 0.82f, R::Fifth, A::Legato, 0},
                                            {0.66f, 0.82f, R::Approach, A::Legato, 0}};
constexpr BassPatternStep kMetal[] = {{0.94f, 0.55f, R::Root, A::PalmMute, 1},
                                      {0.78f, 0.45f, R::Root, A::PalmMute, 0},
                                      {0.82f, 0.45f, R::Root, A::PalmMute, 0},
                                      {0.86f, 0.55f, R::Octave, A::Pick, 1}};
constexpr BassPatternStep kPop[] = {{0.78f, 0.78f, R::Root, A::Finger, 1},
                                    {0.62f, 0.62f, R::Fifth, A::Finger, 0},
                                    {0.70f, 0.62f, R::Octave, A::Finger, 0},
                                    {0.66f, 0.72f, R::Root, A::Finger, 0}};
// step_onset indexes these two rows directly: the first for the start of a bar, the second for its
// other onsets.
constexpr BassPatternStep kCountry[] = {{0.82f, 0.68f, R::Root, A::Finger, 1}, {0.68f, 0.62f, R::Fifth, A::Finger, 0}};

}  // namespace

std::span<const CatalogBassPattern> bass_pattern_table() { return kPatterns; }

BassLineConfig catalog_bass_pattern(std::uint8_t pattern_number) {
  const auto* row = std::find_if(std::begin(kPatterns), std::end(kPatterns),
                                 [&](const CatalogBassPattern& p) { return p.pattern_number == pattern_number; });
  if (row == std::end(kPatterns)) row = std::begin(kPatterns);
  BassLineConfig config;
  config.tuning = Tuning::preset(row->tuning_kind);
  // A row without a tempo, such as the neutral one, gets clock kind 0; the step count then comes
  // from the beat times or the length of the pattern.
  if (row->tempo && std::isfinite(*row->tempo) && *row->tempo > 0.0f) {
    config.clock_kind = 1;
    config.tempo = std::clamp(*row->tempo, 20.0f, 320.0f);
  } else {
    config.clock_kind = 0;
  }
  config.feel.reset();
  config.step_limit = std::clamp<std::uint64_t>(row->grid, 1, 256);
  config.clock_offset = 0.0f;
  // The cap of 0.45 keeps a delayed step less than half a step late.
  config.shuffle_amount = std::isfinite(row->swing) ? std::clamp(row->swing, 0.0f, 0.45f) : 0.0f;
  config.meter_numerator = 4;
  config.meter_denominator = 4;
  config.beat_density = std::clamp<std::uint8_t>(row->beat_density, 1, 16);
  config.level = row->level;
  config.string_cost = 1;
  config.open_strings = 1;
  config.pattern_id = row->pattern_id;
  config.highest_fret = row->highest_fret;
  return config;
}

std::span<const BassPatternStep> pattern_step_rows(std::uint8_t pattern_id) {
  switch (pattern_id) {
    case 0: return kNeutral;
    case 1: return kRockEighths;
    case 2: return kFunk;
    case 3: return kWalkingJazz;
    case 4: return kMetal;
    case 5: return kPop;
    case 6: return kCountry;
    // An empty span makes chord_line place no steps, so the chord gives no notes and no error.
    default: return {};
  }
}

}  // namespace qz::arranger::bass_score
