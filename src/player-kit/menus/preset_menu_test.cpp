// The preset popup's width and its "Refresh presets" row.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ivask-kit/testing/recorded.hpp"
#include "player-kit/menus/preset_menu.hpp"
#include "player-kit/menus/style_menu.hpp"

namespace qz::player_kit {
namespace {

// Stands in for the sound panel's cached program sources.
struct CachedSources {
  std::vector<std::string> names;
};

// Runs the popup in one context that lives through the whole test, so values put into UI memory
// are still there in later frames.
struct PresetMenu : ::testing::Test {
  qw::ContextRef ctx = ivask::testing::make_context();
  ivask::TextCatalog catalog = ivask::TextCatalog::make(player_text_tables(), ivask::kEnglish);
  // The two ids differ only in their last part, so removing sources under one shows whether the
  // other is left alone.
  const qw::Id keys_panel = qw::Id::make("voice-panel").with(std::uint64_t{0});
  const qw::Id bass_panel = qw::Id::make("voice-panel").with(std::uint64_t{1});
  float width = 0;
  qw::Response refresh;
  double time = 0;

  // Half a second passes per frame. The popup is drawn for `keys_panel` in each one, never for
  // `bass_panel`.
  void frame(float anchor_width, std::vector<qw::InputEvent> events = {}) {
    time += 0.5;
    auto out = ctx->run(ivask::testing::frame_at(time, std::move(events), {{0, 0}, {600, 600}}), [&](qw::Context& c) {
      qw::Ui ui(c, qw::Layer::foreground, qw::Id::make("preset-popup"), {{10, 10}, {590, 590}});
      width = preset_menu<CachedSources>(ui, {{10, 0}, {10 + anchor_width, 10}}, keys_panel, catalog,
                                         [](qw::Ui& rows) { (void)rows.selectable(false, "Preset A"); });
    });
    // The refresh row's id is made inside the popup's contents, so the row is found by its label
    // and its response is kept for aiming a later click.
    for (const auto& n : out.access.nodes)
      if (n.label == "Refresh presets") refresh = *ctx->read_response(n.id);
  }
};

// An anchor of 150 is below the minimum and gives 235, while 300 is above it and is used
// unchanged.
TEST_F(PresetMenu, WidthFollowsTheAnchorAboveTheMinimum) {
  frame(150);
  EXPECT_FLOAT_EQ(width, 235.0f);
  frame(300);
  EXPECT_FLOAT_EQ(width, 300.0f);
}

TEST_F(PresetMenu, RefreshForgetsTheCurrentRolesSourcesOnly) {
  ctx->memory_write([&](qw::Memory& m) {
    m.insert_temp(keys_panel.with(kPresetsKey), CachedSources{{"a"}});
    m.insert_temp(bass_panel.with(kPresetsKey), CachedSources{{"b"}});
  });
  // The row must have been drawn before `refresh` holds a rectangle to click.
  frame(150);
  frame(150);
  const qw::Vec2 p = refresh.rect.center();
  // Move, press and release arrive in the same frame and form one complete click.
  frame(150, {qw::PointerMoved{p}, qw::PointerButtonEvent{p, qw::PointerButton::primary, true, {}},
              qw::PointerButtonEvent{p, qw::PointerButton::primary, false, {}}});
  const auto has = [&](qw::Id id) {
    return ctx->memory_read(
        [&](const qw::Memory& m) { return m.get_temp<CachedSources>(id.with(kPresetsKey)).has_value(); });
  };
  EXPECT_FALSE(has(keys_panel));
  EXPECT_TRUE(has(bass_panel));
}

}  // namespace
}  // namespace qz::player_kit
