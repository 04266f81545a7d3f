/*
 * Runs ChartMeter::from_written over two tables, one of accepted meters and one of refusals, and
 * compares whole results or exact message text. The accepted rows cover all fourteen policy
 * meters, some under both feels or with an authored grouping. A last test formats the error kinds
 * that from_written does not return itself.
 */
#include "rhythm-core/timing/chart_meter.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace qz::rhythm {
namespace {

using Groups = std::vector<std::uint8_t>;
using Pulses = std::vector<ChartPulse>;
constexpr auto kEven = ChartFeel::EvenEighths;
constexpr auto kTriplet = ChartFeel::Triplet;

// Each row gives the meter, feel, authored grouping and expected groups, then pulses as start,
// end, nominal length and nominal meter. At 960 ticks per quarter an eighth is 480, so 7/8 grouped
// 3+4 splits at 3 * 480 = 1440 and ends at 3360. The nominal length differs from the span only for
// triplet 6/8, 9/8 and 12/8.
TEST(ChartMeter, PulsesOfThePolicyMeters) {
  const struct {
    std::uint8_t n, d;
    ChartFeel feel;
    Groups authored, groups;
    Pulses pulses;
  } cases[] = {
      {4, 4, kEven, {}, {}, {{0, 3840, 3840, 4, 4}}},
      {2, 2, kTriplet, {}, {}, {{0, 3840, 3840, 4, 4}}},
      {3, 2, kEven, {}, {}, {{0, 2880, 2880, 3, 4}, {2880, 5760, 2880, 3, 4}}},
      {2, 4, kEven, {}, {}, {{0, 1920, 1920, 2, 4}}},
      {3, 4, kTriplet, {}, {}, {{0, 2880, 2880, 3, 4}}},
      {5, 4, kTriplet, {}, {3, 2}, {{0, 2880, 2880, 3, 4}, {2880, 4800, 1920, 2, 4}}},
      {5, 8, kEven, {2, 3}, {2, 3}, {{0, 2400, 2400, 5, 8}}},
      {3, 8, kEven, {}, {}, {{0, 1440, 1440, 3, 8}}},
      {5, 8, kEven, {}, {3, 2}, {{0, 2400, 2400, 5, 8}}},
      {5, 4, kEven, {2, 3}, {2, 3}, {{0, 1920, 1920, 2, 4}, {1920, 4800, 2880, 3, 4}}},
      {7, 4, kTriplet, {}, {4, 3}, {{0, 3840, 3840, 4, 4}, {3840, 6720, 2880, 3, 4}}},
      {6, 4, kEven, {}, {}, {{0, 2880, 2880, 3, 4}, {2880, 5760, 2880, 3, 4}}},
      {6, 8, kEven, {}, {}, {{0, 2880, 2880, 3, 4}}},
      {6, 8, kTriplet, {}, {}, {{0, 2880, 1920, 2, 4}}},
      {7, 8, kEven, {3, 4}, {3, 4}, {{0, 1440, 1440, 3, 8}, {1440, 3360, 1920, 2, 4}}},
      {7, 8, kEven, {}, {4, 3}, {{0, 1920, 1920, 2, 4}, {1920, 3360, 1440, 3, 8}}},
      {9, 8, kTriplet, {}, {}, {{0, 4320, 2880, 3, 4}}},
      {12, 8, kTriplet, {}, {}, {{0, 5760, 3840, 4, 4}}},
      {12, 8, kEven, {}, {}, {{0, 2880, 2880, 3, 4}, {2880, 5760, 2880, 3, 4}}},
  };
  for (const auto& c : cases) {
    const auto meter = ChartMeter::from_written(c.n, c.d, 960, c.authored, 1, c.feel);
    // The streamed text is evaluated only when the assertion fails, so error() is not read from a
    // meter that was built.
    ASSERT_TRUE(meter.has_value()) << int(c.n) << "/" << int(c.d) << ": " << message(meter.error());
    EXPECT_EQ(meter->groups, c.groups) << int(c.n) << "/" << int(c.d);
    EXPECT_EQ(meter->pulses, c.pulses) << int(c.n) << "/" << int(c.d);
    // The pulses must fill the bar, so the last one ends where the bar does.
    EXPECT_EQ(meter->bar_ticks, c.pulses.back().end_tick);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(meter->written, (TimeSignature{c.n, c.d}));
    EXPECT_EQ(meter->feel, c.feel);
    EXPECT_EQ(meter->revision, 1u);
  }
}

// Some rows are wrong in several ways to pin the order of checks. The 8/8 row also has zero
// resolution and a bad grouping, yet the revision is reported. The 4/8 row at one tick per quarter
// is inexact too, yet the policy error wins. The grouping 3, 2, 0 adds up to 5 but is refused
// because it has three entries, and 2, 5 adds up to 7 but is not a 4+3 split.
TEST(ChartMeter, Refusals) {
  const struct {
    std::uint8_t n, d;
    std::uint16_t tpq;
    Groups authored;
    std::uint32_t revision;
    ChartFeel feel;
    const char* message;
  } cases[] = {
      {4, 4, 960, {}, 2, kEven, "unsupported published chart-meter revision 2"},
      {8, 8, 0, {9}, 2, kTriplet, "unsupported published chart-meter revision 2"},
      {8,
       8,
       960,
       {},
       1,
       kEven,
       "this written meter is outside the published fourteen-meter policy: TimeSignature { numerator: 8, denominator: "
       "8 }"},
      {10,
       8,
       960,
       {},
       1,
       kEven,
       "this written meter is outside the published fourteen-meter policy: TimeSignature { numerator: 10, denominator: "
       "8 }"},
      {4,
       2,
       960,
       {},
       1,
       kEven,
       "this written meter is outside the published fourteen-meter policy: TimeSignature { numerator: 4, denominator: "
       "2 }"},
      {4,
       8,
       1,
       {},
       1,
       kEven,
       "this written meter is outside the published fourteen-meter policy: TimeSignature { numerator: 4, denominator: "
       "8 }"},
      {3, 8, 1, {}, 1, kEven, "tick resolution cannot represent this written meter exactly"},
      {4, 4, 0, {}, 1, kEven, "tick resolution cannot represent this written meter exactly"},
      {5,
       8,
       960,
       {},
       1,
       kTriplet,
       "the declared style pulse Triplet cannot play written meter TimeSignature { numerator: 5, denominator: 8 }"},
      {3,
       8,
       960,
       {},
       1,
       kTriplet,
       "the declared style pulse Triplet cannot play written meter TimeSignature { numerator: 3, denominator: 8 }"},
      {7,
       8,
       960,
       {},
       1,
       kTriplet,
       "the declared style pulse Triplet cannot play written meter TimeSignature { numerator: 7, denominator: 8 }"},
      {9,
       8,
       960,
       {},
       1,
       kEven,
       "the declared style pulse EvenEighths cannot play written meter TimeSignature { numerator: 9, denominator: 8 }"},
      {7, 4, 960, {2, 5}, 1, kEven, "authored grouping is not an allowed division of this written meter"},
      {5, 4, 960, {3, 2, 0}, 1, kEven, "authored grouping is not an allowed division of this written meter"},
      {4, 4, 960, {2, 2}, 1, kEven, "authored grouping is not an allowed division of this written meter"},
  };
  for (const auto& c : cases) {
    const auto meter = ChartMeter::from_written(c.n, c.d, c.tpq, c.authored, c.revision, c.feel);
    // The expected text is printed to identify the failing row.
    ASSERT_FALSE(meter.has_value()) << c.message;
    EXPECT_EQ(message(meter.error()), c.message);
  }
  // The smallest resolution that fits 3/8: two ticks per quarter make 8 per whole note, so an
  // eighth is exactly one tick. The table above refuses the same meter at one tick per quarter.
  EXPECT_TRUE(ChartMeter::from_written(3, 8, 2, {}, 1, kEven).has_value());
}

// These errors are built by hand in field order: kind, revision, meter, feel, tick, measure
// length. Fields left out keep their defaults, which is enough where the text uses the kind alone.
TEST(ChartMeter, CompositionMessages) {
  EXPECT_EQ(message({ChartMeterErrorKind::TickOutsideMeasure, 0, {}, kEven, 4000, 3840}),
            "tick 4000 is outside the prepared composition measure of 3840 ticks");
  EXPECT_EQ(message({ChartMeterErrorKind::TickNotOnGrid, 0, {}, kEven, 7}),
            "composition tick 7 is not exact on the written tick grid");
  EXPECT_EQ(message({ChartMeterErrorKind::EmptySpan}), "composition span is empty or reversed");
  EXPECT_EQ(message({ChartMeterErrorKind::SpanCollapses}),
            "composition span collapses on the chosen written tick grid");
}

}  // namespace
}  // namespace qz::rhythm
