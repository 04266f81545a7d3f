/*
 * Writes a control's node for the frame and returns the first outcome that applies, so a click
 * hides a value change from the same frame.
 */
#include "player-kit/surface/access.hpp"

namespace qz::player_kit {

AccessReport report(qw::Ui& ui, const qw::Response& response, bool changed,
                    const std::function<AccessDescription()>& describe) {
  AccessDescription d = describe();
  qw::Context& ctx = ui.ctx();
  ctx.announce({response.id, ui.id(), d.role, d.enabled && ui.enabled(), std::move(d.label), d.selected, d.value,
                std::move(d.text)});
  if (response.clicked) return AccessReport::clicked;
  if (response.double_clicked) return AccessReport::double_clicked;
  if (response.gained_focus) return AccessReport::focus_gained;
  if (changed) {
    // A frame about to be discarded sends no event, though the caller still gets value_changed.
    if (!ctx.will_discard()) ctx.access_event(qw::AccessEventKind::value_changed, response.id);
    return AccessReport::value_changed;
  }
  return AccessReport::node;
}

}  // namespace qz::player_kit
