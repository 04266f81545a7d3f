#pragma once
// The editor inside a host's X11 window: a child window of the host's
// parent ("X11EmbedWindowID"), on a display connection of its own, drawn
// with XPutImage from the CPU rasteriser's pixels. Its 16 ms frame timer
// and its connection's file descriptor are registered with the host's run
// loop, so everything of this path runs on the host's UI thread; every
// operation checks that it runs on the thread that created the window.
//
// Calls back into the view while a frame runs (the host answering an edit
// with a resize or with removed) are deferred to the end of that frame.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "platform/vst3/vst3.hpp"
#include "player-kit/vst/editor/editor_app.hpp"
#include "player-kit/vst/editor/surface.hpp"

namespace qz::player_kit::vst {

inline constexpr std::size_t kMaxQueuedInput = 512;
inline constexpr std::uint64_t kChildTimerMilliseconds = 16;

struct ChildFrame {
  std::vector<std::uint32_t> pixels;  // B, G, R, A in memory, rows top to bottom
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct ChildEditor;

class ChildWindowSurface {
 public:
  explicit ChildWindowSurface(std::shared_ptr<ChildEditor> editor) : editor_(std::move(editor)) {}
  ~ChildWindowSurface();
  ChildWindowSurface(const ChildWindowSurface&) = delete;
  ChildWindowSurface& operator=(const ChildWindowSurface&) = delete;

  void post(const SurfaceMessage& message);
  void stop();

  // The child window's X id and the last frame it showed (for tests and
  // hosts that look).
  [[nodiscard]] unsigned long window() const;
  [[nodiscard]] std::shared_ptr<const ChildFrame> last_frame() const;

 private:
  std::shared_ptr<ChildEditor> editor_;
};

namespace surface {

// The child window under `parent`, with its timer and event handler on
// `run_loop` (none: the window stays black). Fails for a size outside
// 1..8192 per side or above 16,777,216 pixels, a non-finite scale, no
// display or a parent that is not a window.
[[nodiscard]] std::expected<std::unique_ptr<ChildWindowSurface>, std::string> attach_child_window(
    std::unique_ptr<EditorApp> app, unsigned long parent, std::uint32_t width, std::uint32_t height, float scale,
    vst3::IRunLoop* run_loop);

}  // namespace surface

}  // namespace qz::player_kit::vst
