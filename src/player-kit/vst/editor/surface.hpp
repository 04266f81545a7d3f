#pragma once
// What an attached editor view draws into: a child window of the host's
// window, or the standalone program's frame surface. The view hands each
// surface its messages (size, scale, focus, close) while it holds its
// surface slot, and stops it when the view is removed.

#include <cstdint>
#include <memory>
#include <variant>

namespace qz::player_kit::vst {

inline constexpr std::uint32_t kMaxSurfaceSide = 8192;
inline constexpr std::uint64_t kMaxSurfacePixels = 16777216;

// Each side 1..8192 and at most 16,777,216 pixels.
constexpr bool surface_size_ok(std::uint64_t width, std::uint64_t height) noexcept {
  return width >= 1 && height >= 1 && width <= kMaxSurfaceSide && height <= kMaxSurfaceSide &&
         width * height <= kMaxSurfacePixels;
}

struct SurfaceMessage {
  enum Kind : std::uint8_t { resize, scale, focus, close };
  Kind kind = close;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float scale_factor = 1.0f;
  std::uint8_t focus_state = 0;
};

class ChildWindowSurface;
class FrameSurface;

using EditorSurface = std::variant<std::unique_ptr<ChildWindowSurface>, std::unique_ptr<FrameSurface>>;

void post(EditorSurface& surface, const SurfaceMessage& message);
void stop(EditorSurface& surface);

}  // namespace qz::player_kit::vst
