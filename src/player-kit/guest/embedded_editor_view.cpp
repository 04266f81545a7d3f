/*
 * Runs one frame of a hosted editor inside a UI region. Settings that changed are queued first,
 * then the newest plug-in frame becomes a texture, the region is allocated, and the editor's
 * logical size and scale are derived from it. The texture, or a placeholder while there is none,
 * is painted, and last the region's input is converted with the same logical size. The view state
 * remembers what was last sent, so unchanged settings and sizes are not sent again; it must
 * therefore stay with one editor and be reset when the editor changes.
 */
#include "player-kit/guest/embedded_editor_view.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "ivask-kit/components/editor_connecting.hpp"
#include "ivask-kit/i18n/language.hpp"
#include "ivask-kit/theme.hpp"
#include "platform/vst3/frame_surface.hpp"

namespace qz::player_kit::guest {

namespace qw = qz::window;
namespace ev = vst3_host::editor::input_event;
using vst3::SurfaceKey;

// Codes outside 1 to 9, which includes 0 and the "not given" value 10, fall through to English.
std::string_view connecting_caption(std::uint8_t language) {
  switch (language) {
    case 1: return "正在连接模块…";
    case 2: return "正在連線模組…";
    case 3: return "モジュールに接続中…";
    case 4: return "모듈 연결 중…";
    case 5: return "Modul wird verbunden…";
    case 6: return "Connexion du module…";
    case 7: return "Conectando módulo…";
    case 8: return "Conectando módulo…";
    case 9: return "Подключение модуля…";
    default: return "Connecting module…";
  }
}

namespace {

// Converting a double outside the target's range is undefined, so NaN and negatives become 0 and
// anything above 4294967040, the largest float below 2^32, becomes the maximum.
std::uint32_t saturate_u32(double v) {
  if (std::isnan(v) || v <= 0.0) return 0;
  if (v > 4294967040.0) return 4294967295u;
  return static_cast<std::uint32_t>(v);
}

vst3_host::editor::EditorModifiers modifiers_of(const qw::Modifiers& m) { return {m.shift, m.ctrl, m.alt, m.command}; }

// Keys without a counterpart give nullopt and forward_input drops them; typed characters travel
// separately as text events.
std::optional<SurfaceKey> surface_key(qw::Key key) {
  switch (key) {
    case qw::Key::arrow_down: return SurfaceKey::arrow_down;
    case qw::Key::arrow_left: return SurfaceKey::arrow_left;
    case qw::Key::arrow_right: return SurfaceKey::arrow_right;
    case qw::Key::arrow_up: return SurfaceKey::arrow_up;
    case qw::Key::escape: return SurfaceKey::escape;
    case qw::Key::tab: return SurfaceKey::tab;
    case qw::Key::backspace: return SurfaceKey::backspace;
    case qw::Key::enter: return SurfaceKey::enter;
    case qw::Key::space: return SurfaceKey::space;
    case qw::Key::del: return SurfaceKey::del;
    case qw::Key::home: return SurfaceKey::home;
    case qw::Key::end: return SurfaceKey::end;
    case qw::Key::page_up: return SurfaceKey::page_up;
    case qw::Key::page_down: return SurfaceKey::page_down;
    case qw::Key::a: return SurfaceKey::a;
    case qw::Key::c: return SurfaceKey::c;
    case qw::Key::v: return SurfaceKey::v;
    case qw::Key::x: return SurfaceKey::x;
    case qw::Key::y: return SurfaceKey::y;
    case qw::Key::z: return SurfaceKey::z;
    default: return std::nullopt;
  }
}

// The scalars of UTF-8 text; an invalid sequence ends the text.
std::vector<std::uint32_t> scalars(std::string_view text) {
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<std::uint8_t>(text[i]);
    // The lead byte gives the sequence length; 0 marks a byte that cannot start one, such as a
    // stray continuation byte.
    const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // Also stops at a sequence cut off by the end of the text, which keeps the loop below within
    // bounds.
    if (n == 0 || i + n > text.size()) break;
    std::uint32_t v = n == 1 ? c : n == 2 ? (c & 0x1Fu) : n == 3 ? (c & 0x0Fu) : (c & 0x07u);
    // Each further byte adds six bits: C3 A9 starts as 3, then (3 << 6) | 0x29 = 0xE9, the letter
    // é.
    for (std::size_t k = 1; k < n; ++k) v = (v << 6) | (static_cast<std::uint8_t>(text[i + k]) & 0x3Fu);
    out.push_back(v);
    i += n;
  }
  return out;
}

}  // namespace

// Resolves the "not given" values, queues only what differs from the last values sent, and returns
// the resolved language so that the caller's caption matches it.
std::uint8_t sync_editor_settings(EditorViewState& state, qw::Context& ctx, std::uint8_t language, std::uint8_t display,
                                  EmbeddedEditor& editor) {
  const std::uint8_t dark = ivask::Theme::for_context(ctx).dark ? 1 : 0;
  std::uint8_t lang = language;
  if (lang == 10) {
    const auto active = ivask::Language::active(ctx);
    // With no active language, or one above 9, the editor gets 0.
    lang = active && active->value <= 9 ? active->value : 0;
  }
  const std::uint8_t shown = display == 3 ? 0 : display;
  if (dark != state.theme_sent) {
    state.theme_sent = dark;
    editor.push_input(ev::DarkMode{dark == 1});
  }
  if (lang != state.language_sent) {
    state.language_sent = lang;
    editor.push_input(ev::Language{lang});
  }
  // The display byte has no record in the host's queue; it is only kept.
  state.display_sent = shown;
  return lang;
}

void upload_editor_frame(EditorViewState& state, qw::Context& ctx, std::string_view id, EmbeddedEditor& editor) {
  auto frame = editor.take_frame(state.frame_number);
  // Without a usable frame the texture is left alone, so the last good picture stays on screen.
  if (!frame || frame->width == 0 || frame->height == 0) return;
  // Widened before multiplying, so large dimensions do not wrap at 32 bits.
  const std::size_t count = std::size_t{frame->width} * frame->height;
  // Four bytes per pixel; a short buffer is refused here because the loop below indexes without
  // checks.
  if (frame->pixels.size() < count * 4) return;
  qw::ColorImage image{frame->width, frame->height, {}};
  image.pixels.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* p = &frame->pixels[i * 4];
    image.pixels[i] = qw::Color32::from_unmultiplied(p[0], p[1], p[2], p[3]);
  }
  // The texture is created once and then refilled, so one handle serves for the life of the view
  // state.
  if (!state.frame_texture)
    state.frame_texture = ctx.load_texture("ivask-hosted-" + std::string(id), std::move(image));
  else
    state.frame_texture->set(std::move(image));
}

InputSnapshot input_snapshot(const qw::Context& ctx) {
  InputSnapshot s;
  s.events = ctx.input().events;
  for (const qw::InputEvent& e : s.events) {
    // The last event carrying modifiers wins. Text and pointer moves have none of their own and
    // are sent with this value.
    if (const auto* k = std::get_if<qw::KeyEvent>(&e)) s.modifiers = k->modifiers;
    if (const auto* b = std::get_if<qw::PointerButtonEvent>(&e)) s.modifiers = b->modifiers;
    if (const auto* w = std::get_if<qw::WheelEvent>(&e)) s.modifiers = w->modifiers;
  }
  return s;
}

// Decides first who owns the keyboard, then walks the events in order, and settles last whether
// the pointer has left. The button and inside flags persist across frames, so a drag can start in
// one frame and end in another.
void forward_input(EditorInputState& state, qw::Context& ctx, qw::Rect region, const qw::Response& response,
                   qw::Layer layer, EmbeddedEditor& editor, float sx, float sy) {
  const bool pointer_down_on = ctx.primary_down() && ctx.pressed_id() == response.id;
  if (response.drag_started || response.pointer_clicked || pointer_down_on || response.keyboard_clicked)
    ctx.request_focus(response.id);
  const bool any_focus = ctx.focused().has_value();
  // The region may hold the UI focus while the program's window has lost its own; keys are then
  // refused, as any_focus is still true below.
  const bool has_focus = ctx.input().focused && ctx.focused() == response.id;
  const bool engaged = response.dragged || pointer_down_on || state.button_held;
  bool accept_keys = false;
  if (has_focus) {
    accept_keys = true;
    if (!state.focus_sent) {
      state.focus_sent = true;
      editor.set_focus(true);
    }
  } else {
    // Without focus the region takes keys only if nothing else has them and the pointer is over it
    // or pressing it.
    accept_keys = response.hovered ? !any_focus : (!any_focus && engaged);
    // The editor hears about focus only when it changes, not in every frame.
    if (accept_keys != state.focus_sent) {
      state.focus_sent = accept_keys;
      editor.set_focus(accept_keys);
    }
  }
  const InputSnapshot snapshot = input_snapshot(ctx);
  const auto mods = modifiers_of(snapshot.modifiers);
  // Read before the flag is rewritten at the end; it tells a departure from a pointer that was
  // never here.
  const bool was_inside = state.pointer_inside;
  // Region points become editor pixels: with the region at the origin and both factors 2.45, (100,
  // 40) becomes (245, 98).
  const auto to_editor = [&](qw::Vec2 p) { return qw::Vec2{(p.x - region.min.x) * sx, (p.y - region.min.y) * sy}; };
  const auto inside = [&](qw::Vec2 p) {
    return p.x >= region.min.x && p.x <= region.max.x && p.y >= region.min.y && p.y <= region.max.y;
  };
  for (const qw::InputEvent& event : snapshot.events) {
    if (const auto* text = std::get_if<qw::TextEvent>(&event)) {
      if (!accept_keys) continue;
      for (const std::uint32_t c : scalars(text->text)) editor.push_input(ev::Text{c, mods});
    } else if (const auto* key = std::get_if<qw::KeyEvent>(&event)) {
      if (!accept_keys) continue;
      if (const auto code = surface_key(key->key))
        editor.push_input(ev::Key{*code, key->pressed, modifiers_of(key->modifiers)});
    } else if (const auto* moved = std::get_if<qw::PointerMoved>(&event)) {
      // Moves outside the region still go through during a drag. button_held is tested again
      // because a press earlier in this same loop may have set it.
      if (!(response.hovered || engaged || state.button_held)) continue;
      const qw::Vec2 p = to_editor(moved->pos);
      editor.push_input(ev::PointerMoved{p.x, p.y, mods});
    } else if (const auto* button = std::get_if<qw::PointerButtonEvent>(&event)) {
      const std::uint32_t b = button->button == qw::PointerButton::primary     ? 0
                              : button->button == qw::PointerButton::secondary ? 1
                                                                               : 2;
      // A popup lying over the region keeps its presses to itself.
      const bool on_layer = !ctx.over_upper_layer(layer, button->pos);
      const qw::Vec2 p = to_editor(button->pos);
      const ev::Button out{b, button->pressed, p.x, p.y, modifiers_of(button->modifiers)};
      if (button->pressed) {
        if (!inside(button->pos) || !on_layer) continue;
        state.button_held = true;
        editor.push_input(out);
      } else if (state.button_held) {
        // Once a press was forwarded its release is sent wherever it happens, so the editor is not
        // left with a button stuck down.
        state.button_held = false;
        editor.push_input(out);
      } else if (inside(button->pos) && on_layer && (response.hovered || engaged || was_inside)) {
        // A release whose press was not forwarded passes only if it lands on the region itself.
        editor.push_input(out);
      }
    } else if (const auto* wheel = std::get_if<qw::WheelEvent>(&event)) {
      if (!response.hovered) continue;
      editor.push_input(ev::Wheel{wheel->delta.x * sx, wheel->delta.y * sy, modifiers_of(wheel->modifiers)});
    }
  }
  if (response.hovered || response.dragged || pointer_down_on) {
    state.pointer_inside = true;
  } else {
    // A held button counts as inside, which puts off the departure until the release; after that
    // it is sent once.
    state.pointer_inside = state.button_held;
    if (was_inside && !state.button_held) {
      editor.push_input(ev::PointerLeft{});
      state.pointer_inside = false;
    }
  }
}

qw::Response show_embedded_editor(EditorViewState& state, qw::Ui& ui, EmbeddedEditor& editor,
                                  const EditorViewOptions& options) {
  qw::Context& ctx = ui.ctx();
  const ivask::Theme theme = ivask::Theme::for_ui(ui);
  const std::uint8_t language = sync_editor_settings(state, ctx, options.language, options.display, editor);
  // Runs before painting, so a frame that arrived by now is shown at once.
  upload_editor_frame(state, ctx, options.id, editor);
  const float available_w = ui.available_width();
  const float available_h = ui.max_rect().max.y - ui.cursor().y;
  // The region may be larger than the space left: the minimum wins over the available width, and
  // stands in for NaN.
  const float w = std::isnan(available_w) ? options.minimum_width : std::max(available_w, options.minimum_width);
  const float h = std::isnan(available_h) ? options.minimum_height : std::max(available_h, options.minimum_height);
  const qw::Response response = ui.allocate_response({w, h}, qw::Sense::click_and_drag(), ui.make_id(options.id));
  const qw::Rect r = response.rect;
  const float pw = options.preferred_width, ph = options.preferred_height;
  // One factor serves both axes, so the shape is kept. For 980 x 620 in 400 x 300 the ratios are
  // 2.45 and 2.07; the larger gives 980 x 735. Starting at 1 keeps the logical size from falling
  // below the region.
  double t = 1.0;
  for (const double q : {static_cast<double>(pw) / r.width(), static_cast<double>(ph) / r.height()})
    if (!std::isnan(q)) t = std::max(t, q);
  const std::uint32_t logical_w = std::max(saturate_u32(pw), saturate_u32(std::round(r.width() * t)));
  const std::uint32_t logical_h = std::max(saturate_u32(ph), saturate_u32(std::round(r.height() * t)));
  const float ppp = ctx.input().pixels_per_point;
  // Dividing by t makes the editor render at about the screen's pixels: 2 / 2.45 = 0.816, and 980
  // x 0.816 = 800 = 400 points x 2. With no preferred size t is 1 and the pixel ratio alone
  // counts, held to 1 to 2.
  const float scale =
      (pw != 0.0f || ph != 0.0f) ? std::clamp(static_cast<float>(ppp / t), 0.5f, 4.0f) : std::clamp(ppp, 1.0f, 2.0f);
  // Scale changes up to 0.01 are ignored, so rounding noise does not resize the editor.
  if (logical_w != state.width_sent || logical_h != state.height_sent || std::fabs(scale - state.scale_sent) > 0.01f) {
    state.width_sent = logical_w;
    state.height_sent = logical_h;
    state.scale_sent = scale;
    editor.set_size(logical_w, logical_h, scale);
  }
  if (!state.frame_texture) {
    const auto radius = static_cast<std::uint8_t>(std::clamp(options.corner_rounding, 0.0f, 255.0f));
    ivask::EditorConnecting::paint(ui, r, ivask::CornerRadii::same(radius), theme, options.indicator,
                                   connecting_caption(language));
  } else {
    // Edges on whole device pixels avoid blur from resampling: at 1.5 pixels per point, 10.3
    // becomes 15.45, then 15, then 10.0.
    const auto snap = [&](float v) { return std::round(v * ppp) / ppp; };
    const qw::Rect snapped{{snap(r.min.x), snap(r.min.y)}, {snap(r.max.x), snap(r.max.y)}};
    ui.painter().image(state.frame_texture->id(), snapped, {{0, 0}, {1, 1}}, qw::Color32{255, 255, 255, 255});
  }
  // Uses the unsnapped region and this frame's logical size. An empty region gives 1 instead of a
  // division by zero.
  const float sx = r.width() > 0 ? static_cast<float>(logical_w) / r.width() : 1.0f;
  const float sy = r.height() > 0 ? static_cast<float>(logical_h) / r.height() : 1.0f;
  forward_input(state.input, ctx, r, response, ui.painter().layer(), editor, sx, sy);
  return response;
}

}  // namespace qz::player_kit::guest
