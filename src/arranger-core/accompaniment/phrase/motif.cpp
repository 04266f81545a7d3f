/*
 * Reworks a drum track for the phrase styles and derives the pitch-class masks used for a bass
 * line. place_motif filters events off the style's grid, swaps pieces or articulations on the
 * rest, then adds seeded hits bar by bar. The hits are judged against the track as it stands,
 * including hits added a moment before, so the order of the three stages matters. Events need no
 * particular order.
 */
#include "arranger-core/accompaniment/phrase/motif.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "arranger-core/accompaniment/generate/engine/bass_placement.hpp"
#include "arranger-core/accompaniment/generate/engine/bass_vary.hpp"
#include "arranger-core/accompaniment/generate/engine/clock.hpp"
#include "arranger-core/accompaniment/phrase/selection.hpp"
#include "arranger-core/model/bass_codes.hpp"
#include "base/convert.hpp"
#include "harmony-core/chord/chord_symbol.hpp"

namespace qz::arranger::motif {

namespace {

using sequencer::DrumPiece;

constexpr std::uint8_t kSideStick = 3;

// The pedal hi-hat is left out, so the hat rules below do not touch it.
bool is_hat(std::uint8_t code) {
  const DrumPiece piece = drum_piece(code);
  return piece == DrumPiece::ClosedHiHat || piece == DrumPiece::OpenHiHat;
}

}  // namespace

void place_motif(const sequencer::Song& song, const StyleManifest& style, const GenerationOptions& options,
                 std::vector<PartEvent>& events) {
  const std::uint8_t k = style_kind_code(style);
  if (k == kNoPhraseRecipeCode) return;
  const std::uint64_t q = song.ticks_per_quarter;
  const std::uint64_t bar = song_bar_length(song);
  const std::uint64_t seed = options.base_seed;

  std::erase_if(events, [&](const PartEvent& e) {
    const std::uint64_t b = e.start / bar;
    // Off-beat rides go, except that kind 12 keeps them in the last bar of each four.
    if ((k == 12 || k == 13) && drum_piece(e.role) == DrumPiece::Ride && e.start % q != 0) {
      return !(k == 12 && b % 4 == 3);
    }
    if (k == 6) {
      // At 480 ticks per quarter hats must sit on multiples of 240, and kicks on the bar start or
      // its midpoint.
      if (is_hat(e.role) && e.start % std::max<std::uint64_t>(1, q / 2) != 0) return true;
      if (drum_piece(e.role) == DrumPiece::Kick && e.start % bar != 0 && e.start % bar != bar / 2) return true;
    }
    if (k == 9 && drum_piece(e.role) == DrumPiece::ClosedHiHat && e.start % q != 0) return true;
    return false;
  });
  for (PartEvent& e : events) {
    const std::uint64_t b = e.start / bar;
    if ((k == 6 || k == 13) && drum_piece(e.role) == DrumPiece::Snare) e.articulation = kSideStick;
    if (k == 7 && is_hat(e.role)) {
      e.role = e.start % q >= q / 2 ? drum_code(DrumPiece::OpenHiHat) : drum_code(DrumPiece::ClosedHiHat);
    }
    if (k == 15 && e.start % q != 0 && (is_hat(e.role) || drum_piece(e.role) == DrumPiece::Ride)) {
      static constexpr std::array<std::uint8_t, 3> kMetal{drum_code(DrumPiece::ClosedHiHat),
                                                          drum_code(DrumPiece::OpenHiHat), drum_code(DrumPiece::Ride)};
      // Keyed on the eighth slot and the four-bar group, so one slot keeps its piece through four
      // bars; max guards the division when q is below 2.
      const std::uint64_t slot = (e.start % bar) / std::max<std::uint64_t>(1, q / 2);
      e.role = kMetal[base::choose(3, seed ^ base::spread(b / 4) ^ base::tag_rotated(slot + phrase_tags::kMetal))];
    }
    if (k == 3 && is_hat(e.role) && b % 4 >= 2) e.role = drum_code(DrumPiece::Ride);
  }

  // Slots for the third hit, which scenes other than 0 and 1 add; unlike the first two it is not
  // shifted in the phrase's second half.
  static constexpr std::array<std::uint8_t, 6> kThird{1, 3, 7, 9, 11, 15};
  const bool snare_motif = k == 11 || k == 12 || k == 13 || k == 14 || k == 16;
  for (std::uint64_t bar_start = 0; bar_start < song.length_ticks; bar_start += bar) {
    const std::uint64_t b = bar_start / bar;
    if (options.drum_scene == 0 && b % 2 == 0) continue;
    const std::uint64_t hits = options.drum_scene == 0 ? 1 : (options.drum_scene == 1 ? 2 : 3);
    const std::uint64_t ph = b / 4;
    const bool half = (b / 2) % 2 == 1;
    const std::uint64_t key = base::spread(ph) ^ seed;
    // Drawn from the phrase, not the bar, so four bars share one third slot and one voicing.
    const std::size_t dens = base::choose(6, key ^ base::tag_rotated(phrase_tags::kDensity));
    const std::size_t voic = base::choose(3, key ^ base::tag_rotated(phrase_tags::kVoicing));
    const std::uint64_t bar_end = std::min(song.length_ticks, bar_start + bar);
    for (std::uint64_t h = 0; h < hits; ++h) {
      const std::uint64_t slot = h < 2 ? selection::select_phrase_material(seed, ph, h, half) : kThird[dens];
      const std::uint64_t t = phrase_feel_tick(song, style.engine, bar_start + slot * bar / 16);
      // Hits landing on a quarter are left out: slot 4 of a 1920-tick bar is tick 480 before
      // swing.
      if (t >= bar_end || t % q == 0) continue;
      const sequencer::SongChord* chord = clock::chord_at(song, t);
      const sequencer::SongSection* section = clock::section_at(song, t);
      if (chord == nullptr || section == nullptr) continue;
      const DrumPiece piece =
          snare_motif ? DrumPiece::Snare : (voic == 0 && h == 1 && b % 4 >= 2 ? DrumPiece::LowTom : DrumPiece::Kick);
      const std::uint64_t near = q / 16;
      // Compared with the same piece only; an earlier motif hit counts as well.
      const bool crowded = std::any_of(events.begin(), events.end(), [&](const PartEvent& e) {
        return drum_piece(e.role) == piece && (e.start > t ? e.start - t : t - e.start) <= near;
      });
      if (crowded) continue;
      if (piece == DrumPiece::Snare || piece == DrumPiece::LowTom) {
        const auto hands = std::count_if(events.begin(), events.end(), [&](const PartEvent& e) {
          return e.start == t && drum_piece(e.role) != DrumPiece::Kick && drum_piece(e.role) != DrumPiece::PedalHiHat;
        });
        // Kick and pedal are for the feet; with two other events already on this tick, no hand is
        // free.
        if (hands > 1) continue;
      }
      std::uint8_t same = 0;
      std::uint8_t any = 0;
      bool has_same = false;
      bool has_any = false;
      for (const PartEvent& e : events) {
        if (e.start < bar_start || e.start >= bar_start + bar) continue;
        has_any = true;
        any = std::max(any, e.velocity);
        if (drum_piece(e.role) == piece) {
          has_same = true;
          same = std::max(same, e.velocity);
        }
      }
      // The level follows the loudest event of the same piece in the bar, else of anything there,
      // else 1. With the same piece at 100 the first two hits get 60 and the third 40.
      const double level = has_same ? same : (has_any ? any : 1.0);
      PartEvent hit;
      hit.chord_id = chord->id;
      hit.section_id = section->id;
      hit.start = t;
      // An eighth of a quarter, cut so the hit does not outlast its chord or section.
      hit.length = std::min({std::max<std::uint64_t>(1, q / 8),
                             base::ticks_add_sat(chord->start_tick, chord->length_ticks) - t, section->end_tick - t});
      hit.role = drum_code(piece);
      // Set here because the side-stick pass above has already run.
      hit.articulation = k == 13 && piece == DrumPiece::Snare ? kSideStick : kDrumPlain;
      hit.section_kind = section->kind;
      hit.velocity = static_cast<std::uint8_t>(std::clamp(std::round(level * (h < 2 ? 0.6 : 0.4)), 1.0, 127.0));
      events.push_back(std::move(hit));
    }
  }
}

// A root or a note opening a chord is pinned to its own pitch class, bit 4 for pitch 40; other
// notes get the whole chord, G7 giving bits 7, 11, 2 and 5. If the chord is missing or does not
// parse, the note's own class stays.
std::vector<std::uint16_t> note_chord_masks(const std::vector<PartEvent>& events, const sequencer::Song& song) {
  std::vector<std::uint16_t> masks;
  masks.reserve(events.size());
  for (const PartEvent& e : events) {
    std::uint16_t mask = static_cast<std::uint16_t>(1u << (e.pitch.value_or(0) % 12));
    const sequencer::SongChord* chord = clock::chord_at(song, e.start);
    if (chord != nullptr && e.role != static_cast<std::uint8_t>(BassNoteRole::Root) && e.start != chord->start_tick) {
      if (auto parsed = harmony::ChordSymbol::parse(chord->symbol)) {
        mask = 0;
        for (std::uint8_t tone : parsed->tones)
          mask = static_cast<std::uint16_t>(mask | (1u << ((parsed->root + tone) % 12)));
      }
    }
    masks.push_back(mask);
  }
  return masks;
}

}  // namespace qz::arranger::motif
