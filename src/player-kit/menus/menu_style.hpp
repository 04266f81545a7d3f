#pragma once

// The look of the menu bar's popups: the theme installed into a toolkit
// style, then the kit's menu settings. UI thread only.

#include "ivask-kit/theme.hpp"
#include "platform/window/style.hpp"

namespace qz::player_kit {

void menu_style(const ivask::Theme& theme, window::Style& style);

}  // namespace qz::player_kit
