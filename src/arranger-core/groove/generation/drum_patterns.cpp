/*
 * Holds the built-in pattern table and turns a row into the settings that the groove generator
 * runs on. A lookup by number falls back to the neutral row, then copies the row into a fresh
 * spec, bounding tempo, grid, swing and subdivisions on the way. Separate helpers give per-pattern
 * rates and scale a velocity by section.
 */
#include "arranger-core/groove/generation/drum_patterns.hpp"

#include <algorithm>
#include <cmath>

#include "arranger-core/model/part_event.hpp"
#include "base/convert.hpp"
#include "sequencer-core/drums/drum_piece.hpp"

namespace qz::arranger {

namespace {

// The neutral row must stay first, since it is the fallback for unknown numbers. It has no tempo,
// so it sets no beat clock.
constexpr CatalogDrumPattern kPatterns[] = {
    {std::nullopt, "neutral", "Neutral Drums", 32, 0.76f, 0.00f, 0.00f, 0, 0, 1},
    {128.0f, "rock_backbeat", "Rock Backbeat", 64, 0.92f, 0.00f, 0.08f, 1, 1, 2},
    {104.0f, "funk_ghost_pocket", "Funk Ghost Pocket", 96, 0.88f, 0.06f, 0.38f, 2, 2, 4},
    {136.0f, "jazz_ride_swing", "Jazz Ride Swing", 96, 0.74f, 0.18f, 0.26f, 3, 3, 3},
    {160.0f, "metal_double_kick", "Metal Double Kick", 128, 1.05f, 0.00f, 0.00f, 4, 4, 4},
    {118.0f, "pop_four_on_floor", "Pop Four-on-the-Floor", 96, 0.84f, 0.00f, 0.04f, 5, 5, 4},
    {92.0f, "post_rock_build", "Post-Rock Build", 96, 0.78f, 0.00f, 0.12f, 6, 6, 2},
    {168.0f, "punk_d_beat", "Punk D-Beat", 128, 0.96f, 0.00f, 0.00f, 7, 7, 2},
    {112.0f, "country_train", "Country Train", 96, 0.82f, 0.00f, 0.72f, 8, 8, 2},
    {136.0f, "jazz_swing", "Jazz Swing Combo", 96, 0.84f, 0.00f, 0.46f, 9, 9, 2},
};

// Both rate tables are indexed by pattern number minus one and must keep nine entries each;
// pattern 3 reads index 2, giving 0.10 and 0.20.
constexpr float kShortening[] = {0.18f, 0.18f, 0.10f, 0.16f, 0.12f, 0.16f, 0.18f, 0.12f, 0.10f};
constexpr float kAccentSpread[] = {0.24f, 0.32f, 0.20f, 0.22f, 0.18f, 0.20f, 0.24f, 0.22f, 0.20f};

}  // namespace

namespace drums {

std::span<const CatalogDrumPattern> drum_pattern_table() { return kPatterns; }

GrooveSpec catalog_drum_pattern(std::uint8_t pattern_number) {
  const auto* row = std::find_if(std::begin(kPatterns), std::end(kPatterns),
                                 [&](const CatalogDrumPattern& p) { return p.pattern_number == pattern_number; });
  if (row == std::end(kPatterns)) row = std::begin(kPatterns);
  GrooveSpec spec;
  for (const auto piece : sequencer::all_drum_pieces()) spec.pieces.push_back(drum_code(piece));
  // The finite test comes before the clamp because std::clamp would let a NaN through.
  if (row->tempo && std::isfinite(*row->tempo) && *row->tempo > 0.0f) {
    spec.clock_kind = 1;
    spec.tempo = std::clamp(*row->tempo, 20.0f, 320.0f);
  }
  if (row->pattern_number == kJazzSwing) spec.feel = rhythm::Feel::swing(2.0f);
  spec.step_limit = std::clamp<std::uint64_t>(row->grid, 1, GrooveSpec::kMaxStepLimit);
  spec.shuffle_amount = std::isfinite(row->swing) ? std::clamp(row->swing, 0.0f, GrooveSpec::kMaxShuffle) : 0.0f;
  spec.beat_density = std::clamp<std::uint8_t>(row->subdivisions, 1, GrooveSpec::kMaxBeatDensity);
  // Copied without a clamp, so a row may exceed 1, as the 1.05 of pattern 4 does.
  spec.level = row->level;
  spec.ghost_level = row->ghost_level;
  spec.opening_crash = row->pattern_number != kJazzSwing;
  spec.pattern_number = row->groove_number;
  return spec;
}

RatePair drum_pattern_rates(std::uint8_t pattern_number) {
  if (pattern_number >= 1 && pattern_number <= 9) {
    return {kShortening[pattern_number - 1], kAccentSpread[pattern_number - 1]};
  }
  return {0.16f, 0.20f};
}

}  // namespace drums

namespace policy {

// Kinds past kOutsideSectionKind share its factor. Clamping before the narrowing cast prevents
// wraparound: with a factor of 1.1, velocity 120 becomes 132 and returns 127. Velocity 0 returns
// 1, which matters because MIDI reads a note-on with velocity 0 as a note-off.
std::uint8_t scale_velocity(std::uint32_t velocity, std::uint8_t section_kind) {
  const float factor = kSectionVelocityFactors[std::min<std::size_t>(section_kind, kOutsideSectionKind)];
  const float scaled = static_cast<float>(velocity) * factor;
  return static_cast<std::uint8_t>(std::clamp(base::round_saturate<std::int32_t>(scaled), 1, 127));
}

}  // namespace policy

}  // namespace qz::arranger
