/*
 * Turns a frame's arrow presses into value changes and can hold the focus still meanwhile. A nudge
 * reads the modifiers from the frame's events, then consumes the presses made with them. Neither
 * nudge checks the focus, so the caller must.
 */
#include "player-kit/surface/widget_state.hpp"

#include <algorithm>

namespace qz::player_kit {

namespace {

// The frame's last key event wins; without one, the result is the default modifiers.
qw::Modifiers held_modifiers(const qw::Context& ctx) {
  qw::Modifiers held;
  for (const auto& e : ctx.input().events)
    if (const auto* k = std::get_if<qw::KeyEvent>(&e)) held = k->modifiers;
  return held;
}

// Consumes every press of `key` with the held modifiers; true when there was one.
bool take_all(qw::Context& ctx, qw::Modifiers held, qw::Key key) {
  // Empties out repeats too, so three presses in one frame still give one step.
  bool any = false;
  while (ctx.consume_key(held, key)) any = true;
  return any;
}

float step_for(qw::Modifiers held) { return held.shift ? kFineNudgeStep : kNudgeStep; }

}  // namespace

void lock_focus(qw::Context& ctx, const qw::Response& response, ArrowLock lock) {
  if (!response.has_focus) return;
  const auto move = ctx.focus_move();
  if (!move) return;
  const bool horizontal = *move == qw::FocusDirection::left || *move == qw::FocusDirection::right;
  const bool vertical = *move == qw::FocusDirection::up || *move == qw::FocusDirection::down;
  if (horizontal || (lock == ArrowLock::all && vertical)) ctx.cancel_focus_move();
}

bool nudge(qw::Context& ctx, float& v) {
  const qw::Modifiers held = held_modifiers(ctx);
  const float step = step_for(held);
  const float before = v;
  // Left is applied before Right, each with its own clamp: from 0.02, both keys in one frame give
  // 0, then 0.05.
  if (take_all(ctx, held, qw::Key::arrow_left)) v = std::clamp(v - step, 0.0F, 1.0F);
  if (take_all(ctx, held, qw::Key::arrow_right)) v = std::clamp(v + step, 0.0F, 1.0F);
  return v != before;
}

bool nudge(qw::Context& ctx, float& x, float& y) {
  const qw::Modifiers held = held_modifiers(ctx);
  const float step = step_for(held);
  const float bx = x, by = y;
  if (take_all(ctx, held, qw::Key::arrow_left)) x = std::clamp(x - step, 0.0F, 1.0F);
  if (take_all(ctx, held, qw::Key::arrow_right)) x = std::clamp(x + step, 0.0F, 1.0F);
  if (take_all(ctx, held, qw::Key::arrow_up)) y = std::clamp(y + step, 0.0F, 1.0F);
  if (take_all(ctx, held, qw::Key::arrow_down)) y = std::clamp(y - step, 0.0F, 1.0F);
  // A press against an edge is consumed but reports no change.
  return x != bx || y != by;
}

}  // namespace qz::player_kit
