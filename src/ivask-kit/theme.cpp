/*
 * Turns a colour theme into toolkit visuals and spacing, and reads a theme back out of a style.
 * Installing sets the new style on the context and stores it together with the theme. Later
 * lookups compare that recorded style with the current one and take over just the values that
 * differ, so edits by other code show through while the rest of the theme survives. A region can
 * carry a record of its own, which is looked up before the context's and merged in the same way.
 */
#include "ivask-kit/theme.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "ivask-kit/menu/rows.hpp"

namespace qz::ivask {
namespace {

using qw::Color32;
using qw::Stroke;
using qw::WidgetState;

constexpr Color32 rgb(std::uint32_t hex) {
  // The casts keep the low eight bits of each shift, so 0x4F5DF0 splits into 0x4F, 0x5D and 0xF0.
  return Color32::opaque(static_cast<std::uint8_t>(hex >> 16), static_cast<std::uint8_t>(hex >> 8),
                         static_cast<std::uint8_t>(hex));
}

constexpr float kRadius = 10.0f;
constexpr float kWidgetRadius = 6.0f;

// Premultiplied "over", saturating.
Color32 over(Color32 top, Color32 bottom) {
  auto ch = [&](std::uint8_t t, std::uint8_t b) {
    // The top channel already includes its alpha, so only the bottom is weighted. A top of 100
    // with alpha 128 over 200 gives 100 + 200 · 127 / 255 = 199.6, stored as 200.
    const double v = t + b * (255.0 - top.a) / 255.0;
    return static_cast<std::uint8_t>(std::min(255.0, std::round(v)));
  };
  return {ch(top.r, bottom.r), ch(top.g, bottom.g), ch(top.b, bottom.b), ch(top.a, bottom.a)};
}

// Alpha is scaled with the colour channels, which keeps a premultiplied colour consistent. Adding
// 0.5 before the cut rounds to nearest. Only the upper end is capped, so f must not be negative.
Color32 scaled(Color32 c, float f) {
  auto ch = [f](std::uint8_t v) { return static_cast<std::uint8_t>(std::min(255.0f, v * f + 0.5f)); };
  return {ch(c.r), ch(c.g), ch(c.b), ch(c.a)};
}

// The enum value is the index, so the order of WidgetState must match the order of the widgets
// array. The result refers into `v` and lives no longer than it.
qw::WidgetVisuals& widget(qw::Visuals& v, WidgetState s) { return v.widgets[static_cast<std::size_t>(s)]; }

// The toolkit's default visuals of each mode; only the dark ones are the
// facade's, the light ones are their counterpart.
qw::Visuals default_visuals(bool dark) {
  qw::Visuals v = qw::Style::default_visuals();
  if (dark) return v;
  // The light values are laid over the dark defaults, so whatever is not assigned below keeps its
  // dark-mode value.
  v.dark_mode = false;
  v.panel_fill = {248, 248, 248, 255};
  v.window_fill = {248, 248, 248, 255};
  v.faint_bg_color = {245, 245, 245, 255};
  v.extreme_bg_color = {255, 255, 255, 255};
  v.selection_fill = {144, 209, 255, 255};
  v.selection_stroke = {1.0f, {0, 83, 125, 255}};
  v.hyperlink_color = {0, 155, 255, 255};
  v.warn_fg_color = {255, 100, 0, 255};
  v.error_fg_color = {255, 0, 0, 255};
  v.window_stroke = {1.0f, {190, 190, 190, 255}};
  v.text_cursor = {2.0f, {0, 83, 125, 255}};
  for (auto& w : v.widgets) w.fg_stroke.color = {60, 60, 60, 255};
  widget(v, WidgetState::inactive).bg_fill = {230, 230, 230, 255};
  widget(v, WidgetState::inactive).weak_bg_fill = {230, 230, 230, 255};
  widget(v, WidgetState::hovered).bg_fill = {220, 220, 220, 255};
  widget(v, WidgetState::hovered).weak_bg_fill = {220, 220, 220, 255};
  widget(v, WidgetState::active).bg_fill = {165, 165, 165, 255};
  widget(v, WidgetState::active).weak_bg_fill = {165, 165, 165, 255};
  widget(v, WidgetState::noninteractive).bg_fill = {248, 248, 248, 255};
  widget(v, WidgetState::noninteractive).bg_stroke = {1.0f, {190, 190, 190, 255}};
  v.popup_shadow.color = {0, 0, 0, 25};
  v.window_shadow.color = {0, 0, 0, 25};
  return v;
}

// The values are matched to Theme's fields by position: fourteen colours, then reduce_motion, dark
// and comfortable_density. Reordering the fields in the struct would move colours to other roles
// without a compile error.
Theme builtin_record(bool dark) {
  if (dark)
    return {rgb(0x0E0F14), rgb(0x15171E), rgb(0x1D202A), rgb(0xF4F5FA), rgb(0x9CA2B2), rgb(0x2D313F),
            rgb(0x4F5DF0), rgb(0x94A3FF), rgb(0xFFFFFF), rgb(0x1D213B), rgb(0x262A36), rgb(0xFA786C),
            rgb(0x34D399), rgb(0xFBBF24), false,         true,          true};
  return {rgb(0xF8F9FC), rgb(0xF0F2F7), rgb(0xFFFFFF), rgb(0x17191F), rgb(0x5C616E), rgb(0xDFE3EC),
          rgb(0x4353FF), rgb(0x3442D4), rgb(0xFFFFFF), rgb(0xE2E5F8), rgb(0xE8EBF3), rgb(0xB91C1C),
          rgb(0x0A7248), rgb(0xA44800), false,         false,         true};
}

// Exact comparison works here because apply_to_visuals writes either 0 or kRadius, and this
// rounding is where the choice of square corners is remembered.
bool square_corners(const qw::Style& style) { return style.visuals.window_rounding == 0.0f; }

// Without an explicit weak colour the result follows the text colour: a channel of 255 becomes 153
// at an alpha factor of 0.6.
Color32 muted_of(const qw::Visuals& v, Color32 text) {
  return v.weak_text_color ? *v.weak_text_color : scaled(text, kWeakTextAlpha);
}

// The override wins over the noninteractive widget's colour, so comparing results of this function
// compares the text colour that applies, whichever field it came from.
Color32 text_of(const qw::Visuals& v) {
  return v.override_text_color ? *v.override_text_color : v.widget(WidgetState::noninteractive).fg_stroke.color;
}

bool same_float(float a, float b) { return a == b; }  // NaN counts as a difference

}  // namespace

Theme Theme::default_dark() {
  Theme t = builtin_record(true);
  // Blending gives the same channels as the literal in the record: red is 79 · 0.14 + 21 · 0.86 =
  // 29.12, so 29 or 0x1D. A change to surface or accent in the table therefore needs a new
  // accent_weak literal there too, since `builtin` installs the literal.
  t.accent_weak = mix_colors(t.surface, t.accent, 0.14f);
  return t;
}

Theme Theme::default_light() {
  Theme t = builtin_record(false);
  t.accent_weak = mix_colors(t.surface, t.accent, 0.08f);
  return t;
}

// Any mode other than 1 selects the light record.
void Theme::builtin(qw::Context& ctx, std::uint8_t mode) { builtin_record(mode == 1).install(ctx, true); }

Color32 Theme::mix_colors(Color32 a, Color32 b, float t) {
  auto ch = [t](std::uint8_t x, std::uint8_t y) {
    // A t outside 0 to 1 extrapolates beyond the two colours, which is why the clamp comes before
    // the narrowing cast. The inputs' own alpha plays no part.
    const float v = std::round(static_cast<float>(y) * t + static_cast<float>(x) * (1.0f - t));
    return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
  };
  return {ch(a.r, b.r), ch(a.g, b.g), ch(a.b, b.b), 255};
}

void Theme::apply_to_visuals(qw::Style& style, bool square) const {
  // Visuals are rebuilt from the defaults and replaced as a whole further down, so earlier edits
  // to them are lost. Spacing is changed in place, and members not named there keep their values.
  qw::Visuals v = default_visuals(dark);
  const float radius = square ? 0.0f : kRadius;
  const float widget_radius = square ? 0.0f : kWidgetRadius;
  v.panel_fill = background;
  v.window_fill = raised;
  v.extreme_bg_color = raised;
  v.faint_bg_color = surface;
  v.override_text_color = text;
  v.weak_text_color = muted_text;
  v.selection_fill = accent;
  v.selection_stroke = {1.0f, on_accent};
  v.hyperlink_color = accent_hover;
  v.warn_fg_color = warning;
  v.error_fg_color = danger;
  v.window_stroke = {1.0f, border};
  v.window_rounding = radius;
  v.menu_rounding = radius;
  if (dark) {
    v.window_shadow = {{0, 10}, 36, 0, {0, 0, 0, 150}};
    v.popup_shadow = {{0, 14}, 36, 0, {0, 0, 0, 150}};
  } else {
    v.window_shadow = {{0, 10}, 30, 0, {0, 0, 0, 38}};
    v.popup_shadow = {{0, 10}, 30, 0, {0, 0, 0, 38}};
  }
  auto& still = widget(v, WidgetState::noninteractive);
  still.bg_stroke = {1.0f, border};
  still.fg_stroke = {1.0f, text};
  // Rounded themes leave the default rounding of this state alone; the other states always get an
  // explicit value.
  if (square) still.rounding = 0.0f;
  auto& inactive = widget(v, WidgetState::inactive);
  inactive.bg_fill = surface;
  inactive.weak_bg_fill = mix_colors(surface, selection, 0.35f);
  inactive.bg_stroke = {1.0f, mix_colors(surface, border, 0.55f)};
  inactive.fg_stroke = {1.25f, text};
  inactive.rounding = widget_radius;
  auto& hovered = widget(v, WidgetState::hovered);
  hovered.bg_fill = mix_colors(surface, accent, dark ? 0.14f : 0.06f);
  // from_style reads this fill back as `selection`, although it is a blend of raised and accent.
  // The exact selection colour is therefore kept only in the stored theme.
  hovered.weak_bg_fill = mix_colors(raised, accent, dark ? 0.14f : 0.07f);
  hovered.bg_stroke = {1.0f, mix_colors(border, accent, 0.55f)};
  hovered.fg_stroke = {1.5f, accent_hover};
  hovered.rounding = widget_radius;
  hovered.expansion = 0.0f;
  for (WidgetState s : {WidgetState::active, WidgetState::open}) {
    auto& w = widget(v, s);
    w.bg_fill = accent_weak;
    w.weak_bg_fill = accent_weak;
    w.bg_stroke = {1.0f, accent};
    w.fg_stroke = {1.5f, accent_hover};
    w.rounding = widget_radius;
    w.expansion = 0.0f;
  }
  v.text_cursor = {1.5f, accent_hover};
  v.slider_trailing_fill = true;
  // Zero doubles as the record of reduced motion: from_style and rebase_on_style derive the flag
  // from this time.
  v.animation_time = reduce_motion ? 0.0f : 0.14f;
  style.visuals = v;

  qw::Spacing& sp = style.spacing;
  sp.scroll_bar_width = 10.0f;
  sp.menu_margin = 5.0f;
  // Both branches set the same members, so switching density back and forth leaves nothing behind.
  // The interact height also encodes the choice: from_style reads 28 as comfortable and 24 as not.
  if (comfortable_density) {
    sp.button_padding = {8, 8};
    sp.item_spacing = {10, 5};
    sp.interact_height = 28.0f;
    sp.icon_width = 16.0f;
    sp.icon_width_inner = 10.0f;
    sp.icon_spacing = 8.0f;
  } else {
    sp.button_padding = {6, 4};
    sp.item_spacing = {8, 3};
    sp.interact_height = 24.0f;
    sp.icon_width = 14.0f;
    sp.icon_width_inner = 8.0f;
    sp.icon_spacing = 6.0f;
  }
}

void Theme::apply_to_style(qw::Style& style) const { apply_to_visuals(style, square_corners(style)); }

void Theme::install(qw::Context& ctx, bool square) const {
  const qw::Id id = qw::Id::make(kThemeKey);
  const qw::StyleRef current = ctx.style();
  const std::optional<InstalledTheme> stored = load_installed(ctx, id);
  // Skips the work when mode, corners, theme and style all still match the last installation. If
  // other code has replaced the style with a different one, the stored style no longer matches and
  // the theme is installed again, overriding those visuals.
  if (current->visuals.dark_mode == dark && square_corners(*current) == square && stored && stored->theme == *this &&
      stored->style == current)
    return;
  qw::Style copy = *current;
  apply_to_visuals(copy, square);
  // default_visuals assigns this flag only for light themes, so it is set here for both. The test
  // above and from_style depend on it.
  copy.visuals.dark_mode = dark;
  ctx.set_style(std::move(copy));
  // The style is fetched again after set_style, because the record must hold what the theme
  // produced. Recording `current` would make the next merge take the theme's own values for
  // outside changes.
  store_installed(ctx, id, InstalledTheme{ctx.style(), *this});
}

Theme Theme::from_style(const qw::Style& style) {
  const qw::Visuals& v = style.visuals;
  // Starting from a complete theme fills what a style has no field for, such as `success`. The
  // order below matters too: muted_text needs the text colour, and accent_weak needs surface and
  // accent.
  Theme t = v.dark_mode ? default_dark() : default_light();
  t.background = v.panel_fill;
  // The faint background may be translucent, so it is flattened onto the panel to get the colour
  // that is seen.
  t.surface = over(v.faint_bg_color, v.panel_fill);
  t.raised = v.window_fill;
  t.text = text_of(v);
  t.muted_text = muted_of(v, t.text);
  t.border = v.widget(WidgetState::noninteractive).bg_stroke.color;
  t.accent = v.selection_fill;
  t.accent_hover = v.hyperlink_color;
  t.on_accent = v.selection_stroke.color;
  t.accent_weak = over(scaled(t.accent, v.dark_mode ? 0.14f : 0.08f), t.surface);
  t.selection = v.widget(WidgetState::hovered).weak_bg_fill;
  t.danger = v.error_fg_color;
  t.warning = v.warn_fg_color;
  // Written as a negation so that NaN counts as reduced motion, as do zero and negative times.
  t.reduce_motion = !(v.animation_time > 0.0f);
  t.comfortable_density = style.spacing.interact_height >= 28.0f;
  return t;
}

// Starts from the stored theme and replaces a field only where the two styles differ. Values that
// a style cannot hold exactly, such as `success` and `selection`, thus survive unrelated edits.
Theme Theme::rebase_on_style(const Theme& stored, const qw::Style& recorded, const qw::Style& current) {
  const qw::Visuals& was = recorded.visuals;
  const qw::Visuals& now = current.visuals;
  // A switch between dark and light makes the stored colours unsuitable as a base, so the theme is
  // read entirely from the current style.
  if (was.dark_mode != now.dark_mode) return from_style(current);
  Theme t = stored;
  bool surface_rederived = false;
  const bool panel_changed = was.panel_fill != now.panel_fill;
  if (panel_changed) {
    t.background = now.panel_fill;
    // Surface depends on the panel as well as on the faint colour, so a change to either one
    // derives it again.
    t.surface = over(now.faint_bg_color, now.panel_fill);
    surface_rederived = true;
  }
  if (was.faint_bg_color != now.faint_bg_color) {
    t.surface = over(now.faint_bg_color, now.panel_fill);
    surface_rederived = true;
  }
  if (was.window_fill != now.window_fill) t.raised = now.window_fill;
  if (text_of(was) != text_of(now)) t.text = text_of(now);
  // Resolved colours are compared, so with no weak colour set, a changed text colour also moves
  // the muted one.
  if (muted_of(was, text_of(was)) != muted_of(now, text_of(now))) t.muted_text = muted_of(now, text_of(now));
  const auto border_of = [](const qw::Visuals& v) { return v.widget(WidgetState::noninteractive).bg_stroke.color; };
  if (border_of(was) != border_of(now)) t.border = border_of(now);
  if (was.hyperlink_color != now.hyperlink_color) t.accent_hover = now.hyperlink_color;
  if (was.selection_stroke.color != now.selection_stroke.color) t.on_accent = now.selection_stroke.color;
  const auto selection_of = [](const qw::Visuals& v) { return v.widget(WidgetState::hovered).weak_bg_fill; };
  if (selection_of(was) != selection_of(now)) t.selection = selection_of(now);
  if (was.error_fg_color != now.error_fg_color) t.danger = now.error_fg_color;
  if (was.warn_fg_color != now.warn_fg_color) t.warning = now.warn_fg_color;
  if (!same_float(was.animation_time, now.animation_time)) t.reduce_motion = !(now.animation_time > 0.0f);
  const bool selection_fill_changed = was.selection_fill != now.selection_fill;
  if (surface_rederived || selection_fill_changed || (panel_changed && now.faint_bg_color.a != 255)) {
    t.accent = now.selection_fill;
    // The weak accent is a blend of surface and accent, so it is redone when either has changed,
    // and only after both are final. The share follows the stored mode, which equals the current
    // one at this point.
    t.accent_weak = mix_colors(t.surface, t.accent, stored.dark ? 0.14f : 0.08f);
  }
  return t;
}

Theme Theme::for_context(const qw::Context& ctx) {
  const qw::StyleRef style = ctx.style();
  // Both style references are followed without a check, so a stored record must always carry a
  // style.
  if (auto installed = load_global(ctx)) return rebase_on_style(installed->theme, *installed->style, *style);
  return from_style(*style);
}

Theme Theme::for_ui(const qw::Ui& ui) {
  if (const auto scoped = ui.data<InstalledTheme>(qw::Id::make(kScopedThemeKey)))
    return rebase_on_style(scoped->theme, *scoped->style, *ui.ctx().style());
  return for_context(ui.ctx());
}

StyleModifier Theme::menu_style_modifier() const {
  // The theme is captured by value, so the modifier may outlive this object. The menu style must
  // come second, because apply_to_style replaces all visuals.
  return [theme = *this](qw::Style& style) {
    theme.apply_to_style(style);
    MenuStyle::apply(style, theme);
  };
}

qw::Ui& Theme::attach_scoped(qw::Ui& region, InstalledTheme record) {
  // The record becomes a shared constant object, so changing a region's theme means attaching a
  // new record, not editing the old one.
  region.set_data(qw::Id::make(kScopedThemeKey), std::make_shared<const InstalledTheme>(std::move(record)));
  return region;
}

std::optional<InstalledTheme> Theme::load_global(const qw::Context& ctx) {
  return load_installed(ctx, qw::Id::make(kThemeKey));
}

std::optional<InstalledTheme> Theme::load_installed(const qw::Context& ctx, qw::Id id) {
  return ctx.memory_read([id](const qw::Memory& m) { return m.get_temp<InstalledTheme>(id); });
}

void Theme::store_installed(qw::Context& ctx, qw::Id id, InstalledTheme installed) {
  ctx.memory_write([&](qw::Memory& m) { m.insert_temp(id, std::move(installed)); });
}

}  // namespace qz::ivask
