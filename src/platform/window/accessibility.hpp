#pragma once

// The accessibility tree of one frame: a node per widget that announced
// itself (role, enabled, label, selected, value, text) and the events of the
// frame, dumpable as JSON for tests and a later screen-reader bridge.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/window/id.hpp"

namespace qz::window {

enum class Role : std::uint8_t {
  window,
  panel,
  label,
  button,
  checkbox,
  slider,
  text_edit,
  list_item,
  menu,
  menu_item,
  image,
  separator,
  progress_indicator,
  radio_button,
  combo_box,
  drag_value,
  other
};
[[nodiscard]] std::string_view role_name(Role role);

struct AccessNode {
  Id id = Id::make("");
  std::optional<Id> parent;
  Role role = Role::label;
  bool enabled = true;
  std::string label;
  std::optional<bool> selected;
  std::optional<double> value;
  std::string text;
};

enum class AccessEventKind : std::uint8_t { focus_gained, clicked, value_changed };

struct AccessEvent {
  AccessEventKind kind;
  Id id;
};

struct AccessTree {
  std::vector<AccessNode> nodes;  // in the order widgets were drawn
  std::vector<AccessEvent> events;
  [[nodiscard]] const AccessNode* find(Id id) const;
  [[nodiscard]] std::string to_json() const;
};

}  // namespace qz::window
