/*
 * Composes the drum part in two stages: hits are collected in a score keyed by tick and piece,
 * then turned into timed, levelled events. Each bar gets its template hits first and its closing
 * embellishments second, because the latter look for hits already there to avoid or replace.
 * Swing, chord, section, velocity and length are settled only when the score is read out.
 * Normalizing comes last, as it needs final start ticks to order the events and thin out crowded
 * instants. Fill events are adapted to the kit in a separate pass, which normalizes again.
 */
#include "arranger-core/accompaniment/generate/engine/catalog_composition/score.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "arranger-core/accompaniment/generate/engine/catalog_composition/phrasing.hpp"
#include "arranger-core/groove/generation/drum_patterns.hpp"
#include "arranger-core/model/scratch_list.hpp"
#include "base/check.hpp"
#include "base/convert.hpp"
#include "base/stable_sort.hpp"

namespace qz::arranger {

namespace {

using sequencer::DrumPiece;

constexpr std::uint8_t kGhost = 1;
constexpr std::uint8_t kAccented = 2;
constexpr std::uint8_t kSideStick = 4;
constexpr std::uint8_t kChoke = 6;

constexpr std::uint8_t kJazz = 21;
constexpr std::uint8_t kBebop = 22;
constexpr std::uint8_t kCoolJazz = 23;
constexpr std::uint8_t kBluegrass = 40;

bool is_jazz_kit(std::uint8_t subgenre) { return subgenre == kJazz || subgenre == kBebop || subgenre == kCoolJazz; }

// A cymbal lane is dense when two neighbouring steps lie at most 2 apart.
bool sparse_lane(std::span<const std::uint8_t> steps) {
  // A lane with no step or a single one has no neighbours and is sparse. A step lower than the one
  // before it counts as gap 0, which makes the lane dense.
  for (std::size_t i = 1; i < steps.size(); ++i) {
    const int gap = std::max(0, int{steps[i]} - int{steps[i - 1]});
    if (gap <= 2) return false;
  }
  return true;
}

// The jazz test comes before the soft-kit test, so a jazz kick is 46 whatever the kit. The soft
// kit changes kick and snare alone.
std::uint32_t base_velocity(std::uint8_t piece, std::uint8_t subgenre, bool soft_kit) {
  switch (drum_piece(piece)) {
    case DrumPiece::Kick: return is_jazz_kit(subgenre) ? 46 : (soft_kit ? 70 : 102);
    case DrumPiece::Snare: return is_jazz_kit(subgenre) ? 64 : (soft_kit ? 70 : 102);
    case DrumPiece::ClosedHiHat:
    case DrumPiece::OpenHiHat:
    case DrumPiece::PedalHiHat: return 62;
    case DrumPiece::Ride:
    case DrumPiece::Crash: return 66;
    default: return 78;  // toms
  }
}

// On the pulse grid of the bar: measured from the bar start for components,
// by absolute tick for uniform bars.
bool on_beat(const CatalogBar& bar, Tick tick) {
  // A zero pulse would make the remainder below undefined, so then only the bar start is a beat.
  if (bar.pulse == 0) return tick == bar.start;
  const Tick from = bar.component ? tick - bar.start : tick;
  return from % bar.pulse == 0;
}

// Kick and pedal hi-hat are played by the feet, so they stay out of the limit of two hand hits
// that normalize applies.
bool hand_hit(std::uint8_t code) {
  const DrumPiece piece = drum_piece(code);
  return piece != DrumPiece::Kick && piece != DrumPiece::PedalHiHat;
}

}  // namespace

namespace catalog_composition {

// Adds one bar of the template to the score. The order counts: ghost notes check the kicks, snares
// and cymbals already placed, and the extra hits come last so that theirs replace any entry with
// the same tick and piece.
void place_template_bar(CatalogScore& score, const CatalogTemplate& recipe_template, std::uint8_t subgenre,
                        const CatalogBar& bar, const sequencer::Song& song, const GenerationOptions& options) {
  const Tick song_end = song.length_ticks;
  const std::uint64_t cycle = recipe_template.pattern_bars;
  std::vector<CatalogPosition> positions;
  positions.reserve(64);

  clock::append_catalog_positions(bar, cycle, recipe_template.kick_steps, positions);
  for (const CatalogPosition& p : positions) {
    // Only kicks are phrased here; snares and cymbals stay on their template steps. The song end
    // is tested against the moved tick, and two kicks moved to one tick become a single entry.
    const PhraseDecision phrased = phrasing::catalog_phrase(subgenre, options.base_seed, bar, p.tick);
    if (phrased.keep && phrased.tick < song_end) {
      score[{phrased.tick, drum_code(DrumPiece::Kick)}] = hit_flags::make(0, drum_code(DrumPiece::Kick), true);
    }
  }
  positions.clear();
  clock::append_catalog_positions(bar, cycle, recipe_template.snare_steps, positions);
  for (const CatalogPosition& p : positions) {
    if (p.tick < song_end) {
      score[{p.tick, drum_code(DrumPiece::Snare)}] =
          hit_flags::make(recipe_template.snare_articulation, drum_code(DrumPiece::Snare), true);
    }
  }
  positions.clear();
  clock::append_catalog_positions(bar, cycle, recipe_template.cymbal_steps, positions);
  // At scene 0, subgenres other than 21 and 22 keep only positions divisible by 8: of 0, 4, 8 and
  // 12, the 4 and 12 fall away.
  const bool keep_off_pulse = subgenre == kJazz || subgenre == kBebop || options.drum_scene != 0;
  for (const CatalogPosition& p : positions) {
    if (!keep_off_pulse && p.position % 8 != 0) continue;
    if (p.tick < song_end) {
      const std::uint8_t piece = recipe_template.cymbal_piece;
      score[{p.tick, piece}] = hit_flags::make(0, piece, false);
    }
  }

  if (options.drum_touch == 1) {
    static constexpr std::uint8_t kOddBarGhosts[] = {14, 22};
    static constexpr std::uint8_t kEvenBarGhosts[] = {6, 22};
    positions.clear();
    // The cycle of 1 makes the ghosts independent of the template's pattern length; they alternate
    // by the parity of the bar index instead.
    clock::append_catalog_positions(bar, 1, bar.index % 2 == 1 ? std::span(kOddBarGhosts) : std::span(kEvenBarGhosts),
                                    positions);
    // With a pulse of 480 the reach is 60 ticks, so a ghost at tick 840 is left out if a snare
    // lies anywhere from 780 to 900, both ends included.
    const Tick near = bar.pulse / 8;
    for (const CatalogPosition& p : positions) {
      if (p.tick >= song_end) continue;
      bool snare_near = false;
      std::size_t others_here = 0;
      // Piece 0 is the lowest possible key at a tick, so the scan starts with the first hit there,
      // whatever its piece.
      const auto from = score.lower_bound({base::ticks_sub_sat(p.tick, near), 0});
      for (auto it = from; it != score.end() && it->first.first <= base::ticks_add_sat(p.tick, near); ++it) {
        if (drum_piece(it->first.second) == DrumPiece::Snare) snare_near = true;
        // Two pieces other than the kick at the very same tick already occupy both hands, so the
        // ghost is left out.
        if (it->first.first == p.tick && drum_piece(it->first.second) != DrumPiece::Kick) ++others_here;
      }
      if (!snare_near && others_here < 2) {
        score[{p.tick, drum_code(DrumPiece::Snare)}] = hit_flags::make(kGhost, drum_code(DrumPiece::Snare), false);
      }
    }
  }

  for (const CatalogExtraHit& hit : recipe_template.extra_hits) {
    // At scene 0 the template's own ghosts are heard only on a soft kit.
    if (hit.articulation == kGhost && options.drum_scene == 0 && !recipe_template.soft_kit) continue;
    positions.clear();
    clock::append_catalog_positions(bar, cycle, std::span(&hit.step, 1), positions);
    for (const CatalogPosition& p : positions) {
      if (p.tick < song_end) {
        score[{p.tick, hit.piece}] = hit_flags::make(hit.articulation, hit.piece, hit.articulation == kAccented);
      }
    }
  }
}

// Reads the score in key order and makes one event per hit. The room is spare capacity on top of
// the score's size, so that many events can be appended later without reallocating.
std::vector<PartEvent> compose_with_family_rates(const sequencer::Song& song, const StyleManifest& style,
                                                 const CatalogClock& clock, std::uint8_t subgenre,
                                                 const CatalogTemplate& recipe_template,
                                                 const GenerationOptions& options, const CatalogScore& score,
                                                 std::size_t room) {
  const drums::RatePair rates = drums::drum_pattern_rates(style.engine.drum_pattern);
  const float intensity = options.intensity;
  const float drive = style.engine.drumIntensity;
  const Tick song_end = song.length_ticks;
  std::vector<PartEvent> events;
  events.reserve(score.size() + room);
  const clock::ChordIndex chords(song);
  const clock::SongSwing swing(song, style.engine);
  // Zero at intensity 0.5. With an accent_spread of 0.2 and intensity 1 it is 0.1, so accented
  // hits are scaled by 1.1 and the others by 0.95.
  const float spread = rates.accent_spread * (intensity - 0.5f);
  // Runs from 0.4 at intensity 0 to 1.0 at intensity 1; the root lifts the low end, so 0.25
  // already gives 0.7.
  const float loudness = 0.4f + 0.6f * std::sqrt(intensity);
  for (const auto& [key, flags] : score) {
    const auto [tick, piece] = key;
    // Built in place: the event's texts are costly to move.
    PartEvent& event = events.emplace_back();
    const CatalogBar bar = clock::bar_at(clock, tick);
    // The bar comes from the unswung tick, chord and section from the swung one. The cap at the
    // last tick of the song leaves at least one tick for the length below.
    event.start = std::min(swing.in_bar(bar, tick), base::ticks_sub_sat(song_end, 1));
    if (const auto* chord = chords.at(event.start)) event.chord_id = chord->id;
    if (const auto* section = clock::section_at(song, event.start)) {
      event.section_id = section->id;
      event.section_kind = section->kind;
    }
    const std::uint8_t articulation = hit_flags::articulation(flags);
    std::uint32_t base = base_velocity(piece, subgenre, recipe_template.soft_kit);
    if (articulation == kGhost) {
      // A ghost snare of base 102 becomes 510 / 11 = 46; a soft one becomes 306 / 4 = 76. The
      // ghost test wins when both apply.
      base = 5 * base / 11;
    } else if ((flags & hit_flags::kSoft) != 0) {
      base = 3 * base / 4;
    }
    const float driven = std::clamp(static_cast<float>(base) / 127.0f * drive, 0.0f, 1.0f) * 127.0f;
    // A result that is not finite counts as level 0 and never reaches the integer conversion.
    const auto level = std::isfinite(driven) ? std::clamp(base::round_saturate<std::int32_t>(driven), 0, 255) : 0;
    const std::uint8_t shaped = policy::scale_velocity(static_cast<std::uint32_t>(level), event.section_kind);
    const bool accent = (flags & hit_flags::kAccent) != 0;
    const float velocity = static_cast<float>(shaped) * loudness * (1.0f + (accent ? spread : -0.5f * spread));
    // The floor of 1 keeps even the faintest hit from becoming a velocity of 0.
    event.velocity = static_cast<std::uint8_t>(std::clamp(base::round_saturate<std::int32_t>(velocity), 1, 127));
    const Tick pulse = bar.pulse;
    const Tick unit =
        (drum_piece(piece) == DrumPiece::Ride || drum_piece(piece) == DrumPiece::Crash) ? pulse / 2 : pulse / 8;
    // With a pulse of 480 a kick has a unit of 60; a shortening of 0.2 at intensity 0.5 takes off
    // a tenth and leaves 54. At intensity 1 nothing is taken off.
    const double shortened = static_cast<double>(unit) *
                             (1.0 - static_cast<double>(rates.shortening) * (1.0 - static_cast<double>(intensity)));
    event.length = std::max<Tick>(1, std::min(base::round_saturate<Tick>(shortened), song_end - event.start));
    event.accent = static_cast<std::uint8_t>(flags & 0xFF);
    // Marks the hit as no fill, so finish_catalog_drums passes over it.
    event.fill = 0;
    event.articulation = articulation;
    event.role = piece;
  }
  return events;
}

// Builds the score bar by bar, converts it and normalizes the events. The style must carry a
// catalog recipe, which is checked first because the template is loaded from it.
Result<std::vector<PartEvent>, AccompanimentError> compose_catalog_score(const sequencer::Song& song,
                                                                         const StyleManifest& style,
                                                                         const GenerationOptions& options,
                                                                         const CatalogClock& clock, std::size_t room) {
  QZ_CHECK(style.catalogRecipe.has_value(), "catalog drums need a catalog recipe");
  const auto code = static_cast<std::uint8_t>(*style.catalogRecipe);
  const CatalogTemplate recipe_template = load_recipe_template(code);
  const bool sparse = sparse_lane(recipe_template.cymbal_steps);
  const Tick song_end = song.length_ticks;
  // A clock lists its bars one by one or gives just a count; an empty list means that the count
  // applies.
  const std::uint64_t bars = clock.bars.empty() ? clock.bar_count : clock.bars.size();
  // The score's storage is the thread's from one composition to the next.
  ScratchList<CatalogScore::Entry> storage;
  CatalogScore score(std::move(*storage));
  for (std::uint64_t i = 0; i < bars; ++i) {
    const CatalogBar bar = clock::bar_by_index(clock, i);
    place_template_bar(score, recipe_template, code, bar, song, options);

    std::uint64_t count = 0;
    // Only a bar that closes gets embellishments: at scene 0 every fourth and the last, at scene 1
    // every second and the last. Higher scenes put them in each closing bar, two at most.
    if (bar.closes_bar) {
      switch (options.drum_scene) {
        case 0: count = (i % 4 == 3 || bar.last) ? 1 : 0; break;
        case 1: count = (i % 2 == 1 || bar.last) ? 1 : 0; break;
        default: count = options.drum_scene; break;
      }
    }
    count = std::min<std::uint64_t>(count, 2);
    // Four bars share a draw, and the second pair lifts it by two steps: bar 6 belongs to group 1
    // at level 1.
    const auto [call, answer] = draw_note_range(options.base_seed, i >> 2, static_cast<std::uint8_t>((i >> 1) & 1));
    for (std::uint64_t k = 0; k < count; ++k) {
      std::uint64_t step = k == 0 ? call : answer;
      // A dense cymbal lane takes even steps only, so a drawn 7 becomes 6, which is 360 ticks into
      // the bar at a pulse of 480.
      if (!sparse) step &= ~std::uint64_t{1};
      const Tick offset = step * bar.pulse / 8;
      // Short bars lose the later steps: three pulses of 480 make 1440 ticks, and step 26 would
      // fall at 1560.
      if (offset >= bar.length || bar.start + offset >= song_end) continue;
      Tick t = bar.start + offset;
      std::uint8_t piece = drum_code(DrumPiece::Snare);
      if (recipe_template.soft_kit) {
        piece = code == kBluegrass ? drum_code(DrumPiece::PedalHiHat) : drum_code(DrumPiece::LowTom);
      } else if (code == 28 || code == 32 || code == 33 || code == 34) {
        piece = sparse ? drum_code(DrumPiece::ClosedHiHat) : drum_code(DrumPiece::OpenHiHat);
      }
      // Dense lanes need a place for the hit. If its tick is taken, it moves a sixteenth later or
      // else earlier, provided that tick is free, off the beat and inside both bar and song;
      // otherwise it stays where it is.
      if (!sparse) {
        const Tick q = bar.pulse / 4;
        const Tick bar_end = bar.start + bar.length;
        const auto free_off_beat = [&](Tick candidate) {
          return candidate >= bar.start && candidate < bar_end && candidate < song_end && !on_beat(bar, candidate) &&
                 !score.contains({candidate, piece});
        };
        if (score.contains({t, piece})) {
          if (const Tick later = base::ticks_add_sat(t, q); free_off_beat(later)) {
            t = later;
          } else if (const Tick earlier = base::ticks_sub_sat(t, q); free_off_beat(earlier)) {
            t = earlier;
          }
        }
        // Make room: the nearest plain off-beat hit of the piece within a
        // sixteenth gives way (the earlier one on a tie).
        auto nearest = score.end();
        Tick nearest_distance = std::numeric_limits<Tick>::max();
        const auto from = score.lower_bound({base::ticks_sub_sat(t, q), 0});
        for (auto it = from; it != score.end() && it->first.first <= base::ticks_add_sat(t, q); ++it) {
          // Accents and beats do not give way. In a bar from tick 0 with pulse 480 and the hit at
          // 360, a plain hit of the piece at 240 can be erased, while one at 480 lies on the beat
          // and stays.
          if (it->first.second != piece || (it->second & hit_flags::kAccent) != 0) continue;
          if (on_beat(bar, it->first.first)) continue;
          const Tick distance = it->first.first > t ? it->first.first - t : t - it->first.first;
          if (distance < nearest_distance) {
            nearest = it;
            nearest_distance = distance;
          }
        }
        if (nearest != score.end()) score.erase(nearest);
      }
      // Does not overwrite: if an accented or on-beat hit still holds this key, that hit remains
      // and the embellishment is lost.
      score.try_emplace({t, piece}, hit_flags::make(sparse ? kGhost : 0, piece, false, true));
    }
    // Checked after each bar, so an oversized song stops early instead of filling the score to its
    // end first.
    if (score.size() > kMaxScoreHits) {
      return std::unexpected(AccompanimentError::invalid_generation_options(
          "catalog composition supports at most " + std::to_string(kMaxScoreHits) + " drum notes"));
    }
  }
  std::vector<PartEvent> events =
      compose_with_family_rates(song, style, clock, code, recipe_template, options, score, room);
  *storage = score.release();
  // Swing may have changed the order of the starts or brought hits together, so the key order of
  // the score is not enough.
  drum_events::normalize(events);
  return events;
}

Result<std::vector<PartEvent>, AccompanimentError> compose_catalog_drum_part(const sequencer::Song& song,
                                                                             const StyleManifest& style,
                                                                             const GenerationOptions& options) {
  auto clock = clock::catalog_bar_clock(song);
  if (!clock) return std::unexpected(clock.error());
  return compose_catalog_score(song, style, options, *clock);
}

// Fits fill events to the kit and leaves all others as they are. On a soft kit they move to the
// pedal hi-hat for subgenre 40, otherwise to the low tom unless already on the mid or high tom,
// and drop to three quarters of their velocity, 100 to 75.
void finish_catalog_drums(std::uint8_t subgenre, std::vector<PartEvent>& events) {
  const CatalogTemplate recipe_template = load_recipe_template(subgenre);
  for (PartEvent& event : events) {
    if (event.fill == 0) continue;
    if (recipe_template.soft_kit) {
      if (subgenre == kBluegrass) {
        event.role = drum_code(DrumPiece::PedalHiHat);
      } else if (drum_piece(event.role) != DrumPiece::MidTom && drum_piece(event.role) != DrumPiece::HighTom) {
        event.role = drum_code(DrumPiece::LowTom);
      }
      event.velocity = static_cast<std::uint8_t>(std::max(1, event.velocity * 3 / 4));
      event.articulation = 0;
    } else if (recipe_template.snare_articulation == kSideStick && drum_piece(event.role) == DrumPiece::Snare) {
      event.articulation = kSideStick;
    }
  }
  // Changing pieces can put two hits of one piece on the same tick, so duplicates are removed
  // again.
  drum_events::normalize(events);
}

}  // namespace catalog_composition

namespace drum_events {

// Sorts the events, removes hidden closed hi-hats and limits what sounds at one instant. Sorting
// comes before the limit because the limit keeps whatever stands earlier.
void normalize(std::vector<PartEvent>& events) {
  // Same start, then time-keeping hits after the rest, fills first, plain
  // hits before ghosts, then by piece: a lexicographic order of one key per
  // event, so sorting (key, position) gives exactly the stable order. A
  // hidden hi-hat is marked and skipped at the end: dropping it first would
  // leave the others' order as it is.
  const auto rank = [](const PartEvent& e) -> std::uint32_t {
    if (e.fill != 0) return 1;
    const DrumPiece piece = drum_piece(e.role);
    const bool time_keeping =
        piece == DrumPiece::ClosedHiHat || piece == DrumPiece::OpenHiHat || piece == DrumPiece::Ride;
    return (time_keeping && e.accent == 0 && e.articulation != kAccented && e.articulation != kChoke) ? 1 : 0;
  };
  struct Place {
    Tick start;
    std::uint32_t order;
    bool dropped;
    std::size_t position;
    // The position breaks ties, so no two places compare equal and even the unstable std::sort
    // gives the stable order.
    bool operator<(const Place& o) const {
      if (start != o.start) return start < o.start;
      if (order != o.order) return order < o.order;
      return position < o.position;
    }
  };
  ScratchList<Place> place_list;
  std::vector<Place>& places = *place_list;
  places.resize(events.size());
  bool sorted = true;
  bool any_open = false;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const PartEvent& e = events[i];
    // The role fills the low 8 bits. At one tick a plain snare thus gets 512 plus its code, a fill
    // hit that is no ghost 1024 plus its code, and a plain closed hi-hat 1536 plus its code.
    const std::uint32_t order = rank(e) << 10 | (e.fill != 0 ? 0u : 1u) << 9 |
                                (e.articulation == kGhost ? 1u : 0u) << 8 | std::uint32_t{e.role};
    places[i] = {e.start, order, false, i};
    if (i > 0 && places[i] < places[i - 1]) sorted = false;
    any_open = any_open || drum_piece(e.role) == DrumPiece::OpenHiHat;
  }

  // Closed hi-hats hidden by an open one at their start.
  if (any_open) {
    // These pointers refer into the events, so they hold only while no event is moved; the hiding
    // is decided before the reordering for that reason.
    std::vector<const PartEvent*> open;
    for (const PartEvent& e : events) {
      if (drum_piece(e.role) == DrumPiece::OpenHiHat) open.push_back(&e);
    }
    base::stable_sort(open, [](const PartEvent* a, const PartEvent* b) { return a->start < b->start; });
    const auto covered = [&](const PartEvent& h) {
      const auto first =
          std::lower_bound(open.begin(), open.end(), h.start, [](const PartEvent* o, Tick t) { return o->start < t; });
      for (auto it = first; it != open.end() && (*it)->start == h.start; ++it) {
        const PartEvent& o = **it;
        // A choke on either side, or an open hi-hat of velocity 0, hides nothing.
        if (o.articulation == kChoke || h.articulation == kChoke || o.velocity == 0) continue;
        if (h.accent == 0 && h.articulation != kAccented) return true;
        // An accented closed hi-hat disappears only under an open one that matches its
        // articulation, is accented too, and is at least as long and as loud.
        if (h.articulation == o.articulation && o.length >= h.length && o.velocity >= h.velocity &&
            (h.accent == 0 || o.accent != 0) && (h.articulation != kAccented || o.accent != 0)) {
          return true;
        }
      }
      return false;
    };
    for (std::size_t i = 0; i < events.size(); ++i) {
      if (drum_piece(events[i].role) == DrumPiece::ClosedHiHat && covered(events[i])) places[i].dropped = true;
    }
  }

  // The events come ordered but within a bar: an insertion sort does little
  // work, and a sort afresh takes over should it do much.
  if (!sorted) {
    // Allows 16 shifts per event on average. The moving place is written back before the budget is
    // tested, so std::sort takes over a complete list.
    std::size_t budget = 16 * places.size();
    for (std::size_t i = 1; i < places.size(); ++i) {
      const Place moving = places[i];
      std::size_t j = i;
      for (; j > 0 && moving < places[j - 1] && budget > 0; --j, --budget) places[j] = places[j - 1];
      places[j] = moving;
      if (budget == 0) {
        std::sort(places.begin(), places.end());
        break;
      }
    }
    // Move each event once, following the permutation's cycles; a place
    // filled points at itself.
    for (std::size_t start = 0; start < events.size(); ++start) {
      if (places[start].position == start) continue;
      PartEvent held = std::move(events[start]);
      std::size_t at = start;
      // With positions 2, 0, 1 the first event is held, event 2 goes to slot 0, event 1 to slot 2,
      // and the held one to slot 1.
      while (places[at].position != start) {
        const std::size_t from = places[at].position;
        events[at] = std::move(events[from]);
        places[at].position = at;
        at = from;
      }
      events[at] = std::move(held);
      places[at].position = at;
    }
  }

  // At most one hit per piece and two hand hits per instant, the earlier in
  // order kept; hidden hi-hats take no part.
  std::size_t kept = 0;
  std::size_t run_start = 0;
  bool first = true;
  Tick previous = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    // After the moves, slot i of both lists describes the same event, so the mark can be read by
    // index.
    if (places[i].dropped) continue;
    // A new tick opens a new run, and only the events kept in this run count against the limits.
    if (first || events[i].start != previous) run_start = kept;
    first = false;
    previous = events[i].start;
    bool taken = false;
    std::size_t hands = 0;
    for (std::size_t k = run_start; k < kept; ++k) {
      if (events[k].role == events[i].role) taken = true;
      if (hand_hit(events[k].role)) ++hands;
    }
    // With snare, crash and plain closed hi-hat on one tick, the hi-hat sorts last and is removed
    // as the third hand hit, while a kick there stays.
    if (taken || (hand_hit(events[i].role) && hands >= 2)) continue;
    // Kept events close the gaps toward the front; the test avoids moving an event onto itself.
    if (kept != i) events[kept] = std::move(events[i]);
    ++kept;
  }
  events.resize(kept);
}

}  // namespace drum_events

}  // namespace qz::arranger
