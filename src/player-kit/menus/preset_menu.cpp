/*
 * Lays out the preset popup: caller-drawn rows in a scrolling area, then a refresh row that runs
 * the forget callback and closes the popup. The width used goes back to the caller.
 */
#include "player-kit/menus/preset_menu.hpp"

#include <algorithm>

#include "ivask-kit/menu/rows.hpp"

namespace qz::player_kit {

float preset_menu_contents(qw::Ui& popup, qw::Rect anchor, const ivask::TextCatalog& catalog,
                           const std::function<void(qw::Ui&)>& preset_rows, const std::function<void()>& forget) {
  const float width = std::max(kPresetMenuMinWidth, anchor.width());
  const qw::Vec2 at = popup.cursor();
  // The child draws in a rect of its own; its final height is claimed from the popup at the end,
  // once the rows are known.
  qw::Ui body = popup.child({at, {at.x + width, popup.max_rect().max.y}}, "preset-menu");
  body.scroll_area("preset-rows", kPresetListMaxHeight, preset_rows);
  body.separator();
  const qw::Response refresh = ivask::MenuRow::show(body, true, ivask::MenuRow::make(catalog.text("refreshBank")));
  if (ivask::MenuRow::activated(refresh)) {
    forget();
    popup.ctx().close_popup();
  }
  (void)popup.allocate_rect({width, body.min_rect().height()});
  return width;
}

}  // namespace qz::player_kit
