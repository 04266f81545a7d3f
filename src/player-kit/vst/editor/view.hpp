#pragma once
// The editor view a host gets from createView("editor"): IPlugView and,
// behind it, IPlugViewContentScaleSupport on one count. It keeps the
// editor's logical size and content scale, attaches the editor as a child
// window of an X11 host window ("X11EmbedWindowID") or onto the standalone
// program's frame surface ("VelmorFrameSurface"), forwards size, scale and
// focus to the attached surface, and, for the frame surface, flushes the
// queued edits from a 16 ms timer on the host's run loop.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/vst3/vst3.hpp"
#include "player-kit/vst/controller/bridge.hpp"
#include "player-kit/vst/controller/link.hpp"
#include "player-kit/vst/controller/poison_lock.hpp"
#include "player-kit/vst/editor/surface.hpp"

namespace qz::player_kit::vst {

inline constexpr std::uint32_t kDefaultEditorWidth = 1080;
inline constexpr std::uint32_t kDefaultEditorHeight = 670;
inline constexpr std::uint32_t kMinEditorWidth = 800;
inline constexpr std::uint32_t kMinEditorHeight = 548;
inline constexpr std::uint64_t kViewTimerMilliseconds = 16;

// What a view shares with the component's link: its surface, its host
// frame and its run-loop timer, each behind its own lock.
struct ViewLink {
  PoisonLock surface_lock;
  std::optional<EditorSurface> surface;
  PoisonLock frame_lock;
  vst3::IPlugFrame* frame = nullptr;  // one reference held
  PoisonLock timer_lock;
  vst3::IRunLoop* timer_loop = nullptr;  // one reference each
  vst3::ITimerHandler* timer_handler = nullptr;

  ~ViewLink();
  enum class TimerUpdate { remove, register_ };
  void update_timer(TimerUpdate update, const std::shared_ptr<ControllerLink>& link);
};

// Stops and drops the view's surface and its timer (removed, the view's
// last release and the link's close).
void detach_view(ViewLink& view);

// A new view with count 1, or null for another name or a closed link.
void* create_plugin_view(const std::shared_ptr<EngineSlot>& engine, const EngineLinks& links,
                         const std::shared_ptr<ControllerLink>& link, const char* name);

// For tests in this process: the view's link behind an IPlugView pointer
// of ours.
std::shared_ptr<ViewLink> view_link_of(void* view);

}  // namespace qz::player_kit::vst
