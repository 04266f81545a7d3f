/*
 * Derives new meter maps from ranges of an existing one, which stays unchanged. slice and remap
 * collect points through append_range_points and rebuild with make, so the result is validated
 * again. cut copies the segments directly and, when asserts are enabled, compares itself with such
 * a rebuild.
 */
#include "rhythm-core/timing/entry/clock.hpp"

#include <cassert>

namespace qz::rhythm {

// Keeps the source's bar numbers: a slice that starts in bar 4 also counts from bar 4, whereas cut
// restarts at 0.
Result<MeterMap, TimelineError> MeterMap::slice(Tick start, Tick end) const {
  // Runs before any subtraction so that end - start cannot wrap. An empty range beyond the map is
  // therefore reported as invalid, not as zero length.
  if (end < start || end > length_ticks_) {
    return std::unexpected(timeline_error::InvalidRange{start, end, length_ticks_});
  }
  if (start == end) return std::unexpected(timeline_error::ZeroLength{});
  const auto at = position_at(start);
  if (!at) return std::unexpected(at.error());
  std::vector<MeterPoint> points;
  if (auto appended = append_range_points(start, end, 0, points); !appended) {
    return std::unexpected(appended.error());
  }
  return make(at->meter, ticks_per_quarter_, end - start, points, at->bar);
}

Result<MeterMap, TimelineError> MeterMap::cut(Tick start, Tick end) const {
  if (end < start || end > length_ticks_) {
    return std::unexpected(timeline_error::InvalidRange{start, end, length_ticks_});
  }
  if (start == end) return std::unexpected(timeline_error::ZeroLength{});
  const auto at = position_at(start);
  if (!at) return std::unexpected(at.error());
  // segment_at can return -1, but not here, since position_at has already found a segment for this
  // tick.
  const auto first = static_cast<std::size_t>(segment_at(start));
  MeterMap map;
  map.length_ticks_ = end - start;
  map.initial_meter_ = at->meter;
  map.ticks_per_quarter_ = ticks_per_quarter_;
  // The segment in force at `start` opens the cut at its phase there; every
  // later segment keeps its meter, phase and bar lengths, moved by `start`
  // ticks and `at->bar` bars (the bar count of a segment depends only on the
  // offsets and meters before it, which the cut keeps).
  std::size_t last = first + 1;
  while (last < segments_.size() && segments_[last].start_tick < end) ++last;
  map.segments_.reserve(last - first);
  const MeterSegment& opening = segments_[first];
  map.segments_.push_back(
      MeterSegment{opening.groups, 0, at->offset_ticks, opening.meter, opening.beat_ticks, opening.bar_ticks, 0});
  // In 4/4 at 960 ticks per quarter, a cut at 5000 opens in bar 1 at phase 1160. A later segment
  // at tick 7680, bar 2, moves to tick 2680, bar 1, and (2680 + 1160) / 3840 still gives 1.
  for (std::size_t i = first + 1; i < last; ++i) {
    MeterSegment segment = segments_[i];
    segment.start_tick -= start;
    segment.first_bar -= at->bar;
    map.segments_.push_back(std::move(segment));
  }
#ifndef NDEBUG
  std::vector<MeterPoint> points;
  const bool appended = append_range_points(start, end, 0, points).has_value();
  assert(appended && make(at->meter, ticks_per_quarter_, end - start, points, 0) == map);
#endif
  return map;
}

// Appends the meter in force at range_start, with its phase there, then each later change before
// range_end. On failure, points already appended stay in the vector, so callers drop it.
Result<void, TimelineError> MeterMap::append_range_points(Tick range_start, Tick range_end, Tick destination,
                                                          std::vector<MeterPoint>& points) const {
  const auto at = position_at(range_start);
  if (!at) return std::unexpected(at.error());
  if (points.size() >= kMaxMeterPoints) return std::unexpected(timeline_error::TooManyMeterPoints{});
  const auto first = static_cast<std::size_t>(segment_at(range_start));
  points.push_back(MeterPoint{segments_[first].groups, destination, at->offset_ticks, at->meter});
  for (std::size_t i = first + 1; i < segments_.size() && segments_[i].start_tick < range_end; ++i) {
    const MeterSegment& s = segments_[i];
    // Rebases from the source range to the destination: a change at 2400 in a range from 1000,
    // placed at 5000, lands on 6400.
    const auto start = base::ticks_add_checked(s.start_tick - range_start, destination);
    if (!start) return std::unexpected(timeline_error::ArithmeticOverflow{});
    if (points.size() >= kMaxMeterPoints) return std::unexpected(timeline_error::TooManyMeterPoints{});
    points.push_back(MeterPoint{s.groups, *start, s.phase_ticks, s.meter});
  }
  return {};
}

// Source ranges may repeat or run out of order; only the performance side must be contiguous.
// Playing 0 to 3840 twice uses performance spans 0 to 3840 and 3840 to 7680.
Result<MeterMap, TimelineError> MeterMap::remap(std::span<const PerformanceSpan> spans) const {
  // Each span adds at least one point, so more spans than the point limit could not fit.
  if (spans.empty() || spans.size() > kMaxMeterPoints) return std::unexpected(timeline_error::InvalidSpanCount{});
  Tick running = 0;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const PerformanceSpan& span = spans[i];
    if (span.source_end < span.source_start || span.source_end > length_ticks_) {
      return std::unexpected(timeline_error::InvalidRange{span.source_start, span.source_end, length_ticks_});
    }
    if (span.source_end == span.source_start || span.performance_end <= span.performance_start) {
      return std::unexpected(timeline_error::InvalidSpan{i, "source and performance spans must be nonempty"});
    }
    // Contiguous spans also give the strictly rising point ticks that make demands.
    if (span.performance_start != running) {
      return std::unexpected(timeline_error::InvalidSpan{i, "performance spans must be contiguous and start at zero"});
    }
    if (span.source_end - span.source_start != span.performance_end - span.performance_start) {
      return std::unexpected(timeline_error::InvalidSpan{i, "source and performance lengths must match"});
    }
    running = span.performance_end;
  }
  std::vector<MeterPoint> points;
  for (const PerformanceSpan& span : spans) {
    if (auto appended = append_range_points(span.source_start, span.source_end, span.performance_start, points);
        !appended) {
      return std::unexpected(appended.error());
    }
  }
  // running now holds the total performance length, above zero because empty spans were refused.
  return make(points.front().meter, ticks_per_quarter_, running, points, 0);
}

}  // namespace qz::rhythm
