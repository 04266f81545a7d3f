#pragma once
// The pieces of the panel actions that are worth reaching on their own: the
// record a file job saves or exports, and the file actions with the job
// starter passed in (the program passes `performance_file::spawn_job`).
// Interface thread only, like the application state.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/state/app_state.hpp"

namespace qz::app {

// What starts a file job; the signature of `performance_file::spawn_job`.
using FileJobStarter = std::function<Result<player_kit::performance_file::JobHandle, std::string>(
    const player_kit::PanelAction&, std::string, const player::ChartRequest&,
    player_kit::performance_file::PerformanceRecord, player::SharedScore,
    std::optional<player_kit::performance_file::OfflineInsertFactory>, std::shared_ptr<player::RepaintNotifier>)>;

// The copy of the document (and the insert state) a file job works on. A
// WAV export while a hosted insert runs is rendered through the insert, so
// the take's own sound is set back to neutral: the kit channels, the patch
// (the role's own sound) and the bypass.
[[nodiscard]] player_kit::performance_file::PerformanceRecord file_job_record(
    const player::Document& document, player_kit::ActionCode code, bool insert_status_present,
    std::optional<player::InsertState> insert);

// Starts the file job of an Open, Save, Export WAV or Export MIDI action
// unless a job runs already, or (except for Open) the session prepares.
void start_file_job(AppState& state, const player_kit::PanelAction& action, std::optional<player::InsertState> insert,
                    std::optional<player_kit::performance_file::OfflineInsertFactory> factory,
                    const FileJobStarter& starter);

// A file action as the panels and menus ask for it: Save hands on the
// insert state of an opened performance still waiting to be loaded; no
// offline insert.
void apply_file_action(AppState& state, const player_kit::PanelAction& action, const FileJobStarter& starter);

}  // namespace qz::app
