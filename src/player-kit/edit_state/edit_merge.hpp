#pragma once
// Whether the frame's in-place edit of the take continues the one before
// (a knob still being turned), so that the undo history folds the two into
// one step. The flag travels with the frame's input; UI thread only.

#include "platform/window/context.hpp"

namespace qz::player_kit {

[[nodiscard]] inline bool edit_merge_query(const window::Context& ctx) noexcept {
  return ctx.input().edit_merge != 0;
}

}  // namespace qz::player_kit
