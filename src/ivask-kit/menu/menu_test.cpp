// Menu bar, menus and rows driven headlessly with scripted input.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ivask-kit/menu/rows.hpp"
#include "ivask-kit/testing/recorded.hpp"

namespace qz::ivask {
namespace {

using qw::Key;

// A bar of four headings; File holds a disabled row and a submenu.
struct MenuBarFixture : ::testing::Test {
  explicit MenuBarFixture(std::size_t passes = 1) {
    qw::ContextOptions o;
    o.passes_per_frame = passes;
    ctx = *qw::Context::make(o);
  }

  std::vector<std::string> chosen;
  std::map<std::string, qw::Response> seen;
  bool long_row = false;
  bool view_disabled = false;

  void row(qw::Ui& ui, const std::string& label, bool enabled = true) {
    MenuRow r = MenuRow::make(label);
    if (label == "Open") r.shortcut = MenuShortcut{.command = true, .key = Key::o};
    const qw::Response resp = MenuRow::show(ui, enabled, r);
    seen[label] = resp;
    if (MenuRow::activated(resp)) {
      chosen.push_back(label);
      ui.ctx().close_popup();
    }
  }
  void heading(qw::Ui& bar, const std::string& label, const std::function<void(qw::Ui&)>& body) {
    seen[label] = MenuButton::show(bar, label, body).response;
  }
  void draw(qw::Context& c) {
    qw::top_panel(c, "menu-bar-panel", 32, [&](qw::Ui& ui) {
      ui.horizontal([&](qw::Ui& bar) {
        bar.set_menu_scope(qw::MenuScope{bar.id(), true});
        const auto st = behavior_bar::begin(bar);
        heading(bar, "File", [&](qw::Ui& m) {
          row(m, "Open");
          row(m, "Save", false);
          seen["Recent"] = MenuButton::show(m, "Recent", [&](qw::Ui& sub) {
                             row(sub, "One");
                             row(sub, "Two");
                           }).response;
          row(m, "Quit");
        });
        heading(bar, "Edit", [&](qw::Ui& m) {
          row(m, "Undo");
          row(m, "Redo");
          if (long_row) row(m, "A row whose label is long enough to ask for far more than the menu width");
        });
        bar.set_enabled(!view_disabled);
        heading(bar, "View", [&](qw::Ui& m) { row(m, "Zoom"); });
        bar.set_enabled(true);
        heading(bar, "Help", [&](qw::Ui& m) { row(m, "About"); });
        behavior_bar::finish(bar, st);
      });
    });
  }
  qw::FullOutput frame(std::vector<qw::InputEvent> events = {}) {
    time += 0.5;
    auto out =
        ctx->run(testing::frame_at(time, std::move(events), {{0, 0}, {800, 600}}), [&](qw::Context& c) { draw(c); });
    last = out;
    return out;
  }
  static qw::InputEvent press(Key k, qw::Modifiers m = {}) { return qw::KeyEvent{k, true, false, m}; }
  std::vector<qw::InputEvent> click(const std::string& label) {
    const qw::Vec2 p = seen.at(label).rect.center();
    return {qw::PointerMoved{p}, qw::PointerButtonEvent{p, qw::PointerButton::primary, true, {}},
            qw::PointerButtonEvent{p, qw::PointerButton::primary, false, {}}};
  }
  qw::Id id(const std::string& label) const { return seen.at(label).id; }
  bool open(const std::string& heading) const { return ctx->is_popup_open(id(heading).with(kPopupIdText)); }
  bool focused(const std::string& label) const { return ctx->focused() == id(label); }
  bool drawn(const std::string& label) const {
    for (const auto& n : last.access.nodes)
      if (n.label == label) return true;
    return false;
  }

  qw::ContextRef ctx;
  double time = 0.0;
  qw::FullOutput last;
};

TEST_F(MenuBarFixture, ClickOpensAMenuAndARowClickChoosesAndCloses) {
  frame();
  frame(click("File"));
  EXPECT_TRUE(open("File"));
  EXPECT_TRUE(drawn("Open"));
  frame(click("Open"));
  EXPECT_EQ(chosen, std::vector<std::string>{"Open"});
  EXPECT_FALSE(open("File"));
  // Clicking the heading again opens, clicking it once more closes.
  frame(click("File"));
  frame(click("File"));
  EXPECT_FALSE(open("File"));
  // A press outside the open menu closes it.
  frame(click("File"));
  frame({qw::PointerButtonEvent{{700, 500}, qw::PointerButton::primary, true, {}}});
  EXPECT_FALSE(open("File"));
}

TEST_F(MenuBarFixture, ADisabledRowNeverChooses) {
  frame();
  frame(click("File"));
  frame(click("Save"));
  EXPECT_TRUE(chosen.empty());
}

TEST_F(MenuBarFixture, RowsAlignToAtLeast232AndToTheWidestRow) {
  frame();
  frame(click("File"));
  frame();
  for (const char* r : {"Open", "Save", "Quit", "Recent"}) EXPECT_FLOAT_EQ(seen.at(r).rect.width(), 232.0f) << r;
  // Rows are 28 points high and 4 apart, 6 points inside the popup's frame.
  EXPECT_FLOAT_EQ(seen.at("Save").rect.min.y - seen.at("Open").rect.min.y, 32.0f);
  EXPECT_FLOAT_EQ(seen.at("Open").rect.min.x - seen.at("File").rect.min.x, 6.0f);
  long_row = true;
  frame(click("Edit"));
  frame();
  const float wide = seen.at("A row whose label is long enough to ask for far more than the menu width").rect.width();
  EXPECT_GT(wide, 232.0f);
  EXPECT_FLOAT_EQ(seen.at("Undo").rect.width(), wide);
  EXPECT_FLOAT_EQ(MenuNavigation::row_width_of(*ctx, id("Edit").with(kPopupIdText)), wide);
}

TEST_F(MenuBarFixture, HoverSwitchOpensTheOtherHeadingsMenuAtTheBarsFinish) {
  frame();
  frame(click("File"));
  const qw::Vec2 edit = seen.at("Edit").rect.center();
  frame({qw::PointerMoved{edit}});
  frame({qw::PointerMoved{edit + qw::Vec2{1, 0}}});
  EXPECT_TRUE(open("Edit"));
  EXPECT_TRUE(focused("Edit"));
  frame();
  EXPECT_TRUE(drawn("Undo"));
  EXPECT_FALSE(drawn("Open"));
}

struct TwoPassMenuBar : MenuBarFixture {
  TwoPassMenuBar() : MenuBarFixture(2) {}
};

TEST_F(TwoPassMenuBar, HoverSwitchIsDoneAtOnceWhenAnotherPassFollows) {
  frame();
  frame(click("File"));
  const qw::Vec2 edit = seen.at("Edit").rect.center();
  frame({qw::PointerMoved{edit}});
  frame({qw::PointerMoved{edit + qw::Vec2{1, 0}}});
  EXPECT_TRUE(open("Edit"));
  EXPECT_TRUE(drawn("Undo"));  // already in the shown pass of the same frame
}

TEST_F(TwoPassMenuBar, AHoverTargetDisabledInTheSamePassIsUndone) {
  frame();
  frame(click("File"));
  ASSERT_TRUE(focused("File"));
  const qw::Vec2 view = seen.at("View").rect.center();
  frame({qw::PointerMoved{view}});
  view_disabled = true;
  frame({qw::PointerMoved{view + qw::Vec2{1, 0}}});
  EXPECT_TRUE(open("File"));
  EXPECT_TRUE(drawn("Open"));
  EXPECT_FALSE(drawn("Zoom"));
  EXPECT_TRUE(focused("File"));
}

TEST_F(TwoPassMenuBar, KeyboardOpeningsKeepTheirFocusAcrossDiscardedPasses) {
  frame();
  frame(click("File"));
  frame({press(Key::escape)});
  frame({press(Key::arrow_down)});
  EXPECT_TRUE(focused("Open"));
  frame({press(Key::arrow_down)});
  EXPECT_TRUE(focused("Recent"));  // one step per frame, not one per pass
  frame({press(Key::arrow_right)});
  EXPECT_TRUE(focused("One"));
  frame({press(Key::arrow_right)});  // from a submenu row: the next heading after the chain's root
  frame();
  EXPECT_TRUE(open("Edit"));
  EXPECT_TRUE(focused("Undo"));
  frame({press(Key::arrow_left)});
  frame();
  EXPECT_TRUE(open("File"));
  EXPECT_TRUE(focused("Open"));
}

TEST_F(MenuBarFixture, HoveringADisabledHeadingLeavesTheOpenMenu) {
  view_disabled = true;
  frame();
  frame(click("File"));
  const qw::Vec2 view = seen.at("View").rect.center();
  frame({qw::PointerMoved{view}});
  frame({qw::PointerMoved{view + qw::Vec2{1, 0}}});
  EXPECT_TRUE(open("File"));
  EXPECT_TRUE(drawn("Open"));
}

TEST_F(MenuBarFixture, AKeyboardFocusedHeadingShowsItsRingUntilAPointerClickClosesItsMenu) {
  const Theme theme = Theme::for_context(*ctx);
  auto rings = [&] {
    int n = 0;
    for (const auto& sh : last.shapes)
      if (const auto* r = std::get_if<qw::RectShape>(&sh.shape);
          r && r->radius == qw::CornerRadius::same(5.0f) && r->stroke.color == theme.accent_hover)
        ++n;
    return n;
  };
  frame();
  frame(click("File"));
  frame({press(Key::escape)});  // the focus goes back to the heading
  frame({qw::PointerMoved{{700, 500}}});
  EXPECT_EQ(rings(), 1);
  frame(click("File"));  // opens: no ring while open
  EXPECT_EQ(rings(), 0);
  frame(click("File"));  // a pointer click closing the menu leaves no focus behind
  EXPECT_FALSE(open("File"));
  EXPECT_FALSE(focused("File"));
  frame({qw::PointerMoved{{700, 500}}});
  EXPECT_EQ(rings(), 0);
}

TEST_F(MenuBarFixture, KeysBelongToAWidgetOutsideTheMenuButEscapeStillCloses) {
  frame();
  frame(click("File"));
  ctx->request_focus(qw::Id::make("a text field elsewhere"));
  for (Key k : {Key::arrow_down, Key::arrow_up, Key::home, Key::end}) {
    frame({press(k)});
    EXPECT_TRUE(ctx->key_pressed(k)) << "left in the input";
    EXPECT_EQ(ctx->focused(), qw::Id::make("a text field elsewhere"));
  }
  frame({press(Key::escape)});
  EXPECT_FALSE(open("File"));
  EXPECT_TRUE(focused("File"));
}

TEST_F(MenuBarFixture, KeysOpenMoveWrapAndClose) {
  frame();
  frame(click("File"));
  frame({press(Key::escape)});
  EXPECT_FALSE(open("File"));
  EXPECT_TRUE(focused("File"));

  frame({press(Key::arrow_down)});  // opens with the first enabled row focused, in one frame
  EXPECT_TRUE(open("File"));
  EXPECT_TRUE(focused("Open"));
  struct Step {
    qw::InputEvent key;
    const char* focus;
  };
  const Step steps[] = {
      {press(Key::arrow_down), "Recent"},  // Save is disabled: skipped
      {press(Key::arrow_down), "Quit"},
      {press(Key::arrow_down), "Open"},  // wraps
      {press(Key::arrow_up), "Quit"},    // wraps back
      {press(Key::home), "Open"},
      {press(Key::end), "Quit"},
      {press(Key::arrow_down, {.shift = true}), "Open"},  // Shift does not matter
  };
  for (const Step& s : steps) {
    frame({s.key});
    EXPECT_TRUE(focused(s.focus)) << s.focus;
    EXPECT_FALSE(ctx->key_pressed(std::get<qw::KeyEvent>(s.key).key)) << "the menu took the key";
  }
  // Ctrl+Down is not a menu key: it stays in the input for other widgets.
  frame({press(Key::arrow_down, {.ctrl = true})});
  EXPECT_TRUE(ctx->key_pressed(Key::arrow_down));
  EXPECT_TRUE(open("File"));
  frame({press(Key::escape)});
  EXPECT_FALSE(open("File"));
  EXPECT_TRUE(focused("File"));

  frame({press(Key::arrow_up)});  // Up focuses the last row
  EXPECT_TRUE(focused("Quit"));
  frame({press(Key::enter)});
  EXPECT_EQ(chosen, std::vector<std::string>{"Quit"});
  ctx->request_focus(id("File"));  // as Tab would
  frame({press(Key::space)});      // on the heading: Space opens
  EXPECT_TRUE(open("File"));
  EXPECT_TRUE(focused("Open"));
  frame({press(Key::space)});
  EXPECT_EQ(chosen, (std::vector<std::string>{"Quit", "Open"}));
}

TEST_F(MenuBarFixture, LeftAndRightMoveAlongTheBarAndWrap) {
  frame();
  frame(click("File"));
  frame({press(Key::escape)});
  frame({press(Key::arrow_left)});  // menus closed: the focus moves, wrapping to the last heading
  EXPECT_TRUE(focused("Help"));
  EXPECT_FALSE(open("Help"));
  frame({press(Key::arrow_right)});
  EXPECT_TRUE(focused("File"));

  frame({press(Key::arrow_down)});
  EXPECT_TRUE(focused("Open"));
  frame({press(Key::arrow_right)});  // a plain row: next heading's menu
  frame();
  EXPECT_TRUE(open("Edit"));
  EXPECT_TRUE(focused("Undo"));
  frame({press(Key::arrow_left)});
  frame();
  EXPECT_TRUE(open("File"));
  EXPECT_TRUE(focused("Open"));
  frame({press(Key::arrow_left)});  // from the first heading back to the last
  frame();
  EXPECT_TRUE(open("Help"));
  EXPECT_TRUE(focused("About"));
}

TEST_F(MenuBarFixture, SubmenusOpenAndCloseByKeyAndStayClosedUnderAStillPointer) {
  frame();
  frame(click("File"));
  frame({press(Key::escape)});
  frame({press(Key::arrow_down)});
  frame({press(Key::arrow_down)});
  ASSERT_TRUE(focused("Recent"));
  frame({press(Key::arrow_right)});
  EXPECT_TRUE(focused("One"));
  frame({press(Key::arrow_up)});  // wraps inside the submenu
  EXPECT_TRUE(focused("Two"));
  frame({press(Key::arrow_left)});  // closes only the submenu
  EXPECT_TRUE(focused("Recent"));
  EXPECT_TRUE(open("File"));
  frame();
  EXPECT_FALSE(drawn("One"));
  frame({press(Key::enter)});
  EXPECT_TRUE(focused("One"));
  frame({press(Key::escape)});
  EXPECT_TRUE(focused("Recent"));
  EXPECT_TRUE(open("File"));

  // The pointer resting over the row does not reopen a submenu closed by key.
  const qw::Vec2 over = seen.at("Recent").rect.center();
  frame({qw::PointerMoved{over}});
  frame({press(Key::escape)});
  frame();
  EXPECT_FALSE(drawn("One"));
  frame({qw::PointerMoved{over + qw::Vec2{1, 0}}});
  frame();
  EXPECT_TRUE(drawn("One"));
  frame(click("Two"));
  EXPECT_EQ(chosen, std::vector<std::string>{"Two"});
  EXPECT_FALSE(open("File"));
}

TEST_F(MenuBarFixture, TheAccessibilityTreeNamesEveryRowAndHeading) {
  frame();
  frame(click("File"));
  frame({qw::PointerMoved{seen.at("Recent").rect.center()}});
  frame();
  for (const char* name : {"File", "Edit", "View", "Help", "Open", "Save", "Recent", "Quit", "One", "Two"})
    EXPECT_TRUE(drawn(name)) << name;
  for (const auto& n : last.access.nodes)
    if (n.label == "Save") {
      EXPECT_FALSE(n.enabled);
    }
}

TEST(MenuRowText, ShortcutTexts) {
  auto ctx = testing::make_context();
  EXPECT_EQ(MenuRow::shortcut_text(*ctx, {.command = true, .key = Key::o}), "Ctrl+O");
  EXPECT_EQ(MenuRow::shortcut_text(*ctx, {.shift = true, .command = true, .key = Key::z}), "Ctrl+Shift+Z");
  EXPECT_EQ(MenuRow::shortcut_text(*ctx, {.ctrl = true, .key = Key::arrow_down}), "Ctrl+\u2193");
}

TEST(MenuStyleLook, ShadowByMode) {
  qw::Style s;
  MenuStyle::apply(s, Theme::default_dark());
  EXPECT_EQ(s.visuals.popup_shadow.offset.y, 18.0f);
  EXPECT_EQ(s.visuals.popup_shadow.blur, 44.0f);
  EXPECT_EQ(s.spacing.interact_height, 28.0f);
  MenuStyle::apply(s, Theme::default_light());
  EXPECT_EQ(s.visuals.popup_shadow.offset.y, 14.0f);
  EXPECT_EQ(s.visuals.popup_shadow.blur, 36.0f);
}

TEST(MenuPick, PickItem) {
  const qw::Id a = qw::Id::make("a"), b = qw::Id::make("b"), c = qw::Id::make("c");
  const std::vector<NavEntry> list{{a, true}, {b, false}, {c, true}};
  using behavior_state::pick_item;
  EXPECT_EQ(pick_item(list, {}, PickMode::first, false), a);
  EXPECT_EQ(pick_item(list, {}, PickMode::last, false), c);
  EXPECT_EQ(pick_item(list, a, PickMode::step, false), c);
  EXPECT_EQ(pick_item(list, c, PickMode::step, false), a);
  EXPECT_EQ(pick_item(list, a, PickMode::step, true), c);
  EXPECT_EQ(pick_item(list, b, PickMode::step, false), a);
  EXPECT_EQ(pick_item(list, b, PickMode::step, true), c);
  EXPECT_EQ(pick_item({{a, false}}, {}, PickMode::first, false), std::nullopt);
  EXPECT_EQ(pick_item({{a, true}}, a, PickMode::step, true), a);
}

}  // namespace
}  // namespace qz::ivask

namespace qz::ivask {
namespace {

// One row in a menu level 232 points wide at (20, 40), drawn in one frame.
struct RowLook {
  qw::ContextRef ctx = testing::make_context();
  Theme theme = Theme::default_dark();
  qw::Response response;
  std::vector<qw::Shape> shapes;
  const qw::Id level = qw::Id::make("look-menu");

  void draw(const MenuRow& row, bool enabled = true, std::vector<qw::InputEvent> events = {}, bool focused = true,
            double time = 1.0) {
    qw::InputFrame f = testing::frame_at(time, std::move(events), {{0, 0}, {600, 400}});
    f.focused = focused;
    auto out = ctx->run(f, [&](qw::Context& c) {
      qw::Ui ui(c, qw::Layer::foreground, level, {{20, 40}, {252, 400}});
      ui.set_menu_scope(qw::MenuScope{level, false});
      const auto b = behavior_menu::begin(ui, {qw::Id::make("opener"), level, std::nullopt, std::nullopt});
      response = MenuRow::show(ui, enabled, row);
      behavior_menu::finish(ui, {qw::Id::make("opener"), level, std::nullopt, std::nullopt}, b);
    });
    shapes.clear();
    for (auto& s : out.shapes) shapes.push_back(std::move(s.shape));
  }
  std::vector<qw::TextShape> texts() const { return testing::only<qw::TextShape>(shapes); }
};

TEST(MenuRowLook, OpenWithCtrlOLaysOutLabelShortcutAndIcon) {
  RowLook look;
  look.theme.install(*look.ctx, false);
  MenuRow row = MenuRow::make("Open");
  row.shortcut = MenuShortcut{.command = true, .key = qw::Key::o};
  row.icon = 50;
  look.draw(row);
  const qw::Rect r = look.response.rect;
  EXPECT_FLOAT_EQ(r.width(), 232.0f);
  EXPECT_FLOAT_EQ(r.height(), 28.0f);
  const auto t = look.texts();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].galley->text, "Open");
  EXPECT_FLOAT_EQ(t[0].pos.x, r.min.x + 30.0f);
  EXPECT_EQ(t[0].galley->color, look.theme.text);
  EXPECT_EQ(t[1].galley->text, "Ctrl+O");
  EXPECT_FLOAT_EQ(t[1].pos.x + t[1].galley->size.x, r.max.x - 9.0f);
  EXPECT_EQ(t[1].galley->color, look.theme.muted_text);
  // The icon's shapes sit in the 16-point box centred 15 points from the left.
  std::vector<qw::Shape> icon;
  for (const auto& s : look.shapes)
    if (!std::holds_alternative<qw::TextShape>(s)) icon.push_back(s);
  const qw::Rect b = testing::bounds(icon);
  EXPECT_NEAR(b.center().x, r.min.x + 15.0f, 1.0f);
  EXPECT_NEAR(b.center().y, r.center().y, 1.0f);
  EXPECT_LE(b.width(), 16.5f);
}

TEST(MenuRowLook, DisabledRowIsMutedAndNeverClicks) {
  RowLook look;
  look.theme.install(*look.ctx, false);
  look.draw(MenuRow::make("Save"));
  const qw::Vec2 p = look.response.rect.center();
  look.draw(MenuRow::make("Save"), false,
            {qw::PointerMoved{p}, qw::PointerButtonEvent{p, qw::PointerButton::primary, true, {}},
             qw::PointerButtonEvent{p, qw::PointerButton::primary, false, {}}});
  EXPECT_FALSE(look.response.clicked);
  const qw::Color32 m = look.theme.muted_text;
  const qw::Color32 half{static_cast<std::uint8_t>(m.r / 2), static_cast<std::uint8_t>(m.g / 2),
                         static_cast<std::uint8_t>(m.b / 2), static_cast<std::uint8_t>(m.a / 2)};
  EXPECT_EQ(look.texts().at(0).galley->color, half);
  EXPECT_FALSE(MenuNavigation::load(*look.ctx, look.level)->rows.at(0).enabled);
}

TEST(MenuRowLook, FocusRingOnlyWhileTheWindowHasFocus) {
  RowLook look;
  look.theme.reduce_motion = true;
  look.theme.install(*look.ctx, false);
  look.draw(MenuRow::make("Open"));
  look.ctx->request_focus(look.response.id);
  auto rings = [&] {
    int n = 0;
    for (const auto& r : testing::only<qw::RectShape>(look.shapes))
      if (r.stroke.width == 1.0f && r.stroke.color == look.theme.accent && r.radius == qw::CornerRadius::same(4.0f))
        ++n;
    return n;
  };
  auto fills = [&] {
    int n = 0;
    for (const auto& r : testing::only<qw::RectShape>(look.shapes))
      if (r.fill == look.theme.accent_weak) ++n;
    return n;
  };
  look.draw(MenuRow::make("Open"), true, {}, true, 2.0);
  EXPECT_EQ(rings(), 1);
  EXPECT_EQ(fills(), 1);  // reduced motion: the full highlight at once
  look.draw(MenuRow::make("Open"), true, {}, false, 3.0);
  EXPECT_EQ(rings(), 0);
  EXPECT_EQ(fills(), 0);
}

TEST(MenuRowLook, CheckedRowShowsTheCheckMarkInAccentHover) {
  RowLook look;
  look.theme.install(*look.ctx, false);
  MenuRow row = MenuRow::make("Swing");
  row.checked = true;
  look.draw(row);
  int accent = 0;
  for (const auto& s : look.shapes) {
    if (const auto* l = std::get_if<qw::PathShape>(&s); l && l->stroke.color == look.theme.accent_hover) ++accent;
    if (const auto* l = std::get_if<qw::LineSegmentShape>(&s); l && l->stroke.color == look.theme.accent_hover)
      ++accent;
  }
  EXPECT_GT(accent, 0);
}

TEST_F(MenuBarFixture, ASubmenuRowPaintsItsArrowAsATriangleAtTheRight) {
  frame();
  frame(click("File"));
  const qw::Rect r = seen.at("Recent").rect;
  int triangles = 0;
  for (const auto& s : last.shapes)
    if (const auto* p = std::get_if<qw::PathShape>(&s.shape); p && p->closed && p->points.size() == 3) {
      EXPECT_GT(p->points[2].x, r.max.x - 12.0f);
      EXPECT_LT(p->points[2].x, r.max.x);
      ++triangles;
    }
  EXPECT_EQ(triangles, 1);
}

}  // namespace
}  // namespace qz::ivask
