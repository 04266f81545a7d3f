/*
 * Checks how lists of tick spans are normalised, clipped to a window, remapped through performance
 * spans and split by part. Spans are half-open, so 0 to 10 and 10 to 20 touch without overlapping.
 * Each test passes literal lists and compares whole results, so the order, merging and kind of the
 * output are all pinned. The error tests compare message texts, and some inputs are wrong in two
 * ways to fix which check comes first.
 */
#include "sequencer-core/timing/instructions.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace qz::sequencer {
namespace {

constexpr auto kBass = InstructionPart::Bass;
constexpr auto kDrums = InstructionPart::Drums;
constexpr auto kComping = InstructionPart::Comping;
using List = std::vector<PlaybackInstruction>;

// Returns an empty list after a failure, so the caller's comparison still runs instead of reading
// a missing value. EXPECT is needed because gtest's ASSERT macros only work in functions that
// return void.
List normalised(const List& in, Tick length) {
  const auto out = PlaybackInstructions::make(in, length);
  EXPECT_TRUE(out.has_value()) << (out ? "" : message(out.error()));
  return out ? out->items : List{};
}

TEST(PlaybackInstructions, NormalisesMergesAndOrders) {
  EXPECT_TRUE(normalised({}, 10).empty());
  EXPECT_EQ(normalised({{0, 10, 2, kBass}, {10, 20, 2, kBass}}, 20), (List{{0, 20, 2, kBass}}));
  // Merging works on the sorted list: the later span comes first here, and the two still join into
  // 0 to 20.
  EXPECT_EQ(normalised({{10, 20, 3, kBass}, {0, 10, 3, kBass}}, 20), (List{{0, 20, 3, kBass}}));
  EXPECT_EQ(normalised({{0, 10, 2, kBass}, {10, 20, 3, kBass}}, 20), (List{{0, 10, 2, kBass}, {10, 20, 3, kBass}}));
  // Touching spans of kind 1 stay two instructions, unlike kinds 2 and 3 above.
  EXPECT_EQ(normalised({{0, 10, 1, kBass}, {10, 20, 1, kBass}}, 20), (List{{0, 10, 1, kBass}, {10, 20, 1, kBass}}));
  // Ticks 5 to 10 are shared, which is allowed because the spans belong to different parts.
  EXPECT_EQ(normalised({{0, 10, 0, kBass}, {5, 15, 0, kDrums}}, 20), (List{{0, 10, 0, kBass}, {5, 15, 0, kDrums}}));
  // At the shared start 5 the drums span comes before the comping span, although the input has
  // them the other way round.
  EXPECT_EQ(normalised({{30, 40, 1, kBass}, {5, 9, 4, kComping}, {5, 8, 1, kDrums}, {0, 5, 5, kComping}}, 50),
            (List{{0, 5, 5, kComping}, {5, 8, 1, kDrums}, {5, 9, 4, kComping}, {30, 40, 1, kBass}}));
}

TEST(PlaybackInstructions, Errors) {
  // The order of checks is part of what is tested. A list of 65537 equal spans with length 0
  // reports the length; with length 10 it reports the count, not the overlap. An overlap names the
  // later start of the pair whatever the input order: 7 to 15 listed before 0 to 10 gives tick 7.
  const struct {
    List list;
    Tick length;
    const char* message;
  } cases[] = {
      {{}, 0, "playback instruction timeline must be nonempty"},
      {List(65537, PlaybackInstruction{0, 1, 0, kBass}), 0, "playback instruction timeline must be nonempty"},
      {List(65537, PlaybackInstruction{0, 1, 0, kBass}), 10, "playback instruction count exceeds 65536"},
      {{{0, 5, 0, kBass}, {5, 5, 0, kBass}}, 10, "instruction 1 has an empty, reversed, or out-of-bounds span"},
      {{{6, 5, 0, kBass}}, 10, "instruction 0 has an empty, reversed, or out-of-bounds span"},
      {{{0, 11, 0, kBass}}, 10, "instruction 0 has an empty, reversed, or out-of-bounds span"},
      {{{0, 10, 0, kBass}, {5, 15, 0, kBass}}, 20, "playback instructions overlap for Bass at tick 5"},
      {{{7, 15, 2, kComping}, {0, 10, 2, kComping}}, 20, "playback instructions overlap for Comping at tick 7"},
  };
  for (const auto& c : cases) {
    const auto out = PlaybackInstructions::make(c.list, c.length);
    ASSERT_FALSE(out.has_value()) << c.message;
    EXPECT_EQ(message(out.error()), c.message);
  }
  // No list above leads to this kind, so its text is checked on an error built by hand.
  EXPECT_EQ(message(InstructionError{InstructionErrorKind::ArithmeticOverflow}),
            "playback instruction tick arithmetic overflowed");
}

// Each sound runs from its start to 100 and is clipped to 40 to 80. A start before 40 turns kind 4
// into 2, and kinds 5 and 1 into 0, while 0, 2 and 3 stay. A start of exactly 40 is not a cut, so
// kind 1 survives there.
TEST(PlaybackInstruction, ClipToRemapsTheKindOfACutSound) {
  const struct {
    std::uint8_t kind;
    Tick start;
    std::uint8_t clipped_kind;
  } cases[] = {
      {4, 0, 2}, {5, 0, 0},  {1, 0, 0},  {0, 0, 0},  {2, 0, 2},
      {3, 0, 3}, {4, 50, 4}, {5, 50, 5}, {1, 40, 1},  // starting inside the range keeps the kind
  };
  for (const auto& c : cases) {
    const auto piece = PlaybackInstruction::clip_to({c.start, 100, c.kind, kDrums}, 40, 80, 0);
    ASSERT_TRUE(piece.has_value());
    // The outer value says that the arithmetic worked, the inner one that something of the sound
    // is left in the window.
    ASSERT_TRUE(piece->has_value());
    // Ticks are counted from the window's start: a start of 50 gives 10 to 40, a start of 0 gives
    // 0 to 40.
    EXPECT_EQ(**piece, (PlaybackInstruction{std::max<Tick>(c.start, 40) - 40, 40, c.clipped_kind, kDrums}));
  }
  // A sound ending at 40 has nothing inside a window that begins at 40: this is an empty result,
  // not an error.
  EXPECT_FALSE(PlaybackInstruction::clip_to({0, 40, 1, kBass}, 40, 80, 0)->has_value());
  // The last argument shifts the piece, and an end 40 ticks after a point 10 below the largest
  // tick does not fit.
  EXPECT_EQ(PlaybackInstruction::clip_to({0, 40, 1, kBass}, 0, 80, ~Tick{0} - 10).error().kind,
            InstructionErrorKind::ArithmeticOverflow);
}

TEST(PlaybackInstructions, Clip) {
  const List list{{0, 100, 4, kBass}, {50, 60, 1, kDrums}, {90, 95, 1, kDrums}};
  const auto clipped = PlaybackInstructions::clip(list, 100, 40, 80);
  ASSERT_TRUE(clipped.has_value());
  // The bass sound loses its start and becomes kind 2, the drum hit moves from 50 to 10, and the
  // one at 90 lies past the window and is dropped.
  EXPECT_EQ(clipped->items, (List{{0, 40, 2, kBass}, {10, 20, 1, kDrums}}));
  // In turn an empty range, a reversed one, and one that ends past the 100-tick source.
  for (const auto& [first, last] : {std::pair<Tick, Tick>{40, 40}, {50, 40}, {0, 101}}) {
    EXPECT_EQ(message(PlaybackInstructions::clip(list, 100, first, last).error()),
              "clip range is empty, reversed, or outside the source timeline");
  }
  // The list itself is validated first.
  EXPECT_EQ(message(PlaybackInstructions::clip(list, 0, 40, 40).error()),
            "playback instruction timeline must be nonempty");
}

TEST(PlaybackInstructions, RemapDuplicatesAndMergesAcrossSpans) {
  // A span holds the source range first, then the performance range: source 0 to 100 is played at
  // 0 and again at 100.
  const std::vector<PerformanceSpan> twice{{0, 100, 0, 100}, {0, 100, 100, 200}};
  const auto whole = PlaybackInstructions::remap(List{{0, 100, 2, kBass}}, 100, twice);
  ASSERT_TRUE(whole.has_value());
  // The copies at 0 to 100 and 100 to 200 touch and have kind 2, so they join.
  EXPECT_EQ(whole->items, (List{{0, 200, 2, kBass}}));

  const auto notes = PlaybackInstructions::remap(List{{10, 20, 1, kDrums}, {30, 40, 5, kBass}}, 100, twice);
  ASSERT_TRUE(notes.has_value());
  EXPECT_EQ(notes->items, (List{{10, 20, 1, kDrums}, {30, 40, 5, kBass}, {110, 120, 1, kDrums}, {130, 140, 5, kBass}}));

  // Playing the second half first cuts a held sound into its continuation.
  const std::vector<PerformanceSpan> swapped{{50, 100, 0, 50}, {0, 50, 50, 100}};
  const auto cut = PlaybackInstructions::remap(List{{40, 60, 4, kComping}}, 100, swapped);
  ASSERT_TRUE(cut.has_value());
  // Source 50 to 60 plays first, at 0 to 10, and becomes kind 2 because its start was cut off.
  // Source 40 to 50 plays at 90 to 100 and keeps kind 4, since only its end was cut.
  EXPECT_EQ(cut->items, (List{{0, 10, 2, kComping}, {90, 100, 4, kComping}}));
}

TEST(PlaybackInstructions, RemapErrors) {
  // A span of 10 to 10 on both sides reports its source range first. With a good source range, an
  // empty performance range is reported before the difference in length.
  const struct {
    std::vector<PerformanceSpan> spans;
    const char* message;
  } cases[] = {
      {{}, "instruction remapping needs 1..=65536 spans"},
      {{{0, 100, 1, 101}},
       "instruction remapping span 0: performance ranges must be nonempty, contiguous, and start at zero"},
      {{{0, 10, 0, 10}, {10, 10, 10, 10}}, "instruction remapping span 1: invalid source range"},
      {{{0, 101, 0, 101}}, "instruction remapping span 0: invalid source range"},
      {{{0, 10, 0, 10}, {0, 10, 10, 10}},
       "instruction remapping span 1: performance ranges must be nonempty, contiguous, and start at zero"},
      {{{0, 10, 0, 20}}, "instruction remapping span 0: range lengths differ"},
  };
  for (const auto& c : cases) {
    // The instruction list is empty, so the spans are checked even when there is nothing to remap.
    const auto out = PlaybackInstructions::remap(List{}, 100, c.spans);
    ASSERT_FALSE(out.has_value()) << c.message;
    EXPECT_EQ(message(out.error()), c.message);
  }
}

TEST(PlaybackInstructions, ByPartSplitsAPartOrderedList) {
  // Ordered by part and then by start, so the comping span at 0 follows the bass span at 6.
  const List list{{0, 5, 0, kBass}, {6, 9, 0, kBass}, {0, 5, 0, kComping}};
  const auto parts = PlaybackInstructions::by_part(list);
  EXPECT_EQ(parts[0].size(), 2u);
  // A part without instructions still has its slot, here drums at index 1.
  EXPECT_TRUE(parts[1].empty());
  ASSERT_EQ(parts[2].size(), 1u);
  EXPECT_EQ(parts[2][0].part, kComping);
}

}  // namespace
}  // namespace qz::sequencer
