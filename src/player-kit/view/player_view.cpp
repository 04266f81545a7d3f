#include "player-kit/view/player_view.hpp"

#include <utility>

namespace qz::player_kit {

PlayerView PlayerView::make(std::string display_name, std::shared_ptr<player::RepaintNotifier> notifier) {
  PlayerView view;
  view.display_name_ = std::move(display_name);
  view.notifier_ = std::move(notifier);
  return view;
}

InsertStatus PlayerView::poll_insert_status(audio_output::OutputHandle*, double) {
  InsertStatus status;
  status.label = status_label_;
  return status;
}

void PlayerView::submit_to_session(const std::optional<player::InsertState>&, audio_output::OutputHandle*) {}

}  // namespace qz::player_kit
