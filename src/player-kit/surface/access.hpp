#pragma once
// How the player's own controls describe themselves to assistive
// technology, once per frame after they are laid out: one role set (the
// window layer's roles) and one report rule. UI thread only.

#include <functional>
#include <optional>
#include <string>

#include "platform/window/ui.hpp"

namespace qz::player_kit {

namespace qw = ::qz::window;

struct AccessDescription {
  qw::Role role = qw::Role::other;
  bool enabled = true;
  std::string label;
  std::optional<bool> selected;
  std::optional<double> value;
  std::string text;  // a text edit's current text
};

// What the report rule made of a control's frame.
enum class AccessReport : std::uint8_t { clicked, double_clicked, focus_gained, value_changed, node };

// The report rule, the first that applies: clicked, double-clicked, gained
// focus, value changed (`changed`), else a plain node. The window layer
// carries no description on its events, so the node is always written
// (under the control's id, child of the region) and the event names it;
// clicks and focus are the window layer's own events, a value change is
// added here. `describe` is called once.
AccessReport report(qw::Ui& ui, const qw::Response& response, bool changed,
                    const std::function<AccessDescription()>& describe);

}  // namespace qz::player_kit
