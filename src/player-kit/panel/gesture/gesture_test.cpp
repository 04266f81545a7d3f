// The gesture pad driven headlessly in a 300 x 200 point panel: pointer and
// key input mapped to the take's density and effort, the double-click
// defaults of the opening request's scenes, the layout's compact mode and
// the accessible description. The surface is the program's opening request
// (keys) in English.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "ivask-kit/testing/recorded.hpp"
#include "platform/window/input_testing.hpp"
#include "player-kit/menus/style_menu.hpp"
#include "player-kit/panel/gesture/gesture.hpp"

namespace qz::player_kit::gesture {
namespace {

using ::qz::window::testing::click_at;
using ::qz::window::testing::key;

using qw::Vec2;

// Simulates frames against one take and checks what each leaves in the take and in the action
// slot. Each frame advances the clock, lays out the pad and then shows it with the same rectangle,
// so `pad` holds the geometry of the latest frame and `at` turns a wanted density and effort into
// a pointer position. A test therefore has to run a frame before it aims at anything. State
// carries over between frames: the take, the slot, the focus and the clock, whose step decides
// whether two clicks pair up as a double-click.
struct PadFixture : ::testing::Test {
  PadFixture() : ctx(ivask::testing::make_context()) {
    surface.catalog = ivask::TextCatalog::make(player_text_tables(), ivask::kEnglish);
    // The request has to be in place first, since the take starts from its values.
    take = player::Settings::from_request(surface.request);
  }

  // One frame; the slot keeps what it held unless the pad writes it.
  PanelAction frame(std::vector<qw::InputEvent> events = {}, double step = 0.5) {
    // The clock moves before the frame runs, so `step` is the time since the previous frame: 1.0
    // keeps two clicks apart, 0.1 joins them.
    time += step;
    last = ctx->run(ivask::testing::frame_at(time, std::move(events), screen), [&](qw::Context& c) {
      qw::central_panel(c, [&](qw::Ui& ui) {
        // Recomputed in each frame, because tests change `rect` and `surface` between frames and
        // then read `pad`.
        pad = layout(ui, rect, surface);
        show(ui, rect, surface, take, action);
      });
    });
    return action;
  }
  // A frame starting from an empty slot.
  PanelAction fresh(std::vector<qw::InputEvent> events = {}, double step = 0.5) {
    // Clearing first makes the returned action this frame's own; with `frame` alone, an earlier
    // Edited would still be in the slot.
    action = PanelAction::none();
    return frame(std::move(events), step);
  }
  Vec2 at(float dx, float ey) const {
    // Screen y grows downward, so effort counts up from the bottom edge: 0.75 lies a quarter of
    // the height below the top. Values outside 0 to 1 give points beyond the travel.
    return {pad.travel.min.x + dx * pad.travel.width(), pad.travel.max.y - ey * pad.travel.height()};
  }

  qw::ContextRef ctx;
  qw::Rect screen{{0, 0}, {400, 300}};
  qw::Rect rect{{40, 30}, {340, 230}};
  PanelContext surface;
  player::Settings take;
  PanelAction action;
  PadLayout pad;
  qw::FullOutput last;
  double time = 0.0;
};

TEST_F(PadFixture, PointerMapsAcrossTheTravelAndClampsBeyondIt) {
  frame();
  // The last two cases lie a fifth of the travel outside it and expect the nearest bound on each
  // axis separately.
  struct Case {
    Vec2 offset;  // from the travel's lower-left corner, in travel units (y up)
    float density, effort;
  } cases[] = {
      {{0, 0}, 0, 0},        {{1, 1}, 1, 1},        {{0.5F, 0.5F}, 0.5F, 0.5F}, {{0.25F, 0.75F}, 0.25F, 0.75F},
      {{-0.2F, 1.2F}, 0, 1}, {{1.2F, -0.2F}, 1, 0},
  };
  for (const Case& c : cases) {
    // No case expects 0.3 and 0.6 together, so every click has something to change and must report
    // Edited.
    take.density = 0.3F;
    take.effort = 0.6F;
    const Vec2 p = at(c.offset.x, c.offset.y);
    // The pad senses more than the travel; without this check a miss would look like a wrong
    // mapping.
    ASSERT_TRUE(pad.touch.contains(p)) << p.x << "," << p.y;
    // A full second separates the cases, so that no click becomes the second half of a
    // double-click.
    EXPECT_EQ(fresh(click_at(p), 1.0).code, ActionCode::Edited);
    EXPECT_NEAR(take.density, c.density, 1e-5) << c.offset.x;
    EXPECT_NEAR(take.effort, c.effort, 1e-5) << c.offset.y;
  }
}

TEST_F(PadFixture, DragBeyondTheFieldStaysClampedAndTheReleaseEndsIt) {
  frame();
  const Vec2 from = at(0.5F, 0.5F);
  // Press and release are in different frames here, which keeps the drag open for the moves that
  // follow.
  fresh({qw::PointerMoved{from}, qw::PointerButtonEvent{from, qw::PointerButton::primary, true, {}}});
  EXPECT_EQ(fresh({qw::PointerMoved{from + Vec2{20, -10}}}).code, ActionCode::Edited);
  // Far outside the pad to the upper left: density 0, effort 1.
  EXPECT_EQ(fresh({qw::PointerMoved{{5, 5}}}).code, ActionCode::Edited);
  // Exact comparison is intended: a clamped value is the bound itself, not something near it.
  EXPECT_EQ(take.density, 0.0F);
  EXPECT_EQ(take.effort, 1.0F);
  EXPECT_TRUE(fresh({qw::PointerMoved{{2, 3}}}).is_none()) << "still clamped: no change";
  fresh({qw::PointerButtonEvent{{2, 3}, qw::PointerButton::primary, false, {}}});
  // Released: moving over the pad changes nothing any more.
  EXPECT_TRUE(fresh({qw::PointerMoved{at(0.7F, 0.2F)}}).is_none());
  EXPECT_EQ(take.density, 0.0F);
  EXPECT_EQ(take.effort, 1.0F);
}

TEST_F(PadFixture, ArrowKeysNudgeWithinBoundsWhileFocused) {
  frame();
  fresh(click_at(at(0.9F, 0.5F)));
  // Set by hand after the click, which served to give the pad the focus, so the steps start from
  // an exact value.
  take.density = 0.90F;
  // Three presses from 0.90 must stop at 1.00, and the fourth, which can change nothing, must
  // leave the slot empty.
  for (int i = 0; i < 3; ++i) fresh(key(qw::Key::arrow_right));
  EXPECT_FLOAT_EQ(take.density, 1.00F);
  EXPECT_TRUE(fresh(key(qw::Key::arrow_right)).is_none()) << "at the bound";
  const float e = take.effort;
  EXPECT_EQ(fresh(key(qw::Key::arrow_up, {.shift = true})).code, ActionCode::Edited);
  // Shift makes the fine step of 0.01. The plain step down is 0.05, hence e + 0.01 - 0.05 = e -
  // 0.04 below.
  EXPECT_NEAR(take.effort, e + 0.01F, 1e-6);
  fresh(key(qw::Key::arrow_down));
  EXPECT_NEAR(take.effort, e - 0.04F, 1e-6);
  fresh(key(qw::Key::arrow_left, {.shift = true}));
  EXPECT_FLOAT_EQ(take.density, 0.99F);
  // The arrows stayed with the pad.
  frame();
  // Comparing the rectangle of the focused widget shows that the arrow keys did not move the focus
  // to another one.
  ASSERT_TRUE(ctx->focused().has_value());
  EXPECT_EQ(ctx->read_response(*ctx->focused())->rect, pad.touch);
}

TEST_F(PadFixture, ArrowKeysDoNothingWithoutFocus) {
  frame();
  const float d = take.density;
  EXPECT_TRUE(fresh(key(qw::Key::arrow_right)).is_none());
  EXPECT_EQ(take.density, d);
}

TEST_F(PadFixture, DoubleClickRestoresTheScenesOpeningDefaults) {
  frame();
  struct Case {
    std::uint8_t scene;
    float density, effort;
  } cases[] = {{0, 0.34F, 0.38F}, {1, 0.62F, 0.52F}, {2, 0.72F, 0.82F}};
  for (const Case& c : cases) {
    take.scene = c.scene;
    take.density = 0.1F;
    take.effort = 0.1F;
    // The point lies far from all three scenes' defaults, so values taken from the pointer cannot
    // pass for restored ones.
    const Vec2 p = at(0.05F, 0.95F);
    // This click pairs with the next one, 0.1 s later; the 1.0 s before it separates it from the
    // previous case's last click.
    fresh(click_at(p), 1.0);
    EXPECT_EQ(fresh(click_at(p), 0.1).code, ActionCode::Edited);
    EXPECT_FLOAT_EQ(take.density, c.density);
    EXPECT_FLOAT_EQ(take.effort, c.effort);
  }
}

TEST_F(PadFixture, TheReleaseOfADoubleClickInALaterFrameKeepsTheDefaults) {
  frame();
  take.scene = 2;
  const Vec2 p = at(0.1F, 0.1F);
  fresh(click_at(p), 1.0);
  // The second press alone restores the defaults, before the button comes up.
  EXPECT_EQ(fresh({qw::PointerButtonEvent{p, qw::PointerButton::primary, true, {}}}, 0.1).code, ActionCode::Edited);
  // The release happens over p, which maps to 0.1 and 0.1; if it were treated as a plain click it
  // would overwrite the defaults just restored.
  EXPECT_TRUE(fresh({qw::PointerButtonEvent{p, qw::PointerButton::primary, false, {}}}, 0.05).is_none());
  EXPECT_FLOAT_EQ(take.density, 0.72F);
  EXPECT_FLOAT_EQ(take.effort, 0.82F);
  // The next plain click moves the puck again.
  EXPECT_EQ(fresh(click_at(p), 1.0).code, ActionCode::Edited);
  EXPECT_NEAR(take.density, 0.1F, 1e-5);
}

TEST_F(PadFixture, ADoubleClickOnASceneBeyondTheRequestKeepsThePointersValues) {
  frame();
  // With no opening defaults for this scene, both clicks act as plain ones and the puck stays
  // under the pointer.
  take.scene = 5;
  const Vec2 p = at(0.25F, 0.75F);
  fresh(click_at(p), 1.0);
  fresh(click_at(p), 0.1);
  EXPECT_NEAR(take.density, 0.25F, 1e-5);
  EXPECT_NEAR(take.effort, 0.75F, 1e-5);
}

TEST_F(PadFixture, AValueThatIsNotANumberIsReportedForTheShellToCheck) {
  frame();
  take.effort = std::numeric_limits<float>::quiet_NaN();
  // No input is sent. NaN is unequal even to itself, so the frame must count as a change although
  // nothing touched the pad.
  EXPECT_EQ(fresh().code, ActionCode::Edited);
}

TEST_F(PadFixture, AFrameWithoutChangeLeavesTheSlotAlone) {
  frame();
  // A foreign action is planted and `frame` is used instead of `fresh`, so the checks can tell an
  // untouched slot from one that was cleared.
  action = PanelAction::plain(ActionCode::StartStop);
  frame({qw::PointerMoved{at(0.5F, 0.5F)}});
  // Hovering with no button down must not count as an edit.
  frame({qw::PointerMoved{at(0.6F, 0.4F)}});
  EXPECT_EQ(action.code, ActionCode::StartStop);
  frame(click_at(at(0.3F, 0.3F)), 1.0);
  EXPECT_EQ(action.code, ActionCode::Edited);
  action = PanelAction::plain(ActionCode::StartStop);
  frame(click_at(at(0.3F, 0.3F)), 1.0);  // where the puck already is
  EXPECT_EQ(action.code, ActionCode::StartStop);
}

TEST_F(PadFixture, ShortFieldAreasUseTheCompactLabels) {
  struct Case {
    float field_area_height;
    bool compact;
    float label_size, band, inset;
  } cases[] = {{100, true, 11.5F, 16, 18}, {112.5F, true, 11.5F, 16, 18}, {113, false, 12.5F, 19, 22}};
  for (const Case& c : cases) {
    // The field area is the rectangle's height less 38 above and 9 below, so the wanted height is
    // built from those parts.
    rect = {{40, 30}, {340, 30 + 38 + c.field_area_height + 9}};
    frame();
    EXPECT_FLOAT_EQ(pad.area.height(), c.field_area_height);
    EXPECT_EQ(pad.compact, c.compact) << c.field_area_height;
    EXPECT_EQ(pad.label_size, c.label_size);
    EXPECT_EQ(pad.band, c.band);
    // The inset is taken at top and bottom: 100 leaves 100 - 36 = 64, and 113 leaves 113 - 44 =
    // 69.
    EXPECT_FLOAT_EQ(pad.field.height(), c.field_area_height - 2 * c.inset);
  }
}

TEST_F(PadFixture, NarrowPadsKeepTheFieldWideAndThePuckWithinLimits) {
  // 22 is the width lost at the sides. Of the remaining 120, the field keeps 94, and the two
  // columns share 26, 13 each.
  rect = {{40, 30}, {40 + 22 + 120, 230}};
  frame();
  EXPECT_FLOAT_EQ(pad.column, 13);
  EXPECT_FLOAT_EQ(pad.field.width(), 94);
  EXPECT_EQ(pad.puck, 14.0F);
  // The travel starts one puck radius plus 1.5 inside the field: 14 + 1.5 = 15.5.
  EXPECT_FLOAT_EQ(pad.travel.min.x, pad.field.min.x + 15.5F);
  // Only 80 remain here, less than the field's minimum, so the columns vanish instead of going
  // negative.
  rect = {{40, 30}, {40 + 22 + 80, 30 + 38 + 60 + 9}};
  frame();
  EXPECT_EQ(pad.column, 0);
  EXPECT_EQ(pad.puck, 8.0F);
  // Wide: the columns take their natural width.
  rect = {{0, 30}, {400, 230}};
  frame();
  EXPECT_FLOAT_EQ(pad.column, 59);
}

TEST_F(PadFixture, DescribesItselfWithTheRolesTitleAndBothAxes) {
  struct Case {
    player::InstrumentRole role;
    std::string label;
  } cases[] = {
      {player::InstrumentRole::keys, "Key weight   Space \xE2\x86\x94 Busy   Gentle \xE2\x86\x94 Strong"},
      {player::InstrumentRole::bass, "Finger pressure   Space \xE2\x86\x94 Busy   Gentle \xE2\x86\x94 Strong"},
      {player::InstrumentRole::drums, "Stick height   Space \xE2\x86\x94 Busy   Gentle \xE2\x86\x94 Strong"},
      {player::InstrumentRole::guitar, "Pick pressure   Space \xE2\x86\x94 Busy   Gentle \xE2\x86\x94 Strong"},
  };
  for (const Case& c : cases) {
    surface.request.role = c.role;
    frame();
    const qw::AccessNode* found = nullptr;
    for (const auto& n : last.access.nodes)
      if (n.label == c.label) found = &n;
    ASSERT_NE(found, nullptr) << c.label;
    EXPECT_EQ(found->role, qw::Role::other);
    // Two axes do not fit one number, so the label carries both and the value stays empty.
    EXPECT_FALSE(found->value.has_value());
    EXPECT_EQ(ctx->read_response(found->id)->rect, pad.touch);
  }
}

TEST_F(PadFixture, LabelsAndTitleFollowTheLook) {
  struct Case {
    // In the dark look both colours are equal; only the light case can show the title and label
    // colours being swapped.
    bool dark;
    qw::Color32 label, title;
  } cases[] = {{true, qw::Color32::opaque(244, 230, 199), qw::Color32::opaque(244, 230, 199)},
               {false, qw::Color32::opaque(36, 41, 35), qw::Color32::opaque(35, 41, 37)}};
  for (const Case& c : cases) {
    surface.dark = c.dark;
    frame();
    std::vector<std::string> seen;
    for (const auto& shape : last.shapes)
      if (const auto* t = std::get_if<qw::TextShape>(&shape.shape)) {
        seen.push_back(t->galley->text);
        EXPECT_EQ(t->galley->color, t->galley->text == "Key weight" ? c.title : c.label) << t->galley->text;
      }
    // Sorted so that the check does not depend on the order in which the texts are painted.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"Busy", "Gentle", "Key weight", "Space", "Strong"}));
  }
}

TEST_F(PadFixture, APadWithoutTravelLeavesTheValuesAlone) {
  // At 30 by 60 the margins and insets use up the whole rectangle, so there is no travel to divide
  // a pointer position by.
  rect = {{40, 30}, {70, 90}};
  frame();
  ASSERT_LE(pad.travel.width(), 0);
  ASSERT_LE(pad.travel.height(), 0);
  take.density = 0.3F;
  take.effort = 0.6F;
  EXPECT_TRUE(fresh(click_at(pad.touch.center()), 1.0).is_none());
  EXPECT_EQ(take.density, 0.3F);
  EXPECT_EQ(take.effort, 0.6F);
}

}  // namespace
}  // namespace qz::player_kit::gesture
