#pragma once
// The metric clock of a song: a timeline of integer ticks with meter changes,
// validated once into an immutable `MeterMap` that answers which bar (and
// where in it) any tick lies, walks tick ranges bar piece by bar piece, cuts
// sub-ranges, and is rebuilt for performed timelines assembled from spans of
// the source timeline.
//
// Invariants of a built map: at least one segment, the first at tick 0,
// start ticks strictly increasing, at most 65536 segments, every tick up to
// `length_ticks` has a bar ordinal that fits 64 bits. All operations are pure.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "rhythm-core/timing/entry/time_signature.hpp"
#include "rhythm-core/timing/entry/timeline_error.hpp"

namespace qz::rhythm {

using BeatGroups = std::vector<std::uint8_t>;  // empty: no grouping given

// A meter change as a song states it.
struct MeterPoint {
  BeatGroups groups;
  Tick start_tick = 0;
  Tick phase_ticks = 0;  // how far into its first bar the point starts
  TimeSignature meter;

  friend bool operator==(const MeterPoint&, const MeterPoint&) = default;
};

struct BarOffset {
  Tick bar;
  Tick offset_ticks;
};

// One validated meter change inside a map.
struct MeterSegment {
  BeatGroups groups;
  Tick start_tick = 0;
  Tick phase_ticks = 0;
  TimeSignature meter;
  Tick beat_ticks = 0;
  Tick bar_ticks = 0;
  Tick first_bar = 0;  // ordinal of the bar in which the segment starts

  // Bar and offset of a tick at or after the segment start.
  [[nodiscard]] Result<BarOffset, TimelineError> position_of(Tick tick) const;

  friend bool operator==(const MeterSegment&, const MeterSegment&) = default;
};

// The answer for one tick; the groups are a view into the map.
struct BarPosition {
  std::span<const std::uint8_t> groups;
  Tick beat_ticks = 0;
  Tick bar_ticks = 0;
  Tick offset_ticks = 0;  // always below bar_ticks
  Tick bar = 0;
  TimeSignature meter;
};

// A stretch [start_tick, end_tick) inside one bar and one segment.
struct BarPiece {
  BarPosition position;  // of start_tick
  Tick start_tick = 0;
  Tick end_tick = 0;
};

// One piece of a performed timeline: a source range and where it is played.
struct PerformanceSpan {
  Tick source_start = 0;
  Tick source_end = 0;
  Tick performance_start = 0;
  Tick performance_end = 0;

  friend bool operator==(const PerformanceSpan&, const PerformanceSpan&) = default;
};

class MeterMap {
 public:
  // The only way to build a map. `first_bar` is the ordinal of the bar at tick 0.
  [[nodiscard]] static Result<MeterMap, TimelineError> make(TimeSignature initial_meter,
                                                            std::uint16_t ticks_per_quarter, Tick length_ticks,
                                                            std::span<const MeterPoint> points, Tick first_bar);

  std::span<const MeterSegment> segments() const noexcept { return segments_; }
  Tick length_ticks() const noexcept { return length_ticks_; }
  TimeSignature initial_meter() const noexcept { return initial_meter_; }
  std::uint16_t ticks_per_quarter() const noexcept { return ticks_per_quarter_; }

  // Index of the last segment starting at or before the tick; -1 if none.
  std::int64_t segment_at(Tick tick) const noexcept;
  [[nodiscard]] Result<BarPosition, TimelineError> bar_in_segment(std::size_t index, Tick tick) const;
  // Position of a tick in 0..=length_ticks.
  [[nodiscard]] Result<BarPosition, TimelineError> position_at(Tick tick) const;

  // The map of [start, end), ticks counting from 0, bar ordinals continuing.
  [[nodiscard]] Result<MeterMap, TimelineError> slice(Tick start, Tick end) const;
  // The map of [start, end) as a timeline of its own: ticks and bars both
  // counting from 0. Read off this map's segments, which were validated
  // when it was made, so it is not built (nor validated) again; it equals
  // `make` of the range's points.
  [[nodiscard]] Result<MeterMap, TimelineError> cut(Tick start, Tick end) const;
  // Appends the points that describe [range_start, range_end) placed at
  // `destination` on another timeline.
  [[nodiscard]] Result<void, TimelineError> append_range_points(Tick range_start, Tick range_end, Tick destination,
                                                                std::vector<MeterPoint>& points) const;
  // The map of a performed timeline assembled from spans of this one.
  [[nodiscard]] Result<MeterMap, TimelineError> remap(std::span<const PerformanceSpan> spans) const;

  // True when the segment at `index` adds nothing to the clock.
  bool same_meter_continues(std::size_t index, const MeterSegment& segment) const;
  std::vector<MeterPoint> significant_points() const;
  bool same_significant_points(const MeterMap& other) const;

  friend bool operator==(const MeterMap&, const MeterMap&) = default;

 private:
  MeterMap() = default;

  std::vector<MeterSegment> segments_;
  Tick length_ticks_ = 0;
  TimeSignature initial_meter_;
  std::uint16_t ticks_per_quarter_ = 0;
};

// Walks [start, end) bar piece by bar piece. An end past the timeline is
// taken as the timeline's end and a start past the end gives an empty walk,
// so a careless range can never stall the walk.
class BarPositions {
 public:
  BarPositions(const MeterMap& map, Tick start, Tick end) noexcept;

  [[nodiscard]] std::optional<BarPiece> next();

 private:
  const MeterMap* map_;
  Tick cursor_;
  Tick end_;
  std::size_t segment_;
};

}  // namespace qz::rhythm
