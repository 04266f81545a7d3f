/*
 * Connects the plug-in to the application state it runs on. Creation hands out the slot that owns
 * the state together with links to the level, follow flag and reset request, which the audio side
 * uses directly. Preparing, saving and restoring first poll the session, and `settle` waits until
 * its worker has caught up with the newest request. The editor functions draw the same state and
 * report what a frame changed.
 */
#include "player-kit/vst/controller/bridge.hpp"

#include <utility>

#include "app/state/identity.hpp"
#include "ivask-kit/theme.hpp"
#include "platform/window/ui.hpp"
#include "player-core/session/repaint_notifier.hpp"
#include "player-kit/view/look.hpp"

namespace qz::player_kit::vst {

std::optional<PluginEngineBridge::Made> PluginEngineBridge::create() noexcept {
  try {
    auto notifier = player::RepaintNotifier::create();
    auto state = app::AppState::make(app::AppIdentity::program(), app::AppMode::plugin, std::move(notifier));
    if (!state) return std::nullopt;
    // The links must be taken while `state` is intact; the next statement moves it into the slot.
    EngineLinks links{state->output_level, state->follow, std::make_shared<ResetRequest>(0)};
    auto slot = std::make_shared<EngineSlot>(PluginEngineBridge(std::move(*state)));
    return Made{std::move(slot), std::move(links)};
  } catch (...) {
    return std::nullopt;
  }
}

bool PluginEngineBridge::settle() {
  player::Session& session = state_.session;
  // The wait is bounded: if the timeout passes first, the caller gets a failure instead of
  // hanging.
  if (session.pending() && !session.wait_prepared(kSettleTimeout)) return false;
  state_.poll_session();
  const player::SessionStatus status = session.status();
  // Matching generations matter: a result prepared for an earlier request does not count as
  // settled.
  return !status.preparing && status.prepared && status.prepared_generation == status.generation;
}

std::optional<player::OutputRenderer> PluginEngineBridge::prepare(std::uint32_t sample_rate) {
  state_.poll_session();
  auto renderer = state_.session.offline_renderer(sample_rate);
  // Gives up before the wait in `settle` when the session has no renderer for this rate.
  if (!renderer) return std::nullopt;
  if (!settle()) return std::nullopt;
  return std::move(*renderer);
}

std::optional<std::string> PluginEngineBridge::save_state() {
  state_.poll_session();
  // Fails only if preparation is still running, does not settle and has no earlier result to fall
  // back on.
  if (state_.session.status().preparing && !settle() && state_.session.prepared() == nullptr) return std::nullopt;
  auto json = player::Document::to_json(state_.document, state_.request);
  if (!json) return std::nullopt;
  return std::move(*json);
}

bool PluginEngineBridge::restore_state(std::string_view bytes) {
  // Parsing comes first, so bytes that cannot be read leave the open document untouched.
  auto parsed = player::Document::parse_json(bytes, state_.request);
  if (!parsed) return false;
  state_.poll_session();
  if (!state_.open_document(*parsed, app::insert_arg::NoInsert{})) return false;
  if (!settle()) return false;
  // Opening and settling may alter the document, so success is reported only if it still matches
  // what was parsed.
  const player::Document& now = state_.document;
  return now.version == parsed->version && now.alternate == parsed->alternate && now.level == parsed->level &&
         now.follow == parsed->follow && now.role == parsed->role &&
         player::Settings::equals(now.takes[0], parsed->takes[0]) &&
         player::Settings::equals(now.takes[1], parsed->takes[1]);
}

}  // namespace qz::player_kit::vst

namespace qz::player_kit::vst {

void PluginEngineBridge::set_mode(const window::ContextRef& ctx, bool first, std::uint8_t mode) {
  if (first) {
    player_kit::install_look(*ctx);
    // Only the context's repaint signal: the session's worker must never
    // keep an editor's context alive, nor drop it on its own thread.
    state_.repaint->install([signal = ctx->repaint_signal()] { signal->request(); });
  }
  // Modes above 1 keep the stored choice, which is then applied to the context again.
  if (mode <= 1) state_.dark_theme = mode == 1;
  ivask::Theme::builtin(*ctx, state_.dark_theme ? 1 : 0);
}

EditorFrameReport PluginEngineBridge::editor_snapshot(window::Context& ctx) {
  // A copy, because the poll and the drawing below can change the document in place.
  const player::Document before = state_.document;
  const float target = state_.output_level->gain.load(std::memory_order_relaxed);
  state_.poll_session();
  window::Ui ui(ctx, window::Layer::background, window::Id::make("plugin-editor"), ctx.input().screen);
  (void)state_.show_main_area(ui);
  const player::Document& now = state_.document;
  EditorFrameReport report;
  report.document_changed = !player::Settings::equals(before.takes[0], now.takes[0]) ||
                            !player::Settings::equals(before.takes[1], now.takes[1]) ||
                            before.alternate != now.alternate || before.follow != now.follow;
  // Compares the gain target from before the poll with the document's level after drawing. The
  // level has its own flag, so moving it alone does not set `document_changed`.
  report.level_changed = target != now.level;
  report.level = now.level;
  return report;
}

}  // namespace qz::player_kit::vst
