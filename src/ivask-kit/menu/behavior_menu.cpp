#include "ivask-kit/menu/behavior_menu.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

#include "ivask-kit/menu/behavior_keyboard.hpp"

namespace qz::ivask {
namespace {

bool pointer_moved(const qw::Context& ctx) {
  const qw::Vec2 d = ctx.pointer_motion();
  return d.x != 0.0f || d.y != 0.0f;
}

bool contains(const std::vector<NavEntry>& list, qw::Id id, bool enabled_only) {
  return std::any_of(list.begin(), list.end(),
                     [&](const NavEntry& e) { return e.id == id && (e.enabled || !enabled_only); });
}

// Only pointer travel in this frame (or nothing at all).
bool only_pointer_travel(const qw::InputFrame& input) {
  return std::all_of(input.events.begin(), input.events.end(), [](const qw::InputEvent& e) {
    return std::holds_alternative<qw::PointerMoved>(e) || std::holds_alternative<qw::PointerGone>(e);
  });
}

}  // namespace

void discard_pass(qw::Context& ctx, std::string_view reason) {
  (void)reason;
  // A pass that is not the frame's last is discarded already; otherwise the
  // next frame is the new pass.
  if (!ctx.will_discard()) ctx.request_repaint();
}

namespace behavior_menu {

Begun begin(const qw::Ui& ui, const MenuTarget& target) {
  qw::Context& ctx = ui.ctx();
  const auto loaded = MenuNavigation::load(ctx, target.menu);
  Begun b;
  b.row_width = loaded ? std::max(loaded->row_width, kMinMenuRowWidth) : kMinMenuRowWidth;
  b.initial_focus = loaded ? loaded->initial_focus : InitialFocus::none;

  MenuNavigation n = loaded.value_or(MenuNavigation{});
  n.rows.clear();
  n.pass = ctx.pass_count();
  n.bar = target.bar;
  n.measured_width = 0.0f;
  n.closed = false;
  n.initial_focus = InitialFocus::none;
  if (pointer_moved(ctx)) n.keyboard = false;
  const qw::Id navigation = MenuNavigation::key(target.menu);
  MenuNavigation::begin_pass(ctx, navigation, std::move(n));

  const qw::Id root =
      target.parent ? MenuNavigation::load_root_heading(ctx, *target.parent).value_or(target.opener) : target.opener;
  MenuNavigation::store_root_heading(ctx, navigation, root);
  return b;
}

void finish(const qw::Ui& ui, const MenuTarget& target, Begun begun) {
  qw::Context& ctx = ui.ctx();
  const qw::Id navigation = MenuNavigation::key(target.menu);

  // Width alignment: the widest row of this pass sets the width of all.
  const auto measured = MenuNavigation::load(ctx, target.menu);
  const float w = measured ? std::max(measured->measured_width, kMinMenuRowWidth) : kMinMenuRowWidth;
  if (std::abs(w - begun.row_width) > kRowWidthTolerance) {
    MenuNavigation::set_row_width(ctx, navigation, w);
    discard_pass(ctx, kAlignRowWidthsReason);
  }

  // No sizing passes here; keys wait for a pass that is shown. A pending
  // initial focus is put back, or a menu opened by key in a discarded pass
  // would lose it when the next pass begins.
  if (ctx.will_discard()) {
    if (begun.initial_focus != InitialFocus::none)
      MenuNavigation::set_initial_focus(ctx, navigation, begun.initial_focus);
    return;
  }

  if (behavior_keyboard::consume_key(ctx, qw::Key::escape)) {
    behavior_state::close_and_refocus(ui, target);
    return;
  }

  const MenuNavigation record = MenuNavigation::load(ctx, target.menu).value_or(MenuNavigation{});
  const auto f = ctx.focused();
  if (f && *f != target.opener && !contains(record.rows, *f, false)) return;  // the keyboard works elsewhere

  PickMode mode = PickMode::step;
  bool backwards = false;
  const InitialFocus c = begun.initial_focus;
  if (c == InitialFocus::first || c == InitialFocus::last) {
    mode = c == InitialFocus::first ? PickMode::first : PickMode::last;
  } else if (behavior_keyboard::consume_key(ctx, qw::Key::home)) {
    mode = PickMode::first;
  } else if (behavior_keyboard::consume_key(ctx, qw::Key::end)) {
    mode = PickMode::last;
  } else if (behavior_keyboard::consume_key(ctx, qw::Key::arrow_up)) {
    backwards = true;
  } else if (behavior_keyboard::consume_key(ctx, qw::Key::arrow_down)) {
  } else {
    if (behavior_keyboard::consume_key(ctx, qw::Key::arrow_left)) {
      ctx.cancel_focus_move();
      if (target.parent)
        behavior_state::close_and_refocus(ui, target);
      else
        behavior_state::step_menu_bar(ui, target, true);
    } else if (behavior_keyboard::consume_key(ctx, qw::Key::arrow_right)) {
      ctx.cancel_focus_move();
      behavior_state::step_menu_bar(ui, target, false);
    }
    return;
  }
  ctx.cancel_focus_move();
  const auto p = behavior_state::pick_item(record.rows, f, mode, backwards);
  if (p)
    behavior_state::focus_row(ctx, *p);
  else if (c == InitialFocus::first || c == InitialFocus::last)
    MenuNavigation::set_initial_focus(ctx, navigation, c);
  MenuNavigation::set_keyboard(ctx, navigation);
}

}  // namespace behavior_menu

namespace behavior_bar {

BarPass begin(const qw::Ui& bar) {
  qw::Context& ctx = bar.ctx();
  BarPass st{MenuBarNavigation{}, MenuBarNavigation::key(bar.id()), std::nullopt, std::nullopt, std::nullopt};
  MenuBarNavigation& r = st.record;
  r = MenuBarNavigation::load(ctx, st.navigation).value_or(MenuBarNavigation{});
  const std::uint64_t n = ctx.pass_count();

  if (r.pass + 1 < n) {
    r.headings.clear();
    r.focus_after_opening.reset();
  } else if (const auto after = std::exchange(r.focus_after_opening, std::nullopt)) {
    if (ctx.is_popup_open(after->heading.with(kPopupIdText))) behavior_state::focus_row(ctx, after->widget);
  }
  MenuBarNavigation::store_complete(ctx, st.navigation, r.headings);

  const auto pointer = ctx.pointer_pos();
  const bool moved = pointer && (!r.pointer || r.pointer->x != pointer->x || r.pointer->y != pointer->y);
  r.pointer = pointer;

  r.switch_target.reset();
  r.switch_mode = SwitchMode::none;
  if (moved && bar.enabled() && only_pointer_travel(ctx.input())) {
    std::optional<qw::Id> q;
    for (const NavEntry& h : r.headings)
      if (ctx.is_popup_open(h.id.with(kPopupIdText))) {
        q = h.id;
        break;
      }
    std::optional<qw::Id> hovered;
    for (const NavEntry& h : r.headings) {
      if (!h.enabled) continue;
      const auto previous = ctx.read_response(h.id);
      if (previous && previous->hovered) {
        hovered = h.id;
        break;
      }
    }
    if (hovered && q && *q != *hovered) {
      st.focused_before = ctx.focused();
      st.previous = q;
      if (ctx.will_discard()) {
        st.previous_child = MenuState::open_child(ctx, q->with(kPopupIdText), n);
        r.keyboard_target.reset();
        ctx.open_popup(hovered->with(kPopupIdText));
        behavior_state::focus_row(ctx, *hovered);
        r.switch_mode = SwitchMode::done;
      } else {
        r.switch_mode = SwitchMode::waiting;
      }
      r.switch_target = hovered;
    }
  }

  const auto focused = ctx.focused();
  // Moving along the bar is not idempotent: only the shown pass takes the keys.
  if (focused && contains(r.headings, *focused, false) && !ctx.will_discard()) {
    bool backwards = false;
    bool stepped = false;
    if (behavior_keyboard::consume_key(ctx, qw::Key::arrow_left)) {
      backwards = stepped = true;
    } else if (behavior_keyboard::consume_key(ctx, qw::Key::arrow_right)) {
      stepped = true;
    }
    if (stepped) {
      // The toolkit's own arrow navigation must not move the focus again.
      ctx.cancel_focus_move();
      if (const auto u = behavior_state::pick_item(r.headings, focused, PickMode::step, backwards)) {
        if (ctx.is_popup_open(focused->with(kPopupIdText))) {
          ctx.close_popup();
          r.keyboard_target = u;
        }
        behavior_state::focus_row(ctx, *u);
      }
    }
  }

  r.headings.clear();
  r.pass = n;
  MenuBarNavigation::store(ctx, st.navigation, r);
  return st;
}

void finish(const qw::Ui& bar, const BarPass& st) {
  qw::Context& ctx = bar.ctx();
  const MenuBarNavigation r = MenuBarNavigation::load(ctx, st.navigation).value_or(MenuBarNavigation{});
  const std::uint64_t n = ctx.pass_count();
  const auto& target = st.record.switch_target;
  switch (st.record.switch_mode) {
    case SwitchMode::done:
      if (target && !contains(r.headings, *target, true)) {
        if (ctx.is_popup_open(target->with(kPopupIdText))) ctx.close_popup();
        ctx.surrender_focus(*target);
        if (st.previous && contains(r.headings, *st.previous, true) && !ctx.any_popup_open()) {
          const qw::Id popup = st.previous->with(kPopupIdText);
          if (st.previous_child) {
            MenuState::mark_shown(ctx, *st.previous_child, n);
            MenuState::set_open_child(ctx, popup, n, *st.previous_child);
          }
          behavior_state::keep_menu_chain_shown(ctx, popup);
          ctx.open_popup(popup);
          if (st.focused_before) {
            MenuBarNavigation stored = r;
            stored.focus_after_opening = FocusAfterOpening{*st.previous, *st.focused_before};
            MenuBarNavigation::store(ctx, st.navigation, stored);
          }
          discard_pass(ctx, kHoverTargetDisabledReason);
          ctx.request_repaint();
        }
      }
      break;
    case SwitchMode::waiting:
      if (target && st.previous && contains(r.headings, *target, true) &&
          ctx.is_popup_open(st.previous->with(kPopupIdText))) {
        MenuState::clear_open_child(ctx, st.previous->with(kPopupIdText), n);
        ctx.open_popup(target->with(kPopupIdText));
        behavior_state::focus_row(ctx, *target);
      }
      break;
    case SwitchMode::none: break;
  }
  MenuBarNavigation::store_complete(ctx, st.navigation, r.headings);
}

}  // namespace behavior_bar
}  // namespace qz::ivask
