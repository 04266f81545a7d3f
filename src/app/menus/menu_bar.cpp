/*
 * Turns the application state into the menu bar's rows and turns a click or shortcut back into one
 * action. AppState::show_menu_bar runs once per pass: it picks the language, computes the
 * MenuBarFlags, has MenuBar::place draw the bar, then tries the shortcuts. Most popups go from
 * heading through popup to a row function, which builds a list of MenuEntry values and hands it to
 * draw_entries; a submenu entry goes back through heading. The drawing functions share one Slot,
 * passed by reference, and the result reaches menu_action at the end only if that slot was filled.
 */
#include "app/menus/menu_bar.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "ivask-kit/menu/behavior_menu.hpp"
#include "ivask-kit/shell/window_shell.hpp"
#include "player-kit/menus/menu_style.hpp"
#include "player-kit/menus/presets_toggle.hpp"
#include "player-kit/menus/style_menu.hpp"

namespace qz::app {
namespace {

using player_kit::ActionCode;
using player_kit::PanelAction;
using Entries = std::vector<MenuEntry>;

// Two names may share a value, as kStopIcon and kUnloadIcon do with 106, so a row is told apart by
// its action and not by its icon.
constexpr ivask::Icon kNewIcon = 55;
constexpr ivask::Icon kOpenIcon = 51;
constexpr ivask::Icon kSaveIcon = 65;
constexpr ivask::Icon kWavIcon = 57;
constexpr ivask::Icon kMidiIcon = 115;
constexpr ivask::Icon kUndoIcon = 77;
constexpr ivask::Icon kRedoIcon = 78;
constexpr ivask::Icon kCopyIcon = 79;
constexpr ivask::Icon kCompareIcon = 93;
constexpr ivask::Icon kResetIcon = 77;
constexpr ivask::Icon kPlayIcon = 104;
constexpr ivask::Icon kStopIcon = 106;
constexpr ivask::Icon kFollowIcon = 198;
constexpr ivask::Icon kWholePhraseIcon = 115;
constexpr ivask::Icon kEndingIcon = 113;
constexpr ivask::Icon kNewTakeIcon = 114;
constexpr ivask::Icon kReconnectIcon = 121;
constexpr ivask::Icon kFinishIcon = 98;
constexpr ivask::Icon kBypassIcon = 116;
constexpr ivask::Icon kUnloadIcon = 106;
constexpr ivask::Icon kGuideIcon = 141;
constexpr ivask::Icon kLanguageIcon = 196;

// The plug-in rows that need no loaded plug-in: (label key, sub-code).
struct PluginRow {
  std::string_view key;
  std::uint8_t sub_code;
};
// Array order is row order. The second number is not an index: it travels as the byte of the
// PluginCommand action, so renumbering a row changes what the receiver is asked to do. 3 and 4 are
// missing here because those two rows depend on a plug-in and are built separately in
// plugin_entries.
constexpr std::array<PluginRow, 4> kPluginRows{
    {{"openEffect", 0}, {"chooseVst", 1}, {"vstBundle", 2}, {"vstReturn", 5}}};
constexpr std::uint8_t kBypassSubCode = 3;
constexpr std::uint8_t kUnloadSubCode = 4;

// Sub-codes 1 and 2 both fall to the default and get the open icon.
constexpr ivask::Icon plugin_icon(std::uint8_t sub_code) {
  switch (sub_code) {
    case 0: return kReconnectIcon;
    case 5: return kCompareIcon;
    default: return kOpenIcon;
  }
}

// These are attached to the rows, while typed keys are matched against kMenuShortcuts in
// show_menu_bar. A changed key has to be changed in both places, or the row announces a shortcut
// that does something else.
constexpr ivask::MenuShortcut kOpenShortcut{.command = true, .key = qw::Key::o};
constexpr ivask::MenuShortcut kSaveShortcut{.command = true, .key = qw::Key::s};
constexpr ivask::MenuShortcut kUndoShortcut{.command = true, .key = qw::Key::z};
constexpr ivask::MenuShortcut kRedoShortcut{.shift = true, .command = true, .key = qw::Key::z};

// The last field, PopupMenu::style, is a filler: draw_entries reads the submenu kind only from
// entries of Kind::submenu.
MenuEntry row(std::string_view label, ivask::Icon icon, bool enabled, PanelAction action) {
  ivask::MenuRow r = ivask::MenuRow::make(label);
  r.icon = icon;
  r.enabled = enabled;
  return {MenuEntry::Kind::row, std::move(r), action, PopupMenu::style};
}
// Takes and returns the entry by value so that it can be wrapped around row() inside a list of
// entries.
MenuEntry with_shortcut(MenuEntry e, ivask::MenuShortcut shortcut) {
  e.row.shortcut = shortcut;
  return e;
}
// Sets the field for false as well, so a toggle row carries its off state explicitly.
MenuEntry checked(MenuEntry e, bool on) {
  e.row.checked = on;
  return e;
}
MenuEntry separator() {
  return {MenuEntry::Kind::separator, ivask::MenuRow::make(""), PanelAction::none(), PopupMenu::style};
}
// Carries no action, because choosing it opens a level and the action comes from a row inside that
// level.
MenuEntry submenu(std::string_view label, PopupMenu kind) {
  return {MenuEntry::Kind::submenu, ivask::MenuRow::make(label), PanelAction::none(), kind};
}

PanelAction plain(ActionCode code) { return PanelAction::plain(code); }

// Falls back to English for a language value at or beyond kCount, so that the kit's text lookup is
// not asked for a language it has no number for.
ivask::Language kit_language(const MenuBarFlags& flags) {
  const ivask::Language l = flags.catalog.active_language;
  return l.value < ivask::Language::kCount ? l : ivask::kEnglish;
}

std::string_view kit_text(const MenuBarFlags& flags, std::string_view key) {
  return ivask::TextCatalog::kit_text(kit_language(flags), key);
}

// A missing output level counts as not playing. A relaxed load is enough because the flag only
// picks a label and an icon; no other data is read on the strength of it.
bool playing(const AppState& state) {
  return state.output_level && state.output_level->playing.load(std::memory_order_relaxed) != 0;
}

// A take without a style maps to the kNoStyleIndex marker, since the style menu takes a plain byte
// and cannot be given an empty value.
std::uint8_t style_byte(const player::Settings& take) {
  return take.style ? static_cast<std::uint8_t>(*take.style) : player_kit::kNoStyleIndex;
}

// A text field drawn in the last frame holds the keyboard focus and keeps
// the keys it edits with; a clicked control, or a focus left on a widget that
// is gone (a row of a closed menu), does not hold the shortcuts.
bool widget_has_focus(const qw::Context& ctx) {
  const auto f = ctx.focused();
  return f && ctx.text_field_focused() && ctx.read_response(*f).has_value();
}

// Must agree with the enabled state of the matching rows: Open works while a job runs, the other
// three depend on the flags. A code added to kMenuShortcuts stays dead until it gets a case here.
bool shortcut_enabled(const MenuBarFlags& flags, ActionCode code) {
  switch (code) {
    case ActionCode::Redo: return flags.redo;
    case ActionCode::Undo: return flags.undo;
    case ActionCode::SaveFile: return flags.file_commands;
    case ActionCode::OpenFile: return true;
    default: return false;
  }
}

// A heading of the bar whose level is the popup `kind`.
void heading(qw::Ui& bar, std::string_view label, PopupMenu kind, const MenuBarFlags& flags, const AppState& state,
             MenuBar::Slot& slot) {
  // The theme is read from the region the heading sits in and handed to the popup, so a submenu
  // inherits the colours of the popup it opens from. The callback holds references to this local
  // and to the arguments, so it must not be kept beyond this call.
  const ivask::Theme theme = ivask::Theme::for_ui(bar);
  (void)ivask::MenuButton::show(bar, label,
                                [&](qw::Ui& level) { MenuBar::popup(kind, level, theme, flags, state, slot); });
}

void draw_entries(qw::Ui& menu, const Entries& entries, const MenuBarFlags& flags, const AppState& state,
                  MenuBar::Slot& slot) {
  // The submenu case recurses through heading and popup back to this function. The recursion ends
  // because the style, plug-in and language menus hold no submenu entries themselves.
  for (const MenuEntry& e : entries) {
    switch (e.kind) {
      case MenuEntry::Kind::row: ivask::MenuRow::choose_action(menu, e.row, e.action, slot); break;
      case MenuEntry::Kind::separator: menu.separator(); break;
      case MenuEntry::Kind::submenu: heading(menu, e.row.label, e.submenu, flags, state, slot); break;
    }
  }
}

}  // namespace

std::uint16_t phrase_length(const player::Score* score) {
  // The zero test also guards the division below.
  if (!score || score->ticks_per_quarter == 0) return 0;
  // The clamp is done in 64 bits before the narrowing cast. A loop of 70000 beats gives 65535;
  // casting first would wrap it to 4464. A part beat is dropped: 4319 ticks at 480 per quarter
  // give 8.
  return static_cast<std::uint16_t>(std::min<std::uint64_t>(score->loop_length / score->ticks_per_quarter, 65535));
}

EndingRange ending_range(std::uint16_t length) {
  // A length of 8 gives 6..8 and a length of 1 gives 0..1. Without the test, 1 - 2 would be cast
  // to 65535 and the range would start after its end.
  return {static_cast<std::uint16_t>(length >= 2 ? length - 2 : 0), length};
}

bool file_commands_enabled(const AppState& state) {
  // Without an insert status there is no discovery to wait for.
  const bool discovery = state.insert_status && state.insert_status->discovery_running;
  return !state.session.status().preparing && !state.file_job && !discovery;
}

MenuBarFlags MenuBarFlags::make(const AppState& state, ivask::TextCatalog catalog) {
  MenuBarFlags f;
  // Set first because undo and redo below include it: a filled history still cannot be stepped
  // through while work is running.
  f.file_commands = file_commands_enabled(state);
  f.undo = f.file_commands && state.undo.undo_size() > 0;
  f.redo = f.file_commands && state.undo.redo_size() > 0;
  f.catalog = catalog;
  f.range = state.player.range;
  // The namespace is spelled out because the plain name would find the struct's own field. The
  // length must be stored before the ending is derived from it on the next line.
  f.phrase_length = app::phrase_length(state.session.prepared().get());
  f.ending = ending_range(f.phrase_length);
  return f;
}

Entries MenuBar::file_entries(const MenuBarFlags& f) {
  const ivask::TextCatalog& t = f.catalog;
  // New and Open stay enabled while work is running; Save and both exports wait for file_commands.
  return {
      row(t.text("new"), kNewIcon, true, plain(ActionCode::NewPerformance)),
      with_shortcut(row(t.text("open"), kOpenIcon, true, plain(ActionCode::OpenFile)), kOpenShortcut),
      with_shortcut(row(t.text("save"), kSaveIcon, f.file_commands, plain(ActionCode::SaveFile)), kSaveShortcut),
      separator(),
      row(t.text("wav"), kWavIcon, f.file_commands, plain(ActionCode::ExportWav)),
      row(t.text("midi"), kMidiIcon, f.file_commands, plain(ActionCode::ExportMidi)),
  };
}

Entries MenuBar::edit_entries(const MenuBarFlags& f, const AppState& state) {
  const ivask::TextCatalog& t = f.catalog;
  // Take 0 gives 1, and a selected take other than 0 gives 0, so the row names the take that is
  // not selected now.
  const auto other_take = static_cast<std::uint8_t>(state.player.selected_take == 0 ? 1 : 0);
  return {
      with_shortcut(row(kit_text(f, "action.undo"), kUndoIcon, f.undo, plain(ActionCode::Undo)), kUndoShortcut),
      with_shortcut(row(kit_text(f, "action.redo"), kRedoIcon, f.redo, plain(ActionCode::Redo)), kRedoShortcut),
      separator(),
      row(t.text("copy"), kCopyIcon, f.file_commands, plain(ActionCode::CopyTake)),
      row(t.text("compare"), kCompareIcon, f.file_commands, PanelAction::with_byte(ActionCode::SelectTake, other_take)),
      row(t.text("reset"), kResetIcon, true, plain(ActionCode::ResetTake)),
  };
}

Entries MenuBar::performance_entries(const MenuBarFlags& f, const AppState& state) {
  const ivask::TextCatalog& t = f.catalog;
  // Read once, so that the label and the icon agree even if the flag changes while the entries are
  // being built.
  const bool on = playing(state);
  Entries e{
      submenu(t.text("notch"), PopupMenu::style),
      separator(),
      row(t.text(on ? "stop" : "play"), on ? kStopIcon : kPlayIcon, true, plain(ActionCode::StartStop)),
  };
  // Inserted between the play row and the separator, so entries after the play row shift by one
  // outside standalone mode.
  if (state.mode != AppMode::standalone)
    e.push_back(
        checked(row(t.text("host"), kFollowIcon, true, plain(ActionCode::ToggleFollow)), state.document.follow));
  // The leading true marks the range as selected; the row for the whole phrase sends a default
  // range instead, which clears the selection.
  const player_kit::BeatRange ending{true, f.ending.first, f.ending.end};
  // Both ends have to match and the range has to be marked as selected. For an ending of 6..8, a
  // selection of 2..4 checks neither range row, and an unselected range that still holds 6 and 8
  // checks the whole phrase.
  const bool ending_selected = f.range.selected() && f.range.first == f.ending.first && f.range.end == f.ending.end;
  e.push_back(separator());
  e.push_back(checked(row(t.text("all"), kWholePhraseIcon, true, PanelAction::select_range({})), !f.range.selected()));
  // With fewer than two beats the row is disabled, since the ending would be the whole phrase.
  e.push_back(checked(row(t.text("ending"), kEndingIcon, f.phrase_length >= 2, PanelAction::select_range(ending)),
                      ending_selected));
  e.push_back(row(t.text("take"), kNewTakeIcon, true, plain(ActionCode::NewTake)));
  return e;
}

Entries MenuBar::settings_entries(const MenuBarFlags& f, const AppState& state) {
  const ivask::TextCatalog& t = f.catalog;
  const bool standalone = state.mode == AppMode::standalone;
  Entries e;
  if (standalone) {
    e.push_back(row(t.text("retry"), kReconnectIcon, true, plain(ActionCode::Reconnect)));
    // The submenu needs both standalone mode and an insert status; plug-in mode never offers it.
    if (state.insert_status) e.push_back(submenu("VST3", PopupMenu::plugin));
    e.push_back(separator());
  }
  e.push_back(row(t.text("finish"), kFinishIcon, true, plain(ActionCode::ToggleFinish)));
  e.push_back(submenu(t.text("language"), PopupMenu::language));
  return e;
}

Entries MenuBar::help_entries(const MenuBarFlags& f) {
  return {row(f.catalog.text("guide"), kGuideIcon, true, plain(ActionCode::ShowGuide))};
}

Entries MenuBar::plugin_entries(const MenuBarFlags& f, const AppState& state) {
  const ivask::TextCatalog& t = f.catalog;
  // Stands in for a missing status so the rows below can read fields without testing a pointer. It
  // must be declared before the reference that may bind to it.
  const player_kit::InsertStatus none;
  const player_kit::InsertStatus& s = state.insert_status ? *state.insert_status : none;
  auto command = [](std::uint8_t sub_code) { return PanelAction::with_byte(ActionCode::PluginCommand, sub_code); };
  Entries e;
  // These rows are held back only by a running discovery, not by the lack of a loaded plug-in.
  for (const PluginRow& p : kPluginRows)
    e.push_back(row(t.text(p.key), plugin_icon(p.sub_code), !s.discovery_running, command(p.sub_code)));
  e.push_back(separator());
  e.push_back(checked(row(t.text("fxBypass"), kBypassIcon, s.loaded, command(kBypassSubCode)), s.bypassed));
  // Unload is also offered with nothing loaded when relink is nonzero, whereas Bypass strictly
  // needs a loaded plug-in.
  e.push_back(row(t.text("vstRemove"), kUnloadIcon, s.loaded || s.relink != 0, command(kUnloadSubCode)));
  return e;
}

Entries MenuBar::language_entries(const MenuBarFlags& f) {
  Entries e;
  // The index doubles as the language value sent and compared, so kLanguageNames must keep the
  // order of the language codes. Index 5 is Deutsch, for example, and sends byte 5.
  for (std::uint8_t code = 0; code < kLanguageNames.size(); ++code)
    e.push_back(
        checked(row(kLanguageNames[code], kLanguageIcon, true, PanelAction::with_byte(ActionCode::SetLanguage, code)),
                f.catalog.active_language.value == code));
  return e;
}

void MenuBar::file_rows(qw::Ui& menu, const MenuBarFlags& f, const AppState& s, Slot& slot) {
  draw_entries(menu, file_entries(f), f, s, slot);
}
void MenuBar::edit_rows(qw::Ui& menu, const MenuBarFlags& f, const AppState& s, Slot& slot) {
  draw_entries(menu, edit_entries(f, s), f, s, slot);
}
void MenuBar::performance_rows(qw::Ui& menu, const MenuBarFlags& f, const AppState& s, Slot& slot) {
  draw_entries(menu, performance_entries(f, s), f, s, slot);
}
void MenuBar::settings_rows(qw::Ui& menu, const MenuBarFlags& f, const AppState& s, Slot& slot) {
  draw_entries(menu, settings_entries(f, s), f, s, slot);
}
void MenuBar::help_rows(qw::Ui& menu, const MenuBarFlags& f, const AppState& s, Slot& slot) {
  draw_entries(menu, help_entries(f), f, s, slot);
}
void MenuBar::style_rows(qw::Ui& menu, const MenuBarFlags& f, const AppState& s, Slot& slot) {
  // These rows come from player_kit and not from a list of entries, yet they report through the
  // same slot.
  player_kit::style_menu(menu, f.catalog, style_byte(s.player.take), slot);
}
void MenuBar::plugin_rows(qw::Ui& menu, const MenuBarFlags& f, const AppState& s, Slot& slot) {
  draw_entries(menu, plugin_entries(f, s), f, s, slot);
}
void MenuBar::language_rows(qw::Ui& menu, const MenuBarFlags& f, const AppState& s, Slot& slot) {
  draw_entries(menu, language_entries(f), f, s, slot);
}

void MenuBar::popup_contents(qw::Ui& level, const ivask::Theme& theme, const std::function<void(qw::Ui&)>& contents) {
  qw::Context& ctx = level.ctx();
  // A menu the pointer has just switched to is drawn in a sizing pass only
  // to be measured. (The window layer keeps layers in drawing order, so no
  // popup needs bringing to the front.)
  if (ctx.will_discard()) {
    const auto nav = ivask::MenuNavigation::load(ctx, level.id());
    const auto root = ivask::MenuNavigation::load_root_heading(ctx, level.id());
    if (nav && nav->bar && root) {
      const auto [target, mode] =
          ivask::MenuBarNavigation::switch_target_of(ctx, ivask::MenuBarNavigation::key(*nav->bar));
      if (target == root && mode == ivask::SwitchMode::done) ivask::discard_pass(ctx, kMeasureHoveredMenuReason);
    }
  }
  level.scope("popup-theme", [&](qw::Ui& inner) {
    // Has to come before contents, because popup reads the theme back from this inner region.
    ivask::Theme::attach_scoped(inner, {ctx.style(), theme});
    contents(inner);
  });
}

void MenuBar::menu_contents(qw::Ui& ui, const ivask::Theme& theme, const std::function<void(qw::Ui&)>& rows) {
  // A copy, so menu_style changes this look and not the style shared by the whole context. Only
  // its item spacing is carried over to the region.
  qw::Style look = *ui.ctx().style();
  player_kit::menu_style(theme, look);
  ui.set_item_spacing(look.spacing.item_spacing);
  // The level itself is laid out at the menu's remembered row width, never
  // below 232 points (MenuNavigation::row_width_of).
  rows(ui);
}

void MenuBar::popup(PopupMenu kind, qw::Ui& level, const ivask::Theme& theme, const MenuBarFlags& flags,
                    const AppState& state, Slot& slot) {
  popup_contents(level, theme, [&](qw::Ui& scoped) {
    menu_contents(scoped, ivask::Theme::for_ui(scoped), [&](qw::Ui& menu) {
      // There is no default case: a new PopupMenu value opens an empty popup until it is given a
      // row function here.
      switch (kind) {
        case PopupMenu::file: file_rows(menu, flags, state, slot); break;
        case PopupMenu::edit: edit_rows(menu, flags, state, slot); break;
        case PopupMenu::performance: performance_rows(menu, flags, state, slot); break;
        case PopupMenu::settings: settings_rows(menu, flags, state, slot); break;
        case PopupMenu::help: help_rows(menu, flags, state, slot); break;
        case PopupMenu::style: style_rows(menu, flags, state, slot); break;
        case PopupMenu::plugin: plugin_rows(menu, flags, state, slot); break;
        case PopupMenu::language: language_rows(menu, flags, state, slot); break;
      }
    });
  });
}

void MenuBar::settings_menu(qw::Ui& bar, const MenuBarFlags& flags, const AppState& state, Slot& slot) {
  heading(bar, flags.catalog.text("settings"), PopupMenu::settings, flags, state, slot);
}

void MenuBar::show(qw::Ui& bar, const MenuBarFlags& flags, const AppState& state, Slot& slot) {
  // The value returned by begin has to reach finish after the headings are drawn, so an early
  // return between the two would leave the bar's pass open.
  const auto pass = ivask::behavior_bar::begin(bar);
  heading(bar, kit_text(flags, "menu.file"), PopupMenu::file, flags, state, slot);
  heading(bar, kit_text(flags, "menu.edit"), PopupMenu::edit, flags, state, slot);
  heading(bar, flags.catalog.text("session"), PopupMenu::performance, flags, state, slot);
  settings_menu(bar, flags, state, slot);
  heading(bar, kit_text(flags, "menu.help"), PopupMenu::help, flags, state, slot);
  // Gets no slot, so a click on the toggle does not come back as a menu action through this bar.
  player_kit::presets_toggle(bar, player::role_code(state.request.role), flags.catalog);
  ivask::behavior_bar::finish(bar, pass);
}

void MenuBar::place(qw::Ui& ui, const MenuBarFlags& flags, const AppState& state, Slot& slot) {
  qw::Context& ctx = ui.ctx();
  const ivask::Theme theme = ivask::Theme::for_ui(ui);
  qw::Style look = *ctx.style();
  ivask::TitleBar::apply_style(look, theme);
  // The headings are as tall as the toolkit's buttons; the bar is never lower than its row.
  const float height = std::max(look.spacing.interact_height, ctx.style()->spacing.interact_height);
  // Runs from the cursor to the right edge of the available area, so the bar takes the full
  // remaining width.
  const qw::Rect rect{ui.cursor(), {ui.max_rect().max.x, ui.cursor().y + height}};
  qw::Ui region = ui.child(rect, "menu-bar");
  region.set_item_spacing(look.spacing.item_spacing);
  region.horizontal([&](qw::Ui& bar) {
    // Set before show so that the headings are drawn inside this scope.
    bar.set_menu_scope(qw::MenuScope{bar.id(), true});
    show(bar, flags, state, slot);
  });
  (void)ui.allocate_rect(rect.size());
}

void AppState::show_menu_bar(window::Ui& ui) {
  qw::Context& ctx = ui.ctx();
  // A missing language and one outside the known range both end as English, before the text
  // catalog is made.
  ivask::Language language = ivask::Language::active(ctx).value_or(ivask::kEnglish);
  if (language.value >= ivask::Language::kCount) language = ivask::kEnglish;
  const MenuBarFlags flags =
      MenuBarFlags::make(*this, ivask::TextCatalog::make(player_kit::player_text_tables(), language));
  MenuBar::Slot slot = PanelAction::none();
  // The bar is drawn before the shortcuts are tried, so a shortcut typed in the same pass replaces
  // the action of a clicked row.
  MenuBar::place(ui, flags, *this, slot);
  // A focused text field keeps its own Ctrl+Z; the guide window takes no shortcuts.
  if (!widget_has_focus(ctx) && !guide_open)
    for (const MenuShortcutKey& s : kMenuShortcuts)
      if (shortcut_enabled(flags, s.code) && ctx.consume_shortcut(s.modifiers, s.key)) slot = plain(s.code);
  if (!slot.is_none()) menu_action = slot;
}

}  // namespace qz::app
