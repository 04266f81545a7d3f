/*
 * Runs a window's frames on top of Dear ImGui and turns raw input into widget responses. For each
 * pass, run rewinds the pointer press state, begin_pass feeds the events to ImGui and clears the
 * per-pass lists, the caller's function draws widgets that call interact, and end_pass collects
 * the shapes. Hit tests against higher layers and read_response use lists kept from the last shown
 * pass, so discarded passes must not replace them. Focus moves are noted when a pass begins and
 * carried out when it ends, once the focusable widgets are known.
 */
#include "platform/window/context.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/check.hpp"
#include "base/seeded.hpp"
#include "platform/window/context_toolkit.hpp"

namespace qz::window {
namespace {

// Our key codes index ImGui's key-down table directly.
void map_keys(ImGuiIO& io) {
  // Must use the same cast as the KeysDown writes in begin_pass, or ImGui looks up the wrong key.
  auto set = [&](ImGuiKey_ imkey, Key key) { io.KeyMap[imkey] = static_cast<int>(key); };
  set(ImGuiKey_Tab, Key::tab);
  set(ImGuiKey_LeftArrow, Key::arrow_left);
  set(ImGuiKey_RightArrow, Key::arrow_right);
  set(ImGuiKey_UpArrow, Key::arrow_up);
  set(ImGuiKey_DownArrow, Key::arrow_down);
  set(ImGuiKey_PageUp, Key::page_up);
  set(ImGuiKey_PageDown, Key::page_down);
  set(ImGuiKey_Home, Key::home);
  set(ImGuiKey_End, Key::end);
  set(ImGuiKey_Delete, Key::del);
  set(ImGuiKey_Backspace, Key::backspace);
  set(ImGuiKey_Space, Key::space);
  set(ImGuiKey_Enter, Key::enter);
  set(ImGuiKey_Escape, Key::escape);
  set(ImGuiKey_A, Key::a);
  set(ImGuiKey_C, Key::c);
  set(ImGuiKey_V, Key::v);
  set(ImGuiKey_X, Key::x);
  set(ImGuiKey_Y, Key::y);
  set(ImGuiKey_Z, Key::z);
}

// ImGui's MouseDown order: 0 is left, 1 right, 2 middle.
int button_index(PointerButton b) {
  switch (b) {
    case PointerButton::primary: return 0;
    case PointerButton::secondary: return 1;
    case PointerButton::middle: return 2;
  }
  return 0;
}

float distance(Vec2 a, Vec2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace

Visuals Style::default_visuals() {
  Visuals v;
  // The rounding of 2 is set here once for all five states.
  auto w = [](Color32 bg, Color32 weak, Stroke bg_stroke, Stroke fg, float expansion) {
    return WidgetVisuals{bg, weak, bg_stroke, 2.0f, fg, expansion};
  };
  v.widgets[static_cast<std::size_t>(WidgetState::noninteractive)] =
      w({27, 27, 27, 255}, {27, 27, 27, 255}, {1, {60, 60, 60, 255}}, {1, {140, 140, 140, 255}}, 0);
  v.widgets[static_cast<std::size_t>(WidgetState::inactive)] =
      w({60, 60, 60, 255}, {60, 60, 60, 255}, {}, {1, {180, 180, 180, 255}}, 0);
  v.widgets[static_cast<std::size_t>(WidgetState::hovered)] =
      w({70, 70, 70, 255}, {70, 70, 70, 255}, {1, {150, 150, 150, 255}}, {1.5f, {240, 240, 240, 255}}, 1);
  v.widgets[static_cast<std::size_t>(WidgetState::active)] =
      w({55, 55, 55, 255}, {55, 55, 55, 255}, {1, {255, 255, 255, 255}}, {2, {255, 255, 255, 255}}, 1);
  v.widgets[static_cast<std::size_t>(WidgetState::open)] =
      w({27, 27, 27, 255}, {45, 45, 45, 255}, {1, {60, 60, 60, 255}}, {1, {210, 210, 210, 255}}, 0);
  v.popup_shadow = {{6, 10}, 8, 0, {0, 0, 0, 96}};
  v.window_shadow = {{10, 20}, 15, 0, {0, 0, 0, 96}};
  return v;
}

// Font baking can fail and a constructor cannot return an error, so it happens here, after
// construction. On failure the half-made context is destroyed with its ImGui side. A context that
// shares fonts skips baking, since its owner's atlas is already in use.
Result<std::shared_ptr<Context>, FontError> Context::make(ContextOptions options) {
  std::shared_ptr<Context> ctx(new Context(std::move(options)));
  if (ctx->toolkit_->font_owner) return ctx;
  if (auto fonts = build_fonts(*ctx->toolkit_, ctx->options_.fonts, *ctx->style_); !fonts)
    return std::unexpected(fonts.error());
  return ctx;
}

Context::Context(ContextOptions options)
    : options_(std::move(options)),
      style_(std::make_shared<const Style>()),
      textures_(std::make_shared<TextureManager>()),
      repaint_(std::make_shared<RepaintSignal>()),
      toolkit_(std::make_unique<Toolkit>()) {
  // With zero passes, run would never call the ui function, and its closing subtraction would wrap
  // around.
  QZ_CHECK(options_.passes_per_frame >= 1, "a frame runs at least one pass");
  ImGuiContext* previous = ImGui::GetCurrentContext();
  if (const auto& owner = options_.share_fonts_with) {
    // Holding the owner here keeps the shared atlas alive for as long as this context's toolkit
    // exists, so the reference in the options can be dropped below.
    toolkit_->font_owner = owner;
    toolkit_->fonts = owner->toolkit_->fonts;
    toolkit_->atlas_bytes = owner->toolkit_->atlas_bytes;
    options_.share_fonts_with.reset();
  }
  // Given a null atlas, ImGui creates one that belongs to the new context; given the owner's, it
  // only borrows it.
  toolkit_->imgui = ImGui::CreateContext(toolkit_->font_owner ? toolkit_->font_owner->toolkit_->atlas : nullptr);
  ImGui::SetCurrentContext(toolkit_->imgui);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // UI memory is ours; ImGui keeps nothing on disk
  io.LogFilename = nullptr;
  // ImGui's own navigation stays off because apply_focus_move decides where the focus goes; two
  // systems would both react to Tab and the arrows.
  io.ConfigFlags &= ~(ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad);
  // Lets ImGui split large draw lists by vertex offset, so whatever draws them has to add each
  // command's VtxOffset to its indices.
  io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  map_keys(io);
  // Stored for borrowed atlases too, so a third context can share through the second.
  toolkit_->atlas = io.Fonts;
  set_style(*style_);
  // Creating a second window's context must not switch the current one under a caller that is
  // using it. The first context simply stays current.
  ImGui::SetCurrentContext(previous ? previous : toolkit_->imgui);
}

// The ImGui context goes first, while the members are still alive; a borrowed atlas therefore
// outlives its last user here.
Context::~Context() {
  if (toolkit_ && toolkit_->imgui) ImGui::DestroyContext(toolkit_->imgui);
}

// Waits for all readers to leave, so it must not be called from inside a memory_read or
// memory_write callback: the lock is not recursive.
void Context::set_memory(Memory memory) {
  std::unique_lock lock(memory_mutex_);
  memory_ = std::move(memory);
}

void Context::set_style(Style style) {
  // Builds a new object instead of editing the old one, so a StyleRef handed out earlier keeps its
  // values unchanged.
  style_ = std::make_shared<const Style>(std::move(style));
  // The stock widgets drawn by ImGui (text edit) take their colours from it.
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(toolkit_->imgui);
  ImGuiStyle& s = ImGui::GetStyle();
  auto v4 = [](Color32 c) {
    const ImU32 u = to_im_color(c);
    return ImGui::ColorConvertU32ToFloat4(u);
  };
  const Visuals& v = style_->visuals;
  s.Colors[ImGuiCol_Text] = v4(v.widget(WidgetState::inactive).fg_stroke.color);
  // The three frame colours are equal, so a text edit's background does not change on hover or
  // while it is active.
  s.Colors[ImGuiCol_FrameBg] = v4(v.extreme_bg_color);
  s.Colors[ImGuiCol_FrameBgHovered] = v4(v.extreme_bg_color);
  s.Colors[ImGuiCol_FrameBgActive] = v4(v.extreme_bg_color);
  s.Colors[ImGuiCol_TextSelectedBg] = v4(v.selection_fill);
  s.Colors[ImGuiCol_Border] = v4(v.widget(WidgetState::inactive).bg_stroke.color);
  s.FrameRounding = v.widget(WidgetState::inactive).rounding;
  s.FramePadding = {style_->spacing.button_padding.x, style_->spacing.button_padding.y};
  // Without padding or border, the root window's content starts exactly at the screen corner.
  s.WindowPadding = {0, 0};
  s.WindowBorderSize = 0;
  ImGui::SetCurrentContext(previous ? previous : toolkit_->imgui);
}

FullOutput Context::run(InputFrame input, const std::function<void(Context&)>& ui) {
  input_ = std::move(input);
  passes_this_frame_ = options_.passes_per_frame;
  // Snapshots what interact and begin_pass change. Without the rewind, a press released in the
  // first pass would already be gone in the second, and a drag would be measured from the wrong
  // place.
  const auto start_press = pressed_id_;
  const auto start_pos = press_pos_;
  const bool start_drag = dragging_;
  const auto start_pointer = pointer_;
  FullOutput out;
  for (pass_index_ = 0; pass_index_ < passes_this_frame_; ++pass_index_) {
    // Every pass sees the frame's input from the same starting state.
    pressed_id_ = start_press;
    press_pos_ = start_pos;
    dragging_ = start_drag;
    pointer_ = start_pointer;
    begin_pass();
    ui(*this);
    out = end_pass();
  }
  // The loop leaves the index one past the end. With two passes it stops at 2, and this puts it
  // back to 1, the pass that was shown.
  pass_index_ = passes_this_frame_ - 1;
  return out;
}

void Context::begin_pass() {
  ImGui::SetCurrentContext(toolkit_->imgui);
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = {input_.screen.width(), input_.screen.height()};
  io.DisplayFramebufferScale = {input_.pixels_per_point, input_.pixels_per_point};
  // A fixed step: ImGui's own timing advances a sixtieth of a second per pass, whatever the real
  // time between frames.
  io.DeltaTime = 1.0f / 60.0f;
  // ImGui 1.86 reads states, not events: a press and release within one
  // frame holds the button for this frame and releases it in the next.
  if (toolkit_->carry_release) {
    io.MouseDown[0] = false;
    toolkit_->carry_release = false;
  }
  io.MouseWheel = io.MouseWheelH = 0;
  bool saw_press = false;
  // Taken before the events move the pointer; pointer_motion and the drag deltas in interact
  // measure from here.
  pointer_frame_start_ = pointer_;
  // Starts afresh in each pass, so a key consumed in a discarded pass can be consumed again in the
  // shown one.
  consumed_.assign(input_.events.size(), false);
  for (const InputEvent& e : input_.events) {
    std::visit(base::Overloaded{
                   [&](const KeyEvent& k) {
                     io.KeysDown[static_cast<int>(k.key)] = k.pressed;
                     io.KeyCtrl = k.modifiers.ctrl || k.modifiers.command;
                     io.KeyShift = k.modifiers.shift;
                     io.KeyAlt = k.modifiers.alt;
                   },
                   [&](const TextEvent& t) { io.AddInputCharactersUTF8(t.text.c_str()); },
                   [&](const PointerMoved& m) {
                     pointer_ = m.pos;
                     io.MousePos = im(m.pos);
                   },
                   [&](const PointerButtonEvent& b) {
                     pointer_ = b.pos;
                     io.MousePos = im(b.pos);
                     const int i = button_index(b.button);
                     if (b.pressed) {
                       io.MouseDown[i] = true;
                       if (i == 0) saw_press = true;
                     } else if (i == 0 && saw_press) {
                       // ImGui keeps the button down until the next begin_pass, while
                       // primary_down_ turns false at once and interact handles the release in
                       // this pass.
                       toolkit_->carry_release = true;
                     } else {
                       io.MouseDown[i] = false;
                     }
                     if (i == 0) primary_down_ = b.pressed;
                   },
                   [&](const WheelEvent& w) {
                     // Several wheel events add up, 50 units to one ImGui step: deltas of 30 and
                     // 70 give 2 steps.
                     io.MouseWheel += w.delta.y / 50.0f;
                     io.MouseWheelH += w.delta.x / 50.0f;
                   },
                   [&](const PointerGone&) {
                     pointer_.reset();
                     // The position ImGui reads as no mouse at all.
                     io.MousePos = {-std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()};
                   },
               },
               e);
  }
  // Reads the io fields filled above, so all input has to be in place before this call.
  ImGui::NewFrame();
  // Position and size apply to the next Begin only, so they are set again in each pass to follow
  // the screen.
  ImGui::SetNextWindowPos(im(input_.screen.min));
  ImGui::SetNextWindowSize(im(input_.screen.size()));
  ImGui::Begin("##qz-root", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNav |
                   ImGuiWindowFlags_NoScrollWithMouse);
  // Can only be fetched once Begin has made the root window current. The two lower layers share
  // its list, and the two upper ones share the foreground list, which ImGui draws over all
  // windows.
  toolkit_->lists[0] = ImGui::GetWindowDrawList();
  toolkit_->lists[1] = toolkit_->lists[0];
  toolkit_->lists[2] = ImGui::GetForegroundDrawList();
  toolkit_->lists[3] = toolkit_->lists[2];

  // Only the lists of the current pass are emptied; their twins ending in last_ still serve hit
  // tests and lookups while the new ones fill.
  for (auto& s : shapes_) s.clear();
  for (auto& r : layer_rects_) r.clear();
  responses_.clear();
  focusables_.clear();
  text_fields_.clear();
  access_ = {};
  repaint_after_.reset();
  panel_space_ = input_.screen;
  popup_opened_this_pass_.reset();

  // Arrow keys and Tab on a focused widget ask to move the focus.
  focus_move_.reset();
  // The last matching press in the frame wins. Consuming the key later does not withdraw the
  // request; a widget that wants to keep the key also has to call cancel_focus_move. Tab works
  // without a focus, arrows do not.
  for (const InputEvent& e : input_.events) {
    const auto* k = std::get_if<KeyEvent>(&e);
    if (!k || !k->pressed) continue;
    switch (k->key) {
      case Key::tab: focus_move_ = k->modifiers.shift ? FocusDirection::previous : FocusDirection::next; break;
      case Key::arrow_left:
        if (focus_) focus_move_ = FocusDirection::left;
        break;
      case Key::arrow_right:
        if (focus_) focus_move_ = FocusDirection::right;
        break;
      case Key::arrow_up:
        if (focus_) focus_move_ = FocusDirection::up;
        break;
      case Key::arrow_down:
        if (focus_) focus_move_ = FocusDirection::down;
        break;
      default: break;
    }
  }
}

void Context::apply_focus_move() {
  if (!focus_move_) return;
  const auto dir = *focus_move_;
  focus_move_.reset();
  if (focusables_.empty()) return;
  // Cleared even if no target is found below, so from now on Space clicks the focused control.
  focus_from_pointer_ = false;
  auto current = std::ranges::find_if(focusables_, [&](const auto& f) { return focus_ && f.first == *focus_; });
  if (dir == FocusDirection::next || dir == FocusDirection::previous) {
    // Nothing focused, or the focused widget was not listed in this pass: Tab enters at the first
    // widget, Shift+Tab at the last.
    if (current == focusables_.end()) {
      focus_ = dir == FocusDirection::next ? focusables_.front().first : focusables_.back().first;
      return;
    }
    const auto n = static_cast<std::ptrdiff_t>(focusables_.size());
    auto i = current - focusables_.begin();
    // Adding n - 1 steps back without going negative. With three widgets, previous from index 0
    // gives (0 + 2) % 3 = 2, and next from 2 gives 3 % 3 = 0.
    i = (i + (dir == FocusDirection::next ? 1 : n - 1)) % n;
    focus_ = focusables_[static_cast<std::size_t>(i)].first;
    return;
  }
  if (current == focusables_.end()) return;
  const Vec2 from = current->second.center();
  std::optional<Id> best;
  float best_distance = std::numeric_limits<float>::max();
  for (const auto& [id, rect] : focusables_) {
    if (id == current->first) continue;
    const Vec2 d = rect.center() - from;
    bool ahead = false;
    switch (dir) {
      // Accepts centres within 45 degrees of the direction. An offset of (-30, 10) counts as left,
      // while (-10, 30) counts as down.
      case FocusDirection::left: ahead = d.x < 0 && std::abs(d.y) <= std::abs(d.x); break;
      case FocusDirection::right: ahead = d.x > 0 && std::abs(d.y) <= std::abs(d.x); break;
      case FocusDirection::up: ahead = d.y < 0 && std::abs(d.x) <= std::abs(d.y); break;
      case FocusDirection::down: ahead = d.y > 0 && std::abs(d.x) <= std::abs(d.y); break;
      case FocusDirection::next:
      case FocusDirection::previous: break;
    }
    const float dist = std::hypot(d.x, d.y);
    // The strict comparison keeps the earlier drawn widget when two are equally far away.
    if (ahead && dist < best_distance) {
      best_distance = dist;
      best = id;
    }
  }
  if (best) focus_ = best;
}

FullOutput Context::end_pass() {
  ImGui::End();
  ImGui::Render();
  FullOutput out;
  // With two passes, index 0 is discarded (1 < 2) and index 1 is shown.
  const bool shown = !will_discard();
  if (shown) {
    // Widgets of the next frame compare with the focus they saw in this one.
    focus_last_frame_ = focus_;
    apply_focus_move();
    responses_last_ = responses_;
    focusables_last_ = focusables_;
    text_fields_last_ = text_fields_;
    layer_rects_last_ = layer_rects_;
    // Taken only for the shown pass, because run overwrites the output of discarded ones and the
    // texture changes would be lost with it.
    out.textures = textures_->take_delta();
  }
  ++pass_count_;
  std::size_t count = 0;
  for (const auto& layer : shapes_) count += layer.size();
  out.shapes.reserve(count);
  // Walking the layers from lowest to highest puts the shapes of upper layers later, so they are
  // drawn on top.
  for (auto& layer : shapes_)
    for (auto& s : layer) out.shapes.push_back(std::move(s));
  out.access = access_;
  out.repaint_after = repaint_after_;
  return out;
}

// Ignores modifiers and leaves the press in place, so several callers can see the same one.
bool Context::key_pressed(Key key) const {
  for (std::size_t i = 0; i < input_.events.size(); ++i) {
    const auto* k = std::get_if<KeyEvent>(&input_.events[i]);
    if (k && k->pressed && k->key == key && !consumed_[i]) return true;
  }
  return false;
}

// Takes the first match only; two presses of a key in one frame need two calls.
bool Context::consume_key(Modifiers modifiers, Key key) {
  for (std::size_t i = 0; i < input_.events.size(); ++i) {
    const auto* k = std::get_if<KeyEvent>(&input_.events[i]);
    if (k && k->pressed && k->key == key && k->modifiers == modifiers && !consumed_[i]) {
      consumed_[i] = true;
      return true;
    }
  }
  return false;
}

bool Context::consume_shortcut(Modifiers modifiers, Key key) {
  // Folds the two modifiers into one flag, so a shortcut given with command also matches a press
  // with ctrl, or with both held.
  const auto command = [](Modifiers m) { return m.ctrl || m.command; };
  for (std::size_t i = 0; i < input_.events.size(); ++i) {
    const auto* k = std::get_if<KeyEvent>(&input_.events[i]);
    if (k && k->pressed && k->key == key && !consumed_[i] && k->modifiers.alt == modifiers.alt &&
        k->modifiers.shift == modifiers.shift && command(k->modifiers) == command(modifiers)) {
      consumed_[i] = true;
      return true;
    }
  }
  return false;
}

void Context::request_focus(Id id) {
  // A control that asks again for the focus its press gave it keeps it as a click's.
  if (focus_ != id) focus_from_pointer_ = false;
  focus_ = id;
}

bool Context::text_field_focused() const {
  if (!focus_) return false;
  // This pass's list is empty until the field is drawn again, so code that runs before it relies
  // on the list of the last shown pass.
  return std::ranges::find(text_fields_, *focus_) != text_fields_.end() ||
         std::ranges::find(text_fields_last_, *focus_) != text_fields_last_.end();
}
void Context::surrender_focus(Id id) {
  if (focus_ == id) focus_.reset();
}

void Context::open_popup(Id id) {
  popup_ = id;
  popup_opened_this_pass_ = id;
}

// Gives a copy, or nothing if the id did not interact in the last shown pass.
std::optional<Response> Context::read_response(Id id) const {
  for (const auto& s : responses_last_)
    if (s.id == id) return s.response;
  return std::nullopt;
}

bool Context::pointer_over_upper_layer(Layer layer) const {
  if (!pointer_) return false;
  return over_upper_layer(layer, *pointer_);
}

bool Context::over_upper_layer(Layer layer, Vec2 p) const {
  // Starts one above the given layer, so the topmost layer is never covered. The rectangles come
  // from the last shown pass, because upper layers may be drawn after the widgets they cover.
  for (std::size_t l = static_cast<std::size_t>(layer) + 1; l < kLayers; ++l)
    for (const Rect& r : layer_rects_last_[l])
      if (r.contains(p)) return true;
  return false;
}

// Takes effect in the next frame, when over_upper_layer reads the saved copy.
void Context::note_layer_rect(Layer layer, Rect rect) { layer_rects_[static_cast<std::size_t>(layer)].push_back(rect); }

Response Context::interact(Rect rect, Rect clip, Id id, Sense sense, Layer layer, bool enabled) {
  Response r;
  r.id = id;
  r.rect = rect;
  r.sense = sense;
  r.enabled = enabled;
  // Only the part inside the clip reacts to the pointer; the response and the focus list keep the
  // full rectangle.
  const Rect visible = rect.intersect(clip);
  auto inside = [&](Vec2 p) { return visible.contains(p) && !over_upper_layer(layer, p); };
  // While the button is held on one widget, others do not light up as the pointer crosses them.
  const bool someone_else_pressed = pressed_id_ && *pressed_id_ != id && primary_down_;
  r.hovered = enabled && pointer_ && inside(*pointer_) && !someone_else_pressed;
  if (enabled && sense.focusable) focusables_.emplace_back(id, rect);
  if (enabled && sense.text) text_fields_.push_back(id);

  if (enabled && (sense.click || sense.drag)) {
    // True from the start when the press began in an earlier frame. Replaying the events in order
    // then lets a press and its release within one frame still count as a click.
    bool pressed_here = pressed_id_ == id;
    Vec2 last = pointer_frame_start_.value_or(press_pos_);
    for (const InputEvent& e : input_.events) {
      if (const auto* m = std::get_if<PointerMoved>(&e)) {
        if (pressed_here && sense.drag) {
          if (!dragging_ && distance(press_pos_, m->pos) > kDragThreshold) {
            dragging_ = true;
            r.drag_started = true;
          }
          // With a press at x = 10 and moves to 12 and 15, the first move is within the threshold
          // of 3. The second starts the drag and adds 15 - 12 = 3, so movement before the
          // threshold is not reported.
          if (dragging_) r.drag_delta = r.drag_delta + (m->pos - last);
        }
        last = m->pos;
        continue;
      }
      const auto* b = std::get_if<PointerButtonEvent>(&e);
      if (!b) continue;
      if (b->button == PointerButton::secondary) {
        if (!b->pressed && sense.click && inside(b->pos)) r.secondary_clicked = true;
        continue;
      }
      if (b->button != PointerButton::primary) continue;
      if (b->pressed) {
        if (!inside(b->pos)) continue;
        pressed_here = true;
        pressed_id_ = id;
        press_pos_ = b->pos;
        dragging_ = false;
        if (sense.focusable) {
          request_focus(id);
          // Has to follow request_focus, which clears this flag when the focus changes.
          focus_from_pointer_ = true;
        }
        // Measured from the frame of the last completed click to this press: after a click at 2.0
        // s, a press at 2.25 s counts and one at 2.4 s does not. It is reported on the press,
        // before the second click completes.
        if (sense.click && last_click_id_ == id && input_.time - last_click_time_ <= kDoubleClickSeconds)
          r.double_clicked = true;
      } else if (pressed_here) {
        // A release that ends a drag is not a click, even if the pointer is back over the widget.
        if (dragging_) {
          r.drag_stopped = true;
        } else if (sense.click && inside(b->pos)) {
          r.pointer_clicked = true;
        }
        pressed_here = false;
        pressed_id_.reset();
        dragging_ = false;
      }
      last = b->pos;
    }
    r.dragged = pressed_here && dragging_;
    if (!r.dragged && !r.drag_stopped) r.drag_delta = {};
  }

  // Enter clicks the focused control, and so does Space once the keyboard
  // moved there; a control the pointer clicked leaves Space to the program
  // (its transport key), and a text field types it.
  if (enabled && sense.click && !sense.text && focus_ == id) {
    // Enter is tried first, and if it is found a Space press stays unconsumed. Both must come
    // without modifiers.
    if (consume_key({}, Key::enter) || (!focus_from_pointer_ && consume_key({}, Key::space))) r.keyboard_clicked = true;
  }
  r.clicked = r.pointer_clicked || r.keyboard_clicked;
  r.has_focus = focus_ == id;
  // end_pass saves the focus before moving it, so after Tab from A to B the next frame reports B
  // as gained and A as lost.
  r.gained_focus = r.has_focus && focus_last_frame_ != id;
  r.lost_focus = !r.has_focus && focus_last_frame_ == id;

  // Recording a click in a discarded pass would make the shown pass, replaying the same press at
  // the same time, take it for a double click.
  if (!will_discard()) {
    if (r.pointer_clicked) {
      last_click_id_ = id;
      last_click_time_ = input_.time;
    }
    if (r.clicked) access_event(AccessEventKind::clicked, id);
    if (r.gained_focus) access_event(AccessEventKind::focus_gained, id);
  }
  responses_.push_back({id, r});
  return r;
}

Painter Context::layer_painter(Layer layer) { return Painter(*this, layer, input_.screen); }

void Context::announce(AccessNode node) { access_.nodes.push_back(std::move(node)); }

void Context::request_repaint_after(double seconds) {
  // The shortest wait wins: requests for 0.5 and 0.1 seconds leave 0.1. It is cleared in each
  // begin_pass, so an animating widget has to ask again every time.
  repaint_after_ = repaint_after_ ? std::min(*repaint_after_, seconds) : seconds;
}

TextureHandle Context::load_texture(std::string name, ColorImage image) {
  return textures_->load(std::move(name), std::move(image));
}

}  // namespace qz::window
