/*
 * Implements the two host objects a plug-in's editor sees as its IPlugFrame and IRunLoop, one for
 * an editor in its own window and one for an embedded editor. Resize requests to either go through
 * `resize_view`, which passes the size to the host's callback and then to the view. `EditorFrame`
 * keeps timers and file descriptors that `run_window_loop` polls, while `EmbeddedFrame` keeps only
 * timers, fired by `run_loop::fire_timers`. Registered handlers are held by reference, and the
 * plug-in's handlers and view are called with none of the frame's locks held, so they may
 * register, unregister or resize from inside a call.
 */
#include "vst3-host-core/editor/frames.hpp"

#include <poll.h>

#include <algorithm>
#include <utility>

#include "vst3-host-core/com/com_object.hpp"

namespace qz::vst3_host::editor {

using namespace qz::vst3;

// The flag must be set before the lock is taken. A `resize_view` that is putting its callback back
// either does so first, and it is removed here, or sees the flag under the lock and drops it.
// `dropped` outlives the guard, so whatever the callback captured is destroyed without the lock.
void FrameState::close() {
  closed.store(true);
  std::optional<ResizeCallback> dropped;
  {
    std::lock_guard guard(lock);
    dropped = std::exchange(resize, std::nullopt);
  }
}

// Turns the rectangle into a width and height of at least 1, so 100..50 gives 1. The view receives
// a rectangle starting at 0, 0 whatever the position asked for, and it is told even after close or
// when no callback is set.
tresult resize_view(FrameState& state, IPlugView* view, ViewRect* rect) {
  if (rect == nullptr) return kInvalidArgument;
  const auto side = [](std::int32_t high, std::int32_t low) {
    // The subtraction is done in 64 bits because extreme edges overflow 32: 2147483647 - (-1) is
    // 2147483648, which is then cut to 2147483647.
    const std::int64_t d = std::clamp<std::int64_t>(std::int64_t{high} - low, INT32_MIN, INT32_MAX);
    return static_cast<std::int32_t>(std::max<std::int64_t>(d, 1));
  };
  const std::int32_t width = side(rect->right, rect->left);
  const std::int32_t height = side(rect->bottom, rect->top);
  if (!state.closed.load()) {
    std::optional<ResizeCallback> callback;
    {
      std::lock_guard guard(state.lock);
      // The callback is taken out for the length of the call so that it runs without the lock. A
      // resize requested from inside it finds nothing here and goes straight to the view, which
      // ends the recursion on the host's side.
      callback = std::exchange(state.resize, std::nullopt);
    }
    if (callback) {
      // An exception must not travel into the plug-in through the function table. It ends the
      // request here, before the view is told.
      try {
        (*callback)(width, height);
      } catch (...) {
        return kInternalError;  // the callback is dropped: later requests reach nobody
      }
      if (!state.closed.load()) {
        std::lock_guard guard(state.lock);
        // The callback goes back only if the slot is still empty and the frame was not closed
        // during the call. Checking the flag again under the lock is what pairs with
        // `FrameState::close`.
        if (!state.resize && !state.closed.load()) state.resize = std::move(callback);
      }
    }
  }
  if (view != nullptr) {
    ViewRect size{0, 0, width, height};
    (void)view->table->onSize(view, &size);
  }
  return kResultOk;
}

namespace {

template <class T>
uint32 drop(T* object) noexcept {
  return com::release(object);
}

// Handlers are compared by pointer, and the list holds one reference for each entry. The period is
// kept within 1 to 60000 ms, so 0 becomes 1 and cannot make a timer due without pause.
tresult window_register_timer(EditorFrame& f, ITimerHandler* h, uint64 ms) {
  if (h == nullptr) return kInvalidArgument;
  if (f.state.closed.load()) return kResultFalse;
  h->table->unknown.addRef(h);
  const auto period = std::chrono::milliseconds(std::clamp<uint64>(ms, 1, 60000));
  std::lock_guard guard(f.loop_lock);
  for (auto& t : f.loop_timers)
    if (t.handler == h) {
      // Only the period changes. The due time already set stands, so the new period counts from
      // the next firing. The reference taken above is surplus, as the entry has its own.
      t.period = period;
      h->table->unknown.release(h);
      return kResultOk;
    }
  // The first call is due one full period after registering, not at once.
  f.loop_timers.push_back({h, period, std::chrono::steady_clock::now() + period});
  return kResultOk;
}

tresult window_unregister_timer(EditorFrame& f, ITimerHandler* h) {
  if (h == nullptr) return kInvalidArgument;
  ITimerHandler* removed = nullptr;
  {
    std::lock_guard guard(f.loop_lock);
    for (auto it = f.loop_timers.begin(); it != f.loop_timers.end(); ++it)
      if (it->handler == h) {
        removed = it->handler;
        f.loop_timers.erase(it);
        break;
      }
  }
  // Released after the lock is gone, because the last release may run the plug-in's destructor,
  // which may call back into this run loop. An unknown handler is not an error.
  if (removed != nullptr) removed->table->unknown.release(removed);
  return kResultOk;
}

// One handler may be registered for several descriptors. Each registration is an entry with its
// own reference, with no check for duplicates.
tresult window_register_handler(EditorFrame& f, IEventHandler* h, int fd) {
  if (h == nullptr || fd < 0) return kInvalidArgument;
  if (f.state.closed.load()) return kResultFalse;
  h->table->unknown.addRef(h);
  std::lock_guard guard(f.loop_lock);
  f.loop_handlers.emplace_back(h, fd);
  return kResultOk;
}

// Removes the handler from all its descriptors at once. It is collected once per entry, so a
// handler registered for two descriptors is released twice, matching the references taken.
tresult window_unregister_handler(EditorFrame& f, IEventHandler* h) {
  if (h == nullptr) return kInvalidArgument;
  std::vector<IEventHandler*> removed;
  {
    std::lock_guard guard(f.loop_lock);
    for (auto it = f.loop_handlers.begin(); it != f.loop_handlers.end();) {
      if (it->first == h) {
        removed.push_back(it->first);
        it = f.loop_handlers.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (IEventHandler* r : removed) r->table->unknown.release(r);
  return kResultOk;
}

// The plug-in holds the address of the object's second table pointer here, so `from_second` has to
// step back to the start of the object. Both interfaces use the same count, and a reference to
// either keeps the whole frame alive.
constexpr IRunLoopTable kWindowRunLoopTable{
    {[](void* p, TUID iid, void** obj) {
       return com::query(com::from_second<EditorFrame>(p), iid, obj, iid::IPlugFrame, &iid::IRunLoop);
     },
     [](void* p) { return com::add_ref(com::from_second<EditorFrame>(p)->count); },
     [](void* p) { return drop(com::from_second<EditorFrame>(p)); }},
    [](void* p, IEventHandler* h, int fd) { return window_register_handler(*com::from_second<EditorFrame>(p), h, fd); },
    [](void* p, IEventHandler* h) { return window_unregister_handler(*com::from_second<EditorFrame>(p), h); },
    [](void* p, ITimerHandler* h, uint64 ms) {
      return window_register_timer(*com::from_second<EditorFrame>(p), h, ms);
    },
    [](void* p, ITimerHandler* h) { return window_unregister_timer(*com::from_second<EditorFrame>(p), h); },
};

constexpr IPlugFrameTable kEditorFrameTable{
    {[](void* p, TUID iid, void** obj) {
       return com::query(com::from_primary<EditorFrame>(p), iid, obj, iid::IPlugFrame, &iid::IRunLoop);
     },
     [](void* p) { return com::add_ref(com::from_primary<EditorFrame>(p)->count); },
     [](void* p) { return drop(com::from_primary<EditorFrame>(p)); }},
    [](void* p, IPlugView* view, ViewRect* rect) {
      return resize_view(com::from_primary<EditorFrame>(p)->state, view, rect);
    },
};

constexpr IPlugFrameTable kEmbeddedFrameTable{
    {[](void* p, TUID iid, void** obj) {
       return com::query(com::from_primary<EmbeddedFrame>(p), iid, obj, iid::IPlugFrame, &iid::IRunLoop);
     },
     [](void* p) { return com::add_ref(com::from_primary<EmbeddedFrame>(p)->count); },
     [](void* p) { return drop(com::from_primary<EmbeddedFrame>(p)); }},
    [](void* p, IPlugView* view, ViewRect* rect) {
      return resize_view(com::from_primary<EmbeddedFrame>(p)->state, view, rect);
    },
};

// Only timers are supported for an embedded editor: nothing polls descriptors for it, so
// registering an event handler is refused outright.
constexpr IRunLoopTable kRunLoopTable{
    {[](void* p, TUID iid, void** obj) {
       return com::query(com::from_second<EmbeddedFrame>(p), iid, obj, iid::IPlugFrame, &iid::IRunLoop);
     },
     [](void* p) { return com::add_ref(com::from_second<EmbeddedFrame>(p)->count); },
     [](void* p) { return drop(com::from_second<EmbeddedFrame>(p)); }},
    [](void*, IEventHandler*, int) -> tresult { return kNotImplemented; },
    [](void*, IEventHandler*) -> tresult { return kNotImplemented; },
    [](void* p, ITimerHandler* h, uint64 ms) {
      return run_loop::register_timer(*com::from_second<EmbeddedFrame>(p), h, ms);
    },
    [](void* p, ITimerHandler* h) { return run_loop::unregister_timer(*com::from_second<EmbeddedFrame>(p), h); },
};

void add_handler_ref(ITimerHandler* h) { h->table->unknown.addRef(h); }
void release_handler(ITimerHandler* h) { h->table->unknown.release(h); }

}  // namespace

// The initialiser follows the member order: the IPlugFrame table, the IRunLoop table, then a count
// of 1 that belongs to the caller, who gives it up with `release`.
EditorFrame* EditorFrame::create(ResizeCallback callback) {
  auto* f = new EditorFrame{&kEditorFrameTable, &kWindowRunLoopTable, {1}, {}, {}, {}, {}};
  f->state.resize = std::move(callback);
  return f;
}

EditorFrame::~EditorFrame() { release_window_loop(*this); }

// Both lists are swapped out under the lock and released after it, so a handler's destructor can
// call the loop again. A second call finds empty lists and does nothing.
void release_window_loop(EditorFrame& frame) {
  std::vector<EditorFrame::LoopTimer> timers;
  std::vector<std::pair<IEventHandler*, int>> handlers;
  {
    std::lock_guard guard(frame.loop_lock);
    timers.swap(frame.loop_timers);
    handlers.swap(frame.loop_handlers);
  }
  for (auto& t : timers) t.handler->table->unknown.release(t.handler);
  for (auto& [h, fd] : handlers) h->table->unknown.release(h);
}

// One turn of the window's loop: wait for descriptors, report the ready ones, then call the due
// timers. Timers are looked at only after the wait, so `timeout` bounds how long the wait can
// delay one. With no descriptors the poll is a plain sleep.
void run_window_loop(EditorFrame& frame, std::chrono::milliseconds timeout) {
  std::vector<std::pair<IEventHandler*, int>> handlers;
  {
    std::lock_guard guard(frame.loop_lock);
    handlers = frame.loop_handlers;
    // The references are taken under the lock, before another thread can unregister a handler and
    // let it go. They keep the copied pointers valid through the poll and the calls.
    for (auto& [h, fd] : handlers) h->table->unknown.addRef(h);
  }
  std::vector<pollfd> fds;
  fds.reserve(handlers.size());
  for (auto& [h, fd] : handlers) fds.push_back({fd, POLLIN, 0});
  (void)poll(fds.data(), fds.size(), static_cast<int>(timeout.count()));
  for (std::size_t i = 0; i < fds.size(); ++i)
    if ((fds[i].revents & (POLLIN | POLLHUP)) != 0) handlers[i].first->table->onFDIsSet(handlers[i].first, fds[i].fd);
  for (auto& [h, fd] : handlers) h->table->unknown.release(h);
  // Due timers, each called once without the lock.
  std::vector<ITimerHandler*> due;
  {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard guard(frame.loop_lock);
    for (auto& t : frame.loop_timers)
      if (now >= t.next) {
        // Counted from now and not from the missed time, so late calls do not pile up: a 10 ms
        // timer noticed 35 ms late is called once and is next due 10 ms later.
        t.next = now + t.period;
        t.handler->table->unknown.addRef(t.handler);
        due.push_back(t.handler);
      }
  }
  for (ITimerHandler* h : due) {
    bool registered = false;
    {
      std::lock_guard guard(frame.loop_lock);
      // An earlier handler in this round may have unregistered this one. Our own reference keeps
      // the pointer valid, but only a handler still in the list may be called.
      registered = std::any_of(frame.loop_timers.begin(), frame.loop_timers.end(),
                               [&](const EditorFrame::LoopTimer& t) { return t.handler == h; });
    }
    if (registered) h->table->onTimer(h);
    h->table->unknown.release(h);
  }
}

EmbeddedFrame* EmbeddedFrame::create(ResizeCallback callback) {
  auto* f = new EmbeddedFrame{&kEmbeddedFrameTable, &kRunLoopTable, {1}, {}, {}, {}};
  f->state.resize = std::move(callback);
  return f;
}

// Takes no lock, since no reference to the frame is left. It gives back the handlers that were
// neither unregistered nor taken by `release_handlers`.
EmbeddedFrame::~EmbeddedFrame() {
  for (const Timer& t : timers) release_handler(t.handler);
}

void add_ref(EmbeddedFrame& frame) { com::add_ref(frame.count); }
void release(EmbeddedFrame* frame) {
  if (frame != nullptr) com::release(frame);
}
void release(EditorFrame* frame) {
  if (frame != nullptr) com::release(frame);
}

namespace run_loop {

// The reference is taken before the lock and any surplus one is returned after it, so no plug-in
// code runs with `timers_lock` held. A closed frame answers `kResultFalse` even for a null
// handler, because that check comes first.
tresult register_timer(EmbeddedFrame& frame, ITimerHandler* handler, std::uint64_t milliseconds) {
  if (frame.state.closed.load()) return kResultFalse;
  if (handler == nullptr) return kInvalidArgument;
  add_handler_ref(handler);
  const std::uint64_t period = std::clamp(milliseconds, kMinTimerMilliseconds, kMaxTimerMilliseconds);
  bool keep = true;
  bool refused = false;
  {
    std::lock_guard guard(frame.timers_lock);
    // The frame may have been closed since the first check. Looking again under the lock keeps a
    // late registration out of a list that is being cleared.
    if (frame.state.closed.load()) {
      refused = true;
      keep = false;
    } else {
      auto it = std::find_if(frame.timers.begin(), frame.timers.end(),
                             [&](const EmbeddedFrame::Timer& t) { return t.handler == handler; });
      if (it != frame.timers.end()) {
        it->milliseconds = period;
        keep = false;
      } else {
        frame.timers.push_back({handler, period});
      }
    }
  }
  // Reached with `keep` false in two cases: the frame was closed, or the handler already had an
  // entry that holds its own reference.
  if (!keep) release_handler(handler);
  return refused ? kResultFalse : kResultOk;
}

tresult unregister_timer(EmbeddedFrame& frame, ITimerHandler* handler) {
  if (handler == nullptr) return kInvalidArgument;
  ITimerHandler* removed = nullptr;
  {
    std::lock_guard guard(frame.timers_lock);
    auto it = std::find_if(frame.timers.begin(), frame.timers.end(),
                           [&](const EmbeddedFrame::Timer& t) { return t.handler == handler; });
    if (it != frame.timers.end()) {
      removed = it->handler;
      frame.timers.erase(it);
    }
  }
  if (removed != nullptr) release_handler(removed);
  return kResultOk;
}

// Calls the registered handlers once, in the order they were registered. Periods are not
// consulted, so the pace comes from whoever calls this: a 250 ms timer beside a 16 ms one fires in
// the same rounds.
void fire_timers(EmbeddedFrame& frame) {
  if (frame.state.closed.load()) return;
  std::vector<ITimerHandler*> copy;
  {
    std::lock_guard guard(frame.timers_lock);
    copy.reserve(frame.timers.size());
    for (const auto& t : frame.timers) {
      add_handler_ref(t.handler);
      copy.push_back(t.handler);
    }
  }
  // Declared outside the loop so that, after a close stops the round, the last loop can carry on
  // from the same index and release the references of the handlers that were not reached.
  std::size_t i = 0;
  for (; i < copy.size(); ++i) {
    if (frame.state.closed.load()) break;
    bool registered = false;
    {
      std::lock_guard guard(frame.timers_lock);
      registered = std::any_of(frame.timers.begin(), frame.timers.end(),
                               [&](const EmbeddedFrame::Timer& t) { return t.handler == copy[i]; });
    }
    if (registered) copy[i]->table->onTimer(copy[i]);
    release_handler(copy[i]);
  }
  for (; i < copy.size(); ++i) release_handler(copy[i]);
}

bool has_timers(EmbeddedFrame& frame) {
  if (frame.state.closed.load()) return false;
  std::lock_guard guard(frame.timers_lock);
  return !frame.timers.empty();
}

// Gives nothing both for a closed frame and for an empty list, so the caller need not tell them
// apart. With timers at 40 and 20 ms the answer is 20 ms.
std::optional<std::chrono::milliseconds> shortest_period(EmbeddedFrame& frame) {
  if (frame.state.closed.load()) return std::nullopt;
  std::lock_guard guard(frame.timers_lock);
  if (frame.timers.empty()) return std::nullopt;
  std::uint64_t shortest = kMaxTimerMilliseconds;
  for (const auto& t : frame.timers) shortest = std::min(shortest, t.milliseconds);
  return std::chrono::milliseconds(std::clamp(shortest, kMinTimerMilliseconds, kMaxTimerMilliseconds));
}

// Does not ask whether the frame is closed, so it can clear the list after closing. The swap
// empties it under the lock, and the releases follow without the lock.
void release_handlers(EmbeddedFrame& frame) {
  std::vector<EmbeddedFrame::Timer> taken;
  {
    std::lock_guard guard(frame.timers_lock);
    taken.swap(frame.timers);
  }
  for (const auto& t : taken) release_handler(t.handler);
}

}  // namespace run_loop

}  // namespace qz::vst3_host::editor
