/*
 * Exercises the ordinary planner through its public call. One test looks at the contents of
 * planned scores in four styles, one at the tempo bounds and refusals with their exact messages,
 * and one at voicing searches shared between two plans. The last compares whole scores, so a
 * difference in any compared field fails it. It also runs the catalog builder, because both
 * planners accept the same search store.
 */
#include "arranger-core/guitar/part_planning.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "arranger-core/guitar/admission.hpp"
#include "arranger-core/guitar/builder.hpp"
#include "arranger-core/guitar/test_charts.hpp"

namespace qz::arranger {
namespace {

using guitar_testing::chart;
using guitar_testing::chord;
using guitar_testing::kBar;
using guitar_testing::style;

TEST(GuitarPartPlanning, PlansAnAdmittedOrdinaryScore) {
  for (const char* id : {"pop", "folk-rock", "funk", "bossa-nova"}) {
    SCOPED_TRACE(id);
    sequencer::Song song = chart({"C", "G", "Am", "F"});
    // The third of four chords becomes a no-chord bar, which is why three harmonic entries are
    // expected below and why a no-chord range covers that bar.
    song.chords[2] = chord("chord-3", "N.C.", 2 * kBar, kBar);
    // A comping silence in the last bar becomes a silence range.
    song.schema_version = 3;
    song.playback_instructions.push_back({3 * kBar + 1920, 4 * kBar, 3, sequencer::InstructionPart::Comping});
    GuitarConfig config;
    config.seed = 3;
    const auto score = planning::plan_guitar_part(song, style(id), config);
    ASSERT_TRUE(score.has_value()) << message(score.error());
    EXPECT_EQ(score->schema_revision, GuitarScore::kPlainSchema);
    EXPECT_EQ(score->policy_revision, GuitarConfig::kOrdinaryRevision);
    EXPECT_EQ(score->admission.policy_revision, GuitarConfig::kOrdinaryRevision);
    EXPECT_EQ(score->admission.ceiling_tempo, style(id).maximumBpm);
    ASSERT_EQ(score->sources.size(), 1u);
    EXPECT_EQ(score->sources[0]->alt_mode, SourceSettings::kNoAltMode);
    EXPECT_EQ(score->harmonic_entries.size(), 3u);
    EXPECT_FALSE(score->notes.empty());
    // This may look at the front because the planner appends no-chord ranges before silence
    // ranges.
    EXPECT_EQ(score->ranges.front(), (ScoreRange{2 * kBar, 3 * kBar, ScoreRange::kNoChord}));
    EXPECT_NE(std::find(score->ranges.begin(), score->ranges.end(),
                        ScoreRange{3 * kBar + 1920, 4 * kBar, ScoreRange::kSilence}),
              score->ranges.end());
    // Only onsets are tested: a note may not start inside the silence, and this loop says nothing
    // about one that began earlier and is still sounding.
    for (const GuitarNote& n : score->notes) {
      EXPECT_FALSE(n.onset >= 3 * kBar + 1920 && n.onset < 4 * kBar) << n.onset;
    }
    EXPECT_TRUE(admission::check_stored_admission(*score).has_value());
    // Deterministic.
    EXPECT_EQ(*score, *planning::plan_guitar_part(song, style(id), config));
  }
}

TEST(GuitarPartPlanning, TempoRangeAndPlayingMode) {
  // The bounds come from the style itself, so the cases below stay exactly on the edge or one BPM
  // beyond it if the style's range changes.
  const StyleManifest& manifest = style("pop");
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float tempo;
    std::uint8_t mode;
    const char* expected;  // empty: planned
  } cases[] = {
      {manifest.minimumBpm, GuitarConfig::kNoPlayingMode, ""},
      {manifest.maximumBpm, GuitarConfig::kNoPlayingMode, ""},
      {manifest.minimumBpm - 1.0f, GuitarConfig::kNoPlayingMode,
       "guitar song: song tempo outside captured style range"},
      {manifest.maximumBpm + 1.0f, GuitarConfig::kNoPlayingMode,
       "guitar song: song tempo outside captured style range"},
      // The song check comes first and refuses a NaN tempo itself.
      {nan, GuitarConfig::kNoPlayingMode,
       "guitar song: invalid song model: tempo NaN must be finite and in 20..=320 BPM"},
      {100.0f, 4, "guitar options: explicit playing modes require catalog planning"},
  };
  // An empty expected text means the plan must succeed; otherwise the whole message must match,
  // which also pins down which check refused first.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tempo);
    sequencer::Song song = chart({"C", "F"}, c.tempo);
    GuitarConfig config;
    config.playing_mode = c.mode;
    const auto score = planning::plan_guitar_part(song, manifest, config);
    if (std::string_view(c.expected).empty()) {
      EXPECT_TRUE(score.has_value()) << message(score.error());
    } else {
      ASSERT_FALSE(score.has_value());
      EXPECT_EQ(message(score.error()), c.expected);
    }
  }
}

// The voicing searches kept across the sources of one part: a source planned
// after others with other settings comes out as it does alone.
TEST(GuitarPartPlanning, SearchesKeptAcrossSourcesChangeNoScore) {
  const sequencer::Song first = chart({"C", "G/B", "Am7", "Fmaj7", "Dm7", "G7"});
  // Holds all six chords of the first song in another order, plus Cmaj7 and E7. The second plan
  // thus meets chords the store may already know as well as new ones.
  const sequencer::Song second = chart({"Am7", "Dm7", "G7", "Cmaj7", "Fmaj7", "G/B", "C", "E7"});
  GuitarConfig plain;
  plain.seed = 5;
  GuitarConfig capo = plain;
  // Each variant changes one field of the configuration it was copied from, so a failing pair
  // points to the setting that leaked through the shared searches.
  capo.capo = 2;
  GuitarConfig low = plain;
  low.highest_fret = 7;
  GuitarConfig no_barre = plain;
  no_barre.allow_barre = 0;
  GuitarConfig catalog = plain;
  catalog.revision = GuitarConfig::kCatalogRevision;
  GuitarConfig catalog_capo = catalog;
  catalog_capo.capo = 3;
  const struct {
    GuitarConfig earlier;
    GuitarConfig later;
  } cases[] = {{plain, plain},    {plain, capo},      {capo, plain},           {plain, low},
               {plain, no_barre}, {catalog, catalog}, {catalog, catalog_capo}, {plain, catalog}};
  // Sends a configuration to the planner for its revision, so the pair of plain and catalog passes
  // one store through both planners.
  const auto plan = [](const sequencer::Song& song, const GuitarConfig& config, catalog::SpanSearches* searches) {
    if (config.revision == GuitarConfig::kCatalogRevision) {
      return builder::build_catalog_score(song, style("pop"), config, 0, nullptr, 1, SourceSettings::kNativePulse,
                                          searches);
    }
    return planning::plan_guitar_part(song, style("pop"), config, searches);
  };
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(k);
    // A new store for every case, so that only the earlier plan of the same pair can influence the
    // later one.
    catalog::SpanSearches searches;
    ASSERT_TRUE(plan(first, cases[k].earlier, &searches).has_value());
    const auto shared = plan(second, cases[k].later, &searches);
    // The reference result: the same song and settings planned with no store at all.
    const auto alone = plan(second, cases[k].later, nullptr);
    ASSERT_TRUE(alone.has_value()) << message(alone.error());
    ASSERT_TRUE(shared.has_value()) << message(shared.error());
    EXPECT_EQ(*shared, *alone);
  }
}

}  // namespace
}  // namespace qz::arranger
