#pragma once

// The menu keys: taking one press of a key out of the frame's input, and
// the keys that open a heading's menu or a submenu. UI thread only.

#include "ivask-kit/menu/behavior_state.hpp"

namespace qz::ivask::behavior_keyboard {

// Takes one press of `key` made without Ctrl or Command (Alt and Shift do
// not matter); true when one was taken.
[[nodiscard]] bool consume_key(qw::Context& ctx, qw::Key key);

// The open keys of a focused heading (Down, or Up for the last row) or
// submenu row (Right); sets `open_request` when one was pressed.
[[nodiscard]] InitialFocus submenu_keys(const qw::Ui& ui, const qw::Response& response, bool in_menu,
                                        bool& open_request);

}  // namespace qz::ivask::behavior_keyboard
