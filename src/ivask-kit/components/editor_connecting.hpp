#pragma once

// The placeholder shown where a hosted plug-in editor will appear until its
// first frame arrives: the background, a sweeping bar along the top edge,
// an icon and a caption. Nothing is stored beyond the bar's animation.
// UI thread only.

#include <string_view>

#include "ivask-kit/components/blend.hpp"
#include "ivask-kit/icons/icons.hpp"
#include "ivask-kit/theme.hpp"
#include "platform/window/ui.hpp"

namespace qz::ivask {

namespace qw = ::qz::window;

struct EditorConnecting {
  static void paint(qw::Ui& ui, qw::Rect rect, CornerRadii radius, const Theme& theme, Icon icon,
                    std::string_view caption);
};

}  // namespace qz::ivask
