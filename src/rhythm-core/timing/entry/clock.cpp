/*
 * Builds the meter map and answers which bar a tick falls in. make turns validated points into
 * segments in rising order with the first at tick 0; segment_at finds one by binary search and
 * position_of does the bar arithmetic. BarPositions walks a range in pieces that stay within one
 * bar and one segment, moving its segment index forward instead of searching again.
 */
#include "rhythm-core/timing/entry/clock.hpp"

#include <algorithm>
#include <limits>

#include "base/check.hpp"

namespace qz::rhythm {
namespace {

// Adding a phase or a bar count to a tick distance can exceed Tick; the wider type lets
// position_of test the result before narrowing it.
__extension__ using U128 = unsigned __int128;

// States that a validated map cannot reach end the program, not the call.
constexpr const char* kPositionsCannotOverflow = "validated clock positions cannot overflow";

// Groups are optional, but when given they must be nonzero and add up to the numerator: 3+2 fits
// 5, 3+3 does not.
bool valid_groups(const BeatGroups& groups, std::uint8_t numerator) {
  if (groups.empty()) return true;
  if (groups.size() > numerator) return false;
  unsigned sum = 0;
  for (const std::uint8_t g : groups) {
    if (g == 0) return false;
    sum += g;
  }
  return sum == numerator;
}

}  // namespace

// The tick must not lie before start_tick, or the subtraction wraps. With start 1000, phase 960
// and a bar of 3840, tick 4000 gives 3960, which is one bar after first_bar at offset 120.
Result<BarOffset, TimelineError> MeterSegment::position_of(Tick tick) const {
  const U128 x = U128{tick - start_tick} + phase_ticks;
  const U128 bar = x / bar_ticks + first_bar;
  if (bar > std::numeric_limits<Tick>::max()) return std::unexpected(timeline_error::ArithmeticOverflow{});
  return BarOffset{static_cast<Tick>(bar), static_cast<Tick>(x % bar_ticks)};
}

Result<MeterMap, TimelineError> MeterMap::make(TimeSignature initial_meter, std::uint16_t ticks_per_quarter,
                                               Tick length_ticks, std::span<const MeterPoint> points, Tick first_bar) {
  const auto initial = TimeSignature::tick_lengths(initial_meter, ticks_per_quarter);
  if (!initial) return std::unexpected(initial.error());
  if (length_ticks == 0) return std::unexpected(timeline_error::ZeroLength{});
  // A point at tick 0 replaces the implied opening segment. Without one, the initial meter takes a
  // slot, so one point fewer is allowed.
  const bool opens_at_zero = !points.empty() && points.front().start_tick == 0;
  if (points.size() > (opens_at_zero ? kMaxMeterPoints : kMaxMeterPoints - 1)) {
    return std::unexpected(timeline_error::TooManyMeterPoints{});
  }

  MeterMap map;
  map.length_ticks_ = length_ticks;
  map.initial_meter_ = initial_meter;
  map.ticks_per_quarter_ = ticks_per_quarter;
  map.segments_.reserve(points.size() + (opens_at_zero ? 0 : 1));
  if (!opens_at_zero) {
    map.segments_.push_back(MeterSegment{{}, 0, 0, initial_meter, initial->beat_ticks, initial->bar_ticks, first_bar});
  }
  for (std::size_t i = 0; i < points.size(); ++i) {
    const MeterPoint& point = points[i];
    if (point.start_tick >= length_ticks) {
      return std::unexpected(timeline_error::PointOutOfRange{i, length_ticks});
    }
    // Equal ticks are refused too, which leaves no empty segment between points.
    if (i > 0 && points[i - 1].start_tick >= point.start_tick) {
      return std::unexpected(timeline_error::UnorderedPoints{i});
    }
    const auto lengths = TimeSignature::tick_lengths(point.meter, ticks_per_quarter);
    if (!lengths) return std::unexpected(lengths.error());
    if (!valid_groups(point.groups, point.meter.numerator)) {
      return std::unexpected(timeline_error::InvalidBeatGroups{i});
    }
    if (point.phase_ticks >= lengths->bar_ticks) {
      return std::unexpected(timeline_error::InvalidPhase{i, point.phase_ticks, lengths->bar_ticks});
    }
    Tick bar = first_bar;
    if (!map.segments_.empty()) {
      const MeterSegment& last = map.segments_.back();
      const auto at = last.position_of(point.start_tick);
      if (!at) return std::unexpected(at.error());
      // In 4/4 at 960 ticks per quarter, a point at 5000 falls in bar 1 at offset 1160. With phase
      // 1160 and the same meter it stays in bar 1; with phase 0 it opens bar 2.
      bar = at->bar;
      // A mid-bar point that runs on the same grid in the same meter keeps
      // the running bar; any other mid-bar point opens the next bar.
      if (at->offset_ticks != 0 && (at->offset_ticks != point.phase_ticks || point.meter != last.meter)) {
        if (bar == std::numeric_limits<Tick>::max()) return std::unexpected(timeline_error::ArithmeticOverflow{});
        ++bar;
      }
    }
    map.segments_.push_back(MeterSegment{point.groups, point.start_tick, point.phase_ticks, point.meter,
                                         lengths->beat_ticks, lengths->bar_ticks, bar});
  }
  // Bar numbers never fall as ticks rise, so testing the end covers each earlier tick as well.
  if (const auto end = map.segments_.back().position_of(length_ticks); !end) {
    return std::unexpected(end.error());
  }
  return map;
}

// Finds the first segment starting after the tick and steps back one, so a tick on a boundary
// belongs to the new segment. The result is -1 when no segment starts at or before the tick, hence
// the signed type.
std::int64_t MeterMap::segment_at(Tick tick) const noexcept {
  const auto after = std::upper_bound(segments_.begin(), segments_.end(), tick,
                                      [](Tick t, const MeterSegment& s) { return t < s.start_tick; });
  return static_cast<std::int64_t>(after - segments_.begin()) - 1;
}

// The index must name the segment holding the tick; taking it from the caller lets the walk skip
// the search.
Result<BarPosition, TimelineError> MeterMap::bar_in_segment(std::size_t index, Tick tick) const {
  const MeterSegment& segment = segments_[index];
  const auto at = segment.position_of(tick);
  if (!at) return std::unexpected(at.error());
  return BarPosition{segment.groups, segment.beat_ticks, segment.bar_ticks, at->offset_ticks, at->bar, segment.meter};
}

Result<BarPosition, TimelineError> MeterMap::position_at(Tick tick) const {
  // The end tick itself is accepted, although no point may start there.
  if (tick > length_ticks_) return std::unexpected(timeline_error::InvalidRange{tick, tick, length_ticks_});
  const std::int64_t index = segment_at(tick);
  QZ_CHECK(index >= 0, "a nonempty clock has its canonical point at zero");
  return bar_in_segment(static_cast<std::size_t>(index), tick);
}

// True when the segment changes nothing: same meter and groups, and a phase equal to where the
// previous grid already stands. The first segment is compared with the plain initial meter at
// phase 0 without groups.
bool MeterMap::same_meter_continues(std::size_t index, const MeterSegment& segment) const {
  if (index == 0) return segment.meter == initial_meter_ && segment.phase_ticks == 0 && segment.groups.empty();
  const MeterSegment& previous = segments_[index - 1];
  if (segment.meter != previous.meter || segment.groups != previous.groups) return false;
  const auto at = previous.position_of(segment.start_tick);
  QZ_CHECK(at, "%s", kPositionsCannotOverflow);
  return at->offset_ticks == segment.phase_ticks;
}

std::vector<MeterPoint> MeterMap::significant_points() const {
  std::vector<MeterPoint> points;
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    const MeterSegment& s = segments_[i];
    if (!same_meter_continues(i, s)) points.push_back(MeterPoint{s.groups, s.start_tick, s.phase_ticks, s.meter});
  }
  return points;
}

// Length, resolution, initial meter and bar numbers are not compared.
bool MeterMap::same_significant_points(const MeterMap& other) const {
  return significant_points() == other.significant_points();
}

// Keeps a pointer to the map, which must outlive the walk. The end is clamped to the map and the
// start to the end, so a reversed range yields no pieces.
BarPositions::BarPositions(const MeterMap& map, Tick start, Tick end) noexcept
    : map_(&map), cursor_(0), end_(std::min(end, map.length_ticks())), segment_(0) {
  cursor_ = std::min(start, end_);
  const std::int64_t index = map.segment_at(cursor_);
  segment_ = index < 0 ? 0 : static_cast<std::size_t>(index);
}

std::optional<BarPiece> BarPositions::next() {
  if (cursor_ == end_) return std::nullopt;
  const auto segments = map_->segments();
  while (segment_ + 1 < segments.size() && segments[segment_ + 1].start_tick <= cursor_) ++segment_;
  const auto position = map_->bar_in_segment(segment_, cursor_);
  QZ_CHECK(position, "%s", kPositionsCannotOverflow);
  const Tick segment_end = segment_ + 1 < segments.size() ? segments[segment_ + 1].start_tick : map_->length_ticks();
  // Stops at the nearest of segment end, bar end and range end. Each distance is above zero here,
  // so the walk always advances. From 1000 to 5000 in plain 4/4 with 3840-tick bars, the pieces
  // are 1000 to 3840 and 3840 to 5000.
  const Tick step = std::min({segment_end - cursor_, position->bar_ticks - position->offset_ticks, end_ - cursor_});
  BarPiece piece{*position, cursor_, cursor_ + step};
  cursor_ += step;
  return piece;
}

}  // namespace qz::rhythm
