#include "platform/window/ui.hpp"

#include <algorithm>

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "platform/window/context_toolkit.hpp"

namespace qz::window {

Ui::Ui(Context& ctx, Layer layer, Id id, Rect max_rect)
    : ctx_(&ctx), layer_(layer), id_(id), max_rect_(max_rect), painter_(ctx, layer, max_rect), cursor_(max_rect.min),
      used_{max_rect.min, max_rect.min} {}

Vec2 Ui::item_spacing() const { return item_spacing_.value_or(ctx_->style()->spacing.item_spacing); }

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

void Ui::add_space(float amount) {
  if (horizontal_) cursor_.x += amount;
  else cursor_.y += amount;
}

Ui Ui::child(Rect rect, std::string_view text) {
  Ui c(*ctx_, layer_, id_.with(text), rect);
  c.painter_ = painter_.with_clip_rect(rect);
  c.enabled_ = enabled_;
  c.menu_scope_ = menu_scope_;
  c.item_spacing_ = item_spacing_;
  c.data_ = data_;
  return c;
}

void Ui::scope(std::string_view text, const std::function<void(Ui&)>& add) {
  Ui inner = child({cursor_, max_rect_.max}, text);
  add(inner);
  if (inner.used_.width() > 0 || inner.used_.height() > 0) advance(inner.used_);
}

void Ui::horizontal(const std::function<void(Ui&)>& add) {
  Ui row = child({cursor_, max_rect_.max}, "horizontal");
  row.id_ = id_.with("horizontal").with(static_cast<std::uint64_t>(cursor_.y * 64));
  row.horizontal_ = true;
  add(row);
  advance(row.used_);
}

WidgetState Ui::state_of(const Response& r) const {
  if (!r.enabled || !(r.sense.click || r.sense.drag)) return WidgetState::noninteractive;
  if (r.dragged || r.clicked) return WidgetState::active;
  if (r.hovered || r.has_focus) return WidgetState::hovered;
  return WidgetState::inactive;
}

Response Ui::label(std::string_view text) {
  const Style& s = *ctx_->style();
  auto g = ctx_->layout(std::string(text), s.font(TextStyle::body), s.visuals.widget(WidgetState::noninteractive).fg_stroke.color,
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
  auto g = ctx_->layout(std::string(text), s.font(TextStyle::button), kTransparent);
  const Vec2 size{g->size.x + 2 * pad.x, std::max(g->size.y + 2 * pad.y, s.spacing.interact_height)};
  const Id id = id_.with(text);
  Response r = allocate_response(size, Sense::click_only(), id);
  const WidgetVisuals& v = s.visuals.widget(state_of(r));
  const Rect frame = r.rect.expand(v.expansion);
  painter_.rect(frame, CornerRadius::same(v.rounding), v.weak_bg_fill, v.bg_stroke);
  if (r.has_focus) painter_.rect(frame, CornerRadius::same(v.rounding), kTransparent, s.visuals.selection_stroke, StrokeKind::outside);
  const Vec2 at{r.rect.center().x - g->size.x * 0.5f, r.rect.center().y - g->size.y * 0.5f};
  painter_.galley(at, std::move(g), v.fg_stroke.color);
  ctx_->announce({id, id_, Role::button, enabled_, std::string(text), {}, {}, {}});
  return r;
}

Response Ui::selectable(bool selected, std::string_view text) {
  const Style& s = *ctx_->style();
  const Vec2 pad = s.spacing.button_padding;
  auto g = ctx_->layout(std::string(text), s.font(TextStyle::button), kTransparent);
  const float width = horizontal_ ? g->size.x + 2 * pad.x : std::max(available_width(), g->size.x + 2 * pad.x);
  const Id id = id_.with(text);
  Response r = allocate_response({width, std::max(g->size.y + 2 * pad.y, s.spacing.interact_height)}, Sense::click_only(), id);
  const WidgetState st = state_of(r);
  const WidgetVisuals& v = s.visuals.widget(st);
  if (selected) painter_.rect_filled(r.rect, v.rounding, s.visuals.selection_fill);
  else if (st == WidgetState::hovered || st == WidgetState::active) painter_.rect(r.rect, CornerRadius::same(v.rounding), v.weak_bg_fill, v.bg_stroke);
  const Vec2 at{r.rect.min.x + pad.x, r.rect.center().y - g->size.y * 0.5f};
  painter_.galley(at, std::move(g),
                  selected ? s.visuals.selection_stroke.color : v.fg_stroke.color);
  ctx_->announce({id, id_, Role::list_item, enabled_, std::string(text), selected, {}, {}});
  return r;
}

void Ui::separator() {
  const Style& s = *ctx_->style();
  const float space = item_spacing().y;
  const Stroke stroke = s.visuals.widget(WidgetState::noninteractive).bg_stroke;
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

Response Ui::text_edit(std::string_view id_text, std::string& text, const TextEditOptions& options) {
  const Style& s = *ctx_->style();
  const FontId& font = options.font ? *options.font : s.font(TextStyle::body);
  const float width = options.width;
  const Id id = id_.with(id_text);
  auto g = ctx_->layout("Ag", font, kTransparent);
  Response r = allocate_response({width, g->size.y + 2 * s.spacing.button_padding.y}, Sense::click_only(), id);
  // The stock editor is ImGui's: placed on our rectangle, focused while ours is.
  Context::Toolkit& tk = ctx_->toolkit();
  float scale = 1;
  ImFont* f = tk.font_for(font, &scale);
  ImGui::PushFont(f);
  if (options.color) {
    const Color32 c = *options.color;
    const float a = c.a > 0 ? static_cast<float>(c.a) : 1.0f;
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(static_cast<float>(c.r) / a, static_cast<float>(c.g) / a,
                                                static_cast<float>(c.b) / a, static_cast<float>(c.a) / 255.0f));
  }
  ImGui::SetCursorScreenPos(im(r.rect.min));
  ImGui::SetNextItemWidth(width);
  ImGui::PushID(static_cast<int>(id.folded()));
  if (r.has_focus && ImGui::GetActiveID() != ImGui::GetID("##edit")) ImGui::SetKeyboardFocusHere();
  // An editor that lost our focus lets go before it runs, so its own copy
  // of the text is never written back over the caller's.
  if (!r.has_focus && ImGui::GetActiveID() == ImGui::GetID("##edit")) ImGui::ClearActiveID();
  const std::string before = text;
  const std::string hint(options.hint);
  ImGui::InputTextWithHint("##edit", hint.c_str(), &text, enabled_ ? 0 : ImGuiInputTextFlags_ReadOnly);
  if (!r.has_focus && ImGui::IsItemActive()) ImGui::ClearActiveID();
  ImGui::PopID();
  if (options.color) ImGui::PopStyleColor();
  ImGui::PopFont();
  r.changed = text != before;
  if (r.changed && !ctx_->will_discard()) ctx_->access_event(AccessEventKind::value_changed, id);
  ctx_->announce({id, id_, Role::text_edit, enabled_, std::string(options.label.empty() ? id_text : options.label), {}, {},
                  text});
  return r;
}

void Ui::scroll_area(std::string_view id_text, float max_height, const std::function<void(Ui&)>& add) {
  const Id id = id_.with(id_text);
  const Id offset_id = id.with("scroll-offset");
  const Id content_id = id.with("content-height");
  float offset = ctx_->memory_read([&](const Memory& m) { return m.get_temp<float>(offset_id).value_or(0.0f); });
  const float content = ctx_->memory_read([&](const Memory& m) { return m.get_temp<float>(content_id).value_or(0.0f); });
  const float height = std::min(max_height, std::max(content, 0.0f));
  const Rect outer = allocate_rect({available_width(), height > 0 ? height : max_height});
  const Response hover = interact(outer, id, Sense::hover());
  if (hover.hovered)
    for (const InputEvent& e : ctx_->input().events)
      if (const auto* w = std::get_if<WheelEvent>(&e)) offset -= w->delta.y;
  offset = std::clamp(offset, 0.0f, std::max(0.0f, content - outer.height()));
  Ui inner = child(outer, id_text);
  inner.id_ = id;
  inner.cursor_ = {outer.min.x, outer.min.y - offset};
  inner.used_ = {inner.cursor_, inner.cursor_};
  add(inner);
  const float measured = inner.used_.height();
  if (measured > outer.height()) {
    const float bar = ctx_->style()->spacing.scroll_bar_width;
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
  const Id id = id_.with("image").with(texture.id().value());
  Response r = allocate_response(size, Sense::hover(), id);
  painter_.image(texture.id(), r.rect, {{0, 0}, {1, 1}}, kWhite);
  ctx_->announce({id, id_, Role::image, enabled_, std::string(texture.name()), {}, {}, {}});
  return r;
}

void Ui::tooltip(const Response& over, std::string_view text) {
  if (!over.hovered || !ctx_->pointer_pos()) return;
  const Style& s = *ctx_->style();
  auto g = ctx_->layout(std::string(text), s.font(TextStyle::body), s.visuals.widget(WidgetState::inactive).fg_stroke.color, 320.0f);
  const Vec2 p = *ctx_->pointer_pos() + Vec2{16, 16};
  const Rect r = Rect::from_min_size(p, g->size + Vec2{8, 8});
  Painter top = ctx_->layer_painter(Layer::tooltip);
  top.rect(r, CornerRadius::same(s.visuals.menu_rounding), s.visuals.window_fill, s.visuals.widget(WidgetState::noninteractive).bg_stroke);
  top.galley(p + Vec2{4, 4}, std::move(g));
  ctx_->note_layer_rect(Layer::tooltip, r);
}

bool Ui::popup_below(const Response& anchor, Id id, const std::function<void(Ui&)>& add) {
  if (!ctx_->is_popup_open(id)) return false;
  const Style& s = *ctx_->style();
  const Id size_id = id.with("popup-size");
  const Vec2 last = ctx_->memory_read([&](const Memory& m) { return m.get_temp<Vec2>(size_id).value_or(Vec2{}); });
  const Vec2 at{anchor.rect.min.x, anchor.rect.max.y + 2.0f};
  const Vec2 margin = s.spacing.window_margin;
  const Rect last_rect = Rect::from_min_size(at, last);
  // A press outside the popup and its anchor closes it (not in the frame it opened).
  bool close = false;
  for (const InputEvent& e : ctx_->input().events)
    if (const auto* b = std::get_if<PointerButtonEvent>(&e); b && b->pressed && !last_rect.contains(b->pos) && !anchor.rect.contains(b->pos))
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
  Ui inner(*ctx_, Layer::foreground, id, {at + margin, ctx_->screen_rect().max});
  add(inner);
  const Vec2 size = Vec2{std::max(anchor.rect.width(), inner.used_.width()), inner.used_.height()} + margin * 2.0f;
  ctx_->note_layer_rect(Layer::foreground, Rect::from_min_size(at, size));
  ctx_->memory_write([&](Memory& m) { m.insert_temp(size_id, size); });
  return true;
}

void top_panel(Context& ctx, std::string_view id_text, float height, const std::function<void(Ui&)>& add) {
  Rect& space = ctx.panel_space();
  const Rect r{space.min, {space.max.x, std::min(space.max.y, space.min.y + height)}};
  space.min.y = r.max.y;
  ctx.layer_painter(Layer::background).rect_filled(r, 0, ctx.style()->visuals.panel_fill);
  Ui ui(ctx, Layer::background, Id::make(id_text), r);
  ctx.announce({ui.id(), {}, Role::panel, true, std::string(id_text), {}, {}, {}});
  add(ui);
}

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
  const Rect r = ctx.panel_space();
  ctx.layer_painter(Layer::background).rect_filled(r, 0, ctx.style()->visuals.panel_fill);
  Ui ui(ctx, Layer::background, Id::make("central-panel"), r);
  ctx.announce({ui.id(), {}, Role::panel, true, "central-panel", {}, {}, {}});
  add(ui);
}

}  // namespace qz::window
