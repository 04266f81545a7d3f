/*
 * Starts an edit state from a chart request, the typed text equal to the take's chart.
 */
#include "player-kit/edit_state/player_state.hpp"

namespace qz::player_kit {

PlayerState PlayerState::make(const player::ChartRequest& request) {
  PlayerState state;
  state.take = player::Settings::from_request(request);
  state.chart_text = state.take.chart;
  return state;
}

}  // namespace qz::player_kit
