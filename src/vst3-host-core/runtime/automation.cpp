/*
 * Lanes are checked once per block by validate_lanes; the other functions then rely on its
 * guarantees of ascending ids, a first point at offset 0 and strictly rising offsets. next_split
 * shortens a chunk until each lane fits its queue, and write_chunk turns the lane's line segments
 * into queue points relative to the chunk start. Both find their place in a lane through
 * points_through.
 */
#include "vst3-host-core/runtime/automation.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <type_traits>
#include <cmath>

namespace qz::vst3_host {

namespace {

// The number of points at or before the position.
std::size_t points_through(std::span<const AutomationPoint> points, std::uint64_t position) noexcept {
  // For points at 0 and 100, position 99 gives 1 and position 100 gives 2. A validated lane gives
  // at least 1.
  return static_cast<std::size_t>(
      std::upper_bound(points.begin(), points.end(), position,
                       [](std::uint64_t p, const AutomationPoint& point) { return p < point.offset; }) -
      points.begin());
}

AutomationError error(AutomationErrorKind kind, std::uint64_t a, std::uint64_t b = 0, std::uint64_t c = 0) {
  return AutomationError{kind, a, b, c};
}

}  // namespace

Result<AutomationLanes, AutomationError> automation::validate_lanes(AutomationLanes lanes, std::uint64_t frames,
                                                                    std::uint64_t lane_limit) {
  if (lanes.size() > lane_limit)
    return std::unexpected(error(AutomationErrorKind::LaneLimit, lanes.size(), lane_limit));
  for (std::size_t l = 0; l < lanes.size(); ++l) {
    const auto& lane = lanes[l];
    // Equal ids are refused too; has_lane's binary search depends on this order.
    if (l > 0 && lanes[l - 1].id >= lane.id)
      return std::unexpected(error(AutomationErrorKind::ParameterOrder, lane.id));
    if (lane.points.empty() || lane.points[0].offset != 0) {
      return std::unexpected(error(AutomationErrorKind::MissingInitialPoint, lane.id));
    }
    for (std::size_t i = 0; i < lane.points.size(); ++i) {
      const auto& point = lane.points[i];
      if (point.offset >= frames) {
        return std::unexpected(error(AutomationErrorKind::PointOutsideBlock, lane.id, point.offset, frames));
      }
      // Strictly rising offsets keep the divisor in value_at above zero.
      if (i > 0 && point.offset <= lane.points[i - 1].offset) {
        return std::unexpected(error(AutomationErrorKind::SampleNotIncreasing, lane.id, point.offset));
      }
      // Written as a negated range test because comparisons with NaN are false, so NaN lands here
      // along with values outside 0 to 1.
      if (!(point.value >= 0.0 && point.value <= 1.0)) {
        return std::unexpected(error(AutomationErrorKind::NonFiniteValue, lane.id, point.offset));
      }
    }
  }
  return lanes;
}

// k is the number of points at or before the position and must be at least 1. Between (0, 0.0) and
// (100, 1.0), position 49 gives 0.49; after the last point its value holds.
double automation::value_at(std::span<const AutomationPoint> points, std::uint64_t position, std::size_t k) noexcept {
  const auto& a = points[k - 1];
  if (position != a.offset && k < points.size()) {
    const auto& b = points[k];
    return a.value +
           (b.value - a.value) * static_cast<double>(position - a.offset) / static_cast<double>(b.offset - a.offset);
  }
  return a.value;
}

std::uint64_t automation::next_split(AutomationLanes lanes, std::uint64_t candidate_end,
                                     std::uint64_t position) noexcept {
  std::uint64_t end = candidate_end;
  for (const auto& lane : lanes) {
    const std::size_t k = points_through(lane.points, position);
    // A chunk needs a start point, its interior points and perhaps an end point. With 30 interior
    // points that makes 32. With more, the cut falls just after the 31st, whose own value then
    // serves as the end.
    if (k + 30 < lane.points.size()) end = std::min(end, lane.points[k + 30].offset + 1);
  }
  return end;
}

Result<void, AutomationError> automation::write_chunk(AutomationLanes lanes, InputParameterChanges& changes,
                                                      std::uint64_t start, std::uint64_t end) noexcept {
  // One slot more than a queue holds; add keeps counting past it without writing, so the check on
  // n below catches any excess.
  std::array<QueuePoint, kQueuePoints + 1> buffer{};
  for (const auto& lane : lanes) {
    // The chunk must hold at least one frame, since end is exclusive and end - 1 would wrap at
    // zero.
    const std::uint64_t last = end - 1;
    const std::size_t d = points_through(lane.points, start);
    const std::size_t e = points_through(lane.points, last);
    const double start_value = value_at(lane.points, start, d);
    const double end_value = value_at(lane.points, last, e);
    const double last_written = e > d ? lane.points[e - 1].value : start_value;
    std::size_t n = 0;
    const auto add = [&](std::uint64_t offset, double value) {
      if (n < buffer.size()) buffer[n] = {static_cast<std::int32_t>(offset), value};
      ++n;
    };
    add(0, start_value);
    for (std::size_t i = d; i < e; ++i) add(lane.points[i].offset - start, lane.points[i].value);
    // The end point is left out when the last written value already equals it bit for bit, as on a
    // held value or when the last frame is itself a point.
    if (std::bit_cast<std::uint64_t>(end_value) != std::bit_cast<std::uint64_t>(last_written)) {
      add(last - start, end_value);
    }
    if (n > kQueuePoints || !params::write_lane(changes, lane.id, std::span(buffer.data(), n))) {
      return std::unexpected(AutomationError{AutomationErrorKind::QueueUnavailable, 0, 0, 0});
    }
  }
  return {};
}

bool automation::has_lane(AutomationLanes lanes, std::uint32_t id) noexcept {
  // The search calls the comparison with lane and id in either order, so the type of the first
  // argument picks the branch.
  return std::binary_search(lanes.begin(), lanes.end(), id, [](const auto& a, const auto& b) {
    if constexpr (std::is_same_v<std::decay_t<decltype(a)>, AutomationLane>) {
      return a.id < b;
    } else {
      return a < b.id;
    }
  });
}

}  // namespace qz::vst3_host
