#pragma once
// The hosted plug-in insert slot of one window: it finds a plug-in, keeps
// the insert state of an opened performance until that plug-in is loaded,
// hands the state back for saving and the capture for a WAV export, and
// publishes the audio side's processing object through the output's insert
// mailbox (`OutputHandle::set_insert_processor`). Every operation answers a
// one-byte `InsertStatus` that the panels turn into a message key.
//
// The plug-in host itself (discovery, module loading, the instance) sits
// above this module and is handed in as an `InsertBackend`. A slot without
// one never starts a discovery (it answers that no plug-in was found), so
// nothing is loaded and it only keeps a performance's saved insert state.
//
// Interface thread only. Depends on player-core (insert state, insert
// processing, repaint notifier) and the output handle beside it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "audio-output/output/threads.hpp"
#include "base/result.hpp"
#include "player-core/session/document/document.hpp"
#include "player-core/hosting/gates.hpp"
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

class InsertBackend;

// An open editor of the loaded plug-in: embedded in the program's window
// through the frame surface, or in a top-level window of its own.
class HostedEditor {
 public:
  virtual ~HostedEditor() = default;
  // False once the user closed it or it ended by itself.
  [[nodiscard]] virtual bool open() const = 0;
  // Closes it; a second call does nothing.
  virtual void close() = 0;
};

// The plug-in host's own snapshot of a loaded plug-in (class, module and
// state), from which it opens a separate instance.
class CapturedPlugin {
 public:
  virtual ~CapturedPlugin() = default;
};

// What a WAV export needs to open its own instance of the loaded plug-in.
struct InsertCapture {
  std::shared_ptr<CapturedPlugin> plugin;
  std::shared_ptr<InsertBackend> backend;
};

// A plug-in class a discovery found: what the slot compares and keeps.
class FoundPlugin {
 public:
  virtual ~FoundPlugin() = default;
  [[nodiscard]] virtual const std::string& uid() const = 0;
  [[nodiscard]] virtual const std::string& name() const = 0;
  [[nodiscard]] virtual const std::string& vendor() const = 0;
  [[nodiscard]] virtual std::unique_ptr<FoundPlugin> clone() const = 0;
};

using DiscoveryOutcome = Result<std::unique_ptr<FoundPlugin>, InsertStatus>;

// The receiving end of a running discovery.
class PendingDiscovery {
 public:
  virtual ~PendingDiscovery() = default;
  // The result once it is there; never waits.
  [[nodiscard]] virtual std::optional<DiscoveryOutcome> try_receive() = 0;
};

// The uid and the two Base64 states a loaded plug-in saves.
struct SavedInsert {
  std::string uid;
  std::string component_base64;
  std::string controller_base64;
};

// One opened and prepared plug-in instance.
class HostedInsert {
 public:
  virtual ~HostedInsert() = default;
  [[nodiscard]] virtual const FoundPlugin& found() const = 0;
  // The shared handle the audio side's processor runs.
  [[nodiscard]] virtual std::shared_ptr<player::InsertPlugin> plugin() const = 0;
  // Prepares again for a rate with a 512-frame block.
  [[nodiscard]] virtual bool prepare(std::uint32_t sample_rate) = 0;
  [[nodiscard]] virtual std::optional<SavedInsert> save_state() = 0;
  // The name of the active factory preset (not a user preset); none when
  // the plug-in reports none.
  [[nodiscard]] virtual std::optional<std::string> active_preset_name() = 0;
  // A snapshot for an offline instance; none when it cannot be taken.
  [[nodiscard]] virtual std::unique_ptr<CapturedPlugin> capture() = 0;
  // The editor embedded through the frame surface; none when the plug-in
  // does not offer it or attaching failed.
  [[nodiscard]] virtual std::shared_ptr<HostedEditor> attach_embedded_editor(
      double ui_scale, std::shared_ptr<player::RepaintNotifier> repaint) = 0;
  // The editor in a top-level window titled `title`; none when it cannot open.
  [[nodiscard]] virtual std::unique_ptr<HostedEditor> spawn_editor_window(const std::string& title,
                                                                          double ui_scale) = 0;
};

// The plug-in host behind the slot: finds classes and opens instances. It
// keeps the cache of loaded modules, so that a module is loaded once.
class InsertBackend {
 public:
  virtual ~InsertBackend() = default;
  [[nodiscard]] virtual Result<std::unique_ptr<PendingDiscovery>, InsertStatus> start_discovery(
      player::InstrumentRole role, std::optional<std::filesystem::path> path, std::optional<player::InsertState> saved,
      std::shared_ptr<player::RepaintNotifier> repaint) = 0;
  // Opens the class at the rate (512-frame blocks) for `host_name`,
  // restoring `saved` when given; none when it fails.
  [[nodiscard]] virtual std::unique_ptr<HostedInsert> open(const FoundPlugin& found, const std::string& host_name,
                                                           std::uint32_t sample_rate,
                                                           const std::optional<player::InsertState>& saved) = 0;
  // A separate instance from a capture at the rate (512-frame blocks), or
  // the host's error text.
  [[nodiscard]] virtual Result<std::shared_ptr<player::InsertPlugin>, std::string> instantiate(
      const CapturedPlugin& capture, std::uint32_t sample_rate) = 0;
};

inline constexpr std::uint32_t kInsertDefaultRate = 48000;
// The UI scale range of a top-level editor window.
inline constexpr double kEditorWindowMinScale = 0.75;
inline constexpr double kEditorWindowMaxScale = 3.0;

class InsertHost {
 public:
  // An idle slot: no discovery, nothing loaded, no saved state.
  [[nodiscard]] static InsertHost make(std::string host_name, std::shared_ptr<player::RepaintNotifier> repaint);
  // The plug-in host to find and load plug-ins with; the slot must be idle.
  void attach_backend(std::shared_ptr<InsertBackend> backend) { backend_ = std::move(backend); }

  // Starts looking for a plug-in for the role (in `path` when one was
  // chosen). Without a backend it never starts: `Missing`.
  [[nodiscard]] InsertStatus begin_discovery(player::InstrumentRole role,
                                             const std::optional<std::filesystem::path>& path,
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
  // Loads a found class in place of the current plug-in; the slot changes
  // only when every step succeeded.
  [[nodiscard]] InsertStatus install(const FoundPlugin& found, OutputHandle* output);
  // Removes the plug-in and forgets the saved state and any discovery.
  [[nodiscard]] InsertStatus unload(OutputHandle* output);
  // For saving a performance: the loaded plug-in's state, else the saved one.
  [[nodiscard]] Result<std::optional<player::InsertState>, InsertStatus> insert_state() const;
  // For a WAV export: none renders without the insert; `Missing` when the
  // performance needs a plug-in that is not loaded.
  [[nodiscard]] Result<std::optional<InsertCapture>, InsertStatus> capture_state() const;
  // The offline processor of a WAV export, with its own bypass and fault
  // flags; the host's error text when the instance cannot be opened.
  [[nodiscard]] static Result<std::unique_ptr<player::InsertProcessing>, std::string> instantiate(
      const InsertCapture& capture, std::uint32_t sample_rate);
  // Opens the loaded plug-in's editor: embedded when the plug-in offers
  // the frame surface, else in a window of its own. An open editor stays.
  [[nodiscard]] InsertStatus open_editor(double ui_scale);
  // Closes either editor and asks for the active preset again.
  void close_editor();
  // The open embedded editor, which the window's companion view shows.
  [[nodiscard]] std::shared_ptr<HostedEditor> embedded_editor() const;
  [[nodiscard]] bool editor_window_open() const;
  // Asks the loaded plug-in for its active preset's name again.
  void refresh_active_preset();
  [[nodiscard]] const std::optional<std::string>& active_preset() const noexcept;

  // The bypass switch: flips the loaded plug-in's flag; nothing otherwise.
  void toggle_bypass() noexcept;
  [[nodiscard]] bool bypassed() const noexcept;
  // The audio side's fault flag, swapped back to clear: whether it was set.
  [[nodiscard]] bool take_fault() noexcept;

  // Nothing loaded and no discovery pending.
  [[nodiscard]] bool idle() const noexcept { return !discovery_pending() && !loaded(); }
  [[nodiscard]] bool discovery_pending() const noexcept { return discovery_ != nullptr; }
  [[nodiscard]] bool loaded() const noexcept { return loaded_.has_value(); }
  // The loaded plug-in's class; none when nothing is loaded.
  [[nodiscard]] const FoundPlugin* loaded_plugin() const noexcept;
  [[nodiscard]] std::uint32_t loaded_rate() const noexcept { return loaded_ ? loaded_->sample_rate : 0; }
  [[nodiscard]] const std::optional<player::InsertState>& saved() const noexcept { return saved_; }
  [[nodiscard]] const std::string& host_name() const noexcept { return host_name_; }

 private:
  struct LoadedInsert {
    std::unique_ptr<HostedInsert> insert;
    std::optional<std::string> active_preset;
    player::SharedFlag bypass;
    player::SharedFlag fault;
    std::uint32_t sample_rate = 0;
    // After the instance, so that the editors go first.
    std::shared_ptr<HostedEditor> embedded;
    std::unique_ptr<HostedEditor> editor_window;
  };
  [[nodiscard]] static Result<void, std::string> publish(OutputHandle& output, const LoadedInsert& loaded);

  std::string host_name_;
  std::shared_ptr<player::RepaintNotifier> repaint_;
  std::shared_ptr<InsertBackend> backend_;
  std::unique_ptr<PendingDiscovery> discovery_;
  bool open_editor_when_found_ = false;
  std::optional<LoadedInsert> loaded_;
  std::optional<player::InsertState> saved_;
};

// The identity rule of a saved state: the uids equal byte for byte and the
// vendors equal after trimming white space, ignoring ASCII case.
[[nodiscard]] bool names_plugin(const player::InsertState& state, const FoundPlugin& found);

}  // namespace qz::audio_output
