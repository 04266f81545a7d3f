/*
 * Adds the size of each captured chart map to a running count and stops at the first one that
 * would pass the bound.
 */
#include "arranger-core/playability/chart_capture.hpp"

namespace qz::arranger::chart_capture {

Result<std::uint64_t, AccompanimentError> check_point_budget(const std::map<std::string, ChartSourceClock>& sources,
                                                             std::uint64_t counted) {
  std::uint64_t total = counted;
  for (const auto& [id, source] : sources) {
    const std::uint64_t points = source.meter_points.size();
    // The size test comes first so that the unsigned subtraction cannot wrap. With a total of
    // 65000, a source of 536 points just fits and one of 537 is refused.
    if (points > kMaxCapturedPoints || total > kMaxCapturedPoints - points) {
      return std::unexpected(
          AccompanimentError::invalid_generation_options("captured chart maps exceed the point budget"));
    }
    total += points;
  }
  return total;
}

}  // namespace qz::arranger::chart_capture
