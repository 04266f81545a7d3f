#pragma once
// The few colours the instrument surface's panels share; each panel keeps
// its other colours beside its drawing code.

#include "platform/window/geometry.hpp"

namespace qz::player_kit {

// Labels, values and rules on the dark panels.
inline constexpr ::qz::window::Color32 kCream = ::qz::window::Color32::opaque(244, 230, 199);
// Lit lamps, sounding notes and the accent of active controls.
inline constexpr ::qz::window::Color32 kOrange = ::qz::window::Color32::opaque(255, 180, 75);
// The second accent: the other lane, ready and good states.
inline constexpr ::qz::window::Color32 kMint = ::qz::window::Color32::opaque(124, 244, 190);

}  // namespace qz::player_kit
