// The style menu driven headlessly: every family submenu, every sub-genre row's action.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "arranger-core/style/catalog.hpp"
#include "ivask-kit/testing/recorded.hpp"
#include "platform/window/input_testing.hpp"
#include "player-kit/menus/style_menu.hpp"

namespace qz::player_kit {
namespace {

using ::qz::window::testing::click_at;

// One heading "Style" in a bar whose menu is the style menu.
struct StyleMenuFixture : ::testing::Test {
  StyleMenuFixture() : ctx(ivask::testing::make_context()) {}

  // Draws the same bar at the window's top or bottom edge, so one fixture covers menus opening in
  // either direction.
  void draw(qw::Context& c) {
    (at_bottom ? qw::bottom_panel : qw::top_panel)(c, "bar-panel", 32, [&](qw::Ui& ui) {
      ui.horizontal([&](qw::Ui& bar) {
        bar.set_menu_scope(qw::MenuScope{bar.id(), true});
        const auto st = ivask::behavior_bar::begin(bar);
        // The response and the menu's id are captured while drawing. `menu_id` keeps its "unset"
        // value until the menu's contents have run once, so ids built from it are useful only
        // after that.
        heading = ivask::MenuButton::show(bar, "Style", [&](qw::Ui& m) {
                    menu_id = m.id();
                    style_menu(m, catalog, current, action);
                  }).response;
        ivask::behavior_bar::finish(bar, st);
      });
    });
  }
  // Moves the clock on by half a second and keeps the output in `last`, which the label lookups
  // read.
  qw::FullOutput frame(std::vector<qw::InputEvent> events = {}) {
    time += 0.5;
    last = ctx->run(ivask::testing::frame_at(time, std::move(events), {{0, 0}, {900, 700}}),
                    [&](qw::Context& c) { draw(c); });
    return last;
  }
  // The id must have a recorded response; `value()` does not let a missing row pass as an empty
  // rectangle.
  qw::Rect rect_of(qw::Id id) const { return ctx->read_response(id).value().rect; }
  // A family's id is the menu's id combined with its translated label, so it depends on the
  // fixture's English catalog.
  qw::Id family_id(std::uint8_t family) const { return menu_id.with(catalog.text(kStyleFamilyKeys[family])); }
  // Plain rows have the extra "menu-row" part that family rows lack. `level` is the menu or
  // submenu that holds the row.
  qw::Id row_id(qw::Id level, std::string_view label) const { return level.with("menu-row").with(label); }
  // Collects direct children only, in node order, so the rows of an open submenu are not mixed
  // with those of its parent.
  std::vector<std::string> labels_under(qw::Id parent) const {
    std::vector<std::string> out;
    for (const auto& n : last.access.nodes)
      if (n.parent == parent) out.push_back(n.label);
    return out;
  }
  // Opens the menu and hovers a family's submenu open.
  void open_family(std::uint8_t family) {
    // The heading is clicked only while the popup is closed, so the helper can be called again
    // with the menu already open.
    if (!ctx->is_popup_open(heading.id.with(ivask::kPopupIdText))) frame(click_at(heading.rect.center()));
    frame();
    // Read after the extra frame, because `family_id` builds on the `menu_id` that drawing the
    // menu supplies.
    const qw::Vec2 p = rect_of(family_id(family)).center();
    frame({qw::PointerMoved{p}});
    // A second move, one point to the right, stays within the row. Its frame is the one whose
    // nodes callers then read for the submenu's rows.
    frame({qw::PointerMoved{p + qw::Vec2{1, 0}}});
  }

  qw::ContextRef ctx;
  ivask::TextCatalog catalog = ivask::TextCatalog::make(player_text_tables(), ivask::kEnglish);
  std::uint8_t current = kNoStyleIndex;
  PanelAction action;
  qw::Response heading;
  qw::Id menu_id = qw::Id::make("unset");
  double time = 0.0;
  qw::FullOutput last;
  bool at_bottom = false;  // the heading on the window's bottom edge, as the lower panel's drawer
};

// Opened from the bottom of the window, the list opens upward: every family
// lies inside the window and can be clicked.
TEST_F(StyleMenuFixture, AListWithoutRoomBelowOpensUpwardAndEveryEntryIsReachable) {
  at_bottom = true;
  frame();
  frame(click_at(heading.rect.center()));
  frame();
  frame();
  for (std::uint8_t family = 0; family < kStyleMenuFamilies.size(); ++family) {
    // `family` counts positions here; the table turns it into the menu-group number the id needs.
    const qw::Rect r = rect_of(family_id(kStyleMenuFamilies[family]));
    EXPECT_GE(r.min.y, 0.0F) << int{family};
    // Each entry must end at or above the heading's top edge, which shows that the list lies above
    // it.
    EXPECT_LE(r.max.y, heading.rect.min.y) << int{family};
  }
  const auto follow =
      std::ranges::find_if(last.access.nodes, [](const qw::AccessNode& n) { return n.label == "Follow mood"; });
  ASSERT_NE(follow, last.access.nodes.end());
  // With a style set, "Follow mood" is not the checked row, so the click asks for a real change.
  current = 3;
  frame(click_at(rect_of(follow->id).center()));
  EXPECT_EQ(action.code, ActionCode::SetStyle);
  EXPECT_EQ(action.byte(), kNoStyleIndex);
}

// Sub-genre codes run from 0 to 53, so 54 is the first value that names none of them.
TEST_F(StyleMenuFixture, FollowMoodIsCheckedWithoutAStyleAndChoosingItGivesStyle54) {
  frame();
  frame(click_at(heading.rect.center()));
  frame();
  const auto labels = labels_under(menu_id);
  // Family order comes from `kStyleMenuFamilies`, not from the group numbers: group 1, "Pop",
  // stands before group 0, "Rock".
  const std::vector<std::string> expected{
      "Follow mood",   "Pop",        "Rock",           "Metal",          "Blues & Soul",      "Jazz",
      "Hip-hop & R&B", "Electronic", "Folk & Country", "Latin & Reggae", "Film & traditional"};
  EXPECT_EQ(labels, expected);
  for (const auto& n : last.access.nodes)
    if (n.label == "Follow mood") {
      EXPECT_EQ(n.selected, true);
    }
  frame(click_at(rect_of(row_id(menu_id, "Follow mood")).center()));
  EXPECT_EQ(action, PanelAction::with_byte(ActionCode::SetStyle, 54));
  // Choosing a row also closes the menu.
  EXPECT_FALSE(ctx->is_popup_open(heading.id.with(ivask::kPopupIdText)));
}

TEST_F(StyleMenuFixture, EveryFamilyListsItsSubgenresAndEveryRowGivesItsStyle) {
  frame();
  // Expected row counts by position in `kStyleMenuFamilies`, so the first 5 belongs to "Pop". They
  // add up to 54.
  const std::size_t counts[] = {5, 6, 5, 5, 6, 5, 6, 5, 6, 5};
  std::vector<bool> delivered(arranger::kSubgenreCount, false);
  for (std::size_t f = 0; f < kStyleMenuFamilies.size(); ++f) {
    const std::uint8_t family = kStyleMenuFamilies[f];
    // Opened once here to count the rows before any of them is chosen.
    open_family(family);
    const qw::Id level = family_id(family).with(ivask::kSubmenuIdText);
    const auto rows = labels_under(level);
    ASSERT_EQ(rows.size(), counts[f]) << kStyleFamilyKeys[family];
    for (std::uint8_t s = 0; s < arranger::kSubgenreCount; ++s) {
      const auto g = *arranger::subgenre_from_code(s);
      if (static_cast<std::uint8_t>(arranger::menu_group(g)) != family) continue;
      // Choosing a row closes the menu, so the family is opened again before each click.
      open_family(family);
      const std::string label(style_label(catalog, arranger::id(g)));
      // Cleared first, so a row that delivers nothing leaves no action from the row before it.
      action = PanelAction::none();
      frame(click_at(rect_of(row_id(level, label)).center()));
      EXPECT_EQ(action, PanelAction::with_byte(ActionCode::SetStyle, s)) << label;
      delivered[s] = true;
    }
  }
  // Marks are kept per code, so a style delivered twice counts once and 54 marks mean that no code
  // was missed.
  EXPECT_EQ(std::count(delivered.begin(), delivered.end(), true), 54);
}

TEST_F(StyleMenuFixture, JazzAndRockReadAsTheirSubgenresAndTheCurrentOneIsChecked) {
  current = static_cast<std::uint8_t>(arranger::Subgenre::Jazz);
  frame();
  // Group 2 is the "jazz" family.
  open_family(2);
  const auto rows = labels_under(family_id(2).with(ivask::kSubmenuIdText));
  ASSERT_FALSE(rows.empty());
  // Rows follow the code order, so the family's own namesake comes first, under its sub-genre
  // text.
  EXPECT_EQ(rows.front(), "Swing");
  for (const auto& n : last.access.nodes) {
    if (n.label == "Swing" || n.label == "Bebop" || n.label == "Follow mood") {
      // Expects true for "Swing" and false for the other two: one sibling row, and "Follow mood",
      // which is checked only without a style.
      EXPECT_EQ(n.selected, n.label == "Swing") << n.label;
    }
  }
  // "rock" takes the special text, while "pop-rock" goes straight to the catalog.
  EXPECT_EQ(style_label(catalog, "rock"), "Classic Rock");
  EXPECT_EQ(style_label(catalog, "pop-rock"), "Pop Rock");
}

// Both inputs are aimed at the same row, so only the kind of input decides whether an action
// results.
TEST_F(StyleMenuFixture, KeyboardActivationDeliversLikeAClickAndASecondaryClickNothing) {
  frame();
  frame(click_at(heading.rect.center()));
  frame();
  frame(click_at(rect_of(row_id(menu_id, "Follow mood")).center(), qw::PointerButton::secondary));
  EXPECT_TRUE(action.is_none());
  // Down focuses "Follow mood" (the menu's first row), Enter chooses it.
  frame({qw::KeyEvent{qw::Key::escape, true, false, {}}});
  // Each key gets its own frame, so the focus moved by Down is in place before Enter arrives.
  frame({qw::KeyEvent{qw::Key::arrow_down, true, false, {}}});
  frame({qw::KeyEvent{qw::Key::enter, true, false, {}}});
  EXPECT_EQ(action, PanelAction::with_byte(ActionCode::SetStyle, 54));
}

// The drawer's popup: the same menu outside any bar, as wide as a wide drawer.
TEST(StyleDrawerPopup, OpensOnTheDrawerAndKeepsItsFamiliesAsSubmenus) {
  auto ctx = ivask::testing::make_context();
  const auto catalog = ivask::TextCatalog::make(player_text_tables(), ivask::kEnglish);
  PanelAction action;
  qw::Response drawer;
  qw::FullOutput last;
  double time = 0;
  // Draws the drawer and then its popup in every frame, as the popup takes its id, place and width
  // from the drawer's current response.
  auto frame = [&](std::vector<qw::InputEvent> events = {}) {
    time += 0.5;
    last = ctx->run(ivask::testing::frame_at(time, std::move(events), {{0, 0}, {900, 700}}), [&](qw::Context& c) {
      qw::Ui ui(c, qw::Layer::background, qw::Id::make("mood-dial"), {{20, 20}, {900, 700}});
      drawer = ui.allocate_response({300, 30}, qw::Sense::click_only(), ui.make_id("style-drawer"));
      (void)style_drawer_popup(ui, drawer, catalog, kNoStyleIndex, action);
    });
  };
  // Builds a whole primary click, with move, press and release, for a single frame.
  auto click = [](qw::Vec2 p) {
    return std::vector<qw::InputEvent>{qw::PointerMoved{p},
                                       qw::PointerButtonEvent{p, qw::PointerButton::primary, true, {}},
                                       qw::PointerButtonEvent{p, qw::PointerButton::primary, false, {}}};
  };
  frame();
  frame(click(drawer.rect.center()));
  const qw::Id popup = drawer.id.with(ivask::kPopupIdText);
  ASSERT_TRUE(ctx->is_popup_open(popup));
  frame();
  const qw::Id follow = popup.with("menu-row").with("Follow mood");
  // The drawer is 300 wide, above the 182 minimum, so the popup's rows take the drawer's width.
  EXPECT_FLOAT_EQ(ctx->read_response(follow)->rect.width(), 300.0f);
  // Right on a plain row moves along no bar: the popup stays.
  ctx->request_focus(follow);
  frame({qw::KeyEvent{qw::Key::arrow_right, true, false, {}}});
  EXPECT_TRUE(ctx->is_popup_open(popup));
  // A family row is a submenu row here too.
  const qw::Id rock = popup.with("Rock");
  const qw::Vec2 p = ctx->read_response(rock)->rect.center();
  // As in the fixture, two moves inside the row open the submenu.
  frame({qw::PointerMoved{p}});
  frame({qw::PointerMoved{p + qw::Vec2{1, 0}}});
  // The id follows the nesting: popup, family label, submenu, "menu-row", row label.
  const qw::Id classic = rock.with(ivask::kSubmenuIdText).with("menu-row").with("Classic Rock");
  ASSERT_TRUE(ctx->read_response(classic));
  frame(click(ctx->read_response(classic)->rect.center()));
  EXPECT_EQ(action, PanelAction::with_byte(ActionCode::SetStyle, static_cast<std::uint8_t>(arranger::Subgenre::Rock)));
  // A choice made in the submenu closes the outer popup as well.
  EXPECT_FALSE(ctx->is_popup_open(popup));
}

}  // namespace
}  // namespace qz::player_kit
