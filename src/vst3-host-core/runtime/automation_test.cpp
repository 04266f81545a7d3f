/*
 * These tests cover the path of a lane through validation, splitting and writing, with small lanes
 * whose results can be worked out by hand. The writing tests reserve their own queues, read back
 * what write_chunk stored, and release the queues at the end. The lanes borrow their points, so
 * each point vector is a named local that outlives them.
 */
#include "vst3-host-core/runtime/automation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace qz::vst3_host {
namespace {

std::vector<QueuePoint> queue_points(InputParameterChanges& c, std::size_t index) {
  // Copies the filled part of the queue, so the result stays usable after the changes are cleared.
  auto* q = c.queues[index];
  return {q->points.begin(), q->points.begin() + static_cast<std::ptrdiff_t>(q->size)};
}

// Each case breaks one rule, and the expected text names the lane and, where it matters, the
// sample.
TEST(Automation, ValidationNamesTheFirstFault) {
  const std::vector<AutomationPoint> at0{{0, 0.5}};
  const std::vector<AutomationPoint> at1{{1, 0.5}};
  const std::vector<AutomationPoint> beyond{{0, 0.5}, {512, 0.5}};
  const std::vector<AutomationPoint> repeat{{0, 0.5}, {10, 0.5}, {10, 0.6}};
  // Just above 1 is refused with the same text as NaN, since one range test covers both.
  const std::vector<AutomationPoint> high{{0, 1.0000001}};
  const std::vector<AutomationPoint> nan{{0, std::nan("")}};
  const struct {
    std::vector<AutomationLane> lanes;
    const char* text;
  } cases[] = {
      {{{5, at0}, {5, at0}}, "automation parameter 5 must follow the preceding parameter ID"},
      {{{7, at0}, {3, at0}}, "automation parameter 3 must follow the preceding parameter ID"},
      {{{2, at1}}, "automation parameter 2 needs an initial point at sample zero"},
      {{{2, {}}}, "automation parameter 2 needs an initial point at sample zero"},
      {{{2, beyond}}, "automation parameter 2 has a point at sample 512 outside its 512-frame block"},
      {{{2, repeat}}, "automation parameter 2 repeats or reverses sample 10"},
      {{{2, high}}, "automation parameter 2 needs a finite normalized value at sample 0"},
      {{{2, nan}}, "automation parameter 2 needs a finite normalized value at sample 0"},
  };
  for (const auto& c : cases) {
    const auto result = automation::validate_lanes(c.lanes, 512, 128);
    ASSERT_FALSE(result) << c.text;
    EXPECT_EQ(message(result.error()), c.text);
  }
  // All 70 lanes share id 1, which also breaks the id order; the limit is checked first and so is
  // the fault reported.
  std::vector<AutomationLane> many(70, AutomationLane{1, at0});
  EXPECT_EQ(message(automation::validate_lanes(many, 512, 64).error()),
            "70 parameter lanes exceed the prepared limit of 64");
}

TEST(Automation, ChunksGetStartInteriorAndEndPoints) {
  auto* c = params::reserve_queues(4);
  const std::vector<AutomationPoint> ramp{{0, 0.0}, {100, 1.0}};
  const std::vector<AutomationLane> lanes{{1, ramp}};
  // The ramp ends at frame 100 and holds 1.0 up to frame 199, so no end point is added and two
  // points remain.
  ASSERT_TRUE(automation::write_chunk(lanes, *c, 0, 200));
  auto points = queue_points(*c, 0);
  ASSERT_EQ(points.size(), 2U);
  EXPECT_EQ(points[1].offset, 100);
  EXPECT_EQ(points[1].value, 1.0);
  params::clear_changes(*c);
  // The last frame is 49, where the ramp stands at 49/100; that interpolated value becomes the end
  // point.
  ASSERT_TRUE(automation::write_chunk(lanes, *c, 0, 50));
  points = queue_points(*c, 0);
  ASSERT_EQ(points.size(), 2U);
  EXPECT_EQ(points[1].offset, 49);
  EXPECT_DOUBLE_EQ(points[1].value, 0.49);
  // A chunk that starts on a point starts with its value and no repeat.
  params::clear_changes(*c);
  // Both points lie at or before frame 100, so nothing interior is left and the value holds to the
  // end.
  ASSERT_TRUE(automation::write_chunk(lanes, *c, 100, 150));
  points = queue_points(*c, 0);
  ASSERT_EQ(points.size(), 1U);
  EXPECT_EQ(points[0].value, 1.0);
  EXPECT_TRUE(automation::has_lane(lanes, 1));
  const std::vector<AutomationLane> three{{2, ramp}, {4, ramp}, {9, ramp}};
  EXPECT_TRUE(automation::has_lane(three, 4));
  EXPECT_FALSE(automation::has_lane(three, 5));
  com::release(c);
}

TEST(Automation, ADenseLaneSplitsTheBlockAfterItsThirtyFirstPoint) {
  std::vector<AutomationPoint> dense;
  // 41 points, one on each frame from 0 to 40.
  for (std::uint64_t i = 0; i <= 40; ++i) dense.push_back({i, static_cast<double>(i) / 64.0});
  const std::vector<AutomationLane> lanes{{1, dense}};
  // One point lies at or before position 0, so index 1 + 30 is the deciding point; its offset 31
  // plus one gives 32.
  EXPECT_EQ(automation::next_split(lanes, 64, 0), 32U);
  auto* c = params::reserve_queues(4);
  ASSERT_TRUE(automation::write_chunk(lanes, *c, 0, 32));
  // The start point and frames 1 to 31 fill the queue exactly; frame 31 is a point itself, so no
  // end point is needed.
  EXPECT_EQ(queue_points(*c, 0).size(), 32U);
  com::release(c);
}

}  // namespace
}  // namespace qz::vst3_host
