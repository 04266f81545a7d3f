#pragma once
// The application state: everything the player window (and, in plug-in
// mode, the plug-in's engine bridge) acts on. It owns the performance
// session with its "instrument-prepare" worker, the edit state of the take
// on screen, the A/B document with its undo history, the running file job,
// the hosted-insert hand-over and the records shared with the audio side
// (follow flag, output level), and it moves settings between the edit
// state, the session and the document: submitting an edit, taking
// preparation and file-job results once per frame, opening a document and
// installing one.
//
// Interface thread only. The follow flag and the output level are lone
// atomics that the audio side reads without locks; results of the worker
// and of file jobs are taken without waiting. Depends on player-core
// (session, documents), player-kit (edit state, undo, file jobs, actions)
// and sync-core (output level).

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/state/identity.hpp"
#include "base/result.hpp"
#include "player-core/session/document/document.hpp"
#include "player-core/session/document/performance_file.hpp"
#include "player-core/session/repaint_notifier.hpp"
#include "player-core/session/session.hpp"
#include "player-kit/edit_state/player_state.hpp"
#include "player-kit/panel_action.hpp"
#include "player-kit/performance_file/job.hpp"
#include "player-kit/undo/history.hpp"
#include "player-kit/view/player_view.hpp"
#include "platform/window/ui.hpp"
#include "sync-core/output_level.hpp"

namespace qz::app {

enum class AppMode : std::uint8_t { standalone = 0, plugin = 1 };

// Keys of the status message, looked up in the player's text table.
namespace status {
inline constexpr std::string_view kFailed = "failed";
inline constexpr std::string_view kDevice = "device";
inline constexpr std::string_view kIdentical = "identical";
inline constexpr std::string_view kSaved = "saved";
inline constexpr std::string_view kInvalid = "invalid";
inline constexpr std::string_view kStandaloneTone = "standaloneTone";
}  // namespace status

// What goes with a document that is opened or installed.
namespace insert_arg {
struct NotApplicable {};  // undo and redo: the insert and the history stay
struct NoInsert {};       // the current insert is removed
}  // namespace insert_arg
using InsertArgument = std::variant<insert_arg::NotApplicable, insert_arg::NoInsert, player::InsertState>;
// The insert left for the window to load (or to remove).
using PendingInsert = std::variant<insert_arg::NoInsert, player::InsertState>;

// The hosted insert's status as the player view reports it each frame.
using InsertStatus = player_kit::InsertStatus;

struct PendingOpen {
  player::Document document;
  InsertArgument insert;
};

using FollowFlag = std::atomic<std::uint8_t>;

struct AppState {
  std::optional<player_kit::performance_file::JobHandle> file_job;
  player::Session session;
  player_kit::PlayerState player;
  player::Document document;
  player_kit::UndoHistory undo;
  std::optional<PendingOpen> pending_open;
  std::optional<PendingInsert> pending_insert;
  std::optional<InsertStatus> insert_status;
  player_kit::PanelAction menu_action;
  player_kit::PanelAction pass_held_action;
  AppIdentity identity;
  std::shared_ptr<FollowFlag> follow;
  std::shared_ptr<sync::OutputLevel> output_level;
  std::shared_ptr<player::RepaintNotifier> repaint;
  std::optional<std::string_view> status_key;
  AppMode mode = AppMode::standalone;
  bool guide_open = false;
  bool undo_merge = false;
  bool dark_theme = true;
  bool start_pending = false;
  bool device_failed = false;
  player::ChartRequest request;

  // Starts the session (its worker and the first preparation) from the
  // opening request; the session's text when it cannot start. The composer
  // is the program's unless a caller brings its own.
  [[nodiscard]] static Result<AppState, std::string> make(
      const AppIdentity& identity, AppMode mode, std::shared_ptr<player::RepaintNotifier> repaint,
      player::BandComposer composer = player::worker::band_composer());

  // Submits the edited take; a refused one is rolled back.
  void submit_edit();
  // Makes `settings` the take being edited and submits it.
  void replace_take(player::Settings settings);
  // Per frame: takes preparation results and a finished file job.
  void poll_session();
  // Validates the document and installs it now or once its active take is
  // prepared; the failure text otherwise.
  [[nodiscard]] Result<void, std::string> open_document(player::Document document, InsertArgument insert);
  // Installs a document now.
  void load_document(player::Document document, InsertArgument insert);

  // Applies one panel action; never called with no action or with the
  // codes the window object handles (reconnect, hosted plug-in actions).
  void apply_action(window::Context& ctx, const player_kit::PanelAction& action);
  // Starts the file job of an Open, Save, Export WAV or Export MIDI action.
  void run_file_action(const player_kit::PanelAction& action, std::optional<player::InsertState> insert,
                       std::optional<player_kit::performance_file::OfflineInsertFactory> factory);

  // Per frame: draws the window body (guide, status strip, instrument
  // surface) and applies its action; returns the action the window object
  // must handle, or no action.
  [[nodiscard]] player_kit::PanelAction show_main_area(window::Ui& ui);
  // The menu bar and its keyboard shortcuts, inside the title bar (or the
  // plug-in's top strip); a chosen row becomes this frame's menu action.
  void show_menu_bar(window::Ui& ui);

 private:
  AppState(player::Session session, const AppIdentity& identity, AppMode mode,
           std::shared_ptr<player::RepaintNotifier> repaint);
  // Accepted edits tell whether they were posted by the edit generation.
  [[nodiscard]] Result<bool, player::PlayerError> apply_settings(player::SharedSettings settings);
  void start_playing();
  void cancel_start() { start_pending = false; }
};

}  // namespace qz::app
