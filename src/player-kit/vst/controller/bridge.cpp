#include "player-kit/vst/controller/bridge.hpp"

#include <utility>

#include "app/state/identity.hpp"
#include "player-core/session/repaint_notifier.hpp"

namespace qz::player_kit::vst {

std::optional<PluginEngineBridge::Made> PluginEngineBridge::create() noexcept {
  try {
    auto notifier = player::RepaintNotifier::create();
    auto state = app::AppState::make(app::AppIdentity::program(), app::AppMode::plugin, std::move(notifier));
    if (!state) return std::nullopt;
    EngineLinks links{state->output_level, state->follow, std::make_shared<ResetRequest>(0)};
    auto slot = std::make_shared<EngineSlot>(PluginEngineBridge(std::move(*state)));
    return Made{std::move(slot), std::move(links)};
  } catch (...) {
    return std::nullopt;
  }
}

bool PluginEngineBridge::settle() {
  player::Session& session = state_.session;
  if (session.pending() && !session.wait_prepared(kSettleTimeout)) return false;
  state_.poll_session();
  const player::SessionStatus status = session.status();
  return !status.preparing && status.prepared && status.prepared_generation == status.generation;
}

std::optional<player::OutputRenderer> PluginEngineBridge::prepare(std::uint32_t sample_rate) {
  state_.poll_session();
  auto renderer = state_.session.offline_renderer(sample_rate);
  if (!renderer) return std::nullopt;
  if (!settle()) return std::nullopt;
  return std::move(*renderer);
}

std::optional<std::string> PluginEngineBridge::save_state() {
  state_.poll_session();
  if (state_.session.status().preparing && !settle() && state_.session.prepared() == nullptr) return std::nullopt;
  auto json = player::Document::to_json(state_.document, state_.request);
  if (!json) return std::nullopt;
  return std::move(*json);
}

bool PluginEngineBridge::restore_state(std::string_view bytes) {
  auto parsed = player::Document::parse_json(bytes, state_.request);
  if (!parsed) return false;
  state_.poll_session();
  if (!state_.open_document(*parsed, app::insert_arg::NoInsert{})) return false;
  if (!settle()) return false;
  const player::Document& now = state_.document;
  return now.version == parsed->version && now.alternate == parsed->alternate && now.level == parsed->level &&
         now.follow == parsed->follow && now.role == parsed->role &&
         player::Settings::equals(now.takes[0], parsed->takes[0]) &&
         player::Settings::equals(now.takes[1], parsed->takes[1]);
}

}  // namespace qz::player_kit::vst
