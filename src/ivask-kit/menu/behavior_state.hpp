#pragma once

// What menus and the menu bar keep in UI memory between frames: keyboard
// navigation of a menu and of the bar, and the toolkit's own record of
// which child menu is open. Each accessor is one exclusive access (a
// read-modify-write where it changes a record). UI thread only.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/window/context.hpp"

namespace qz::ivask {

namespace qw = ::qz::window;

inline constexpr std::string_view kMenuNavigationKey = "ivask-menu-navigation";
inline constexpr std::string_view kRootHeadingKey = "root-heading";
inline constexpr std::string_view kMenuBarNavigationKey = "ivask-menu-bar-navigation";
inline constexpr std::string_view kCompleteKey = "complete";
inline constexpr std::string_view kMenuStateKey = "menu_state";
// Rows of a menu never measured align to this width (points).
inline constexpr float kDefaultMenuRowWidth = 232.0f;
// The opener byte of a fresh record: no opener.
inline constexpr std::uint8_t kNoOpener = 2;

struct MenuRow {
  qw::Id id;
  bool enabled = true;
  friend bool operator==(const MenuRow&, const MenuRow&) = default;
};

struct MenuHeading {
  qw::Id id;
  bool enabled = true;
  friend bool operator==(const MenuHeading&, const MenuHeading&) = default;
};

struct MenuNavigation {
  std::vector<MenuRow> rows;
  std::uint64_t pass = 0;
  float row_width = 0.0f;  // measured in `pass`
  float align_width = 0.0f;
  bool opened_by_keyboard = false;
  bool closed = false;
  std::uint8_t opener = kNoOpener;

  [[nodiscard]] static qw::Id key(qw::Id menu) { return menu.with(kMenuNavigationKey); }
  [[nodiscard]] static std::optional<MenuNavigation> load(qw::Context& ctx, qw::Id menu);
  static void store(qw::Context& ctx, qw::Id navigation, std::uint8_t opener);
  static void mark_closed(qw::Context& ctx, qw::Id menu);
  static void note_row_width(qw::Context& ctx, qw::Id navigation, std::uint64_t pass, float width);
  static void note_row(qw::Context& ctx, qw::Id navigation, std::uint64_t pass, qw::Id row, bool enabled);
  // The width rows align to; kDefaultMenuRowWidth for a menu without a record.
  [[nodiscard]] static float align_width_of(const std::optional<MenuNavigation>& n) {
    return n ? n->align_width : kDefaultMenuRowWidth;
  }
  [[nodiscard]] static std::optional<qw::Id> load_root_heading(qw::Context& ctx, qw::Id menu);
  static void store_root_heading(qw::Context& ctx, qw::Id menu, qw::Id heading);
};

struct MenuBarNavigation {
  std::vector<MenuHeading> headings;  // of the pass in progress
  std::optional<qw::Id> target;       // the keyboard target

  [[nodiscard]] static qw::Id key(qw::Id bar) { return bar.with(kMenuBarNavigationKey); }
  [[nodiscard]] static std::optional<MenuBarNavigation> load(qw::Context& ctx, qw::Id navigation);
  static void set_target(qw::Context& ctx, qw::Id navigation, qw::Id heading);
  [[nodiscard]] static std::optional<std::vector<MenuHeading>> load_complete(qw::Context& ctx, qw::Id navigation);
  static void store_complete(qw::Context& ctx, qw::Id navigation, std::vector<MenuHeading> headings);
};

// The toolkit's record of a menu: its open child and the pass it was last shown in.
struct MenuStateRecord {
  std::optional<qw::Id> open_child;
  std::uint64_t last_shown = 0;
};

struct MenuState {
  [[nodiscard]] static qw::Id key(qw::Id menu) { return menu.with(kMenuStateKey); }
  [[nodiscard]] static std::optional<qw::Id> open_child(qw::Context& ctx, qw::Id menu, std::uint64_t pass);
  static void set_open_child(qw::Context& ctx, qw::Id menu, std::uint64_t pass, qw::Id child);
  static void clear_open_child(qw::Context& ctx, qw::Id menu, std::uint64_t pass);
  // Sets the pass the menu was last shown in.
  static void mark_shown(qw::Context& ctx, qw::Id menu, std::uint64_t pass);
};

}  // namespace qz::ivask
