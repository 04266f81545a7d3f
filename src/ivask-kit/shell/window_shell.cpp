#include "ivask-kit/shell/window_shell.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ivask-kit/components/blend.hpp"

namespace qz::ivask {
namespace {

template <class T>
std::optional<T> read(const qw::Context& ctx, qw::Id id) {
  return ctx.memory_read([id](const qw::Memory& m) { return m.get_temp<T>(id); });
}
template <class T>
void write(qw::Context& ctx, qw::Id id, T value) {
  ctx.memory_write([&](qw::Memory& m) { m.insert_temp(id, std::move(value)); });
}

constexpr std::string_view kWindowStateKey = "velmor-window-state";
constexpr std::string_view kWindowRequestKey = "velmor-window-request";
constexpr std::string_view kNativeDragKey = "velmor-native-drag";
constexpr std::string_view kCaptionKey = "velmor-caption-area";

struct PassRect {
  std::uint64_t pass = 0;
  qw::Rect rect;
};

struct PassRequest {
  std::uint64_t pass = 0;
  WindowRequest request = WindowRequest::none;
};

bool primary_pressed(const qw::Context& ctx) {
  for (const auto& e : ctx.input().events)
    if (const auto* b = std::get_if<qw::PointerButtonEvent>(&e))
      if (b->button == qw::PointerButton::primary && b->pressed) return true;
  return false;
}

float to_32nds(float v) { return std::round(v * 32.0f) / 32.0f; }

}  // namespace

// Window buttons.

WindowControlLabels WindowControls::labels(Language language) {
  const TextCatalog catalog = TextCatalog::make(kit_text_tables(), language);
  return {std::string(catalog.text("window.close")), std::string(catalog.text("window.minimize")),
          std::string(catalog.text("window.maximize")), std::string(catalog.text("window.restore"))};
}

qw::Id WindowControls::button_id(WindowControlKind kind) {
  return qw::Id::make(kWindowControlIdKey).with(static_cast<std::uint64_t>(kind));
}

qw::Color32 WindowControls::fill(WindowControlKind kind, bool coloured, bool pressed) {
  qw::Color32 c = kGreyFill;
  if (coloured) {
    switch (kind) {
      case WindowControlKind::close: c = kCloseFill; break;
      case WindowControlKind::minimize: c = kMinimizeFill; break;
      case WindowControlKind::maximize: c = kMaximizeFill; break;
    }
  }
  return pressed ? Color::darken(c, 0.8f, 204) : c;
}

void WindowControls::describe(qw::Context& ctx, const qw::Response& response, std::string_view label, qw::Id parent) {
  ctx.announce({response.id, parent, qw::Role::button, response.enabled, std::string(label), {}, {}, {}});
}

void WindowControls::hover_label(qw::Ui& ui, const qw::Response& response, std::string_view label) {
  // The toolkit's tooltip look, placed 12 points below the button instead
  // of beside the pointer, so it never covers the neighbouring buttons.
  if (!response.hovered || !response.enabled) return;
  qw::Context& ctx = ui.ctx();
  const qw::Style& s = *ctx.style();
  auto g = ctx.layout(std::string(label), s.font(qw::TextStyle::body),
                      s.visuals.widget(qw::WidgetState::inactive).fg_stroke.color, 320.0f);
  const qw::Vec2 at{response.rect.min.x, response.rect.max.y + kTooltipGap};
  const qw::Rect box = qw::Rect::from_min_size(at, g->size + qw::Vec2{8, 8});
  const qw::Painter top = ctx.layer_painter(qw::Layer::tooltip);
  top.rect(box, qw::CornerRadius::same(s.visuals.menu_rounding), s.visuals.window_fill,
           s.visuals.widget(qw::WidgetState::noninteractive).bg_stroke);
  top.galley(at + qw::Vec2{4, 4}, std::move(g));
  ctx.note_layer_rect(qw::Layer::tooltip, box);
}

void WindowControls::paint_button(qw::Ui& ui, const Theme& theme, qw::Rect hit, WindowControlKind kind, bool maximized,
                                  bool coloured, bool strip_hovered, const qw::Response& response) {
  qw::Context& ctx = ui.ctx();
  const bool pressed = ctx.primary_down() && ctx.pressed_id() == response.id;
  const qw::Vec2 c = hit.center();
  const qw::Painter& p = ui.painter();
  p.circle_filled(c, kWindowControlRadius, fill(kind, coloured, pressed));
  p.circle_stroke(c, kWindowControlRadius, {0.75f, {0, 0, 0, static_cast<std::uint8_t>(coloured ? 36 : 24)}});
  const bool ring = ctx.input().focused && response.has_focus;
  if (ring) p.circle_stroke(c, 5.5f, {1.5f, theme.text});
  if (!(strip_hovered || response.hovered || ring)) return;
  switch (kind) {
    case WindowControlKind::close:
      p.line_segment(c + qw::Vec2{-2.25f, -2.25f}, c + qw::Vec2{2.25f, 2.25f}, {1.1f, kGlyphColor});
      p.line_segment(c + qw::Vec2{-2.25f, 2.25f}, c + qw::Vec2{2.25f, -2.25f}, {1.1f, kGlyphColor});
      break;
    case WindowControlKind::minimize:
      p.line_segment(c + qw::Vec2{-2.65f, 0}, c + qw::Vec2{2.65f, 0}, {1.2f, kGlyphColor});
      break;
    case WindowControlKind::maximize:
      if (maximized) {
        p.polygon({c + qw::Vec2{-0.55f, -2.45f}, c + qw::Vec2{-0.55f, -0.55f}, c + qw::Vec2{-2.45f, -0.55f}},
                  kGlyphColor, {});
        p.polygon({c + qw::Vec2{0.55f, 2.45f}, c + qw::Vec2{0.55f, 0.55f}, c + qw::Vec2{2.45f, 0.55f}}, kGlyphColor,
                  {});
      } else {
        p.polygon({c + qw::Vec2{-2.45f, -0.55f}, c + qw::Vec2{-2.45f, -2.45f}, c + qw::Vec2{-0.55f, -2.45f}},
                  kGlyphColor, {});
        p.polygon({c + qw::Vec2{2.45f, 0.55f}, c + qw::Vec2{2.45f, 2.45f}, c + qw::Vec2{0.55f, 2.45f}}, kGlyphColor,
                  {});
      }
      break;
  }
}

bool WindowControls::show(qw::Ui& ui, const Theme& theme, bool maximized, bool coloured,
                          const WindowControlLabels& labels) {
  qw::Context& ctx = ui.ctx();
  const qw::Response strip =
      ui.allocate_response(kWindowControlsStrip, qw::Sense::hover(), ui.make_id("window-controls"));
  const float inf = std::numeric_limits<float>::infinity();
  qw::Rect enclosing{{inf, inf}, {-inf, -inf}};
  bool close = false;
  constexpr std::array<WindowControlKind, 3> order{WindowControlKind::minimize, WindowControlKind::maximize,
                                                   WindowControlKind::close};
  for (std::size_t pos = 0; pos < order.size(); ++pos) {
    const WindowControlKind kind = order[pos];
    const qw::Vec2 centre{strip.rect.min.x + 6.5f + kWindowControlPitch * static_cast<float>(pos),
                          strip.rect.center().y};
    const qw::Rect hit{centre - kWindowControlHit * 0.5f, centre + kWindowControlHit * 0.5f};
    enclosing = {{std::min(enclosing.min.x, hit.min.x), std::min(enclosing.min.y, hit.min.y)},
                 {std::max(enclosing.max.x, hit.max.x), std::max(enclosing.max.y, hit.max.y)}};
    std::string_view label;
    switch (kind) {
      case WindowControlKind::close: label = labels.close; break;
      case WindowControlKind::minimize: label = labels.minimize; break;
      case WindowControlKind::maximize: label = maximized ? labels.restore : labels.maximize; break;
    }
    const qw::Response r = ui.interact(hit, button_id(kind), qw::Sense::click_only());
    describe(ctx, r, label, ui.id());
    paint_button(ui, theme, hit, kind, maximized, coloured, strip.hovered, r);
    if (r.clicked) {
      switch (kind) {
        case WindowControlKind::maximize:
          WindowShell::request(ctx, maximized ? WindowRequest::restore : WindowRequest::maximize);
          break;
        case WindowControlKind::minimize: WindowShell::request(ctx, WindowRequest::minimize); break;
        case WindowControlKind::close: close = true; break;
      }
    }
    hover_label(ui, r, label);
  }
  store_rect(ctx, ctx.pass_count(), enclosing);
  return close;
}

void WindowControls::store_rect(qw::Context& ctx, std::uint64_t pass, qw::Rect rect) {
  write(ctx, qw::Id::make(kWindowControlsRectKey), WindowControlsRect{pass, rect});
}

std::optional<WindowControlsRect> WindowControls::load_rect(const qw::Context& ctx) {
  return read<WindowControlsRect>(ctx, qw::Id::make(kWindowControlsRectKey));
}

bool WindowControls::protects(const qw::Context& ctx, std::uint64_t pass, qw::Vec2 p) {
  const auto stored = load_rect(ctx);
  if (!stored || stored->pass != pass) return false;
  return stored->rect.contains(p);
}

// Frame, borders and drags.

bool CaptionClicks::press(double now) {
  if (last_press && now - *last_press >= 0 && now - *last_press <= qw::kDoubleClickSeconds) {
    last_press.reset();
    return true;
  }
  last_press = now;
  return false;
}

qw::NativeOptions WindowShell::viewport_builder(std::string title) {
  qw::NativeOptions options;
  options.title = std::move(title);
  return options;
}

FrameColors WindowShell::frame_colors(const qw::Context& ctx) {
  const qw::Visuals& v = ctx.style()->visuals;
  const qw::Color32 text = v.override_text_color.value_or(v.widget(qw::WidgetState::noninteractive).fg_stroke.color);
  const qw::Color32 weak = v.weak_text_color.value_or(Color::fade(text, kWeakTextAlpha));
  return {v.panel_fill, text, weak, v.selection_fill, v.widget(qw::WidgetState::noninteractive).bg_stroke.color};
}

void WindowShell::set_window_state(qw::Context& ctx, WindowState state) {
  write(ctx, qw::Id::make(kWindowStateKey), state);
}

std::optional<WindowState> WindowShell::window_state(const qw::Context& ctx) {
  return read<WindowState>(ctx, qw::Id::make(kWindowStateKey));
}

std::optional<ResizeDirection> WindowShell::zone(qw::Rect r, qw::Vec2 p) {
  const float left = to_32nds(r.min.x), top = to_32nds(r.min.y), right = to_32nds(r.max.x), bottom = to_32nds(r.max.y);
  if (p.x <= left + kResizeCorner) {
    if (p.y <= top + kResizeCorner) return ResizeDirection::north_west;
    if (p.y >= bottom - kResizeCorner) return ResizeDirection::south_west;
  } else if (p.x >= right - kResizeCorner) {
    if (p.y <= top + kResizeCorner) return ResizeDirection::north_east;
    if (p.y >= bottom - kResizeCorner) return ResizeDirection::south_east;
  }
  if (p.x <= left + kResizeEdge) return ResizeDirection::west;
  if (p.x >= right - kResizeEdge) return ResizeDirection::east;
  if (p.y <= top + kResizeEdge) return ResizeDirection::north;
  if (p.y >= bottom - kResizeEdge) return ResizeDirection::south;
  return std::nullopt;
}

std::uint8_t WindowShell::hit_code(ResizeDirection d) {
  switch (d) {
    case ResizeDirection::north: return kHitTop;
    case ResizeDirection::south: return kHitBottom;
    case ResizeDirection::east: return kHitRight;
    case ResizeDirection::west: return kHitLeft;
    case ResizeDirection::north_east: return kHitTopRight;
    case ResizeDirection::south_east: return kHitBottomRight;
    case ResizeDirection::north_west: return kHitTopLeft;
    case ResizeDirection::south_west: return kHitBottomLeft;
  }
  return kHitCaption;
}

CursorIcon WindowShell::cursor_of(ResizeDirection d) {
  switch (d) {
    case ResizeDirection::north:
    case ResizeDirection::south: return CursorIcon::resize_vertical;
    case ResizeDirection::east:
    case ResizeDirection::west: return CursorIcon::resize_horizontal;
    case ResizeDirection::north_west:
    case ResizeDirection::south_east: return CursorIcon::resize_north_west_south_east;
    case ResizeDirection::north_east:
    case ResizeDirection::south_west: return CursorIcon::resize_north_east_south_west;
  }
  return CursorIcon::arrow;
}

qw::HitKind WindowShell::hit_kind(std::uint8_t code) {
  switch (code) {
    case kHitCaption: return qw::HitKind::caption;
    case kHitLeft: return qw::HitKind::resize_left;
    case kHitRight: return qw::HitKind::resize_right;
    case kHitTop: return qw::HitKind::resize_top;
    case kHitTopLeft: return qw::HitKind::resize_top_left;
    case kHitTopRight: return qw::HitKind::resize_top_right;
    case kHitBottom: return qw::HitKind::resize_bottom;
    case kHitBottomLeft: return qw::HitKind::resize_bottom_left;
    case kHitBottomRight: return qw::HitKind::resize_bottom_right;
    default: return qw::HitKind::normal;
  }
}

void WindowShell::begin_native_drag(qw::Context& ctx, std::uint8_t code) {
  write(ctx, qw::Id::make(kNativeDragKey), NativeDragRequest{ctx.pass_count(), code});
}

void WindowShell::begin_native_resize(qw::Context& ctx, ResizeDirection direction) {
  begin_native_drag(ctx, hit_code(direction));
}

std::optional<NativeDragRequest> WindowShell::native_drag(const qw::Context& ctx) {
  auto r = read<NativeDragRequest>(ctx, qw::Id::make(kNativeDragKey));
  if (r && r->pass != ctx.pass_count()) return std::nullopt;
  return r;
}

void WindowShell::resize_borders(qw::Context& ctx, const std::function<void(ResizeDirection)>& handler) {
  const auto state = window_state(ctx);
  const auto pointer = ctx.pointer_pos();
  const bool pressed = primary_pressed(ctx);
  if (!state || state->maximized || state->full_screen || !pointer) return;
  if (!pressed && ctx.any_dragged()) return;
  if (WindowControls::protects(ctx, ctx.pass_count(), *pointer)) return;
  const auto direction = zone(ctx.screen_rect(), *pointer);
  if (!direction) return;
  cursor::request(ctx, cursor_of(*direction));
  if (!pressed) return;
  ctx.stop_drag();
  if (handler)
    handler(*direction);
  else
    begin_native_resize(ctx, *direction);
}

std::vector<qw::HitRegion> WindowShell::hit_regions(qw::Rect r, std::optional<qw::Rect> caption,
                                                    std::optional<qw::Rect> controls, WindowState state) {
  std::vector<qw::HitRegion> out;
  if (caption) out.push_back({*caption, qw::HitKind::caption});
  if (!state.maximized && !state.full_screen) {
    const float e = kResizeEdge, k = kResizeCorner;
    // Edges first, corners over them: later regions win.
    out.push_back({{r.min, {r.max.x, r.min.y + e}}, qw::HitKind::resize_top});
    out.push_back({{{r.min.x, r.max.y - e}, r.max}, qw::HitKind::resize_bottom});
    out.push_back({{{r.max.x - e, r.min.y}, r.max}, qw::HitKind::resize_right});
    out.push_back({{r.min, {r.min.x + e, r.max.y}}, qw::HitKind::resize_left});
    out.push_back({{{r.min.x, r.max.y - k}, {r.min.x + k, r.max.y}}, qw::HitKind::resize_bottom_left});
    out.push_back({{{r.max.x - k, r.max.y - k}, r.max}, qw::HitKind::resize_bottom_right});
    out.push_back({{{r.max.x - k, r.min.y}, {r.max.x, r.min.y + k}}, qw::HitKind::resize_top_right});
    out.push_back({{r.min, r.min + qw::Vec2{k, k}}, qw::HitKind::resize_top_left});
  }
  if (controls) out.push_back({*controls, qw::HitKind::normal});
  return out;
}

void WindowShell::request(qw::Context& ctx, WindowRequest request) {
  write(ctx, qw::Id::make(kWindowRequestKey), PassRequest{ctx.pass_count(), request});
}

WindowRequest WindowShell::pending_request(const qw::Context& ctx) {
  const auto r = read<PassRequest>(ctx, qw::Id::make(kWindowRequestKey));
  return r && r->pass == ctx.pass_count() ? r->request : WindowRequest::none;
}

void WindowShell::caption_area(qw::Context& ctx, qw::Rect rect) {
  write(ctx, qw::Id::make(kCaptionKey), PassRect{ctx.pass_count(), rect});
}

std::vector<qw::HitRegion> WindowShell::frame_regions(const qw::Context& ctx) {
  const auto caption = read<PassRect>(ctx, qw::Id::make(kCaptionKey));
  const auto controls = WindowControls::load_rect(ctx);
  std::optional<qw::Rect> caption_rect, controls_rect;
  if (caption && caption->pass == ctx.pass_count()) caption_rect = caption->rect;
  if (controls && controls->pass == ctx.pass_count()) controls_rect = controls->rect;
  // Unknown state: no resize zones, as the borders themselves do.
  const WindowState state = window_state(ctx).value_or(WindowState{true, false});
  return hit_regions(ctx.screen_rect(), caption_rect, controls_rect, state);
}

void WindowShell::apply(qw::Context& ctx, qw::Frame& frame) {
  frame.set_hit_regions(frame_regions(ctx));
  switch (pending_request(ctx)) {
    case WindowRequest::none: break;
    case WindowRequest::minimize: frame.minimize(); break;
    case WindowRequest::maximize: frame.maximize(); break;
    case WindowRequest::restore: frame.restore(); break;
  }
  ctx.memory_write([](qw::Memory& m) { m.remove<PassRequest>(qw::Id::make(kWindowRequestKey)); });
}

// Title bar and status strip.

void TitleBar::apply_style(qw::Style& style, const Theme& theme) {
  style.spacing.item_spacing = {7, 3};
  style.spacing.button_padding.x = 1;
  style.spacing.interact_height = 26;
  auto mixed = [&](std::uint8_t a, std::uint8_t b) {
    return static_cast<std::uint8_t>(std::clamp(std::round(a * 0.56f + b * 0.44f), 0.0f, 255.0f));
  };
  const qw::Color32 inactive_text{mixed(theme.text.r, theme.muted_text.r), mixed(theme.text.g, theme.muted_text.g),
                                  mixed(theme.text.b, theme.muted_text.b), mixed(theme.text.a, theme.muted_text.a)};
  auto& w = style.visuals.widgets;
  auto& inactive = w[static_cast<std::size_t>(qw::WidgetState::inactive)];
  auto& hovered = w[static_cast<std::size_t>(qw::WidgetState::hovered)];
  auto& active = w[static_cast<std::size_t>(qw::WidgetState::active)];
  auto& open = w[static_cast<std::size_t>(qw::WidgetState::open)];
  for (auto* v : {&inactive, &hovered, &active, &open}) {
    v->bg_stroke = {};
    v->rounding = 4;
  }
  inactive.weak_bg_fill = qw::kTransparent;
  inactive.fg_stroke.color = inactive_text;
  hovered.fg_stroke.color = theme.text;
  hovered.weak_bg_fill = theme.selection;
  open.fg_stroke.color = theme.accent_hover;
  open.weak_bg_fill = theme.accent_weak;
}

qw::Response StatusStrip::show(std::string_view id, qw::Ui& ui, const std::function<void(qw::Ui&)>& contents) {
  const Theme theme = Theme::for_ui(ui);
  const qw::Rect region = ui.max_rect();
  const qw::Rect strip{{region.min.x, region.max.y - kStatusStripHeight}, region.max};
  const qw::Response r = ui.interact(strip, ui.make_id(id), qw::Sense::hover());
  ui.painter().rect_filled(strip, 0, theme.surface);
  qw::Ui inner = ui.child(
      {{strip.min.x + kStatusStripMarginLeft, strip.min.y}, {strip.max.x - kStatusStripMarginRight, strip.max.y}}, id);
  if (contents) contents(inner);
  ui.painter().line_segment(strip.min, {strip.max.x, strip.min.y}, {1.0f, theme.border});
  return r;
}

}  // namespace qz::ivask
