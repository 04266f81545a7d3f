// The phrasing sliders driven headlessly in a column of their own: pointer
// to value, the end words, double-click defaults, the arrow keys, the
// role's words and the accessibility nodes and events. The surface is the
// program's opening request in English; tests set the role they need.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "ivask-kit/testing/recorded.hpp"
#include "platform/window/input_testing.hpp"
#include "player-kit/panel/phrasing/phrasing.hpp"
#include "player-kit/menus/style_menu.hpp"
#include "player-kit/surface/front.hpp"

namespace qz::player_kit {
namespace {

using ::qz::window::testing::click_at;
using ::qz::window::testing::key;

using qw::Vec2;

struct PhrasingFixture : ::testing::Test {
  PhrasingFixture() : ctx(ivask::testing::make_context()) {
    surface.catalog = ivask::TextCatalog::make(player_text_tables(), ivask::kEnglish);
  }

  PanelAction frame(std::vector<qw::InputEvent> events = {}, double step = 0.5) {
    time += step;
    PanelAction action = PanelAction::none();
    last = ctx->run(ivask::testing::frame_at(time, std::move(events), screen), [&](qw::Context& c) {
      qw::central_panel(c, [&](qw::Ui& ui) { phrasing_controls(ui, column, surface, take, action); });
    });
    if (action.code == ActionCode::Edited) ++edits;
    return action;
  }
  void press(Vec2 p, double step = 0.5) {
    frame({qw::PointerMoved{p}, qw::PointerButtonEvent{p, qw::PointerButton::primary, true, {}}}, step);
  }
  void release(Vec2 p, double step = 0.5) {
    frame({qw::PointerButtonEvent{p, qw::PointerButton::primary, false, {}}}, step);
  }
  const qw::AccessNode* node(std::string_view label) const {
    for (const auto& n : last.access.nodes)
      if (n.label == label) return &n;
    return nullptr;
  }
  bool has_event(qw::AccessEventKind kind, qw::Id id) const {
    return std::ranges::any_of(last.access.events,
                               [&](const qw::AccessEvent& e) { return e.kind == kind && e.id == id; });
  }
  PhrasingRow row(std::size_t k) const { return phrasing_row(column, k); }
  // A point on row k's track at value v.
  Vec2 on_track(std::size_t k, float v) const {
    const PhrasingRow r = row(k);
    return {r.track_left + v * r.track_length, r.centre_y};
  }

  qw::ContextRef ctx;
  qw::Rect screen{{0, 0}, {600, 500}};
  qw::Rect column{{40, 30}, {300, 250}};
  PanelContext surface;
  player::Settings take;
  qw::FullOutput last;
  double time = 0.0;
  int edits = 0;
};

TEST(PhrasingWords, TitleAndEndWordsByRoleInEnglish) {
  const ivask::TextCatalog catalog = ivask::TextCatalog::make(player_text_tables(), ivask::kEnglish);
  const std::array<std::array<std::string_view, 5>, 4> expected{{
      {"Hands & pedal", "Left hand", "Right hand", "Lift early", "Hold"},
      {"Accent & release", "Downbeat", "Offbeat", "Damp", "Let ring"},
      {"Strike", "Shells", "Cymbals", "Tight hats", "Long hats"},
      {"Strum", "Low strings", "High strings", "Palm mute", "Let ring"},
  }};
  for (std::uint8_t role = 0; role < 4; ++role) {
    const PhrasingWords& w = phrasing_words(role);
    const std::array<std::string_view, 5> got{catalog.text(w.title), catalog.text(w.ends[0][0]),
                                              catalog.text(w.ends[0][1]), catalog.text(w.ends[1][0]),
                                              catalog.text(w.ends[1][1])};
    EXPECT_EQ(got, expected[role]) << "role " << int{role};
  }
}

TEST(PhrasingLayout, RowsTrackAndLabelLine) {
  const qw::Rect col{{0, 0}, {200, 150}};
  const PhrasingRow r0 = phrasing_row(col, 0);
  const PhrasingRow r1 = phrasing_row(col, 1);
  EXPECT_FLOAT_EQ(r0.row.min.y, 36);
  EXPECT_FLOAT_EQ(r1.row.min.y, 36 + (150 - 7 - 36) / 2.0F);
  EXPECT_FLOAT_EQ(r0.row.max.y, r1.row.min.y - 1);
  EXPECT_FLOAT_EQ(r0.label_line.height(), 20);
  EXPECT_FLOAT_EQ(r0.track_left, 28);
  EXPECT_FLOAT_EQ(r0.track_length, 144);
  EXPECT_FLOAT_EQ(r0.centre_y, (37 + r0.label_line.min.y) / 2);
  struct Case {
    float x, value;
  };
  for (const Case c : std::array<Case, 5>{{{28, 0}, {100, 0.5F}, {172, 1}, {-50, 0}, {400, 1}}})
    EXPECT_FLOAT_EQ(phrasing_value_at(r0, c.x), c.value) << c.x;
}

TEST_F(PhrasingFixture, PointerSetsTheValueAndDraggingBeyondTheEndsHoldsThem) {
  frame();
  EXPECT_EQ(frame(click_at(on_track(0, 0.25F))).code, ActionCode::Edited);
  EXPECT_NEAR(take.shaping.balance, 0.25F, 1e-5F);
  EXPECT_FLOAT_EQ(take.shaping.ring, 1.0F);  // the other slider is left alone
  // Held down: the value follows the pointer each frame, past the track's ends.
  press(on_track(1, 0.5F));
  EXPECT_NEAR(take.shaping.ring, 0.5F, 1e-5F);
  frame({qw::PointerMoved{on_track(1, 0.8F)}});
  EXPECT_NEAR(take.shaping.ring, 0.8F, 1e-5F);
  frame({qw::PointerMoved{{column.max.x + 80, row(1).centre_y + 40}}});
  EXPECT_FLOAT_EQ(take.shaping.ring, 1.0F);
  frame({qw::PointerMoved{{column.min.x - 80, row(1).centre_y}}});
  EXPECT_FLOAT_EQ(take.shaping.ring, 0.0F);
  frame({qw::PointerMoved{{column.min.x - 90, row(1).centre_y}}});  // no change, no action
  release({column.min.x - 90, row(1).centre_y});
  EXPECT_FLOAT_EQ(take.shaping.ring, 0.0F);
  EXPECT_EQ(edits, 5);
}

TEST_F(PhrasingFixture, HoveringWithoutPressingChangesNothing) {
  frame();
  for (const float v : {0.1F, 0.6F, 0.9F}) EXPECT_TRUE(frame({qw::PointerMoved{on_track(0, v)}}).is_none());
  EXPECT_FLOAT_EQ(take.shaping.balance, 0.5F);
  EXPECT_EQ(edits, 0);
}

TEST_F(PhrasingFixture, ClickingAnEndWordJumpsToThatEnd) {
  surface.request.role = player::InstrumentRole::bass;
  frame();
  const PhrasingRow r = row(1);
  ASSERT_NE(node("Damp \xC2\xB7 Let ring"), nullptr);
  take.shaping.ring = 0.4F;
  EXPECT_EQ(frame(click_at({r.label_line.max.x - 20, r.label_line.center().y})).code, ActionCode::Edited);
  EXPECT_FLOAT_EQ(take.shaping.ring, 1.0F);
  EXPECT_EQ(frame(click_at({r.label_line.min.x + 20, r.label_line.center().y})).code, ActionCode::Edited);
  EXPECT_FLOAT_EQ(take.shaping.ring, 0.0F);
  // Pressed and released in separate frames: the cap does not wander to the pointer's x on the way.
  press({r.label_line.max.x - 30, r.label_line.center().y});
  EXPECT_FLOAT_EQ(take.shaping.ring, 0.0F);
  release({r.label_line.max.x - 30, r.label_line.center().y});
  EXPECT_FLOAT_EQ(take.shaping.ring, 1.0F);
  EXPECT_EQ(edits, 3);
}

TEST_F(PhrasingFixture, DoubleClickRestoresTheRowDefault) {
  take.shaping = {0.2F, 0.3F};
  frame();
  // Press and release in one frame each time.
  frame(click_at(on_track(0, 0.9F)));
  frame(click_at(on_track(0, 0.9F)), 0.1);
  EXPECT_FLOAT_EQ(take.shaping.balance, 0.5F);
  // Press and release in frames of their own: the release that ends the double-click keeps the default.
  const Vec2 p = on_track(1, 0.1F);
  press(p);
  release(p, 0.05);
  press(p, 0.1);
  EXPECT_FLOAT_EQ(take.shaping.ring, 1.0F);
  release(p, 0.05);
  EXPECT_FLOAT_EQ(take.shaping.ring, 1.0F);
  // The next single click sets the value from the pointer again.
  frame({}, 1.0);
  frame(click_at(p));
  EXPECT_NEAR(take.shaping.ring, 0.1F, 1e-5F);
}

TEST_F(PhrasingFixture, ArrowKeysNudgeTheFocusedSliderWithinTheRange) {
  frame();
  frame(click_at(on_track(0, 0.98F)));
  ASSERT_NEAR(take.shaping.balance, 0.98F, 1e-5F);
  const int before = edits;
  EXPECT_EQ(frame(key(qw::Key::arrow_right)).code, ActionCode::Edited);
  EXPECT_FLOAT_EQ(take.shaping.balance, 1.0F);
  EXPECT_TRUE(frame(key(qw::Key::arrow_right)).is_none());  // at the end: no change, no action
  take.shaping.balance = 0.5F;
  frame(key(qw::Key::arrow_right, {.shift = true}));
  EXPECT_NEAR(take.shaping.balance, 0.51F, 1e-6F);
  frame(key(qw::Key::arrow_left));
  EXPECT_NEAR(take.shaping.balance, 0.46F, 1e-6F);
  EXPECT_EQ(edits, before + 3);
  // The arrows moved no focus: the first slider still has it.
  const qw::AccessNode* first = node("Left hand \xC2\xB7 Right hand");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(ctx->focused(), first->id);
  EXPECT_FLOAT_EQ(take.shaping.ring, 1.0F);
}

TEST_F(PhrasingFixture, KeyboardFocusAndNudgesAreReported) {
  frame();
  const qw::AccessNode* n = node("Lift early \xC2\xB7 Hold");
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->role, qw::Role::slider);
  EXPECT_EQ(n->value, 1.0);
  const qw::Id second = n->id;
  frame(key(qw::Key::tab));
  frame(key(qw::Key::tab));
  frame();
  ASSERT_EQ(ctx->focused(), second);
  EXPECT_TRUE(has_event(qw::AccessEventKind::focus_gained, second));
  frame(key(qw::Key::arrow_left));
  EXPECT_TRUE(has_event(qw::AccessEventKind::value_changed, second));
  EXPECT_NEAR(node("Lift early \xC2\xB7 Hold")->value.value(), 0.95, 1e-6);
  // Untouched, the slider is still a node every frame, without an event.
  frame();
  EXPECT_NE(node("Lift early \xC2\xB7 Hold"), nullptr);
  EXPECT_TRUE(last.access.events.empty());
}

}  // namespace
}  // namespace qz::player_kit
