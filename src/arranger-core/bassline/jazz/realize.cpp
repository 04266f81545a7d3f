/*
 * Finds the cheapest line by dynamic programming, one layer of candidate pitches per note. Each
 * state keeps its total cost and the best state before it, and the line is read backwards from the
 * cheapest state of the last layer. Bad input and a layer with no reachable pitch give the same
 * error; no partial line is returned.
 */
#include "arranger-core/bassline/jazz/realize.hpp"

#include <cstdlib>
#include <limits>

namespace qz::arranger::walking {

namespace {

struct State {
  std::uint8_t pitch;
  std::uint32_t cost;
  std::uint32_t predecessor;  // index into the previous layer
};

// Sticks at the maximum, since a wrapped sum would make the dearest path look cheapest.
constexpr std::uint32_t add_sat(std::uint32_t a, std::uint32_t b) {
  const std::uint64_t sum = std::uint64_t{a} + b;
  return sum > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                         : static_cast<std::uint32_t>(sum);
}

BassLineError no_position() { return BassLineError{BassLineErrorKind::NoBassPosition, {}}; }

}  // namespace

Result<std::vector<std::uint8_t>, BassLineError> realize_walking_line(std::span<const std::uint8_t> desired,
                                                                      std::span<const std::uint16_t> masks,
                                                                      std::span<const std::uint8_t> passing,
                                                                      std::uint8_t low, std::uint8_t high) {
  const std::size_t n = desired.size();
  if (high < low || high - low > kMaxRegisterWidth || high > 127 || masks.size() != n || passing.size() != n ||
      n > kMaxRealizedNotes) {
    return std::unexpected(no_position());
  }
  for (std::size_t i = 0; i < n; ++i) {
    // A mask needs at least one of its 12 pitch-class bits; 4095 has them all.
    if (desired[i] > 127 || masks[i] < 1 || masks[i] > 4095) return std::unexpected(no_position());
  }
  if (n == 0) return std::vector<std::uint8_t>{};

  const std::size_t width = std::size_t{high} - low + 1;
  std::vector<State> states;  // every layer's states, layer after layer
  states.reserve(n * width);
  std::vector<std::size_t> layer_start(n + 1, 0);
  for (std::size_t i = 0; i < n; ++i) {
    layer_start[i] = states.size();
    // A passing note may take any pitch because the next note resolves it. The last note has no
    // successor, so its mask applies even when it is flagged.
    const bool any_pitch = passing[i] != 0 && i + 1 < n;
    for (int h = low; h <= high; ++h) {
      if (!any_pitch && (masks[i] & (1u << (h % 12))) == 0) continue;
      // Two per semitone from the desired pitch, plus 24 for another pitch class: with 40 desired,
      // 41 costs 26 and the octave 52 costs 24.
      const auto unit =
          static_cast<std::uint32_t>(2 * std::abs(h - int{desired[i]}) + (h % 12 != desired[i] % 12 ? 24 : 0));
      if (i == 0) {
        states.push_back({static_cast<std::uint8_t>(h), unit, 0});
        continue;
      }
      bool found = false;
      std::uint32_t best_cost = 0;
      std::uint32_t best = 0;
      for (std::size_t q = layer_start[i - 1]; q < layer_start[i]; ++q) {
        const int leap = std::abs(h - int{states[q].pitch});
        if (leap > kMaxLeap) continue;
        // A passing note must move on by one or two semitones.
        if (passing[i - 1] != 0 && (leap < 1 || leap > 2)) continue;
        // A repeat costs 5, more than a semitone step at 4 but less than a whole tone at 8.
        const std::uint32_t cost = add_sat(states[q].cost, static_cast<std::uint32_t>(4 * leap + (leap == 0 ? 5 : 0)));
        // Pitches rise within a layer, so on equal cost the lower predecessor stays.
        if (!found || cost < best_cost) {
          found = true;
          best_cost = cost;
          best = static_cast<std::uint32_t>(q - layer_start[i - 1]);
        }
      }
      if (found) states.push_back({static_cast<std::uint8_t>(h), add_sat(best_cost, unit), best});
    }
    if (states.size() == layer_start[i]) return std::unexpected(no_position());
  }
  layer_start[n] = states.size();

  std::size_t pick = layer_start[n - 1];
  for (std::size_t s = layer_start[n - 1]; s < layer_start[n]; ++s) {
    if (states[s].cost < states[pick].cost) pick = s;
  }
  std::vector<std::uint8_t> line(n);
  for (std::size_t i = n; i-- > 0;) {
    line[i] = states[pick].pitch;
    // Predecessors count from the start of their layer, hence the added offset.
    if (i > 0) pick = layer_start[i - 1] + states[pick].predecessor;
  }
  return line;
}

}  // namespace qz::arranger::walking
