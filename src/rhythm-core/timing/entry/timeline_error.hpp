/*
 * Defines one small struct per way a clock operation can fail and wraps them in `TimelineError`, a
 * variant that converts implicitly from each of them. Each struct carries the values its message
 * needs, so formatting an error requires no access to the map that produced it.
 */
#pragma once
// Errors of the meter clock: building, looking up, slicing and remapping.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "rhythm-core/timing/entry/time_signature.hpp"

namespace qz::rhythm {

// Meter points in a map and spans in a remapping share one limit.
inline constexpr std::size_t kMaxMeterPoints = 0x10000;

namespace timeline_error {
struct InvalidMeter {
  TimeSignature meter;
  friend bool operator==(const InvalidMeter&, const InvalidMeter&) = default;
};
// Even the structs without data define equality, because comparing the variant needs it for each
// alternative.
struct ZeroResolution {
  friend bool operator==(const ZeroResolution&, const ZeroResolution&) = default;
};
// Raised when four quarters' worth of ticks do not divide evenly by the denominator, for example
// 7/16 at resolution 30.
struct InexactResolution {
  TimeSignature meter;
  std::uint16_t ticks_per_quarter;
  friend bool operator==(const InexactResolution&, const InexactResolution&) = default;
};
struct ZeroLength {
  friend bool operator==(const ZeroLength&, const ZeroLength&) = default;
};
struct TooManyMeterPoints {
  friend bool operator==(const TooManyMeterPoints&, const TooManyMeterPoints&) = default;
};
struct PointOutOfRange {
  std::uint64_t index;
  Tick length_ticks;
  friend bool operator==(const PointOutOfRange&, const PointOutOfRange&) = default;
};
struct UnorderedPoints {
  std::uint64_t index;
  friend bool operator==(const UnorderedPoints&, const UnorderedPoints&) = default;
};
// Zero-sized groups and a wrong sum share this error: for 5/8 both {5, 0} and {2, 2} fail.
struct InvalidBeatGroups {
  std::uint64_t index;
  friend bool operator==(const InvalidBeatGroups&, const InvalidBeatGroups&) = default;
};
struct InvalidPhase {
  std::uint64_t index;
  Tick phase_ticks;
  Tick bar_ticks;
  friend bool operator==(const InvalidPhase&, const InvalidPhase&) = default;
};
// A single-tick lookup stores the tick as both start and end.
struct InvalidRange {
  Tick start;
  Tick end;
  Tick length_ticks;
  friend bool operator==(const InvalidRange&, const InvalidRange&) = default;
};
struct InvalidSpanCount {
  friend bool operator==(const InvalidSpanCount&, const InvalidSpanCount&) = default;
};
struct InvalidSpan {
  std::uint64_t index;
  // The view does not own its characters, so it must refer to storage that outlives the error,
  // such as a string literal.
  std::string_view reason;  // a fixed text
  friend bool operator==(const InvalidSpan&, const InvalidSpan&) = default;
};
struct ArithmeticOverflow {
  friend bool operator==(const ArithmeticOverflow&, const ArithmeticOverflow&) = default;
};
}  // namespace timeline_error

// Alternatives in tag order 0 to 12.
struct TimelineError {
  // The order here defines `tag()`, so inserting or moving an alternative renumbers those after
  // it.
  std::variant<timeline_error::InvalidMeter, timeline_error::ZeroResolution, timeline_error::InexactResolution,
               timeline_error::ZeroLength, timeline_error::TooManyMeterPoints, timeline_error::PointOutOfRange,
               timeline_error::UnorderedPoints, timeline_error::InvalidBeatGroups, timeline_error::InvalidPhase,
               timeline_error::InvalidRange, timeline_error::InvalidSpanCount, timeline_error::InvalidSpan,
               timeline_error::ArithmeticOverflow>
      value;

  // Implicit from any alternative, so that `return std::unexpected(ZeroLength{})` reads plainly.
  template <class T>
  requires(!std::is_same_v<std::remove_cvref_t<T>, TimelineError>) TimelineError(T alternative)
      : value(std::move(alternative)) {}  // NOLINT(google-explicit-constructor)

  // Compiles only for a type that is one of the alternatives.
  template <class T>
  bool is() const noexcept {
    return std::holds_alternative<T>(value);
  }
  // Gives 0 for `InvalidMeter`, 9 for `InvalidRange` and 12 for `ArithmeticOverflow`.
  std::size_t tag() const noexcept { return value.index(); }

  // Equal means the same alternative with equal fields, so two range errors with different ends
  // differ.
  friend bool operator==(const TimelineError&, const TimelineError&) = default;
};

// The display text ("invalid time signature TimeSignature { ... }", ...).
std::string message(const TimelineError& error);
// The debug form: "InvalidRange { start: 11, end: 11, length_ticks: 10 }".
std::string debug_value(const TimelineError& error);

}  // namespace qz::rhythm
