/*
 * Passes each frame's output on to the insert slot and folds the slot's results into one label
 * that outlives the frame. Setting up a running output and submitting an insert overwrite the
 * label, even with nothing, whereas a poll replaces it just when its status has a key.
 */
#include "player-kit/view/player_view.hpp"

#include <utility>

namespace qz::player_kit {

namespace ao = ::qz::audio_output;

PlayerView PlayerView::make(std::string display_name, std::shared_ptr<player::RepaintNotifier> notifier) {
  PlayerView view;
  // The name has to be used here, before the next statement moves it away.
  view.insert_host_ = ao::InsertHost::make(display_name, std::move(notifier));
  view.display_name_ = std::move(display_name);
  return view;
}

void PlayerView::note(ao::InsertStatus status) {
  if (const auto key = ao::insert_status_key(status)) status_label_ = std::string(*key);
}

InsertStatus PlayerView::poll_insert_status(ao::OutputHandle* output, double) {
  // An output without a running stream counts as none.
  ao::OutputHandle* running = output != nullptr && output->running() ? output : nullptr;
  // A stopped output leaves the flag unset, so the setup happens on the first poll that sees the
  // output running.
  if (running != nullptr && !processing_synced_) {
    processing_synced_ = true;
    const ao::InsertStatus synced = insert_host_.sync_processing(running);
    status_label_ = std::string(ao::insert_status_key(synced).value_or(""));
  }
  note(insert_host_.poll(running, kInsertUiScale));
  // Checked after the poll, so that a fault's label wins over the one from the same frame's poll.
  if (insert_host_.take_fault()) note(ao::InsertStatus::Error);

  InsertStatus status;
  status.discovery_running = insert_host_.discovery_pending();
  if (const auto& saved = insert_host_.saved(); saved && !insert_host_.loaded()) {
    status.relink = 1;
    status.relink_name = saved->name;
  }
  status.loaded = insert_host_.loaded();
  status.bypassed = insert_host_.bypassed();
  if (const ao::FoundPlugin* loaded = insert_host_.loaded_plugin()) status.loaded_name = loaded->name();
  status.loaded_label = insert_host_.active_preset().value_or("");
  status.label = status_label_;
  return status;
}

void PlayerView::submit_to_session(const std::optional<player::InsertState>& insert, ao::OutputHandle* output) {
  ao::OutputHandle* running = output != nullptr && output->running() ? output : nullptr;
  const ao::InsertStatus result =
      insert ? insert_host_.select_plugin(player::InstrumentRole::keys, insert, running) : insert_host_.unload(running);
  status_label_ = std::string(ao::insert_status_key(result).value_or(""));
}

}  // namespace qz::player_kit
