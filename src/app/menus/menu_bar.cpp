#include "app/state/app_state.hpp"

namespace qz::app {

void AppState::show_menu_bar(window::Ui&) {}

}  // namespace qz::app
