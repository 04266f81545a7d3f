/*
 * Checks that both kinds of clock refuse bad input and convert correctly. The table cases run in
 * both directions, which holds the two conversions to being inverses inside the table and beyond
 * its ends.
 */
#include "rhythm-core/clock/beats.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace qz::rhythm {
namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

TEST(BeatClock, ConstantTempo) {
  const auto clock = BeatClock::make(1, 120.0f, {}, 0.5f);
  ASSERT_TRUE(clock.has_value());
  // 1.5 s is 1.0 s past the offset, and 1.0 * 120 / 60 = 2 beats.
  EXPECT_DOUBLE_EQ(*BeatClock::beat_at_time(*clock, 1.5f), 2.0);
  EXPECT_FLOAT_EQ(*BeatClock::time_at_beat(*clock, 2.0), 1.5f);
  for (const float bpm : {0.0f, -0.0f, -1.0f, kNaN, kInf}) {
    EXPECT_EQ(BeatClock::make(1, bpm, {}, 0.0f).error(), BeatClockError::InvalidClock) << bpm;
  }
  EXPECT_EQ(BeatClock::make(1, 120.0f, {}, kInf).error(), BeatClockError::InvalidClock);
  EXPECT_EQ(BeatClock::beat_at_time(*clock, kNaN).error(), BeatClockError::NonFinite);
  // The beat is finite, but the resulting 5e299 s does not fit a float.
  EXPECT_EQ(BeatClock::time_at_beat(*clock, 1e300).error(), BeatClockError::NonFinite);
}

TEST(BeatClock, TableValidation) {
  const auto check = [](std::vector<float> times) { return BeatClock::make(0, 0.0f, times, 0.0f).has_value(); };
  EXPECT_FALSE(check({1.0f}));
  EXPECT_TRUE(check({1.0f, 2.0f}));
  EXPECT_FALSE(check({1.0f, 1.0f}));
  EXPECT_FALSE(check({2.0f, 1.0f}));
  EXPECT_FALSE(check({0.0f, kNaN}));
  EXPECT_FALSE(check({-3e38f, 3e38f}));  // the difference is not finite
  // Exactly the largest size allowed. The extra entry added below keeps the times rising, so only
  // the size can refuse it.
  std::vector<float> many(131072);
  for (std::size_t i = 0; i < many.size(); ++i) many[i] = static_cast<float>(i) * 0.5f;
  EXPECT_TRUE(check(many));
  many.push_back(1e9f);
  EXPECT_FALSE(check(many));
}

TEST(BeatClock, TableLookupAndExtrapolation) {
  const std::vector<float> times{1.0f, 1.5f, 2.5f};
  const auto clock = BeatClock::make(0, 0.0f, times, 0.0f);
  ASSERT_TRUE(clock.has_value());
  // 0.5 s is one first interval (0.5 s) before the table, hence beat -1; 3.5 s is one last
  // interval (1.0 s) after it, hence beat 3.
  const struct {
    float time;
    double beat;
  } cases[] = {{1.0f, 0.0}, {1.25f, 0.5}, {1.5f, 1.0}, {2.0f, 1.5}, {2.5f, 2.0}, {3.5f, 3.0}, {0.5f, -1.0}};
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(*BeatClock::beat_at_time(*clock, c.time), c.beat) << c.time;
    EXPECT_FLOAT_EQ(*BeatClock::time_at_beat(*clock, c.beat), c.time) << c.beat;
  }
  EXPECT_EQ(BeatClock::time_at_beat(*clock, kNaN).error(), BeatClockError::NonFinite);
}

}  // namespace
}  // namespace qz::rhythm
