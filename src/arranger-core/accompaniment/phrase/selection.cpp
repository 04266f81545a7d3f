/*
 * Turns seed, phrase and hit numbers into a slot of the bar, and a chord symbol with a reference
 * pitch into the nearest matching note, using no stored state, so that bass and drums given the
 * same seed draw the same slots.
 */
#include "arranger-core/accompaniment/phrase/selection.hpp"

#include <array>
#include <cstdlib>

#include "arranger-core/accompaniment/generate/engine/clock.hpp"
#include "harmony-core/chord/chord_symbol.hpp"

namespace qz::arranger {

namespace selection {

std::uint8_t select_phrase_material(std::uint64_t seed, std::uint64_t phrase, std::uint64_t hit, bool half) {
  static constexpr std::array<std::uint8_t, 5> kFirst{2, 3, 5, 6, 7};
  static constexpr std::array<std::uint8_t, 5> kLater{9, 10, 11, 13, 14};
  const std::uint64_t x = seed ^ base::spread(phrase);
  const std::size_t pick = base::choose(5, x ^ base::tag_rotated(phrase_tags::kRhythm + hit));
  std::uint8_t slot = hit == 0 ? kFirst[pick] : kLater[pick];
  // The draw leaves hit out, so both hits of a phrase shift together; 15 keeps the slot in the
  // bar.
  if (half && base::choose(2, x ^ base::tag_rotated(phrase_tags::kAnswer)) == 1) {
    slot = static_cast<std::uint8_t>(std::min(slot + 2, 15));
  }
  return slot;
}

std::optional<std::uint8_t> chord_tone_at(std::string_view symbol, int reference, std::uint64_t tone_index,
                                          std::uint8_t lowest, std::uint8_t highest) {
  auto chord = harmony::ChordSymbol::parse(symbol);
  // Checked before the modulo, which needs at least one tone.
  if (!chord || chord->tones.empty()) return std::nullopt;
  const int tone_class = (chord->root + chord->tones[tone_index % chord->tones.size()]) % 12;
  std::optional<std::uint8_t> best;
  for (int pitch = lowest; pitch <= highest; ++pitch) {
    if (pitch % 12 != tone_class) continue;
    // Strictly nearer wins, so a tie goes to the lower pitch.
    if (!best || std::abs(pitch - reference) < std::abs(*best - reference)) best = static_cast<std::uint8_t>(pitch);
  }
  return best;
}

}  // namespace selection

std::uint64_t phrase_feel_tick(const sequencer::Song& song, const StyleEngine& engine, std::uint64_t tick) {
  return clock::song_swing_tick(song, engine, tick);
}

}  // namespace qz::arranger
