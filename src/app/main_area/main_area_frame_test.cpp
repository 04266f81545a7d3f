// The window body drawn into a real window on SDL's offscreen driver with
// Mesa's software OpenGL and the player's start-up look, read back at probe
// points: the status strip along the bottom in the theme's surface colour
// with its separator line, and the guide window over the instrument surface
// in the toolkit's window fill. Needs no display; skips only when SDL's
// video system cannot start here.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/main_area/main_area.hpp"
#include "ivask-kit/theme.hpp"
#include "platform/window/native.hpp"
#include "platform/window/offscreen_testing.hpp"
#include "player-core/session/worker/arrange_test_support.hpp"
#include "player-kit/view/look.hpp"

namespace qz::app {
namespace {

namespace qw = ::qz::window;
using window::testing::DriverLeaksIgnored;

constexpr std::uint32_t kW = 1000, kH = 700;

void expect_near(qw::Color32 got, qw::Color32 want, const char* what) {
  EXPECT_NEAR(got.r, want.r, 3) << what;
  EXPECT_NEAR(got.g, want.g, 3) << what;
  EXPECT_NEAR(got.b, want.b, 3) << what;
}

TEST(MainAreaFrame, StatusStripAndGuideShowOnTheRenderedBody) {
  [[maybe_unused]] const DriverLeaksIgnored ignored;
  qw::NativeOptions options;
  options.title = "body";
  options.inner_size = {static_cast<float>(kW), static_cast<float>(kH)};
  options.hidden = true;
  options.vsync = false;
  options.decorated = false;
  options.app_id = "quen-zarvo-test";
  options.context.fonts = player_kit::look_fonts({14.0F});
  auto opened = qw::NativeWindow::open(std::move(options));
  if (!opened) {
    if (qw::message(opened.error()).starts_with("cannot start the video system"))
      GTEST_SKIP() << qw::message(opened.error());
    FAIL() << qw::message(opened.error());
  }
  auto& window = *opened;
  window->set_present(false);
  player_kit::install_look(*window->context());
  const ivask::Theme theme = ivask::Theme::for_context(*window->context());

  player::test::HandComposer hand;
  AppState state =
      *AppState::make(AppIdentity::program(), AppMode::standalone, player::RepaintNotifier::create(), hand.composer());
  for (int i = 0; i < 20000 && state.session.status().preparing; ++i) {
    state.poll_session();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  auto draw = [&] {
    return window->frame(
        [&](qw::Context& ctx, qw::Frame&) {
          qw::central_panel(ctx, [&](qw::Ui& ui) { (void)state.show_main_area(ui); });
        },
        {0, 0, 0, 1});
  };
  auto at = [](const std::vector<qw::Color32>& px, float x, float y) {
    return px[static_cast<std::size_t>(y) * kW + static_cast<std::size_t>(x)];
  };

  ASSERT_TRUE(draw());
  std::vector<qw::Color32> px = window->read_pixels(0, 0, kW, kH);
  ASSERT_EQ(px.size(), std::size_t{kW} * kH);
  // Right of the status line's texts, inside the 29-point strip.
  expect_near(at(px, 700, kH - 4), theme.surface, "status strip fill");
  expect_near(at(px, 700, kH - 29), theme.border, "status strip separator");
  const qw::Color32 fill = window->context()->style()->visuals.window_fill;
  const qw::Color32 below = at(px, 330, 300);

  state.guide_open = true;
  ASSERT_TRUE(draw());
  ASSERT_TRUE(draw());  // the guide's frame takes its contents' height
  px = window->read_pixels(0, 0, kW, kH);
  // Left of the hints' texts, inside the guide's margin.
  expect_near(at(px, 333, 300), fill, "guide window fill");
  EXPECT_NE(below, fill);
  expect_near(at(px, 700, kH - 4), theme.surface, "status strip under the open guide");
}

}  // namespace
}  // namespace qz::app
