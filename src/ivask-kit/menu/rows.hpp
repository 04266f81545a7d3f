#pragma once

// The pieces every menu is made of: `MenuRow` (one action row: icon or
// check mark, label, shortcut, hover and focus highlight, 28 points high,
// laid out to its menu's common width), `MenuButton` (a menu-bar heading,
// or a submenu row inside a menu, whose popup holds the next level) and
// `MenuStyle` (the look of every menu popup). Rows and buttons take part in
// the keyboard navigation of behavior_menu.hpp by themselves. UI thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ivask-kit/icons/icons.hpp"
#include "ivask-kit/menu/behavior_menu.hpp"
#include "ivask-kit/theme.hpp"
#include "platform/window/ui.hpp"

namespace qz::ivask {

inline constexpr float kMenuRowHeight = 28.0f;
inline constexpr float kMenuLabelFontSize = 13.0f;
inline constexpr float kMenuShortcutFontSize = 12.0f;
// Room a row keeps beside its label and shortcut, and the least it asks for.
inline constexpr float kMenuRowPadding = 64.0f;
inline constexpr float kMenuRowMinWanted = 200.0f;
inline constexpr float kMenuLabelInset = 30.0f;
inline constexpr float kMenuIconCentre = 15.0f;
inline constexpr float kMenuIconSize = 16.0f;
inline constexpr float kMenuShortcutInset = 9.0f;
inline constexpr float kMenuHoverSeconds = 0.1f;
inline constexpr float kMenuMargin = 6.0f;
inline constexpr Icon kCheckMarkIcon = 131;
// The submenu arrow of the toolkit's menus ("⏵"), painted as a triangle
// because no shipped face has the glyph.
inline constexpr std::string_view kSubmenuArrow = "\u23F5";
inline constexpr qw::Color32 kAttentionAmber{245, 158, 11, 255};

// A keyboard shortcut shown at a row's right; command means Ctrl here.
struct MenuShortcut {
  bool alt = false;
  bool ctrl = false;
  bool shift = false;
  bool mac_command = false;
  bool command = false;
  qw::Key key = qw::Key::a;
};

struct MenuRow {
  std::string label;
  std::optional<MenuShortcut> shortcut;
  bool enabled = true;
  bool checked = false;
  bool danger = false;
  bool attention = false;
  Icon icon = kNoIcon;

  [[nodiscard]] static MenuRow make(std::string_view label);
  [[nodiscard]] static qw::Response show(qw::Ui& ui, bool enabled, const MenuRow& row);
  [[nodiscard]] static qw::Response paint(const MenuRow& row, qw::Ui& ui);
  [[nodiscard]] static std::string shortcut_text(const qw::Context& ctx, const MenuShortcut& shortcut);
  static qw::Rect paint_label(const qw::Painter& painter, qw::Context& ctx, qw::Vec2 pos, const MenuRow& row,
                              const qw::FontId& font, qw::Color32 color);
  static void describe(const qw::Response& response, const qw::Ui& ui, const MenuRow& row);

  // Draws the row; when it is activated (a primary click, or Enter or Space
  // while it holds the focus) copies `action` into `slot` and closes the menu.
  template <class Action>
  static void choose_action(qw::Ui& ui, const MenuRow& row, const Action& action, Action& slot) {
    if (activated(show(ui, true, row))) {
      slot = action;
      ui.ctx().close_popup();
    }
  }
  [[nodiscard]] static bool activated(const qw::Response& r) { return r.pointer_clicked || r.keyboard_clicked; }
};

struct MenuStyle {
  static void apply(qw::Style& style, const Theme& theme);
};

struct MenuButton {
  struct Shown {
    qw::Response response;
    bool level_shown = false;  // the body ran
  };
  // What the toolkit shows for a heading: its popup, anchored at the heading.
  struct Popup {
    qw::Id id;
    qw::Rect anchor;
  };

  // A heading (outside a menu) or a submenu row (inside one) with `body`
  // drawn in the level it opens.
  static Shown show(qw::Ui& ui, std::string_view label, const std::function<void(qw::Ui&)>& body);
  // The outside-a-menu half of `show` for an opener the caller drew itself
  // (the player's style drawer): toggles `popup` on the opener's clicks,
  // closes it on a press outside, and draws `body` as a menu level below
  // the opener, at least `min_width` wide. True when the level was drawn.
  static bool show_popup(qw::Ui& ui, const qw::Response& opener, qw::Id popup, std::optional<qw::Id> bar,
                         float min_width, const std::function<void(qw::Ui&)>& body);
  static void paint_focus_ring(qw::Ui& ui, const qw::Response& response, const Theme& theme, bool was_open);
  static Popup menu_popup(qw::Context& ctx, const qw::Response& response, qw::Id popup, bool open);
};

}  // namespace qz::ivask
