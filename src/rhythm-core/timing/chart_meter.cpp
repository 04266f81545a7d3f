/*
 * Turns a written time signature into the pulse groups of one bar, or refuses it. from_written
 * checks revision, policy, tick resolution, feel and grouping in that order, so the first failure
 * decides the error. It then lays the pulses end to end from tick 0 with a shared cursor. An error
 * carries just the fields that its text needs.
 */
#include "rhythm-core/timing/chart_meter.hpp"

#include <algorithm>
#include <array>

namespace qz::rhythm {
namespace {

// Matched as exact written pairs, without reducing fractions: 2/4 is accepted while 4/8 is not.
constexpr std::array<TimeSignature, 14> kPolicy = {{
    {2, 2},
    {2, 4},
    {3, 2},
    {3, 4},
    {3, 8},
    {4, 4},
    {5, 4},
    {5, 8},
    {6, 4},
    {6, 8},
    {7, 4},
    {7, 8},
    {9, 8},
    {12, 8},
}};

// Order matters here, so the caller tries both orders of a pair.
bool same(std::span<const std::uint8_t> grouping, std::uint8_t a, std::uint8_t b) {
  return grouping.size() == 2 && grouping[0] == a && grouping[1] == b;
}

}  // namespace

std::string_view display_name(ChartFeel feel) noexcept {
  switch (feel) {
    case ChartFeel::EvenEighths: return "EvenEighths";
    case ChartFeel::Triplet: return "Triplet";
  }
  // Reached only by a value outside the enum; each named feel returns above.
  return "EvenEighths";
}

std::string message(const ChartMeterError& e) {
  switch (e.kind) {
    case ChartMeterErrorKind::UnsupportedRevision:
      return "unsupported published chart-meter revision " + std::to_string(e.revision);
    case ChartMeterErrorKind::OutsidePolicy:
      return "this written meter is outside the published fourteen-meter policy: " + debug_value(e.meter);
    case ChartMeterErrorKind::FeelCannotPlay:
      return "the declared style pulse " + std::string(display_name(e.feel)) + " cannot play written meter " +
             debug_value(e.meter);
    case ChartMeterErrorKind::GroupingNotAllowed:
      return "authored grouping is not an allowed division of this written meter";
    case ChartMeterErrorKind::InexactTicks: return "tick resolution cannot represent this written meter exactly";
    case ChartMeterErrorKind::TickOutsideMeasure:
      return "tick " + std::to_string(e.tick) + " is outside the prepared composition measure of " +
             std::to_string(e.measure_ticks) + " ticks";
    case ChartMeterErrorKind::TickNotOnGrid:
      return "composition tick " + std::to_string(e.tick) + " is not exact on the written tick grid";
    case ChartMeterErrorKind::EmptySpan: return "composition span is empty or reversed";
    case ChartMeterErrorKind::SpanCollapses: return "composition span collapses on the chosen written tick grid";
  }
  return {};
}

Result<ChartMeter, ChartMeterError> ChartMeter::from_written(std::uint8_t numerator, std::uint8_t denominator,
                                                             std::uint16_t ticks_per_quarter,
                                                             std::span<const std::uint8_t> grouping,
                                                             std::uint32_t revision, ChartFeel feel) {
  const TimeSignature written{numerator, denominator};
  if (revision != kRevision) {
    return std::unexpected(ChartMeterError{ChartMeterErrorKind::UnsupportedRevision, revision});
  }
  if (std::find(kPolicy.begin(), kPolicy.end(), written) == kPolicy.end()) {
    return std::unexpected(ChartMeterError{ChartMeterErrorKind::OutsidePolicy, 0, written});
  }
  // Ticks in a whole note. The zero test below is needed because 0 % denominator is 0 and would
  // pass as exact. One tick per quarter gives 4, which an eighth-note meter cannot divide. The
  // policy check has already ruled out a zero denominator.
  const std::uint32_t whole = std::uint32_t{ticks_per_quarter} * 4;
  if (ticks_per_quarter == 0 || whole % denominator != 0) {
    return std::unexpected(ChartMeterError{ChartMeterErrorKind::InexactTicks});
  }
  const Tick unit = whole / denominator;
  const Tick bar_ticks = unit * numerator;
  // Even eighths refuse only 9/8, while triplets refuse 3/8, 5/8 and 7/8.
  const bool even = feel == ChartFeel::EvenEighths;
  const bool cannot =
      even ? written == TimeSignature{9, 8}
           : (written == TimeSignature{3, 8} || written == TimeSignature{5, 8} || written == TimeSignature{7, 8});
  if (cannot) return std::unexpected(ChartMeterError{ChartMeterErrorKind::FeelCannotPlay, 0, written, feel});

  std::vector<std::uint8_t> groups;
  // Only 5 and 7 carry groups, larger first unless authored: 5 becomes 3+2 and 7 becomes 4+3.
  if (numerator == 5 || numerator == 7) {
    const std::uint8_t big = numerator == 5 ? 3 : 4;
    const std::uint8_t small = numerator == 5 ? 2 : 3;
    if (grouping.empty()) {
      groups = {big, small};
    } else if (same(grouping, big, small) || same(grouping, small, big)) {
      groups.assign(grouping.begin(), grouping.end());
    } else {
      return std::unexpected(ChartMeterError{ChartMeterErrorKind::GroupingNotAllowed});
    }
  } else if (!grouping.empty()) {
    // Other meters refuse any authored grouping, even one that adds up, such as 2+2 in 4/4.
    return std::unexpected(ChartMeterError{ChartMeterErrorKind::GroupingNotAllowed});
  }

  const Tick t = ticks_per_quarter;
  std::vector<ChartPulse> pulses;
  Tick cursor = 0;
  // The span is the time taken in the written bar, and nominal is the length of the simple bar
  // played in it. Multiplying before dividing keeps eighths exact: 3 * 2 * 4 / 8 = 3 at two ticks
  // per quarter.
  const auto add = [&](Tick span, std::uint8_t num, std::uint8_t den) {
    const Tick nominal = std::uint32_t{num} * ticks_per_quarter * 4 / den;
    pulses.push_back(ChartPulse{cursor, cursor + span, nominal, num, den});
    cursor += span;
  };
  const auto is = [&](std::uint8_t n, std::uint8_t d) { return numerator == n && denominator == d; };
  if (is(2, 2)) {
    add(bar_ticks, 4, 4);
  } else if (is(3, 2) || is(6, 4) || (is(12, 8) && even)) {
    add(3 * t, 3, 4);
    add(3 * t, 3, 4);
  } else if (is(5, 4) || is(7, 4)) {
    for (const std::uint8_t g : groups) add(g * t, g, 4);
  } else if (is(6, 8)) {
    // Both feels fill the same bar, 2880 ticks at 960 per quarter. Even feel plays a 3/4 bar of
    // 2880, triplet feel stretches a 2/4 bar of 1920 by 3:2.
    add(bar_ticks, even ? 3 : 2, 4);
  } else if (is(7, 8)) {
    for (const std::uint8_t g : groups) {
      if (g == 4)
        add(4 * unit, 2, 4);
      else
        add(3 * unit, 3, 8);
    }
  } else if (is(9, 8)) {
    // The nominal bar is again stretched by 3:2: 2880 ticks over 4320.
    add(bar_ticks, 3, 4);
  } else if (is(12, 8)) {
    // Only triplet feel gets here, as even 12/8 was split into two 3/4 pulses above.
    add(bar_ticks, 4, 4);
  } else {
    // 5/8 stays one pulse even though its groups were filled in.
    add(bar_ticks, numerator, denominator);  // 2/4, 3/4, 4/4, 3/8, 5/8
  }
  return ChartMeter{std::move(groups), std::move(pulses), kRevision, feel, bar_ticks, written};
}

}  // namespace qz::rhythm
