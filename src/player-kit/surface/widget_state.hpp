#pragma once
// Keyboard handling shared by the player's continuous controls: a focused
// control keeps the arrow keys it uses from moving the focus, and nudges
// its value with them. UI thread only.

#include "platform/window/ui.hpp"

namespace qz::player_kit {

namespace qw = ::qz::window;

inline constexpr float kNudgeStep = 0.05F;
inline constexpr float kFineNudgeStep = 0.01F;  // with Shift

// Which arrows a focused control keeps: left and right (phrasing sliders) or all four (gesture pad).
enum class ArrowLock : std::uint8_t { horizontal, all };

// While `response` has the focus, cancels this frame's focus move along the locked arrows.
void lock_focus(qw::Context& ctx, const qw::Response& response, ArrowLock lock);

// Left lowers and Right raises `v` by one step (presses of one key in a
// frame count once), clamped to 0..1. True when it moved.
bool nudge(qw::Context& ctx, float& v);
// The same for a point: Left/Right move x, Up raises and Down lowers y.
bool nudge(qw::Context& ctx, float& x, float& y);

}  // namespace qz::player_kit
