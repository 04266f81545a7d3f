#include "ivask-kit/menu/behavior_state.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace qz::ivask {
namespace {

template <class T, class F>
void modify(qw::Context& ctx, qw::Id key, F&& change) {
  ctx.memory_write([&](qw::Memory& m) {
    T record = m.get_temp<T>(key).value_or(T{});
    change(record);
    m.insert_temp(key, std::move(record));
  });
}

// Reads, expires and writes back a menu's record; `change` then edits the child.
template <class F>
std::optional<qw::Id> with_menu_state(qw::Context& ctx, qw::Id menu, std::uint64_t pass, F&& change) {
  return ctx.memory_write([&](qw::Memory& m) {
    const qw::Id key = MenuState::key(menu);
    MenuStateRecord r = m.get_temp<MenuStateRecord>(key).value_or(MenuStateRecord{std::nullopt, pass});
    if (r.last_shown + 1 < pass) r.open_child.reset();
    if (r.open_child) {
      const auto child = m.get_temp<MenuStateRecord>(MenuState::key(*r.open_child));
      if (!child || child->last_shown + 1 < pass) r.open_child.reset();
    }
    change(r);
    m.insert_temp(key, r);
    return r.open_child;
  });
}

// The heading a level's chain began from.
qw::Id chain_root(qw::Context& ctx, const MenuTarget& target) {
  if (target.parent) return MenuNavigation::load_root_heading(ctx, *target.parent).value_or(target.opener);
  return target.opener;
}

}  // namespace

std::optional<qw::Id> enclosing_menu(const qw::Ui& ui) {
  const auto& scope = ui.menu_scope();
  if (!scope || scope->bar) return std::nullopt;
  return scope->id;
}

std::optional<qw::Id> enclosing_bar(const qw::Ui& ui) {
  const auto& scope = ui.menu_scope();
  if (!scope || !scope->bar) return std::nullopt;
  return scope->id;
}

std::optional<MenuNavigation> MenuNavigation::load(qw::Context& ctx, qw::Id menu) {
  return ctx.memory_read([&](const qw::Memory& m) { return m.get_temp<MenuNavigation>(key(menu)); });
}

std::optional<MenuNavigation> MenuNavigation::load_for_ui(const qw::Ui& ui) {
  const auto menu = enclosing_menu(ui);
  if (!menu) return std::nullopt;
  return load(ui.ctx(), *menu);
}

float MenuNavigation::row_width_of(qw::Context& ctx, qw::Id menu) {
  const auto n = load(ctx, menu);
  return n ? std::max(n->row_width, kMinMenuRowWidth) : kMinMenuRowWidth;
}

void MenuNavigation::store(qw::Context& ctx, qw::Id navigation, InitialFocus focus) {
  modify<MenuNavigation>(ctx, navigation, [&](MenuNavigation& n) {
    n.keyboard = true;
    n.closed = false;
    n.initial_focus = focus;
  });
}

void MenuNavigation::mark_closed(qw::Context& ctx, qw::Id menu) {
  modify<MenuNavigation>(ctx, key(menu), [](MenuNavigation& n) {
    n.keyboard = false;
    n.closed = true;
  });
}

void MenuNavigation::note_row_width(qw::Context& ctx, qw::Id navigation, std::uint64_t pass, float width) {
  ctx.memory_write([&](qw::Memory& m) {
    auto n = m.get_temp<MenuNavigation>(navigation);
    if (!n || n->pass != pass) return;
    n->measured_width = std::isnan(n->measured_width) ? width : std::max(n->measured_width, width);
    m.insert_temp(navigation, std::move(*n));
  });
}

void MenuNavigation::note_row(qw::Context& ctx, qw::Id navigation, std::uint64_t pass, qw::Id row, bool enabled) {
  ctx.memory_write([&](qw::Memory& m) {
    auto n = m.get_temp<MenuNavigation>(navigation);
    if (!n || n->pass != pass) return;
    auto it = std::find_if(n->rows.begin(), n->rows.end(), [&](const NavEntry& r) { return r.id == row; });
    if (it != n->rows.end())
      it->enabled = enabled;
    else
      n->rows.push_back({row, enabled});
    m.insert_temp(navigation, std::move(*n));
  });
}

void MenuNavigation::note_row_in_menu(const qw::Ui& ui, const qw::Response& row) {
  const auto menu = enclosing_menu(ui);
  if (!menu) return;
  note_row(ui.ctx(), key(*menu), ui.ctx().pass_count(), row.id, row.enabled);
}

void MenuNavigation::set_row_width(qw::Context& ctx, qw::Id navigation, float width) {
  modify<MenuNavigation>(ctx, navigation, [&](MenuNavigation& n) { n.row_width = width; });
}

void MenuNavigation::set_keyboard(qw::Context& ctx, qw::Id navigation) {
  modify<MenuNavigation>(ctx, navigation, [](MenuNavigation& n) { n.keyboard = true; });
}

void MenuNavigation::set_initial_focus(qw::Context& ctx, qw::Id navigation, InitialFocus focus) {
  modify<MenuNavigation>(ctx, navigation, [&](MenuNavigation& n) { n.initial_focus = focus; });
}

void MenuNavigation::begin_pass(qw::Context& ctx, qw::Id navigation, MenuNavigation record) {
  ctx.memory_write([&](qw::Memory& m) { m.insert_temp(navigation, std::move(record)); });
}

void MenuNavigation::hold_submenu_open(const qw::Ui& ui, qw::Id submenu, bool activated_by_keyboard, bool was_open) {
  qw::Context& ctx = ui.ctx();
  const auto n = load(ctx, submenu);
  if (!n) return;
  const auto parent = enclosing_menu(ui);
  if (n->keyboard && !n->closed && !(activated_by_keyboard && was_open) && parent)
    MenuState::set_open_child(ctx, *parent, ctx.pass_count(), submenu);
}

std::optional<qw::Id> MenuNavigation::load_root_heading(qw::Context& ctx, qw::Id menu) {
  return ctx.memory_read([&](const qw::Memory& m) { return m.get_temp<qw::Id>(key(menu).with(kRootHeadingKey)); });
}

void MenuNavigation::store_root_heading(qw::Context& ctx, qw::Id navigation, qw::Id heading) {
  ctx.memory_write([&](qw::Memory& m) { m.insert_temp(navigation.with(kRootHeadingKey), heading); });
}

std::optional<MenuBarNavigation> MenuBarNavigation::load(qw::Context& ctx, qw::Id navigation) {
  return ctx.memory_read([&](const qw::Memory& m) { return m.get_temp<MenuBarNavigation>(navigation); });
}

void MenuBarNavigation::store(qw::Context& ctx, qw::Id navigation, MenuBarNavigation record) {
  ctx.memory_write([&](qw::Memory& m) { m.insert_temp(navigation, std::move(record)); });
}

void MenuBarNavigation::register_heading(qw::Context& ctx, qw::Id navigation, const qw::Response& heading) {
  modify<MenuBarNavigation>(ctx, navigation, [&](MenuBarNavigation& n) {
    n.headings.push_back({heading.id, heading.enabled});
  });
}

void MenuBarNavigation::set_target(qw::Context& ctx, qw::Id navigation, qw::Id heading) {
  modify<MenuBarNavigation>(ctx, navigation, [&](MenuBarNavigation& n) { n.keyboard_target = heading; });
}

bool MenuBarNavigation::take_keyboard_target(qw::Context& ctx, qw::Id navigation, bool in_menu, qw::Id heading) {
  if (in_menu) return false;
  return ctx.memory_write([&](qw::Memory& m) {
    auto n = m.get_temp<MenuBarNavigation>(navigation).value_or(MenuBarNavigation{});
    if (n.keyboard_target != heading) return false;
    n.keyboard_target.reset();
    m.insert_temp(navigation, std::move(n));
    return true;
  });
}

std::pair<std::optional<qw::Id>, SwitchMode> MenuBarNavigation::switch_target_of(qw::Context& ctx, qw::Id navigation) {
  const auto n = load(ctx, navigation).value_or(MenuBarNavigation{});
  return {n.switch_target, n.switch_mode};
}

std::optional<std::vector<NavEntry>> MenuBarNavigation::load_complete(qw::Context& ctx, qw::Id navigation) {
  return ctx.memory_read(
      [&](const qw::Memory& m) { return m.get_temp<std::vector<NavEntry>>(navigation.with(kCompleteKey)); });
}

void MenuBarNavigation::store_complete(qw::Context& ctx, qw::Id navigation, std::vector<NavEntry> headings) {
  ctx.memory_write([&](qw::Memory& m) {
    m.insert_temp(navigation.with(kCompleteKey), std::move(headings));
    if (auto n = m.get_temp<MenuBarNavigation>(navigation)) {
      n->switch_mode = SwitchMode::none;
      m.insert_temp(navigation, std::move(*n));
    }
  });
}

std::optional<qw::Id> MenuState::open_child(qw::Context& ctx, qw::Id menu, std::uint64_t pass) {
  return with_menu_state(ctx, menu, pass, [](MenuStateRecord&) {});
}

void MenuState::set_open_child(qw::Context& ctx, qw::Id menu, std::uint64_t pass, qw::Id child) {
  (void)with_menu_state(ctx, menu, pass, [&](MenuStateRecord& r) { r.open_child = child; });
}

void MenuState::clear_open_child(qw::Context& ctx, qw::Id menu, std::uint64_t pass) {
  (void)with_menu_state(ctx, menu, pass, [](MenuStateRecord& r) { r.open_child.reset(); });
}

void MenuState::mark_shown(qw::Context& ctx, qw::Id menu, std::uint64_t pass) {
  modify<MenuStateRecord>(ctx, key(menu), [&](MenuStateRecord& r) { r.last_shown = pass; });
}

namespace behavior_state {

std::optional<qw::Id> pick_item(const std::vector<NavEntry>& entries, std::optional<qw::Id> current, PickMode mode,
                                bool backwards) {
  std::vector<qw::Id> ids;
  ids.reserve(entries.size());
  for (const NavEntry& e : entries)
    if (e.enabled) ids.push_back(e.id);
  if (ids.empty()) return std::nullopt;
  switch (mode) {
    case PickMode::first: return ids.front();
    case PickMode::last: return ids.back();
    case PickMode::step: {
      const auto it = current ? std::find(ids.begin(), ids.end(), *current) : ids.end();
      if (it == ids.end()) return backwards ? ids.back() : ids.front();
      const auto k = static_cast<std::size_t>(it - ids.begin());
      const std::size_t n = ids.size();
      return ids[backwards ? (k + n - 1) % n : (k + 1) % n];
    }
  }
  return ids.back();
}

void focus_row(qw::Context& ctx, qw::Id id) {
  ctx.request_focus(id);
  ctx.request_repaint();
}

void open_submenu_state(const qw::Ui& ui, const qw::Response& opener, bool in_menu, qw::Id menu, bool open) {
  if (!open) return;
  qw::Context& ctx = ui.ctx();
  focus_row(ctx, opener.id);
  if (in_menu) {
    MenuState::mark_shown(ctx, menu, ctx.pass_count());
    if (const auto parent = enclosing_menu(ui)) MenuState::set_open_child(ctx, *parent, ctx.pass_count(), menu);
  } else {
    ctx.open_popup(menu);
  }
}

void close_and_refocus(const qw::Ui& ui, const MenuTarget& target) {
  qw::Context& ctx = ui.ctx();
  if (target.parent)
    MenuState::clear_open_child(ctx, *target.parent, ctx.pass_count());
  else if (ctx.is_popup_open(target.menu))
    ctx.close_popup();
  MenuNavigation::mark_closed(ctx, target.menu);
  focus_row(ctx, target.opener);
}

void step_menu_bar(const qw::Ui& ui, const MenuTarget& target, bool backwards) {
  if (!target.bar) return;
  qw::Context& ctx = ui.ctx();
  const qw::Id navigation = MenuBarNavigation::key(*target.bar);
  // Mid-pass the bar's own list is incomplete: the previous pass's list holds.
  auto complete = MenuBarNavigation::load_complete(ctx, navigation);
  const std::vector<NavEntry> list =
      complete ? std::move(*complete) : MenuBarNavigation::load(ctx, navigation).value_or(MenuBarNavigation{}).headings;
  const qw::Id current = chain_root(ctx, target);
  const auto d = pick_item(list, current, PickMode::step, backwards);
  if (!d) return;
  if (ctx.is_popup_open(current.with(kPopupIdText))) ctx.close_popup();
  MenuBarNavigation::set_target(ctx, navigation, *d);
  focus_row(ctx, *d);
}

void keep_menu_chain_shown(qw::Context& ctx, qw::Id menu) {
  std::vector<qw::Id> visited;
  std::optional<qw::Id> m = menu;
  while (m && std::find(visited.begin(), visited.end(), *m) == visited.end()) {
    visited.push_back(*m);
    MenuState::mark_shown(ctx, *m, ctx.pass_count());
    m = MenuState::open_child(ctx, *m, ctx.pass_count());
  }
}

}  // namespace behavior_state
}  // namespace qz::ivask
