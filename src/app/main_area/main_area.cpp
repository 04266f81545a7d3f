#include "app/state/app_state.hpp"

namespace qz::app {

player_kit::PanelAction AppState::show_main_area(window::Ui&) { return player_kit::PanelAction::none(); }

}  // namespace qz::app
