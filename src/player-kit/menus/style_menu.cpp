/*
 * Builds the style menu from the sub-genre catalog and turns a chosen row into a set-style action.
 * Rows inside a family write a `StyleChoice`, which `style_menu` converts only when its flag is
 * set, so a frame without a choice leaves the caller's action as it was. The drawer popup shows
 * the same menu with a minimum width.
 */
#include "player-kit/menus/style_menu.hpp"

#include <algorithm>

#include "arranger-core/style/catalog.hpp"

namespace qz::player_kit {

// These two ids are also family keys, so they need other texts; "pop-rock", for one, is looked up
// as it is.
std::string_view style_label(const ivask::TextCatalog& catalog, std::string_view key) {
  if (key == "jazz") return catalog.text("swingJazz");
  if (key == "rock") return catalog.text("classicRock");
  return catalog.text(key);
}

void style_family_rows(qw::Ui& menu, const ivask::TextCatalog& catalog, std::uint8_t family,
                       std::uint8_t current_subgenre, StyleChoice& choice) {
  // Rows follow ascending sub-genre codes. Codes without a sub-genre or from another group are
  // skipped.
  for (std::uint8_t s = 0; s < arranger::kSubgenreCount; ++s) {
    const auto subgenre = arranger::subgenre_from_code(s);
    if (!subgenre || static_cast<std::uint8_t>(arranger::menu_group(*subgenre)) != family) continue;
    ivask::MenuRow row = ivask::MenuRow::make(style_label(catalog, arranger::id(*subgenre)));
    row.checked = s == current_subgenre;
    ivask::MenuRow::choose_action(menu, row, StyleChoice{true, s}, choice);
  }
}

void style_menu(qw::Ui& menu, const ivask::TextCatalog& catalog, std::uint8_t current_style, PanelAction& action) {
  ivask::MenuRow follow = ivask::MenuRow::make(catalog.text("autoStyle"));
  follow.checked = current_style == kNoStyleIndex;
  ivask::MenuRow::choose_action(menu, follow, PanelAction::with_byte(ActionCode::SetStyle, kNoStyleIndex), action);
  menu.separator();
  for (const std::uint8_t family : kStyleMenuFamilies) {
    // A fresh choice per family keeps one submenu's pick from being delivered again for the next.
    StyleChoice choice;
    (void)ivask::MenuButton::show(menu, catalog.text(kStyleFamilyKeys[family]),
                                  [&](qw::Ui& sub) { style_family_rows(sub, catalog, family, current_style, choice); });
    if (choice.set) action = PanelAction::with_byte(ActionCode::SetStyle, choice.subgenre);
  }
}

bool style_drawer_popup(qw::Ui& ui, const qw::Response& drawer, const ivask::TextCatalog& catalog,
                        std::uint8_t current_style, PanelAction& action) {
  // A drawer 300 wide gives 300; one 100 wide gives 182.
  const float min_width = std::max(kStyleDrawerPopupMinWidth, drawer.rect.width());
  return ivask::MenuButton::show_popup(ui, drawer, drawer.id.with(ivask::kPopupIdText), std::nullopt, min_width,
                                       [&](qw::Ui& menu) { style_menu(menu, catalog, current_style, action); });
}

}  // namespace qz::player_kit
