// The styles without a catalog recipe take the pattern road: their bass
// pattern and drum pattern numbers choose the line and groove settings.
#include <gtest/gtest.h>

#include "arranger-core/bassline/lines/section_line.hpp"
#include "arranger-core/groove/generation/clocking.hpp"
#include "arranger-core/style/registry.hpp"
#include "sequencer-core/drums/drum_piece.hpp"

namespace qz::arranger {
namespace {

// Runs the styles that have no recipe through both generators on one chart, and checks ranges and
// order rather than exact notes, so retuning a pattern does not break it.
TEST(PatternRoad, CompatibilityStylesGiveBassLinesAndGrooves) {
  const BassChordChart chart{
      {SectionChords{{{"C", 0, 2}, {"Am7", 2, 4}, {"F/A", 4, 6}, {"G7", 6, 8}}, "Verse", 0, 8, 0}}, {}};
  std::size_t pattern_styles = 0;
  for (const StyleManifest& style : registry::compatibility_manifest_list()) {
    if (style.catalogRecipe) continue;
    ++pattern_styles;
    BassLineConfig config = bass_score::catalog_bass_pattern(style.engine.bass_pattern);
    // The clock is forced to 120 BPM so that the neutral pattern, which has no tempo of its own,
    // is also counted from a tempo: a two-second chord at density 1 gives 4 steps.
    config.clock_kind = 1;
    config.tempo = 120.0f;
    const auto line = line_section::generate_section_bass_line(chart, config);
    ASSERT_TRUE(line.has_value()) << style.id << ": " << message(line.error());
    EXPECT_FALSE(line->notes.empty()) << style.id;
    const int low = tuning::pitch_frequency_hz(config.tuning).midi_note;
    for (const BassLineNote& note : line->notes) {
      EXPECT_GE(note.position.pitch.midi_note, low) << style.id;
      // The line may span three octaves above the lower bound taken from the tuning.
      EXPECT_LE(note.position.pitch.midi_note, low + 36) << style.id;
      EXPECT_LT(note.start, note.end) << style.id;
      EXPECT_TRUE(note.level >= 0.0f && note.level <= 1.0f) << style.id;
    }

    GrooveSpec spec = drums::catalog_drum_pattern(style.engine.drum_pattern);
    spec.clock_kind = 1;
    spec.tempo = 120.0f;
    std::size_t hits = 0;
    for (std::size_t i = 0; i < chart.sections[0].chords.size(); ++i) {
      const auto groove = clocking::generate_groove_hits(chart.sections[0].chords[i], spec, std::string("Verse"), 0,
                                                         i == 0, std::pair{0.0f, 8.0f});
      ASSERT_TRUE(groove.has_value()) << style.id << ": " << message(groove.error());
      for (const GrooveHit& hit : groove->hits) {
        // Checked before the cast below, which needs a valid piece number.
        ASSERT_LT(hit.piece, sequencer::kDrumPieceCount);
        const auto key = sequencer::gm_note(static_cast<sequencer::DrumPiece>(hit.piece), 0);
        // 35 to 81 is the General MIDI percussion key range.
        EXPECT_TRUE(key >= 35 && key <= 81) << style.id;
        EXPECT_GE(hit.start, chart.sections[0].chords[i].start) << style.id;
        EXPECT_LT(hit.start, chart.sections[0].chords[i].end) << style.id;
      }
      // Hits are summed over the four chords, so a single chord may stay silent.
      hits += groove->hits.size();
    }
    EXPECT_GT(hits, 0u) << style.id;
  }
  // Keeps the test from passing on an empty loop if the styles without a recipe disappear.
  EXPECT_GE(pattern_styles, 5u);
}

}  // namespace
}  // namespace qz::arranger
