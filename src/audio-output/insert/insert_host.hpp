#pragma once
// The hosted plug-in insert slot of one window: it finds a plug-in, keeps
// the insert state of an opened performance until that plug-in is loaded,
// hands the state back for saving and the capture for a WAV export, and
// publishes the audio side's processing object through the output's insert
// mailbox (`OutputHandle::set_insert_processor`). Every operation answers a
// one-byte `InsertStatus` that the panels turn into a message key.
//
// This build carries no VST3 host and no plug-in discovery: a discovery
// never starts (it answers that no plug-in was found), so nothing is ever
// loaded and every operation takes its nothing-loaded branch. The slot is
// then only the keeper of a performance's saved insert state.
//
// Interface thread only. Depends on player-core (insert state, repaint
// notifier) and the output handle beside it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "audio-output/output/threads.hpp"
#include "base/result.hpp"
#include "player-core/session/document/document.hpp"
#include "player-core/session/document/performance_file.hpp"
#include "player-core/session/repaint_notifier.hpp"

namespace qz::audio_output {

// The result of an insert operation; 5 is success or nothing to report.
enum class InsertStatus : std::uint8_t {
  Missing = 0,       // nothing loaded, or none found where it was looked for
  Incompatible = 1,  // found, but not the plug-in asked for or not usable
  Error = 2,         // loading, preparing, saving or processing failed
  Window = 3,        // the editor failed to open
  Device = 4,        // the output is missing or refused the processing object
  Ok = 5,
};

// The message key of a status; none for `Ok`.
[[nodiscard]] std::optional<std::string_view> insert_status_key(InsertStatus status) noexcept;

// What a WAV export needs to open its own instance of the loaded plug-in.
// Only a VST3 host fills it; this build never makes one.
struct InsertCapture {};

class InsertHost {
 public:
  // An idle slot: no discovery, nothing loaded, no saved state.
  [[nodiscard]] static InsertHost make(std::string host_name, std::shared_ptr<player::RepaintNotifier> repaint);

  // Starts looking for a plug-in for the role (in `path` when one was
  // chosen). Without a discovery here it never starts: `Missing`.
  [[nodiscard]] InsertStatus begin_discovery(player::InstrumentRole role, const std::optional<std::filesystem::path>& path,
                                             bool open_editor_when_found);
  // Every frame: tidies a closed editor and takes a finished discovery.
  [[nodiscard]] InsertStatus poll(OutputHandle* output, double ui_scale);
  // Once after each output start: prepares the loaded plug-in for the
  // output's rate and hands it a fresh processing object.
  [[nodiscard]] InsertStatus sync_processing(OutputHandle* output);
  // After a performance was opened: keeps its insert state and loads the
  // plug-in it names (keeping a loaded one of the same class).
  [[nodiscard]] InsertStatus select_plugin(player::InstrumentRole role, std::optional<player::InsertState> state,
                                           OutputHandle* output);
  // Removes the plug-in and forgets the saved state and any discovery.
  [[nodiscard]] InsertStatus unload(OutputHandle* output);
  // For saving a performance: the loaded plug-in's state, else the saved one.
  [[nodiscard]] Result<std::optional<player::InsertState>, InsertStatus> insert_state() const;
  // For a WAV export: none renders without the insert; `Missing` when the
  // performance needs a plug-in that is not loaded.
  [[nodiscard]] Result<std::optional<InsertCapture>, InsertStatus> capture_state() const;
  [[nodiscard]] InsertStatus open_editor(double ui_scale);
  void close_editor();

  // Nothing loaded and no discovery pending.
  [[nodiscard]] bool idle() const noexcept { return !discovery_pending_ && !loaded(); }
  [[nodiscard]] bool discovery_pending() const noexcept { return discovery_pending_; }
  [[nodiscard]] bool loaded() const noexcept { return false; }
  [[nodiscard]] const std::optional<player::InsertState>& saved() const noexcept { return saved_; }
  [[nodiscard]] const std::string& host_name() const noexcept { return host_name_; }

 private:
  std::string host_name_;
  std::shared_ptr<player::RepaintNotifier> repaint_;
  std::optional<player::InsertState> saved_;
  bool discovery_pending_ = false;
};

}  // namespace qz::audio_output
