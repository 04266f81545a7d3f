/*
 * Pins how comping spans are joined into holds, which inputs are refused and with what exact text,
 * and how a guitar error is carried over into an accompaniment error. The merge cases run from one
 * table through a single loop.
 */
#include <gtest/gtest.h>

#include "arranger-core/model/errors.hpp"
#include "arranger-core/model/keyboard_part.hpp"

namespace qz::arranger {
namespace {

using sequencer::InstructionPart;
using sequencer::PlaybackInstruction;

PlaybackInstruction comping(std::uint64_t start, std::uint64_t end, std::uint8_t kind) {
  return {start, end, kind, InstructionPart::Comping};
}

TEST(HoldContinuationsTest, MergesContinuationsIntoTheirHold) {
  struct Case {
    const char* name;
    std::vector<PlaybackInstruction> spans;
    std::vector<PlaybackInstruction> merged;  // empty with an error
    const char* error;
  };
  const char* kNeeds = "A keyboard hold continuation needs its preceding chord.";
  // In the first row the hold ending at 100 takes the spans from 100 and 200 and ends at 300,
  // while the shot at 400 stays apart. A continuation at 101 misses the end at 100 by one tick and
  // is refused. The last two rows fail earlier, when the instruction list itself is built, so
  // their texts come from the sequencer.
  const Case cases[] = {
      {"two continuations extend one hold",
       {comping(0, 100, 1), comping(100, 200, 0), comping(200, 300, 0), comping(400, 500, 4)},
       {comping(0, 300, 1), comping(400, 500, 4)},
       nullptr},
      {"other parts between do not break the merge",
       {comping(0, 100, 1),
        {50, 150, 1, InstructionPart::Bass},
        {100, 120, 2, InstructionPart::Drums},
        comping(100, 200, 0)},
       {comping(0, 200, 1)},
       nullptr},
      {"given out of order", {comping(100, 200, 0), comping(0, 100, 1)}, {comping(0, 200, 1)}, nullptr},
      {"continuation first", {comping(0, 100, 0)}, {}, kNeeds},
      {"one tick after the chord ends", {comping(0, 100, 1), comping(101, 200, 0)}, {}, kNeeds},
      {"continuation of a shot", {comping(0, 100, 4), comping(100, 200, 0)}, {}, kNeeds},
      {"overlap",
       {comping(0, 100, 1), comping(50, 200, 4)},
       {},
       "playback instructions overlap for Comping at tick 50"},
      {"outside the length", {comping(0, 1001, 1)}, {}, "instruction 0 has an empty, reversed, or out-of-bounds span"},
  };
  for (const Case& c : cases) {
    // The source length of 1000 is what puts the last row's end of 1001 out of bounds.
    auto merged = KeyboardPart::check_hold_continuations(c.spans, 1000);
    if (c.error == nullptr) {
      // A failed assertion leaves the whole test, so the value is not read from an error, and the
      // rows after it do not run.
      ASSERT_TRUE(merged) << c.name << ": " << merged.error();
      EXPECT_EQ(*merged, c.merged) << c.name;
    } else {
      ASSERT_FALSE(merged) << c.name;
      EXPECT_EQ(merged.error(), c.error) << c.name;
    }
  }
}

TEST(GuitarCheckConversionTest, FailuresBecomeOptionErrors) {
  // The empty braces make a successful outcome, which must pass through as success.
  EXPECT_TRUE(AccompanimentError::from_guitar_error({}));
  const GuitarError error{GuitarError::Options{"capo must be 0..=12"}};
  auto converted = AccompanimentError::from_guitar_error(std::unexpected(error));
  ASSERT_FALSE(converted);
  EXPECT_EQ(converted.error().kind(), AccompanimentErrorKind::InvalidGenerationOptions);
  // The expected text is built from the guitar error's own message, so this pins the prefix and
  // not the guitar wording.
  EXPECT_EQ(message(converted.error()), "invalid generation options: " + message(error));
}

}  // namespace
}  // namespace qz::arranger
