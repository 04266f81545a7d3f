#pragma once
// The title line of a performance panel: the title fitted in the middle of
// its rectangle with a rule on each side carrying a small dot. UI thread only.

#include <string_view>

#include "platform/window/ui.hpp"

namespace qz::player_kit {

namespace qw = ::qz::window;

inline constexpr float kHeadingTextSize = 14.0F;

void panel_heading(qw::Ui& ui, qw::Rect rect, std::string_view title, qw::Color32 accent, bool dark);

}  // namespace qz::player_kit
