#pragma once
// The point budget of a chart meter capture: the meter points of all
// captured chart maps together stay within one bound, so that rebuilding
// the captured meter maps later is bounded. Pure, any thread.

#include <cstdint>
#include <map>
#include <string>

#include "arranger-core/model/captures.hpp"
#include "arranger-core/model/errors.hpp"
#include "base/result.hpp"

namespace qz::arranger::chart_capture {

inline constexpr std::uint64_t kMaxCapturedPoints = 65536;

// `counted` (the capture's own points) plus the points of every source, in
// key order. Only the additions are checked: an empty map gives `counted`
// back even above the budget.
[[nodiscard]] Result<std::uint64_t, AccompanimentError> check_point_budget(
    const std::map<std::string, ChartSourceClock>& sources, std::uint64_t counted);

}  // namespace qz::arranger::chart_capture
