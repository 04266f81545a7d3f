// The phrase layer: shared draws, drum motifs and bass answers.
#include <gtest/gtest.h>

#include <set>

#include "arranger-core/accompaniment/generate/engine/test_charts.hpp"
#include "arranger-core/accompaniment/phrase/answer.hpp"
#include "arranger-core/accompaniment/phrase/motif.hpp"
#include "arranger-core/accompaniment/phrase/selection.hpp"
#include "arranger-core/model/bass_codes.hpp"

namespace qz::arranger {
namespace {

constexpr auto kRoot = static_cast<std::uint8_t>(BassNoteRole::Root);
constexpr auto kApproach = static_cast<std::uint8_t>(BassNoteRole::Approach);

// Leaves the phrase recipe as the only one set; with nullopt neither is, which the tests use as
// the style to leave untouched.
StyleManifest phrase_style(std::optional<PhraseRecipe> recipe) {
  StyleManifest style = testing::plain_style(static_cast<std::uint8_t>(Subgenre::Rock));
  style.catalogRecipe.reset();
  style.phraseRecipe = recipe;
  return style;
}

// The chord id matters for bass tests: an answer copies only notes whose id matches the chord
// sounding, so the default must name the chart's chord.
PartEvent event(std::uint64_t start, std::uint8_t role, std::optional<std::uint8_t> pitch = std::nullopt,
                const char* chord = "c0") {
  PartEvent e;
  e.start = start;
  e.length = 100;
  e.role = role;
  e.pitch = pitch;
  e.velocity = 100;
  e.chord_id = chord;
  e.section_id = "A";
  e.section_kind = 0;
  return e;
}

TEST(Selection, ChordToneNearestTheReference) {
  EXPECT_EQ(selection::chord_tone_at("C", 40, 1), 40);
  EXPECT_EQ(selection::chord_tone_at("C", 46, 1), 40);  // 40 and 52 tie: the lower
  EXPECT_EQ(selection::chord_tone_at("C", 40, 4), 40);  // index 4 wraps to 1
  // Index 3 of G7 has pitch class 5, found at 29, 41 and 53.
  EXPECT_EQ(selection::chord_tone_at("G7", 30, 3), 29);
  // A symbol that does not parse yields no pitch.
  EXPECT_EQ(selection::chord_tone_at("H#", 40, 0), std::nullopt);
}

TEST(Selection, PhraseSlotsComeFromTheirTables) {
  std::set<int> first;
  std::set<int> later;
  // 64 phrases are enough draws for each of the five entries to turn up, as the exact sets below
  // demand.
  for (std::uint64_t phrase = 0; phrase < 64; ++phrase) {
    first.insert(selection::select_phrase_material(7, phrase, 0, false));
    later.insert(selection::select_phrase_material(7, phrase, 1, false));
    // The shifted slot is capped: 14 + 2 stays at 15.
    EXPECT_LE(selection::select_phrase_material(7, phrase, 1, true), 15);
  }
  EXPECT_EQ(first, (std::set<int>{2, 3, 5, 6, 7}));
  EXPECT_EQ(later, (std::set<int>{9, 10, 11, 13, 14}));
}

TEST(Motif, CatalogStylesAreLeftAlone) {
  const auto song = testing::chart(4, 4, 480, 4 * 1920, {{"C", 0, 4 * 1920}});
  std::vector<PartEvent> drums{event(0, 0), event(240, 2), event(480, 1)};
  const auto before = drums;
  motif::place_motif(song, phrase_style(std::nullopt), GenerationOptions{}, drums);
  EXPECT_EQ(drums, before);
  // The note at 720 is off the quarter, where passing_tones could redraw it in a phrase style.
  std::vector<PartEvent> bass{event(0, kRoot, 36), event(720, kRoot, 36)};
  const auto bass_before = bass;
  ASSERT_TRUE(answer::compose_motif_answer(song, phrase_style(std::nullopt), GenerationOptions{}, bass).has_value());
  EXPECT_EQ(bass, bass_before);
}

TEST(Motif, PopBalladThinsKicksOffTheHalfBar) {
  // Kind 6 keeps a kick at the half bar and drops one on beat 2 of 4/4.
  const auto song = testing::chart(4, 4, 480, 1920, {{"C", 0, 1920}});
  // The last event also goes, as 120 is off the 240-tick grid kind 6 keeps for hats.
  std::vector<PartEvent> drums{event(0, 0), event(480, 0), event(960, 0), event(120, 2)};
  GenerationOptions options;
  options.drum_scene = 0;  // no motif hits in bar 0
  motif::place_motif(song, phrase_style(PhraseRecipe::PopBallad), options, drums);
  std::vector<std::uint64_t> starts;
  for (const PartEvent& e : drums) starts.push_back(e.start);
  EXPECT_EQ(starts, (std::vector<std::uint64_t>{0, 960}));
}

TEST(Motif, SceneZeroHitsOnlyOddBars) {
  const auto song = testing::chart(4, 4, 480, 8 * 1920, {{"C", 0, 8 * 1920}});
  GenerationOptions options;
  options.drum_scene = 0;
  std::vector<PartEvent> drums;
  // Starting from no events, whatever appears is a motif hit.
  motif::place_motif(song, phrase_style(PhraseRecipe::Rock), options, drums);
  EXPECT_FALSE(drums.empty());
  for (const PartEvent& e : drums) EXPECT_EQ((e.start / 1920) % 2, 1u) << e.start;

  options.bass_scene = 0;
  std::vector<PartEvent> bass;
  // One root per bar gives each bar a source for an answer, and any note off a bar start must be
  // an added one.
  for (std::uint64_t b = 0; b < 8; ++b) bass.push_back(event(b * 1920, kRoot, 36));
  ASSERT_TRUE(answer::compose_motif_answer(song, phrase_style(PhraseRecipe::Rock), options, bass).has_value());
  EXPECT_GT(bass.size(), 8u);
  for (const PartEvent& e : bass) {
    if (e.start % 1920 != 0) {
      EXPECT_EQ((e.start / 1920) % 2, 1u) << e.start;
    }
  }
}

TEST(Answer, ApproachResolvesNearTheReference) {
  // An approach between a note at 30 and a root at 29: candidates 30, 31, 28.
  const auto song = testing::chart(4, 4, 480, 1920, {{"F", 0, 1920}});
  std::set<int> chosen;
  for (std::uint64_t seed = 0; seed < 32; ++seed) {
    GenerationOptions options;
    options.base_seed = seed;
    options.bass_scene = 0;  // bar 0 gets no answer note
    // 27 would be a fourth candidate but lies below the lowest tone, 28. passing_tones does not
    // redraw an approach, so the final pitch comes from resolve_approaches alone.
    std::vector<PartEvent> bass{event(0, kRoot, 30), event(960, kApproach, 40), event(1440, kRoot, 29)};
    ASSERT_TRUE(answer::compose_motif_answer(song, phrase_style(PhraseRecipe::Rock), options, bass).has_value());
    chosen.insert(*bass[1].pitch);
  }
  // Across 32 seeds each of the three must turn up at least once.
  EXPECT_EQ(chosen, (std::set<int>{28, 30, 31}));
  // The trailing approach has nothing after it and gets 0.
  EXPECT_EQ(answer::approach_before_root_flags({event(0, kApproach), event(1, kRoot), event(2, kApproach)}),
            (std::vector<std::uint8_t>{1, 0, 0}));
}

}  // namespace
}  // namespace qz::arranger
