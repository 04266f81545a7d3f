// Menu and menu-bar records in UI memory.

#include <gtest/gtest.h>

#include <limits>

#include "ivask-kit/menu/behavior_state.hpp"

namespace qz::ivask {
namespace {

const qw::Id kMenu = qw::Id::make("menu.file");

// A record of the given pass, as the menu's own code stores it when it opens.
void open_in_pass(qw::Context& ctx, std::uint64_t pass, float measured = 0.0f) {
  MenuNavigation n;
  n.pass = pass;
  n.measured_width = measured;
  ctx.memory_write([&](qw::Memory& m) { m.insert_temp(MenuNavigation::key(kMenu), n); });
}

TEST(MenuNavigation, NeverOpenedIsNoneAndAlignsTo232) {
  auto ctx = *qw::Context::make();
  EXPECT_FALSE(MenuNavigation::load(*ctx, kMenu));
  EXPECT_EQ(MenuNavigation::row_width_of(*ctx, kMenu), 232.0f);
}

TEST(MenuNavigation, StoreAndCloseKeepTheInitialFocus) {
  auto ctx = *qw::Context::make();
  MenuNavigation::store(*ctx, MenuNavigation::key(kMenu), InitialFocus::last);
  auto n = MenuNavigation::load(*ctx, kMenu);
  ASSERT_TRUE(n);
  EXPECT_TRUE(n->keyboard);
  EXPECT_FALSE(n->closed);
  EXPECT_EQ(n->initial_focus, InitialFocus::last);
  MenuNavigation::mark_closed(*ctx, kMenu);
  n = MenuNavigation::load(*ctx, kMenu);
  EXPECT_FALSE(n->keyboard);
  EXPECT_TRUE(n->closed);
  EXPECT_EQ(n->initial_focus, InitialFocus::last);
  MenuNavigation::mark_closed(*ctx, qw::Id::make("other"));
  EXPECT_EQ(MenuNavigation::load(*ctx, qw::Id::make("other"))->initial_focus, InitialFocus::none);
}

TEST(MenuNavigation, RowWidthsOfThisPassOnly) {
  auto ctx = *qw::Context::make();
  const qw::Id nav = MenuNavigation::key(kMenu);
  open_in_pass(*ctx, 7);
  MenuNavigation::note_row_width(*ctx, nav, 8, 500.0f);  // an earlier record: unchanged
  EXPECT_EQ(MenuNavigation::load(*ctx, kMenu)->measured_width, 0.0f);
  for (float w : {180.0f, 250.0f, 200.0f}) MenuNavigation::note_row_width(*ctx, nav, 7, w);
  EXPECT_EQ(MenuNavigation::load(*ctx, kMenu)->measured_width, 250.0f);
  open_in_pass(*ctx, 7, std::numeric_limits<float>::quiet_NaN());
  MenuNavigation::note_row_width(*ctx, nav, 7, 90.0f);
  EXPECT_EQ(MenuNavigation::load(*ctx, kMenu)->measured_width, 90.0f);
}

TEST(MenuNavigation, ARowIsListedOnce) {
  auto ctx = *qw::Context::make();
  const qw::Id nav = MenuNavigation::key(kMenu);
  const qw::Id a = qw::Id::make("a"), b = qw::Id::make("b");
  MenuNavigation::note_row(*ctx, nav, 3, a, true);  // no record yet: nothing
  EXPECT_FALSE(MenuNavigation::load(*ctx, kMenu));
  open_in_pass(*ctx, 3);
  MenuNavigation::note_row(*ctx, nav, 3, a, true);
  MenuNavigation::note_row(*ctx, nav, 3, b, true);
  MenuNavigation::note_row(*ctx, nav, 3, a, false);
  EXPECT_EQ(MenuNavigation::load(*ctx, kMenu)->rows, (std::vector<NavEntry>{{a, false}, {b, true}}));
}

TEST(MenuNavigation, RootHeadingAndBarRecords) {
  auto ctx = *qw::Context::make();
  EXPECT_FALSE(MenuNavigation::load_root_heading(*ctx, kMenu));
  MenuNavigation::store_root_heading(*ctx, MenuNavigation::key(kMenu), qw::Id::make("heading"));
  EXPECT_EQ(MenuNavigation::load_root_heading(*ctx, kMenu), qw::Id::make("heading"));

  const qw::Id bar = MenuBarNavigation::key(qw::Id::make("bar"));
  EXPECT_FALSE(MenuBarNavigation::load(*ctx, bar));
  MenuBarNavigation::set_target(*ctx, bar, qw::Id::make("edit"));
  EXPECT_EQ(MenuBarNavigation::load(*ctx, bar)->keyboard_target, qw::Id::make("edit"));
  EXPECT_FALSE(MenuBarNavigation::load_complete(*ctx, bar));
  const std::vector<NavEntry> pass{{qw::Id::make("file"), true}, {qw::Id::make("edit"), false}};
  MenuBarNavigation::store_complete(*ctx, bar, pass);
  EXPECT_EQ(MenuBarNavigation::load_complete(*ctx, bar), pass);
}

TEST(MenuState, StaleMenusAndStaleChildrenLoseTheirOpenChild) {
  const qw::Id child = qw::Id::make("submenu");
  struct Case {
    std::uint64_t menu_shown, child_shown;
    bool child_open;
  };
  // The current pass is 10.
  for (const Case c : {Case{10, 10, true}, Case{9, 9, true}, Case{8, 10, false}, Case{10, 8, false}}) {
    auto ctx = *qw::Context::make();
    MenuState::mark_shown(*ctx, kMenu, c.menu_shown);
    MenuState::mark_shown(*ctx, child, c.child_shown);
    MenuState::set_open_child(*ctx, kMenu, c.menu_shown, child);
    EXPECT_EQ(MenuState::open_child(*ctx, kMenu, 10).has_value(), c.child_open) << c.menu_shown << "/" << c.child_shown;
    // The stored record no longer names a dropped child.
    const auto stored =
        ctx->memory_read([](const qw::Memory& m) { return m.get_temp<MenuStateRecord>(MenuState::key(kMenu)); });
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->open_child.has_value(), c.child_open);
    EXPECT_EQ(stored->last_shown, c.menu_shown);
  }
  auto ctx = *qw::Context::make();
  MenuState::mark_shown(*ctx, child, 5);
  MenuState::set_open_child(*ctx, kMenu, 5, child);
  MenuState::clear_open_child(*ctx, kMenu, 5);
  EXPECT_FALSE(MenuState::open_child(*ctx, kMenu, 5));
}

}  // namespace
}  // namespace qz::ivask
