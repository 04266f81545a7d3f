// The whole instrument surface with the opening chart drawn into a real
// window on SDL's offscreen driver with Mesa's software OpenGL, read back at
// probe points: the start-stop lamp (mint play symbol while stopped, amber
// ring while playing) and the tempo digits. The probe points follow the
// strip's layout for a 1000 x 700 window: face from x 14 to 986, strip
// 101 points high, controls from L = 344.62 over A = 633.38 points.
// Needs no display; skips only when SDL's video system cannot start here.

#include <gtest/gtest.h>

#include <cstdlib>

#include "ivask-studio-kit/studio_kit.hpp"
#include "ivask-studio-kit/typefaces.hpp"
#include "platform/window/native.hpp"
#include "platform/window/offscreen_testing.hpp"
#include "player-kit/menus/style_menu.hpp"
#include "player-kit/surface/front.hpp"

namespace qz::player_kit {
namespace {

using qw::Color32;

using window::testing::DriverLeaksIgnored;

constexpr std::uint32_t kW = 1000, kH = 700;
constexpr Color32 kAmber = Color32::opaque(0xFF, 0xB4, 0x4B);
constexpr Color32 kMint = Color32::opaque(0x7C, 0xF4, 0xBE);
constexpr float kL = 14 + 0.335F * 972 + 5;
constexpr float kA = 986 - 8 - kL;
constexpr float kTop = (1 + 102) / 2.0F - 34;  // the controls' band

void expect_near(Color32 got, Color32 want, int tolerance, const char* what) {
  EXPECT_NEAR(got.r, want.r, tolerance) << what;
  EXPECT_NEAR(got.g, want.g, tolerance) << what;
  EXPECT_NEAR(got.b, want.b, tolerance) << what;
}

TEST(FrontFrame, PlayLampAndTempoDigitsShowOnTheRenderedSurface) {
  [[maybe_unused]] const DriverLeaksIgnored ignored;
  qw::NativeOptions options;
  options.title = "front";
  options.inner_size = {static_cast<float>(kW), static_cast<float>(kH)};
  options.hidden = true;
  options.vsync = false;
  options.decorated = false;
  options.app_id = "quen-zarvo-test";
  qw::FontDefinitions fonts = qw::system_fonts({}, {14.0f});
  ivask::studio_kit::install_typefaces(fonts);
  options.context.fonts = std::move(fonts);
  auto opened = qw::NativeWindow::open(std::move(options));
  if (!opened) {
    if (qw::message(opened.error()).starts_with("cannot start the video system"))
      GTEST_SKIP() << qw::message(opened.error());
    FAIL() << qw::message(opened.error());
  }
  auto& window = *opened;
  window->set_present(false);

  PanelContext surface;
  surface.catalog = ivask::TextCatalog::make(player_text_tables(), ivask::kEnglish);
  PlayerState state = PlayerState::make(player::ChartRequest::program());
  auto draw = [&] {
    return window->frame(
        [&](qw::Context& ctx, qw::Frame&) {
          qw::central_panel(ctx, [&](qw::Ui& ui) { (void)show_instrument(ui, surface, state); });
        },
        {0, 0, 0, 1});
  };
  auto at = [](const std::vector<Color32>& px, float x, float y) {
    return px[static_cast<std::size_t>(y) * kW + static_cast<std::size_t>(x)];
  };
  const float cx = kL + 0.0765F * kA;  // the start-stop button's centre
  const float cy = kTop + 24.5F;
  const float digits_x = kL + 0.533F * kA;
  const float digits_y = kTop + 25.5F;

  ASSERT_TRUE(draw());
  std::vector<Color32> px = window->read_pixels(0, 0, kW, kH);
  ASSERT_EQ(px.size(), std::size_t{kW} * kH);
  expect_near(at(px, cx + 1, cy), kMint, 3, "play symbol while stopped");
  // " 82": the middle character's middle segment, lit, at the window's middle.
  expect_near(at(px, digits_x, digits_y), kAmber, 3, "tempo digit 8");

  surface.playing = true;
  ASSERT_TRUE(draw());
  px = window->read_pixels(0, 0, kW, kH);
  expect_near(at(px, cx + 20.4F, cy), kAmber, 3, "lamp ring while playing");
  expect_near(at(px, cx, cy), kAmber, 3, "stop symbol while playing");
}

}  // namespace
}  // namespace qz::player_kit
