#include "ivask-kit/menu/behavior_keyboard.hpp"

namespace qz::ivask::behavior_keyboard {

bool consume_key(qw::Context& ctx, qw::Key key) {
  // Shift and Alt change nothing here: Shift+Down moves like Down.
  for (const qw::Modifiers m : {qw::Modifiers{}, qw::Modifiers{.shift = true}, qw::Modifiers{.alt = true},
                                qw::Modifiers{.alt = true, .shift = true}})
    if (ctx.consume_key(m, key)) return true;
  return false;
}

InitialFocus submenu_keys(const qw::Ui& ui, const qw::Response& response, bool in_menu, bool& open_request) {
  qw::Context& ctx = ui.ctx();
  if (!response.enabled || !ctx.input().focused || ctx.focused() != response.id) return InitialFocus::first;
  if (in_menu) {
    if (consume_key(ctx, qw::Key::arrow_right)) {
      open_request = true;
      ctx.cancel_focus_move();
    }
    return InitialFocus::first;
  }
  if (consume_key(ctx, qw::Key::arrow_up)) {
    open_request = true;
    ctx.cancel_focus_move();
    return InitialFocus::last;
  }
  if (consume_key(ctx, qw::Key::arrow_down)) {
    open_request = true;
    ctx.cancel_focus_move();
  }
  return InitialFocus::first;
}

}  // namespace qz::ivask::behavior_keyboard
