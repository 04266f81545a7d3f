/*
 * Checks the metric clock from validation upwards: time signatures and their tick lengths first,
 * then building a map, looking up ticks, walking bar pieces, slicing, cutting, remapping and
 * reducing a map to its significant points. The tests obtain maps through `build` or
 * `MeterMap::make`, and expected values are plain ticks worked out from the resolution; at 960
 * ticks per quarter a 4/4 bar is 3840 ticks and a 3/4 bar 2880. Error cases compare the complete
 * message text, so rewording a message breaks them.
 */
#include "rhythm-core/timing/entry/clock.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qz::rhythm {
namespace {

using namespace timeline_error;

constexpr TimeSignature k44{4, 4};
constexpr TimeSignature k34{3, 4};

// Takes a vector because a braced list of points cannot initialise the span that `make` expects.
// The expectation prints the error text before the map is moved out of the result.
MeterMap build(TimeSignature meter, std::uint16_t tpq, Tick length, std::vector<MeterPoint> points = {},
               Tick first_bar = 0) {
  auto map = MeterMap::make(meter, tpq, length, points, first_bar);
  EXPECT_TRUE(map.has_value()) << (map ? "" : message(map.error()));
  return std::move(*map);
}

// Covers both sides of each limit. 64 is a power of two but above the maximum, 3 is in range but
// not a power of two, and 0 needs a check of its own because it passes the usual bit test.
TEST(TimeSignature, ValidationMessages) {
  const struct {
    std::uint8_t numerator, denominator;
    const char* message;  // nullptr: accepted
  } cases[] = {
      {0, 3, "invalid song model: time-signature numerator 0 must be in 1..=32"},
      {33, 4, "invalid song model: time-signature numerator 33 must be in 1..=32"},
      {4, 3, "invalid song model: time-signature denominator 3 must be a power of two in 1..=32"},
      {4, 0, "invalid song model: time-signature denominator 0 must be a power of two in 1..=32"},
      {4, 64, "invalid song model: time-signature denominator 64 must be a power of two in 1..=32"},
      {1, 1, nullptr},
      {32, 32, nullptr},
      {7, 16, nullptr},
  };
  for (const auto& c : cases) {
    const auto meter = TimeSignature::make(c.numerator, c.denominator);
    if (c.message == nullptr) {
      ASSERT_TRUE(meter.has_value());
      EXPECT_EQ(*meter, (TimeSignature{c.numerator, c.denominator}));
    } else {
      ASSERT_FALSE(meter.has_value());
      EXPECT_EQ(message(meter.error()), c.message);
    }
  }
  EXPECT_EQ(debug_value(TimeSignature{7, 8}), "TimeSignature { numerator: 7, denominator: 8 }");
}

// A whole note at 960 ticks per quarter is 3840 ticks, so an eighth is 3840 / 8 = 480 and a 7/8
// bar 7 * 480 = 3360.
TEST(TimeSignature, TickLengthsAndResolutionErrors) {
  const auto lengths = TimeSignature::tick_lengths({7, 8}, 960);
  ASSERT_TRUE(lengths.has_value());
  EXPECT_EQ(lengths->beat_ticks, 480u);
  EXPECT_EQ(lengths->bar_ticks, 3360u);

  // 30 * 4 = 120 ticks per whole note, and 120 / 16 leaves a remainder of 8, so a sixteenth has no
  // whole tick length.
  const auto inexact = TimeSignature::tick_lengths({7, 16}, 30);
  ASSERT_FALSE(inexact.has_value());
  EXPECT_EQ(message(inexact.error()),
            "meter TimeSignature { numerator: 7, denominator: 16 } has fractional denominator-unit ticks at "
            "resolution 30");
  EXPECT_EQ(debug_value(inexact.error()),
            "InexactResolution { meter: TimeSignature { numerator: 7, denominator: 16 }, ticks_per_quarter: 30 }");
  EXPECT_EQ(message(TimeSignature::tick_lengths({4, 4}, 0).error()), "quarter-note resolution must be nonzero");
  // An invalid meter is reported before the resolution.
  EXPECT_EQ(message(TimeSignature::tick_lengths({0, 4}, 0).error()),
            "invalid time signature TimeSignature { numerator: 0, denominator: 4 }");
  // 32 * 4 = 128 divides by 16 exactly, giving 8 ticks per sixteenth.
  EXPECT_TRUE(TimeSignature::tick_lengths({7, 16}, 32).has_value());
}

// The rows sit on or next to bar lines, where an off-by-one would show. Tick 2879 is the last of a
// 2880-tick bar and 2880 opens bar 1; in 5/8 at resolution 24 a bar is 5 * 12 = 60 ticks, so tick
// 61 is bar 1, offset 1.
TEST(MeterMap, BarPositionsInSeveralMeters) {
  const struct {
    TimeSignature meter;
    std::uint16_t tpq;
    Tick tick, bar, offset, bar_ticks, beat_ticks;
  } cases[] = {
      {k34, 960, 2880, 1, 0, 2880, 960},     {k34, 960, 2879, 0, 2879, 2880, 960},
      {{7, 8}, 960, 3360, 1, 0, 3360, 480},  {{7, 8}, 960, 7000, 2, 280, 3360, 480},
      {{7, 16}, 960, 1680, 1, 0, 1680, 240}, {{7, 16}, 32, 56, 1, 0, 56, 8},
      {{5, 8}, 24, 61, 1, 1, 60, 12},        {{1, 1}, 24, 95, 0, 95, 96, 96},
  };
  for (const auto& c : cases) {
    // The length exceeds every tick in the table, so no lookup fails for being out of range.
    const MeterMap map = build(c.meter, c.tpq, 100000);
    const auto position = map.position_at(c.tick);
    ASSERT_TRUE(position.has_value());
    EXPECT_EQ(position->bar, c.bar) << c.tick;
    EXPECT_EQ(position->offset_ticks, c.offset) << c.tick;
    EXPECT_EQ(position->bar_ticks, c.bar_ticks);
    EXPECT_EQ(position->beat_ticks, c.beat_ticks);
    EXPECT_EQ(position->meter, c.meter);
  }
}

// Each row breaks one rule and is otherwise valid, so the expected message identifies the check
// that fired. The values sit at the limits: a point at 3840 on a 3840-tick timeline, or a phase of
// 2880 in a 2880-tick bar, is already too far.
TEST(MeterMap, BuildErrors) {
  const auto points_from = [](Tick first, std::size_t count) {
    std::vector<MeterPoint> points(count);
    // The other fields keep their defaults: 4/4, no groups, phase 0. At resolution 960 the points
    // are one bar apart.
    for (std::size_t i = 0; i < count; ++i) points[i].start_tick = first + i * 3840;
    return points;
  };
  const struct {
    const char* name;
    TimeSignature meter;
    std::uint16_t tpq;
    Tick length;
    std::vector<MeterPoint> points;
    const char* message;
  } cases[] = {
      {"zero length", k44, 960, 0, {}, "timeline length must be nonzero"},
      {"bad initial meter",
       {4, 5},
       960,
       10,
       {},
       "invalid time signature TimeSignature { numerator: 4, denominator: 5 }"},
      {"too many points", k44, 960, Tick{1} << 40, points_from(1, 65536), "meter-point count exceeds 65536"},
      {"point at length", k44, 960, 3840, {{{}, 3840, 0, k44}}, "meter point 0 must start before timeline end 3840"},
      {"same tick",
       k44,
       960,
       9000,
       {{{}, 10, 0, k44}, {{}, 10, 0, k34}},
       "meter points must have strictly increasing start ticks (point 1)"},
      {"point meter",
       k44,
       30,
       9000,
       {{{}, 0, 0, {7, 16}}},
       "meter TimeSignature { numerator: 7, denominator: 16 } has fractional denominator-unit ticks at resolution 30"},
      {"group sum",
       k44,
       960,
       9000,
       {{{2, 2}, 0, 0, {5, 8}}},
       "meter point 0 groups must be positive and sum to the numerator"},
      {"zero group",
       k44,
       960,
       9000,
       {{{5, 0}, 0, 0, {5, 8}}},
       "meter point 0 groups must be positive and sum to the numerator"},
      {"too many groups",
       k44,
       960,
       9000,
       {{{1, 1, 1}, 0, 0, {2, 4}}},
       "meter point 0 groups must be positive and sum to the numerator"},
      {"phase", k44, 960, 9000, {{{}, 0, 2880, k34}}, "meter point 0 phase 2880 must be less than bar length 2880"},
  };
  for (const auto& c : cases) {
    const auto map = MeterMap::make(c.meter, c.tpq, c.length, c.points, 0);
    ASSERT_FALSE(map.has_value()) << c.name;
    EXPECT_EQ(message(map.error()), c.message) << c.name;
  }
  // The limit counts segments, including the one at tick 0. 65536 points starting at tick 0 just
  // fit because the first replaces the initial segment; the failing row above starts at tick 1, so
  // the initial segment makes 65537.
  EXPECT_TRUE(MeterMap::make(k44, 960, Tick{1} << 40, points_from(0, 65536), 0).has_value());
  EXPECT_TRUE(MeterMap::make(k44, 960, 9000, std::vector<MeterPoint>{{{3, 2}, 0, 0, {5, 8}}}, 0).has_value());
  // The last tick's bar must fit 64 bits.
  EXPECT_TRUE(MeterMap::make(k44, 960, 3839, {}, ~Tick{0}).has_value());
  // The end tick needs an ordinal too. With length 3839 tick 3839 is still in the first bar, which
  // already has the largest ordinal; with length 3840 the end tick opens another bar and the
  // ordinal overflows.
  EXPECT_EQ(MeterMap::make(k44, 960, 3840, {}, ~Tick{0}).error(), TimelineError(ArithmeticOverflow{}));
}

// A point at tick 0 takes the place of the segment made from the initial meter, since two segments
// with the same start would break the strictly increasing order.
TEST(MeterMap, PointAtZeroReplacesTheInitialMeter) {
  const MeterMap plain = build(k44, 960, 10000);
  ASSERT_EQ(plain.segments().size(), 1u);
  EXPECT_EQ(plain.segments()[0].meter, k44);

  const MeterMap replaced = build(k44, 960, 10000, {{{}, 0, 0, k34}});
  ASSERT_EQ(replaced.segments().size(), 1u);
  EXPECT_EQ(replaced.position_at(0)->meter, k34);
  EXPECT_EQ(replaced.position_at(2880)->bar, 1u);
}

TEST(MeterMap, MidBarPointKeepsOrOpensTheBar) {
  const Tick mid_bar_3 = 3 * 3840 + 960;
  // The point lies 960 ticks into bar 3 and its phase is also 960 in the same meter, so bar 3
  // simply continues. Its remaining 2880 ticks end at 15360 = 4 * 3840, where bar 4 begins.
  const MeterMap same_grid = build(k44, 960, 40000, {{{}, mid_bar_3, 960, k44}});
  EXPECT_EQ(same_grid.segments()[1].first_bar, 3u);
  EXPECT_EQ(same_grid.position_at(mid_bar_3 + 2880)->bar, 4u);

  // Phase 0 disagrees with the 960 ticks already elapsed, so bar 3 is broken off and the point
  // opens bar 4.
  const MeterMap new_bar = build(k44, 960, 40000, {{{}, mid_bar_3, 0, k44}});
  EXPECT_EQ(new_bar.segments()[1].first_bar, 4u);
  // Same phase but another meter also opens the next bar.
  const MeterMap other_meter = build(k44, 960, 40000, {{{}, mid_bar_3, 960, k34}});
  EXPECT_EQ(other_meter.segments()[1].first_bar, 4u);
  // A point on a bar line starts the bar that begins there.
  const MeterMap on_line = build(k44, 960, 40000, {{{}, 2 * 3840, 0, k34}});
  EXPECT_EQ(on_line.segments()[1].first_bar, 2u);
}

// The end tick is a valid position although no bar piece starts there. A failed lookup reports the
// tick as both ends of the range, hence 11..11.
TEST(MeterMap, PositionAtTheEndAndPastIt) {
  const MeterMap map = build(k44, 24, 10);
  EXPECT_TRUE(map.position_at(10).has_value());
  EXPECT_EQ(message(map.position_at(11).error()), "range 11..11 is outside timeline 0..10");
  EXPECT_EQ(debug_value(map.position_at(11).error()), "InvalidRange { start: 11, end: 11, length_ticks: 10 }");
}

// Copies out plain ticks, so the result stays usable after the map is gone; the walker itself
// keeps a pointer to the map. The cap of 1000 pieces turns a walk that never ends into a failed
// comparison instead of a hang.
std::vector<std::array<Tick, 3>> walk(const MeterMap& map, Tick start, Tick end) {
  std::vector<std::array<Tick, 3>> pieces;  // start, end, bar
  BarPositions positions(map, start, end);
  while (auto piece = positions.next()) {
    pieces.push_back({piece->start_tick, piece->end_tick, piece->position.bar});
    if (pieces.size() > 1000) break;
  }
  return pieces;
}

TEST(BarPositions, WalksBarPiecesAcrossMeterChanges) {
  // A 3/4 point in the middle of bar 1 splits that bar into two pieces.
  const MeterMap map = build(k44, 960, 11520, {{{}, 5760, 0, k34}});
  using P = std::array<Tick, 3>;
  // The point at 5760 is 1920 ticks into bar 1. Its phase of 0 opens bar 2 there, and 2880-tick
  // bars follow up to 11520.
  EXPECT_EQ(walk(map, 0, 11520), (std::vector<P>{{0, 3840, 0}, {3840, 5760, 1}, {5760, 8640, 2}, {8640, 11520, 3}}));
  // A walk may start and end inside a bar: the first piece keeps the ordinal of the bar it starts
  // in and the last is clipped to the requested end.
  EXPECT_EQ(walk(map, 4000, 6000), (std::vector<P>{{4000, 5760, 1}, {5760, 6000, 2}}));
  EXPECT_TRUE(walk(map, 500, 500).empty());
}

// Neither an end beyond the timeline nor a reversed range is an error here, unlike in `slice` and
// `cut`. The walk from 3000 is clipped at 5000, and a start at or after the clipped end yields
// nothing.
TEST(BarPositions, RangesPastTheTimelineEndAtItsEnd) {
  const MeterMap map = build(k44, 960, 5000);
  using P = std::array<Tick, 3>;
  EXPECT_EQ(walk(map, 3000, 999999), (std::vector<P>{{3000, 3840, 0}, {3840, 5000, 1}}));
  EXPECT_TRUE(walk(map, 6000, 9000).empty());
  EXPECT_TRUE(walk(map, 4000, 100).empty());
}

TEST(MeterMap, Slices) {
  const MeterMap map = build(k44, 960, 20000, {{{}, 7680, 0, k34}});
  // An empty range inside the timeline is reported as a zero length, while a reversed one or one
  // past the end is reported as an invalid range.
  EXPECT_EQ(message(map.slice(100, 100).error()), "timeline length must be nonzero");
  EXPECT_EQ(message(map.slice(200, 100).error()), "range 200..100 is outside timeline 0..20000");
  EXPECT_EQ(message(map.slice(0, 20001).error()), "range 0..20001 is outside timeline 0..20000");

  // Tick 5000 lies 1160 ticks into bar 1, so the slice opens with that phase and keeps ordinal 1.
  // The 3/4 point moves from 7680 to 7680 - 5000 = 2680 and remains bar 2.
  const auto slice = map.slice(5000, 9000);
  ASSERT_TRUE(slice.has_value());
  EXPECT_EQ(slice->length_ticks(), 4000u);
  ASSERT_EQ(slice->segments().size(), 2u);
  EXPECT_EQ(slice->segments()[0].phase_ticks, 5000u - 3840u);
  EXPECT_EQ(slice->segments()[0].first_bar, 1u);
  EXPECT_EQ(slice->segments()[1].start_tick, 2680u);
  EXPECT_EQ(slice->segments()[1].meter, k34);
  EXPECT_EQ(slice->segments()[1].first_bar, 2u);
  EXPECT_EQ(slice->position_at(0)->offset_ticks, 1160u);
}

// Compares field by field so that a failure names the segment index. The derived beat and bar
// lengths are not compared, so this alone does not prove equal resolutions.
void expect_same_segments(const MeterMap& a, const MeterMap& b) {
  // The sizes must match before the loop indexes both maps. The assertion leaves only this helper;
  // the calling test goes on.
  ASSERT_EQ(a.segments().size(), b.segments().size());
  for (std::size_t i = 0; i < a.segments().size(); ++i) {
    const MeterSegment& x = a.segments()[i];
    const MeterSegment& y = b.segments()[i];
    EXPECT_EQ(x.start_tick, y.start_tick) << i;
    EXPECT_EQ(x.phase_ticks, y.phase_ticks) << i;
    EXPECT_EQ(x.meter, y.meter) << i;
    EXPECT_EQ(x.groups, y.groups) << i;
    EXPECT_EQ(x.first_bar, y.first_bar) << i;
  }
}

// A cut is read off the map's segments rather than built: it must equal the
// map `make` builds of the range's points, bars counted from the cut.
TEST(MeterMap, ACutIsTheMapOfItsRangeFromZero) {
  const MeterMap plain = build(k44, 960, 20000);
  const MeterMap changes =
      build(k44, 960, 30000,
            {{{}, 5760, 0, k34}, {{2, 1}, 9000, 300, k34}, {{}, 14400, 960, k44}, {{3, 2, 2}, 20000, 0, {7, 8}}});
  // Opens 480 ticks into a bar with ordinal 4, which separates the two things a cut does: it keeps
  // the phase and resets the ordinal to 0.
  const MeterMap opening_point = build(k44, 960, 12000, {{{2, 3}, 0, 480, {5, 8}}, {{}, 7000, 0, k44}}, 4);
  struct Case {
    const char* name;
    const MeterMap* map;
    Tick start;
    Tick end;
  };
  const Case cases[] = {
      {"whole plain", &plain, 0, 20000},
      {"plain off the bars", &plain, 1000, 5000},
      {"on a point", &changes, 5760, 12000},
      {"inside one segment", &changes, 6000, 7000},
      {"across every point", &changes, 100, 30000},
      {"mid-bar on the same grid", &changes, 14000, 21000},
      {"last segment to the end", &changes, 25000, 30000},
      {"opening point, first bar counted on", &opening_point, 0, 12000},
      {"opening point, off its phase", &opening_point, 333, 7001},
  };
  for (const Case& c : cases) {
    std::vector<MeterPoint> points;
    // Destination 0 puts the range's points on a timeline that begins at the cut, which is what
    // `make` needs to build the reference map.
    ASSERT_TRUE(c.map->append_range_points(c.start, c.end, 0, points).has_value()) << c.name;
    // Map equality includes the initial meter, so `make` gets the meter in force at the start of
    // the range, and the cut has to record the same one.
    const auto made =
        MeterMap::make(c.map->position_at(c.start)->meter, c.map->ticks_per_quarter(), c.end - c.start, points, 0);
    ASSERT_TRUE(made.has_value()) << c.name;
    const auto cut = c.map->cut(c.start, c.end);
    ASSERT_TRUE(cut.has_value()) << c.name;
    // This covers the whole map, including length and resolution; the segment comparison after it
    // shows where a difference lies.
    EXPECT_TRUE(*cut == *made) << c.name;
    expect_same_segments(*cut, *made);
    EXPECT_EQ(cut->position_at(0)->bar, 0u) << c.name;
    // Cutting inside a bar keeps the distance from its bar line: the plain map cut at 1000 starts
    // at offset 1000 of bar 0.
    EXPECT_EQ(cut->position_at(0)->offset_ticks, c.map->position_at(c.start)->offset_ticks) << c.name;
  }
  EXPECT_EQ(message(changes.cut(100, 100).error()), "timeline length must be nonzero");
  EXPECT_EQ(message(changes.cut(200, 100).error()), "range 200..100 is outside timeline 0..30000");
  EXPECT_EQ(message(changes.cut(0, 30001).error()), "range 0..30001 is outside timeline 0..30000");
}

// One span that plays the whole source in place must reproduce its segments, including the grouped
// 7/8 point and the 4/4 point with phase 300.
TEST(MeterMap, RemapOfTheWholeTimelineRebuildsTheMap) {
  const MeterMap map = build(
      {5, 8}, 960, 30000, {{{}, 0, 0, {5, 8}}, {{3, 4}, 2400, 0, {7, 8}}, {{}, 9000, 300, k44}, {{}, 20000, 0, k34}});
  const std::vector<PerformanceSpan> whole{{0, 30000, 0, 30000}};
  const auto remapped = map.remap(whole);
  ASSERT_TRUE(remapped.has_value()) << message(remapped.error());
  expect_same_segments(map, *remapped);
  EXPECT_TRUE(map.same_significant_points(*remapped));
}

TEST(MeterMap, RepeatedBarsCountOnAndAddNoPoints) {
  const MeterMap map = build(k44, 960, 4 * 3840);
  // Plays bars 1 and 2 twice. At the seam the source jumps from 11520 back to 3840, both bar lines
  // of the same meter, so the grid carries on and the bars count 0 to 3.
  const std::vector<PerformanceSpan> twice{{3840, 11520, 0, 7680}, {3840, 11520, 7680, 15360}};
  const auto performed = map.remap(twice);
  ASSERT_TRUE(performed.has_value());
  EXPECT_EQ(performed->length_ticks(), 15360u);
  using P = std::array<Tick, 3>;
  EXPECT_EQ(walk(*performed, 0, 15360),
            (std::vector<P>{{0, 3840, 0}, {3840, 7680, 1}, {7680, 11520, 2}, {11520, 15360, 3}}));
  EXPECT_TRUE(performed->significant_points().empty());
}

TEST(MeterMap, JunctionOffTheBarGridOpensANewBar) {
  // Playing half a bar, then a whole bar, restarts the bar count at the seam.
  const MeterMap map = build(k44, 960, 4 * 3840);
  // At the seam the performed bar is 1920 ticks old, but the source resumes at 3840, a bar line
  // with offset 0. The mismatch opens bar 1 at tick 1920 and makes the seam a significant point,
  // even though the meter stays 4/4.
  const std::vector<PerformanceSpan> spans{{0, 1920, 0, 1920}, {3840, 7680, 1920, 5760}};
  const auto performed = map.remap(spans);
  ASSERT_TRUE(performed.has_value());
  using P = std::array<Tick, 3>;
  EXPECT_EQ(walk(*performed, 0, 5760), (std::vector<P>{{0, 1920, 0}, {1920, 5760, 1}}));
  const auto significant = performed->significant_points();
  ASSERT_EQ(significant.size(), 1u);
  EXPECT_EQ(significant[0].start_tick, 1920u);
}

// Spans must be nonempty, lie within the source, follow each other from performance tick 0 without
// gaps, and keep their length. The index in a message is that of the offending span: with a gap
// between 10 and 11 it is 1, the later span.
TEST(MeterMap, RemapErrors) {
  const MeterMap map = build(k44, 960, 1000);
  const struct {
    std::vector<PerformanceSpan> spans;
    const char* message;
  } cases[] = {
      {{}, "remapping needs 1..=65536 spans"},
      {{{500, 400, 0, 100}}, "range 500..400 is outside timeline 0..1000"},
      {{{0, 1001, 0, 1001}}, "range 0..1001 is outside timeline 0..1000"},
      {{{5, 5, 0, 0}}, "remapping span 0: source and performance spans must be nonempty"},
      {{{0, 10, 1, 11}}, "remapping span 0: performance spans must be contiguous and start at zero"},
      {{{0, 10, 0, 10}, {0, 10, 11, 21}}, "remapping span 1: performance spans must be contiguous and start at zero"},
      {{{0, 10, 0, 11}}, "remapping span 0: source and performance lengths must match"},
  };
  for (const auto& c : cases) {
    const auto remapped = map.remap(c.spans);
    ASSERT_FALSE(remapped.has_value()) << c.message;
    EXPECT_EQ(message(remapped.error()), c.message);
  }
  // Index 3 is the row with the empty span 5..5, so inserting rows before it changes what this
  // checks.
  EXPECT_EQ(debug_value(map.remap(cases[3].spans).error()),
            "InvalidSpan { index: 0, reason: \"source and performance spans must be nonempty\" }");
}

TEST(MeterMap, SignificantPoints) {
  // A point at tick 0 that restates the initial meter adds nothing and is dropped.
  EXPECT_TRUE(build(k44, 960, 10000, {{{}, 0, 0, k44}}).significant_points().empty());
  // The 5/8 point at 0 counts because the initial meter is 4/4. The one at 2400, one bar later,
  // changes only the grouping and still counts; the one at 4800 repeats meter and grouping on a
  // bar line and is left out.
  const MeterMap grouped =
      build(k44, 960, 10000, {{{}, 0, 0, {5, 8}}, {{3, 2}, 2400, 0, {5, 8}}, {{3, 2}, 4800, 0, {5, 8}}});
  const auto points = grouped.significant_points();
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0], (MeterPoint{{}, 0, 0, {5, 8}}));
  EXPECT_EQ(points[1], (MeterPoint{{3, 2}, 2400, 0, {5, 8}}));
  // Maps that agree on every meter still differ here when their beat grouping differs.
  EXPECT_FALSE(grouped.same_significant_points(build(k44, 960, 10000, {{{}, 0, 0, {5, 8}}})));
}

}  // namespace
}  // namespace qz::rhythm
