/*
 * Adds drum hits to a finished part and works out humanised start ticks. embellish_performance
 * first turns pattern, scene and seed into a short plan of offsets for one bar, then tries that
 * plan in each bar against the events already in the list, its own additions included.
 * section_humanizer builds the humaniser that humanized_start takes; the latter decides whether a
 * tick is anchored and clamps the result to the chord and section around it.
 */
#include "arranger-core/accompaniment/performance/embellish.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "arranger-core/accompaniment/generate/engine/clock.hpp"
#include "base/check.hpp"
#include "base/convert.hpp"

namespace qz::arranger::embellish {

namespace {

using sequencer::DrumPiece;

constexpr std::uint8_t kFunkGhostPocket = 2;
constexpr std::uint8_t kCountryTrain = 8;
constexpr std::uint8_t kJazzSwing = 9;
// Share of the reference velocity an added hit gets: 80 gives 49.6, rounded to 50.
constexpr float kHitLevel = 0.62f;

// Indexed by drum pattern. Patterns past the end of the table fall back to the kick where it is
// read.
constexpr std::array<DrumPiece, 8> kEmbellishPiece{DrumPiece::Snare, DrumPiece::Snare,  DrumPiece::Snare,
                                                   DrumPiece::Kick,  DrumPiece::LowTom, DrumPiece::Kick,
                                                   DrumPiece::Snare, DrumPiece::Snare};

struct PlannedHit {
  // Ticks from the bar start, before swing is applied.
  std::uint64_t offset;
  DrumPiece piece;
};

}  // namespace

void embellish_performance(const sequencer::Song& song, const StyleEngine& engine, const GenerationOptions& options,
                           std::vector<PartEvent>& events) {
  const std::uint64_t q = song.ticks_per_quarter;
  // Multiplies before dividing to stay exact: 6/8 at 480 ticks per quarter gives 4 * 6 * 480 / 8 =
  // 1440.
  const std::uint64_t bar = 4ULL * song.time_signature.numerator * q / song.time_signature.denominator;
  QZ_CHECK(bar > 0, "a validated song has a positive bar length");
  const std::uint8_t pattern = engine.drum_pattern;
  // The default seed gives variant 0, which adds no variant hit in any pattern; one above it gives
  // 1, two above gives 2.
  const std::uint64_t variant = (options.base_seed - GenerationOptions::kDefaultBaseSeed) % 3;
  const std::uint8_t scene = options.drum_scene;

  bool pickups = false;
  bool variant_hit = false;
  bool alternate = false;
  if (pattern == kCountryTrain) {
    if (scene == 2) {
      pickups = true;
      variant_hit = variant != 0;
    } else {
      variant_hit = variant != 0 && scene != 0;
    }
  } else if (pattern == kJazzSwing) {
    variant_hit = variant != 0;
    alternate = scene == 0;
  } else {
    variant_hit = variant != 0 && scene != 0;
  }
  std::vector<PlannedHit> plan;
  if (pickups) {
    // The last sixteenth of beats two and four: 840 and 1800 at 480 ticks per quarter. These do
    // not depend on the seed.
    plan.push_back({7 * q / 4, DrumPiece::Snare});
    plan.push_back({15 * q / 4, DrumPiece::Snare});
  }
  if (variant_hit) {
    // Counted in sixteenths from the bar start: 5, 11 and 13 are ticks 600, 1320 and 1560 at 480
    // per quarter.
    const std::uint64_t k = variant == 1 ? 5 : (pattern == kFunkGhostPocket ? 13 : 11);
    plan.push_back({k * q / 4, pattern < kEmbellishPiece.size() ? kEmbellishPiece[pattern] : DrumPiece::Kick});
  }
  if (plan.empty()) return;

  const std::uint64_t near = q / 16;
  for (std::uint64_t bar_start = 0; bar_start < song.length_ticks; bar_start += bar) {
    // Variant 1 plays in bars 0, 2, 4 and variant 2 in bars 1, 3, 5, counted from zero.
    if (alternate && (bar_start / bar) % 2 != (variant == 1 ? 0u : 1u)) continue;
    const std::uint64_t bar_end = std::min(song.length_ticks, bar_start + bar);
    for (const PlannedHit& hit : plan) {
      const std::uint64_t t = clock::song_swing_tick(song, engine, bar_start + hit.offset);
      // Plan offsets assume four quarters, so in a shorter bar, or a last bar cut by the song's
      // end, a hit can fall outside and is skipped.
      if (t >= bar_end || song.chords.empty()) continue;
      const sequencer::SongChord* chord = clock::chord_at(song, t);
      const sequencer::SongSection* section = clock::section_at(song, t);
      if (chord == nullptr || section == nullptr) continue;
      // Subtracts the smaller tick from the larger because the difference is unsigned. At 480 per
      // quarter, a hit of the same piece 30 ticks away blocks this one and 31 ticks does not.
      const bool taken = std::any_of(events.begin(), events.end(), [&](const PartEvent& e) {
        return drum_piece(e.role) == hit.piece && (e.start > t ? e.start - t : t - e.start) <= near;
      });
      if (taken) continue;
      std::uint8_t same = 0;
      std::uint8_t other = 0;
      bool any_same = false;
      bool any_other = false;
      // Finds the loudest hit of the same piece in this bar, ghosts included, and the loudest
      // non-ghost hit of the other pieces as a fallback. Hits added earlier to the bar count as
      // well, so the plan's order can affect velocities.
      for (const PartEvent& e : events) {
        if (e.start < bar_start || e.start >= bar_start + bar) continue;
        if (drum_piece(e.role) == hit.piece) {
          same = std::max(same, e.velocity);
          any_same = true;
        } else if (e.articulation != kDrumGhost) {
          other = std::max(other, e.velocity);
          any_other = true;
        }
      }
      const float level = any_same ? same : (any_other ? other : 1.0f);
      const Tick chord_end = base::ticks_add_sat(chord->start_tick, chord->length_ticks);
      PartEvent event;
      event.chord_id = chord->id;
      event.section_id = section->id;
      event.start = t;
      // Cut so the hit does not outlast its chord or section. The inner maximum keeps q / 8 from
      // becoming zero at resolutions below 8.
      event.length = std::min({chord_end - t, std::max<std::uint64_t>(1, q / 8), section->end_tick - t});
      event.role = drum_code(hit.piece);
      event.section_kind = section->kind;
      // With nothing to measure against, level 1 gives 0.62 and rounds to 1, the lowest velocity
      // allowed here.
      event.velocity = static_cast<std::uint8_t>(std::clamp(std::round(level * kHitLevel), 1.0f, 127.0f));
      events.push_back(std::move(event));
    }
  }
}

rhythm::Humanizer section_humanizer(const sequencer::Song& song, const StyleEngine& engine,
                                    const GenerationOptions& options) {
  // Tight timing zeroes the style's scale, whatever humanize amount the options ask for.
  const float scale = options.tight_timing != 0 ? 0.0f : engine.humanizeScale;
  auto humanizer = rhythm::Humanizer::make(options.base_seed, options.humanize, song.ticks_per_quarter, scale);
  QZ_CHECK(humanizer.has_value(), "generation options and style performance controls are validated");
  return *humanizer;
}

std::uint64_t humanized_start(const sequencer::Song& song, const rhythm::Humanizer& humanizer, std::uint64_t tick) {
  // Builds a chord index on each call; to place many ticks of one song, build it once and use the
  // other overload.
  return humanized_start(song, clock::ChordIndex(song), humanizer, tick);
}

std::uint64_t humanized_start(const sequencer::Song& song, const clock::ChordIndex& chords,
                              const rhythm::Humanizer& humanizer, std::uint64_t tick) {
  const std::uint64_t q = song.ticks_per_quarter;
  const std::uint64_t n = song.time_signature.numerator;
  const std::uint64_t d = song.time_signature.denominator;
  QZ_CHECK(q > 0 && d > 0, "a validated song has a resolution and a denominator");
  const bool compound = d >= 8 && n >= 3 && n % 3 == 0;
  // Song ticks stay below 2^28 and the denominator below 256, so the
  // product cannot wrap.
  const std::uint64_t grid = (compound ? 12 : 4) * q;
  const bool on_grid = (d * tick) % grid == 0;
  const sequencer::SongChord* chord = chords.at(tick);
  const sequencer::SongSection* section = clock::section_at(song, tick);
  // Quarter notes are anchored in compound meters too, so in 6/8 both 480 and 720 hold still.
  bool anchored = on_grid || tick % q == 0;
  std::uint64_t low = 0;
  std::uint64_t high = song.length_ticks;
  if (chord != nullptr) {
    low = chord->start_tick;
    high = base::ticks_add_sat(chord->start_tick, chord->length_ticks);
    anchored = anchored || tick == chord->start_tick;
  }
  if (section != nullptr) {
    low = std::max(low, section->start_tick);
    high = std::min(high, section->end_tick);
    anchored = anchored || tick == section->start_tick;
  }
  // Chord and section share no tick here. Going on would give the clamp below an upper bound under
  // its lower one.
  if (high <= low) return low;
  // Room of a sixteenth or less, 120 ticks at 480 per quarter, pins the tick.
  anchored = anchored || high - low <= q / 4;
  const std::int64_t offset = rhythm::Humanizer::timing_offset(humanizer, tick, anchored);
  std::uint64_t moved = tick;
  if (offset < 0) {
    // Adding one before negating avoids overflow for the lowest 64-bit value; an offset of -1
    // gives 0 + 1 = 1.
    const std::uint64_t back = static_cast<std::uint64_t>(-(offset + 1)) + 1;
    moved = back > tick ? 0 : tick - back;
  } else {
    moved = base::ticks_add_sat(tick, static_cast<std::uint64_t>(offset));
  }
  // The end is exclusive, so high - 1 is the last tick still inside both chord and section.
  return std::clamp(moved, low, high - 1);
}

}  // namespace qz::arranger::embellish
