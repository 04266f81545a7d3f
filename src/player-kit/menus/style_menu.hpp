#pragma once

// The player's style menu: a "Follow mood" row and one submenu per style
// family listing its built-in sub-genres, built from the kit's menu rows
// and buttons. A choice becomes the frame's `PanelAction` (set style).
// UI thread only. Depends on ivask-kit (menus, texts) and arranger-core
// (the sub-genre catalog).

#include <array>
#include <cstdint>
#include <string_view>

#include "ivask-kit/i18n/language.hpp"
#include "ivask-kit/menu/rows.hpp"
#include "platform/window/ui.hpp"
#include "player-kit/panel_action.hpp"

namespace qz::player_kit {

namespace qw = ::qz::window;

// Family text keys by the catalog's menu-group number.
inline constexpr std::array<std::string_view, 13> kStyleFamilyKeys{
    "rock",       "groupPop",    "jazz",       "blues",        "funk",         "groupMetal",           "country",
    "blues_soul", "hip_hop_rnb", "electronic", "folk_country", "latin_reggae", "cinematic_traditional"};
// The menu-groups the style menu shows, in order (3, 4 and 6 hold no sub-genre).
inline constexpr std::array<std::uint8_t, 10> kStyleMenuFamilies{1, 0, 5, 7, 2, 8, 9, 10, 11, 12};

// What a family submenu's rows write: a set flag and the sub-genre 0..53.
struct StyleChoice {
  bool set = false;
  std::uint8_t subgenre = 0;
};

// The player's text tables (group "player").
[[nodiscard]] const ivask::TextTables& player_text_tables();

// "jazz" and "rock" read as their sub-genres ("Swing", "Classic Rock"), not as their families.
[[nodiscard]] std::string_view style_label(const ivask::TextCatalog& catalog, std::string_view key);

void style_family_rows(qw::Ui& menu, const ivask::TextCatalog& catalog, std::uint8_t family,
                       std::uint8_t current_subgenre, StyleChoice& choice);

void style_menu(qw::Ui& menu, const ivask::TextCatalog& catalog, std::uint8_t current_style, PanelAction& action);

// The style drawer's popup is never narrower than this, nor than the drawer (points).
inline constexpr float kStyleDrawerPopupMinWidth = 182.0f;

// The style drawer's popup below the drawer's click target `drawer`, under
// the drawer's id combined with "popup": the style menu, outside any bar.
// True when it was drawn.
bool style_drawer_popup(qw::Ui& ui, const qw::Response& drawer, const ivask::TextCatalog& catalog,
                        std::uint8_t current_style, PanelAction& action);

}  // namespace qz::player_kit
