#include "player-kit/performance_file/job.hpp"

namespace qz::player_kit::performance_file {

// Placeholder until the jobs' bodies exist: no job starts.
Result<JobHandle, std::string> spawn_job(const PanelAction&, std::string, const player::ChartRequest&,
                                         PerformanceRecord, player::SharedScore, std::optional<OfflineInsertFactory>,
                                         std::shared_ptr<player::RepaintNotifier>) {
  return std::unexpected(std::string("File jobs are not part of this build"));
}

}  // namespace qz::player_kit::performance_file
