#pragma once

// A scroll area that scrolls in both directions, for content laid out wider
// and taller than the region it is shown in (the instrument surface below
// its natural size). The wheel's x and y move the content; both offsets and
// the content's measured size live in UI memory under the area's id, so the
// bars and the clamp of a frame use the size the content took in the last.
// UI thread only.

#include <functional>
#include <string_view>

#include "platform/window/ui.hpp"

namespace qz::ivask {

namespace qw = ::qz::window;

struct ScrollArea {
  // Takes at most `max_size` at the cursor (less where the content is
  // smaller) and lays `add` out from the scrolled origin, clipped to the area.
  static void show_both(qw::Ui& ui, std::string_view id_text, qw::Vec2 max_size,
                        const std::function<void(qw::Ui&)>& add);
  // The offset the area scrolled to in the last frame it was shown.
  [[nodiscard]] static qw::Vec2 offset(const qw::Ui& ui, std::string_view id_text);
};

}  // namespace qz::ivask
