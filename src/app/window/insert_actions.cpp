#include <filesystem>
#include <optional>

#include "app/window/app_window.hpp"
#include "platform/dialogs/dialogs.hpp"
#include "player-kit/performance_file/insert_factory.hpp"

namespace qz::app {
namespace {

namespace qw = ::qz::window;
using Status = audio_output::InsertStatus;
using player_kit::ActionCode;

// Sub-codes of the plug-in command.
constexpr std::uint8_t kOpenEditor = 0;
constexpr std::uint8_t kChooseBundle = 1;
constexpr std::uint8_t kChooseFolder = 2;
constexpr std::uint8_t kToggleBypass = 3;
constexpr std::uint8_t kRemove = 4;

inline constexpr std::string_view kBundleFilterName = "VST3";
inline constexpr std::string_view kBundleExtension = "vst3";

// The bundle or folder the user chose; none when the dialog was closed. A
// dialog that cannot be shown counts as closed: the insert has nothing to
// report about it.
std::optional<std::filesystem::path> choose_target(std::string_view title, std::uint8_t sub_code) {
  dialogs::FileDialog dialog;
  dialog.kind = sub_code == kChooseFolder ? dialogs::DialogKind::pick_folder : dialogs::DialogKind::pick_file;
  dialog.title = std::string(title);
  dialog.filter = {std::string(kBundleFilterName), std::string(kBundleExtension)};
  dialogs::DialogAnswer answer = dialogs::show(dialog);
  if (!answer) return std::nullopt;
  return std::move(*answer);
}

}  // namespace

audio_output::InsertStatus App::apply_insert_action(qw::Context&, audio_output::OutputHandle* output, AppState& state,
                                                    const player_kit::PanelAction& action) {
  audio_output::InsertHost& host = view_.insert_host();
  switch (action.code) {
    case ActionCode::SaveFile: {
      auto insert = host.insert_state();
      if (!insert) return insert.error();
      state.run_file_action(action, std::move(*insert), std::nullopt);
      return Status::Ok;
    }
    case ActionCode::ExportWav: {
      auto capture = host.capture_state();
      if (!capture) return capture.error();
      // The export opens its own instance of the plug-in from the capture,
      // once, at the render's rate on the job's thread.
      std::optional<player_kit::performance_file::OfflineInsertFactory> factory;
      if (*capture)
        factory.emplace([taken = std::move(**capture)](std::uint32_t sample_rate)
                            -> Result<std::unique_ptr<player::InsertProcessing>, std::string> {
          return audio_output::InsertHost::instantiate(taken, sample_rate);
        });
      state.run_file_action(action, std::nullopt, std::move(factory));
      return Status::Ok;
    }
    case ActionCode::PluginCommand: break;
    default: return Status::Ok;
  }
  const std::uint8_t sub_code = action.byte();
  if (sub_code == kOpenEditor && host.loaded()) {
    view_.companion().focus_request = true;  // the companion window takes the focus when it shows
    return host.open_editor(player_kit::kInsertUiScale);
  }
  if (sub_code == kToggleBypass) {
    host.toggle_bypass();  // nothing happens with nothing loaded
    return Status::Ok;
  }
  if (sub_code == kRemove) return host.unload(output);
  if (host.discovery_pending()) return Status::Ok;
  std::optional<std::filesystem::path> target;
  if (sub_code == kChooseBundle || sub_code == kChooseFolder) {
    target = choose_target(identity_.display_name, sub_code);
    if (!target) return Status::Ok;
  }
  const bool open_editor_when_found = sub_code != 5;
  return host.begin_discovery(state.request.role, target, open_editor_when_found);
}

void App::dispatch_insert_action(qw::Context& ctx, audio_output::OutputHandle* output, AppState& state,
                                 const player_kit::PanelAction& action) {
  const Status status = apply_insert_action(ctx, output, state, action);
  view_.set_status_label(audio_output::insert_status_key(status).value_or(""));
  ctx.request_repaint();
}

}  // namespace qz::app
