// Every built-in style composed over the same small charts: properties that
// must hold for all of them, and determinism.
#include <gtest/gtest.h>

#include "arranger-core/accompaniment/generate/engine/catalog_composition/bass.hpp"
#include "arranger-core/accompaniment/generate/engine/catalog_composition/score.hpp"
#include "arranger-core/accompaniment/generate/engine/test_charts.hpp"
#include "arranger-core/style/registry.hpp"
#include "sequencer-core/drums/drum_piece.hpp"

namespace qz::arranger {
namespace {

using testing::chart;

// Eight bars of a chart with a slash chord, a no-chord bar, two chords in
// one bar and a second section of another kind.
sequencer::Song mixed_chart(std::uint8_t numerator, std::uint8_t denominator) {
  // The product is taken before the division, in 64-bit arithmetic, so a 5/8 bar comes out
  // exactly: 4 * 480 * 5 / 8 = 1200 ticks, against 1920 in 4/4 and 1680 in 7/8.
  const Tick bar = 4ull * 480 * numerator / denominator;
  // The second half-bar chord takes bar - bar / 2, so the pair adds up to a full bar even if bar
  // is odd. The no-chord entry is number 5 counted from zero, the "c5" that the bass check below
  // looks for; a chord added ahead of it would shift that number.
  auto song = chart(numerator, denominator, 480, 8 * bar,
                    {{"C", 0, bar},
                     {"Am7", bar, bar},
                     {"F/A", 2 * bar, bar},
                     {"G7", 3 * bar, bar / 2},
                     {"E7", 3 * bar + bar / 2, bar - bar / 2},
                     {"N.C.", 4 * bar, bar},
                     {"Dm7b5", 5 * bar, bar},
                     {"G7", 6 * bar, bar},
                     {"Cmaj7", 7 * bar, bar}});
  // The first section is cut back to end at bar 4, the tick where the section pushed next begins,
  // so the two meet without overlapping.
  song.sections.front().end_tick = 4 * bar;
  song.sections.push_back({"B", "Chorus", 4 * bar, 8 * bar, 1.0f, 4});
  return song;
}

struct Composed {
  std::vector<PartEvent> drums;
  std::vector<PartEvent> bass;
};

// The checks are EXPECT because ASSERT cannot return from a function that yields a value. The
// streamed error() is evaluated only after a failed check, so it is not read from a result that
// holds a part. A failed part comes back as an empty vector, which lets the caller carry on.
Composed compose(const sequencer::Song& song, const StyleManifest& style, const GenerationOptions& options) {
  auto drums = catalog_composition::compose_catalog_drum_part(song, style, options);
  auto bass = catalog_composition::compose_catalog_bass_part(song, style, options);
  EXPECT_TRUE(drums.has_value()) << style.id << ": " << message(drums.error());
  EXPECT_TRUE(bass.has_value()) << style.id << ": " << message(bass.error());
  return {drums.value_or(std::vector<PartEvent>{}), bass.value_or(std::vector<PartEvent>{})};
}

TEST(CatalogStyles, EveryStyleGivesPlayableDrumsAndBassInEveryMeter) {
  const std::pair<std::uint8_t, std::uint8_t> meters[] = {{4, 4}, {3, 4}, {6, 8}, {5, 8}, {2, 4}, {7, 8}};
  GenerationOptions options;
  for (const auto& [numerator, denominator] : meters) {
    const auto song = mixed_chart(numerator, denominator);
    for (const StyleManifest& style : registry::builtin_manifests()) {
      const Composed parts = compose(song, style, options);
      const std::string where = style.id + " in " + std::to_string(numerator) + "/" + std::to_string(denominator);
      EXPECT_FALSE(parts.drums.empty()) << where;
      EXPECT_FALSE(parts.bass.empty()) << where;
      Tick previous = 0;
      for (const PartEvent& e : parts.drums) {
        // Stops the test before an out-of-range role is cast to DrumPiece on the next line.
        ASSERT_LT(e.role, sequencer::kDrumPieceCount) << where;
        const std::uint8_t key = sequencer::gm_note(static_cast<sequencer::DrumPiece>(e.role), e.articulation);
        EXPECT_TRUE(key >= 35 && key <= 81) << where << " key " << int{key};
        EXPECT_TRUE(e.velocity >= 1 && e.velocity <= 127) << where;
        EXPECT_GE(e.length, 1u) << where;
        EXPECT_LE(e.start + e.length, song.length_ticks) << where;
        // Equal starts are allowed here, because several pieces may be struck on one tick.
        EXPECT_GE(e.start, previous) << where;
        EXPECT_FALSE(e.pitch.has_value()) << where;
        previous = e.start;
      }
      previous = 0;
      for (const PartEvent& e : parts.bass) {
        ASSERT_TRUE(e.pitch.has_value()) << where;
        EXPECT_TRUE(*e.pitch >= 28 && *e.pitch <= 55) << where << " pitch " << int{*e.pitch};
        EXPECT_TRUE(e.velocity >= 1 && e.velocity <= 127) << where;
        EXPECT_GE(e.length, 1u) << where;
        EXPECT_LE(e.start + e.length, song.length_ticks) << where;
        // Bass starts must rise strictly: a second note at tick 480 fails. The added 1 lets an
        // opening note at tick 0 pass against the initial previous of 0.
        EXPECT_GT(e.start + (e.start == 0 ? 1 : 0), previous) << where;
        EXPECT_NE(e.chord_id, "c5") << where << ": a note on the no-chord bar";
        previous = e.start;
      }
    }
  }
}

TEST(CatalogStyles, SameSeedSameEventsAndOtherSeedsVary) {
  const auto song = mixed_chart(4, 4);
  GenerationOptions first;
  GenerationOptions other = first;
  other.base_seed = 2;
  std::size_t varied_drums = 0;
  std::size_t varied_bass = 0;
  for (const StyleManifest& style : registry::builtin_manifests()) {
    const Composed a = compose(song, style, first);
    // Composing the same input twice in a row shows up state carried over from one call to the
    // next.
    const Composed b = compose(song, style, first);
    EXPECT_EQ(a.drums, b.drums) << style.id;
    EXPECT_EQ(a.bass, b.bass) << style.id;
    const Composed c = compose(song, style, other);
    // A style counts once, however many of its events differ.
    varied_drums += a.drums != c.drums ? 1 : 0;
    varied_bass += a.bass != c.bass ? 1 : 0;
  }
  // Embellishment hits and closing notes are drawn from the seed in every
  // style; only the placement may happen to coincide.
  EXPECT_GE(varied_drums, 40u);
  EXPECT_GE(varied_bass, 40u);
}

TEST(CatalogStyles, ChartSourceClocksComposeEveryStyle) {
  auto song = mixed_chart(5, 8);
  song.schema_version = 3;
  song.meter_points = {rhythm::MeterPoint{{2, 3}, 0, 0, {5, 8}}};
  // The clock is built after the schema version and meter point are set, since it is composed from
  // the song; the one clock then serves both parts of every style.
  const auto clock = composition::compose_chart_source(song, 1, 0, true);
  ASSERT_TRUE(clock.has_value()) << message(clock.error());
  for (const StyleManifest& style : registry::builtin_manifests()) {
    const auto drums = catalog_composition::compose_catalog_score(song, style, {}, *clock);
    const auto bass = catalog_composition::compose_catalog_bass(song, style, {}, *clock);
    ASSERT_TRUE(drums.has_value() && bass.has_value()) << style.id;
    for (const PartEvent& e : *bass) EXPECT_TRUE(*e.pitch >= 28 && *e.pitch <= 55) << style.id;
    for (const PartEvent& e : *drums) EXPECT_LE(e.start + e.length, song.length_ticks) << style.id;
  }
}

}  // namespace
}  // namespace qz::arranger
