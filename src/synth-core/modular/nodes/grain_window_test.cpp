/*
 * Checks window values at hand-worked frames and against the prepared table, then drives the
 * window cache through its lookups. The cache tests follow one running state: a miss stores an
 * entry at the cursor and takes the next generation number, so the expected generations depend on
 * the order of the calls above them. The last test copies one cache's state into another of equal
 * shape.
 */
#include "synth-core/modular/nodes/grain_window.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "synth-core/modular/compile/resource_tables.hpp"

namespace qz::synth {
namespace {

constexpr std::uint8_t kHann = 0, kTriangle = 1, kGaussian = 2, kTukey = 3;

TEST(GrainWindow, ShapeValuesAtTheirWorkedPoints) {
  // Length 2: both frames are edges.
  for (std::uint8_t shape = 0; shape < 4; ++shape) {
    const GrainWindowSpec w{2, 0.5, 0.5, 0.0, shape};
    EXPECT_EQ(grain_window::shape_value(w, 0), 0.0);
    // With length 2 frame 1 is length - 1, so it is already the closing edge.
    EXPECT_EQ(grain_window::shape_value(w, 1), 0.0);
    // An index past the end reads as silence rather than failing.
    EXPECT_EQ(grain_window::shape_value(w, 7), 0.0);
    // A length of 0 must be caught before length - 1 is formed, or the wrapped value would let
    // frames through.
    EXPECT_EQ(grain_window::shape_value({0, 0.5, 0.5, 0.0, shape}, 0), 0.0);
  }
  // Tukey, width 1, peak 0.5 at u = 0.25: 0.5 - 0.5 cos(pi / 2).
  EXPECT_EQ(grain_window::shape_value({5, 1.0, 0.5, 0.0, kTukey}, 1), 0.5 - 0.5 * std::cos(std::numbers::pi / 2));
  EXPECT_EQ(grain_window::shape_value({5, 0.5, 0.5, 0.0, kTukey}, 2), 1.0);
  // A Gaussian whose floor is its edge value: 1 at the peak, 0 at the ends.
  const double width = 0.4, floor = std::exp(-0.5 / (width * width));
  // Frame 2 of 5 is u = 0.5, so the exponent is 0 and (1 - floor) / (1 - floor) is exactly 1.
  EXPECT_EQ(grain_window::shape_value({5, width, 0.5, floor, kGaussian}, 2), 1.0);
  EXPECT_EQ(grain_window::shape_value({5, width, 0.5, floor, kGaussian}, 0), 0.0);
  EXPECT_EQ(grain_window::shape_value({5, width, 0.5, floor, kGaussian}, 4), 0.0);
  // The peak position moves the maximum: peak 0.25 puts u = 0.5 at frame 2
  // of 9.
  EXPECT_EQ(grain_window::shape_value({9, 0.5, 0.25, 0.0, kHann}, 2), 1.0);
  EXPECT_EQ(grain_window::shape_value({9, 0.5, 0.25, 0.0, kTriangle}, 2), 1.0);
  // Frame 1 is x = 0.125, warped to 0.125 * 0.5 / 0.25 = 0.25; frame 5 is x = 0.625, warped to
  // 0.375 * 0.5 / 0.75 + 0.5 = 0.75. The triangle is 0.5 at both.
  EXPECT_EQ(grain_window::shape_value({9, 0.5, 0.25, 0.0, kTriangle}, 1), 0.5);
  EXPECT_EQ(grain_window::shape_value({9, 0.5, 0.25, 0.0, kTriangle}, 5), 0.5);
}

TEST(GrainWindow, ValuesAgreeWithThePreparedWindowTable) {
  for (std::uint8_t shape = 0; shape < 4; ++shape) {
    // Peaks off 0.5 take both branches of the warp; 0.5 takes the shortcut without divisions.
    for (double peak : {0.05, 0.3, 0.5, 0.95}) {
      for (double width : {0.05, 0.5, 1.0}) {
        const double floor = std::exp(-0.5 / (width * width));
        const std::size_t n = 97;
        const auto table = grain_window::table(n, static_cast<GrainWindowShape>(shape), width, peak, floor, n);
        for (std::size_t i = 0; i < n; ++i) {
          EXPECT_NEAR(grain_window::shape_value({n, width, peak, floor, shape}, i), table[i], 1e-15)
              << int(shape) << " " << peak << " " << width << " " << i;
        }
      }
    }
  }
}

// The fixed {1, 2, 3} is expected back unchanged in the stored memo entry.
GrainWindowRequest request(float width, float peak, std::uint8_t shape) { return {width, peak, shape, {1, 2, 3}}; }

TEST(GrainWindowCache, MemoisesInRingOrderAndNeverTheTriangle) {
  // Three memo entries, two slots and a window budget of 10.
  GrainWindowCache c = GrainWindowCache::make({3, 2, 10}, {});
  EXPECT_EQ(c.entries.size(), 3u);
  EXPECT_EQ(c.slots, std::vector<GrainSlot>(2, GrainSlot::idle()));
  EXPECT_EQ(c.generation_counter, 1u);
  const GrainWindowLookup first = c.lookup(request(0.5f, 0.5f, kHann), 480, 1.0);
  EXPECT_EQ(first, (GrainWindowLookup{request(0.5f, 0.5f, kHann), 480, 1, true, false}));  // 11 >= 3
  EXPECT_EQ(c.entries[0], (GrainMemoEntry{480, 0.5f, 0.5f, kHann, {1, 2, 3}, 1}));
  // The same request and length is a hit, so it keeps generation 1 and uses up no number.
  EXPECT_EQ(c.lookup(request(0.5f, 0.5f, kHann), 480, 1.0).generation, 1u);
  // The triangle is never memoised; other lengths, widths or shapes are new.
  EXPECT_EQ(c.lookup(request(0.5f, 0.5f, kTriangle), 480, 1.0).generation, 0u);
  EXPECT_EQ(c.lookup(request(0.5f, 0.5f, kHann), 481, 1.0).generation, 2u);
  EXPECT_EQ(c.lookup(request(0.25f, 0.5f, kGaussian), 480, 1.0).generation, 3u);
  // Three stored windows have filled the three entries, which brings the cursor back to 0.
  EXPECT_EQ(c.cursor, 0u);
  // The fourth window replaces the oldest entry.
  EXPECT_EQ(c.lookup(request(0.5f, 0.75f, kTukey), 480, 1.0).generation, 4u);
  // The Hann window of generation 1 was in the entry just replaced, so it misses and is stored
  // afresh.
  EXPECT_EQ(c.lookup(request(0.5f, 0.5f, kHann), 480, 1.0).generation, 5u);
  // Width bits, not values: -0 and +0 differ.
  GrainWindowCache z = GrainWindowCache::make({2, 0, 0}, {});
  EXPECT_EQ(z.lookup(request(0.0f, 0.5f, kHann), 8, 1.0).generation, 1u);
  // The two zeros compare equal as floats, so a key compared by value would have returned
  // generation 1 here.
  EXPECT_EQ(z.lookup(request(-0.0f, 0.5f, kHann), 8, 1.0).generation, 2u);
}

TEST(GrainWindowCache, PreparedHitsPressureAndTheLastGeneration) {
  auto prepared = std::make_shared<PreparedGrainWindow>();
  prepared->descriptor = {480, 0.5f, 0.5f, kHann};
  PreparedWindowHolder holder;
  holder.plain = prepared;
  GrainWindowCache c = GrainWindowCache::make({4, 1, 2}, holder);
  // A prepared window answers without the memo: generation 0, and the counter stays at 1. Pressure
  // is off because 2 + 1 < 4 x 100.
  EXPECT_EQ(c.lookup(request(0.5f, 0.5f, kHann), 480, 100.0),
            (GrainWindowLookup{request(0.5f, 0.5f, kHann), 480, 0, false, true}));
  EXPECT_EQ(c.generation_counter, 1u);
  // Pressure: budget + 1 >= entries x factor.
  EXPECT_TRUE(c.lookup(request(0.5f, 0.5f, kHann), 479, 0.75).pressure);   // 3 >= 3
  EXPECT_FALSE(c.lookup(request(0.5f, 0.5f, kHann), 479, 0.76).pressure);  // 3 < 3.04
  // After the largest generation the counter is 0 and assigns nothing.
  c.generation_counter = std::numeric_limits<std::uint32_t>::max();
  EXPECT_EQ(c.lookup(request(0.5f, 0.25f, kHann), 480, 1.0).generation, 4294967295u);
  EXPECT_EQ(c.generation_counter, 0u);
  // The counter does not restart at 1, a number the 479-frame entry was already given.
  EXPECT_EQ(c.lookup(request(0.5f, 0.3f, kHann), 480, 1.0).generation, 0u);
  // An empty memo assigns nothing.
  GrainWindowCache none = GrainWindowCache::make({0, 0, 0}, {});
  EXPECT_EQ(none.lookup(request(0.5f, 0.5f, kHann), 480, 1.0).generation, 0u);
}

TEST(GrainWindowCache, CheckpointCopiesTheTwinOfTheSameShape) {
  GrainWindowCache a = GrainWindowCache::make({3, 2, 5}, {});
  GrainWindowCache b = GrainWindowCache::make({3, 2, 9}, {});
  a.lookup(request(0.5f, 0.5f, kHann), 480, 1.0);
  // An active slot makes the slot comparison meaningful, as both caches start with idle slots.
  a.slots[1].active = true;
  b.copy_checkpoint(a);
  EXPECT_EQ(b.entries, a.entries);
  EXPECT_EQ(b.slots, a.slots);
  // The budget is copied too, replacing b's own 9.
  EXPECT_EQ(b.window_budget, 5u);
  EXPECT_EQ(b.cursor, a.cursor);
  EXPECT_EQ(b.generation_counter, a.generation_counter);
  GrainWindowCache other = GrainWindowCache::make({2, 2, 5}, {});
  EXPECT_DEATH(other.copy_checkpoint(a), "grain window cache checkpoint of 3 entries and 2 slots into 2 and 2");
}

}  // namespace
}  // namespace qz::synth
