/*
 * Checks the keyboard voicings at three levels: the grips of single symbols, the two cost
 * functions, and the choice over a whole chart. Grips and costs are compared with values worked
 * out by hand. The whole-chart choice is compared with two independent searches, one that tries
 * each combination and compares total cost, and one that repeats the layered search without any
 * caching and compares the exact keys. The helpers turn voicings into plain key lists so that
 * failures print readable values.
 */
#include "arranger-core/comp/keys/voicing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>

#include "arranger-core/comp/keys/test_songs.hpp"
#include "harmony-core/chord/chord_symbol.hpp"

namespace qz::arranger {
namespace {

using Keys = std::vector<std::uint8_t>;

// Returns an empty list after a failed expectation instead of stopping, so a caller that loops
// over the result must also check that it is not empty.
std::vector<Keys> candidates(std::string_view symbol) {
  auto found = harmony::voice_keyboard_chord(symbol);
  EXPECT_TRUE(found) << symbol << ": " << (found ? "" : found.error());
  std::vector<Keys> out;
  if (found) {
    for (const KeyboardVoicing& v : *found) out.emplace_back(v.view().begin(), v.view().end());
  }
  return out;
}

// A set drops order and octave, so two grips compare equal when they sound the same pitch classes.
std::set<int> classes(const Keys& keys) {
  std::set<int> out;
  for (auto k : keys) out.insert(k % 12);
  return out;
}

// The lists are compared in order, so this also fixes the generation order from the lowest bottom
// key upwards. C5 has two tones and keeps two keys per grip, without an added octave.
TEST(KeyboardVoicingTest, CandidatesAreCloseStacksFromEveryBottomKey) {
  // Worked by hand: each chord tone with a key in 54..=67 opens a stack of
  // all tones within the octave above it.
  EXPECT_EQ(candidates("C"), (std::vector<Keys>{{55, 60, 64}, {60, 64, 67}, {64, 67, 72}, {67, 72, 76}}));
  EXPECT_EQ(
      candidates("C7"),
      (std::vector<Keys>{{55, 58, 60, 64}, {58, 60, 64, 67}, {60, 64, 67, 70}, {64, 67, 70, 72}, {67, 70, 72, 76}}));
  EXPECT_EQ(candidates("C5"), (std::vector<Keys>{{55, 60}, {60, 67}, {67, 72}}));
}

// C13 must lose its fifth (7) and keep the 9, and C7b9#11 must keep the flat ninth (1) and lose
// the 6. Am has three tones, so nothing is cut.
TEST(KeyboardVoicingTest, EssentialTonesComeFirstAndFourAreKept) {
  struct Case {
    const char* symbol;
    std::set<int> classes;
  };
  const Case cases[] = {
      {"C7", {0, 4, 10, 7}},
      {"C13", {0, 4, 10, 9}},
      {"C7b9#11", {0, 4, 10, 1}},
      {"Am", {9, 0, 4}},
  };
  for (const Case& c : cases) {
    for (const Keys& keys : candidates(c.symbol)) EXPECT_EQ(classes(keys), c.classes) << c.symbol;
  }
}

// The span stays below 12 because each of these symbols has at least two pitch classes; the octave
// doubling of a single tone would reach exactly 12.
TEST(KeyboardVoicingTest, EveryCanonicalCandidateFitsOneHand) {
  for (const char* symbol : {"C", "Dm7", "G7", "Bbmaj7", "F#m7b5", "Ebsus4", "Ab13", "Bdim7", "E7#9", "C6/9", "Db/F"}) {
    const auto all = candidates(symbol);
    EXPECT_FALSE(all.empty()) << symbol;
    for (const Keys& keys : all) {
      EXPECT_GE(keys.size(), 2u) << symbol;
      EXPECT_LE(keys.size(), 4u) << symbol;
      EXPECT_GE(keys.front(), 54) << symbol;
      EXPECT_LE(keys.front(), 67) << symbol;
      EXPECT_LT(keys.back() - keys.front(), 12) << symbol;
      EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << symbol;
    }
  }
}

TEST(KeyboardVoicingTest, CloseVoicingsOfSetsAndDuplicates) {
  std::vector<KeyboardVoicing> list;
  // The repeated class must collapse to one tone before the octave rule is applied.
  const std::uint8_t one_class[] = {7, 7};
  harmony::add_close_voicings(list, one_class);
  // A one-tone set becomes octaves; G opens two (55 and 67).
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(Keys(list[0].view().begin(), list[0].view().end()), (Keys{55, 67}));
  EXPECT_EQ(Keys(list[1].view().begin(), list[1].view().end()), (Keys{67, 79}));
  harmony::add_close_voicings(list, one_class);  // nothing new
  EXPECT_EQ(list.size(), 2u);
  harmony::add_close_voicings(list, {});
  EXPECT_EQ(list.size(), 2u);
}

TEST(KeyboardVoicingTest, SpellingsOutsideTheCanonicalTableUseTheHandSearch) {
  // Neither spelling has a canonical form; the hand search's voicings give
  // their pitch classes to the same close stacks.
  struct Case {
    const char* symbol;
    std::set<int> tones;
  };
  const Case cases[] = {{"CMaj7", {0, 4, 7, 11}}, {"Cdom7", {0, 4, 7, 10}}, {"CminMaj7", {0, 3, 7, 11}}};
  for (const Case& c : cases) {
    // Guards the purpose of the test: if the table learned this spelling, the loop would no longer
    // reach the hand search.
    ASSERT_FALSE(qz::harmony::ChordSymbol::canonical(c.symbol)) << c.symbol;
    const auto all = candidates(c.symbol);
    EXPECT_FALSE(all.empty()) << c.symbol;
    for (const Keys& keys : all) {
      EXPECT_GE(keys.front(), 54) << c.symbol;
      EXPECT_LE(keys.front(), 67) << c.symbol;
      EXPECT_LT(keys.back() - keys.front(), 12) << c.symbol;
      // The check runs one way. A hand may leave out a chord tone, but it may not bring in a
      // foreign one.
      for (int pc : classes(keys)) EXPECT_TRUE(c.tones.contains(pc)) << c.symbol << " " << pc;
    }
  }
}

// A rest symbol is refused here as well: voice_keyboard_part recognises rests before it asks for a
// voicing, while voice_keyboard_chord has no such case.
TEST(KeyboardVoicingTest, UnvoiceableSymbolsNameTheSymbol) {
  // Not the search's own error: the text names the symbol as given.
  for (const char* symbol : {"H7", "Caug7", " N.C. "}) {
    auto refused = harmony::voice_keyboard_chord(symbol);
    ASSERT_FALSE(refused) << symbol;
    EXPECT_EQ(refused.error(), "Cannot voice " + std::string(symbol) + " on the keyboard.");
  }
}

TEST(KeyboardVoicingTest, Costs) {
  auto v = [](Keys keys) { return KeyboardVoicing::from(keys); };
  EXPECT_EQ(KeyboardVoicing::shape_cost(v({60, 64, 67})), 3u);      // |67-66| + |60-58|
  EXPECT_EQ(KeyboardVoicing::shape_cost(v({60, 62})), 9u + 4 + 2);  // narrow: 3 x (5 - 2)
  EXPECT_EQ(KeyboardVoicing::shape_cost(KeyboardVoicing{}), 0u);
  // 3 + 3 nearest-key distances, 3 x 2 for the top.
  EXPECT_EQ(KeyboardVoicing::leading_cost(v({60, 64, 67}), v({60, 65, 69})), 12u);
  // Distances 7 + 3 + 0 and 0 + 4 + 7, then a top leap of 7: 3 x 7 + 5 x 3.
  EXPECT_EQ(KeyboardVoicing::leading_cost(v({60, 64, 67}), v({67, 71, 74})), 10u + 11 + 21 + 15);
  // An empty side makes the cost zero, whatever the other side holds.
  EXPECT_EQ(KeyboardVoicing::leading_cost(KeyboardVoicing{}, v({60, 64, 67})), 0u);
}

// The cheapest path by brute force over every combination of candidates.
std::uint64_t cheapest_path(const std::vector<std::vector<KeyboardVoicing>>& layers) {
  std::uint64_t best = UINT64_MAX;
  std::vector<std::size_t> pick(layers.size(), 0);
  // Depth-first over the layers: pick holds the candidate chosen at each depth, so the call for
  // layer c can read its predecessor at c - 1. The work is the product of the layer sizes, for
  // example 4 x 5 = 20 for C then C7, so the chart must stay short.
  std::function<void(std::size_t, std::uint64_t)> walk = [&](std::size_t c, std::uint64_t cost) {
    if (c == layers.size()) {
      best = std::min(best, cost);
      return;
    }
    for (std::size_t i = 0; i < layers[c].size(); ++i) {
      std::uint64_t add = KeyboardVoicing::shape_cost(layers[c][i]);
      if (c > 0) add += KeyboardVoicing::leading_cost(layers[c - 1][pick[c - 1]], layers[c][i]);
      pick[c] = i;
      walk(c + 1, cost + add);
    }
  };
  walk(0, 0);
  return best;
}

// Rebuilds the cost of the returned path from its notes and compares it with the brute-force
// minimum. Costs are compared and not grips, because several paths may share the lowest cost.
TEST(KeyboardVoicingTest, SectionChoiceIsTheCheapestPath) {
  const sequencer::Song song =
      testing::chart({{"C", 960}, {"Am7", 960}, {"N.C.", 480}, {"Dm7", 960}, {"G7", 960}, {"Cmaj7", 960}});
  auto chords = harmony::voice_keyboard_part(song);
  ASSERT_TRUE(chords) << chords.error();
  ASSERT_EQ(chords->size(), song.chords.size());
  std::vector<std::vector<KeyboardVoicing>> layers;
  std::uint64_t chosen = 0;
  for (std::size_t c = 0; c < song.chords.size(); ++c) {
    const KeyboardChord& k = (*chords)[c];
    EXPECT_EQ(k.symbol, song.chords[c].symbol);
    EXPECT_EQ(k.start, song.chords[c].start_tick);
    EXPECT_EQ(k.end, song.chords[c].start_tick + song.chords[c].length_ticks);
    const KeyboardVoicing v = KeyboardVoicing::from(k.notes);
    if (c == 2) {
      EXPECT_TRUE(v.empty());
      // The rest takes part as a layer with one empty grip, which adds no cost but keeps the layer
      // numbers equal to the chord numbers.
      layers.push_back({KeyboardVoicing{}});
    } else {
      layers.push_back(*harmony::voice_keyboard_chord(k.symbol));
      // The grip must be one of the symbol's own candidates, or a low cost would prove nothing.
      EXPECT_NE(std::find(layers.back().begin(), layers.back().end(), v), layers.back().end());
    }
    chosen += KeyboardVoicing::shape_cost(v) +
              (c > 0 ? KeyboardVoicing::leading_cost(KeyboardVoicing::from((*chords)[c - 1].notes), v) : 0);
  }
  EXPECT_EQ(chosen, cheapest_path(layers));
  // One chord alone takes its cheapest shape: C at (60, 64, 67) costs 3.
  auto alone = harmony::voice_keyboard_part(testing::chart({{"C", 960}}));
  // The other shapes cost more: {55, 60, 64} gives 5, {64, 67, 72} gives 12 and {67, 72, 76} gives
  // 19.
  EXPECT_EQ(alone->front().notes, (Keys{60, 64, 67}));
}

// The layered search written plainly: every chord voiced afresh and every
// leading cost computed in place, the first cheapest step and end kept.
std::vector<Keys> plain_choice(const sequencer::Song& song) {
  std::vector<std::vector<KeyboardVoicing>> layers;
  std::vector<std::vector<std::uint64_t>> costs;
  std::vector<std::vector<std::size_t>> back;
  for (const sequencer::SongChord& chord : song.chords) {
    layers.push_back(chord.symbol == "N.C." ? std::vector<KeyboardVoicing>(1)
                                            : *harmony::voice_keyboard_chord(chord.symbol));
    costs.emplace_back();
    back.emplace_back();
    for (const KeyboardVoicing& v : layers.back()) {
      std::uint64_t cost = KeyboardVoicing::shape_cost(v);
      std::size_t from = 0;
      if (layers.size() > 1) {
        const auto& earlier = layers[layers.size() - 2];
        std::uint64_t best = UINT64_MAX;
        for (std::size_t j = 0; j < earlier.size(); ++j) {
          const std::uint64_t path = costs[costs.size() - 2][j] + KeyboardVoicing::leading_cost(earlier[j], v);
          // The same tie rule as in the code under test. With a different one the keys could
          // differ even though the costs agree.
          if (path < best) {
            best = path;
            from = j;
          }
        }
        cost += best;
      }
      costs.back().push_back(cost);
      back.back().push_back(from);
    }
  }
  std::vector<Keys> out(layers.size());
  if (layers.empty()) return out;
  // min_element returns the first smallest cost, again matching the tie rule.
  std::size_t at =
      static_cast<std::size_t>(std::min_element(costs.back().begin(), costs.back().end()) - costs.back().begin());
  for (std::size_t c = layers.size(); c-- > 0;) {
    const auto keys = layers[c][at].view();
    out[c] = Keys(keys.begin(), keys.end());
    at = back[c][at];
  }
  return out;
}

TEST(KeyboardVoicingTest, RepeatedSymbolsChooseAsAPlainSearch) {
  // Symbols and symbol pairs come back after other predecessors, after
  // rests and at other path costs; spellings the hand search voices repeat too.
  const std::vector<std::vector<const char*>> progressions = {
      {"C", "G", "C", "F", "C", "G", "Am", "G", "C"},
      {"Dm7", "G7", "N.C.", "G7", "Dm7", "N.C.", "N.C.", "Dm7", "G7", "Cmaj7", "G7", "Cmaj7"},
      {"CMaj7", "Cdom7", "CMaj7", "F", "CMaj7", "Cdom7", "F", "Cdom7"},
      {"C", "C", "C", "Am", "Am", "C", "Am", "C"},
      {"Cmaj9", "A7b9", "Dm11", "G13", "Cmaj9", "Dm11", "A7b9", "G13", "Cmaj9", "A7b9"},
  };
  // A cached table used for the wrong pair of symbols, or with rows and columns swapped, would
  // change a choice in one of these orders.
  for (const auto& symbols : progressions) {
    std::vector<testing::ChartChord> chart;
    std::string name;
    for (const char* symbol : symbols) {
      // Lengths play no part in the choice, so they are all the same.
      chart.push_back({symbol, 480});
      name.append(symbol).append(" ");
    }
    const sequencer::Song song = testing::chart(chart);
    auto chords = harmony::voice_keyboard_part(song);
    ASSERT_TRUE(chords) << name << chords.error();
    std::vector<Keys> chosen;
    for (const KeyboardChord& c : *chords) chosen.push_back(c.notes);
    // Compares exact keys, which also pins down how ties are settled.
    EXPECT_EQ(chosen, plain_choice(song)) << name;
  }
}

// Covers three edges: a chart of rests alone succeeds with empty notes, an empty chart succeeds
// with an empty list, and a symbol that cannot be voiced fails the whole part with the
// single-chord message.
TEST(KeyboardVoicingTest, RestsAndEmptySections) {
  auto rests = harmony::voice_keyboard_part(testing::chart({{"N.C.", 960}, {"N.C.", 960}}));
  ASSERT_TRUE(rests);
  for (const KeyboardChord& c : *rests) EXPECT_TRUE(c.notes.empty());
  sequencer::Song empty = testing::chart({});
  EXPECT_TRUE(harmony::voice_keyboard_part(empty)->empty());
  sequencer::Song bad = testing::chart({{"C", 960}});
  // The symbol is replaced after the chart is built, so the name reaches the voicing code exactly
  // as written here.
  bad.chords[0].symbol = "H7";
  EXPECT_EQ(harmony::voice_keyboard_part(bad).error(), "Cannot voice H7 on the keyboard.");
}

}  // namespace
}  // namespace qz::arranger
