/*
 * Turns chord symbols into keyboard grips and picks one grip for each chord of a song. A symbol
 * becomes a set of pitch classes, through the canonical table or, failing that, the hand search,
 * and the set becomes close stacks whose bottom key lies in the allowed range. The song search
 * treats the grips of one chord as a layer and runs a shortest-path pass over the layers, adding
 * the cost of each shape and of the move from the grip before it. Back links are then followed
 * from the cheapest end. A symbol that cannot be voiced ends the search with its message.
 */
#include "arranger-core/comp/keys/voicing.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <utility>

#include "arranger-core/style/no_chord.hpp"
#include "base/check.hpp"
#include "base/convert.hpp"
#include "harmony-core/chord/chord_symbol.hpp"
#include "voicing-core/voicing/search.hpp"

namespace qz::arranger {

namespace {

constexpr std::size_t kCanonicalTones = 4;

std::uint64_t distance(std::uint8_t a, std::uint8_t b) { return a > b ? a - b : b - a; }

// The sum over `from` of each key's distance to the nearest key of `to`;
// both ascending and non-empty, so one merge walk finds every neighbour.
std::uint64_t nearest_sum(std::span<const std::uint8_t> from, std::span<const std::uint8_t> to) {
  std::uint64_t sum = 0;
  std::size_t j = 0;
  // Both lists ascend, so j moves forward and never has to return. From {60, 64, 67} to {60, 65,
  // 69} the distances are 0, 1 and 2, which sum to 3.
  for (std::uint8_t key : from) {
    while (j + 1 < to.size() && to[j + 1] <= key) ++j;
    std::uint64_t d = distance(key, to[j]);
    // The walk stopped with to[j + 1] above key, so this subtraction cannot go below zero.
    if (j + 1 < to.size()) d = std::min<std::uint64_t>(d, to[j + 1] - key);
    sum += d;
  }
  return sum;
}

// The hand search's settings for a symbol the canonical table cannot spell.
voicing::VoicingSettings fallback_settings() {
  voicing::VoicingSettings s;
  s.max_results = 12;
  s.max_notes = 4;
  s.keyboard = {21, 108};
  s.left = {28, 60};
  s.right = {48, 84};
  s.add_fifth = 0;
  s.add_octave = 0;
  s.compact = 1;
  return s;
}

}  // namespace

// The caller must pass the keys in ascending order: both cost functions read the first key as the
// bottom and the last as the top.
KeyboardVoicing KeyboardVoicing::from(std::span<const std::uint8_t> ascending) {
  QZ_CHECK(ascending.size() <= kMaxKeys, "a keyboard voicing holds at most twelve keys");
  KeyboardVoicing v;
  std::copy(ascending.begin(), ascending.end(), v.keys.begin());
  v.count = static_cast<std::uint8_t>(ascending.size());
  return v;
}

// Pulls the top key towards 66 and the bottom towards 58, and charges 3 per semitone by which the
// grip is narrower than 5. {55, 60, 64} spans 9, so it costs 0 + 2 + 3 = 5.
std::uint64_t KeyboardVoicing::shape_cost(const KeyboardVoicing& v) {
  if (v.empty()) return 0;
  const std::uint8_t bottom = v.keys[0];
  const std::uint8_t top = v.keys[v.count - 1];
  const std::uint64_t span = top - bottom;
  const std::uint64_t narrow = span < 5 ? 3 * (5 - span) : 0;
  return narrow + distance(top, 66) + distance(bottom, 58);
}

// Distances are summed in both directions so that a key without a partner counts too: from {60,
// 64} to {60, 64, 67} the first sum is 0 and the second is 3. The top key is charged again because
// it moved by 3, which adds 9 for a total of 12.
std::uint64_t KeyboardVoicing::leading_cost(const KeyboardVoicing& a, const KeyboardVoicing& n) {
  // A rest costs nothing on either side, so the chords before and after it do not pull on each
  // other.
  if (a.empty() || n.empty()) return 0;
  std::uint64_t cost = nearest_sum(a.view(), n.view()) + nearest_sum(n.view(), a.view());
  const std::uint64_t d = distance(a.keys[a.count - 1], n.keys[n.count - 1]);
  cost += 3 * d;
  // A top move beyond 4 semitones grows steeper: a leap of 7 costs 21 + 5 x 3 = 36.
  if (d > 4) cost += 5 * (d - 4);
  return cost;
}

namespace harmony {

void add_close_voicings(std::vector<KeyboardVoicing>& candidates, std::span<const std::uint8_t> pitch_classes) {
  std::array<bool, 12> in_set{};
  for (std::uint8_t p : pitch_classes) in_set[p % 12] = true;
  std::array<std::uint8_t, 12> set{};
  std::size_t size = 0;
  for (std::uint8_t p = 0; p < 12; ++p) {
    if (in_set[p]) set[size++] = p;
  }
  if (size == 0) return;
  for (unsigned b = kLowestBottomKey; b <= kHighestBottomKey; ++b) {
    if (!in_set[b % 12]) continue;
    std::array<std::uint8_t, KeyboardVoicing::kMaxKeys> keys{};
    for (std::size_t i = 0; i < size; ++i) {
      // Lifts each class to its first key at or above b. For C (0, 4, 7) with b = 55 the keys come
      // out as 60, 64 and 55, which is why a sort follows.
      keys[i] = static_cast<std::uint8_t>(b + (set[i] + 12 - b % 12) % 12);
    }
    // At most twelve keys: an insertion sort (GCC's -O3 reads std::sort's
    // heap fallback as indexing past the array).
    for (std::size_t i = 1; i < size; ++i) {
      const std::uint8_t key = keys[i];
      std::size_t j = i;
      for (; j > 0 && keys[j - 1] > key; --j) keys[j] = keys[j - 1];
      keys[j] = key;
    }
    // Distinct pitch classes within one octave never collide, so no
    // duplicates remain to drop.
    std::size_t count = size;
    // A single key is doubled at the octave, so each stack holds at least two keys.
    if (count == 1) keys[count++] = static_cast<std::uint8_t>(b + 12);
    KeyboardVoicing v = KeyboardVoicing::from({keys.data(), count});
    // The hand search can yield several hands with the same classes, and each would append the
    // same stacks again. Keeping the first also keeps the generation order, on which ties in the
    // path search depend.
    if (std::find(candidates.begin(), candidates.end(), v) == candidates.end()) candidates.push_back(v);
  }
}

Result<std::vector<KeyboardVoicing>, std::string> voice_keyboard_chord(std::string_view symbol) {
  std::vector<KeyboardVoicing> candidates;
  if (auto canonical = qz::harmony::ChordSymbol::canonical(symbol)) {
    std::array<std::uint8_t, kCanonicalTones> classes{};
    std::size_t held = 0;
    auto add = [&](std::uint8_t interval) {
      if (held == kCanonicalTones) return;
      const auto pc = static_cast<std::uint8_t>((canonical->root + interval) % 12);
      if (std::find(classes.begin(), classes.begin() + static_cast<std::ptrdiff_t>(held), pc) ==
          classes.begin() + static_cast<std::ptrdiff_t>(held)) {
        classes[held++] = pc;
      }
    };
    // Essential tones first; a chord with more than four keeps its first four.
    for (std::uint8_t interval : canonical->entry->shell) add(interval);
    // A tone already held from the shell is dropped by its pitch class. C13 ends with classes 0,
    // 4, 10 and 9, so its fifth finds no room.
    for (std::uint8_t interval : canonical->entry->tones) add(interval);
    add_close_voicings(candidates, {classes.data(), held});
  } else {
    auto found = voicing::VoicingSearch::for_symbol(symbol, fallback_settings());
    if (!found) return std::unexpected("Cannot voice " + std::string(symbol) + " on the keyboard.");
    for (const voicing::VoicingCandidate& hand : *found) {
      std::vector<std::uint8_t> classes;
      for (const auto* notes : {&hand.left.notes, &hand.right.notes}) {
        for (const voicing::VoicedNote& note : *notes) {
          // The second remainder brings a negative pitch into 0..11: -1 gives 11.
          if (!note.absent()) classes.push_back(static_cast<std::uint8_t>(((note.pitch % 12) + 12) % 12));
        }
      }
      // Only the pitch classes of the hand survive; its register and the split between the hands
      // are discarded.
      add_close_voicings(candidates, classes);
    }
  }
  if (candidates.empty()) return std::unexpected("No playable keyboard shape for " + std::string(symbol) + ".");
  return candidates;
}

Result<std::vector<KeyboardChord>, std::string> voice_keyboard_part(const sequencer::Song& song) {
  if (song.chords.size() > kMaxKeyboardChords)
    return std::unexpected(std::string("Too many harmonies for the keyboard part."));
  struct Node {
    KeyboardVoicing voicing;
    std::uint64_t cost = 0;
    std::uint32_t previous = 0;
  };
  // A chart repeats a few symbols: each distinct one is voiced once, and the
  // leading costs between two symbols' candidates are computed once per pair
  // (up to a memory cap, past which they are computed in place).
  constexpr std::size_t kMaxKeptCosts = std::size_t{1} << 20;
  constexpr std::uint32_t kRest = 0;  // the no-chord entry: one empty voicing
  std::vector<std::vector<KeyboardVoicing>> distinct{std::vector<KeyboardVoicing>(1)};
  // The keys are views of the song's own symbol strings, so the song must stay unchanged while the
  // search runs.
  std::map<std::string_view, std::uint32_t> symbol_index;
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<std::uint64_t>> leading;
  std::size_t kept_costs = 0;
  // Layers are stored back to back; `starts[c]` is where chord c's begins.
  std::vector<Node> nodes;
  std::vector<std::size_t> starts;
  nodes.reserve(song.chords.size() * 6);
  starts.reserve(song.chords.size() + 1);
  std::uint32_t previous_index = kRest;
  for (const sequencer::SongChord& chord : song.chords) {
    std::uint32_t index = kRest;
    if (!chord::is_no_chord(chord)) {
      // The new index is taken before the push below and matches the place the voicings land in.
      // Entry 0 is the rest, so the first symbol gets 1.
      auto [found, added] = symbol_index.try_emplace(chord.symbol, static_cast<std::uint32_t>(distinct.size()));
      if (added) {
        auto voiced = voice_keyboard_chord(chord.symbol);
        if (!voiced) return std::unexpected(std::move(voiced.error()));
        distinct.push_back(std::move(*voiced));
      }
      index = found->second;
    }
    const std::vector<KeyboardVoicing>& candidates = distinct[index];
    const bool has_previous = !starts.empty();
    const std::size_t prev_begin = has_previous ? starts.back() : 0;
    const std::size_t prev_end = nodes.size();
    const std::size_t prev_count = prev_end - prev_begin;
    // Row v of the table holds the costs from each earlier candidate to v.
    const std::uint64_t* table = nullptr;
    // A pair of symbol indices fixes both candidate lists, so its costs hold wherever the pair
    // returns. The cap of 2^20 entries bounds the table at 8 MiB of costs.
    if (has_previous && prev_count > 0 && kept_costs + prev_count * candidates.size() <= kMaxKeptCosts) {
      auto [entry, added] = leading.try_emplace({previous_index, index});
      if (added) {
        entry->second.reserve(prev_count * candidates.size());
        for (const KeyboardVoicing& v : candidates) {
          for (std::size_t j = prev_begin; j < prev_end; ++j) {
            entry->second.push_back(KeyboardVoicing::leading_cost(nodes[j].voicing, v));
          }
        }
        kept_costs += entry->second.size();
      }
      table = entry->second.data();
    }
    // Must come after prev_begin and prev_end are read, since it opens this chord's own layer.
    starts.push_back(nodes.size());
    for (std::size_t vi = 0; vi < candidates.size(); ++vi) {
      const KeyboardVoicing& v = candidates[vi];
      Node node{v, KeyboardVoicing::shape_cost(v), 0};
      if (prev_count > 0) {
        std::uint64_t best = std::numeric_limits<std::uint64_t>::max();
        std::uint32_t best_j = 0;
        for (std::size_t j = prev_begin; j < prev_end; ++j) {
          // Rows are the new candidates: with 4 earlier ones, candidate 2 and predecessor 1 read
          // entry 2 x 4 + 1 = 9.
          const std::uint64_t step = table != nullptr ? table[vi * prev_count + (j - prev_begin)]
                                                      : KeyboardVoicing::leading_cost(nodes[j].voicing, v);
          const std::uint64_t path = base::ticks_add_sat(nodes[j].cost, step);
          // The strict comparison keeps the first of equally cheap predecessors, which makes the
          // choice repeatable.
          if (path < best) {
            best = path;
            best_j = static_cast<std::uint32_t>(j - prev_begin);
          }
        }
        node.cost = base::ticks_add_sat(node.cost, best);
        node.previous = best_j;
      }
      nodes.push_back(node);
    }
    previous_index = index;
  }
  std::vector<KeyboardChord> chords(song.chords.size());
  if (chords.empty()) return chords;
  // A closing mark, so that the last layer also ends at starts[c + 1].
  starts.push_back(nodes.size());
  std::size_t current = 0;
  {
    const std::size_t begin = starts[chords.size() - 1];
    std::uint64_t best = std::numeric_limits<std::uint64_t>::max();
    for (std::size_t j = begin; j < starts[chords.size()]; ++j) {
      if (nodes[j].cost < best) {
        best = nodes[j].cost;
        current = j - begin;
      }
    }
  }
  for (std::size_t c = chords.size(); c-- > 0;) {
    const Node& node = nodes[starts[c] + current];
    const sequencer::SongChord& source = song.chords[c];
    const auto keys = node.voicing.view();
    chords[c] = KeyboardChord{source.symbol, std::vector<std::uint8_t>(keys.begin(), keys.end()), source.start_tick,
                              base::ticks_add_sat(source.start_tick, source.length_ticks)};
    // The back link is relative to the layer before, whose start is added on the next turn.
    current = node.previous;
  }
  return chords;
}

}  // namespace harmony

}  // namespace qz::arranger
