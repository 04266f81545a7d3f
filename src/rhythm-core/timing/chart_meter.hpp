#pragma once
// The chart meter policy: the fourteen written meters the band can play, and
// how one bar of each is felt under the style's pulse, as a short list of
// pulse groups that are each played like a bar of a simple nominal meter.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "rhythm-core/timing/entry/time_signature.hpp"

namespace qz::rhythm {

enum class ChartFeel : std::uint8_t { EvenEighths = 0, Triplet = 1 };

// "EvenEighths", "Triplet".
std::string_view display_name(ChartFeel feel) noexcept;

struct ChartPulse {
  Tick start_tick = 0;   // offsets inside the bar
  Tick end_tick = 0;     // exclusive
  Tick pulse_ticks = 0;  // length of one bar of the nominal meter
  std::uint8_t numerator = 4;
  std::uint8_t denominator = 4;

  friend bool operator==(const ChartPulse&, const ChartPulse&) = default;
};

enum class ChartMeterErrorKind : std::uint8_t {
  UnsupportedRevision = 0,
  OutsidePolicy = 1,
  FeelCannotPlay = 2,
  GroupingNotAllowed = 3,
  InexactTicks = 4,
  TickOutsideMeasure = 5,
  TickNotOnGrid = 6,
  EmptySpan = 7,
  SpanCollapses = 8,
};

struct ChartMeterError {
  ChartMeterErrorKind kind;
  std::uint32_t revision = 0;               // UnsupportedRevision
  TimeSignature meter{};                    // OutsidePolicy, FeelCannotPlay
  ChartFeel feel = ChartFeel::EvenEighths;  // FeelCannotPlay
  Tick tick = 0;                            // TickOutsideMeasure, TickNotOnGrid
  Tick measure_ticks = 0;                   // TickOutsideMeasure

  friend bool operator==(const ChartMeterError&, const ChartMeterError&) = default;
};

std::string message(const ChartMeterError& error);

struct ChartMeter {
  static constexpr std::uint32_t kRevision = 1;

  std::vector<std::uint8_t> groups;  // empty, or two entries for numerators 5 and 7
  std::vector<ChartPulse> pulses;    // consecutive from offset 0, one written bar together
  std::uint32_t revision = kRevision;
  ChartFeel feel = ChartFeel::EvenEighths;
  Tick bar_ticks = 0;
  TimeSignature written;

  [[nodiscard]] static Result<ChartMeter, ChartMeterError> from_written(std::uint8_t numerator,
                                                                        std::uint8_t denominator,
                                                                        std::uint16_t ticks_per_quarter,
                                                                        std::span<const std::uint8_t> grouping,
                                                                        std::uint32_t revision, ChartFeel feel);

  friend bool operator==(const ChartMeter&, const ChartMeter&) = default;
};

}  // namespace qz::rhythm
