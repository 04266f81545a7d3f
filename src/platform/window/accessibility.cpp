/*
 * Turns the accessibility tree of a frame into JSON text and looks up nodes in it. The nodes are
 * written first and the events second, each in the order it was added, with roles and event kinds
 * spelled as fixed strings.
 */
#include "platform/window/accessibility.hpp"

#include "platform/json/writer.hpp"

namespace qz::window {

std::string_view role_name(Role role) {
  switch (role) {
    case Role::window: return "window";
    case Role::panel: return "panel";
    case Role::label: return "label";
    case Role::button: return "button";
    case Role::checkbox: return "checkbox";
    case Role::slider: return "slider";
    case Role::text_edit: return "text-edit";
    case Role::list_item: return "list-item";
    case Role::menu: return "menu";
    case Role::menu_item: return "menu-item";
    case Role::image: return "image";
    case Role::separator: return "separator";
    case Role::progress_indicator: return "progress-indicator";
    case Role::radio_button: return "radio-button";
    case Role::combo_box: return "combo-box";
    case Role::drag_value: return "drag-value";
    case Role::other: return "other";
  }
  // Reached only by a number cast to Role that matches no enumerator; Role::other has its own name
  // above.
  return "label";
}

// Scans from the front, so the first of two nodes with the same id wins. The pointer refers into
// nodes and dangles once that vector reallocates.
const AccessNode* AccessTree::find(Id id) const {
  for (const auto& n : nodes)
    if (n.id == id) return &n;
  return nullptr;
}

std::string AccessTree::to_json() const {
  json::Writer w(json::Layout::compact);
  w.begin_object();
  w.key("nodes");
  w.begin_array();
  for (const AccessNode& n : nodes) {
    w.begin_object();
    w.member("id", n.id.value());
    if (n.parent) w.member("parent", n.parent->value());
    w.member("role", role_name(n.role));
    w.member("enabled", n.enabled);
    w.member("label", n.label);
    // Left out when unset, so a reader can tell a widget without a selected state from one that is
    // not selected.
    if (n.selected) w.member("selected", *n.selected);
    if (n.value) w.member("value", *n.value);
    if (!n.text.empty()) w.member("text", n.text);
    w.end_object();
  }
  w.end_array();
  w.key("events");
  w.begin_array();
  for (const AccessEvent& e : events) {
    w.begin_object();
    switch (e.kind) {
      case AccessEventKind::focus_gained: w.member("kind", std::string_view("focus-gained")); break;
      case AccessEventKind::clicked: w.member("kind", std::string_view("clicked")); break;
      case AccessEventKind::value_changed: w.member("kind", std::string_view("value-changed")); break;
    }
    w.member("id", e.id.value());
    w.end_object();
  }
  w.end_array();
  w.end_object();
  auto out = std::move(w).finish();
  // An empty string means the writer failed; a tree with no nodes still gives an object with two
  // empty arrays.
  return out ? std::move(*out) : std::string();
}

}  // namespace qz::window
