#include "app/state/app_state.hpp"

namespace qz::app {

void AppState::apply_action(window::Context&, const player_kit::PanelAction&) {}

void AppState::run_file_action(const player_kit::PanelAction&, std::optional<player::InsertState>,
                               std::optional<player_kit::performance_file::OfflineInsertFactory>) {}

}  // namespace qz::app
