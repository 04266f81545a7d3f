/*
 * Runs the catalog builder on short charts and checks the admitted scores, the ranges, the tempo
 * limits and the refusal messages. The scores are built through the overload for unchecked songs,
 * with no lane and on the native pulse, so song validation is part of what is exercised. Expected
 * ticks are given in whole bars.
 */
#include "arranger-core/guitar/builder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "arranger-core/guitar/admission.hpp"
#include "arranger-core/guitar/test_charts.hpp"
#include "arranger-core/style/registry.hpp"

namespace qz::arranger {
namespace {

using namespace guitar_testing;

// The revision is set explicitly because the builder stamps its scores with the catalog revision;
// the fixed default seed keeps the cases repeatable.
GuitarConfig catalog_config(std::uint64_t seed = 7) {
  GuitarConfig config;
  config.revision = GuitarConfig::kCatalogRevision;
  config.seed = seed;
  return config;
}

// The null lane matters to the refusal test below, where an instruction needs a lane to be played.
Result<GuitarScore, GuitarError> build(const sequencer::Song& song, const StyleManifest& manifest,
                                       std::uint8_t alt_mode = 0, const GuitarConfig& config = catalog_config()) {
  return builder::build_catalog_score(song, manifest, config, alt_mode, nullptr, 1, SourceSettings::kNativePulse);
}

TEST(CatalogScoreBuilder, AdmitsAFourFourChartInSeveralStyles) {
  const auto song = chart({"C", "Am", "F", "G", "C", "Em", "Dm", "G7"});
  for (const char* id : {"pop", "rock", "funk", "country", "reggae", "jazz", "metal", "bossa-nova"}) {
    SCOPED_TRACE(id);
    const auto score = build(song, style(id));
    ASSERT_TRUE(score.has_value()) << message(score.error());
    EXPECT_EQ(score->schema_revision, GuitarScore::kPlainSchema);
    EXPECT_EQ(score->policy_revision, GuitarConfig::kCatalogRevision);
    EXPECT_TRUE(score->lane_spans.empty());
    EXPECT_TRUE(score->ranges.empty());
    // None of the eight chords is N.C., so each must yield its own entry, and the ranges above
    // stay empty.
    EXPECT_EQ(score->harmonic_entries.size(), 8u);
    EXPECT_FALSE(score->notes.empty());
    EXPECT_EQ(score->admission.note_count, score->notes.size());
    // Computes the admission again from the returned score, so a field changed after admission
    // would show up here.
    EXPECT_TRUE(admission::check_stored_admission(*score).has_value());
    // Every chord is struck inside its own span.
    for (std::size_t i = 0; i < score->harmonic_entries.size(); ++i) {
      const HarmonicEntry& e = score->harmonic_entries[i];
      // The span is half open: an attack exactly on the end belongs to the next chord and does not
      // count for this one.
      EXPECT_TRUE(std::any_of(score->gestures.begin(), score->gestures.end(), [&](const GuitarGesture& g) {
        return g.entry == i && g.onset >= e.start && g.onset < e.end;
      })) << e.start;
    }
    for (const GuitarNote& n : score->notes) {
      EXPECT_GE(n.velocity, 1);
      EXPECT_LE(n.velocity, 127);
      EXPECT_LT(n.onset, n.gate_end);
    }
  }
}

TEST(CatalogScoreBuilder, IsDeterministicAndFollowsTheSeed) {
  const auto song = chart({"C", "Am", "F", "G"});
  const auto a = build(song, style("pop"), 0, catalog_config(1));
  const auto b = build(song, style("pop"), 0, catalog_config(1));
  const auto c = build(song, style("pop"), 0, catalog_config(99));
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->notes, b->notes);
  EXPECT_EQ(a->gestures, b->gestures);
  // Only this pair of seeds is pinned. If a change to the planner makes 1 and 99 agree on this
  // short chart, another seed may be needed rather than a change to the builder.
  EXPECT_NE(a->notes, c->notes);
}

TEST(CatalogScoreBuilder, NoChordAndGuitarSilenceBecomeRanges) {
  auto song = chart({"C", "N.C.", "F", "G"});
  song.schema_version = 3;
  // Covers the third bar, which is the F chord. The chord keeps its place in the song, while the
  // instruction alone makes the bar silent.
  song.playback_instructions.push_back({2 * kBar, 3 * kBar, 3, sequencer::InstructionPart::Comping});
  const auto score = build(song, style("pop"));
  ASSERT_TRUE(score.has_value()) << message(score.error());
  // The order follows the builder, which appends N.C. ranges before silences.
  const std::vector<ScoreRange> expected{{kBar, 2 * kBar, ScoreRange::kNoChord},
                                         {2 * kBar, 3 * kBar, ScoreRange::kSilence}};
  EXPECT_EQ(score->ranges, expected);
  // Only onsets are tested, so a note struck before the silent bar is not judged by where its gate
  // ends.
  for (const GuitarNote& n : score->notes) EXPECT_FALSE(n.onset >= 2 * kBar && n.onset < 3 * kBar) << n.onset;
}

TEST(CatalogScoreBuilder, TempoCeilingFollowsTheStyleAndAltMode) {
  // The style is widened to 40 to 320 so that in the cases below the ALT factor, not the style's
  // own maximum, sets the limit under mode 2.
  StyleManifest wide = style("pop");
  wide.minimumBpm = 40.0f;
  wide.maximumBpm = 320.0f;
  wide.preferredBpm = 100.0f;
  constexpr const char* kTempoText =
      "guitar song: native catalog planning tempo is outside the declared style/ALT ceiling; practice generation "
      "must use its explicit reference-clock policy";
  struct Case {
    float tempo;
    std::uint8_t alt;
    bool accepted;
  };
  // Each limit is tried on both sides or exactly on it: mode 2 allows 320 / 2 = 160 and refuses
  // 160.5, while mode 0 allows 320 and 40 but refuses 39.
  for (const Case c : {Case{160.0f, 2, true}, Case{160.5f, 2, false}, Case{320.0f, 0, true}, Case{39.0f, 0, false},
                       Case{40.0f, 0, true}}) {
    SCOPED_TRACE(c.tempo);
    const auto score = build(chart({"C", "G"}, c.tempo), wide, c.alt);
    if (c.accepted) {
      EXPECT_TRUE(score.has_value()) << message(score.error());
    } else {
      ASSERT_FALSE(score.has_value());
      EXPECT_EQ(message(score.error()), kTempoText);
    }
  }
  // Mode 1 raises the ceiling to 640, and the style's maximum lowers it again to 320. Once that
  // maximum is NaN, the 640 comes through unchanged.
  EXPECT_FLOAT_EQ(builder::catalog_planning_ceiling(wide, 1), 320.0f);
  wide.maximumBpm = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FLOAT_EQ(builder::catalog_planning_ceiling(wide, 1), 640.0f);
  EXPECT_FLOAT_EQ(builder::catalog_planning_ceiling(wide, 2), 160.0f);
}

TEST(CatalogScoreBuilder, RefusesInputsInOrderWithTheirPrefixes) {
  StyleManifest broken = style("pop");
  broken.id = "";
  const auto bad_manifest = build(chart({"C"}), broken);
  ASSERT_FALSE(bad_manifest.has_value());
  // Searching backwards from position 0 can only match at the start, so this is a prefix test.
  // Style failures carry the song prefix because the builder wraps their text as a song error,
  // while configuration errors below keep their own.
  EXPECT_EQ(message(bad_manifest.error()).rfind("guitar song: ", 0), 0u) << message(bad_manifest.error());

  GuitarConfig config = catalog_config();
  config.max_fret_span = 0;
  const auto bad_config = build(chart({"C"}), style("pop"), 0, config);
  ASSERT_FALSE(bad_config.has_value());
  EXPECT_EQ(message(bad_config.error()).rfind("guitar options: ", 0), 0u) << message(bad_config.error());

  auto controlled = chart({"C", "G"});
  controlled.schema_version = 3;
  // Unlike the silence in the earlier test, this Comping instruction cannot become a range, so the
  // builder refuses it when no lane is given.
  controlled.playback_instructions.push_back({0, kBar, 1, sequencer::InstructionPart::Comping});
  const auto needs_lane = build(controlled, style("pop"));
  ASSERT_FALSE(needs_lane.has_value());
  EXPECT_EQ(message(needs_lane.error()),
            "guitar control: guitar Hold/Shot/SuppressAttacks requires an explicit performed instruction adapter");
}

}  // namespace
}  // namespace qz::arranger
