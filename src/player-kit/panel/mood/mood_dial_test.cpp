// The mood dial driven headlessly in a column of its own: the buttons, the
// stepping knob, its drag from detent to detent, the take fields each mood
// writes and the accessibility nodes. The surface is the program's opening
// request in English.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "ivask-kit/testing/recorded.hpp"
#include "platform/window/input_testing.hpp"
#include "player-kit/panel/mood/mood_dial.hpp"
#include "player-kit/menus/style_menu.hpp"
#include "player-kit/surface/front.hpp"

namespace qz::player_kit {
namespace {

using ::qz::window::testing::click_at;

using qw::Vec2;

struct MoodFixture : ::testing::Test {
  MoodFixture() : ctx(ivask::testing::make_context()) {
    surface.catalog = ivask::TextCatalog::make(player_text_tables(), ivask::kEnglish);
    apply_mood(take, surface.request, 0);
  }

  PanelAction frame(std::vector<qw::InputEvent> events = {}, double step = 0.5) {
    time += step;
    PanelAction action = PanelAction::none();
    last = ctx->run(ivask::testing::frame_at(time, std::move(events), screen), [&](qw::Context& c) {
      qw::central_panel(c, [&](qw::Ui& ui) { mood_dial(ui, column, surface, take, action); });
    });
    if (action.code == ActionCode::Edited) ++edits;
    return action;
  }
  void press(Vec2 p) { frame({qw::PointerMoved{p}, qw::PointerButtonEvent{p, qw::PointerButton::primary, true, {}}}); }
  void move_to(Vec2 p) { frame({qw::PointerMoved{p}}); }
  void release(Vec2 p) { frame({qw::PointerButtonEvent{p, qw::PointerButton::primary, false, {}}}); }
  const qw::AccessNode* node(std::string_view label) const {
    for (const auto& n : last.access.nodes)
      if (n.label == label) return &n;
    return nullptr;
  }

  qw::ContextRef ctx;
  qw::Rect screen{{0, 0}, {600, 500}};
  qw::Rect column{{20, 20}, {260, 230}};
  PanelContext surface;
  player::Settings take;
  qw::FullOutput last;
  double time = 0.0;
  int edits = 0;
};

TEST(MoodDialLayout, ColumnOfTwoHundredByOneHundredFifty) {
  const MoodDialLayout l = mood_dial_layout({{0, 0}, {200, 150}});
  EXPECT_FLOAT_EQ(l.dial_height, 111.0F);
  EXPECT_FLOAT_EQ(l.width, 180.0F);
  EXPECT_NEAR(l.unit, 24.087F, 1e-3F);
  EXPECT_FLOAT_EQ(l.centre.x, 100.0F);
  EXPECT_NEAR(l.centre.y, (116.0F + 5.0F) / 2 + 0.13F * 111.0F, 1e-4F);
  EXPECT_NEAR(l.knob.width(), 2.15F * 24.087F, 1e-3F);
  // Left and right buttons mirror each other about the centre; the style area sits at the bottom.
  EXPECT_NEAR(l.buttons[0].min.x + l.buttons[2].max.x, 200.0F, 1e-4F);
  EXPECT_FLOAT_EQ(l.buttons[1].min.x, 10 + 45);
  EXPECT_FLOAT_EQ(l.style_area.min.y, 145 - 26);
  EXPECT_FLOAT_EQ(l.style_area.max.y, 145 - 2);
}

TEST(MoodDialValues, EachMoodWritesSceneDensityAndEffortOfItsEntry) {
  struct Case {
    std::uint8_t k;
    float density, effort;
  };
  for (const Case c : std::array<Case, 3>{{{0, 0.34F, 0.38F}, {1, 0.62F, 0.52F}, {2, 0.72F, 0.82F}}}) {
    player::Settings take;
    take.chart = "C";
    apply_mood(take, player::ChartRequest::program(), c.k);
    EXPECT_EQ(take.scene, c.k);
    EXPECT_FLOAT_EQ(take.density, c.density);
    EXPECT_FLOAT_EQ(take.effort, c.effort);
    EXPECT_EQ(take.chart, "C");  // nothing else is touched
  }
  player::Settings take;
  apply_mood(take, player::ChartRequest::program(), 1);
  apply_mood(take, player::ChartRequest::program(), 3);  // a mood above 2 is ignored
  EXPECT_EQ(take.scene, 1);
  EXPECT_EQ(mood_key(0), "warm");
  EXPECT_EQ(mood_key(1), "lilt");
  EXPECT_EQ(mood_key(2), "lift");
}

TEST(MoodDialValues, DragValueMovesOneMoodPerTwentyPointsRightOrUpWithinTheScale) {
  struct Case {
    float stored;
    Vec2 travel;
    float value;
  };
  for (const Case c : std::array<Case, 6>{{{0, {25, 0}, 1.25F},
                                           {0, {0, -20}, 1.0F},
                                           {1, {10, 10}, 1.0F},
                                           {1, {-10, 0}, 0.5F},
                                           {0, {-30, 0}, 0.0F},
                                           {2, {45, -5}, 2.0F}}})
    EXPECT_FLOAT_EQ(mood_drag_value(c.stored, c.travel), c.value)
        << c.stored << " + " << c.travel.x << ", " << c.travel.y;
  // The pointer points straight up at the middle mood and 1.21 rad to each side of it.
  EXPECT_FLOAT_EQ(mood_angle(1), -std::numbers::pi_v<float> / 2);
  EXPECT_FLOAT_EQ(mood_angle(2) - mood_angle(0), 2 * kMoodStepAngle);
}

TEST_F(MoodFixture, MoodButtonsApplyTheirMoodOnceAndTheCurrentOneChangesNothing) {
  const MoodDialLayout l = mood_dial_layout(column);
  frame();
  EXPECT_EQ(frame(click_at(l.buttons[2].center())).code, ActionCode::Edited);
  EXPECT_EQ(take.scene, 2);
  EXPECT_FLOAT_EQ(take.density, 0.72F);
  EXPECT_FLOAT_EQ(take.effort, 0.82F);
  take.density = 0.5F;  // a lift whose density was edited elsewhere stays as it is
  EXPECT_TRUE(frame(click_at(l.buttons[2].center())).is_none());
  EXPECT_FLOAT_EQ(take.density, 0.5F);
  EXPECT_EQ(frame(click_at(l.buttons[1].center())).code, ActionCode::Edited);
  EXPECT_EQ(take.scene, 1);
  // Keyboard activation of the focused button.
  frame(click_at(l.buttons[0].center()));
  take.scene = 2;
  EXPECT_EQ(frame({qw::KeyEvent{qw::Key::enter, true, false, {}}}).code, ActionCode::Edited);
  EXPECT_EQ(take.scene, 0);
  EXPECT_EQ(edits, 4);
}

TEST_F(MoodFixture, ThreeKnobClicksReturnToTheStartingMoodEachResubmitting) {
  const Vec2 c = mood_dial_layout(column).centre;
  frame();
  std::vector<std::uint8_t> seen;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(frame(click_at(c)).code, ActionCode::Edited);
    seen.push_back(take.scene);
  }
  EXPECT_EQ(seen, (std::vector<std::uint8_t>{1, 2, 0}));
  EXPECT_FLOAT_EQ(take.density, 0.34F);
  // The clicked knob takes Enter as a click; Space stays the transport's.
  EXPECT_TRUE(frame({qw::KeyEvent{qw::Key::space, true, false, {}}}).is_none());
  EXPECT_EQ(take.scene, 0);
  EXPECT_EQ(frame({qw::KeyEvent{qw::Key::enter, true, false, {}}}).code, ActionCode::Edited);
  EXPECT_EQ(take.scene, 1);
  EXPECT_EQ(edits, 4);
  EXPECT_TRUE(frame().is_none());
}

TEST_F(MoodFixture, DraggingTheKnobStepsDetentByDetentAndStaysWithinTheScale) {
  const Vec2 c = mood_dial_layout(column).centre;
  frame();
  press(c);
  for (float x = 5; x <= 25; x += 5) move_to({c.x + x, c.y});
  EXPECT_EQ(take.scene, 1);  // 1.25 rounds to lilt
  EXPECT_EQ(edits, 1);
  for (float x = 30; x <= 60; x += 5) move_to({c.x + x, c.y});
  EXPECT_EQ(take.scene, 2);
  EXPECT_FLOAT_EQ(take.effort, 0.82F);
  EXPECT_EQ(edits, 2);
  // The value was held at 2 past 40 points: 20 points back is lilt, not still lift.
  move_to({c.x + 40, c.y});
  EXPECT_EQ(take.scene, 1);
  EXPECT_EQ(edits, 3);
  const qw::Id detent = node("Mood")->id.with("detent");
  auto stored = [&] { return ctx->memory_read([&](const qw::Memory& m) { return m.get_temp<float>(detent); }); };
  EXPECT_EQ(stored(), std::optional<float>(1.0F));
  release({c.x + 40, c.y});
  EXPECT_EQ(edits, 3);                // a drag is no click
  EXPECT_EQ(stored(), std::nullopt);  // the drag value lives only while the knob is dragged

  // A new drag starts from the current mood, upward counting as forward.
  press(c);
  move_to({c.x, c.y - 10});
  move_to({c.x, c.y - 30});
  EXPECT_EQ(take.scene, 2);
  move_to({c.x, c.y + 30});
  EXPECT_EQ(take.scene, 0);
  release({c.x, c.y + 30});
  EXPECT_EQ(edits, 5);
}

TEST_F(MoodFixture, ControlsDescribeThemselves) {
  frame();
  for (const std::string_view label : {"Warm", "Sway", "Lift"}) {
    const qw::AccessNode* n = node(label);
    ASSERT_NE(n, nullptr) << label;
    EXPECT_EQ(n->role, qw::Role::radio_button);
  }
  const qw::AccessNode* knob = node("Mood");
  ASSERT_NE(knob, nullptr);
  EXPECT_EQ(knob->role, qw::Role::slider);
  EXPECT_FALSE(knob->value.has_value());
  // The style drawer fills the area below the dial.
  ASSERT_NE(node("Style \xC2\xB7 Style"), nullptr);
  EXPECT_EQ(node("Style \xC2\xB7 Style")->role, qw::Role::combo_box);
  // A knob click is reported as a click on the knob's node.
  frame(click_at(mood_dial_layout(column).centre));
  const qw::Id id = node("Mood")->id;
  EXPECT_EQ(std::ranges::count_if(
                last.access.events,
                [&](const qw::AccessEvent& e) { return e.kind == qw::AccessEventKind::clicked && e.id == id; }),
            1);
}

}  // namespace
}  // namespace qz::player_kit
