#pragma once
// Chart-mode sources of the section plan: a section's chart source composed
// on its own written meters by the chart meter composition, the check that
// a locked section still has the canonical clock its previous plan
// captured, and the chart meter capture of a finished chart-mode plan (one
// source clock per section setting).
//
// Flows in: chart sources (section_sources.hpp), resolved styles, section
// options, part segments and plans. Flows out: a validated schema-6 source
// accompaniment, a capture, or an `AccompanimentError`; inputs are only
// read. Pure, on the calling (preparation) thread.

#include <optional>
#include <string_view>

#include "arranger-core/accompaniment/accompaniment.hpp"
#include "arranger-core/model/captures.hpp"
#include "arranger-core/model/errors.hpp"
#include "base/result.hpp"
#include "sequencer-core/model/song.hpp"

namespace qz::arranger::section_plan {

// The source accompaniment of one section in chart mode. `source` is the
// chart-mode chart source; `segment` is the previous plan's part segment of
// the section, for locked tracks, and must have been composed on the same
// clock and pulse. Slow practice at the explicit revision composes at the
// style's minimum tempo and hands the source back at the chart's tempo.
[[nodiscard]] Result<Accompaniment, AccompanimentError> check_locked_chart_sources(
    const sequencer::Song& source, const StyleManifest& style, const GenerationOptions& options,
    const std::optional<Accompaniment>& segment);

// A locked section must find its canonical source clock unchanged in the
// previous plan's chart meter capture: same address, meters and pulse.
[[nodiscard]] Result<void, AccompanimentError> check_locked_chart_clock(const sequencer::Song& song,
                                                                        std::string_view section_id,
                                                                        const sequencer::Song& chart_source,
                                                                        const GenerationOptions& options,
                                                                        const Accompaniment& previous);

// The chart meter capture of a chart-mode plan: the performed song's meter
// points and, for every section setting of the plan, the clock of its
// chart source at the section's address in the song.
[[nodiscard]] Result<ChartMeterCapture, AccompanimentError> capture_plan_chart_meter(const sequencer::Song& song,
                                                                                     const sequencer::Song& performed,
                                                                                     const Accompaniment& plan);

}  // namespace qz::arranger::section_plan
