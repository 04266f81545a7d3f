#pragma once
// The host's side of a hosted editor view: the IPlugFrame a view resizes
// itself through. `EditorFrame` belongs to an editor in a window of its own
// and forwards resize requests to that window's thread; `EmbeddedFrame` is
// the IPlugFrame and the IRunLoop of an editor embedded through the frame
// surface: it keeps the plug-in's timer handlers, which the program fires
// from its UI thread. No plug-in code and no resize callback is ever called
// with a frame lock held.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/vst3/vst3.hpp"

namespace qz::vst3_host::editor {

inline constexpr std::uint64_t kMinTimerMilliseconds = 16;
inline constexpr std::uint64_t kMaxTimerMilliseconds = 250;

using ResizeCallback = std::function<void(std::int32_t width, std::int32_t height)>;

struct FrameState {
  std::mutex lock;
  std::optional<ResizeCallback> resize;
  std::atomic<bool> closed{false};

  // Sets the closed flag, then drops the resize callback.
  void close();
};

// The IPlugFrame of an editor in a window of its own. On Linux a plug-in's
// X11 editor runs from its host's run loop, so this frame is also the
// IRunLoop of the window's thread: timers and file-descriptor handlers
// that only that thread runs (`run_window_loop`).
struct EditorFrame {
  const vst3::IPlugFrameTable* table;
  const vst3::IRunLoopTable* table2;
  std::atomic<std::int64_t> count{1};
  FrameState state;

  struct LoopTimer {
    vst3::ITimerHandler* handler;  // one reference held
    std::chrono::milliseconds period;
    std::chrono::steady_clock::time_point next;
  };
  std::mutex loop_lock;
  std::vector<LoopTimer> loop_timers;
  std::vector<std::pair<vst3::IEventHandler*, int>> loop_handlers;  // one reference each
  ~EditorFrame();

  // Count 1, open, with `callback` as its resize callback.
  static EditorFrame* create(ResizeCallback callback);
  vst3::IPlugFrame* frame() { return reinterpret_cast<vst3::IPlugFrame*>(&table); }
};

// IPlugFrame first, IRunLoop second, on one count.
struct EmbeddedFrame {
  const vst3::IPlugFrameTable* table;
  const vst3::IRunLoopTable* table2;
  std::atomic<std::int64_t> count{1};
  FrameState state;

  struct Timer {
    vst3::ITimerHandler* handler;  // one reference held
    std::uint64_t milliseconds;
  };
  std::mutex timers_lock;
  std::vector<Timer> timers;

  static EmbeddedFrame* create(ResizeCallback callback);
  ~EmbeddedFrame();
  vst3::IPlugFrame* frame() { return reinterpret_cast<vst3::IPlugFrame*>(&table); }
  vst3::IRunLoop* run_loop() { return reinterpret_cast<vst3::IRunLoop*>(&table2); }
};

// One pass of the window thread's run loop: waits at most `timeout` for a
// registered descriptor, calls the handlers of the ready ones and every due
// timer, without any lock held.
void run_window_loop(EditorFrame& frame, std::chrono::milliseconds timeout);
// Releases every timer and handler still registered (when the window goes).
void release_window_loop(EditorFrame& frame);

// Shared by both frames: IPlugFrame::resizeView.
vst3::tresult resize_view(FrameState& state, vst3::IPlugView* view, vst3::ViewRect* rect);

namespace run_loop {

vst3::tresult register_timer(EmbeddedFrame& frame, vst3::ITimerHandler* handler, std::uint64_t milliseconds);
vst3::tresult unregister_timer(EmbeddedFrame& frame, vst3::ITimerHandler* handler);
// Every registered handler once, on the calling (UI) thread.
void fire_timers(EmbeddedFrame& frame);
bool has_timers(EmbeddedFrame& frame);
std::optional<std::chrono::milliseconds> shortest_period(EmbeddedFrame& frame);
void release_handlers(EmbeddedFrame& frame);
// Closing the frame's state also stops its run loop.
inline void close(EmbeddedFrame& frame) { frame.state.close(); }

}  // namespace run_loop

void add_ref(EmbeddedFrame& frame);
void release(EmbeddedFrame* frame);
void release(EditorFrame* frame);

}  // namespace qz::vst3_host::editor
