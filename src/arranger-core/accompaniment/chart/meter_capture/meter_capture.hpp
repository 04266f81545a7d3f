#pragma once
// Chart meter capture: what makes a plan composed against the chart meters
// of its bars reproducible. A schema-6 plan carries the meter points of the
// performed chart and, per section, the clock of the canonical source it
// was composed from (`ChartMeterCapture`, captures.hpp). These checks tie
// the capture to its plan (membership, point and bar budgets, the chart
// meter of every bar, one contiguous performance whose bars match their
// sources bar for bar) and to the current song; the plan's validation runs
// the first, the capture attachment both.
//
// Flows in: the capture, the plan, the song. Flows out: success or an
// `AccompanimentError`; every check is read-only and returns the first
// failure. Pure, any thread.

#include <cstdint>

#include "arranger-core/accompaniment/accompaniment.hpp"
#include "arranger-core/model/captures.hpp"
#include "arranger-core/model/errors.hpp"
#include "base/result.hpp"
#include "rhythm-core/timing/entry/clock.hpp"
#include "sequencer-core/model/song.hpp"

namespace qz::arranger {

namespace meter_capture {

inline constexpr std::size_t kMaxSources = 512;
inline constexpr std::size_t kMaxOccurrences = 512;
// Bars examined by one check, shared across all of its sources.
inline constexpr std::uint64_t kMaxCheckedBars = 65536;

// Every bar of the map must have a chart meter under the revision and
// policy; `bar_counter` counts the bars across calls.
[[nodiscard]] Result<void, AccompanimentError> capture_chart_sources(const rhythm::MeterMap& map,
                                                                     std::uint32_t chart_meter_revision,
                                                                     std::uint8_t chart_meter_policy,
                                                                     std::uint64_t& bar_counter);

// The meter map of a captured source over its own length.
[[nodiscard]] Result<rhythm::MeterMap, AccompanimentError> check_source_range(const ChartSourceClock& source,
                                                                              std::uint16_t ticks_per_quarter);

// The capture against its plan.
[[nodiscard]] Result<void, AccompanimentError> capture_chart_meter(const ChartMeterCapture& capture,
                                                                   const Accompaniment& plan);

// The capture against its plan and the current song: played rhythm,
// guitar and clock must still be the song's.
[[nodiscard]] Result<void, AccompanimentError> check_chart_clock_capture(const ChartMeterCapture& capture,
                                                                         const Accompaniment& plan,
                                                                         const sequencer::Song& song);

}  // namespace meter_capture

namespace guitar_finish {

// The clock of a song placed at `base_address` of the canonical source
// address space, its bars checked under the chart meter revision and policy.
[[nodiscard]] Result<ChartSourceClock, AccompanimentError> address_chart_source(const sequencer::Song& song,
                                                                                std::uint64_t base_address,
                                                                                std::uint32_t chart_meter_revision,
                                                                                std::uint8_t chart_meter_policy);

}  // namespace guitar_finish

}  // namespace qz::arranger
