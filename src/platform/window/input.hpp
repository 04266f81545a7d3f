#pragma once

// Input frames: what happened since the last frame, in order. The native
// loop fills them from SDL events; tests script them directly. A widget may
// consume one key press so that no other widget sees it.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/window/geometry.hpp"

namespace qz::window {

enum class Key : std::uint8_t {
  enter,
  space,
  escape,
  tab,
  backspace,
  del,
  arrow_left,
  arrow_right,
  arrow_up,
  arrow_down,
  home,
  end,
  page_up,
  page_down,
  a,
  c,
  o,
  s,
  v,
  x,
  y,
  z,
  f1,
  f10,
};

struct Modifiers {
  bool alt = false;
  bool ctrl = false;
  bool shift = false;
  bool command = false;  // ctrl on this platform
  friend constexpr bool operator==(Modifiers, Modifiers) = default;
};

enum class PointerButton : std::uint8_t { primary, secondary, middle };

struct KeyEvent {
  Key key;
  bool pressed = true;
  bool repeat = false;
  Modifiers modifiers;
};
struct TextEvent {
  std::string text;  // UTF-8
};
struct PointerMoved {
  Vec2 pos;
};
struct PointerButtonEvent {
  Vec2 pos;
  PointerButton button = PointerButton::primary;
  bool pressed = true;
  Modifiers modifiers;
};
struct WheelEvent {
  Vec2 delta;  // points; positive y scrolls content down
  Modifiers modifiers;
};
struct PointerGone {};

using InputEvent = std::variant<KeyEvent, TextEvent, PointerMoved, PointerButtonEvent, WheelEvent, PointerGone>;

struct InputFrame {
  double time = 0.0;                // seconds on the frame-input clock
  Rect screen{{0, 0}, {800, 600}};  // points
  float pixels_per_point = 1.0f;
  bool focused = true;  // the native window has keyboard focus
  std::vector<InputEvent> events;
};

}  // namespace qz::window
