#pragma once
// The window application object of the standalone program: what the window
// layer creates once through the entry's creator and then drives, one logic
// step and one UI step per frame on the UI thread. It owns the application
// state, the player's view state (with the hosted insert slot), the running
// audio output's handle, the product mark and the program's identity, and
// wires them together: the output's start-up and failure, the session's
// results, a performance's insert hand-over, the insert status, the title
// bar, the window body, the frame's action and the companion window of the
// hosted plug-in's embedded editor.
//
// UI thread only; other threads reach the window through the repaint
// notifier and the channels polled in the logic step. Depends on the
// application state, the player kit, the audio output, the UI kit and the
// window layer.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "app/state/app_state.hpp"
#include "audio-output/insert/insert_host.hpp"
#include "audio-output/output/threads.hpp"
#include "base/result.hpp"
#include "platform/window/native.hpp"
#include "player-kit/panel_action.hpp"
#include "player-kit/view/player_view.hpp"

namespace qz::app {

// How often the window layer saves the UI memory.
inline constexpr double kAutoSaveIntervalSeconds = 30.0;
// The colour the frame is cleared to, unmultiplied.
inline constexpr window::Color32 kClearColorUnmultiplied{12, 12, 12, 180};

// The fonts the window's look needs, baked when the window opens: the
// player's look with the identity's own characters.
[[nodiscard]] window::FontDefinitions look_fonts();

class App final : public window::App {
 public:
  // Installs the look, starts the application state (its failure text is
  // the creation error), loads the product mark from `icon_png`, makes the
  // player view and starts the audio output without waiting for it.
  [[nodiscard]] static Result<std::unique_ptr<App>, std::string> create(const AppIdentity& identity,
                                                                        std::span<const std::uint8_t> icon_png,
                                                                        window::Context& ctx);
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  // Drops the state (its session's worker first), the view, the output and
  // the product mark, in this order.
  ~App() override;

  void logic(window::Context& ctx, window::Frame& frame) override;
  void ui(window::Context& ctx, window::Frame& frame) override;
  [[nodiscard]] double auto_save_interval() const override { return kAutoSaveIntervalSeconds; }
  // Premultiplied, each channel 0 to 1.
  [[nodiscard]] std::array<float, 4> clear_color() const override;

  // (Re)starts the audio output, dropping a running one first.
  void start_audio_output();

  // Runs an insert action and shows its answer as the view's status label.
  void dispatch_insert_action(window::Context& ctx, audio_output::OutputHandle* output, AppState& state,
                              const player_kit::PanelAction& action);
  // Save (21), Export WAV (22) and the plug-in commands (26); anything else
  // answers `Ok` and does nothing.
  [[nodiscard]] audio_output::InsertStatus apply_insert_action(window::Context& ctx, audio_output::OutputHandle* output,
                                                               AppState& state, const player_kit::PanelAction& action);

  [[nodiscard]] AppState& state() { return state_; }
  [[nodiscard]] player_kit::PlayerView& view() { return view_; }
  [[nodiscard]] audio_output::OutputHandle* output() { return output_ ? &*output_ : nullptr; }
  [[nodiscard]] const std::optional<window::TextureHandle>& product_mark() const { return product_mark_; }

 private:
  App(const AppIdentity& identity, std::optional<window::TextureHandle> mark, player_kit::PlayerView view,
      AppState state);
  // `text` is the output's own reason, written as the one log line of the failure.
  void output_failed(std::string_view text);

  // Members are dropped in reverse order: state, view, output, mark.
  AppIdentity identity_;
  std::optional<window::TextureHandle> product_mark_;
  std::optional<audio_output::OutputHandle> output_;
  player_kit::PlayerView view_;
  AppState state_;
};

}  // namespace qz::app
