/*
 * Checks the swing maps against values worked out by hand, then against two independent
 * yardsticks. The integer forms are compared with a plain 128-bit reference on units around the
 * width where the code changes arithmetic, and MeterSwing is compared with swing_ticks_in_meter
 * over a grid of feels, resolutions and meters. Other tests pin the order of the checks, the error
 * messages, and what happens at the top of the tick range.
 */
#include "rhythm-core/feel/groove.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace qz::rhythm {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Feel, SwingMapAndInverse) {
  // Each row is used both ways, forward and inverse. For ratio 2 the long share is 2/3, so 1.25 is
  // halfway through the first half of unit 1 and lands at 1 + 0.5 * 2/3 = 1 + 1/3.
  const struct {
    Feel feel;
    double straight, swung;
  } cases[] = {
      {Feel::swing(1.0f), 0.25, 0.25},
      {Feel::swing(1.0f), 0.75, 0.75},
      {Feel::swing(3.0f), 0.5, 0.75},
      {Feel::swing(3.0f), 0.75, 0.875},
      {Feel::triplet(), 0.5, 2.0 / 3.0},
      {Feel::straight(), 2.3, 2.3},
      {Feel::swing(2.0f), 1.25, 1.0 + 1.0 / 3.0},
      {Feel::swing(3.0f), -0.5, -0.25},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(*Feel::swing_fraction(c.feel, c.straight), c.swung, 1e-12) << c.straight;
    EXPECT_NEAR(*Feel::unswing_fraction(c.feel, c.swung), c.straight, 1e-12) << c.swung;
  }
}

// Several calls break more than one rule at once, so the error that comes back shows which check
// ran first.
TEST(Feel, ChecksRunInOrder) {
  // One value below the range, one above it, and a NaN.
  for (const float bad : {0.5f, 3.5f, std::numeric_limits<float>::quiet_NaN()}) {
    EXPECT_EQ(Feel::swing_fraction(Feel::swing(bad), kNaN).error(), RhythmError::InvalidSwingRatio);
    EXPECT_EQ(Feel::unswing_fraction(Feel::swing(bad), 0.0).error(), RhythmError::InvalidSwingRatio);
    EXPECT_EQ(Feel::apply_in_meter(Feel::swing(bad), kNaN, {0, 3}, false).error(), RhythmError::InvalidSwingRatio);
    EXPECT_EQ(Feel::swing_ticks(Feel::swing(bad), 0, 0).error(), RhythmError::InvalidSwingRatio);
    EXPECT_EQ(Feel::swing_ticks_in_meter(Feel::swing(bad), 0, 0, {0, 3}).error(), RhythmError::InvalidSwingRatio);
  }
  EXPECT_EQ(message(RhythmError::InvalidSwingRatio), "swing ratio must be finite and in 1..=3");
  EXPECT_EQ(Feel::swing_fraction(Feel::straight(), kNaN).error(), RhythmError::NonFiniteBeatPosition);
  EXPECT_EQ(message(RhythmError::NonFiniteBeatPosition), "beat position must be finite");
  // The meter has too many units and the position is NaN; the meter is reported.
  EXPECT_EQ(Feel::apply_in_meter(Feel::triplet(), kNaN, {33, 4}, false).error(), RhythmError::InvalidMeter);
  // 12 is not a power of two: 12 & 11 is 8.
  EXPECT_EQ(Feel::apply_in_meter(Feel::triplet(), 1.0, {4, 12}, false).error(), RhythmError::InvalidMeter);
  EXPECT_EQ(message(RhythmError::InvalidMeter),
            "meter must have 1..=32 units and a supported power-of-two denominator");
  EXPECT_EQ(Feel::apply_in_meter(Feel::triplet(), kNaN, {4, 4}, false).error(), RhythmError::NonFiniteBeatPosition);
}

TEST(Feel, MeterAwareForms) {
  const Feel triplet = Feel::triplet();
  EXPECT_NEAR(*Feel::apply_in_meter(triplet, 1.5, {4, 4}, false), 1.0 + 2.0 / 3.0, 1e-12);
  EXPECT_NEAR(*Feel::apply_in_meter(triplet, 1.0 + 2.0 / 3.0, {4, 4}, true), 1.5, 1e-12);
  // 2/2 swings within half notes, 4/8 within eighths.
  EXPECT_NEAR(*Feel::apply_in_meter(triplet, 1.0, {2, 2}, false), 4.0 / 3.0, 1e-12);
  // 4/8 is not compound, since 4 is not a multiple of 3, so it swings.
  EXPECT_NEAR(*Feel::apply_in_meter(triplet, 0.25, {4, 8}, false), 1.0 / 3.0, 1e-12);
  // Bars after the first keep their own grid (5/4: bar of 5 quarters).
  EXPECT_NEAR(*Feel::apply_in_meter(triplet, 5.5, {5, 4}, false), 5.0 + 2.0 / 3.0, 1e-12);
  // 1.5 quarters, or tick 1440 at 960, would move in 4/4. Here the input comes back untouched, so
  // exact equality is fair.
  for (const Meter compound : {Meter{6, 8}, Meter{3, 8}, Meter{12, 8}, Meter{6, 16}}) {
    EXPECT_EQ(*Feel::apply_in_meter(triplet, 1.5, compound, false), 1.5);
    EXPECT_EQ(*Feel::swing_ticks_in_meter(triplet, 1440, 960, compound), 1440u);
  }
}

TEST(Feel, IntegerTicks) {
  // In the row for tick 360 of 480 at ratio 3, the tick is past the midpoint: (720 - 480) *
  // 1,000,000 + 480 * 3,000,000 = 1,680,000,000, and dividing by 4,000,000 gives 420.
  const struct {
    Feel feel;
    std::uint64_t tick, unit, expected;
  } cases[] = {
      {Feel::triplet(), 48, 96, 64},
      {Feel::triplet(), 96 + 48, 96, 96 + 64},
      {Feel::straight(), 47, 96, 47},
      {Feel::straight(), 12345, 96, 12345},
      {Feel::swing(2.0f), 240, 480, 320},
      {Feel::swing(3.0f), 240, 480, 360},
      {Feel::swing(3.0f), 360, 480, 420},
      {Feel::swing(3.0f), 1, 2, 1},
      // The offset stays inside its unit.
      {Feel::swing(3.0f), 2, 3, 2},
      {Feel::triplet(), 1, 1, 1},
      {Feel::swing(1.0f), 7, 10, 7},
      // Saturates at the top of the range.
      {Feel::triplet(), ~std::uint64_t{0}, std::uint64_t{3} << 62, ~std::uint64_t{0}},
  };
  for (const auto& c : cases) {
    const auto swung = Feel::swing_ticks(c.feel, c.tick, c.unit);
    ASSERT_TRUE(swung.has_value());
    EXPECT_EQ(*swung, c.expected) << c.tick << " in " << c.unit;
  }
  // At h = 96 the rounded quotient is 388,000,000 / 4,000,000 = 97, so it is the bound of unit - 1
  // that keeps the last tick inside.
  for (std::uint64_t h = 0; h < 97; ++h) {
    EXPECT_LT(*Feel::swing_ticks(Feel::swing(3.0f), h, 97), 97u);
  }
  EXPECT_EQ(Feel::swing_ticks(Feel::straight(), 5, 0).error(), RhythmError::InvalidTickResolution);
  EXPECT_EQ(*Feel::swing_ticks_in_meter(Feel::triplet(), 960 + 480, 960, {4, 4}), 960u + 640u);
  EXPECT_EQ(*Feel::swing_ticks_in_meter(Feel::triplet(), 240, 960, {4, 8}), 320u);
  // 10 ticks per quarter make 40 per whole note, which 32 does not divide.
  EXPECT_EQ(Feel::swing_ticks_in_meter(Feel::triplet(), 0, 10, {4, 32}).error(), RhythmError::InvalidTickResolution);
  EXPECT_EQ(message(RhythmError::InvalidTickResolution),
            "tick resolution must be nonzero, represent the meter exactly, and fit mapped positions in u64");
  EXPECT_EQ(Feel::swing_ticks_in_meter(Feel::triplet(), 0, 0, {4, 4}).error(), RhythmError::InvalidTickResolution);
  // Units longer than the tick range (4T = 2^65 in 4/1) still map exactly; only
  // a mapped position past the range is refused.
  const std::uint64_t huge = std::uint64_t{1} << 63;
  EXPECT_EQ(*Feel::swing_ticks_in_meter(Feel::straight(), 12345, huge, {4, 1}), 12345u);
  // The unit is 2^65 ticks, so this tick lies in its first half and is scaled by 4/3: 3 * 2^61
  // becomes 2^63.
  EXPECT_EQ(*Feel::swing_ticks_in_meter(Feel::triplet(), 3 * (std::uint64_t{1} << 61), huge, {4, 1}), huge);
  EXPECT_EQ(*Feel::swing_ticks_in_meter(Feel::triplet(), 0, huge, {4, 1}), 0u);
  // The same scaling takes 3 * 2^62 to 2^64, one past the largest tick.
  EXPECT_EQ(Feel::swing_ticks_in_meter(Feel::triplet(), 3 * (std::uint64_t{1} << 62), huge, {4, 1}).error(),
            RhythmError::InvalidTickResolution);
}

// The exact mapping written plainly in 128-bit arithmetic, against which
// both integer forms are checked on units either side of the widths where
// 64-bit products would overflow.
TEST(Feel, IntegerTicksMatchTheWideArithmetic) {
  __extension__ using U128 = unsigned __int128;
  // An empty result means the mapped tick does not fit in 64 bits. Each caller turns that into
  // what its form does, saturating or refusing.
  const auto reference = [](Feel feel, std::uint64_t tick, U128 unit) -> std::optional<std::uint64_t> {
    const U128 million = 1'000'000;
    const U128 e = feel.kind == FeelKind::Straight  ? million
                   : feel.kind == FeelKind::Triplet ? 2 * million
                                                    : static_cast<U128>(std::llround(feel.ratio * 1'000'000.0));
    const U128 h = tick % unit;
    const U128 twice = 2 * h;
    const U128 numerator = twice <= unit ? twice * e : (twice - unit) * million + unit * e;
    const U128 s = std::min<U128>((numerator + (e + million) / 2) / (e + million), unit - 1);
    const U128 mapped = tick - h + s;
    if (mapped > std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
    return static_cast<std::uint64_t>(mapped);
  };
  const Feel feels[] = {Feel::straight(), Feel::triplet(), Feel::swing(1.37f), Feel::swing(3.0f)};
  // Repeats the value of kNarrowUnit, which is private to groove.cpp, and must follow it if that
  // limit moves.
  const std::uint64_t narrow = std::uint64_t{1} << 41;
  const std::uint64_t units[] = {
      3, 960, narrow - 1, narrow, narrow + 1, std::uint64_t{3} << 41, std::uint64_t{1} << 43, ~std::uint64_t{0}};
  const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
  for (const Feel feel : feels) {
    for (const std::uint64_t unit : units) {
      // Ticks on both sides of the midpoint, where the formula changes branch, then the unit's
      // last tick, where the bound can act, then ticks near the top, where the sum can overflow.
      // The division by 8 comes first because 7 * unit would wrap for the largest units.
      for (const std::uint64_t tick :
           {std::uint64_t{0}, unit / 2, unit / 2 + 1, unit - 1, 7 * (unit / 8), top - unit / 3, top}) {
        const auto expected = reference(feel, tick, unit);
        // swing_ticks saturates, so a result past the range is expected as the largest tick.
        EXPECT_EQ(*Feel::swing_ticks(feel, tick, unit), expected.value_or(top)) << tick << " in " << unit;
      }
    }
    // In 4/4 a beat is the quarter: resolutions either side of the narrow
    // form's limit, and a result past the tick range refused in both.
    for (const std::uint64_t quarter :
         {std::uint64_t{960}, narrow / 4 - 1, narrow / 4, narrow / 4 + 1, std::uint64_t{3} << 41}) {
      // The reference can take the quarter as its unit because the two are equal in 4/4.
      for (const std::uint64_t tick :
           {quarter / 2, quarter - 1, 3 * quarter + quarter / 2 + 1, top - quarter / 3, top}) {
        const auto swung = Feel::swing_ticks_in_meter(feel, tick, quarter, {4, 4});
        const auto expected = reference(feel, tick, quarter);
        if (expected) {
          EXPECT_EQ(*swung, *expected) << tick << " at " << quarter;
        } else {
          EXPECT_EQ(swung.error(), RhythmError::InvalidTickResolution) << tick << " at " << quarter;
        }
      }
    }
  }
}

// The prepared form answers as the plain one for every feel, resolution and
// meter, refusals included.
TEST(Feel, MeterSwingAnswersAsTheMeterForm) {
  const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
  // The longest quarter for which MeterSwing takes its prepared path; the next value falls back to
  // the plain form.
  const std::uint64_t narrow_quarter = std::uint64_t{1} << 39;
  // The last ratio is out of range, so refusals are compared as well.
  const Feel feels[] = {Feel::straight(), Feel::triplet(), Feel::swing(1.6f), Feel::swing(3.0f), Feel::swing(3.5f)};
  // 0 is refused outright, and 7 gives 28 ticks per whole note, which 8, 16 and 32 do not divide.
  const std::uint64_t quarters[] = {0, 7, 960, narrow_quarter, narrow_quarter + 1, std::uint64_t{1} << 63};
  // Covers simple and compound meters, and ends with two invalid ones.
  const Meter meters[] = {{4, 4}, {3, 8}, {6, 8}, {7, 16}, {5, 32}, {0, 4}, {4, 3}};
  for (const Feel feel : feels) {
    for (const std::uint64_t quarter : quarters) {
      for (const Meter meter : meters) {
        const MeterSwing swing(feel, quarter, meter);
        // 5 * quarter wraps for the largest resolution, which does no harm: both forms get the
        // same tick.
        for (const std::uint64_t tick :
             {std::uint64_t{0}, std::uint64_t{1}, quarter / 2 + 1, 5 * quarter / 3, top - quarter / 5, top}) {
          const auto plain = Feel::swing_ticks_in_meter(feel, tick, quarter, meter);
          const auto prepared = swing(tick);
          // Stops the test on a mismatch, so the lines below read a value or an error only where
          // both results hold one.
          ASSERT_EQ(prepared.has_value(), plain.has_value()) << tick << " at " << quarter;
          if (plain) {
            EXPECT_EQ(*prepared, *plain) << tick << " at " << quarter;
          } else {
            EXPECT_EQ(prepared.error(), plain.error()) << tick << " at " << quarter;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace qz::rhythm
