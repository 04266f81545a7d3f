#pragma once
// The player's per-window view state that the application's window object
// owns beside its application state: the hosted plug-in insert slot, the
// companion editor window's state and the insert's status label. Created
// once with the window and polled every frame. UI thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "audio-output/output/threads.hpp"
#include "player-core/session/document/performance_file.hpp"
#include "player-core/session/repaint_notifier.hpp"

namespace qz::player_kit {

// The hosted insert's status of one frame, as the panels and menus read it.
struct InsertStatus {
  bool discovery_running = false;
  std::uint8_t relink = 0;  // non-zero: a saved plug-in waits to be located
  std::string label;        // a status key, empty for none
  bool loaded = false;      // a plug-in is loaded in the insert
  bool bypassed = false;    // the loaded plug-in is bypassed
};

class PlayerView {
 public:
  [[nodiscard]] static PlayerView make(std::string display_name, std::shared_ptr<player::RepaintNotifier> notifier);

  // Per frame: sets the insert's processing up for the output once, polls
  // the insert slot and returns the frame's status.
  [[nodiscard]] InsertStatus poll_insert_status(audio_output::OutputHandle* output, double now_seconds);
  // Loads the plug-in an opened performance names and restores its state;
  // none unloads the insert.
  void submit_to_session(const std::optional<player::InsertState>& insert, audio_output::OutputHandle* output);
  // The output was restarted: the insert's processing is set up again.
  void clear_processing_synced() { processing_synced_ = false; }
  void set_status_label(std::string_view key) { status_label_ = std::string(key); }
  [[nodiscard]] const std::string& status_label() const { return status_label_; }

 private:
  std::string display_name_;
  std::shared_ptr<player::RepaintNotifier> notifier_;
  std::string status_label_;
  bool processing_synced_ = false;
};

}  // namespace qz::player_kit
