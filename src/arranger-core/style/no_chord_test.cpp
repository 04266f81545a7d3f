/*
 * Checks the single-chord test on a table of symbol and quality pairs, then the sequence form on
 * empty, uniform and mixed input.
 */
#include "arranger-core/style/no_chord.hpp"

#include <gtest/gtest.h>

namespace qz::arranger {
namespace {

sequencer::SongChord chord(std::string symbol, sequencer::ChordQualityCode quality) {
  sequencer::SongChord c;
  c.symbol = std::move(symbol);
  c.quality = quality;
  return c;
}

TEST(NoChordTest, TextAndQualityAreBothRequired) {
  const auto label = sequencer::kLabelledChordCode;
  // The row with a no-break space shows that trimming covers more than ASCII blanks; the row with
  // quality 0 shows that the right text alone is not enough.
  const struct {
    const char* symbol;
    sequencer::ChordQualityCode quality;
    bool expected;
  } cases[] = {
      {"N.C.", label, true}, {" n.c. ", label, true}, {"\u00a0N.c.\t", label, true}, {"NC", label, false},
      {"N.C", label, false}, {"N.C.", 0, false},      {"N..C", label, false},        {"", label, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(chord::is_no_chord(chord(c.symbol, c.quality)), c.expected) << c.symbol;
  }
  EXPECT_TRUE(chord::all_no_chord({}));
  const sequencer::SongChord both[] = {chord("N.C.", label), chord("n.c.", label)};
  EXPECT_TRUE(chord::all_no_chord(both));
  // One ordinary chord is enough to turn the result false.
  const sequencer::SongChord mixed[] = {chord("N.C.", label), chord("C", 0)};
  EXPECT_FALSE(chord::all_no_chord(mixed));
}

}  // namespace
}  // namespace qz::arranger
