// A panel of every studio control drawn into a real window on SDL's
// offscreen driver with Mesa's software OpenGL, read back at probe points:
// lit and unlit lamps, digit segments, a cap's centre and rim, the meter's
// needle base and a plate, each against the colour the painters give; and
// a filtered cap over white shows no dark fringe. Needs no display; skips
// only when SDL's video system cannot start here.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ivask-kit/primitives/print.hpp"
#include "ivask-studio-kit/components/instrument/caps.hpp"
#include "ivask-studio-kit/components/instrument/texture.hpp"
#include "ivask-studio-kit/painters.hpp"
#include "ivask-studio-kit/typefaces.hpp"
#include "platform/window/native.hpp"
#include "platform/window/offscreen_testing.hpp"

namespace qz::ivask {
namespace {

using qw::Color32;
using qw::Vec2;
using studio_kit::hex;

using window::testing::DriverLeaksIgnored;

constexpr std::uint32_t kW = 400, kH = 260;
constexpr Color32 kAmber = hex(0xffb44bff);
constexpr Color32 kMint = hex(0x7cf4beff);
constexpr std::uint8_t kCapStyle = 4;
constexpr Vec2 kCapCentre{260, 60};
constexpr float kCapRadius = 34;  // 68 points: the 68-pixel level at one texel per pixel
constexpr Vec2 kFringeCentre{350, 210};
constexpr float kFringeRadius = 23.3f;

const HardwareStyle kStyle{"barlow", hex(0x154e4aff), hex(0xf4e6c7ff), kAmber, hex(0x3d8bffff), 14, 4};

void expect_near(Color32 got, Color32 want, int tolerance, const char* what) {
  EXPECT_NEAR(got.r, want.r, tolerance) << what;
  EXPECT_NEAR(got.g, want.g, tolerance) << what;
  EXPECT_NEAR(got.b, want.b, tolerance) << what;
}

int min_channel(Color32 c) { return std::min({int{c.r}, int{c.g}, int{c.b}}); }

void draw_panel(qw::Context& ctx) {
  const qw::Painter p = ctx.layer_painter(qw::Layer::background);
  studio_kit::paint_textured_face(kStyle.face, 1, p, {{0, 0}, {400, 260}});
  studio_kit::paint_indicator_lamp(p, {30, 30}, 6, kAmber, true);
  studio_kit::paint_indicator_lamp(p, {60, 30}, 6, kAmber, false);
  p.rect_filled({{95, 5}, {205, 75}}, 0, qw::kBlack);
  studio_kit::paint_seven_segment(p, {120, 40}, 20, U'8', kMint);
  studio_kit::paint_seven_segment(p, {170, 40}, 20, U'1', kMint);
  caps::paint_cap(p, kCapCentre, kCapRadius, kCapStyle, {0, 0}, qw::kWhite);
  studio_kit::paint_level_meter(p, {{10, 110}, {210, 250}}, 0.5f, false);
  studio_kit::paint_plate(p, {{220, 110}, {300, 150}});
  studio_kit::paint_screw(p, {310, 20}, 0.5f);
  studio_kit::paint_toggle_switch(p, {340, 40}, true, false);
  studio_kit::paint_knob(p, {375, 40}, 12, false, 7);
  studio_kit::paint_slot(p, {{310, 80}, {330, 100}}, kAmber, true);
  studio_kit::paint_inset_panel(p, {{335, 75}, {395, 105}}, kStyle.face);
  studio_kit::paint_fader(p, {{220, 155}, {290, 255}}, 80, 0.3f, false, kStyle);
  studio_kit::paint_tick_dial(p, {{20, 60}, {80, 100}}, 30, 0.7f, 2, kStyle, true);
  studio_kit::paint_hex_nut(p, {305, 130}, 8);
  studio_kit::paint_fitted_label(p, {{220, 90}, {300, 106}}, "TEMPO", {12, qw::FontFamily::proportional, {}, 400},
                                 kStyle.label);
  // The fringe probe: a filtered cap image alone over white.
  p.rect_filled({{300, 160}, {400, 260}}, 0, qw::kWhite);
  auto cap = texture::paint_knob_cap(p, "cap", kCapStyle);
  const qw::TextureId tex = PrintImage::level_texture(*cap, ctx, 136.0f / (2 * kFringeRadius));
  p.image(tex, {kFringeCentre - Vec2{kFringeRadius, kFringeRadius}, kFringeCentre + Vec2{kFringeRadius, kFringeRadius}},
          {{0, 0}, {1, 1}}, qw::kWhite);
}

TEST(StudioFrame, ProbePixelsMatchThePaintersColours) {
  [[maybe_unused]] const DriverLeaksIgnored ignored;
  qw::NativeOptions options;
  options.title = "studio";
  options.inner_size = {static_cast<float>(kW), static_cast<float>(kH)};
  options.hidden = true;
  options.vsync = false;
  options.decorated = false;
  options.app_id = "quen-zarvo-test";
  qw::FontDefinitions fonts = qw::system_fonts({}, {14.0f});
  studio_kit::install_typefaces(fonts);
  options.context.fonts = std::move(fonts);
  auto opened = qw::NativeWindow::open(std::move(options));
  if (!opened) {
    if (qw::message(opened.error()).starts_with("cannot start the video system"))
      GTEST_SKIP() << qw::message(opened.error());
    FAIL() << qw::message(opened.error());
  }
  auto& window = *opened;
  window->set_present(false);
  ASSERT_TRUE(window->frame([](qw::Context& ctx, qw::Frame&) { draw_panel(ctx); }, {0, 0, 0, 1}));
  const std::vector<Color32> px = window->read_pixels(0, 0, kW, kH);
  ASSERT_EQ(px.size(), std::size_t{kW} * kH);
  auto at = [&](int x, int y) { return px[static_cast<std::size_t>(y) * kW + static_cast<std::size_t>(x)]; };

  // Lamps: a point of the lamp disc clear of its highlight and specular dot.
  expect_near(at(30 + 4, 30 + 2), kAmber, 3, "lit lamp");
  expect_near(at(30, 30), studio_kit::mixed(kAmber, 0.78f, qw::kWhite), 3, "lit lamp highlight");
  expect_near(at(60 + 4, 30 + 2), studio_kit::mixed(hex(0x1b1819ff), 0.17f, kAmber), 3, "unlit lamp");

  // Digits over black: the lit middle of "8", the unlit top of "1".
  expect_near(at(120, 40), kMint, 3, "lit segment");
  const Color32 unlit = studio_kit::scaled(kMint, 0.09f);
  expect_near(at(171, 20), unlit, 3, "unlit segment");

  // The cap: the 68-pixel level drawn one texel per pixel.
  const qw::ColorImage level = PrintImage::downsample(caps::build_cap_texture(kCapStyle));
  auto texel = [&](std::uint32_t i, std::uint32_t j) { return level.pixels[j * level.width + i]; };
  expect_near(at(260, 60), texel(34, 34), 3, "cap centre");
  std::uint32_t rim = 0;
  while (texel(34, rim).a < 255 || texel(34, rim + 1).a < 255) ++rim;
  ++rim;  // one texel inside the edge, clear of its antialiasing
  expect_near(at(260, 26 + static_cast<int>(rim)), texel(34, rim), 3, "cap rim");

  // The meter's needle base and the plate.
  expect_near(at(112, 238), hex(0x242323ff), 3, "meter needle base");
  expect_near(at(260, 125), hex(0x0c111bff), 3, "plate");

  // No dark fringe: just outside the filtered cap the pixels blend rim and
  // white, so none is darker than the rim just inside along the same ray.
  int checked = 0;
  for (int y = 180; y < 240; ++y) {
    for (int x = 320; x < 380; ++x) {
      const float dx = static_cast<float>(x) + 0.5f - kFringeCentre.x,
                  dy = static_cast<float>(y) + 0.5f - kFringeCentre.y;
      const float d = std::hypot(dx, dy);
      if (d < kFringeRadius * 0.99f || d > kFringeRadius + 1.5f) continue;
      int inside = 255;
      for (float k : {0.9f, 0.93f, 0.96f}) {
        const int ix = static_cast<int>(kFringeCentre.x + dx / d * kFringeRadius * k);
        const int iy = static_cast<int>(kFringeCentre.y + dy / d * kFringeRadius * k);
        inside = std::min(inside, min_channel(at(ix, iy)));
      }
      EXPECT_GE(min_channel(at(x, y)), inside - 6) << "dark fringe at " << x << "," << y;
      ++checked;
    }
  }
  EXPECT_GT(checked, 100);
}

}  // namespace
}  // namespace qz::ivask
