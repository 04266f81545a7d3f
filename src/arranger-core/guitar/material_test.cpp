#include "arranger-core/guitar/material.hpp"

#include <gtest/gtest.h>

namespace qz::arranger {
namespace {

// C (x32010) and G (320003) in standard tuning.
constexpr EntryFingering kC{{{0, 0}, {2, 3}, {2, 2}, {1, 0}, {2, 1}, {1, 0}}};
constexpr EntryTones kCTones{{{0, 0}, {1, 48}, {1, 52}, {1, 55}, {1, 60}, {1, 64}}};
constexpr EntryFingering kG{{{2, 3}, {2, 2}, {1, 0}, {1, 0}, {1, 0}, {2, 3}}};
constexpr EntryTones kGTones{{{1, 43}, {1, 47}, {1, 50}, {1, 55}, {1, 59}, {1, 67}}};

TEST(HandTransitionTest, CostOfChanges) {
  EXPECT_EQ(material::evaluate_stroke(kC, kCTones, kC, kCTones, 18, 8, 8), HandTransitionCost{});
  // Six string changes, lowest fret 1 to 2.
  EXPECT_EQ(material::evaluate_stroke(kC, kCTones, kG, kGTones, 18, 8, 8), (HandTransitionCost{18 + 48 + 8, 1, 6}));
  // One fretted string one fret higher: two changes, no shift of the lowest fret.
  EntryFingering moved = kC;
  moved[1].fret = 4;
  EntryTones moved_tones = kCTones;
  moved_tones[1].pitch = 49;
  EXPECT_EQ(material::evaluate_stroke(kC, kCTones, moved, moved_tones, 18, 8, 8), (HandTransitionCost{24, 0, 2}));
  // Open strings changing pitch only: no fretted change, no cost.
  EntryTones retuned = kCTones;
  retuned[5].pitch = 65;
  EXPECT_EQ(material::evaluate_stroke(kC, kCTones, kC, retuned, 18, 8, 8), HandTransitionCost{});
}

LaneSpan span(Tick start, Tick end, std::uint8_t kind) {
  return LaneSpan{start, end, kind, sequencer::InstructionPart::Comping};
}

TEST(SpanLookupTest, CoversAtAndRuns) {
  const std::vector<LaneSpan> lane{span(100, 200, 0), span(200, 300, 1), span(300, 400, 0), span(400, 450, 0),
                                   span(500, 600, 4)};
  EXPECT_FALSE(spans::span_at_tick(lane, 99).has_value());
  EXPECT_EQ(spans::span_at_tick(lane, 250)->start_tick, 200u);
  EXPECT_FALSE(spans::span_at_tick(lane, 470).has_value());
  const struct {
    Tick p;
    Tick q;
    bool covered;
  } cases[] = {
      {100, 150, false},                     // a continuation span admits no strum
      {50, 99, true},                        // a gap before a span starting at 100
      {50, 100, false},  {200, 299, true},   // a hold's own strike
      {200, 300, false}, {210, 220, false},  // inside the hold, not at its start
      {460, 499, true},  {500, 599, true},   // a shot
      {700, 800, true},                      // after every span
  };
  for (const auto& c : cases) EXPECT_EQ(spans::span_covers(lane, c.p, c.q), c.covered) << c.p << "-" << c.q;
  EXPECT_EQ(spans::contiguous_run_end(lane, 200), (spans::RunEnd{true, 450}));
  EXPECT_EQ(spans::contiguous_run_end(lane, 100), spans::RunEnd{});  // not a hold
  EXPECT_EQ(spans::contiguous_run_end(lane, 250), spans::RunEnd{});  // not a span start
}

}  // namespace
}  // namespace qz::arranger
