#pragma once
// The engine behind one plug-in instance: the player's application state in
// plug-in mode (its own session and "instrument-prepare" worker) behind one
// lock. The host's main thread asks it for a render state at the host's
// rate and saves and restores the performance document through it; the
// audio thread never touches it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/state/app_state.hpp"
#include "platform/window/context.hpp"
#include "player-core/stream/renderer.hpp"
#include "player-kit/vst/controller/poison_lock.hpp"
#include "sync-core/output_level.hpp"

namespace qz::player_kit::vst {

inline constexpr std::chrono::milliseconds kSettleTimeout{20000};
inline constexpr std::size_t kMaxStateBytes = 32768;

using ResetRequest = std::atomic<std::uint8_t>;

// What the component shares with its engine without a lock.
struct EngineLinks {
  std::shared_ptr<sync::OutputLevel> level;
  std::shared_ptr<app::FollowFlag> follow;
  std::shared_ptr<ResetRequest> reset;
};

// What one editor frame changed: the host hears of a changed document
// through a restart request and of a level set in the editor as an edit of
// the Volume parameter.
struct EditorFrameReport {
  bool document_changed = false;
  bool level_changed = false;
  float level = 0.0f;
};

class PluginEngineBridge {
 public:
  struct Made;
  // A new engine with its links, or none when the player cannot start.
  static std::optional<Made> create() noexcept;

  explicit PluginEngineBridge(app::AppState state) : state_(std::move(state)) {}

  // A render state for the rate whose mailboxes already hold the prepared
  // part and instrument; none for a refused rate or an unsettled session.
  std::optional<player::OutputRenderer> prepare(std::uint32_t sample_rate);
  // The performance document as JSON, without the length prefix.
  std::optional<std::string> save_state();
  bool restore_state(std::string_view bytes);
  bool settle();
  // Before each editor frame: `first` after each attach installs the look
  // and lets the session wake this editor; mode 0 light, 1 dark, 2 keeps
  // the theme.
  void set_mode(const window::ContextRef& ctx, bool first, std::uint8_t mode);
  // Inside an editor frame: draws the player over the frame's screen.
  EditorFrameReport editor_snapshot(window::Context& ctx);

  app::AppState& state() noexcept { return state_; }

 private:
  app::AppState state_;
};

// The bridge behind its lock, shared by the component and its views.
struct EngineSlot {
  explicit EngineSlot(PluginEngineBridge b) : bridge(std::move(b)) {}
  PoisonLock lock;
  PluginEngineBridge bridge;
};

struct PluginEngineBridge::Made {
  std::shared_ptr<EngineSlot> engine;
  EngineLinks links;
};

}  // namespace qz::player_kit::vst
