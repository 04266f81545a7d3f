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

}  // namespace

std::optional<MenuNavigation> MenuNavigation::load(qw::Context& ctx, qw::Id menu) {
  return ctx.memory_read([&](const qw::Memory& m) { return m.get_temp<MenuNavigation>(key(menu)); });
}

void MenuNavigation::store(qw::Context& ctx, qw::Id navigation, std::uint8_t opener) {
  modify<MenuNavigation>(ctx, navigation, [&](MenuNavigation& n) {
    n.opened_by_keyboard = true;
    n.closed = false;
    n.opener = opener;
  });
}

void MenuNavigation::mark_closed(qw::Context& ctx, qw::Id menu) {
  modify<MenuNavigation>(ctx, key(menu), [](MenuNavigation& n) {
    n.opened_by_keyboard = false;
    n.closed = true;
  });
}

void MenuNavigation::note_row_width(qw::Context& ctx, qw::Id navigation, std::uint64_t pass, float width) {
  ctx.memory_write([&](qw::Memory& m) {
    auto n = m.get_temp<MenuNavigation>(navigation);
    if (!n || n->pass != pass) return;
    n->row_width = std::isnan(n->row_width) ? width : std::max(n->row_width, width);
    m.insert_temp(navigation, std::move(*n));
  });
}

void MenuNavigation::note_row(qw::Context& ctx, qw::Id navigation, std::uint64_t pass, qw::Id row, bool enabled) {
  ctx.memory_write([&](qw::Memory& m) {
    auto n = m.get_temp<MenuNavigation>(navigation);
    if (!n || n->pass != pass) return;
    auto it = std::find_if(n->rows.begin(), n->rows.end(), [&](const MenuRow& r) { return r.id == row; });
    if (it != n->rows.end())
      it->enabled = enabled;
    else
      n->rows.push_back({row, enabled});
    m.insert_temp(navigation, std::move(*n));
  });
}

std::optional<qw::Id> MenuNavigation::load_root_heading(qw::Context& ctx, qw::Id menu) {
  return ctx.memory_read([&](const qw::Memory& m) { return m.get_temp<qw::Id>(key(menu).with(kRootHeadingKey)); });
}

void MenuNavigation::store_root_heading(qw::Context& ctx, qw::Id menu, qw::Id heading) {
  ctx.memory_write([&](qw::Memory& m) { m.insert_temp(key(menu).with(kRootHeadingKey), heading); });
}

std::optional<MenuBarNavigation> MenuBarNavigation::load(qw::Context& ctx, qw::Id navigation) {
  return ctx.memory_read([&](const qw::Memory& m) { return m.get_temp<MenuBarNavigation>(navigation); });
}

void MenuBarNavigation::set_target(qw::Context& ctx, qw::Id navigation, qw::Id heading) {
  modify<MenuBarNavigation>(ctx, navigation, [&](MenuBarNavigation& n) { n.target = heading; });
}

std::optional<std::vector<MenuHeading>> MenuBarNavigation::load_complete(qw::Context& ctx, qw::Id navigation) {
  return ctx.memory_read(
      [&](const qw::Memory& m) { return m.get_temp<std::vector<MenuHeading>>(navigation.with(kCompleteKey)); });
}

void MenuBarNavigation::store_complete(qw::Context& ctx, qw::Id navigation, std::vector<MenuHeading> headings) {
  ctx.memory_write([&](qw::Memory& m) { m.insert_temp(navigation.with(kCompleteKey), std::move(headings)); });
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

}  // namespace qz::ivask
