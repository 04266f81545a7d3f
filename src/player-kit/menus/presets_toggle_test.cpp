// The presets toggle driven headlessly at the end of a bar region.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ivask-kit/testing/recorded.hpp"
#include "player-kit/menus/presets_toggle.hpp"
#include "player-kit/menus/style_menu.hpp"

namespace qz::player_kit {
namespace {

// Keeps one context across frames, so the open flag stored by a click is seen by the next frame.
// Tests set `role` and `taken` before calling `frame`.
struct PresetsToggleFixture : ::testing::Test {
  PresetsToggleFixture() : ctx(ivask::testing::make_context()) {}

  // A 26-point bar across the screen whose first `taken` points are used already.
  qw::FullOutput frame(std::vector<qw::InputEvent> events = {}) {
    time += 0.5;
    last = ctx->run(ivask::testing::frame_at(time, std::move(events), {{0, 0}, {600, 200}}), [&](qw::Context& c) {
      qw::Ui bar(c, qw::Layer::background, qw::Id::make("bar"), {{0, 0}, {600, 26}});
      // Space taken first in the row reduces the width the toggle finds available.
      bar.horizontal([&](qw::Ui& row) {
        (void)row.allocate_rect({taken, 26});
        presets_toggle(row, role, catalog);
      });
    });
    return last;
  }
  // Null when the last frame drew no toggle for the current `role`.
  const qw::AccessNode* toggle() const { return last.access.find(sound::voice_panel_id(role).with("menu")); }
  // Needs an earlier frame that drew the toggle, since the click is aimed at the centre of its
  // recorded rectangle.
  std::vector<qw::InputEvent> click_toggle() const {
    const qw::Vec2 p = ctx->read_response(sound::voice_panel_id(role).with("menu")).value().rect.center();
    return {qw::PointerMoved{p}, qw::PointerButtonEvent{p, qw::PointerButton::primary, true, {}},
            qw::PointerButtonEvent{p, qw::PointerButton::primary, false, {}}};
  }

  qw::ContextRef ctx;
  ivask::TextCatalog catalog = ivask::TextCatalog::make(player_text_tables(), ivask::kEnglish);
  std::uint8_t role = 0;
  float taken = 0;
  double time = 0;
  qw::FullOutput last;
};

TEST_F(PresetsToggleFixture, AClickOpensTheRolesVoicePanelAndTheLabelSaysHowToGoBack) {
  frame();
  ASSERT_NE(toggle(), nullptr);
  EXPECT_EQ(toggle()->label, "Zarvo Keys");
  EXPECT_EQ(toggle()->selected, false);
  frame(click_toggle());
  EXPECT_TRUE(sound::voice_panel_open(*ctx, 0));
  EXPECT_FALSE(sound::voice_panel_open(*ctx, 1));
  // The label was chosen before the click was handled, so another frame is needed to see the new
  // one.
  frame();
  EXPECT_EQ(toggle()->label, "Playing style");
  EXPECT_EQ(toggle()->selected, true);
  // The toggle sits at the bar's right end, 6 points in.
  const qw::Rect r = ctx->read_response(sound::voice_panel_id(0).with("menu")).value().rect;
  // The bar ends at 600, which puts the right edge at 600 - 6 = 594 and the left edge no further
  // out than 600 - 185 + 6 = 421.
  EXPECT_FLOAT_EQ(r.max.x, 594.0f);
  EXPECT_GE(r.min.x, 600.0f - kPresetsToggleMaxWidth + 6);
  frame(click_toggle());
  EXPECT_FALSE(sound::voice_panel_open(*ctx, 0));
}

TEST_F(PresetsToggleFixture, EachRoleHasItsOwnPanelAndDrumsShowTheirMixer) {
  std::vector<qw::Id> ids;
  for (std::uint8_t r = 0; r < 4; ++r) {
    ids.push_back(sound::voice_panel_id(r));
    EXPECT_EQ(sound::voice_panel_id(r), ids.back());  // the same in every frame
  }
  // Compares each of the six pairs once; a shared id would make two roles open and close together.
  for (std::size_t a = 0; a < ids.size(); ++a)
    for (std::size_t b = a + 1; b < ids.size(); ++b) EXPECT_NE(ids[a], ids[b]);
  role = 2;
  frame();
  ASSERT_NE(toggle(), nullptr);
  EXPECT_EQ(toggle()->label, "Drum mixer");
}

TEST_F(PresetsToggleFixture, TooLittleRoomDrawsNothing) {
  const float gap = ctx->style()->spacing.item_spacing.x;  // after what the bar took
  // Leaves 43 points, one short of the minimum. The second case leaves exactly 44, which is enough
  // because the limit is inclusive.
  taken = 600 - gap - kPresetsToggleMinRoom + 1;
  frame();
  EXPECT_EQ(toggle(), nullptr);
  taken = 600 - gap - kPresetsToggleMinRoom;
  frame();
  EXPECT_NE(toggle(), nullptr);
}

}  // namespace
}  // namespace qz::player_kit
