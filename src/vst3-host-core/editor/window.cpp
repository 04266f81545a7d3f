/*
 * Opens a plug-in's editor view in its own X11 window and serves it from one dedicated thread
 * until the window is closed or a stop is requested. `spawn` starts that thread and blocks on a
 * promise, which `run` fulfils once the view is attached or has failed. After that, the two sides
 * share just the `alive` and `stop` flags, held by shared pointers. Resize requests from the view
 * are queued and turned into X calls by the loop, which also reads window events, reports size
 * changes to the view and runs the frame's timers and descriptors. Teardown follows a fixed order,
 * with the view detached before its window is destroyed.
 */
#include "vst3-host-core/editor/window.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <future>
#include <mutex>
#include <utility>

#include "platform/thread/thread.hpp"
#include "platform/vst3/vst3.hpp"
#include "vst3-host-core/com/com_object.hpp"
#include "vst3-host-core/editor/frames.hpp"
#include "vst3-host-core/runtime/plugin_insert.hpp"

// Xlib last: its macros would shadow our names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace qz::vst3_host::editor {

using namespace qz::vst3;

// Each axis is clamped on its own, so the aspect ratio can change: 5000 x 300 becomes 3840 x 300.
// Clamping happens in 64 bits, before the cast, so negative or huge values cannot wrap.
std::pair<std::uint32_t, std::uint32_t> editor_window_size(
    std::optional<std::pair<std::int64_t, std::int64_t>> reported) {
  if (!reported) return {960, 600};
  return {static_cast<std::uint32_t>(std::clamp<std::int64_t>(reported->first, 320, 3840)),
          static_cast<std::uint32_t>(std::clamp<std::int64_t>(reported->second, 200, 2160))};
}

namespace {

Vst3HostError unavailable(std::string why) {
  return Vst3HostError::with_text(Vst3HostErrorKind::EditorUnavailable, std::move(why));
}

// Carries resize requests from the frame's callback to the window loop. The lock guards `sizes`,
// which keeps the requests in the order they were made.
struct ResizeChannel {
  std::mutex lock;
  std::deque<std::pair<std::int32_t, std::int32_t>> sizes;
};

// The thread body; every way out clears `alive`.
void run(std::shared_ptr<PluginInsert> insert, EditorWindowParams params, std::shared_ptr<std::atomic<bool>> alive,
         std::shared_ptr<std::atomic<bool>> stop, std::promise<Result<void, Vst3HostError>> attached) {
  // `alive` is cleared before the promise is set, so a caller woken by the error already sees the
  // flag as false.
  const auto fail = [&](Vst3HostError error) {
    alive->store(false);
    attached.set_value(std::unexpected(std::move(error)));
  };
  void* made = nullptr;
  {
    // The insert's lock covers just the creation of the view. A poisoned insert or one without an
    // instance leaves `made` null and ends in the same error as a plug-in without an editor.
    InsertShared& shared = insert->shared();
    std::lock_guard guard(shared.lock);
    if (!shared.poisoned && shared.instance) made = shared.instance->create_editor_view();
  }
  auto* view = static_cast<IPlugView*>(made);
  if (view == nullptr) return fail(unavailable("plugin does not provide a native editor view"));
  if (view->table->isPlatformTypeSupported(view, kPlatformTypeX11EmbedWindowID) != kResultOk) {
    com::release_interface(view);
    return fail(unavailable("plugin view does not support X11EmbedWindowID"));
  }
  if (void* support = com::query_interface(view, iid::IPlugViewContentScaleSupport)) {
    // NaN needs its own branch because `std::clamp` would pass it through: its comparisons with
    // NaN are all false. A scale of 8 is sent as 4.
    auto* s = static_cast<IPlugViewContentScaleSupport*>(support);
    (void)s->table->setContentScaleFactor(
        s, std::isnan(params.content_scale) ? 0.5f : std::clamp(params.content_scale, 0.5f, 4.0f));
    com::release_interface(s);
  }
  ViewRect rect{0, 0, 960, 600};
  std::optional<std::pair<std::int64_t, std::int64_t>> reported;
  // The edges are widened to 64 bits before subtracting, so extreme values cannot overflow. An
  // inverted rectangle gives 0 here, which `editor_window_size` then raises to its minimum.
  if (view->table->getSize(view, &rect) == kResultOk)
    reported = std::pair{std::max<std::int64_t>(std::int64_t{rect.right} - rect.left, 0),
                         std::max<std::int64_t>(std::int64_t{rect.bottom} - rect.top, 0)};
  const auto [width, height] = editor_window_size(reported);

  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    com::release_interface(view);
    return fail(unavailable("could not create X11 host window"));
  }
  const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, width, height, 0, 0, 0);
  XStoreName(display, window, params.title.c_str());
  XClassHint hint{const_cast<char*>(kEditorWindowClass), const_cast<char*>(kEditorWindowClass)};
  XSetClassHint(display, window, &hint);
  // Registering this protocol makes the close box arrive as a ClientMessage. Without it a window
  // manager would typically cut the client's connection.
  Atom close_atom = XInternAtom(display, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(display, window, &close_atom, 1);
  XSelectInput(display, window, StructureNotifyMask);

  // The callback only queues, whatever thread it is called on, so Xlib calls for this display stay
  // on the window thread. Shared ownership keeps the queue valid for as long as the callback
  // exists.
  auto resizes = std::make_shared<ResizeChannel>();
  EditorFrame* frame = EditorFrame::create([resizes](std::int32_t w, std::int32_t h) {
    std::lock_guard guard(resizes->lock);
    resizes->sizes.emplace_back(w, h);
  });
  (void)view->table->setFrame(view, frame->frame());
  // The frame is set before this call so that the view can already use it while attaching. The
  // window id travels as the pointer's value, not as an address to read from.
  const tresult result = view->table->attached(view, reinterpret_cast<void*>(static_cast<std::uintptr_t>(window)),
                                               kPlatformTypeX11EmbedWindowID);
  if (result != kResultOk) {
    frame->state.close();
    (void)view->table->setFrame(view, nullptr);
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    release_window_loop(*frame);
    release(frame);
    com::release_interface(view);
    return fail(Vst3HostError::abi_call("IPlugView::attached", result));
  }
  XMapWindow(display, window);
  XFlush(display);
  // Releases the caller waiting in `spawn`. From here on, failures can no longer be reported
  // through the promise.
  attached.set_value({});

  // No real window has this size, so the first pass with valid attributes always sends `onSize`.
  std::pair<int, int> last_size{0, 0};
  bool open = !stop->load();
  while (open) {
    std::deque<std::pair<std::int32_t, std::int32_t>> asked;
    {
      std::lock_guard guard(resizes->lock);
      // Taking the whole queue at once keeps the lock short and lets new requests queue up while
      // these are applied.
      asked.swap(resizes->sizes);
    }
    for (const auto& [w, h] : asked)
      XResizeWindow(display, window, static_cast<unsigned>(std::max(w, 1)), static_cast<unsigned>(std::max(h, 1)));
    // `XNextEvent` blocks on an empty queue, so it is called only while events are pending.
    while (open && XPending(display) > 0) {
      XEvent e;
      XNextEvent(display, &e);
      if (e.type == ClientMessage && static_cast<Atom>(e.xclient.data.l[0]) == close_atom) open = false;
      if (e.type == DestroyNotify && e.xdestroywindow.window == window) open = false;
    }
    if (!open) break;
    XWindowAttributes a{};
    // The actual size is polled, so resizes by the user and those asked for by the view reach
    // `onSize` by the same path, once per change.
    if (XGetWindowAttributes(display, window, &a) != 0 && a.width > 0 && a.height > 0 &&
        std::pair{a.width, a.height} != last_size) {
      last_size = {a.width, a.height};
      ViewRect size{0, 0, a.width, a.height};
      (void)view->table->onSize(view, &size);
    }
    // The plug-in's timers and descriptors, at about 60 passes a second.
    run_window_loop(*frame, std::chrono::milliseconds(16));
    if (stop->load()) open = false;
  }
  // The frame is closed first to drop the resize callback, and the view is removed while its
  // parent window still exists.
  frame->state.close();
  (void)view->table->removed(view);
  (void)view->table->setFrame(view, nullptr);
  XDestroyWindow(display, window);
  XCloseDisplay(display);
  // Cleared after the display is closed, so whoever sees false will no longer find the window.
  alive->store(false);
  release_window_loop(*frame);
  release(frame);
  com::release_interface(view);
}

}  // namespace

Result<std::unique_ptr<EditorWindow>, Vst3HostError> EditorWindow::spawn(std::shared_ptr<PluginInsert> insert,
                                                                         EditorWindowParams params) {
  std::unique_ptr<EditorWindow> window(new EditorWindow());
  window->insert_ = insert;
  std::promise<Result<void, Vst3HostError>> attached;
  auto result = attached.get_future();
  auto thread = platform::spawn_named("vst3-host-editor-win32",
                                      [insert = std::move(insert), params = std::move(params), alive = window->alive_,
                                       stop = window->stop_, attached = std::move(attached)]() mutable {
                                        run(std::move(insert), std::move(params), alive, stop, std::move(attached));
                                      });
  if (!thread) return std::unexpected(unavailable(thread.error()));
  window->thread_ = std::move(*thread);
  Result<void, Vst3HostError> outcome = std::unexpected(unavailable("editor thread exited before attaching"));
  try {
    // Blocks until `run` reports. `get` throws if the promise was dropped without a value, and
    // `outcome` then keeps the error it was initialised with.
    outcome = result.get();
  } catch (...) {}
  if (!outcome) {
    // The thread is already on its way out after a failure; joining it here means none is left
    // running when the error is returned.
    window->thread_->join();
    window->thread_.reset();
    return std::unexpected(outcome.error());
  }
  return window;
}

// Can be called repeatedly: after the first call `thread_` is empty and only the flag is set
// again. The loop reads the flag once per pass, so the join waits for the current pass, including
// any plug-in handlers it runs, and the teardown.
void EditorWindow::stop_thread() {
  stop_->store(true);
  if (thread_ && thread_->joinable()) thread_->join();
  thread_.reset();
}

}  // namespace qz::vst3_host::editor
