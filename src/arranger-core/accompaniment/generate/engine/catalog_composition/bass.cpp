/*
 * Composes a catalog style's bass in three stages: place ticks, give each one a pitch and
 * velocity, then set the lengths. compose_catalog_bass_part builds the clock and hands it to
 * compose_catalog_bass, which gets sorted, distinct positions marked as grid or pickup. Each pitch
 * is sought near the one before it, so the notes have to be built in order. Walking lines get an
 * extra pass that turns notes before a chord change into approaches and refits the whole line.
 * Random choices are hashed from the seed and the place in the song, so equal input gives an equal
 * line.
 */
#include "arranger-core/accompaniment/generate/engine/catalog_composition/bass.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>

#include "arranger-core/accompaniment/generate/engine/bass_meter.hpp"
#include "arranger-core/accompaniment/generate/engine/catalog_composition/phrasing.hpp"
#include "arranger-core/bassline/jazz/realize.hpp"
#include "arranger-core/groove/generation/drum_patterns.hpp"
#include "arranger-core/model/bass_codes.hpp"
#include "arranger-core/playability/pitch_search.hpp"
#include "base/check.hpp"
#include "base/convert.hpp"
#include "base/seeded.hpp"
#include "base/stable_sort.hpp"
#include "harmony-core/chord/chord_symbol.hpp"

namespace qz::arranger::catalog_composition {

namespace {

constexpr std::uint8_t kSalsa = 47;
// Each key marks one kind of draw, so pickup tones, walking tones and cadence sides do not share
// one hash input under the same seed.
constexpr std::uint64_t kPitchKey = base::tag("PITC");
constexpr std::uint64_t kWalkKey = base::tag("WALK");
constexpr std::uint64_t kCadenceKey = base::tag_shifted(base::tag("CADE"));

// Both tables are indexed by bass pattern minus 1 and need seven entries each: pattern 2 reads
// 0.32 and 0.24.
constexpr float kAccentSpread[] = {0.22f, 0.32f, 0.16f, 0.22f, 0.18f, 0.18f, 0.16f};
constexpr float kShortening[] = {0.16f, 0.24f, 0.08f, 0.20f, 0.14f, 0.12f, 0.08f};

AccompanimentError too_many_notes() {
  return AccompanimentError::invalid_generation_options("catalog composition supports at most " +
                                                        std::to_string(kMaxBassPositions) + " bass notes");
}

// Accepts any integer, including whole MIDI pitches and negative values, because the remainder is
// brought back into 0 to 11. Pitch 43 sets bit 7, and -1 sets bit 11.
std::uint16_t class_bit(int pitch_class) { return static_cast<std::uint16_t>(1u << (((pitch_class % 12) + 12) % 12)); }

// The positions as they are offered, the first offer of a tick kept: gathered
// in order of offer, ordered and thinned only when counted and at the end.
class PositionOffers {
 public:
  void offer(Tick tick, std::uint8_t flag) { offers_.emplace_back(tick, flag); }

  // Whether more distinct ticks were offered than a line may hold.
  bool too_many() {
    // The raw count includes duplicates, so passing the limit proves nothing yet; the list is
    // thinned and counted again. Below the limit the cheap test is enough.
    if (offers_.size() <= kMaxBassPositions) return false;
    thin();
    return offers_.size() > kMaxBassPositions;
  }

  // Moves the list out, so this is the last call on the object.
  CatalogBassPositions take() {
    thin();
    return std::move(offers_);
  }

 private:
  void thin() {
    const auto by_tick = [](const auto& a, const auto& b) { return a.first < b.first; };
    // The sort must be stable: unique keeps the first entry of each run, and that has to be the
    // first one offered, whose flag then decides how the note is treated.
    if (!std::is_sorted(offers_.begin(), offers_.end(), by_tick)) base::stable_sort(offers_, by_tick);
    const auto same_tick = [](const auto& kept, const auto& e) { return kept.first == e.first; };
    offers_.erase(std::unique(offers_.begin(), offers_.end(), same_tick), offers_.end());
  }

  CatalogBassPositions offers_;
};

}  // namespace

// Patterns outside 1 to 7 get the same pair as pattern 5.
BassRates catalog_bass_rates(std::uint8_t bass_pattern) {
  if (bass_pattern >= 1 && bass_pattern <= 7) return {kAccentSpread[bass_pattern - 1], kShortening[bass_pattern - 1]};
  return {0.18f, 0.14f};
}

// The reference may lie outside the bass range, but the search runs from kLowestBass to
// kHighestBass. If the class did not occur there, the fallback pitch 0 would be returned.
std::uint8_t bass_pitch_of_class(std::uint8_t reference, std::uint8_t pitch_class) {
  QZ_CHECK(pitch_class < 12, "a bass pitch class is below 12");
  const PitchChoice none{0, std::numeric_limits<std::uint16_t>::max()};
  return pitch::nearest_of_class(reference, pitch_class, kLowestBass, kHighestBass, none).pitch;
}

// Offers ticks from three sources in a fixed order: grid steps, then closing pickups for each bar,
// then chord starts. The order matters because the first offer of a tick wins, so a pickup that
// falls on a grid tick is dropped, and a chord start that falls on a pickup keeps the pickup flag.
Result<CatalogBassPositions, AccompanimentError> place_catalog_positions(const sequencer::Song& song,
                                                                         const StyleManifest& style,
                                                                         const GenerationOptions& options,
                                                                         const CatalogClock& clock) {
  QZ_CHECK(style.catalogRecipe.has_value(), "catalog bass needs a catalog recipe");
  const auto code = static_cast<std::uint8_t>(*style.catalogRecipe);
  const CatalogTemplate recipe_template = load_recipe_template(code);
  const std::uint8_t scene = std::min<std::uint8_t>(options.bass_scene, 2);
  const std::uint64_t seed = options.base_seed;
  const Tick song_end = song.length_ticks;
  const bool walking = recipe_template.bass_motion == kMotionWalking;
  PositionOffers set;
  std::vector<CatalogPosition> positions;
  positions.reserve(64);
  const clock::ChordIndex chords(song);
  const std::uint64_t bars = clock.bars.empty() ? clock.bar_count : clock.bars.size();
  for (std::uint64_t i = 0; i < bars; ++i) {
    const CatalogBar bar = clock::bar_by_index(clock, i);
    positions.clear();
    clock::append_catalog_positions(bar, recipe_template.pattern_bars, recipe_template.bass_steps, positions);
    for (const CatalogPosition& p : positions) {
      const Tick tick = bass_meter::pull_back_anticipation(song, chords, style.engine, code, clock, p.tick);
      // Scene 0 thins the grid to positions 0 and 4 of every 16, and to 0 alone when the recipe
      // takes its bass from chord starts. The other scenes use every step of the recipe.
      bool used = scene != 0 || p.position % 16 == 0 || (p.position % 16 == 4 && !recipe_template.chord_onset_bass);
      if (!used && code == kSalsa) {
        // In scene 0 this code keeps one more position, 24 of every 32, and also 12 in bars of up
        // to three pulses.
        used = p.position % 32 == 24 || (p.position % 32 == 12 && bar.length <= 3 * bar.pulse);
      }
      if (!used || tick >= song_end) continue;
      // Phrasing may drop the tick or move it, so the tick it returns is the one offered.
      const PhraseDecision phrased = phrasing::catalog_phrase_in_span(chords, code, seed, bar, tick);
      if (phrased.keep) set.offer(phrased.tick, kGridPosition);
    }
    if (bar.closes_bar) {
      std::uint64_t closing = 0;
      switch (scene) {
        // Scene 0 closes every fourth bar, that is index 3, 7 and so on, and also the last bar.
        case 0: closing = (bar.index % 4 == 3 || bar.last) ? 1 : 0; break;
        // Scene 1 closes every second bar, and leaves walking lines without pickups.
        case 1: closing = walking ? 0 : ((bar.index % 2 == 1 || bar.last) ? 1 : 0); break;
        default: closing = (walking || recipe_template.soft_kit) ? 1 : 2; break;
      }
      // The hash input changes every two bars, so both bars of a pair share one pair of offsets.
      const auto [first, second] =
          pick_variant_by_hash(code, seed, bar.index / 4, static_cast<std::uint8_t>((bar.index / 2) % 2), scene);
      const std::uint64_t offsets[2] = {first, second};
      for (std::uint64_t k = 0; k < closing; ++k) {
        // Offsets count eighths of a pulse: with a pulse of 480, an offset of 28 is 1680 ticks
        // into the bar.
        Tick offset = bar.pulse * offsets[k] / 8;
        // A walking line ignores the drawn offsets and places its pickup half a pulse before the
        // bar ends: 1680 in a bar of 1920. Its closing count is at most 1, so this tick is offered
        // once.
        if (walking) offset = bar.length >= bar.pulse / 2 ? bar.length - bar.pulse / 2 : 0;
        const Tick tick = bar.start + offset;
        if (offset < bar.length && tick < song_end) set.offer(tick, kPickupPosition);
      }
    }
    // Checked after every bar, so an overlong song fails early and the list does not grow to its
    // full length first.
    if (set.too_many()) return std::unexpected(too_many_notes());
  }
  if (recipe_template.chord_onset_bass) {
    for (std::size_t c = 0; c < song.chords.size(); ++c) {
      const Tick start = song.chords[c].start_tick;
      // The first chord is offered without a test, while later ones must fall on a beat of the
      // cell.
      if (c == 0 || bass_meter::on_cell_beat(song, clock, start)) set.offer(start, kGridPosition);
    }
    if (set.too_many()) return std::unexpected(too_many_notes());
  }
  return set.take();
}

// Sets the final lengths, so it has to run once the starts are settled. It also removes events
// that share a start, keeping the first, which leaves every event a later neighbour to measure
// against.
void gate_bass_lengths(const sequencer::Song& song, const CatalogTemplate& recipe_template, BassRates rates,
                       const GenerationOptions& options, std::vector<PartEvent>& events) {
  const auto by_start = [](const PartEvent& a, const PartEvent& b) { return a.start < b.start; };
  // A composed line is mostly in order already: a stable sort would move nothing then.
  if (!std::is_sorted(events.begin(), events.end(), by_start)) base::stable_sort_moving_once(events, by_start);
  const auto last = std::unique(events.begin(), events.end(),
                                [](const PartEvent& kept, const PartEvent& e) { return kept.start == e.start; });
  events.erase(last, events.end());
  const Tick song_end = song.length_ticks;
  // With intensity 0.5 and shortening 0.24 this is 0.88. A gap of 480 ticks and a gate of 90
  // percent give 432, then 380.
  const double keep = 1.0 - (1.0 - static_cast<double>(options.intensity)) * static_cast<double>(rates.shortening);
  const clock::ChordIndex chords(song);
  for (std::size_t i = 0; i < events.size(); ++i) {
    PartEvent& event = events[i];
    const sequencer::SongChord* chord = chords.at(event.start);
    const Tick chord_end = chord ? base::ticks_add_sat(chord->start_tick, chord->length_ticks) : song_end;
    const Tick next = i + 1 < events.size() ? events[i + 1].start : song_end;
    // A note ends no later than its chord or the next note, whichever comes first.
    const Tick room = std::min(chord_end, next);
    const Tick space = base::ticks_sub_sat(room, event.start);
    const Tick gap = space == 0 ? 1 : space;
    const Tick gated = base::ticks_mul_sat(gap, recipe_template.bass_gate_percent) / 100;
    const Tick length = base::round_saturate<Tick>(static_cast<double>(gated) * keep);
    // The outer max keeps every note at least one tick long, even where no space is left.
    event.length = std::max<Tick>(1, std::min(length, space));
  }
}

// Fills events and masks side by side, one mask of allowed pitch classes per event. The walking
// pass matches them by index, so nothing may sort or erase events before that pass is done.
Result<std::vector<PartEvent>, AccompanimentError> compose_catalog_bass(const sequencer::Song& song,
                                                                        const StyleManifest& style,
                                                                        const GenerationOptions& options,
                                                                        const CatalogClock& clock) {
  auto positions = place_catalog_positions(song, style, options, clock);
  if (!positions) return std::unexpected(positions.error());
  const auto code = static_cast<std::uint8_t>(*style.catalogRecipe);
  const CatalogTemplate recipe_template = load_recipe_template(code);
  const BassRates rates = catalog_bass_rates(style.engine.bass_pattern);
  const std::uint64_t seed = options.base_seed;
  const float intensity = options.intensity;
  const float drive = style.engine.bassIntensity;
  const std::uint8_t motion = recipe_template.bass_motion;

  std::vector<PartEvent> events;
  std::vector<std::uint16_t> masks;
  events.reserve(positions->size());
  masks.reserve(positions->size());
  // Only a starting reference for the nearest-pitch search; the first note settles near it.
  std::uint8_t previous = 36;
  // Positions mostly fall in one chord after another, and a chart repeats
  // its symbols: parse each symbol once.
  std::unordered_map<std::string_view, std::optional<harmony::ChordSymbol>> parsed_symbols;
  const sequencer::SongChord* parsed_for = nullptr;
  // Points into the map, which is sound while the map grows because unordered_map keeps its
  // elements in place. The keys view the symbols inside the song, so the song must not change
  // during the loop.
  const std::optional<harmony::ChordSymbol>* chord_symbol = nullptr;
  const clock::ChordIndex chords(song);
  for (const auto& [position, flag] : *positions) {
    const sequencer::SongChord* chord = chords.at(position);
    if (chord == nullptr) continue;
    if (chord != parsed_for) {
      parsed_for = chord;
      // A symbol that fails to parse stays in the map as an empty value, so it is not tried again
      // and its positions are skipped.
      const auto [known, fresh] = parsed_symbols.try_emplace(chord->symbol);
      if (fresh) {
        auto parsed = harmony::ChordSymbol::parse(chord->symbol);
        if (parsed) known->second = std::move(*parsed);
      }
      chord_symbol = &known->second;
    }
    // Past this point there is at least one tone, which the remainders by n below depend on.
    if (!*chord_symbol || (*chord_symbol)->tones.empty()) continue;
    const harmony::ChordSymbol& symbol = **chord_symbol;
    const std::uint8_t root = symbol.root;
    // A bass value of 12 or more means the chord names no bass of its own, and the root is used.
    const std::uint8_t bass_class = symbol.bass < 12 ? symbol.bass : root;
    const std::span<const std::uint8_t> tones = symbol.tones;
    const std::size_t n = tones.size();
    const Tick chord_end = base::ticks_add_sat(chord->start_tick, chord->length_ticks);

    const bool onset = position == chord->start_tick;
    // A chord's first note stays exactly on the change. Other notes are swung, then clamped into
    // the chord, so swing cannot carry a tone into a harmony it was not chosen for.
    const Tick tick =
        onset ? position
              : std::clamp(clock::swing_tick(clock, song, style.engine, position), chord->start_tick, chord_end - 1);
    const CatalogBar bar = clock::bar_at(clock, position);
    const std::uint64_t step = clock::motif_phase(bar, position);
    // There are eight steps to a beat, so step 20 lies in beat 2. The group counts blocks of four
    // bars.
    const std::uint64_t beat = step >> 3;
    const std::uint64_t group = bar.index >> 2;

    std::size_t choice = 0;
    bool planned = true;
    if (!onset) {
      if (flag == kGridPosition) {
        std::uint64_t planned_choice = 0;
        switch (motion) {
          case 1:
          // Gives tone 0 on beats 0 and 1 and tone 2 on beats 2 and 3; with only two tones the
          // remainder below turns 2 into 0.
          case 5: planned_choice = beat & 2; break;
          case kMotionWalking: {
            static constexpr std::uint64_t kWalk[] = {0, 1, 2, 1};
            planned_choice = kWalk[beat & 3];
            break;
          }
          // Steps through all the tones and starts one further in each group: with three tones,
          // beat 0 of group 1 begins on tone 1.
          case kMotionBroken: planned_choice = (group + beat) % n; break;
          default: planned_choice = 0; break;
        }
        choice = static_cast<std::size_t>(planned_choice % n);
      } else {
        // Pickups draw their tone from the group and step, so the same step repeats its choice
        // within a block of four bars if the chords have equally many tones.
        choice = base::choose(n, base::spread(group) ^ seed ^ base::tag_rotated(step + kPitchKey));
        planned = false;
      }
    }
    // Choice 0 takes the chord's bass, which can differ from its root. The other tones are
    // intervals above the root: root 9 and interval 7 give class 4.
    const std::uint8_t pitch_class = choice == 0 ? bass_class : static_cast<std::uint8_t>((root + tones[choice]) % 12);
    std::uint8_t pitch = bass_pitch_of_class(previous, pitch_class);
    BassNoteRole role = BassNoteRole::Root;
    std::uint16_t mask = 0;
    bool walking_tone = false;
    // Applies to the second half of each beat, steps 4 to 7. The search starts from a fixed 35 and
    // not from the previous note, so one class gives the same raised pitch each time.
    if (!onset && motion == kMotionOctaves && (step & 4) != 0) {
      pitch = static_cast<std::uint8_t>(bass_pitch_of_class(35, bass_class) + 12);
      role = BassNoteRole::Octave;
    } else {
      role = choice == 0   ? BassNoteRole::Root
             : choice == 1 ? BassNoteRole::Third
             : choice == 2 ? BassNoteRole::Fifth
                           : BassNoteRole::PassingTone;
      // On odd beats the planned tone gives way to a drawn one. A chord's first note is exempt, so
      // the change itself still sounds the bass.
      if (!onset && motion == kMotionWalking && (step & 8) != 0) {
        const std::size_t pick = base::choose(n, base::spread(group) ^ seed ^ base::tag_rotated(beat + kWalkKey));
        pitch = bass_pitch_of_class(previous, static_cast<std::uint8_t>((root + tones[pick]) % 12));
        role = BassNoteRole::PassingTone;
        walking_tone = true;
      }
    }
    // Comes last on purpose: a pickup counts as a passing tone even if the draw gave it the bass
    // class or it was raised an octave.
    if (!planned) role = BassNoteRole::PassingTone;
    // A drawn walking tone allows every chord class, which leaves the later fit free to choose
    // another. Any other note allows just its own class.
    if (walking_tone) {
      for (const std::uint8_t tone : tones) mask |= class_bit(root + tone);
      mask |= class_bit(bass_class);
    } else {
      mask = class_bit(pitch);
    }

    PartEvent event;
    event.start = tick;
    event.chord_id = chord->id;
    if (const auto* section = clock::section_at(song, tick)) {
      event.section_id = section->id;
      event.section_kind = section->kind;
    }
    bool accent = false;
    // Base strengths on the 127 scale: 76 for pickups, and 104 or 90 for grid notes with or
    // without an accent.
    float strength = 76.0f;
    if (flag == kGridPosition) {
      accent = onset || clock::on_pulse_pair(bar, position);
      strength = accent ? 104.0f : 90.0f;
    } else {
      accent = onset;
    }
    // The clamp bounds a strong drive: 104 at drive 1.25 would be 130 and becomes 127. A value
    // that is not finite becomes level 0 below.
    const float driven = std::clamp(strength / 127.0f * drive, 0.0f, 1.0f) * 127.0f;
    const auto level = std::isfinite(driven) ? base::round_saturate<std::int32_t>(driven) : 0;
    const std::uint8_t shaped = policy::scale_velocity(static_cast<std::uint32_t>(level), event.section_kind);
    // The same curve as event_of in bass_score.cpp: at intensity 1 and spread 0.32, accented notes
    // are scaled by 1.16 and the others by 0.92.
    const float w = rates.accent_spread * (intensity - 0.5f);
    const float velocity =
        static_cast<float>(shaped) * (std::sqrt(intensity) * 0.6f + 0.4f) * (accent ? 1.0f + w : 1.0f - 0.5f * w);
    event.velocity = static_cast<std::uint8_t>(std::clamp(base::round_saturate<std::int32_t>(velocity), 1, 127));
    event.accent = accent ? 1 : 0;
    event.pitch = pitch;
    event.role = static_cast<std::uint8_t>(role);
    event.articulation = recipe_template.bass_articulation;
    // Holds the place until gate_bass_lengths measures the real gap.
    event.length = 1;
    events.push_back(std::move(event));
    masks.push_back(mask);
    previous = pitch;
  }

  // Rewrites notes that lead into a chord change, then refits the line, since a changed note may
  // no longer suit its neighbours.
  if (motion == kMotionWalking && !events.empty()) {
    const std::uint64_t cadence_seed = seed ^ kCadenceKey;
    std::vector<std::uint8_t> changed(events.size(), 0);
    for (std::size_t i = 0; i + 1 < events.size(); ++i) {
      PartEvent& note = events[i];
      // A note qualifies when the next one has another chord id and its own role is not Root, so a
      // bass note keeps its place even right before a change.
      if (note.chord_id == events[i + 1].chord_id || note.role == static_cast<std::uint8_t>(BassNoteRole::Root)) {
        continue;
      }
      const sequencer::SongChord* chord = chords.at(note.start);
      // The next note must begin exactly where this chord ends; after a rest or a late entry there
      // is nothing to lead into.
      if (chord == nullptr || base::ticks_add_sat(chord->start_tick, chord->length_ticks) != events[i + 1].start) {
        continue;
      }
      const int target = *events[i + 1].pitch % 12;
      const CatalogBar bar = clock::bar_at(clock, note.start);
      const double u = base::unit(base::spread(bar.index >> 2) ^ cadence_seed);
      // The draw picks a semitone above or below the target, and adding 11 stands for minus 1
      // without going negative. For target 0 the result is 1 or 11. All bars of a group use the
      // same side.
      const int approach = (static_cast<int>(2.0 * u) == 1 ? target + 1 : target + 11) % 12;
      note.pitch = bass_pitch_of_class(*note.pitch, static_cast<std::uint8_t>(approach));
      note.role = static_cast<std::uint8_t>(BassNoteRole::Approach);
      changed[i] = 1;
      // The mask is wider than the first choice: it admits a half or whole step on either side, so
      // target 0 allows classes 1, 2, 10 and 11.
      masks[i] = static_cast<std::uint16_t>(class_bit(target + 1) | class_bit(target + 2) | class_bit(target + 11) |
                                            class_bit(target + 10));
    }
    std::vector<std::uint8_t> desired;
    desired.reserve(events.size());
    for (const PartEvent& e : events) desired.push_back(*e.pitch);
    // The three lists must be equally long, and the result is copied back by the same index. If no
    // line can be fitted, the error goes to the caller.
    auto fitted = walking::realize_walking_line(desired, masks, changed, kLowestBass, kHighestBass);
    if (!fitted) return std::unexpected(AccompanimentError(fitted.error()));
    for (std::size_t i = 0; i < events.size(); ++i) events[i].pitch = (*fitted)[i];
  }

  // Has to follow the fit, because it sorts and removes events and would break their match with
  // the masks.
  gate_bass_lengths(song, recipe_template, rates, options, events);
  return events;
}

// The clock comes from the song alone, so a song for which no cell can be built fails before any
// position is placed.
Result<std::vector<PartEvent>, AccompanimentError> compose_catalog_bass_part(const sequencer::Song& song,
                                                                             const StyleManifest& style,
                                                                             const GenerationOptions& options) {
  auto clock = bass_meter::small_meter_bass_cell(song);
  if (!clock) return std::unexpected(clock.error());
  return compose_catalog_bass(song, style, options, *clock);
}

}  // namespace qz::arranger::catalog_composition
