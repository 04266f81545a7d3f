#pragma once

// The pointer cursor the kit's widgets ask for in a pass. The window layer
// reads the request of the frame it draws; a pass without a request shows
// the default arrow. UI thread only.

#include <cstdint>
#include <optional>

#include "platform/window/context.hpp"

namespace qz::ivask {

namespace qw = ::qz::window;

enum class CursorIcon : std::uint8_t {
  arrow,
  resize_horizontal,
  resize_vertical,
  resize_north_west_south_east,
  resize_north_east_south_west,
};

inline constexpr std::string_view kCursorKey = "ivask.cursor";

namespace cursor {
void request(qw::Context& ctx, CursorIcon icon);
// The request of the current pass; the arrow when there is none.
[[nodiscard]] CursorIcon requested(const qw::Context& ctx);
}  // namespace cursor
}  // namespace qz::ivask
