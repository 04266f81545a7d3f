/*
 * Applies the kit's menu settings second, so they win wherever both steps write the same style
 * field.
 */
#include "player-kit/menus/menu_style.hpp"

#include "ivask-kit/menu/rows.hpp"

namespace qz::player_kit {

void menu_style(const ivask::Theme& theme, window::Style& style) {
  theme.apply_to_style(style);
  ivask::MenuStyle::apply(style, theme);
}

}  // namespace qz::player_kit
