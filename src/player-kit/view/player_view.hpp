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

#include "audio-output/insert/insert_host.hpp"
#include "audio-output/output/threads.hpp"
#include "player-core/session/document/performance_file.hpp"
#include "player-core/session/repaint_notifier.hpp"
#include "player-kit/view/editor_view_state.hpp"
#include "player-kit/view/insert_status.hpp"

namespace qz::player_kit {

// The UI scale handed to the insert slot for the editors it opens.
inline constexpr double kInsertUiScale = 1.0;

class PlayerView {
 public:
  // An idle insert slot named after the program, no status label, the
  // insert's processing not yet set up.
  [[nodiscard]] static PlayerView make(std::string display_name, std::shared_ptr<player::RepaintNotifier> notifier);

  // Per frame: sets the insert's processing up for a running output once,
  // polls the insert slot and returns the frame's status.
  [[nodiscard]] InsertStatus poll_insert_status(audio_output::OutputHandle* output, double now_seconds);
  // Loads the plug-in an opened performance names and restores its state;
  // none unloads the insert. The result becomes the status label.
  void submit_to_session(const std::optional<player::InsertState>& insert, audio_output::OutputHandle* output);
  // The output was restarted: the insert's processing is set up again.
  void clear_processing_synced() { processing_synced_ = false; }
  void set_status_label(std::string_view key) { status_label_ = std::string(key); }
  [[nodiscard]] const std::string& status_label() const { return status_label_; }
  [[nodiscard]] bool processing_synced() const { return processing_synced_; }

  [[nodiscard]] audio_output::InsertHost& insert_host() { return insert_host_; }
  [[nodiscard]] const audio_output::InsertHost& insert_host() const { return insert_host_; }
  [[nodiscard]] CompanionEditorState& companion() { return companion_; }
  [[nodiscard]] const std::string& display_name() const { return display_name_; }

 private:
  // Statuses 0 to 4 name their key; `Ok` leaves the label alone.
  void note(audio_output::InsertStatus status);

  CompanionEditorState companion_;
  audio_output::InsertHost insert_host_;
  std::string display_name_;
  std::string status_label_;
  bool processing_synced_ = false;
};

}  // namespace qz::player_kit
