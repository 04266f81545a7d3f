#pragma once

// What menus and the menu bar keep in UI memory between frames: keyboard
// navigation of a menu level and of the bar, the toolkit's own record of
// which child menu is open, and the small steps that move the keyboard
// focus and open or close levels. Each record accessor is one exclusive
// access (a read-modify-write where it changes a record). UI thread only.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "platform/window/context.hpp"
#include "platform/window/ui.hpp"

namespace qz::ivask {

namespace qw = ::qz::window;

inline constexpr std::string_view kMenuNavigationKey = "ivask-menu-navigation";
inline constexpr std::string_view kRootHeadingKey = "root-heading";
inline constexpr std::string_view kMenuBarNavigationKey = "ivask-menu-bar-navigation";
inline constexpr std::string_view kCompleteKey = "complete";
inline constexpr std::string_view kMenuStateKey = "menu_state";
inline constexpr std::string_view kPopupIdText = "popup";
inline constexpr std::string_view kSubmenuIdText = "submenu";
// Rows of a menu are never laid out narrower than this (points).
inline constexpr float kMinMenuRowWidth = 232.0f;
// Widths closer than this count as aligned (points).
inline constexpr float kRowWidthTolerance = 0.5f;

// One row or heading as navigation sees it; lists keep drawing order.
struct NavEntry {
  qw::Id id;
  bool enabled = true;
  friend bool operator==(const NavEntry&, const NavEntry&) = default;
};

// The focus a freshly opened level is to take.
enum class InitialFocus : std::uint8_t { first = 0, last = 1, none = 2 };

enum class PickMode : std::uint8_t { first = 0, last = 1, step = 2 };

// Which level a menu body draws: the widget that opened it, its menu id,
// the enclosing level's menu id and the bar the chain began in.
struct MenuTarget {
  qw::Id opener;
  qw::Id menu;
  std::optional<qw::Id> parent;
  std::optional<qw::Id> bar;
};

struct MenuNavigation {
  std::vector<NavEntry> rows;  // drawn in `pass`
  std::uint64_t pass = 0;
  std::optional<qw::Id> bar;
  float measured_width = 0.0f;  // the widest row of `pass`
  float row_width = 0.0f;       // what the rows are laid out to
  bool keyboard = false;
  bool closed = false;
  InitialFocus initial_focus = InitialFocus::none;

  [[nodiscard]] static qw::Id key(qw::Id menu) { return menu.with(kMenuNavigationKey); }
  [[nodiscard]] static std::optional<MenuNavigation> load(qw::Context& ctx, qw::Id menu);
  // The record of the nearest menu level the region lies in.
  [[nodiscard]] static std::optional<MenuNavigation> load_for_ui(const qw::Ui& ui);
  [[nodiscard]] static float row_width_of(qw::Context& ctx, qw::Id menu);
  static void store(qw::Context& ctx, qw::Id navigation, InitialFocus focus);
  static void mark_closed(qw::Context& ctx, qw::Id menu);
  static void note_row(qw::Context& ctx, qw::Id navigation, std::uint64_t pass, qw::Id row, bool enabled);
  static void note_row_in_menu(const qw::Ui& ui, const qw::Response& row);
  static void note_row_width(qw::Context& ctx, qw::Id navigation, std::uint64_t pass, float width);
  static void set_row_width(qw::Context& ctx, qw::Id navigation, float width);
  static void set_keyboard(qw::Context& ctx, qw::Id navigation);
  static void set_initial_focus(qw::Context& ctx, qw::Id navigation, InitialFocus focus);
  static void begin_pass(qw::Context& ctx, qw::Id navigation, MenuNavigation record);
  static void hold_submenu_open(const qw::Ui& ui, qw::Id submenu, bool activated_by_keyboard, bool was_open);
  [[nodiscard]] static std::optional<qw::Id> load_root_heading(qw::Context& ctx, qw::Id menu);
  static void store_root_heading(qw::Context& ctx, qw::Id navigation, qw::Id heading);
};

// What a submenu-row or heading step needs: the focus after opening.
struct FocusAfterOpening {
  qw::Id heading;
  qw::Id widget;
};

enum class SwitchMode : std::uint8_t { waiting = 0, done = 1, none = 2 };

struct MenuBarNavigation {
  std::vector<NavEntry> headings;  // of the pass in progress
  std::optional<qw::Id> switch_target;
  SwitchMode switch_mode = SwitchMode::none;
  std::uint64_t pass = 0;
  std::optional<qw::Id> keyboard_target;
  std::optional<FocusAfterOpening> focus_after_opening;
  std::optional<qw::Vec2> pointer;

  [[nodiscard]] static qw::Id key(qw::Id bar) { return bar.with(kMenuBarNavigationKey); }
  [[nodiscard]] static std::optional<MenuBarNavigation> load(qw::Context& ctx, qw::Id navigation);
  static void store(qw::Context& ctx, qw::Id navigation, MenuBarNavigation record);
  [[nodiscard]] static std::optional<std::vector<NavEntry>> load_complete(qw::Context& ctx, qw::Id navigation);
  // Also sets the stored switch mode back to none.
  static void store_complete(qw::Context& ctx, qw::Id navigation, std::vector<NavEntry> headings);
  static void register_heading(qw::Context& ctx, qw::Id navigation, const qw::Response& heading);
  static void set_target(qw::Context& ctx, qw::Id navigation, qw::Id heading);
  [[nodiscard]] static bool take_keyboard_target(qw::Context& ctx, qw::Id navigation, bool in_menu, qw::Id heading);
  [[nodiscard]] static std::pair<std::optional<qw::Id>, SwitchMode> switch_target_of(qw::Context& ctx,
                                                                                     qw::Id navigation);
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

// The menu level a region lies in (a menu bar does not count), or none.
[[nodiscard]] std::optional<qw::Id> enclosing_menu(const qw::Ui& ui);
// The menu bar a region lies in, when it is not inside a menu level.
[[nodiscard]] std::optional<qw::Id> enclosing_bar(const qw::Ui& ui);

namespace behavior_state {

[[nodiscard]] std::optional<qw::Id> pick_item(const std::vector<NavEntry>& entries, std::optional<qw::Id> current,
                                              PickMode mode, bool backwards);
void focus_row(qw::Context& ctx, qw::Id id);
void open_submenu_state(const qw::Ui& ui, const qw::Response& opener, bool in_menu, qw::Id menu, bool open);
void close_and_refocus(const qw::Ui& ui, const MenuTarget& target);
void step_menu_bar(const qw::Ui& ui, const MenuTarget& target, bool backwards);
void keep_menu_chain_shown(qw::Context& ctx, qw::Id menu);

}  // namespace behavior_state
}  // namespace qz::ivask
