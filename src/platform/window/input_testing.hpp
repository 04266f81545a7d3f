#pragma once
// Scripted input for tests of what the toolkit draws: a whole click and a
// whole key press as one frame's input events.

#include "platform/window/geometry.hpp"
#include "platform/window/input.hpp"

#include <vector>

namespace qz::window::testing {

// The pointer moved to `at`, `button` pressed and released there.
inline std::vector<InputEvent> click_at(Vec2 at, PointerButton button = PointerButton::primary) {
  return {PointerMoved{at}, PointerButtonEvent{at, button, true, {}}, PointerButtonEvent{at, button, false, {}}};
}

// `k` pressed and released with `modifiers` held.
inline std::vector<InputEvent> key(Key k, Modifiers modifiers = {}) {
  return {KeyEvent{k, true, false, modifiers}, KeyEvent{k, false, false, modifiers}};
}

}  // namespace qz::window::testing
