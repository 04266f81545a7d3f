/*
 * Runs an editor in an X11 child window, driven by two callbacks from the host's run loop. The
 * descriptor callback only drains X events into a queue, while the timer callback also decides
 * whether a frame is due, hands the queue to the canvas and paints the result. Messages from the
 * host change size, scale or focus and make the next tick draw. ChildEditor holds this state, and
 * the run loop's handler refers to it weakly, so a late callback finds nothing. Teardown runs
 * once, after any frame in progress, and X errors on these connections are caught along the way.
 */
#include "player-kit/vst/editor/child_window.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "platform/window/input.hpp"

// Xlib last: its macros (None, Bool, KeyPress) would shadow our names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace qz::player_kit::vst {

namespace qw = qz::window;
using Clock = std::chrono::steady_clock;

namespace {

// Xlib reports errors through one process-wide handler, which by default
// ends the process. Errors on our own connections (a host that destroyed its
// window before removing the view, a parent that is not a window) must not
// end the host: a filter in front of the host's handler records them and
// hands every other error on unchanged.
struct XErrorFilter {
  // Guards the fields below. It isn't recursive and the error handler takes it, so it must not be
  // held across an Xlib call that can deliver errors.
  std::mutex lock;
  std::vector<std::pair<Display*, int>> ours;  // connection, last error code
  // The handler found at installation; errors of foreign connections go to it.
  XErrorHandler previous = nullptr;
  bool installed = false;
};
XErrorFilter& x_filter() {
  static XErrorFilter filter;
  return filter;
}
// Runs inside whichever Xlib call reads the error. For a connection of ours it stores the code,
// replacing an earlier one; Xlib ignores the return value.
int filter_x_error(Display* display, XErrorEvent* event) {
  XErrorFilter& f = x_filter();
  XErrorHandler previous = nullptr;
  {
    std::lock_guard guard(f.lock);
    for (auto& [d, code] : f.ours)
      if (d == display) {
        code = event->error_code;
        return 0;
      }
    previous = f.previous;
  }
  // Called after the lock is released, so a host handler that leads back into this filter doesn't
  // deadlock.
  return previous != nullptr ? previous(display, event) : 0;
}
void adopt_display(Display* display) {
  XErrorFilter& f = x_filter();
  std::lock_guard guard(f.lock);
  // Installed once and left in place when displays go: a second installation would record the
  // filter as its own predecessor and recurse without end.
  if (!f.installed) {
    f.previous = XSetErrorHandler(&filter_x_error);
    f.installed = true;
  }
  f.ours.emplace_back(display, 0);
}
void forget_display(Display* display) {
  XErrorFilter& f = x_filter();
  std::lock_guard guard(f.lock);
  std::erase_if(f.ours, [&](const auto& entry) { return entry.first == display; });
}

// Runs `body` and answers the error code it caused on our connection.
template <class F>
int with_x_errors(Display* display, F&& body) {
  // Xlib buffers requests and errors arrive later. This first sync delivers those of earlier
  // requests, so they aren't blamed on body.
  XSync(display, False);
  XErrorFilter& f = x_filter();
  {
    std::lock_guard guard(f.lock);
    for (auto& [d, code] : f.ours)
      if (d == display) code = 0;
  }
  body();
  // Waits until the server has processed body's requests, so their errors are recorded before the
  // code is read. The lock is free here because the filter needs it.
  XSync(display, False);
  std::lock_guard guard(f.lock);
  for (auto& [d, code] : f.ours)
    if (d == display) return code;
  return 0;
}

std::string x_failure(const char* function, int code) { return std::string(function) + ": " + std::to_string(code); }

qw::Modifiers modifiers_of(unsigned state) {
  qw::Modifiers m;
  m.alt = (state & Mod1Mask) != 0;
  m.ctrl = (state & ControlMask) != 0;
  m.shift = (state & ShiftMask) != 0;
  // The command modifier follows Ctrl, so shortcuts that test command answer to Ctrl here.
  m.command = m.ctrl;
  return m;
}

// Keypad keys share the result of their main counterparts. A key without a mapping gives nullopt
// and no key event, though it may still produce text.
std::optional<qw::Key> key_of(KeySym sym) {
  switch (sym) {
    case XK_Return:
    case XK_KP_Enter: return qw::Key::enter;
    case XK_space: return qw::Key::space;
    case XK_Escape: return qw::Key::escape;
    case XK_Tab:
    // Shift+Tab commonly arrives as this symbol; the shift state travels separately in the
    // modifiers.
    case XK_ISO_Left_Tab: return qw::Key::tab;
    case XK_BackSpace: return qw::Key::backspace;
    case XK_Delete:
    case XK_KP_Delete: return qw::Key::del;
    case XK_Left:
    case XK_KP_Left: return qw::Key::arrow_left;
    case XK_Right:
    case XK_KP_Right: return qw::Key::arrow_right;
    case XK_Up:
    case XK_KP_Up: return qw::Key::arrow_up;
    case XK_Down:
    case XK_KP_Down: return qw::Key::arrow_down;
    case XK_Home:
    case XK_KP_Home: return qw::Key::home;
    case XK_End:
    case XK_KP_End: return qw::Key::end;
    case XK_Prior:
    case XK_KP_Prior: return qw::Key::page_up;
    case XK_Next:
    case XK_KP_Next: return qw::Key::page_down;
    // Shift and Caps Lock change the symbol, so both cases of a letter name the same key.
    case XK_a:
    case XK_A: return qw::Key::a;
    case XK_c:
    case XK_C: return qw::Key::c;
    case XK_o:
    case XK_O: return qw::Key::o;
    case XK_s:
    case XK_S: return qw::Key::s;
    case XK_v:
    case XK_V: return qw::Key::v;
    case XK_x:
    case XK_X: return qw::Key::x;
    case XK_y:
    case XK_Y: return qw::Key::y;
    case XK_z:
    case XK_Z: return qw::Key::z;
    case XK_F1: return qw::Key::f1;
    case XK_F10: return qw::Key::f10;
    default: return std::nullopt;
  }
}

// Appends one code point of up to 16 bits. For example 0xE9 takes the second branch: 0xE9 >> 6 is
// 3, giving C3, and the low six bits are 0x29, giving A9.
void append_utf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The run loop's view of one child window: a timer handler and an event
// handler on one count, holding the editor weakly.
struct RunLoopHandler {
  // The address of each table pointer serves as one interface. This one must stay first, because
  // from_timer casts back without an offset.
  const vst3::ITimerHandlerTable* timer_table;
  const vst3::IEventHandlerTable* event_table;
  // Starts with the editor's own reference, which teardown gives up; the run loop may hold others
  // beyond that.
  std::atomic<std::uint32_t> count{1};
  std::weak_ptr<ChildEditor> editor;

  vst3::ITimerHandler* as_timer() { return reinterpret_cast<vst3::ITimerHandler*>(&timer_table); }
  vst3::IEventHandler* as_event() { return reinterpret_cast<vst3::IEventHandler*>(&event_table); }
  static RunLoopHandler* from_timer(void* p) { return reinterpret_cast<RunLoopHandler*>(p); }
  // The event interface points at the second member, so its offset is subtracted to get back to
  // the object.
  static RunLoopHandler* from_event(void* p) {
    return reinterpret_cast<RunLoopHandler*>(static_cast<char*>(p) - offsetof(RunLoopHandler, event_table));
  }
  vst3::tresult query(vst3::TUID iid, void** obj) {
    if (obj == nullptr) return vst3::kInvalidArgument;
    *obj = nullptr;
    // FUnknown gives the timer pointer whichever interface was asked, so the object has a single
    // identity.
    if (vst3::same_uid(iid, vst3::iid::FUnknown) || vst3::same_uid(iid, vst3::iid::ITimerHandler))
      *obj = as_timer();
    else if (vst3::same_uid(iid, vst3::iid::IEventHandler))
      *obj = as_event();
    else
      return vst3::kNoInterface;
    // The pointer handed out carries a reference that the caller must release.
    count.fetch_add(1);
    return vst3::kResultOk;
  }
  std::uint32_t add_ref() { return count.fetch_add(1) + 1; }
  std::uint32_t release() {
    // fetch_sub returns the value before the decrement, so exactly one caller sees zero and
    // deletes. The result is held in a local because the object may be gone.
    const std::uint32_t left = count.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
  }
};

// Declared ahead because the tables need them while ChildEditor is still incomplete.
void on_timer(RunLoopHandler& handler);
void on_fd(RunLoopHandler& handler);

constexpr vst3::ITimerHandlerTable kTimerTable{
    {[](void* p, vst3::TUID iid, void** obj) { return RunLoopHandler::from_timer(p)->query(iid, obj); },
     [](void* p) { return RunLoopHandler::from_timer(p)->add_ref(); },
     [](void* p) { return RunLoopHandler::from_timer(p)->release(); }},
    [](void* p) { on_timer(*RunLoopHandler::from_timer(p)); },
};
constexpr vst3::IEventHandlerTable kEventTable{
    {[](void* p, vst3::TUID iid, void** obj) { return RunLoopHandler::from_event(p)->query(iid, obj); },
     [](void* p) { return RunLoopHandler::from_event(p)->add_ref(); },
     [](void* p) { return RunLoopHandler::from_event(p)->release(); }},
    [](void* p, int) { on_fd(*RunLoopHandler::from_event(p)); },
};

}  // namespace

struct ChildEditor {
  // The thread that constructs the editor owns it; the entry points compare against this.
  std::thread::id owner = std::this_thread::get_id();
  Display* display = nullptr;
  Window window = 0;
  GC gc = nullptr;

  // Input gathered between two frames, positions in physical pixels.
  std::vector<qw::InputEvent> events;
  // The last known position, reused for button releases that are made up without an X event.
  qw::Vec2 pointer;
  // Indexed primary, secondary, middle, as in release_buttons, which differs from X's button
  // order.
  std::array<bool, 3> held{};
  qw::Modifiers modifiers;
  bool focused = false;

  std::optional<EditorCanvas> canvas;
  std::unique_ptr<EditorApp> app;
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  // Physical pixels per point, kept within 0.5 to 4, so dividing by it is well defined.
  float scale = 1.0f;
  // Set by the host's focus messages, nonzero meaning focused. It is what the frame input reports,
  // and it starts as focused.
  std::uint8_t focus = 1;
  bool rendered_once = false;
  Clock::time_point start = Clock::now();
  // When the next timed frame is due; empty means none is planned. Starting at the present makes
  // the first tick draw.
  std::optional<Clock::time_point> deadline = Clock::now();

  // Replaced as a whole by each new frame and never changed in place, so a caller of last_frame
  // keeps a stable picture.
  std::shared_ptr<const ChildFrame> frame;

  // Counted: attach_child_window adds a reference and teardown releases it.
  vst3::IRunLoop* run_loop = nullptr;
  RunLoopHandler* handler = nullptr;

  bool in_frame = false;
  bool stopped = false;
  bool stop_deferred = false;
  std::vector<SurfaceMessage> deferred;

  // Also cleans up after a failed attach, where only some of the members are set; teardown checks
  // each resource before freeing it.
  ~ChildEditor() { teardown(); }

  bool on_owner_thread() const { return std::this_thread::get_id() == owner; }

  // room is the number of events the caller is about to add, this one included, so a move and its
  // button or wheel event are not split by a reset. With 511 queued and a room of 2, the sum 513
  // exceeds 512 and the queue starts over.
  void queue(qw::InputEvent event, std::size_t room) {
    if (events.size() + room > kMaxQueuedInput) reset_input();
    events.push_back(std::move(event));
  }

  // Too much input between two frames: start again from a clean state.
  void reset_input() {
    events.clear();
    // The discarded events may have included a release, so buttons still marked as held are
    // released explicitly; otherwise a drag could hang.
    release_buttons();
    events.emplace_back(qw::PointerGone{});
  }

  void release_buttons() {
    const qw::PointerButton order[3] = {qw::PointerButton::primary, qw::PointerButton::secondary,
                                        qw::PointerButton::middle};
    for (std::size_t i = 0; i < 3; ++i) {
      if (!held[i]) continue;
      held[i] = false;
      events.emplace_back(qw::PointerButtonEvent{pointer, order[i], false, modifiers});
    }
  }

  void take_x_event(XEvent& e) {
    switch (e.type) {
      case Expose:
        // X splits one exposure into several events and count tells how many follow, so only the
        // last one paints.
        if (e.xexpose.count == 0) paint();
        break;
      case ConfigureNotify:
        // Negative sizes are raised to zero before the cast, which would otherwise turn them into
        // huge numbers. A rejected size leaves the previous one in force.
        if (surface_size_ok(static_cast<std::uint64_t>(std::max(e.xconfigure.width, 0)),
                            static_cast<std::uint64_t>(std::max(e.xconfigure.height, 0)))) {
          width = static_cast<std::uint32_t>(e.xconfigure.width);
          height = static_cast<std::uint32_t>(e.xconfigure.height);
        }
        break;
      case MotionNotify:
        modifiers = modifiers_of(e.xmotion.state);
        pointer = {static_cast<float>(e.xmotion.x), static_cast<float>(e.xmotion.y)};
        queue(qw::PointerMoved{pointer}, 1);
        break;
      case LeaveNotify: queue(qw::PointerGone{}, 1); break;
      case ButtonPress:
      case ButtonRelease: {
        const bool pressed = e.type == ButtonPress;
        modifiers = modifiers_of(e.xbutton.state);
        pointer = {static_cast<float>(e.xbutton.x), static_cast<float>(e.xbutton.y)};
        const unsigned b = e.xbutton.button;
        if (b >= 4 && b <= 7) {
          // Wheel steps arrive as buttons; one step is one line of 48 points.
          if (!pressed) break;
          const qw::Vec2 delta = b == 4   ? qw::Vec2{0, 48}
                                 : b == 5 ? qw::Vec2{0, -48}
                                 : b == 6 ? qw::Vec2{48, 0}
                                          : qw::Vec2{-48, 0};
          // The move goes first so that the wheel step applies at the place where it happened.
          queue(qw::PointerMoved{pointer}, 2);
          events.emplace_back(qw::WheelEvent{delta, modifiers});
          break;
        }
        // X numbers the buttons left 1, middle 2, right 3, so 2 and 3 swap places here. The value
        // 3 marks any other button, which is ignored.
        const std::size_t index = b == 1 ? 0 : b == 3 ? 1 : b == 2 ? 2 : 3;
        if (index > 2) break;
        // X doesn't move the keyboard focus on a click by itself, so the window asks for it in
        // order to receive keys.
        if (pressed) XSetInputFocus(display, window, RevertToParent, CurrentTime);
        queue(qw::PointerMoved{pointer}, 2);
        const qw::PointerButton button = index == 0   ? qw::PointerButton::primary
                                         : index == 1 ? qw::PointerButton::secondary
                                                      : qw::PointerButton::middle;
        events.emplace_back(qw::PointerButtonEvent{pointer, button, pressed, modifiers});
        // Set only after queue has run: a reset in there releases the held buttons, and must not
        // release a press that is not yet queued.
        held[index] = pressed;
        break;
      }
      case KeyPress:
      case KeyRelease: {
        modifiers = modifiers_of(e.xkey.state);
        char text[16] = {};
        KeySym sym = 0;
        const int n = XLookupString(&e.xkey, text, sizeof text - 1, &sym, nullptr);
        if (const auto key = key_of(sym)) queue(qw::KeyEvent{*key, e.type == KeyPress, false, modifiers}, 1);
        if (e.type == KeyPress && n > 0) {
          // Latin-1 from the core keyboard mapping; control characters
          // arrive as key events only.
          std::string utf8;
          for (int i = 0; i < n; ++i) {
            // char may be signed; without the cast 0xE9 would be negative and fall under the
            // control character test.
            const auto c = static_cast<std::uint8_t>(text[i]);
            if (c < 32 || (c >= 127 && c <= 159)) continue;
            append_utf8(utf8, c);
          }
          if (!utf8.empty()) queue(qw::TextEvent{std::move(utf8)}, 2);
        }
        break;
      }
      case FocusIn:
      case FocusOut:
        // Pointer-root focus passing through the window is not the focus.
        if (e.xfocus.detail == NotifyPointer) break;
        focused = e.type == FocusIn;
        if (!focused) {
          // The events below bypass queue, so room is made for them first.
          if (events.size() + 7 > kMaxQueuedInput) reset_input();
          // With the focus gone, held buttons are released so that a drag doesn't continue unseen.
          release_buttons();
          events.emplace_back(qw::PointerGone{});
          modifiers = {};
        }
        break;
      default: break;
    }
  }

  void pump() {
    if (stopped || display == nullptr || !on_owner_thread()) return;
    // Drains everything, since events already read into Xlib's own queue no longer make the
    // descriptor readable.
    while (XPending(display) > 0) {
      XEvent e;
      XNextEvent(display, &e);
      take_x_event(e);
    }
  }

  void paint() {
    if (display == nullptr || window == 0) return;
    if (!frame) {
      XClearWindow(display, window);  // black background until the first frame
      XFlush(display);
      return;
    }
    // The image borrows the frame's pixels; Xlib must not free them.
    XImage* image = XCreateImage(display, DefaultVisual(display, DefaultScreen(display)),
                                 static_cast<unsigned>(DefaultDepth(display, DefaultScreen(display))), ZPixmap, 0,
                                 reinterpret_cast<char*>(const_cast<std::uint32_t*>(frame->pixels.data())),
                                 frame->width, frame->height, 32, static_cast<int>(frame->width * 4));
    if (image == nullptr) return;
    XPutImage(display, window, gc, image, 0, 0, 0, 0, frame->width, frame->height);
    // XDestroyImage frees data along with the image, so the borrowed pointer is taken out first.
    image->data = nullptr;
    XDestroyImage(image);
    // Wait until the server has the frame: one round trip a frame, and
    // whoever reads the window next sees it whole.
    XSync(display, False);
  }

  void apply(const SurfaceMessage& m) {
    switch (m.kind) {
      case SurfaceMessage::resize:
        if (!surface_size_ok(m.width, m.height)) return;
        XResizeWindow(display, window, m.width, m.height);
        XFlush(display);
        // Taken over at once, without waiting for the server's ConfigureNotify, so the next frame
        // already has the new size.
        width = m.width;
        height = m.height;
        deadline = Clock::now();
        return;
      case SurfaceMessage::scale:
        // std::clamp lets NaN through, because comparisons with it are false, so it is refused
        // beforehand.
        if (!std::isfinite(m.scale_factor)) return;
        scale = std::clamp(m.scale_factor, 0.5f, 4.0f);
        deadline = Clock::now();
        return;
      case SurfaceMessage::focus:
        focus = m.focus_state;
        deadline = Clock::now();
        return;
      // Changes nothing here; the window is ended through stop.
      case SurfaceMessage::close: return;
    }
  }

  // While a frame runs the message is kept and applied after the frame, so size and scale don't
  // change under the canvas through a host call.
  void post(const SurfaceMessage& m) {
    if (stopped || !on_owner_thread()) return;
    if (in_frame) {
      deferred.push_back(m);
      return;
    }
    apply(m);
  }

  void run_frame() {
    // in_frame also turns away a nested tick, which arrives if the host runs its loop while
    // answering a call from the frame.
    if (stopped || in_frame || !on_owner_thread() || !canvas || !app) return;
    // The XSync in paint may have read events off the connection already, and the descriptor
    // doesn't signal those again; pumping at every tick picks them up.
    pump();
    const Clock::time_point now = Clock::now();
    bool due = false;
    if (deadline && now >= *deadline) {
      due = true;
      deadline.reset();
    }
    const bool wanted = app->wants_repaint();
    // An idle tick ends here: no deadline reached, no input, a first frame already drawn and no
    // repaint wanted by the app.
    if (!due && events.empty() && rendered_once && !wanted) return;
    rendered_once = true;
    qw::InputFrame input;
    input.time = std::chrono::duration<double>(now - start).count();
    // The screen is given in points: 1200 pixels at scale 2 are 600 points.
    input.screen = {{0, 0}, {static_cast<float>(width) / scale, static_cast<float>(height) / scale}};
    input.pixels_per_point = scale;
    input.focused = focus != 0;
    input.events = std::move(events);
    // A moved-from vector has an unspecified content; clearing it makes it a proper empty queue
    // for events that arrive during the frame.
    events.clear();
    for (qw::InputEvent& event : input.events) {
      // Positions were gathered in pixels and become points here, so 300 at scale 2 becomes 150.
      // Wheel deltas are already in points and stay as they are.
      if (auto* moved = std::get_if<qw::PointerMoved>(&event)) moved->pos = moved->pos * (1.0f / scale);
      if (auto* button = std::get_if<qw::PointerButtonEvent>(&event)) button->pos = button->pos * (1.0f / scale);
    }
    in_frame = true;
    const std::optional<double> after = canvas->run_frame(std::move(input), *app, width, height, scale);
    in_frame = false;
    // The canvas answers in seconds: 0.5 makes the first tick at least half a second from now due.
    // Without an answer no timed frame is planned, and input, a repaint wish or a host message
    // brings the next one.
    if (after)
      deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*after));
    auto next = std::make_shared<ChildFrame>();
    next->pixels = canvas->pixels;
    next->width = width;
    next->height = height;
    frame = std::move(next);
    paint();
    // What the host asked while the frame ran.
    std::vector<SurfaceMessage> later = std::move(deferred);
    deferred.clear();
    // Applied before the deferred teardown, because a resize needs the display still open.
    for (const SurfaceMessage& m : later) apply(m);
    if (stop_deferred) teardown();
  }

  void stop() {
    if (stopped) return;
    if (in_frame) {
      // Tearing down now would destroy the canvas while it is running; run_frame does it at its
      // end.
      stop_deferred = true;
      return;
    }
    teardown();
  }

  void teardown() {
    if (stopped) return;
    // Set first, so that a call back from the host during the steps below finds the editor stopped
    // and returns.
    stopped = true;
    if (run_loop != nullptr) {
      (void)run_loop->table->unregisterTimer(run_loop, handler->as_timer());
      (void)run_loop->table->unregisterEventHandler(run_loop, handler->as_event());
      run_loop->table->unknown.release(run_loop);
      run_loop = nullptr;
    }
    if (handler != nullptr) {
      // Gives up the editor's reference only; the handler lives on for as long as the run loop
      // holds one.
      handler->release();
      handler = nullptr;
    }
    // Ends an open gesture while the canvas and the window still exist.
    if (app) app->finish_gesture();
    if (canvas) {
      std::lock_guard lock(toolkit_frame_lock());
      canvas.reset();
    }
    if (display != nullptr) {
      if (gc != nullptr) XFreeGC(display, gc);
      // The host may have destroyed the parent, and this window with it; the resulting error is
      // caught and ignored.
      if (window != 0) (void)with_x_errors(display, [&] { XDestroyWindow(display, window); });
      XCloseDisplay(display);
      // Comes after the close, because XCloseDisplay syncs once more and errors delivered then
      // must still find the display in the list.
      forget_display(display);
      display = nullptr;
      window = 0;
      gc = nullptr;
    }
  }
};

namespace {

void on_timer(RunLoopHandler& handler) {
  // The locked pointer keeps the editor alive for the whole frame, even if the host destroys the
  // surface meanwhile; the deferred teardown still has an object to work on.
  if (auto editor = handler.editor.lock()) editor->run_frame();
}
void on_fd(RunLoopHandler& handler) {
  if (auto editor = handler.editor.lock()) editor->pump();
}

}  // namespace

ChildWindowSurface::~ChildWindowSurface() { stop(); }

void ChildWindowSurface::post(const SurfaceMessage& message) { editor_->post(message); }

void ChildWindowSurface::stop() {
  if (!editor_->on_owner_thread()) return;  // the window belongs to its thread; it goes with the editor
  editor_->stop();
}

unsigned long ChildWindowSurface::window() const { return editor_->window; }

std::shared_ptr<const ChildFrame> ChildWindowSurface::last_frame() const { return editor_->frame; }

namespace surface {

std::expected<std::unique_ptr<ChildWindowSurface>, std::string> attach_child_window(std::unique_ptr<EditorApp> app,
                                                                                    unsigned long parent,
                                                                                    std::uint32_t width,
                                                                                    std::uint32_t height, float scale,
                                                                                    vst3::IRunLoop* run_loop) {
  if (!surface_size_ok(width, height) || !std::isfinite(scale)) return std::unexpected("Invalid child window size");
  if (parent == 0) return std::unexpected("Invalid parent window");
  auto editor = std::make_shared<ChildEditor>();
  editor->display = XOpenDisplay(nullptr);
  if (editor->display == nullptr) return std::unexpected(x_failure("XOpenDisplay", 0));
  Display* display = editor->display;
  // Must precede the first request that can fail, or its error would go to the host's handler.
  // From here on the editor's destructor closes and forgets the display on each early return.
  adopt_display(display);
  XWindowAttributes parent_attributes{};
  Status found = 0;
  const int lookup_error = with_x_errors(
      display, [&] { found = XGetWindowAttributes(display, static_cast<Window>(parent), &parent_attributes); });
  // A bad parent can show as an X error or as a zero status, so both are checked.
  if (lookup_error != 0 || found == 0) return std::unexpected(x_failure("XGetWindowAttributes", lookup_error));
  const int screen = DefaultScreen(display);
  // The frames have four bytes per pixel, which suits these two depths; others are refused.
  if (DefaultDepth(display, screen) != 24 && DefaultDepth(display, screen) != 32)
    return std::unexpected(x_failure("DefaultDepth", DefaultDepth(display, screen)));
  // The screen's own visual, whatever the parent's: the frames are put in
  // its pixel format.
  XSetWindowAttributes attributes{};
  attributes.background_pixel = BlackPixel(display, screen);
  // The border pixel and the colormap are given explicitly because X would otherwise take them
  // from the parent, and creation fails with BadMatch if its depth or visual differs.
  attributes.border_pixel = 0;
  attributes.colormap = DefaultColormap(display, screen);
  attributes.event_mask = ExposureMask | StructureNotifyMask | PointerMotionMask | ButtonPressMask | ButtonReleaseMask |
                          LeaveWindowMask | KeyPressMask | KeyReleaseMask | FocusChangeMask;
  Window window = 0;
  const int create_error = with_x_errors(display, [&] {
    // The returned id is assigned by the client before the server has agreed, so a nonzero value
    // proves nothing without the error check.
    window = XCreateWindow(display, static_cast<Window>(parent), 0, 0, width, height, 0, DefaultDepth(display, screen),
                           InputOutput, DefaultVisual(display, screen),
                           CWBackPixel | CWBorderPixel | CWColormap | CWEventMask, &attributes);
    if (window != 0) XMapWindow(display, window);
  });
  if (create_error != 0 || window == 0) return std::unexpected(x_failure("XCreateWindow", create_error));
  editor->window = window;
  editor->gc = XCreateGC(display, window, 0, nullptr);
  XFlush(display);

  editor->canvas = EditorCanvas::make(true);
  // The app moves in only once the window exists; on an earlier failure it is destroyed with the
  // parameter.
  editor->app = std::move(app);
  editor->width = width;
  editor->height = height;
  editor->scale = std::clamp(scale, 0.5f, 4.0f);

  if (run_loop != nullptr) {
    // The count of 1 is the editor's own reference. Passing the shared pointer fills the weak one,
    // so no ownership cycle arises.
    auto* handler = new RunLoopHandler{&kTimerTable, &kEventTable, {1}, editor};
    // The editor keeps the run loop beyond this call, so it takes its own reference before storing
    // the pointer.
    run_loop->table->unknown.addRef(run_loop);
    editor->run_loop = run_loop;
    editor->handler = handler;
    (void)run_loop->table->registerEventHandler(run_loop, handler->as_event(), ConnectionNumber(display));
    if (run_loop->table->registerTimer(run_loop, handler->as_timer(), kChildTimerMilliseconds) != vst3::kResultOk) {
      // Without a timer the window stays black; the failure is not an
      // attach failure.
    }
  }
  return std::make_unique<ChildWindowSurface>(std::move(editor));
}

}  // namespace surface

}  // namespace qz::player_kit::vst
