#pragma once
// Whether the frame's in-place edit of the take continues the one before:
// edits made while a pointer button is held (a knob being turned, a value
// being dragged) fold into one undo step. UI thread only.

#include "platform/window/context.hpp"

namespace qz::player_kit {

[[nodiscard]] inline bool edit_merge_query(const window::Context& ctx) noexcept { return ctx.primary_down(); }

}  // namespace qz::player_kit
