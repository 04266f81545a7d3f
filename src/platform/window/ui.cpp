/*
 * Places widgets at a moving cursor and draws them in the same call. A typical widget measures its
 * text, takes a rectangle, which moves the cursor and grows the used area, asks the context for
 * the response, then paints and announces itself. Containers run the caller's function on an inner
 * region and read back the extent it used. Edit state, scroll offsets and popup sizes last between
 * frames in the context's memory, under ids derived from the widget's. The panels cut one shared
 * rectangle, so the central panel has to come after the others.
 */
#include "platform/window/ui.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "platform/window/context_toolkit.hpp"

namespace qz::window {

// The cursor and the used area both start at the rectangle's top left, so a region without widgets
// reports a size of 0 by 0, which scope relies on.
Ui::Ui(Context& ctx, Layer layer, Id id, Rect max_rect)
    : ctx_(&ctx),
      layer_(layer),
      id_(id),
      max_rect_(max_rect),
      painter_(ctx, layer, max_rect),
      cursor_(max_rect.min),
      used_{max_rect.min, max_rect.min} {}

Vec2 Ui::item_spacing() const { return item_spacing_.value_or(ctx_->style()->spacing.item_spacing); }

// Grows the used area to cover the rectangle and puts the cursor one gap past it. The gap itself
// is not counted as used: in a column with a gap of 4, a rectangle ending at y 30 moves the cursor
// to 34 while the used area ends at 30.
void Ui::advance(Rect rect) {
  used_.max.x = std::max(used_.max.x, rect.max.x);
  used_.max.y = std::max(used_.max.y, rect.max.y);
  const Vec2 gap = item_spacing();
  if (horizontal_) {
    cursor_.x = rect.max.x + gap.x;
    row_height_ = std::max(row_height_, rect.height());
  } else {
    cursor_.y = rect.max.y + gap.y;
  }
}

Rect Ui::allocate_rect(Vec2 size) {
  const Rect r = Rect::from_min_size(cursor_, size);
  advance(r);
  return r;
}

Response Ui::interact(Rect rect, Id id, Sense sense) {
  return ctx_->interact(rect, painter_.clip_rect(), id, sense, layer_, enabled_);
}

Response Ui::allocate_response(Vec2 size, Sense sense, Id id) { return interact(allocate_rect(size), id, sense); }

// Moves the cursor alone. The used area grows when the next widget is placed, so space added at
// the end of a region does not count towards its size.
void Ui::add_space(float amount) {
  if (horizontal_)
    cursor_.x += amount;
  else
    cursor_.y += amount;
}

// The layout direction is not handed down: a child made inside a row stacks its widgets top to
// bottom unless the caller changes that.
Ui Ui::child(Rect rect, std::string_view text) {
  Ui c(*ctx_, layer_, id_.with(text), rect);
  c.painter_ = painter_.with_clip_rect(rect);
  c.enabled_ = enabled_;
  c.menu_scope_ = menu_scope_;
  c.item_spacing_ = item_spacing_;
  // The list's nodes are shared and read-only. A later set_data on the child puts a new head on
  // the child's own list and leaves this region's values as they were.
  c.data_ = data_;
  return c;
}

void Ui::scope(std::string_view text, const std::function<void(Ui&)>& add) {
  Ui inner = child({cursor_, max_rect_.max}, text);
  add(inner);
  // A scope that placed nothing takes no room, not even the item gap that advance would add.
  if (inner.used_.width() > 0 || inner.used_.height() > 0) advance(inner.used_);
}

void Ui::horizontal(const std::function<void(Ui&)>& add) {
  Ui row = child({cursor_, max_rect_.max}, "horizontal");
  // The row's height on the page goes into its id in steps of 1/64 point, so equal buttons in two
  // rows of one region get different ids. A row at y 10.5 uses 672.
  row.id_ = id_.with("horizontal").with(static_cast<std::uint64_t>(cursor_.y * 64));
  row.horizontal_ = true;
  add(row);
  advance(row.used_);
}

// The order of the tests decides the look: a disabled or hover-only response is noninteractive
// whatever else is set, a click or drag wins over hovering, and keyboard focus looks like
// hovering.
WidgetState Ui::state_of(const Response& r) const {
  if (!r.enabled || !(r.sense.click || r.sense.drag)) return WidgetState::noninteractive;
  if (r.dragged || r.clicked) return WidgetState::active;
  if (r.hovered || r.has_focus) return WidgetState::hovered;
  return WidgetState::inactive;
}

Response Ui::label(std::string_view text) {
  const Style& s = *ctx_->style();
  auto g = ctx_->layout(std::string(text), s.font(TextStyle::body),
                        s.visuals.widget(WidgetState::noninteractive).fg_stroke.color,
                        horizontal_ ? 0.0f : available_width());
  const Id id = id_.with("label").with(text);
  Response r = allocate_response(g->size, Sense::hover(), id);
  painter_.galley(r.rect.min, std::move(g));
  ctx_->announce({id, id_, Role::label, enabled_, std::string(text), {}, {}, {}});
  return r;
}

Response Ui::button(std::string_view text) {
  const Style& s = *ctx_->style();
  const Vec2 pad = s.spacing.button_padding;
  // The text is laid out transparent because its colour depends on the response, which in turn
  // needs the text's size. The painter gets the real colour further down.
  auto g = ctx_->layout(std::string(text), s.font(TextStyle::button), kTransparent);
  const Vec2 size{g->size.x + 2 * pad.x, std::max(g->size.y + 2 * pad.y, s.spacing.interact_height)};
  // The text is the id, so buttons of one region need different texts to be told apart.
  const Id id = id_.with(text);
  Response r = allocate_response(size, Sense::click_only(), id);
  const WidgetVisuals& v = s.visuals.widget(state_of(r));
  // Only the painted frame grows with the state. The allocated rectangle stays the same, so
  // neighbours do not shift when the button is hovered.
  const Rect frame = r.rect.expand(v.expansion);
  painter_.rect(frame, CornerRadius::same(v.rounding), v.weak_bg_fill, v.bg_stroke);
  if (r.has_focus)
    painter_.rect(frame, CornerRadius::same(v.rounding), kTransparent, s.visuals.selection_stroke, StrokeKind::outside);
  const Vec2 at{r.rect.center().x - g->size.x * 0.5f, r.rect.center().y - g->size.y * 0.5f};
  painter_.galley(at, std::move(g), v.fg_stroke.color);
  ctx_->announce({id, id_, Role::button, enabled_, std::string(text), {}, {}, {}});
  return r;
}

Response Ui::selectable(bool selected, std::string_view text) {
  const Style& s = *ctx_->style();
  const Vec2 pad = s.spacing.button_padding;
  auto g = ctx_->layout(std::string(text), s.font(TextStyle::button), kTransparent);
  // In a column the row spans the free width, so a click beside the text counts too, but it does
  // not get narrower than its padded text. In a horizontal region it fits the text.
  const float width = horizontal_ ? g->size.x + 2 * pad.x : std::max(available_width(), g->size.x + 2 * pad.x);
  const Id id = id_.with(text);
  Response r =
      allocate_response({width, std::max(g->size.y + 2 * pad.y, s.spacing.interact_height)}, Sense::click_only(), id);
  const WidgetState st = state_of(r);
  const WidgetVisuals& v = s.visuals.widget(st);
  // Selection wins over hovering, so a selected row looks the same with or without the pointer on
  // it.
  if (selected)
    painter_.rect_filled(r.rect, v.rounding, s.visuals.selection_fill);
  else if (st == WidgetState::hovered || st == WidgetState::active)
    painter_.rect(r.rect, CornerRadius::same(v.rounding), v.weak_bg_fill, v.bg_stroke);
  const Vec2 at{r.rect.min.x + pad.x, r.rect.center().y - g->size.y * 0.5f};
  painter_.galley(at, std::move(g), selected ? s.visuals.selection_stroke.color : v.fg_stroke.color);
  ctx_->announce({id, id_, Role::list_item, enabled_, std::string(text), selected, {}, {}});
  return r;
}

void Ui::separator() {
  const Style& s = *ctx_->style();
  const float space = item_spacing().y;
  const Stroke stroke = s.visuals.widget(WidgetState::noninteractive).bg_stroke;
  // In a row the line is upright and as tall as the tallest widget placed so far, or the interact
  // height if that is more. The line's box is one spacing thick and comes on top of the gaps that
  // advance adds around it.
  if (horizontal_) {
    const Rect r = allocate_rect({space, std::max(row_height_, s.spacing.interact_height)});
    painter_.line_segment({r.center().x, r.min.y}, {r.center().x, r.max.y}, stroke);
  } else {
    const Rect r = allocate_rect({available_width(), space});
    painter_.line_segment({r.min.x, r.center().y}, {r.max.x, r.center().y}, stroke);
  }
}

Response Ui::text_edit(std::string_view id_text, std::string& text, float width) {
  return text_edit(id_text, text, TextEditOptions{width, {}, {}, {}, {}});
}

namespace {

// What a text field remembers between frames: the cursor and the far end of
// the selection (byte offsets on character boundaries), the horizontal
// scroll, and the texts its own undo and redo go back to.
struct TextEditState {
  std::size_t cursor = 0;
  std::size_t anchor = 0;
  float scroll = 0;
  // Whole texts, oldest first; the last one is the next to be restored.
  std::vector<std::string> undo;
  std::vector<std::string> redo;
};

// Undo steps a field keeps while it is edited.
constexpr std::size_t kTextEditUndoSteps = 64;

// UTF-8 bytes after a character's first have the form 10xxxxxx. In C3 A9, one character, the
// second byte gives A9 & C0 = 80.
bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// For a one-byte character followed by a two-byte one, going back from 3 passes the continuation
// byte at 2 and stops at 1.
std::size_t previous_boundary(const std::string& t, std::size_t i) {
  if (i == 0) return 0;
  --i;
  while (i > 0 && continuation(t[i])) --i;
  return i;
}

std::size_t next_boundary(const std::string& t, std::size_t i) {
  if (i >= t.size()) return t.size();
  ++i;
  while (i < t.size() && continuation(t[i])) ++i;
  return i;
}

std::size_t on_boundary(const std::string& t, std::size_t i) {
  i = std::min(i, t.size());
  while (i > 0 && i < t.size() && continuation(t[i])) --i;
  return i;
}

// Typed text without control characters (a pasted line break included).
std::string printable(std::string_view typed) {
  std::string out;
  for (const char c : typed) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass, so multi-byte characters stay whole.
    if (u >= 0x20 && u != 0x7F) out.push_back(c);
  }
  return out;
}

// Edits a text and a state that it refers to but does not own, so both must outlive it. Equal
// cursor and anchor mean no selection. Insert, erase and cut call remember before they touch the
// text, so undo finds the text as it was.
class TextEditing {
 public:
  // The caller owns the text and may have changed it since the last frame, so the stored offsets
  // are first brought back inside it and onto character boundaries.
  TextEditing(std::string& text, TextEditState& state) : text_(text), st_(state) {
    st_.cursor = on_boundary(text_, st_.cursor);
    st_.anchor = on_boundary(text_, st_.anchor);
  }

  [[nodiscard]] bool selected() const { return st_.cursor != st_.anchor; }
  [[nodiscard]] std::size_t from() const { return std::min(st_.cursor, st_.anchor); }
  [[nodiscard]] std::size_t to() const { return std::max(st_.cursor, st_.anchor); }

  void insert(std::string_view typed) {
    const std::string clean = printable(typed);
    // Returning before remember means that input made of control characters alone neither uses an
    // undo step nor deletes the selection.
    if (clean.empty()) return;
    remember();
    erase_selection();
    text_.insert(st_.cursor, clean);
    st_.cursor += clean.size();
    st_.anchor = st_.cursor;
  }
  void erase(bool forward) {
    if (!selected()) {
      if (forward && st_.cursor >= text_.size()) return;
      if (!forward && st_.cursor == 0) return;
      // Selecting the neighbouring character lets one path delete both a selection and a single
      // character. The returns above keep a key press at the text's edge from adding an undo step.
      st_.anchor = forward ? next_boundary(text_, st_.cursor) : previous_boundary(text_, st_.cursor);
    }
    remember();
    erase_selection();
  }
  void move_to(std::size_t at, bool extend) {
    st_.cursor = on_boundary(text_, at);
    if (!extend) st_.anchor = st_.cursor;
  }
  void step(bool right, bool extend) {
    // A plain arrow closes the selection at its edge on that side and goes no further: with bytes
    // 2 to 5 selected, right ends at 5 and left at 2.
    if (selected() && !extend) {
      move_to(right ? to() : from(), false);
      return;
    }
    move_to(right ? next_boundary(text_, st_.cursor) : previous_boundary(text_, st_.cursor), extend);
  }
  void select_all() {
    st_.anchor = 0;
    st_.cursor = text_.size();
  }
  [[nodiscard]] std::string selection() const { return text_.substr(from(), to() - from()); }
  void cut() {
    if (!selected()) return;
    remember();
    erase_selection();
  }
  // Serves both directions by swapping the stacks: the current text goes onto one and the last
  // text of the other takes its place. The stacks hold no cursor positions, so the cursor goes to
  // the end.
  void undo(bool redo) {
    auto& back = redo ? st_.redo : st_.undo;
    auto& forth = redo ? st_.undo : st_.redo;
    if (back.empty()) return;
    forth.push_back(text_);
    text_ = std::move(back.back());
    back.pop_back();
    select_end();
  }

 private:
  void remember() {
    // Undo and redo move one text from stack to stack, so their total does not grow there and
    // testing for equality is enough to keep the limit.
    if (st_.undo.size() == kTextEditUndoSteps) st_.undo.erase(st_.undo.begin());
    st_.undo.push_back(text_);
    // The redo texts followed from the text before this edit and no longer fit after it.
    st_.redo.clear();
  }
  void erase_selection() {
    const std::size_t f = from();
    text_.erase(f, to() - f);
    st_.cursor = st_.anchor = f;
  }
  void select_end() { st_.cursor = st_.anchor = text_.size(); }

  std::string& text_;
  TextEditState& st_;
};

// The byte offset of the character boundary nearest to `x` points from the
// text's start.
std::size_t offset_at(Context& ctx, const std::string& text, const FontId& font, float x) {
  std::size_t best = 0;
  float best_distance = std::abs(x);
  // Measures ever longer prefixes. With boundaries at 0, 8 and 16 points and x at 11, the
  // distances are 11, 3 and 5, so the one at 8 wins.
  for (std::size_t i = next_boundary(text, 0); i <= text.size() && !text.empty(); i = next_boundary(text, i)) {
    const float w = ctx.layout(text.substr(0, i), font, kTransparent)->size.x;
    if (std::abs(w - x) < best_distance) {
      best_distance = std::abs(w - x);
      best = i;
    }
    // next_boundary stays at the text's size once it gets there, so for a text that is not empty
    // this break is what ends the loop.
    if (w > x || i == text.size()) break;
  }
  return best;
}

}  // namespace

// Runs one frame of the field: loads the state, applies the pointer and then the keys to a working
// copy, scrolls to the cursor, paints, and stores text and state if the pass is shown.
Response Ui::text_edit(std::string_view id_text, std::string& text, const TextEditOptions& options) {
  const Style& s = *ctx_->style();
  const Visuals& v = s.visuals;
  const FontId& font = options.font ? *options.font : s.font(TextStyle::body);
  const float width = options.width;
  const Id id = id_.with(id_text);
  const Id state_id = id.with("edit-state");
  // A fixed sample gives the height, so the field keeps its size whatever the text holds, even
  // when it is empty.
  auto g = ctx_->layout("Ag", font, kTransparent);
  const Vec2 pad = s.spacing.button_padding;
  Response r = allocate_response({width, g->size.y + 2 * pad.y}, Sense::text_field(), id);
  const Rect inner{{r.rect.min.x + pad.x, r.rect.min.y + pad.y}, {r.rect.max.x - pad.x, r.rect.max.y - pad.y}};
  TextEditState st =
      ctx_->memory_read([&](const Memory& m) { return m.get_temp<TextEditState>(state_id); }).value_or(TextEditState{});
  // A discarded pass edits a copy, so the shown pass applies each event once.
  std::string working = text;
  const std::string before = text;
  TextEditing edit(working, st);
  // Focus given by the keyboard or the program types at the end.
  if (r.gained_focus && ctx_->pressed_id() != id && !r.pointer_clicked) edit.move_to(working.size(), false);
  // Moves to the next or previous widget are let through, so the keyboard can still leave the
  // field.
  if (r.has_focus && enabled_) {
    // The arrows move the cursor, not the focus.
    if (const auto move = ctx_->focus_move();
        move && *move != FocusDirection::next && *move != FocusDirection::previous)
      ctx_->cancel_focus_move();
    // Undoes padding and scroll: with the inner edge at 20 and a scroll of 30, a pointer at 50 is
    // 60 points into the text.
    const auto x_in_text = [&](float x) { return x - inner.min.x + st.scroll; };
    // A press places the cursor, a drag from it selects, a double click selects all.
    for (const InputEvent& e : ctx_->input().events)
      if (const auto* b = std::get_if<PointerButtonEvent>(&e);
          b && b->pressed && b->button == PointerButton::primary && r.rect.contains(b->pos))
        edit.move_to(offset_at(*ctx_, working, font, x_in_text(b->pos.x)), false);
    // The frame in which the drag ends counts too, so the selection reaches the point of release.
    if ((r.dragged || r.drag_stopped) && ctx_->pointer_pos())
      edit.move_to(offset_at(*ctx_, working, font, x_in_text(ctx_->pointer_pos()->x)), true);
    // This has to follow the press handling, which has just collapsed the selection to the place
    // of the second press.
    if (r.double_clicked) edit.select_all();
    const auto& events = ctx_->input().events;
    for (std::size_t i = 0; i < events.size(); ++i) {
      if (ctx_->event_consumed(i)) continue;
      if (const auto* t = std::get_if<TextEvent>(&events[i])) {
        edit.insert(t->text);
        ctx_->consume_event(i);
        continue;
      }
      const auto* k = std::get_if<KeyEvent>(&events[i]);
      if (!k || !k->pressed) continue;
      const bool command = k->modifiers.ctrl || k->modifiers.command;
      const bool shift = k->modifiers.shift;
      // Keys left untaken stay available to other code. The letters below count as taken with ctrl
      // or command held; without it, typed letters arrive as text events.
      bool taken = true;
      switch (k->key) {
        case Key::backspace: edit.erase(false); break;
        case Key::del: edit.erase(true); break;
        case Key::arrow_left: edit.step(false, shift); break;
        case Key::arrow_right: edit.step(true, shift); break;
        case Key::home: edit.move_to(0, shift); break;
        case Key::end: edit.move_to(working.size(), shift); break;
        case Key::a:
          taken = command;
          if (command) edit.select_all();
          break;
        case Key::c:
          taken = command;
          // With nothing selected the shortcut is still taken, but the clipboard keeps what it
          // had.
          if (command && edit.selected()) ImGui::SetClipboardText(edit.selection().c_str());
          break;
        case Key::x:
          taken = command;
          if (command && edit.selected()) {
            // The copy comes first because cut erases the selection it reads.
            ImGui::SetClipboardText(edit.selection().c_str());
            edit.cut();
          }
          break;
        case Key::v:
          taken = command;
          if (command)
            if (const char* pasted = ImGui::GetClipboardText()) edit.insert(pasted);
          break;
        case Key::z:
          taken = command;
          // Shift turns undo into redo, so this key with shift does the same as Y.
          if (command) edit.undo(shift);
          break;
        case Key::y:
          taken = command;
          if (command) edit.undo(true);
          break;
        default: taken = false; break;
      }
      if (taken) ctx_->consume_event(i);
    }
  }
  // A field without focus drops its selection but keeps its cursor and scroll.
  if (!r.has_focus) st.anchor = st.cursor;

  // The cursor stays in view: the text scrolls under the field.
  const float cursor_x = ctx_->layout(working.substr(0, st.cursor), font, kTransparent)->size.x;
  const float text_w = ctx_->layout(working, font, kTransparent)->size.x;
  // Padding can be wider than a narrow field; the lower limit keeps the scroll sums working with a
  // positive width.
  const float room = std::max(1.0f, inner.width());
  // With room for 100 points, a cursor at 130 moves the scroll from 0 to 30; going back to 10 then
  // moves it to 10.
  if (cursor_x - st.scroll > room) st.scroll = cursor_x - room;
  if (cursor_x < st.scroll) st.scroll = cursor_x;
  // Pulls the text back after a deletion. The extra point leaves space for the cursor line at the
  // end: a text of 120 in a room of 100 scrolls by 21 at most.
  st.scroll = std::clamp(st.scroll, 0.0f, std::max(0.0f, text_w - room + 1));

  const Color32 colour = options.color ? *options.color : v.widget(WidgetState::inactive).fg_stroke.color;
  painter_.rect_filled(r.rect, v.widget(WidgetState::inactive).rounding, v.extreme_bg_color);
  const Painter clipped = painter_.with_clip_rect(inner.expand(1));
  const Vec2 origin{inner.min.x - st.scroll, inner.min.y};
  if (working.empty() && !options.hint.empty()) {
    const Color32 weak = v.weak_text_color ? *v.weak_text_color : Color32{colour.r, colour.g, colour.b, 128};
    clipped.galley(origin, ctx_->layout(std::string(options.hint), font, weak));
  }
  if (r.has_focus && edit.selected()) {
    const float a = ctx_->layout(working.substr(0, edit.from()), font, kTransparent)->size.x;
    const float b = ctx_->layout(working.substr(0, edit.to()), font, kTransparent)->size.x;
    clipped.rect_filled({{origin.x + a, inner.min.y}, {origin.x + b, inner.max.y}}, 0, v.selection_fill);
  }
  if (!working.empty()) clipped.galley(origin, ctx_->layout(working, font, colour));
  if (r.has_focus && enabled_)
    clipped.line_segment({origin.x + cursor_x, inner.min.y}, {origin.x + cursor_x, inner.max.y}, v.text_cursor);

  // The text and state are moved from here, so this has to stay below all the painting that reads
  // them.
  if (!ctx_->will_discard()) {
    text = std::move(working);
    ctx_->memory_write([&](Memory& m) { m.insert_temp(state_id, std::move(st)); });
  }
  // A discarded pass has not assigned the text, so it still equals the earlier one and no change
  // is reported.
  r.changed = text != before;
  if (r.changed && !ctx_->will_discard()) ctx_->access_event(AccessEventKind::value_changed, id);
  ctx_->announce(
      {id, id_, Role::text_edit, enabled_, std::string(options.label.empty() ? id_text : options.label), {}, {}, text});
  return r;
}

// Lays the content out at its full height, shifted up by the offset, in a child clipped to the
// visible part. The content's height is known once add has run, so sizing and clamping use the
// height stored by the last frame.
void Ui::scroll_area(std::string_view id_text, float max_height, const std::function<void(Ui&)>& add) {
  const Id id = id_.with(id_text);
  const Id offset_id = id.with("scroll-offset");
  const Id content_id = id.with("content-height");
  float offset = ctx_->memory_read([&](const Memory& m) { return m.get_temp<float>(offset_id).value_or(0.0f); });
  const float content =
      ctx_->memory_read([&](const Memory& m) { return m.get_temp<float>(content_id).value_or(0.0f); });
  const float height = std::min(max_height, std::max(content, 0.0f));
  // Without a stored height the area takes max_height. Later, content of 50 under a limit of 200
  // takes 50.
  const Rect outer = allocate_rect({available_width(), height > 0 ? height : max_height});
  const Response hover = interact(outer, id, Sense::hover());
  if (hover.hovered)
    for (const InputEvent& e : ctx_->input().events)
      if (const auto* w = std::get_if<WheelEvent>(&e)) offset -= w->delta.y;
  // Content of 500 in an area of 200 allows offsets from 0 to 300, and content that has shrunk
  // pulls the offset back.
  offset = std::clamp(offset, 0.0f, std::max(0.0f, content - outer.height()));
  Ui inner = child(outer, id_text);
  inner.id_ = id;
  inner.cursor_ = {outer.min.x, outer.min.y - offset};
  // The used area must start at the shifted cursor. If it began at the outer top, content of 500
  // scrolled by 100 would measure as 400.
  inner.used_ = {inner.cursor_, inner.cursor_};
  add(inner);
  const float measured = inner.used_.height();
  if (measured > outer.height()) {
    const float bar = ctx_->style()->spacing.scroll_bar_width;
    // For an area of 200 and content of 500 the bar is 80 high and has 120 to travel, so an offset
    // of 150 out of 300 puts it 60 down.
    const float h = outer.height() * outer.height() / measured;
    const float y = outer.min.y + (outer.height() - h) * (offset / std::max(1.0f, measured - outer.height()));
    painter_.rect_filled({{outer.max.x - bar, y}, {outer.max.x, y + h}}, bar * 0.5f,
                         ctx_->style()->visuals.widget(WidgetState::inactive).bg_fill);
  }
  ctx_->memory_write([&](Memory& m) {
    m.insert_temp(offset_id, offset);
    m.insert_temp(content_id, measured);
  });
}

Response Ui::image(const TextureHandle& texture, Vec2 size) {
  // Setting a new image keeps the texture's id, so the widget's id stays the same as well.
  const Id id = id_.with("image").with(texture.id().value());
  Response r = allocate_response(size, Sense::hover(), id);
  painter_.image(texture.id(), r.rect, {{0, 0}, {1, 1}}, kWhite);
  ctx_->announce({id, id_, Role::image, enabled_, std::string(texture.name()), {}, {}, {}});
  return r;
}

// Paints in the tooltip layer and allocates nothing, so the region's layout does not move when the
// tooltip appears.
void Ui::tooltip(const Response& over, std::string_view text) {
  if (!over.hovered || !ctx_->pointer_pos()) return;
  const Style& s = *ctx_->style();
  auto g = ctx_->layout(std::string(text), s.font(TextStyle::body),
                        s.visuals.widget(WidgetState::inactive).fg_stroke.color, 320.0f);
  // Beside the pointer, on whichever side keeps it inside the window.
  const Vec2 size = g->size + Vec2{8, 8};
  const Vec2 pointer = *ctx_->pointer_pos();
  const Rect screen = ctx_->screen_rect();
  Vec2 p = pointer + Vec2{16, 16};
  if (p.x + size.x > screen.max.x) p.x = std::max(screen.min.x, screen.max.x - size.x);
  // Flips above the pointer, since sliding up could cover it. In a window 600 high, a box of 30 at
  // pointer y 580 would end at 626, so it starts at 542.
  if (p.y + size.y > screen.max.y) p.y = std::max(screen.min.y, pointer.y - 8 - size.y);
  const Rect r = Rect::from_min_size(p, size);
  Painter top = ctx_->layer_painter(Layer::tooltip);
  top.rect(r, CornerRadius::same(s.visuals.menu_rounding), s.visuals.window_fill,
           s.visuals.widget(WidgetState::noninteractive).bg_stroke);
  top.galley(p + Vec2{4, 4}, std::move(g));
  ctx_->note_layer_rect(Layer::tooltip, r);
}

// Returns true in frames where the popup is open and add has run. The background must be painted
// before the content whose size it needs, so it uses the size stored by the last frame.
bool Ui::popup_below(const Response& anchor, Id id, const std::function<void(Ui&)>& add) {
  if (!ctx_->is_popup_open(id)) return false;
  const Style& s = *ctx_->style();
  const Id size_id = id.with("popup-size");
  // A zero size means that none is stored yet: no background is painted then, and a press outside
  // does not close the popup.
  const Vec2 last = ctx_->memory_read([&](const Memory& m) { return m.get_temp<Vec2>(size_id).value_or(Vec2{}); });
  const Vec2 at{anchor.rect.min.x, anchor.rect.max.y + 2.0f};
  const Vec2 margin = s.spacing.window_margin;
  const Rect last_rect = Rect::from_min_size(at, last);
  // A press outside the popup and its anchor closes it (not in the frame it opened).
  bool close = false;
  for (const InputEvent& e : ctx_->input().events)
    if (const auto* b = std::get_if<PointerButtonEvent>(&e);
        b && b->pressed && !last_rect.contains(b->pos) && !anchor.rect.contains(b->pos))
      close = last.x > 0;
  if (ctx_->consume_key({}, Key::escape)) close = true;
  if (close) {
    ctx_->close_popup();
    return false;
  }
  Painter top = ctx_->layer_painter(Layer::foreground);
  if (last.x > 0)
    top.rect(last_rect, CornerRadius::same(s.visuals.menu_rounding), s.visuals.window_fill,
             s.visuals.widget(WidgetState::noninteractive).bg_stroke);
  // Built directly and not through child, so the popup does not inherit this region's enabled
  // flag, spacing, menu scope or data.
  Ui inner(*ctx_, Layer::foreground, id, {at + margin, ctx_->screen_rect().max});
  add(inner);
  // The popup is at least as wide as its anchor. An anchor of 120, content of 80 by 60 and a
  // margin of 6 give 132 by 72.
  const Vec2 size = Vec2{std::max(anchor.rect.width(), inner.used_.width()), inner.used_.height()} + margin * 2.0f;
  ctx_->note_layer_rect(Layer::foreground, Rect::from_min_size(at, size));
  ctx_->memory_write([&](Memory& m) { m.insert_temp(size_id, size); });
  return true;
}

// Takes its strip from the shared space through the reference, so the order of calls decides which
// panel lies outside. With 30 points left and a height of 40 the panel gets 30, and the space ends
// up empty rather than inverted.
void top_panel(Context& ctx, std::string_view id_text, float height, const std::function<void(Ui&)>& add) {
  Rect& space = ctx.panel_space();
  const Rect r{space.min, {space.max.x, std::min(space.max.y, space.min.y + height)}};
  space.min.y = r.max.y;
  ctx.layer_painter(Layer::background).rect_filled(r, 0, ctx.style()->visuals.panel_fill);
  Ui ui(ctx, Layer::background, Id::make(id_text), r);
  ctx.announce({ui.id(), {}, Role::panel, true, std::string(id_text), {}, {}, {}});
  add(ui);
}

// The mirror of top_panel: the strip's top is held at or below the space's top, and the space then
// ends where the strip begins.
void bottom_panel(Context& ctx, std::string_view id_text, float height, const std::function<void(Ui&)>& add) {
  Rect& space = ctx.panel_space();
  const Rect r{{space.min.x, std::max(space.min.y, space.max.y - height)}, space.max};
  space.max.y = r.min.y;
  ctx.layer_painter(Layer::background).rect_filled(r, 0, ctx.style()->visuals.panel_fill);
  Ui ui(ctx, Layer::background, Id::make(id_text), r);
  ctx.announce({ui.id(), {}, Role::panel, true, std::string(id_text), {}, {}, {}});
  add(ui);
}

void central_panel(Context& ctx, const std::function<void(Ui&)>& add) {
  // A copy, so the shared space is not reduced. A panel added afterwards would be cut from the
  // area filled here.
  const Rect r = ctx.panel_space();
  ctx.layer_painter(Layer::background).rect_filled(r, 0, ctx.style()->visuals.panel_fill);
  Ui ui(ctx, Layer::background, Id::make("central-panel"), r);
  ctx.announce({ui.id(), {}, Role::panel, true, "central-panel", {}, {}, {}});
  add(ui);
}

}  // namespace qz::window
