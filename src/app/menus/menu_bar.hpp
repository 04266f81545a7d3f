#pragma once
// The player window's menu bar: File, Edit, Performance, Settings and Help,
// the Style, VST3 and Language submenus, and the presets toggle at the
// bar's right end. Every row turns into at most one `PanelAction` in the
// frame's action slot; nothing here changes the application state. The bar
// is rebuilt in every pass from the `AppState` and the frame's
// `MenuBarFlags`; what lasts between passes (open menus, keyboard focus,
// row widths) is the kit's menu navigation in UI memory.
//
// UI thread only, inside one pass. Depends on ivask-kit (menus, theme,
// texts, title-bar look) and player-kit (actions, style menu, presets
// toggle, the popups' style).

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "app/state/app_state.hpp"
#include "ivask-kit/i18n/language.hpp"
#include "ivask-kit/menu/rows.hpp"
#include "ivask-kit/theme.hpp"
#include "platform/window/ui.hpp"
#include "player-kit/panel_action.hpp"

namespace qz::app {

namespace qw = ::qz::window;

// The last two beats of the phrase: [first, end).
struct EndingRange {
  std::uint16_t first = 0;
  std::uint16_t end = 0;
  friend bool operator==(const EndingRange&, const EndingRange&) = default;
};

// What the rows read of the frame besides the application state.
struct MenuBarFlags {
  bool file_commands = false;  // no preparation, file job or plug-in discovery runs
  bool undo = false;
  bool redo = false;
  ivask::TextCatalog catalog;  // the player's texts in the active language
  player_kit::RangeSelection range;
  std::uint16_t phrase_length = 0;  // beats of the prepared score
  EndingRange ending;

  [[nodiscard]] static MenuBarFlags make(const AppState& state, ivask::TextCatalog catalog);
};

// Whole beats of the score's loop, clamped to 0..65535; 0 without a score.
[[nodiscard]] std::uint16_t phrase_length(const player::Score* score);
[[nodiscard]] EndingRange ending_range(std::uint16_t phrase_length);
// No preparation, no file job and no plug-in discovery runs.
[[nodiscard]] bool file_commands_enabled(const AppState& state);

// The popup menus; each draws its rows inside a region with its own theme.
enum class PopupMenu : std::uint8_t { file, edit, performance, settings, help, style, plugin, language };

// One entry of a menu, in drawing order.
struct MenuEntry {
  enum class Kind : std::uint8_t { row, separator, submenu };
  Kind kind = Kind::row;
  ivask::MenuRow row;  // a submenu's row holds its label only
  player_kit::PanelAction action;
  PopupMenu submenu = PopupMenu::style;
};

// The language rows: each language's own name, in code order.
inline constexpr std::array<std::string_view, 10> kLanguageNames{
    "English", "简体中文", "繁體中文", "日本語", "한국어", "Deutsch", "Français", "Español", "Português", "Русский"};

// Why a sizing pass of a menu the pointer switched to is given up.
inline constexpr std::string_view kMeasureHoveredMenuReason = "measure the newly hovered menu";

// The menu bar's keyboard shortcuts in the order they are tried.
struct MenuShortcutKey {
  qw::Modifiers modifiers;
  qw::Key key;
  player_kit::ActionCode code;
};
inline constexpr std::array<MenuShortcutKey, 4> kMenuShortcuts{{
    {{.shift = true, .command = true}, qw::Key::z, player_kit::ActionCode::Redo},
    {{.command = true}, qw::Key::z, player_kit::ActionCode::Undo},
    {{.command = true}, qw::Key::s, player_kit::ActionCode::SaveFile},
    {{.command = true}, qw::Key::o, player_kit::ActionCode::OpenFile},
}};

struct MenuBar {
  using Slot = player_kit::PanelAction;

  // Opens the bar region below the cursor of `ui` and draws the bar in it.
  static void place(qw::Ui& ui, const MenuBarFlags& flags, const AppState& state, Slot& slot);
  // The five menus and the presets toggle, inside the bar's navigation.
  static void show(qw::Ui& bar, const MenuBarFlags& flags, const AppState& state, Slot& slot);
  // The "settings" menu button.
  static void settings_menu(qw::Ui& bar, const MenuBarFlags& flags, const AppState& state, Slot& slot);

  // The entries each menu draws.
  [[nodiscard]] static std::vector<MenuEntry> file_entries(const MenuBarFlags& flags);
  [[nodiscard]] static std::vector<MenuEntry> edit_entries(const MenuBarFlags& flags, const AppState& state);
  [[nodiscard]] static std::vector<MenuEntry> performance_entries(const MenuBarFlags& flags, const AppState& state);
  [[nodiscard]] static std::vector<MenuEntry> settings_entries(const MenuBarFlags& flags, const AppState& state);
  [[nodiscard]] static std::vector<MenuEntry> help_entries(const MenuBarFlags& flags);
  [[nodiscard]] static std::vector<MenuEntry> plugin_entries(const MenuBarFlags& flags, const AppState& state);
  [[nodiscard]] static std::vector<MenuEntry> language_entries(const MenuBarFlags& flags);

  // Row functions, called inside each menu's level.
  static void file_rows(qw::Ui& menu, const MenuBarFlags& flags, const AppState& state, Slot& slot);
  static void edit_rows(qw::Ui& menu, const MenuBarFlags& flags, const AppState& state, Slot& slot);
  static void performance_rows(qw::Ui& menu, const MenuBarFlags& flags, const AppState& state, Slot& slot);
  static void settings_rows(qw::Ui& menu, const MenuBarFlags& flags, const AppState& state, Slot& slot);
  static void help_rows(qw::Ui& menu, const MenuBarFlags& flags, const AppState& state, Slot& slot);
  static void style_rows(qw::Ui& menu, const MenuBarFlags& flags, const AppState& state, Slot& slot);
  static void plugin_rows(qw::Ui& menu, const MenuBarFlags& flags, const AppState& state, Slot& slot);
  static void language_rows(qw::Ui& menu, const MenuBarFlags& flags, const AppState& state, Slot& slot);

  // The two steps before every popup's rows: the sizing-pass rule, then a
  // region carrying `theme` as the popup's scoped theme; then the kit's
  // menu look for the theme.
  static void popup_contents(qw::Ui& level, const ivask::Theme& theme, const std::function<void(qw::Ui&)>& contents);
  static void menu_contents(qw::Ui& ui, const ivask::Theme& theme, const std::function<void(qw::Ui&)>& rows);
  // One popup of `kind`: both steps, then its row function.
  static void popup(PopupMenu kind, qw::Ui& level, const ivask::Theme& theme, const MenuBarFlags& flags,
                    const AppState& state, Slot& slot);
};

}  // namespace qz::app
