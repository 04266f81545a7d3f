/*
 * Shows a plug-in's editor inside the application: the view draws into a pixel buffer and reads
 * its input from a queue. attach_plugin_editor_embedded creates the view, hands it a descriptor of
 * four callbacks and starts a timer thread; from then on the plug-in delivers frames through
 * present_frame, while the interface collects them with take_frame and sends events with
 * push_input. Both sides meet in FrameSurfaceShared, which has separate locks for frame, input and
 * size. close() takes it down in a fixed order: input, timers and their thread, the view, then the
 * handlers.
 */
#include "vst3-host-core/editor/embedded.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "platform/thread/thread.hpp"
#include "vst3-host-core/com/com_object.hpp"
#include "vst3-host-core/runtime/plugin_insert.hpp"

namespace qz::vst3_host::editor {

using namespace qz::vst3;

// The flag is set under the lock, so a wake-up that falls between wait_input's check and its wait
// is not lost.
void FrameSurfaceShared::wake() {
  std::lock_guard guard(input_lock);
  wake_flag = true;
  input_condition.notify_one();
}

namespace frame_surface {

// The plug-in calls this through the descriptor. The pixels are copied, so the caller's buffer is
// needed only during the call; a null pointer, a zero side or one above kMaxFrameSide drops the
// frame.
void present_frame(void* context, const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height) {
  if (context == nullptr || pixels == nullptr || width < 1 || height < 1 || width > kMaxFrameSide ||
      height > kMaxFrameSide)
    return;
  auto& shared = *static_cast<FrameSurfaceShared*>(context);
  // The size is checked before anything is allocated: at most 8192 x 8192
  // pixels of four bytes (256 MiB).
  const std::size_t bytes = std::size_t{width} * height * 4;
  try {
    std::lock_guard guard(shared.frame_lock);
    // Size and counter change only after the copy has succeeded, so a failed copy is not announced
    // as a new frame.
    shared.pixels.assign(pixels, pixels + bytes);
    shared.frame_width = width;
    shared.frame_height = height;
    ++shared.frame_counter;
  } catch (...) {
    return;  // no memory for the frame: the previous one stays
  }
  // Runs after frame_lock is released, so a repaint that takes the frame at once does not
  // deadlock; an exception must not unwind into the plug-in.
  if (shared.repaint) {
    try {
      shared.repaint();
    } catch (...) {}
  }
}

// Hands records over in order of arrival and removes them: with 3 queued and a capacity of 2, this
// call returns 2 and the next one 1.
std::uint32_t poll_input(void* context, SurfaceInputRecord* records, std::uint32_t capacity) {
  if (context == nullptr || records == nullptr) return 0;
  auto& shared = *static_cast<FrameSurfaceShared*>(context);
  std::lock_guard guard(shared.input_lock);
  std::uint32_t n = 0;
  while (n < capacity && !shared.input.empty()) {
    records[n++] = shared.input.front();
    shared.input.pop_front();
  }
  return n;
}

// Returns 1 when there is input, a wake-up or a close to react to, otherwise 0. The wait is cut to
// 100 ms, so a request for 5000 returns after 100 at the latest, and a timeout of 0 only looks.
std::uint8_t wait_input(void* context, std::uint32_t timeout_ms) {
  if (context == nullptr) return 0;
  auto& shared = *static_cast<FrameSurfaceShared*>(context);
  std::unique_lock guard(shared.input_lock);
  const auto pending = [&] { return !shared.input.empty() || shared.wake_flag || shared.closed; };
  if (!pending() && timeout_ms > 0) {
    // One wait, no loop: an early wake-up answers with what it finds.
    shared.input_condition.wait_for(guard, std::chrono::milliseconds(std::min<std::uint32_t>(timeout_ms, 100)));
  }
  const bool result = pending();
  // A wake-up is used up by one call, while closed stays set, so after close() every wait returns
  // 1 at once.
  shared.wake_flag = false;
  return result ? 1 : 0;
}

void set_cursor(void* context, std::uint32_t cursor) {
  if (context != nullptr) static_cast<FrameSurfaceShared*>(context)->cursor.store(cursor);
}

}  // namespace frame_surface

namespace embedded {

// Does not fire timers itself: it asks for a repaint about once per shortest timer period, and
// take_frame then fires them on its caller's thread. Without timers it sleeps for kIdleTimerWait
// at a time, so a newly registered timer may be noticed only after that.
void timer_thread_main(const std::shared_ptr<TimerThreadState>& state, EmbeddedFrame& frame,
                       const RepaintRequest& repaint) {
  std::unique_lock guard(state->lock);
  while (!state->stopped) {
    const auto period = run_loop::shortest_period(frame).value_or(kIdleTimerWait);
    state->condition.wait_for(guard, period);
    if (state->stopped) break;
    if (!run_loop::has_timers(frame)) continue;
    // The repaint runs unlocked, since close() needs this lock to set stopped.
    guard.unlock();
    try {
      if (repaint) repaint();
    } catch (...) {}
    guard.lock();
  }
}

std::optional<std::thread> spawn_timer_thread(EmbeddedFrame& frame, std::shared_ptr<FrameSurfaceShared> shared,
                                              std::shared_ptr<TimerThreadState> state) {
  // This reference belongs to the thread, which gives it up as its last act; if the thread cannot
  // start, it is given back below.
  add_ref(frame);
  EmbeddedFrame* held = &frame;
  auto thread = platform::spawn_named("vst3-embedded-timer", [held, shared, state] {
    timer_thread_main(state, *held, shared->repaint);
    release(held);
  });
  if (!thread) {
    release(held);
    return std::nullopt;
  }
  return std::move(*thread);
}

}  // namespace embedded

namespace {

std::uint32_t modifier_bits(const EditorModifiers& m) {
  return (m.shift ? kModifierShift : 0) | (m.ctrl ? kModifierCtrl : 0) | (m.alt ? kModifierAlt : 0) |
         (m.command ? kModifierCommand : 0);
}

}  // namespace

// Flattens the event into one fixed record whose fields change meaning with the kind: the second
// holds the button, the dark flag or the language, the fourth the key, the character or the
// language, and the last two a position or a wheel distance.
SurfaceInputRecord record_of(const EditorInputEvent& event) {
  namespace rec = surface_record;
  SurfaceInputRecord r;
  std::visit(
      [&](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, input_event::PointerMoved>) {
          r = {rec::kPointerMoved, 0, modifier_bits(e.modifiers), 0, e.x, e.y};
        } else if constexpr (std::is_same_v<T, input_event::Button>) {
          r = {e.pressed ? rec::kButtonPressed : rec::kButtonReleased,
               e.button,
               modifier_bits(e.modifiers),
               0,
               e.x,
               e.y};
        } else if constexpr (std::is_same_v<T, input_event::PointerLeft>) {
          r = {rec::kPointerLeft, 0, 0, 0, 0, 0};
        } else if constexpr (std::is_same_v<T, input_event::Wheel>) {
          r = {rec::kWheel, 0, modifier_bits(e.modifiers), 0, e.dx, e.dy};
        } else if constexpr (std::is_same_v<T, input_event::Key>) {
          r = {e.pressed ? rec::kKeyPressed : rec::kKeyReleased,
               0,
               modifier_bits(e.modifiers),
               static_cast<std::uint32_t>(e.key),
               0,
               0};
        } else if constexpr (std::is_same_v<T, input_event::Text>) {
          r = {rec::kText, 0, modifier_bits(e.modifiers), e.scalar, 0, 0};
        } else if constexpr (std::is_same_v<T, input_event::DarkMode>) {
          r = {rec::kDarkMode, e.dark ? 1u : 0u, 0, 0, e.dark ? 1.0f : 0.0f, 0};
        } else {
          // Whatever has no branch above is treated as a language event, so a new event type needs
          // a branch of its own.
          r = {rec::kLanguage, e.language, 0, e.language, 0, 0};
        }
      },
      event);
  return r;
}

std::shared_ptr<EmbeddedEditor> EmbeddedEditor::make(RepaintRequest repaint, float content_scale) {
  std::shared_ptr<EmbeddedEditor> editor(new EmbeddedEditor());
  editor->shared_ = std::make_shared<FrameSurfaceShared>();
  editor->shared_->repaint = std::move(repaint);
  editor->shared_->content_scale.store(content_scale);
  return editor;
}

// The view may use the descriptor until close() has removed it, so the descriptor and the frame
// reference go only afterwards.
EmbeddedEditor::~EmbeddedEditor() {
  close();
  descriptor_.reset();
  release(frame_);
}

void EmbeddedEditor::push_input(const EditorInputEvent& event) { queue_input(record_of(event)); }

void EmbeddedEditor::queue_input(const SurfaceInputRecord& record) {
  if (!open_.load()) return;
  {
    std::lock_guard guard(shared_->input_lock);
    auto& q = shared_->input;
    // Only the last queued record is compared, so a move never jumps over a click: move, press,
    // move stays three records.
    if (record.kind == surface_record::kPointerMoved && !q.empty() && q.back().kind == surface_record::kPointerMoved) {
      q.back() = record;  // consecutive moves collapse into the latest position
    } else {
      // A full queue loses its oldest record, so it cannot grow past kMaxInputRecords when the
      // plug-in stops polling.
      if (q.size() >= kMaxInputRecords) q.pop_front();
      q.push_back(record);
    }
    shared_->wake_flag = true;
    shared_->input_condition.notify_one();
  }
  request_timer_repaint();
}

// Timers fire only inside take_frame, so a plug-in that has some needs a repaint after input even
// if it drew nothing new.
void EmbeddedEditor::request_timer_repaint() {
  if (frame_ != nullptr && run_loop::has_timers(*frame_) && shared_->repaint) shared_->repaint();
}

// The minimum applies both before and after scaling: 300 x 200 at 1.5 is first raised to 320 x 220
// and gives 480 x 330, while a width of 400 at 0.5 gives 200 and is raised to 320. A width of 3000
// at 2 is cut from 6000 to 3840.
std::pair<std::uint32_t, std::uint32_t> physical_editor_size(std::uint32_t width, std::uint32_t height, float scale) {
  const auto side = [&](std::uint32_t logical, std::uint32_t minimum, std::uint32_t maximum) {
    const double v = std::round(static_cast<double>(std::max(logical, minimum)) * static_cast<double>(scale));
    // Clamped before the cast, because converting an out-of-range double is undefined; NaN becomes
    // 0 and so ends at the minimum.
    const std::uint32_t physical = std::isnan(v) ? 0 : static_cast<std::uint32_t>(std::clamp(v, 0.0, 4294967295.0));
    return std::clamp(physical, minimum, maximum);
  };
  return {side(width, 320, 3840), side(height, 220, 2160)};
}

void EmbeddedEditor::set_size(std::uint32_t width, std::uint32_t height, float scale) {
  if (!open_.load()) return;
  // std::clamp lets NaN through, so it is caught first.
  scale = std::isnan(scale) ? 0.5f : std::clamp(scale, 0.5f, 4.0f);
  shared_->content_scale.store(scale);
  const auto [pw, ph] = physical_editor_size(width, height, scale);
  {
    // Held across the calls, so close() cannot take the view away in the middle of them.
    std::lock_guard guard(view_lock_);
    if (view_ != nullptr) {
      if (void* support = com::query_interface(view_, iid::IPlugViewContentScaleSupport)) {
        auto* s = static_cast<IPlugViewContentScaleSupport*>(support);
        (void)s->table->setContentScaleFactor(s, scale);
        com::release_interface(s);
      }
      // The rect is in physical pixels. The view may adjust it in checkSizeConstraint, and onSize
      // then receives the adjusted one.
      ViewRect rect{0, 0, static_cast<std::int32_t>(pw), static_cast<std::int32_t>(ph)};
      (void)view_->table->checkSizeConstraint(view_, &rect);
      (void)view_->table->onSize(view_, &rect);
    }
  }
  shared_->wake();
  request_timer_repaint();
}

// This is the logical size from attaching or from the plug-in's own resize request; set_size does
// not write it itself.
std::pair<std::uint32_t, std::uint32_t> EmbeddedEditor::size() {
  std::lock_guard guard(shared_->size_lock);
  return {shared_->width, shared_->height};
}

void EmbeddedEditor::set_focus(bool focused) {
  if (!open_.load()) return;
  {
    std::lock_guard guard(view_lock_);
    if (view_ != nullptr) (void)view_->table->onFocus(view_, focused ? 1 : 0);
  }
  shared_->wake();
  request_timer_repaint();
}

// Fires the timers, then returns a copy of the newest frame if its counter differs from the
// caller's. Frames in between are skipped: with last_counter at 4 and the counter at 7, only the
// seventh is returned.
std::optional<PresentedFrame> EmbeddedEditor::take_frame(std::uint64_t& last_counter) {
  if (open_.load()) {
    // Drawing must not wait for a close, hence the try-lock; open_ is read again because a close
    // may have finished since the first check.
    std::unique_lock lifecycle(lifecycle_lock_, std::try_to_lock);
    // A close is running when the lock is held: the timers are skipped.
    if (lifecycle.owns_lock() && open_.load() && frame_ != nullptr) run_loop::fire_timers(*frame_);
  }
  std::lock_guard guard(shared_->frame_lock);
  if (shared_->frame_counter == last_counter || shared_->frame_width == 0 || shared_->frame_height == 0 ||
      shared_->pixels.empty())
    return std::nullopt;
  last_counter = shared_->frame_counter;
  return PresentedFrame{shared_->frame_width, shared_->frame_height, shared_->pixels};
}

void EmbeddedEditor::close() {
  // Only the first call gets past this, so the view is removed once; from here on input, sizes and
  // focus changes are turned away.
  if (!open_.exchange(false)) return;
  {
    // Frees a plug-in thread blocked in wait_input, so that a removed() which waits for that
    // thread is not held up by the timeout.
    std::lock_guard guard(shared_->input_lock);
    shared_->wake_flag = true;
    shared_->closed = true;
    shared_->input_condition.notify_all();
  }
  if (frame_ != nullptr) run_loop::close(*frame_);
  {
    std::lock_guard guard(timer_state_->lock);
    timer_state_->stopped = true;
    timer_state_->condition.notify_all();
  }
  std::optional<std::thread> timer;
  {
    std::lock_guard guard(timer_slot_lock_);
    timer = std::exchange(timer_thread_, std::nullopt);
  }
  // Joined with none of the editor's locks held, and before the view goes, so no timer repaint is
  // requested during the teardown.
  if (timer && timer->joinable()) timer->join();
  // Waits for a take_frame that is firing timers, so no handler runs while the view is being
  // removed.
  std::lock_guard lifecycle(lifecycle_lock_);
  IPlugView* view = nullptr;
  {
    std::lock_guard guard(view_lock_);
    // A set_size or set_focus under way finishes first and later ones find null; the calls into
    // the plug-in below then run without view_lock_.
    view = std::exchange(view_, nullptr);
  }
  if (view != nullptr) {
    (void)view->table->removed(view);
    (void)view->table->setFrame(view, nullptr);
    com::release_interface(view);
  }
  // Comes last, because the view may still unregister its handlers during removed().
  if (frame_ != nullptr) run_loop::release_handlers(*frame_);
}

std::vector<SurfaceInputRecord> EmbeddedEditor::queued() {
  std::lock_guard guard(shared_->input_lock);
  return {shared_->input.begin(), shared_->input.end()};
}

// Turns the physical size the plug-in asks for into a logical one: 1500 x 900 at scale 1.5 becomes
// 1000 x 600, and a width of 300 at scale 1 is raised to 360.
void apply_embedded_resize(FrameSurfaceShared& shared, std::int32_t width, std::int32_t height) {
  const float raw = shared.content_scale.load();
  const double scale = std::isnan(raw) ? 1.0 : std::clamp(raw, 0.5f, 4.0f);
  const auto logical = [&](std::int32_t px, double lo, double hi) {
    return static_cast<std::uint32_t>(std::clamp(std::round(px / scale), lo, hi));
  };
  {
    std::lock_guard guard(shared.size_lock);
    shared.width = logical(width, 360, 1600);
    shared.height = logical(height, 260, 1080);
  }
  // Called after size_lock is released, so the repaint may read size().
  if (shared.repaint) shared.repaint();
}

Result<std::shared_ptr<EmbeddedEditor>, Vst3HostError> attach_plugin_editor_embedded(
    std::shared_ptr<PluginInsert> insert, double ui_scale, RepaintRequest repaint) {
  const auto unavailable = [](const char* why) {
    return std::unexpected(Vst3HostError::with_text(Vst3HostErrorKind::EditorUnavailable, why));
  };
  void* made = nullptr;
  {
    InsertShared& shared = insert->shared();
    // The insert's lock covers only the creation of the view; a poisoned or empty insert leaves
    // made null and ends as unavailable.
    std::lock_guard guard(shared.lock);
    if (!shared.poisoned && shared.instance) made = shared.instance->create_editor_view();
  }
  auto* view = static_cast<IPlugView*>(made);
  if (view == nullptr) return unavailable("plugin does not provide an editor view");
  if (view->table->isPlatformTypeSupported(view, kPlatformTypeFrameSurface) != kResultOk) {
    com::release_interface(view);
    return unavailable("plugin does not support in-app VelmorFrameSurface embedding");
  }
  const float scale = std::isnan(ui_scale) ? 0.5f : std::clamp(static_cast<float>(ui_scale), 0.5f, 4.0f);
  if (void* support = com::query_interface(view, iid::IPlugViewContentScaleSupport)) {
    auto* s = static_cast<IPlugViewContentScaleSupport*>(support);
    (void)s->table->setContentScaleFactor(s, scale);
    com::release_interface(s);
  }
  std::shared_ptr<EmbeddedEditor> editor = EmbeddedEditor::make(std::move(repaint), scale);
  FrameSurfaceShared& shared = *editor->shared_;
  ViewRect rect{0, 0, static_cast<std::int32_t>(kDefaultEmbeddedWidth),
                static_cast<std::int32_t>(kDefaultEmbeddedHeight)};
  if (view->table->getSize(view, &rect) == kResultOk) {
    const auto side = [](std::int32_t high, std::int32_t low) {
      // Subtracted in 64 bits, since the edges come from the plug-in and their difference may not
      // fit in 32.
      return std::clamp<std::int64_t>(std::int64_t{high} - low, INT32_MIN, INT32_MAX);
    };
    // Physical limits apply first, logical ones after scaling: a width of 5000 at scale 2 is cut
    // to 3840, halved to 1920 and cut to 1400.
    const double w = static_cast<double>(std::clamp<std::int64_t>(side(rect.right, rect.left), 360, 3840));
    const double h = static_cast<double>(std::clamp<std::int64_t>(side(rect.bottom, rect.top), 240, 2160));
    std::lock_guard guard(shared.size_lock);
    shared.width = static_cast<std::uint32_t>(std::clamp(std::round(w / scale), 360.0, 1400.0));
    shared.height = static_cast<std::uint32_t>(std::clamp(std::round(h / scale), 260.0, 960.0));
  }
  // Weak, because other references can keep the frame alive longer than the editor; a resize
  // request after that does nothing.
  std::weak_ptr<FrameSurfaceShared> weak = editor->shared_;
  editor->frame_ = EmbeddedFrame::create([weak](std::int32_t width, std::int32_t height) {
    if (auto s = weak.lock()) apply_embedded_resize(*s, width, height);
  });
  (void)view->table->setFrame(view, editor->frame_->frame());
  editor->descriptor_ = std::make_unique<FrameSurfaceDescriptor>();
  FrameSurfaceDescriptor& d = *editor->descriptor_;
  // A raw pointer: it holds because the editor keeps shared_ and closes the view before letting go
  // of it.
  d.context = editor->shared_.get();
  d.present_frame = &frame_surface::present_frame;
  d.poll_input = &frame_surface::poll_input;
  d.wait_input = &frame_surface::wait_input;
  d.set_cursor = &frame_surface::set_cursor;
  const tresult attached = view->table->attached(view, &d, kPlatformTypeFrameSurface);
  if (attached != kResultOk) {
    // open_ is still false, so the editor's destructor would skip all of close(); the frame is
    // detached and the view released here instead.
    run_loop::close(*editor->frame_);
    (void)view->table->setFrame(view, nullptr);
    run_loop::release_handlers(*editor->frame_);
    com::release_interface(view);
    return std::unexpected(Vst3HostError::abi_call("IPlugView::attached(embedded)", attached));
  }
  editor->view_ = view;
  editor->insert_ = std::move(insert);
  // Set after view_ and insert_, so that calls which test open_ find both in place.
  editor->open_.store(true);
  // If the thread cannot start, attaching still succeeds; timers then fire only when something
  // else leads to take_frame.
  editor->timer_thread_ = embedded::spawn_timer_thread(*editor->frame_, editor->shared_, editor->timer_state_);
  return editor;
}

}  // namespace qz::vst3_host::editor
