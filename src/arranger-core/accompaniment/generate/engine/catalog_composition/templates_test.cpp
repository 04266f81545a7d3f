/*
 * Checks the recipe table against a second listing in a tab-separated file and pins what the
 * phrasing functions return. Rows are compared as text: small helpers print a template's steps and
 * extra hits in the file's notation, so a mismatch can be read straight from the failure message.
 * The phrasing tests use chosen seeds and, where a bar is needed, one of 1920 ticks with 480 to
 * the pulse, which makes a step 60 ticks. Their expected numbers come from seeded draws, so
 * changing a draw or its tables means working them out again.
 */
#include "arranger-core/accompaniment/generate/engine/catalog_composition/templates.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "arranger-core/accompaniment/generate/engine/catalog_composition/phrasing.hpp"
#include "arranger-core/model/bass_codes.hpp"
#include "arranger-core/style/catalog.hpp"

namespace qz::arranger {
namespace {

// An empty cell between two separators is kept as an empty string, but one at the very end of the
// line yields no part, as getline finds nothing left to read.
std::vector<std::string> split(const std::string& line, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(line);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

// Steps 8 and 24 give "8 24"; a voice without steps gives "-", so its column in the listing is
// still filled.
std::string steps_text(std::span<const std::uint8_t> steps) {
  if (steps.empty()) return "-";
  std::string text;
  for (const std::uint8_t s : steps) text += (text.empty() ? "" : " ") + std::to_string(s);
  return text;
}

// The two extra hits of code 19 come out as "1 12 1; 1 28 1": piece, step and articulation, with
// hits parted by a semicolon.
std::string extras_text(std::span<const CatalogExtraHit> hits) {
  if (hits.empty()) return "-";
  std::string text;
  for (const CatalogExtraHit& h : hits) {
    text += (text.empty() ? "" : "; ") + std::to_string(h.piece) + " " + std::to_string(h.step) + " " +
            std::to_string(h.articulation);
  }
  return text;
}

TEST(RecipeTemplates, AgreeWithTheSecondListingOfTheRows) {
  // The path is relative, so the test depends on the working directory it is started from;
  // otherwise the next check ends it.
  std::ifstream in("accompaniment/generate/engine/catalog_composition/testdata/recipe_rows.tsv");
  ASSERT_TRUE(in);
  std::size_t rows = 0;
  std::string line;
  while (std::getline(in, line)) {
    // The empty check must come first, because front() on an empty string is undefined.
    if (line.empty() || line.front() == '#') continue;
    const auto c = split(line, '\t');
    // Guards the fixed indexes 0 to 14 used below.
    ASSERT_EQ(c.size(), 15u) << line;
    const auto code = static_cast<std::uint8_t>(std::stoi(c[0]));
    const CatalogTemplate t = catalog_composition::load_recipe_template(code);
    EXPECT_EQ(c[1], id(*subgenre_from_code(code))) << line;
    EXPECT_EQ(c[2], steps_text(t.bass_steps)) << c[1];
    EXPECT_EQ(c[3], steps_text(t.kick_steps)) << c[1];
    EXPECT_EQ(c[4], steps_text(t.snare_steps)) << c[1];
    EXPECT_EQ(c[5], steps_text(t.cymbal_steps)) << c[1];
    EXPECT_EQ(c[6], std::to_string(t.cymbal_piece)) << c[1];
    EXPECT_EQ(c[7], extras_text(t.extra_hits)) << c[1];
    EXPECT_EQ(c[8], std::to_string(t.bass_gate_percent)) << c[1];
    EXPECT_EQ(c[9], std::to_string(t.pattern_bars)) << c[1];
    EXPECT_EQ(c[10], debug_name(static_cast<BassArticulation>(t.bass_articulation))) << c[1];
    EXPECT_EQ(c[11], std::to_string(t.snare_articulation)) << c[1];
    EXPECT_EQ(c[12], std::to_string(t.bass_motion)) << c[1];
    EXPECT_EQ(c[13], t.soft_kit ? "1" : "0") << c[1];
    EXPECT_EQ(c[14], t.chord_onset_bass ? "1" : "0") << c[1];
    ++rows;
  }
  EXPECT_EQ(rows, 44u);
}

TEST(RecipeTemplates, CodesPastTheCatalogGivePop) {
  const CatalogTemplate pop = catalog_composition::load_recipe_template(0);
  for (const std::uint8_t code : {std::uint8_t{54}, std::uint8_t{200}}) {
    const CatalogTemplate t = catalog_composition::load_recipe_template(code);
    // Comparing addresses shows that the fallback views the very same array, not one with equal
    // steps.
    EXPECT_EQ(t.bass_steps.data(), pop.bass_steps.data());
    EXPECT_EQ(t.bass_gate_percent, 80u);
  }
  EXPECT_TRUE(catalog_composition::load_recipe_template(40).soft_kit);
  EXPECT_TRUE(catalog_composition::load_recipe_template(40).kick_steps.empty());
  EXPECT_EQ(steps_text(catalog_composition::load_recipe_template(40).cymbal_steps), "8 24");
}

TEST(CatalogPhrasing, PickupStepsFollowTheTablesAndTheScene) {
  // Default seed, group 0: the call draw picks index 2 and the answer index 2.
  const std::uint64_t seed = 0x515A4152564F0001ULL;
  using Pair = std::pair<std::uint64_t, std::uint64_t>;
  EXPECT_EQ(catalog_composition::pick_variant_by_hash(5, seed, 0, 0, 1), (Pair{12, 28}));
  // With only the last argument changed from 1 to 0, the same two steps come back in swapped
  // order.
  EXPECT_EQ(catalog_composition::pick_variant_by_hash(5, seed, 0, 0, 0), (Pair{28, 12}));
  EXPECT_EQ(catalog_composition::pick_variant_by_hash(5, seed, 0, 1, 1), (Pair{4, 20}));  // level wraps
  EXPECT_EQ(catalog_composition::pick_variant_by_hash(23, seed, 0, 0, 1), (Pair{28, 12}));
  EXPECT_EQ(catalog_composition::pick_variant_by_hash(23, seed, 0, 0, 2), (Pair{12, 28}));
  for (std::uint64_t group = 0; group < 64; ++group) {
    // Seed and group change together over 64 draws, so the checks test membership in the allowed
    // steps and not one value. The first step stays below 16 and the second above it, one in each
    // half of four pulses.
    const auto [first, second] = catalog_composition::pick_variant_by_hash(29, group * 977, group, 1, 1);
    EXPECT_TRUE(first == 2 || first == 4 || first == 6 || first == 8 || first == 10 || first == 14) << first;
    EXPECT_TRUE(second == 18 || second == 22 || second == 24 || second == 26 || second == 30) << second;
  }
}

TEST(CatalogPhrasing, EmbellishmentStepsRiseInOddPairsOfBars) {
  const std::uint64_t seed = 0x515A4152564F0001ULL;
  using Pair = std::pair<std::uint64_t, std::uint64_t>;
  EXPECT_EQ(catalog_composition::draw_note_range(seed, 0, 0), (Pair{15, 29}));
  EXPECT_EQ(catalog_composition::draw_note_range(seed, 0, 1), (Pair{15, 31}));
  EXPECT_EQ(catalog_composition::draw_note_range(1, 0, 0), (Pair{10, 19}));
  EXPECT_EQ(catalog_composition::draw_note_range(1, 0, 1), (Pair{12, 21}));
}

TEST(CatalogPhrasing, SteadyStylesNeverMoveAndOthersVaryByGroupOfFourBars) {
  const std::uint8_t steady[] = {21, 22, 23, 26, 29, 32, 33, 34, 35, 40, 43, 44, 45, 46, 47};
  for (const std::uint8_t code : steady) {
    for (std::uint64_t seed = 0; seed < 16; ++seed) {
      // The loop value serves as both seed and bar index, so neither may move a hit in these
      // styles. The tick lies 300 into the bar, which is step 5.
      const CatalogBar bar{false, 0, 1920, 1920, 480, seed, 480, false, true};
      EXPECT_EQ(phrasing::catalog_phrase(code, seed, bar, 1920 + 300), (PhraseDecision{true, 1920 + 300}));
    }
  }
  // Seed 1 draws choice 0 (keep), seed 2 choice 4 and seed 3 choice 3 (two
  // eighths later) for bars 0 to 3.
  for (std::uint64_t index = 0; index < 4; ++index) {
    const CatalogBar bar{false, 0, index * 1920, 1920, 480, index, 480, false, true};
    const Tick tick = bar.start + 720;  // step 12
    EXPECT_EQ(phrasing::catalog_phrase(5, 1, bar, tick), (PhraseDecision{true, tick}));
    // Two eighths of a 480-tick pulse are 2 * 60 = 120 ticks, so step 12 lands on step 14.
    EXPECT_EQ(phrasing::catalog_phrase(5, 3, bar, tick), (PhraseDecision{true, tick + 120}));
    // Choice 4 moves a favoured hit earlier: a first-half step is favoured in
    // bars 0 and 1 of the group.
    const Tick moved = index >= 2 ? tick + 120 : tick - 120;
    EXPECT_EQ(phrasing::catalog_phrase(5, 2, bar, tick), (PhraseDecision{true, moved}));
    // The same seed leaves a hit on step 8, the start of the second pulse, where it is.
    EXPECT_EQ(phrasing::catalog_phrase(5, 3, bar, bar.start + 480), (PhraseDecision{true, bar.start + 480}));
  }
}

TEST(CatalogPhrasing, InSpanMovesStayInsideTheChord) {
  sequencer::Song song;
  song.length_ticks = 1920;
  song.chords.resize(2);
  song.chords[0].start_tick = 0;
  // The first chord ends at 780, between the hit at 720 and its shifted place at 840, so the move
  // would cross into the next chord.
  song.chords[0].length_ticks = 780;
  song.chords[1].start_tick = 780;
  song.chords[1].length_ticks = 1140;
  const CatalogBar bar{false, 0, 0, 1920, 480, 0, 480, false, true};
  // Seed 3 moves step 12 (tick 720) two eighths later, past its chord's end.
  EXPECT_EQ(phrasing::catalog_phrase_in_span(song, 5, 3, bar, 720), (PhraseDecision{true, 720}));
  // A hit exactly on the second chord's start stays put, although 780 + 120 = 900 would still lie
  // inside that chord.
  EXPECT_EQ(phrasing::catalog_phrase_in_span(song, 5, 3, bar, 780), (PhraseDecision{true, 780}));
  // Step 20 moves to step 22: tick 1320 is still before the second chord's end at 780 + 1140 =
  // 1920.
  EXPECT_EQ(phrasing::catalog_phrase_in_span(song, 5, 3, bar, 1200), (PhraseDecision{true, 1320}));
}

}  // namespace
}  // namespace qz::arranger
