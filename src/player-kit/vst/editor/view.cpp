/*
 * Implements the editor view a VST3 host sees: one reference-counted object with two interface
 * faces, each a table of functions. create_plugin_view makes it, attached builds a child window or
 * a frame surface and puts it in the shared ViewLink, size, scale and focus calls are posted to
 * that surface, and removed stops it. The ViewLink also holds the host's frame and the timer, each
 * under its own lock, because the controller side can reach them too. A frame surface queues its
 * edits on another thread, so a host timer and many of the view's calls flush them on the host's
 * side.
 */
#include "player-kit/vst/editor/view.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <utility>

#include "platform/vst3/frame_surface.hpp"
#include "player-kit/vst/editor/child_window.hpp"
#include "player-kit/vst/editor/editor_app.hpp"
#include "player-kit/vst/editor/frame_surface.hpp"

namespace qz::player_kit::vst {

using namespace qz::vst3;

void post(EditorSurface& surface, const SurfaceMessage& message) {
  std::visit([&](auto& s) { s->post(message); }, surface);
}

void stop(EditorSurface& surface) {
  std::visit([](auto& s) { s->stop(); }, surface);
}

namespace {

// The finite test comes first because std::clamp would return a NaN unchanged; such a scale
// becomes 1.
float clamped_scale(float s) { return std::isfinite(s) ? std::clamp(s, 0.5f, 4.0f) : 1.0f; }

// Turns logical units into pixels, at least 1. At scale 1.5, 333 units give 499.5 and round to
// 500. The upper bound keeps the cast to 32 bits defined.
std::uint32_t physical(std::uint32_t logical, float scale) {
  const double v = std::round(static_cast<double>(logical) * static_cast<double>(clamped_scale(scale)));
  return static_cast<std::uint32_t>(std::clamp(v, 1.0, 4294967295.0));
}

// Casting a double that does not fit into an integer is undefined in C++, so the value is clamped
// first and NaN becomes 0.
std::int32_t saturate_i32(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<std::int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

// Subtracts in 64 bits because rectangle edges come from the host and may lie far apart:
// 2147483647 minus -1 gives 2147483647 here instead of overflowing.
std::int64_t saturating_difference(std::int32_t high, std::int32_t low) {
  return std::clamp<std::int64_t>(std::int64_t{high} - low, INT32_MIN, INT32_MAX);
}

// Turns an exception from the body into kResultFalse, so that it does not travel through the table
// into the host.
template <class F>
tresult guarded(F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return kResultFalse;
  }
}

// The separate timer object of a frame-surface view: each tick flushes the
// edits the editor thread queued, on the host's UI thread.
struct ViewTimerHandler {
  // Must stay the first member: the host is given the object's address as an ITimerHandler and
  // reads the table pointer from there.
  const ITimerHandlerTable* table;
  // Starts at 1 for the creator. After a successful registration that reference belongs to
  // ViewLink::timer_handler.
  std::atomic<std::int64_t> count{1};
  // Shared ownership keeps the controller link alive for as long as the host holds the handler.
  std::shared_ptr<ControllerLink> link;

  static ViewTimerHandler* self(void* p) { return static_cast<ViewTimerHandler*>(p); }
};

// The order of the entries is the binary interface: query, add reference, release, then the timer
// call.
constexpr ITimerHandlerTable kViewTimerTable{
    {[](void* p, TUID iid, void** obj) -> tresult {
       if (obj == nullptr) return kInvalidArgument;
       *obj = nullptr;
       if (iid == nullptr) return kInvalidArgument;
       if (!same_uid(iid, iid::FUnknown) && !same_uid(iid, iid::ITimerHandler)) return kNoInterface;
       ViewTimerHandler::self(p)->count.fetch_add(1);
       *obj = p;
       return kResultOk;
     },
     [](void* p) { return static_cast<uint32>(ViewTimerHandler::self(p)->count.fetch_add(1) + 1); },
     [](void* p) {
       ViewTimerHandler* h = ViewTimerHandler::self(p);
       // fetch_sub returns the old count, so one is taken off again to get what is left. Just one
       // caller can see 0, and that one deletes the object.
       const std::int64_t left = h->count.fetch_sub(1) - 1;
       if (left == 0) delete h;
       return static_cast<uint32>(std::max<std::int64_t>(left, 0));
     }},
    [](void* p) {
      // The caller is the host's run loop, so an exception from the flush ends here and the next
      // tick tries again.
      try {
        ViewTimerHandler::self(p)->link->flush_edits();
      } catch (...) {}
    },
};

// Works for any interface object, since each starts with a table pointer whose first entries are
// those of FUnknown. Null is accepted, so callers can pass a pointer they have just swapped out.
void release_unknown(void* object) {
  if (object != nullptr) static_cast<Object<FUnknownTable>*>(object)->table->release(object);
}

}  // namespace

// The timer goes first, while the frame it came from is still held. Removing needs no controller
// link, hence the null.
ViewLink::~ViewLink() {
  update_timer(TimerUpdate::remove, nullptr);
  if (frame != nullptr) release_unknown(frame);
}

// Prepares the new timer, swaps it in under the lock, then unregisters the old one. For a removal
// the new pair stays null, so the same swap clears the slot. Registering without a frame, or with
// a frame that offers no run loop, leaves no timer behind. The calls that register and unregister
// are made with no lock of the view link held here.
void ViewLink::update_timer(TimerUpdate update, const std::shared_ptr<ControllerLink>& link) {
  IRunLoop* new_loop = nullptr;
  ITimerHandler* new_handler = nullptr;
  if (update == TimerUpdate::register_) {
    IPlugFrame* held = nullptr;
    {
      auto guard = frame_lock.lock();
      if (guard.owns() && frame != nullptr) {
        held = frame;
        // The extra reference keeps the frame alive after the lock is released, even if set_frame
        // replaces it meanwhile.
        held->table->unknown.addRef(held);
      }
    }
    if (held != nullptr) {
      void* loop = nullptr;
      if (held->table->unknown.queryInterface(held, uid_bytes(iid::IRunLoop), &loop) == kResultOk && loop != nullptr) {
        auto* handler = new ViewTimerHandler{&kViewTimerTable, {1}, link};
        auto* run_loop = static_cast<IRunLoop*>(loop);
        if (run_loop->table->registerTimer(run_loop, reinterpret_cast<ITimerHandler*>(handler),
                                           kViewTimerMilliseconds) == kResultOk) {
          // The run loop reference from the query and the handler's first reference are both kept
          // until the timer is replaced or removed.
          new_loop = run_loop;
          new_handler = reinterpret_cast<ITimerHandler*>(handler);
        } else {
          // The host did not take the timer, so both references are given back; the handler
          // deletes itself if no other reference is left.
          release_unknown(handler);
          release_unknown(run_loop);
        }
      }
      release_unknown(held);
    }
  }
  IRunLoop* old_loop = nullptr;
  ITimerHandler* old_handler = nullptr;
  {
    auto guard = timer_lock.lock();
    if (guard.owns()) {
      old_loop = std::exchange(timer_loop, new_loop);
      old_handler = std::exchange(timer_handler, new_handler);
    }
  }
  // The handler is unregistered before its reference is dropped, so the pointer handed to the run
  // loop is still valid.
  if (old_loop != nullptr) {
    (void)old_loop->table->unregisterTimer(old_loop, old_handler);
    release_unknown(old_loop);
    release_unknown(old_handler);
  }
}

// Takes the surface out of the slot under the lock but stops it afterwards, because stopping a
// frame surface joins its thread and would hold up others who need the slot. A second call finds
// the slot empty and stops nothing.
void detach_view(ViewLink& view) {
  view.update_timer(ViewLink::TimerUpdate::remove, nullptr);
  std::optional<EditorSurface> taken;
  {
    auto guard = view.surface_lock.lock();
    if (guard.owns()) taken = std::exchange(view.surface, std::nullopt);
  }
  if (taken) stop(*taken);
}

namespace {

class PluginView {
 public:
  PluginView(std::shared_ptr<EngineSlot> engine, EngineLinks links, std::shared_ptr<ControllerLink> link,
             std::shared_ptr<ViewLink> view_link);

  static PluginView* from_view(void* p) { return reinterpret_cast<PluginView*>(p); }
  // The host holds the address of scale_table_ for this face, so the member's offset is subtracted
  // to get back to the object. With 8-byte pointers the face lies 8 bytes in.
  static PluginView* from_scale(void* p) {
    return reinterpret_cast<PluginView*>(static_cast<char*>(p) - offsetof(PluginView, scale_table_));
  }
  void* as_view() { return &view_table_; }
  void* as_scale() { return &scale_table_; }

  tresult query(TUID iid, void** obj, bool from_scale_face);
  uint32 add_ref() { return static_cast<uint32>(count_.fetch_add(1) + 1); }
  uint32 release();

  tresult attached(void* parent, const char* type);
  tresult removed();
  tresult get_size(ViewRect* rect);
  tresult on_size(ViewRect* rect);
  tresult on_focus(TBool state);
  tresult set_frame(void* frame);
  tresult check_size_constraint(ViewRect* rect);
  tresult set_content_scale(float factor);

  std::shared_ptr<ViewLink> view_link() const { return view_link_; }

 private:
  std::pair<std::uint32_t, std::uint32_t> logical_size();
  void send(const SurfaceMessage& message);

  // Must stay the first member, because from_view takes the address of this face for the address
  // of the object.
  const IPlugViewTable* view_table_;
  const IPlugViewContentScaleSupportTable* scale_table_;
  // The first reference belongs to whoever receives the view from create_plugin_view.
  std::atomic<std::int64_t> count_{1};
  std::shared_ptr<EngineSlot> engine_;
  EngineLinks links_;
  std::shared_ptr<ControllerLink> link_;
  std::shared_ptr<ViewLink> view_link_;
  // Guards width_ and height_, which are in logical units, so a change of scale alters the pixel
  // size and leaves them as they are.
  PoisonLock size_lock_;
  std::uint32_t width_ = kDefaultEditorWidth;
  std::uint32_t height_ = kDefaultEditorHeight;
  std::atomic<float> scale_{1.0f};
  // Is 1 when the last attach chose a frame surface; set_frame reads it to decide whether the
  // timer is needed.
  std::atomic<std::uint8_t> frame_surface_{0};

  friend struct ViewTables;
};

struct ViewTables {
  // The entries follow the order of IPlugView. Wheel and key calls answer kResultFalse; a frame
  // surface gets that input through its descriptor instead. The view reports that it can be
  // resized.
  static constexpr IPlugViewTable view{
      {[](void* p, TUID iid, void** obj) { return PluginView::from_view(p)->query(iid, obj, false); },
       [](void* p) { return PluginView::from_view(p)->add_ref(); },
       [](void* p) { return PluginView::from_view(p)->release(); }},
      [](void*, const char* type) -> tresult {
        if (type == nullptr) return kInvalidArgument;
        return std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 ||
                       std::strcmp(type, kPlatformTypeFrameSurface) == 0
                   ? kResultOk
                   : kResultFalse;
      },
      [](void* p, void* parent, const char* type) {
        return guarded([&] { return PluginView::from_view(p)->attached(parent, type); });
      },
      [](void* p) { return guarded([&] { return PluginView::from_view(p)->removed(); }); },
      [](void*, float) -> tresult { return kResultFalse; },
      [](void*, TChar, int16, int16) -> tresult { return kResultFalse; },
      [](void*, TChar, int16, int16) -> tresult { return kResultFalse; },
      [](void* p, ViewRect* r) { return guarded([&] { return PluginView::from_view(p)->get_size(r); }); },
      [](void* p, ViewRect* r) { return guarded([&] { return PluginView::from_view(p)->on_size(r); }); },
      [](void* p, TBool s) { return guarded([&] { return PluginView::from_view(p)->on_focus(s); }); },
      [](void* p, void* f) { return guarded([&] { return PluginView::from_view(p)->set_frame(f); }); },
      [](void*) -> tresult { return kResultOk; },
      [](void* p, ViewRect* r) { return guarded([&] { return PluginView::from_view(p)->check_size_constraint(r); }); },
  };
  static constexpr IPlugViewContentScaleSupportTable scale{
      {[](void* p, TUID iid, void** obj) { return PluginView::from_scale(p)->query(iid, obj, true); },
       [](void* p) { return PluginView::from_scale(p)->add_ref(); },
       [](void* p) { return PluginView::from_scale(p)->release(); }},
      [](void* p, float f) { return guarded([&] { return PluginView::from_scale(p)->set_content_scale(f); }); },
  };
};

// Must accept the same types as the type check in ViewTables::view, or the host would be told one
// thing and attached would do another.
bool is_supported(const char* type) {
  return type != nullptr &&
         (std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 || std::strcmp(type, kPlatformTypeFrameSurface) == 0);
}

PluginView::PluginView(std::shared_ptr<EngineSlot> engine, EngineLinks links, std::shared_ptr<ControllerLink> link,
                       std::shared_ptr<ViewLink> view_link)
    : view_table_(&ViewTables::view),
      scale_table_(&ViewTables::scale),
      engine_(std::move(engine)),
      links_(std::move(links)),
      link_(std::move(link)),
      view_link_(std::move(view_link)) {}

// Both faces come here and share one count. FUnknown gives the view face whichever face was asked,
// so the object has a single identity.
tresult PluginView::query(TUID iid, void** obj, bool) {
  if (obj == nullptr) return kInvalidArgument;
  *obj = nullptr;
  if (iid == nullptr) return kInvalidArgument;
  if (same_uid(iid, iid::FUnknown) || same_uid(iid, iid::IPlugView))
    *obj = as_view();
  else if (same_uid(iid, iid::IPlugViewContentScaleSupport))
    *obj = as_scale();
  else
    return kNoInterface;
  add_ref();
  return kResultOk;
}

// The last release runs removed first, so a host that drops the view without that call still gets
// the surface stopped and the frame released. The count is kept in a local because the object is
// gone by the return.
uint32 PluginView::release() {
  const std::int64_t left = count_.fetch_sub(1) - 1;
  if (left == 0) {
    try {
      (void)removed();
    } catch (...) {}
    delete this;
  }
  return static_cast<uint32>(std::max<std::int64_t>(left, 0));
}

// Both sides are read under one lock, so they belong to the same resize. If the lock is not
// obtained, the default size is used.
std::pair<std::uint32_t, std::uint32_t> PluginView::logical_size() {
  auto guard = size_lock_.lock();
  if (!guard.owns()) return {kDefaultEditorWidth, kDefaultEditorHeight};
  return {width_, height_};
}

// Posts while holding the slot's lock, so detach_view cannot take the surface away in the middle.
// Without a surface the message is dropped; size and scale are kept in the view for the next
// attach, focus is not.
void PluginView::send(const SurfaceMessage& message) {
  auto guard = view_link_->surface_lock.lock();
  if (guard.owns() && view_link_->surface) post(*view_link_->surface, message);
}

tresult PluginView::attached(void* parent, const char* type) {
  if (parent == nullptr || !is_supported(type)) return kInvalidArgument;
  if (link_->closed()) return kResultFalse;
  {
    // An early refusal if a surface is already attached. The lock is not held while the new one is
    // built, so the slot is checked again before it is filled.
    auto guard = view_link_->surface_lock.lock();
    if (!guard.owns() || view_link_->surface) return kResultFalse;
  }
  const bool on_surface = std::strcmp(type, kPlatformTypeFrameSurface) == 0;
  const float scale = clamped_scale(scale_.load());
  const auto [lw, lh] = logical_size();
  const std::uint32_t width = physical(lw, scale);
  const std::uint32_t height = physical(lh, scale);
  auto app = std::make_unique<EditorApp>(engine_, links_, link_, !on_surface);
  std::optional<EditorSurface> made;
  if (on_surface) {
    FrameSurfaceDescriptor descriptor;
    // Version and size are read alone at first, since the full copy is allowed only once the
    // host's structure is known to be large enough. The copy also means that the structure itself
    // need not outlive this call.
    std::memcpy(&descriptor.version, parent, 4);
    std::memcpy(&descriptor.size, static_cast<const char*>(parent) + 4, 4);
    if (descriptor.version != kFrameSurfaceVersion || descriptor.size < kFrameSurfaceDescriptorSize)
      return kInvalidArgument;
    std::memcpy(&descriptor, parent, sizeof descriptor);
    if (descriptor.present_frame == nullptr || descriptor.poll_input == nullptr || descriptor.wait_input == nullptr ||
        descriptor.set_cursor == nullptr)
      return kInvalidArgument;
    frame_surface_.store(1);
    auto started = surface::attach_frame_surface(std::move(app), descriptor, width, height, scale);
    if (started) made.emplace(std::move(*started));
  } else {
    frame_surface_.store(0);
    // The host's run loop drives the child window; it comes with the frame.
    IRunLoop* run_loop = nullptr;
    {
      // The lock is held during the query so that the frame cannot be swapped out and released
      // meanwhile. Without a frame the run loop stays null.
      auto guard = view_link_->frame_lock.lock();
      if (guard.owns() && view_link_->frame != nullptr) {
        void* loop = nullptr;
        IPlugFrame* f = view_link_->frame;
        if (f->table->unknown.queryInterface(f, uid_bytes(iid::IRunLoop), &loop) == kResultOk)
          run_loop = static_cast<IRunLoop*>(loop);
      }
    }
    auto started = surface::attach_child_window(std::move(app), reinterpret_cast<std::uintptr_t>(parent), width, height,
                                                scale, run_loop);
    if (run_loop != nullptr) release_unknown(run_loop);
    if (started) made.emplace(std::move(*started));
  }
  if (!made) {
    frame_surface_.store(0);
    return kResultFalse;
  }
  {
    auto guard = view_link_->surface_lock.lock();
    // While the surface was being built, another attach may have filled the slot or the controller
    // may have closed; in either case it is not stored.
    if (guard.owns() && !view_link_->surface && !link_->closed()) {
      view_link_->surface = std::move(made);
      // Moving from an optional leaves it engaged, so it is emptied by hand. Otherwise the check
      // below would stop a surface through a null pointer.
      made.reset();
    }
  }
  if (made) {
    stop(*made);
    return kResultFalse;
  }
  // Only a frame surface needs the timer. If the host has not set a frame yet, nothing is
  // registered here and set_frame does it later.
  view_link_->update_timer(on_surface ? ViewLink::TimerUpdate::register_ : ViewLink::TimerUpdate::remove, link_);
  return kResultOk;
}

tresult PluginView::removed() {
  detach_view(*view_link_);
  frame_surface_.store(0);
  // Flushed after the surface has stopped, so edits queued while the editor thread was ending are
  // still passed on.
  link_->flush_edits();
  IPlugFrame* frame = nullptr;
  {
    auto guard = view_link_->frame_lock.lock();
    // Swapping in null makes a repeated call harmless, which matters because release calls removed
    // once more.
    if (guard.owns()) frame = std::exchange(view_link_->frame, nullptr);
  }
  release_unknown(frame);
  return kResultOk;
}

tresult PluginView::get_size(ViewRect* rect) {
  if (rect == nullptr) return kInvalidArgument;
  const auto [lw, lh] = logical_size();
  const float scale = scale_.load();
  rect->left = 0;
  rect->top = 0;
  // The rectangle has signed edges, so a pixel size beyond 2147483647 is capped before the cast.
  rect->right = static_cast<int32>(std::min<std::uint32_t>(physical(lw, scale), 2147483647u));
  rect->bottom = static_cast<int32>(std::min<std::uint32_t>(physical(lh, scale), 2147483647u));
  return kResultOk;
}

// Takes pixels from the host and checks them before anything is stored. 4096 x 4096 is exactly the
// pixel limit and passes; 8192 x 4096 fits each side but is refused. Empty or reversed rectangles
// become 1 pixel.
tresult PluginView::on_size(ViewRect* rect) {
  if (rect == nullptr) return kInvalidArgument;
  const std::int64_t w0 = saturating_difference(rect->right, rect->left);
  const std::int64_t h0 = saturating_difference(rect->bottom, rect->top);
  if (w0 > kMaxSurfaceSide || h0 > kMaxSurfaceSide) return kInvalidArgument;
  const auto w = static_cast<std::uint32_t>(std::max<std::int64_t>(w0, 1));
  const auto h = static_cast<std::uint32_t>(std::max<std::int64_t>(h0, 1));
  if (std::uint64_t{w} * h > kMaxSurfacePixels) return kInvalidArgument;
  const float s = clamped_scale(scale_.load());
  {
    auto guard = size_lock_.lock();
    if (guard.owns()) {
      // Stored in logical units: 1500 pixels at scale 1.5 are kept as 1000, from which get_size
      // works out 1500 again.
      width_ = static_cast<std::uint32_t>(std::max(1.0, std::round(w / static_cast<double>(s))));
      height_ = static_cast<std::uint32_t>(std::max(1.0, std::round(h / static_cast<double>(s))));
    }
  }
  send({SurfaceMessage::resize, w, h});
  link_->flush_edits();
  return kResultOk;
}

tresult PluginView::on_focus(TBool state) {
  SurfaceMessage m{SurfaceMessage::focus};
  m.focus_state = state;
  send(m);
  link_->flush_edits();
  return kResultOk;
}

tresult PluginView::set_frame(void* frame) {
  // The timer was registered with the run loop of the frame held so far, so it is removed before
  // that frame can be replaced.
  view_link_->update_timer(ViewLink::TimerUpdate::remove, link_);
  auto* incoming = static_cast<IPlugFrame*>(frame);
  if (incoming != nullptr) {
    // The new reference is taken before the old one is released, so setting the same frame again
    // cannot bring its count to zero in between.
    incoming->table->unknown.addRef(incoming);
    IPlugFrame* old = nullptr;
    {
      auto guard = view_link_->frame_lock.lock();
      if (!guard.owns()) {
        release_unknown(incoming);
        return kResultFalse;
      }
      old = std::exchange(view_link_->frame, incoming);
    }
    release_unknown(old);
  }
  bool attached_now = false;
  {
    auto guard = view_link_->surface_lock.lock();
    attached_now = guard.owns() && view_link_->surface.has_value();
  }
  // Covers a frame that arrives after the attach, and brings back the timer removed above. A child
  // window does without it.
  if (attached_now && frame_surface_.load() != 0) view_link_->update_timer(ViewLink::TimerUpdate::register_, link_);
  link_->flush_edits();
  return kResultOk;
}

// Enforces only the minimum, by moving the right and bottom edges; left and top stay put. The
// minimum grows with the scale, so at 2 it is twice kMinEditorWidth in pixels. The upper limits
// are checked in on_size.
tresult PluginView::check_size_constraint(ViewRect* rect) {
  if (rect == nullptr) return kInvalidArgument;
  const double s = clamped_scale(scale_.load());
  const std::int32_t min_w = saturate_i32(kMinEditorWidth * s);
  const std::int32_t min_h = saturate_i32(kMinEditorHeight * s);
  if (saturating_difference(rect->right, rect->left) < min_w)
    rect->right = saturate_i32(static_cast<double>(rect->left) + min_w);
  if (saturating_difference(rect->bottom, rect->top) < min_h)
    rect->bottom = saturate_i32(static_cast<double>(rect->top) + min_h);
  return kResultOk;
}

tresult PluginView::set_content_scale(float factor) {
  if (!std::isfinite(factor) || factor < 0.5f || factor > 4.0f) return kInvalidArgument;
  // The exchange stores the new factor and returns the old one in a single step; get_size below
  // already uses the new one.
  const float previous = clamped_scale(scale_.exchange(factor));
  SurfaceMessage m{SurfaceMessage::scale};
  m.scale_factor = factor;
  send(m);
  // An unchanged factor asks for no resize. Otherwise the logical size stays and the host is asked
  // for the new pixel size: 1000 units going from scale 1 to 1.5 ask for 1500 pixels.
  if (std::fabs(factor - previous) > 1.1920929e-7f) {
    IPlugFrame* frame = nullptr;
    {
      auto guard = view_link_->frame_lock.lock();
      if (guard.owns() && view_link_->frame != nullptr) {
        frame = view_link_->frame;
        // Held by a reference of its own so that resizeView runs without the lock, as the host may
        // answer by calling back into the view.
        frame->table->unknown.addRef(frame);
      }
    }
    if (frame != nullptr) {
      ViewRect rect{};
      (void)get_size(&rect);
      (void)frame->table->resizeView(frame, reinterpret_cast<IPlugView*>(as_view()), &rect);
      release_unknown(frame);
    }
  }
  link_->flush_edits();
  return kResultOk;
}

}  // namespace

// Returns the view face with one reference owned by the caller, or null for another name, a closed
// link or an exception. The link must not be null.
void* create_plugin_view(const std::shared_ptr<EngineSlot>& engine, const EngineLinks& links,
                         const std::shared_ptr<ControllerLink>& link, const char* name) {
  try {
    if (name == nullptr || std::strcmp(name, "editor") != 0 || link->closed()) return nullptr;
    auto view_link = std::make_shared<ViewLink>();
    link->add_view(view_link);
    auto* view = new PluginView(engine, links, link, std::move(view_link));
    return view->as_view();
  } catch (...) {
    return nullptr;
  }
}

// Expects the pointer that create_plugin_view returned; the scale face has a different address and
// would be misread.
std::shared_ptr<ViewLink> view_link_of(void* view) { return PluginView::from_view(view)->view_link(); }

}  // namespace qz::player_kit::vst
