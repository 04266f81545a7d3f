/*
 * Draws menus in immediate mode: a heading or submenu row works out whether its level is open, and
 * show_level then runs the caller's body in the foreground layer. What must outlive a pass is kept
 * in the context under ids: a level's last rectangle, the child a menu has open, and the
 * navigation state. Position, frame and outside presses therefore rest on an earlier drawing, and
 * show_level asks for a repaint when the rectangle changes. In the popup path the order counts:
 * toggle on clicks, close on an outside press, then draw.
 */
#include "ivask-kit/menu/rows.hpp"

#include <optional>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ivask-kit/animation/transition.hpp"
#include "ivask-kit/menu/behavior_keyboard.hpp"

namespace qz::ivask {
namespace {

inline constexpr std::string_view kMenuRectKey = "ivask-menu-rect";
// Gap between an anchor and the level it opens (points).
inline constexpr float kLevelGap = 2.0f;

// Alpha is halved together with the colour channels, which fades a premultiplied colour without
// changing its hue. Integer division rounds down, so 255 becomes 127.
qw::Color32 halved(qw::Color32 c) {
  return {static_cast<std::uint8_t>(c.r / 2), static_cast<std::uint8_t>(c.g / 2), static_cast<std::uint8_t>(c.b / 2),
          static_cast<std::uint8_t>(c.a / 2)};
}

// Fades a premultiplied colour by `v`, rounding to nearest: 255 at 0.5 gives 128. `v` has to stay
// within 0 to 1, because the products are cast back to 8 bits.
qw::Color32 scaled(qw::Color32 c, float v) {
  auto s = [v](std::uint8_t x) { return static_cast<std::uint8_t>(std::lround(static_cast<float>(x) * v)); };
  return {s(c.r), s(c.g), s(c.b), s(c.a)};
}

bool pointer_moved(const qw::Context& ctx) {
  const qw::Vec2 d = ctx.pointer_motion();
  return d.x != 0.0f || d.y != 0.0f;
}

// Gives the rectangle stored at the end of the level's last show_level, so during a pass it
// describes an earlier drawing until that level has been drawn again. Empty when nothing is
// stored.
std::optional<qw::Rect> level_rect(const qw::Context& ctx, qw::Id menu) {
  return ctx.memory_read([&](const qw::Memory& m) { return m.get_temp<qw::Rect>(menu.with(kMenuRectKey)); });
}

// A primary press outside every level of the chain below `menu` and outside the anchor.
bool pressed_outside(qw::Context& ctx, qw::Id menu, qw::Rect anchor) {
  std::vector<qw::Rect> rects;
  std::vector<qw::Id> visited;
  std::optional<qw::Id> m = menu;
  // Follows the open children downwards, so a press inside a submenu counts as inside its root
  // popup. The visited list ends the walk if the stored links ever form a loop, and a level
  // without a rectangle ends it too.
  while (m && std::find(visited.begin(), visited.end(), *m) == visited.end()) {
    visited.push_back(*m);
    const auto r = level_rect(ctx, *m);
    if (!r) break;
    rects.push_back(*r);
    m = MenuState::open_child(ctx, *m, ctx.pass_count());
  }
  if (rects.empty()) return false;  // never drawn: its opening click is not outside
  for (const qw::InputEvent& e : ctx.input().events) {
    const auto* b = std::get_if<qw::PointerButtonEvent>(&e);
    // Presses on the anchor are left to menu_popup. If such a press closed the popup here, the
    // click that follows on release would find it closed and open it again.
    if (!b || !b->pressed || b->button != qw::PointerButton::primary || anchor.contains(b->pos)) continue;
    if (std::none_of(rects.begin(), rects.end(), [&](const qw::Rect& r) { return r.contains(b->pos); })) return true;
  }
  return false;
}

// One open level: its frame, its rows laid out to the level's width, and
// the per-pass steps around the body.
void show_level(const qw::Ui& opener_ui, const MenuTarget& target, qw::Vec2 at, const Theme& theme,
                const std::function<void(qw::Ui&)>& body, float min_width = 0.0f,
                std::optional<float> opener_top = std::nullopt) {
  qw::Context& ctx = opener_ui.ctx();
  // A level taller than the room below it opens upward: above its opener
  // when it fits there, else as high as it must to end at the window's
  // bottom, so that every row can be reached.
  if (const auto last = level_rect(ctx, target.menu)) {
    // The height comes from the last drawing. With a window from 0 to 600, an opener top at 560
    // and a level 200 high, a start at 590 would end at 790, so the level moves up to 560 - 2 -
    // 200 = 358. A submenu passes no opener top and would start at 600 - 200 = 400 instead.
    const qw::Rect screen = ctx.screen_rect();
    const float h = last->height();
    if (at.y + h > screen.max.y) {
      if (opener_top && *opener_top - kLevelGap - h >= screen.min.y)
        at.y = *opener_top - kLevelGap - h;
      else
        at.y = std::max(screen.min.y, screen.max.y - h);
    }
  }
  // Works on a copy, so the menu look stays out of the context's own style, from which headings
  // take their font, padding and height.
  qw::Style look = *ctx.style();
  MenuStyle::apply(look, theme);
  const qw::Vec2 margin = look.spacing.window_margin;
  // Read before the body runs, so it rests on widths that rows noted earlier; a row that grows in
  // this pass cannot widen the level until a later one.
  const float width = std::max(MenuNavigation::row_width_of(ctx, target.menu), min_width);
  const qw::Painter top = ctx.layer_painter(qw::Layer::foreground);
  // The frame has to be painted before the rows to lie behind them, yet its size is known only
  // after the body has run. It therefore takes the last size at the new position, and a level with
  // no stored rectangle gets no frame in this pass.
  if (const auto last = level_rect(ctx, target.menu))
    top.rect(qw::Rect::from_min_size(at, last->size()), qw::CornerRadius::same(look.visuals.menu_rounding),
             look.visuals.window_fill, look.visuals.window_stroke);
  // The content area starts inside the margin and runs down to the window's bottom, since the
  // height the body needs is not known yet.
  qw::Ui level(ctx, qw::Layer::foreground, target.menu,
               {at + margin, {at.x + margin.x + width, ctx.screen_rect().max.y}});
  level.set_menu_scope(qw::MenuScope{target.menu, false});
  level.set_item_spacing(look.spacing.item_spacing);
  level.set_enabled(opener_ui.enabled());
  // begin and finish must enclose the body on the same level, and finish needs the value that
  // begin returned.
  const behavior_menu::Begun begun = behavior_menu::begin(level, target);
  body(level);
  behavior_menu::finish(level, target, begun);
  const qw::Rect used = level.min_rect();
  // Adds the margin on both sides: contents of 200 by 92 with a margin of 6 give a frame of 212 by
  // 104. Contents wider than the planned width stretch the frame.
  const qw::Rect rect =
      qw::Rect::from_min_size(at, {std::max(width, used.width()) + 2 * margin.x, used.height() + 2 * margin.y});
  ctx.note_layer_rect(qw::Layer::foreground, rect);
  // Has to be read before the new rectangle is stored below, or the comparison would find no
  // change and the late frame would stay wrong until something else caused a repaint.
  const auto previous = level_rect(ctx, target.menu);
  if (!previous || previous->min.x != rect.min.x || previous->min.y != rect.min.y || previous->max.x != rect.max.x ||
      previous->max.y != rect.max.y)
    ctx.request_repaint();  // the frame drawn behind the rows is one pass late
  ctx.memory_write([&](qw::Memory& m) { m.insert_temp(target.menu.with(kMenuRectKey), rect); });
  MenuState::mark_shown(ctx, target.menu, ctx.pass_count());
}

std::string_view key_name(qw::Key key) {
  // There is no default case, so a compiler with switch warnings on can point out a newly added
  // key that has no name here.
  switch (key) {
    case qw::Key::enter: return "Enter";
    case qw::Key::space: return "Space";
    case qw::Key::escape: return "Escape";
    case qw::Key::tab: return "Tab";
    case qw::Key::backspace: return "Backspace";
    case qw::Key::del: return "Delete";
    case qw::Key::arrow_left: return "Left";
    case qw::Key::arrow_right: return "Right";
    case qw::Key::arrow_up: return "Up";
    case qw::Key::arrow_down: return "Down";
    case qw::Key::home: return "Home";
    case qw::Key::end: return "End";
    case qw::Key::page_up: return "PageUp";
    case qw::Key::page_down: return "PageDown";
    case qw::Key::a: return "A";
    case qw::Key::c: return "C";
    case qw::Key::o: return "O";
    case qw::Key::s: return "S";
    case qw::Key::v: return "V";
    case qw::Key::x: return "X";
    case qw::Key::y: return "Y";
    case qw::Key::z: return "Z";
    case qw::Key::f1: return "F1";
    case qw::Key::f10: return "F10";
  }
  // Reached for a value outside the cases above. shortcut_text then ends at the plus sign of its
  // last modifier.
  return "";
}

// The kit's own form of a key: arrows as arrows.
std::string_view kit_key_form(qw::Key key) {
  switch (key) {
    case qw::Key::arrow_down: return "\u2193";
    case qw::Key::arrow_left: return "\u2190";
    case qw::Key::arrow_right: return "\u2192";
    case qw::Key::arrow_up: return "\u2191";
    default: return key_name(key);
  }
}

}  // namespace

MenuRow MenuRow::make(std::string_view label) {
  // The values follow the field order of MenuRow: label, no shortcut, enabled, then not checked,
  // no danger, no attention, and no icon. Reordering the bool fields would still compile but
  // change their meaning here.
  return MenuRow{std::string(label), std::nullopt, true, false, false, false, kNoIcon};
}

// Paints directly when nothing has to change: either the row is enabled, or the Ui is already
// disabled and the row inherits that.
qw::Response MenuRow::show(qw::Ui& ui, bool enabled, const MenuRow& row) {
  if (enabled || !ui.enabled()) return paint(row, ui);
  // A disabled row in an enabled menu: drawn in the disabled look, never clicked.
  ui.set_enabled(false);
  const qw::Response r = paint(row, ui);
  // Restoring to true is correct because this path is entered only with an enabled Ui. Without it,
  // the rows after this one would be disabled too.
  ui.set_enabled(true);
  return r;
}

// Builds the text in a fixed order, whatever order the caller set the flags in: ctrl, shift and
// the S key give "Ctrl+Shift+S". ctrl and command together still give a single "Ctrl".
std::string MenuRow::shortcut_text(const qw::Context& ctx, const MenuShortcut& s) {
  (void)ctx;
  std::string text;
  auto add = [&](bool on, std::string_view name) {
    if (on) (text += name) += "+";
  };
  add(s.ctrl || s.command, "Ctrl");
  add(s.mac_command, "Cmd");
  add(s.alt, "Alt");
  add(s.shift, "Shift");
  const std::string_view name = key_name(s.key);
  const std::string_view form = kit_key_form(s.key);
  text += name;
  // Swaps the name just appended for its arrow sign. For "Alt+Left" the last 4 of 8 characters are
  // replaced, which leaves the modifiers alone.
  if (form != name) text.replace(text.size() - name.size(), name.size(), form);
  return text;
}

// `pos` is the left edge and the vertical centre of the text, not its top corner: at y 14 a text
// 16 high starts at y 6. Returns the covered rectangle, which has no size for an empty label.
qw::Rect MenuRow::paint_label(const qw::Painter& painter, qw::Context& ctx, qw::Vec2 pos, const MenuRow& row,
                              const qw::FontId& font, qw::Color32 color) {
  if (row.label.empty()) return qw::Rect::from_min_size(pos, {});
  auto g = ctx.layout(row.label, font, color);
  const qw::Rect r = qw::Rect::from_min_size({pos.x, pos.y - g->size.y * 0.5f}, g->size);
  painter.galley(r.min, std::move(g));
  return r;
}

// Takes the enabled state from the Ui and not from the row, so it must run while the temporary
// disabling in show is in force, as it does when called from paint.
void MenuRow::describe(const qw::Response& response, const qw::Ui& ui, const MenuRow& row) {
  ui.ctx().announce({response.id, ui.id(), qw::Role::menu_item, ui.enabled(), row.label, row.checked, {}, {}});
}

qw::Response MenuRow::paint(const MenuRow& row, qw::Ui& ui) {
  // A disabled row goes back through show, which disables the Ui around a second call of paint.
  // The copy is marked enabled so that this second call does not come back here and recurse
  // without end.
  if (!row.enabled) {
    MenuRow copy = row;
    copy.enabled = true;
    return show(ui, false, copy);
  }
  qw::Context& ctx = ui.ctx();
  const Theme theme = Theme::for_ui(ui);
  const qw::FontId label_font{kMenuLabelFontSize, qw::FontFamily::proportional, {}, 400};
  const qw::FontId shortcut_font{kMenuShortcutFontSize, qw::FontFamily::proportional, {}, 400};
  const std::string shortcut = row.shortcut ? shortcut_text(ctx, *row.shortcut) : std::string();
  // These layouts serve for measuring, hence the transparent colour. The visible text is laid out
  // again once its colour is known, with the same font and so the same size.
  const auto label_g = ctx.layout(row.label, label_font, qw::kTransparent);
  const auto shortcut_g = ctx.layout(shortcut, shortcut_font, qw::kTransparent);
  // A label of 120 and a shortcut of 50 ask for 120 + 50 + 64 = 234 points; 60 and 40 would give
  // 164 and are raised to 200.
  const float wanted = std::max(label_g->size.x + shortcut_g->size.x + kMenuRowPadding, kMenuRowMinWanted);
  const auto menu = enclosing_menu(ui);
  // A width that is not finite is kept out of the menu's record, where it would spoil the common
  // width of the level.
  if (std::isfinite(wanted) && menu)
    MenuNavigation::note_row_width(ctx, MenuNavigation::key(*menu), ctx.pass_count(), wanted);
  const float available = ui.available_width();
  const float width = std::isnan(available) ? wanted : std::max(wanted, available);
  // The label is part of the id, so a row whose label changes counts as a different row, and its
  // hover animation is looked up under a new key.
  const qw::Id id = ui.make_id("menu-row").with(row.label);
  const qw::Response r = ui.allocate_response({width, kMenuRowHeight}, qw::Sense::click_only(), id);
  MenuNavigation::note_row_in_menu(ui, r);
  describe(r, ui, row);

  const qw::Painter& p = ui.painter();
  // A row with no visible width skips the painting alone. It is already allocated, registered for
  // the keyboard and announced, so navigation can still reach it.
  if (r.rect.intersect(p.clip_rect()).width() <= 0) return r;
  const bool window_focused = ctx.input().focused;
  const bool focus = window_focused && r.has_focus;
  // Focus drives the same fade as hover, so keyboard and pointer light a row alike. Focus counts
  // only while the window has the input focus.
  const float v = transition::animate(kMenuHoverSeconds, Easing::ease_out_cubic, ctx, id.with("hover"),
                                      r.hovered || focus ? 1.0f : 0.0f, theme.reduce_motion, true)
                      .value;
  const qw::Rect highlight{{r.rect.min.x, r.rect.min.y + 0.5f}, {r.rect.max.x, r.rect.max.y - 0.5f}};
  if (v > 0.0f) {
    if (row.attention) {
      // Truncates to whole steps: `v` at 0.5 gives 17, and the first moments of the fade give 0,
      // for which nothing is drawn.
      const auto alpha = static_cast<std::uint8_t>(34.0f * v);
      if (alpha > 0)
        p.rect_filled(highlight, 3.0f,
                      alpha == 255 ? kAttentionAmber
                                   : qw::Color32::from_unmultiplied(kAttentionAmber.r, kAttentionAmber.g,
                                                                    kAttentionAmber.b, alpha));
    } else {
      p.rect_filled(highlight, 3.0f, scaled(theme.accent_weak, v));
    }
  }
  if (focus)
    p.rect(r.rect.expand(-0.5f), qw::CornerRadius::same(4.0f), qw::kTransparent, {1.0f, theme.accent},
           qw::StrokeKind::inside);

  const bool enabled = ui.enabled();
  qw::Color32 label_color = theme.text;
  // The first match wins: disabled hides danger, and danger hides attention.
  if (!enabled)
    label_color = halved(theme.muted_text);
  else if (row.danger)
    label_color = theme.danger;
  else if (row.attention)
    label_color = theme.dark ? qw::Color32::opaque(251, 146, 60) : qw::Color32::opaque(194, 65, 12);
  qw::Color32 icon_color = label_color;
  // A check mark on an enabled row takes the accent colour. A plain enabled row blends its icon
  // from muted to full text colour along with the hover fade, and the remaining cases keep the
  // label's colour.
  if (row.checked && enabled)
    icon_color = theme.accent_hover;
  else if (!row.checked && enabled && !row.danger && !row.attention)
    icon_color = Theme::mix_colors(theme.muted_text, theme.text, v);
  const qw::Vec2 c = r.rect.center();
  // The check mark takes the icon's place, so a checked row does not show its own icon. kNoIcon
  // also serves as the upper bound of the drawable icon numbers.
  const Icon icon = row.checked ? kCheckMarkIcon : row.icon;
  if (icon < kNoIcon)
    icons::paint(icon, p,
                 qw::Rect::from_min_size({r.rect.min.x + kMenuIconCentre - kMenuIconSize / 2, c.y - kMenuIconSize / 2},
                                         {kMenuIconSize, kMenuIconSize}),
                 icon_color);
  paint_label(p, ctx, {r.rect.min.x + kMenuLabelInset, c.y}, row, label_font, label_color);
  if (!shortcut.empty()) {
    const qw::Color32 sc = enabled ? theme.muted_text : halved(theme.muted_text);
    // Aligned from the right edge by the measured width: in a row ending at x 200, a shortcut 40
    // wide starts at 200 - 40 - 9 = 151.
    const qw::Vec2 at{r.rect.max.x - shortcut_g->size.x - kMenuShortcutInset, c.y - shortcut_g->size.y * 0.5f};
    p.galley(at, ctx.layout(shortcut, shortcut_font, sc));
  }
  return r;
}

// Overwrites the fields named below and leaves the others as they were, so the caller should pass
// a full style, such as a copy of the context's.
void MenuStyle::apply(qw::Style& style, const Theme& theme) {
  style.spacing.item_spacing = {8.0f, 4.0f};
  style.spacing.button_padding.y = 2.0f;
  style.spacing.interact_height = kMenuRowHeight;
  style.spacing.window_margin = {kMenuMargin, kMenuMargin};
  style.spacing.menu_margin = kMenuMargin;
  style.visuals.menu_rounding = 6.0f;
  style.visuals.window_fill = theme.raised;
  style.visuals.window_stroke = {1.0f, theme.border};
  style.visuals.popup_shadow =
      theme.dark ? qw::Shadow{{0, 18}, 44, 0, {0, 0, 0, 168}} : qw::Shadow{{0, 14}, 36, 0, {0, 0, 0, 36}};
  auto& w = style.visuals.widgets;
  // The enumerator value is used directly as the array position, so the order of WidgetState and
  // of the widgets array must agree.
  auto at = [&](qw::WidgetState s) -> qw::WidgetVisuals& { return w[static_cast<std::size_t>(s)]; };
  at(qw::WidgetState::inactive).bg_stroke = {};
  at(qw::WidgetState::inactive).weak_bg_fill = qw::kTransparent;
  at(qw::WidgetState::hovered).bg_stroke = {};
  at(qw::WidgetState::hovered).weak_bg_fill = theme.accent_weak;
  at(qw::WidgetState::hovered).rounding = 3.0f;
  at(qw::WidgetState::active).bg_stroke = {};
  at(qw::WidgetState::open).bg_stroke = {};
  at(qw::WidgetState::open).weak_bg_fill = theme.accent_weak;
}

// Returns the id and anchor whether or not the popup is open. Callers must ask is_popup_open
// afterwards, since the toggle may just have changed the answer.
MenuButton::Popup MenuButton::menu_popup(qw::Context& ctx, const qw::Response& response, qw::Id popup, bool open) {
  (void)open;  // layers keep drawing order here: nothing to raise
  // A click is seen again by every pass of its frame: toggle in the shown one only.
  if ((response.keyboard_clicked || response.pointer_clicked) && !ctx.will_discard()) {
    if (ctx.is_popup_open(popup))
      ctx.close_popup();
    else
      ctx.open_popup(popup);
  }
  return {popup, response.rect};
}

void MenuButton::paint_focus_ring(qw::Ui& ui, const qw::Response& response, const Theme& theme, bool was_open) {
  qw::Context& ctx = ui.ctx();
  // Closing a popup with the pointer gives up the heading's focus. This comes before the test
  // below, so no ring is left on a heading that was merely clicked shut.
  if (was_open && response.pointer_clicked) ctx.surrender_focus(response.id);
  if (ctx.input().focused && ctx.focused() == response.id && !response.hovered)
    ui.painter().rect(response.rect.expand(-0.75f), qw::CornerRadius::same(5.0f), qw::kTransparent,
                      {1.0f, theme.accent_hover}, qw::StrokeKind::inside);
}

// Works as a submenu row when the Ui lies inside a menu, and as a heading otherwise. The two
// differ in where the open state is kept: a submenu is recorded as the open child of its parent, a
// heading's level as the context's popup.
MenuButton::Shown MenuButton::show(qw::Ui& ui, std::string_view label, const std::function<void(qw::Ui&)>& body) {
  qw::Context& ctx = ui.ctx();
  const Theme theme = Theme::for_ui(ui);
  const std::uint64_t pass = ctx.pass_count();
  const auto parent = enclosing_menu(ui);
  const bool in_menu = parent.has_value();
  const std::optional<qw::Id> bar =
      in_menu ? MenuNavigation::load_for_ui(ui).value_or(MenuNavigation{}).bar : enclosing_bar(ui);
  const qw::Id id = ui.make_id(label);
  const qw::Id o = id.with(in_menu ? kSubmenuIdText : kPopupIdText);
  // Taken before this pass handles clicks and keys, so the code below can tell a level that was
  // open already from one that is just opening.
  const bool was_open = in_menu ? MenuState::open_child(ctx, *parent, pass) == o : ctx.is_popup_open(o);

  // The button itself.
  const qw::Style& s = *ctx.style();
  const qw::Painter& p = ui.painter();
  qw::Response r;
  if (in_menu) {
    const qw::FontId font{kMenuLabelFontSize, qw::FontFamily::proportional, {}, 400};
    auto g = ctx.layout(std::string(label), font, qw::kTransparent);
    const float wanted = std::max(g->size.x + kMenuRowPadding, kMenuRowMinWanted);
    r = ui.allocate_response({std::max(wanted, ui.available_width()), kMenuRowHeight}, qw::Sense::click_only(), id);
    const bool focus = ctx.input().focused && r.has_focus;
    if (was_open || r.hovered || focus)
      p.rect_filled({{r.rect.min.x, r.rect.min.y + 0.5f}, {r.rect.max.x, r.rect.max.y - 0.5f}}, 3.0f,
                    theme.accent_weak);
    if (focus)
      p.rect(r.rect.expand(-0.5f), qw::CornerRadius::same(4.0f), qw::kTransparent, {1.0f, theme.accent},
             qw::StrokeKind::inside);
    const qw::Color32 fg = ui.enabled() ? theme.text : halved(theme.muted_text);
    const qw::Vec2 c = r.rect.center();
    p.galley({r.rect.min.x + kMenuLabelInset, c.y - g->size.y * 0.5f}, ctx.layout(std::string(label), font, fg));
    // kSubmenuArrow, as a small right-pointing triangle.
    const float x = r.rect.max.x - 12.0f;
    // The tip lies 9 points from the row's right edge and the base 15, with a height of 8 points
    // centred on the row.
    p.polygon({{x - 3.0f, c.y - 4.0f}, {x - 3.0f, c.y + 4.0f}, {x + 3.0f, c.y}}, fg, {});
  } else {
    const qw::Vec2 pad{8.0f, s.spacing.button_padding.y};
    auto g = ctx.layout(std::string(label), s.font(qw::TextStyle::button), qw::kTransparent);
    const qw::Vec2 size{g->size.x + 2 * pad.x, std::max(g->size.y + 2 * pad.y, s.spacing.interact_height)};
    // Read before the allocation below, so that it holds the heading's earlier response. A heading
    // that had the focus without hover or click is drawn without fill.
    const auto before = ctx.read_response(id);
    r = ui.allocate_response(size, qw::Sense::click_only(), id);
    const bool selected = was_open && ui.enabled();
    const qw::WidgetVisuals& v = s.visuals.widget(!r.enabled  ? qw::WidgetState::noninteractive
                                                  : r.hovered ? qw::WidgetState::hovered
                                                              : qw::WidgetState::inactive);
    qw::Color32 fill = selected ? theme.accent_weak : v.weak_bg_fill;
    const qw::Stroke stroke = selected ? qw::Stroke{1.0f, theme.accent_hover} : v.bg_stroke;
    if (!selected && before && before->has_focus && ctx.input().focused && !before->hovered && !before->clicked)
      fill = qw::kTransparent;
    p.rect(r.rect, qw::CornerRadius::same(v.rounding), fill, stroke);
    const qw::Vec2 c = r.rect.center();
    p.galley({c.x - g->size.x * 0.5f, c.y - g->size.y * 0.5f},
             ctx.layout(std::string(label), s.font(qw::TextStyle::button),
                        ui.enabled() ? theme.text : halved(theme.muted_text)));
  }
  ctx.announce({id, ui.id(), qw::Role::menu, r.enabled, std::string(label), was_open, {}, {}});

  // Registration, the bar's keyboard target and the open keys.
  bool pending = false;
  if (in_menu) {
    MenuNavigation::note_row_in_menu(ui, r);
  } else {
    // A heading that becomes disabled while its popup is open closes it here, before show_popup
    // could draw the level again.
    if (!r.enabled && ctx.is_popup_open(o)) ctx.close_popup();
    if (bar) {
      const qw::Id navigation = MenuBarNavigation::key(*bar);
      MenuBarNavigation::register_heading(ctx, navigation, r);
      pending = MenuBarNavigation::take_keyboard_target(ctx, navigation, false, r.id);
    }
  }
  const bool k = r.keyboard_clicked;
  bool open_request = pending && r.enabled;
  const InitialFocus i = behavior_keyboard::submenu_keys(ui, r, in_menu, open_request);
  // Stored ahead of the drawing further down, so the level finds its initial focus on its first
  // pass. An opening by pointer without an open request stores nothing here.
  if (open_request || (k && !was_open)) MenuNavigation::store(ctx, MenuNavigation::key(o), i);
  behavior_state::open_submenu_state(ui, r, in_menu, o, open_request);

  Shown shown{r, false};
  if (in_menu) {
    const auto nav = MenuNavigation::load(ctx, o);
    const bool moved = pointer_moved(ctx);
    // While the stored navigation says closed, a pointer merely resting on the row does not bring
    // the submenu back. Moving it, a click or an open request lifts this.
    const bool suppressed = !open_request && !r.clicked && !moved && nav && nav->closed;
    const auto open_sibling = MenuState::open_child(ctx, *parent, pass);
    const bool is_child = open_sibling == o;
    // The toolkit's rule: a submenu opens on hover or click and closes when
    // the pointer moves onto another row of its parent.
    bool elsewhere = false;
    if (is_child && moved && !r.clicked && !open_request && ctx.pointer_pos() && !r.hovered) {
      const qw::Vec2 at = *ctx.pointer_pos();
      const auto parent_rect = level_rect(ctx, *parent);
      const auto own_rect = level_rect(ctx, o);
      // The submenu starts 2 points right of its row while the parent's frame extends 6 points
      // beyond it, so the two overlap by 4. The test against the submenu's own rectangle keeps it
      // open there. A pointer outside both levels does not close it either.
      elsewhere = parent_rect && parent_rect->contains(at) && !(own_rect && own_rect->contains(at));
      // While the keyboard is in charge of an open submenu, a stray pointer movement over the
      // parent must not close it.
      if (nav && nav->keyboard && !nav->closed) elsewhere = false;
    }
    // Hover opens a submenu only while no other submenu of the menu is open.
    const bool show_it =
        r.enabled && !suppressed && !elsewhere && (is_child || r.clicked || (r.hovered && !open_sibling));
    if (show_it) {
      if (!is_child) {
        MenuState::mark_shown(ctx, o, pass);
        MenuState::set_open_child(ctx, *parent, pass, o);
      }
      const MenuTarget target{r.id, o, parent, bar};
      // Raising the level by its margin puts its first row at the same height as the row that
      // opened it.
      show_level(ui, target, {r.rect.max.x + kLevelGap, r.rect.min.y - kMenuMargin}, theme, body);
      MenuNavigation::hold_submenu_open(ui, o, k, was_open);
      shown.level_shown = true;
    } else if (is_child) {
      // Covers each way an open submenu ends here: the row was disabled, the pointer went to
      // another row, or the navigation state holds it closed.
      MenuState::clear_open_child(ctx, *parent, pass);
    }
  } else {
    shown.level_shown = show_popup(ui, r, o, bar, 0.0f, body);
    // Asked afresh, because show_popup may have opened or closed the popup since `was_open` was
    // taken.
    if (!ctx.is_popup_open(o)) paint_focus_ring(ui, r, theme, was_open);
  }
  return shown;
}

bool MenuButton::show_popup(qw::Ui& ui, const qw::Response& opener, qw::Id popup, std::optional<qw::Id> bar,
                            float min_width, const std::function<void(qw::Ui&)>& body) {
  qw::Context& ctx = ui.ctx();
  const Popup shown = menu_popup(ctx, opener, popup, false);
  // Runs after the toggle and before the drawing, so a press outside removes the level in the same
  // pass and the body does not run again.
  if (ctx.is_popup_open(popup) && pressed_outside(ctx, popup, shown.anchor)) ctx.close_popup();
  if (!ctx.is_popup_open(popup)) return false;
  // No parent is given, which makes this the root level of its chain. For an anchor from y 0 to 28
  // the level starts at 30, and the anchor's top is passed along so that the level can flip above
  // it.
  const MenuTarget target{opener.id, popup, std::nullopt, bar};
  show_level(ui, target, {shown.anchor.min.x, shown.anchor.max.y + kLevelGap}, Theme::for_ui(ui), body, min_width,
             shown.anchor.min.y);
  return true;
}

}  // namespace qz::ivask
