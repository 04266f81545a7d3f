// The technique panel driven headlessly: the choices each role shows and
// what a click or the bass switch writes into the take, the two-line and
// compact label forms of narrow panels, the accessible descriptions and
// the light look's colours. The surface is the program's opening request
// in English; the role is set per test.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ivask-kit/testing/recorded.hpp"
#include "platform/window/input_testing.hpp"
#include "player-kit/menus/style_menu.hpp"
#include "player-kit/panel/technique/technique.hpp"
#include "player-kit/panel/technique/title.hpp"

namespace qz::player_kit::technique {
namespace {

using ::qz::window::testing::click_at;

using player::HandPosition;
using player::InstrumentRole;
using qw::Vec2;

// Runs real frames of the panel without a window and keeps the latest output, so tests can inspect
// responses, access nodes and painted shapes. Tests change surface, take or rect and then call
// frame() for the change to show.
struct TechniqueFixture : ::testing::Test {
  TechniqueFixture() : ctx(ivask::testing::make_context()) {
    surface.catalog = ivask::TextCatalog::make(player_text_tables(), ivask::kEnglish);
    take = player::Settings::from_request(surface.request);
  }

  // Time moves forward with each call, and the action is cleared first, so the returned value
  // reports this frame's change alone.
  PanelAction frame(std::vector<qw::InputEvent> events = {}, double step = 0.5) {
    time += step;
    action = PanelAction::none();
    last = ctx->run(ivask::testing::frame_at(time, std::move(events), screen), [&](qw::Context& c) {
      qw::central_panel(c, [&](qw::Ui& ui) {
        panel_id = ui.id();
        // show computes its own layout from the same inputs; this second call keeps a copy for
        // tests that aim at the switch or check edges.
        geometry = layout(ui.painter(), rect, surface);
        show(ui, rect, surface, take, action);
      });
    });
    return action;
  }
  // Rebuilds the id that show gives the cell. It needs an earlier frame, which sets panel_id and
  // registers the cell, and it returns that frame's rectangle.
  qw::Rect choice_rect(std::size_t i) const {
    return ctx->read_response(panel_id.with("hand").with(static_cast<std::uint64_t>(i))).value().rect;
  }
  // The pointers refer into last, so they must not be used after the next frame() replaces it. The
  // galley pointers from texts() and text_shape() have the same limit.
  std::vector<const qw::AccessNode*> nodes_of(qw::Role role) const {
    std::vector<const qw::AccessNode*> found;
    for (const auto& n : last.access.nodes)
      if (n.role == role) found.push_back(&n);
    return found;
  }
  std::vector<const qw::Galley*> texts() const {
    std::vector<const qw::Galley*> found;
    for (const auto& s : last.shapes)
      if (const auto* t = std::get_if<qw::TextShape>(&s.shape)) found.push_back(t->galley.get());
    return found;
  }
  const qw::Galley* text_shape(std::string_view text) const {
    for (const qw::Galley* g : texts())
      if (g->text == text) return g;
    return nullptr;
  }
  // A panel whose cells are `cell` points wide (2 of them the gap).
  void cells_of(float cell) { rect = {{10, 10}, {10 + 22 + 4 * cell - 2, 190}}; }

  qw::ContextRef ctx;
  qw::Rect screen{{0, 0}, {500, 300}};
  qw::Rect rect{{10, 10}, {410, 190}};
  PanelContext surface;
  player::Settings take;
  PanelAction action;
  Layout geometry;
  // Replaced by the panel's own id during the first frame.
  qw::Id panel_id = qw::Id::make("");
  qw::FullOutput last;
  double time = 0.0;
};

TEST_F(TechniqueFixture, ClickingAChoiceWritesTheHandOnlyWhenItChanges) {
  for (const InstrumentRole role : {InstrumentRole::keys, InstrumentRole::drums, InstrumentRole::guitar}) {
    surface.request.role = role;
    take.hand = HandPosition::natural;
    frame();
    // Starting from natural, this order makes every click a change and ends on 0, which sets up
    // the repeated click on 0 after the loop.
    for (std::size_t i : {2U, 3U, 1U, 0U}) {
      // The cell centre is read from the previous frame, before the click frame runs.
      EXPECT_EQ(frame(click_at(choice_rect(i).center()), 1.0).code, ActionCode::Edited);
      EXPECT_EQ(static_cast<std::size_t>(take.hand), i);
    }
    EXPECT_TRUE(frame(click_at(choice_rect(0).center()), 1.0).is_none()) << "already selected";
  }
}

TEST_F(TechniqueFixture, EachRoleOffersItsOwnChoicesAsRadioButtons) {
  struct Case {
    InstrumentRole role;
    std::array<std::string_view, 4> labels;
  } cases[] = {
      {InstrumentRole::keys, {"Natural", "Soft touch", "Bounce", "Roll"}},
      {InstrumentRole::bass, {"Natural", "Lock to kick", "Muted", "Connected"}},
      {InstrumentRole::drums, {"Natural", "Ghost notes", "Backbeat", "Cross-stick"}},
      {InstrumentRole::guitar, {"Natural", "Brush", "Dig in", "Chop"}},
  };
  for (const Case& c : cases) {
    surface.request.role = c.role;
    // Index 2 is neither the default choice nor the last one, so the selected flag has to follow
    // the hand.
    take.hand = HandPosition::second;
    frame();
    const auto radios = nodes_of(qw::Role::radio_button);
    ASSERT_EQ(radios.size(), 4U);
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(radios[i]->label, c.labels[i]);
      EXPECT_EQ(radios[i]->selected, std::optional<bool>(i == 2)) << c.labels[i];
    }
    const auto sliders = nodes_of(qw::Role::slider);
    // The slider is the pickup switch, which bass reports in addition to its four radio buttons.
    EXPECT_EQ(sliders.size(), c.role == InstrumentRole::bass ? 1U : 0U);
    if (!sliders.empty()) {
      EXPECT_EQ(sliders[0]->label, "Technique");
    }
  }
}

TEST_F(TechniqueFixture, AHandOutsideTheChoicesSelectsNone) {
  // 7 matches no cell index, so no button is selected, yet it also differs from 0, so clicking the
  // first cell still counts as an edit.
  take.hand = static_cast<HandPosition>(7);
  frame();
  for (const auto* n : nodes_of(qw::Role::radio_button)) EXPECT_EQ(n->selected, std::optional<bool>(false));
  EXPECT_EQ(frame(click_at(choice_rect(0).center()), 1.0).code, ActionCode::Edited);
  EXPECT_EQ(take.hand, HandPosition::natural);
}

TEST_F(TechniqueFixture, BassRowsAndTheSwitchChooseByHeight) {
  surface.request.role = InstrumentRole::bass;
  frame();
  EXPECT_EQ(frame(click_at(choice_rect(3).center()), 1.0).code, ActionCode::Edited);
  EXPECT_EQ(take.hand, HandPosition::third);
  // Dragging the switch from the top row to the bottom row steps through each row.
  const qw::Rect c = geometry.content;
  // Middle of the slot, which is 7 wide.
  const float x = geometry.switch_x + 3.5F;
  frame(click_at({x, c.min.y + 0.5F * geometry.row}), 1.0);
  ASSERT_EQ(take.hand, HandPosition::natural);
  // The press lands in the top row, which is already chosen, so the drag starts without an edit.
  frame({qw::PointerMoved{{x, c.min.y + 2}},
         qw::PointerButtonEvent{{x, c.min.y + 2}, qw::PointerButton::primary, true, {}}});
  // Collects the hand from frames that report an edit, so frames that stay in a row add nothing.
  // With a content height of 120, rows are 30 and steps about 11.7: step 3 enters row 1, step 5
  // row 2 and step 8 row 3, and the steps past the bottom stay clamped to row 3.
  std::vector<HandPosition> seen;
  for (int step = 1; step <= 12; ++step) {
    const float y = c.min.y + 2 + static_cast<float>(step) * (c.height() + 20) / 12;  // ends below the panel
    if (frame({qw::PointerMoved{{x, y}}}).code == ActionCode::Edited) seen.push_back(take.hand);
  }
  frame({qw::PointerButtonEvent{{x, c.max.y + 20}, qw::PointerButton::primary, false, {}}});
  EXPECT_EQ(seen, (std::vector{HandPosition::first, HandPosition::second, HandPosition::third}));
}

TEST_F(TechniqueFixture, NarrowCellsBreakTwoWordLabelsOrFallBackToTheCaptionRow) {
  frame();
  const qw::Painter& p = ctx->layer_painter(qw::Layer::background);
  const float whole = label_width(p, "Soft touch", kMeasureSize);
  // The widest piece that must fit on a line of its own once "Soft touch" is split.
  const float part = std::max({label_width(p, "touch", kMeasureSize), label_width(p, "Natural", kMeasureSize),
                               label_width(p, "Bounce", kMeasureSize)});
  // Leaves a gap to aim for. A part of 40 and a whole of 60 give cells of 54, and layout takes off
  // 4 for a room of 50, which holds the part but not the whole.
  ASSERT_LT(part + 2, whole);
  // "Soft touch" does not fit one line but its words and the other labels do.
  cells_of((part + whole) * 0.5F + 4);
  frame();
  EXPECT_FALSE(geometry.compact);
  // Separate shapes for the two words show that the label was split rather than shrunk.
  const qw::Galley* soft = text_shape("Soft");
  ASSERT_NE(soft, nullptr);
  EXPECT_NE(text_shape("touch"), nullptr);
  EXPECT_EQ(text_shape("Soft touch"), nullptr);
  EXPECT_EQ(choice_rect(1).max.y, geometry.content.max.y) << "the cell keeps its label area";

  // A cell narrower than "Natural": one caption row with the selected text.
  cells_of(label_width(p, "Natural", kMeasureSize));
  // The room is now 4 points less than "Natural" needs, and that word has no break, so the panel
  // must turn compact. A hand other than natural tells the caption apart from the first cell's
  // text.
  take.hand = HandPosition::first;
  frame();
  EXPECT_TRUE(geometry.compact);
  // The same edge that show uses: compact cells stop here and the caption row takes the space
  // below.
  const float label_top = geometry.content.max.y - geometry.caption;
  EXPECT_EQ(choice_rect(0).max.y, label_top);
  EXPECT_NE(text_shape("Soft touch"), nullptr);
  // Cells paint no labels of their own in compact form, so an unselected text appears nowhere.
  EXPECT_EQ(text_shape("Natural"), nullptr);
  // Hovering another cell shows its text instead.
  frame({qw::PointerMoved{choice_rect(2).center()}});
  // Hovering changes the caption but not the take, so "Soft touch" is still the stored choice
  // while its text is gone.
  EXPECT_NE(text_shape("Bounce"), nullptr);
  EXPECT_EQ(text_shape("Soft touch"), nullptr);
}

TEST_F(TechniqueFixture, LabelsBreakOnceAtTheFirstSpaceOrHyphen) {
  // "Lock to kick" has two spaces and checks that the split happens just at the first, while
  // "Natural" covers the empty second part.
  struct Case {
    std::string_view text, first, second;
  } cases[] = {{"Soft touch", "Soft", "touch"},
               {"Lock to kick", "Lock", "to kick"},
               {"Cross-stick", "Cross-", "stick"},
               {"Natural", "Natural", ""}};
  for (const Case& c : cases) {
    const LabelBreak b = break_label(c.text);
    EXPECT_EQ(b.first, c.first);
    EXPECT_EQ(b.second, c.second);
  }
}

TEST_F(TechniqueFixture, TheLightLookUsesTheDarkInks) {
  surface.dark = false;
  take.hand = HandPosition::first;
  frame();
  const qw::Color32 ink = qw::Color32::opaque(35, 41, 37);
  const qw::Galley* title = text_shape("Technique");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->color, ink);
  ASSERT_NE(text_shape("Natural"), nullptr);
  // Unselected and selected labels have different fixed colours in the light look; the accent is
  // not used for either.
  EXPECT_EQ(text_shape("Natural")->color, qw::Color32::opaque(33, 36, 31));
  ASSERT_NE(text_shape("Soft touch"), nullptr);
  EXPECT_EQ(text_shape("Soft touch")->color, qw::Color32::opaque(98, 50, 23));
  // The keys icons paint no circles, so circles of this radius come from outside the cell
  // pictures, and they share the title's ink.
  int dots = 0;
  for (const auto& s : last.shapes)
    if (const auto* circle = std::get_if<qw::CircleShape>(&s.shape); circle && circle->radius == 1.5F) {
      EXPECT_EQ(circle->fill, ink);
      ++dots;
    }
  EXPECT_EQ(dots, 2);
}

TEST_F(TechniqueFixture, TheDarkLookUsesTheAccent) {
  take.hand = HandPosition::first;
  frame();
  // Rebuilt from the surface's three channels with full opacity, the form in which the selected
  // label is painted.
  const qw::Color32 accent = qw::Color32{surface.accent.r, surface.accent.g, surface.accent.b, 255};
  ASSERT_NE(text_shape("Technique"), nullptr);
  EXPECT_EQ(text_shape("Technique")->color, panel::title_colour(true));
  EXPECT_EQ(text_shape("Soft touch")->color, accent);
  // An unselected label in the dark look keeps the cream colour, so the accent marks the chosen
  // one.
  EXPECT_EQ(text_shape("Roll")->color, qw::Color32::opaque(244, 230, 199));
}

}  // namespace
}  // namespace qz::player_kit::technique
