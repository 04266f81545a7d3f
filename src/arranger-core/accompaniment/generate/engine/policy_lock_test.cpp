// The lock check of one generation pass and the sampled-performance
// revision of a new plan.
#include <gtest/gtest.h>

#include <numeric>

#include "arranger-core/accompaniment/generate/engine/bass_score.hpp"
#include "arranger-core/accompaniment/generate/engine/policy_parts.hpp"
#include "arranger-core/accompaniment/generate/engine/test_charts.hpp"

namespace qz::arranger {
namespace {

sequencer::Song four_bars() {
  auto song =
      testing::chart(4, 4, 480, 7680, {{"C", 0, 1920}, {"Am7", 1920, 1920}, {"F", 3840, 1920}, {"G7", 5760, 1920}});
  // The song tempo matters to the ceilings passed below: 160 lies above it and 90 under it.
  song.tempo_bpm = 100.0f;
  return song;
}

// Requests the chords as indices 0 to size - 1 in song order; a no_bass of 1 asks for the bass to
// sit out.
policy_parts::SectionRequest all_chords(const sequencer::Song& song, std::uint8_t no_bass = 0) {
  policy_parts::SectionRequest request;
  request.chord_indices.resize(song.chords.size());
  std::iota(request.chord_indices.begin(), request.chord_indices.end(), std::uint64_t{0});
  request.no_bass = no_bass;
  return request;
}

// Markers differ only in their start, and their fixed pitch and velocity make a copied event easy
// to tell from a composed one.
PartEvent marker(std::uint64_t start) {
  PartEvent e;
  e.start = start;
  e.velocity = 77;
  e.pitch = 33;
  return e;
}

TEST(PolicyLock, LockedTracksAreCopiedUntouched) {
  const auto song = four_bars();
  const StyleManifest& style = testing::builtin_style(0);
  Accompaniment previous;
  previous.bass_events = {marker(0), marker(480)};
  previous.drum_events = {marker(10)};
  GenerationOptions options;
  // Touch and accent settings are switched on to show that they leave a locked drum track alone;
  // the result must equal the previous events exactly.
  options.drum_touch = 3;
  options.drum_change_accents = 1;
  options.track_locks[kBassPlayer] = 1;
  options.track_locks[kDrumsPlayer] = 1;
  auto parts = policy_parts::check_lock_with_previous_plan(song, style, options, previous, all_chords(song), 160.0f);
  ASSERT_TRUE(parts) << message(parts.error());
  EXPECT_EQ(parts->bass, previous.bass_events);
  EXPECT_EQ(parts->drums, previous.drum_events);
}

TEST(PolicyLock, ComposedTracksUseThePlayersOwnSeed) {
  const auto song = four_bars();
  const StyleManifest& style = testing::builtin_style(0);
  GenerationOptions options;
  // Only the bass has a seed offset, and only the drums are locked below, so one pass covers a
  // composed and a copied track together.
  options.seed_offsets[kBassPlayer] = 11;
  Accompaniment previous;
  previous.drum_events = {marker(10)};
  options.track_locks[kDrumsPlayer] = 1;
  auto parts = policy_parts::check_lock_with_previous_plan(song, style, options, previous, all_chords(song), 160.0f);
  ASSERT_TRUE(parts) << message(parts.error());
  const auto indices = all_chords(song).chord_indices;
  // Composes the same bass directly, with the offset 11 handed over by hand. Equal lines show that
  // the pass applied the bass player's own offset.
  auto direct = bass_score::score_bass(
      song, indices, style, GenerationOptions::for_section(options, 11, 1, options.player_controls[kBassPlayer]),
      160.0f);
  ASSERT_TRUE(direct);
  EXPECT_EQ(parts->bass, *direct);
  // Guards against two empty lines comparing equal and passing for the wrong reason.
  EXPECT_FALSE(parts->bass.empty());
  EXPECT_EQ(parts->drums, previous.drum_events);
}

TEST(PolicyLock, BassThatSitsOut) {
  const auto song = four_bars();
  auto parts = policy_parts::check_lock_with_previous_plan(song, testing::builtin_style(0), {}, std::nullopt,
                                                           all_chords(song, 1), 160.0f);
  ASSERT_TRUE(parts) << message(parts.error());
  EXPECT_TRUE(parts->bass.empty());
  // Leaving out the bass does not silence the drums for a style that has a recipe.
  EXPECT_FALSE(parts->drums.empty());
  StyleManifest open = testing::builtin_style(0);
  // Without a recipe the same request succeeds but composes neither track.
  open.catalogRecipe.reset();
  parts = policy_parts::check_lock_with_previous_plan(song, open, {}, std::nullopt, all_chords(song, 1), 160.0f);
  ASSERT_TRUE(parts) << message(parts.error());
  EXPECT_TRUE(parts->bass.empty());
  EXPECT_TRUE(parts->drums.empty());
}

TEST(PolicyLock, ComposerErrorsPassUp) {
  const auto song = four_bars();
  // A ceiling below the song tempo is refused by the composers.
  auto parts = policy_parts::check_lock_with_previous_plan(song, testing::builtin_style(0), {}, std::nullopt,
                                                           all_chords(song), 90.0f);
  // The song runs at 100 BPM, so a ceiling of 90 must come back as an error value rather than as
  // empty parts.
  ASSERT_FALSE(parts);
  EXPECT_EQ(parts.error().kind(), AccompanimentErrorKind::InvalidGenerationOptions);
}

TEST(PolicyLock, SampledPerformanceRevision) {
  const StyleManifest catalog = testing::builtin_style(0);
  // The rows that expect a revision from the catalog style rest on this recipe revision.
  ASSERT_EQ(catalog.recipeRevision, 4u);
  StyleManifest open = catalog;
  open.catalogRecipe.reset();
  Accompaniment absent;
  Accompaniment seven;
  seven.sampled_performance_revision = 7;
  GenerationOptions none;
  GenerationOptions bass;
  bass.track_locks[kBassPlayer] = 1;
  GenerationOptions drums;
  drums.track_locks[kDrumsPlayer] = 1;
  struct Case {
    std::optional<StyleManifest> manifest;
    std::optional<Accompaniment> previous;
    GenerationOptions options;
    std::optional<std::uint32_t> want;
  };
  // No manifest or no recipe gives no revision, whatever is locked. A catalog style gets 3 when
  // there is no previous plan or nothing is locked. With a lock and a previous plan, that plan's
  // revision is kept, here 7; if it has none, a bass lock gives none and a drum lock gives 1.
  const Case cases[] = {
      {std::nullopt, seven, bass, std::nullopt},
      {open, std::nullopt, none, std::nullopt},
      {open, seven, bass, std::nullopt},
      {catalog, std::nullopt, bass, 3u},
      {catalog, seven, none, 3u},
      {catalog, seven, bass, 7u},
      {catalog, absent, bass, std::nullopt},
      {catalog, seven, drums, 7u},
      {catalog, absent, drums, 1u},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    // The row number is printed on failure, as the rows have no names.
    EXPECT_EQ(policy_parts::sampled_performance_revision(c.manifest, c.previous, c.options), c.want) << i;
  }
}

}  // namespace
}  // namespace qz::arranger
