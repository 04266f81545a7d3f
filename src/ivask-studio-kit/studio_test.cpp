// The studio painters' recorded shapes on headless frames, the textures'
// pixels and the typeface rule.

#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <cmath>
#include <numbers>

#include "ivask-studio-kit/components/instrument/caps.hpp"
#include "ivask-studio-kit/components/instrument/texture.hpp"
#include "ivask-studio-kit/painters.hpp"
#include "ivask-studio-kit/typefaces.hpp"
#include "ivask-kit/testing/recorded.hpp"

namespace qz::ivask {
namespace {

using qw::Vec2;
using studio_kit::hex;
using testing::only;
using testing::record;
constexpr float kPi = std::numbers::pi_v<float>;

const HardwareStyle kStyle{"barlow", hex(0x154e4aff), hex(0xf4e6c7ff), hex(0xffb44bff), hex(0x3d8bffff), 14, 4};

// Picks lines by exact stroke colour and keeps their drawing order. The tests find a pointer,
// index line or needle this way, so it works only while no other line shares that colour, or while
// the wanted one has a known place in the order.
std::vector<qw::LineSegmentShape> lines_in(const std::vector<qw::Shape>& shapes, qw::Color32 colour) {
  std::vector<qw::LineSegmentShape> out;
  for (const auto& l : only<qw::LineSegmentShape>(shapes))
    if (l.stroke.color == colour) out.push_back(l);
  return out;
}

TEST(ColourOps, MixFadeAndLinearScale) {
  // Halfway from 0 to 255 is 127.5, which rounds up to 128 (0x80); both alphas are 255, so alpha
  // stays.
  EXPECT_EQ(studio_kit::mixed(hex(0x000000ff), 0.5f, hex(0xffffffff)), hex(0x808080ff));
  // 255 × 0.5 + 0.5 truncates to 128, and 128 × 0.5 + 0.5 to 64. Alpha fades with the colour, so
  // the result stays premultiplied.
  EXPECT_EQ(studio_kit::faded(hex(0xff8000ff), 0.5f), hex(0x80400080));
  // Half the light of mid grey is not half its stored value.
  EXPECT_EQ(studio_kit::scaled(hex(0xbcbcbcff), 0.5f), hex(0x89898989));
  // A faint glow keeps its computed channels; its alpha rises to hold them.
  EXPECT_EQ(studio_kit::scaled(hex(0x7cf4beff), 0.09f), hex(0x25513d51));
  // The rule that alpha holds the largest channel is checked from faint to full. At k = 1 red and
  // alpha are both 255, hence "at least" and not "greater".
  for (float k : {0.05f, 0.35f, 0.75f, 1.0f}) {
    const qw::Color32 c = studio_kit::scaled(hex(0xffb44bff), k);
    EXPECT_GE(c.a, std::max({c.r, c.g, c.b})) << k;
  }
  EXPECT_EQ(studio_kit::scaled(hex(0xffffffff), 1.0f), hex(0xffffffff));
}

TEST(TickDial, CapPointerAtMinimumCentreAndMaximum) {
  // Style 14 draws a line from 0.44 to 0.97 of the radius in #28262aff.
  const qw::Rect rect{{100, 100}, {160, 160}};
  // The dial sweeps 1.5π from 0.75π to 2.25π. With y growing downward, the minimum points to the
  // lower left, the middle straight up and the maximum to the lower right.
  for (auto [value, angle] : {std::pair{0.0f, 0.75f * kPi}, {0.5f, 1.5f * kPi}, {1.0f, 2.25f * kPi}}) {
    const auto shapes =
        record([&](const qw::Painter& p) { studio_kit::paint_tick_dial(p, rect, 30, value, 14, kStyle, false); });
    const auto pointer = lines_in(shapes, hex(0x28262aff));
    ASSERT_EQ(pointer.size(), 1u) << value;
    const Vec2 dir{std::cos(angle), std::sin(angle)};
    // The rect's centre is (130, 130) and the knob's radius is 15, half of the diameter 30. At
    // value 0.5 the pointer therefore runs from about y = 123.4 up to y = 115.45.
    EXPECT_NEAR(pointer[0].a.x, 130 + 15 * 0.44f * dir.x, 1e-3f) << value;
    EXPECT_NEAR(pointer[0].a.y, 130 + 15 * 0.44f * dir.y, 1e-3f) << value;
    EXPECT_NEAR(pointer[0].b.x, 130 + 15 * 0.97f * dir.x, 1e-3f) << value;
    EXPECT_NEAR(pointer[0].stroke.width, 2.25f, 1e-5f);
    // The cap image covers the knob's square.
    const auto meshes = only<qw::MeshShape>(shapes);
    ASSERT_EQ(meshes.size(), 1u);
    // Vertex 0 is the quad's top left corner: the centre 130 less the radius 15 on both axes.
    EXPECT_EQ(meshes[0].vertices[0].pos, (Vec2{115, 115}));
  }
}

TEST(TickDial, TickCountsByDiameterAndStyle) {
  // Counts only the dial's ticks. A line qualifies when its midpoint lies 4.1 outside the knob's
  // edge, measured from the centre (40, 40): 19.1 for diameter 30 and 21.1 for 34. That leaves out
  // the cap's own pointer line, which lies inside the knob.
  auto ticks = [](float diameter, std::uint8_t style, float value, bool fill) {
    const auto shapes = record([&](const qw::Painter& p) {
      studio_kit::paint_tick_dial(p, {{0, 0}, {80, 80}}, diameter, value, style, kStyle, fill);
    });
    std::vector<qw::LineSegmentShape> out;
    for (const auto& l : only<qw::LineSegmentShape>(shapes)) {
      const Vec2 mid = (l.a + l.b) * 0.5f - Vec2{40, 40};
      if (std::abs(std::hypot(mid.x, mid.y) - (diameter / 2 + 4.1f)) < 0.01f) out.push_back(l);
    }
    return out;
  };
  // The same style gets more ticks on the larger knob: 9 at diameter 30, 11 at 34.
  EXPECT_EQ(ticks(30, 2, 0, false).size(), 9u);
  EXPECT_EQ(ticks(34, 2, 0, false).size(), 11u);
  // With 21 ticks there are 20 steps, so value 0.5 reaches tick 10. That tick counts as filled,
  // which is why the loop below expects the accent up to and including index 10.
  const auto progress = ticks(34, 6, 0.5f, true);
  ASSERT_EQ(progress.size(), 21u);
  for (std::size_t i = 0; i < progress.size(); ++i)
    EXPECT_EQ(progress[i].stroke.color, i <= 10 ? kStyle.accent : studio_kit::scaled(kStyle.label, 0.35f)) << i;
  const auto dots = record([&](const qw::Painter& p) {
    studio_kit::paint_tick_dial(p, {{0, 0}, {80, 80}}, 30, 0, 1, kStyle, false);
  });
  std::size_t tick_dots = 0;
  // Style 1 marks its ticks with discs instead of lines. Each comparison adds 0 or 1, so discs of
  // the two tick radii are counted and the cap's other circles are skipped.
  for (const auto& c : only<qw::CircleShape>(dots)) tick_dots += c.radius == 1.55f || c.radius == 0.92f;
  EXPECT_EQ(tick_dots, 9u);
}

TEST(Caps, NoDirectionNoPointerAndStyleNineNever) {
  // Styles 0 and 10 get a zero direction, which must suppress the pointer. Style 9 gets a real
  // direction and must still draw none.
  for (auto [style, dir] : {std::pair<std::uint8_t, Vec2>{0, {0, 0}}, {9, {1, 0}}, {10, {0, 0}}}) {
    const auto shapes = record([&](const qw::Painter& p) { caps::paint_cap(p, {50, 50}, 20, style, dir, qw::kWhite); });
    EXPECT_TRUE(only<qw::LineSegmentShape>(shapes).empty());
    EXPECT_TRUE(only<qw::PathShape>(shapes).empty());
    EXPECT_EQ(only<qw::CircleShape>(shapes).size(), 5u);  // four shadow discs and the base
  }
  const auto lamp = record([&](const qw::Painter& p) {
    caps::paint_cap(p, {50, 50}, 20, 6, {0, -1}, hex(0x7cf4beff));
  });
  const auto discs = only<qw::CircleShape>(lamp);
  // Style 6 adds two discs to the five of a bare cap. The lamp comes last, so it lies on top, and
  // it takes the colour passed in unchanged.
  ASSERT_EQ(discs.size(), 7u);
  EXPECT_EQ(discs.back().fill, hex(0x7cf4beff));
  // The direction (0, -1) points up, so the lamp sits 12.2 above the centre, at y = 37.8.
  EXPECT_NEAR(discs.back().center.y, 50 - 0.61f * 20, 1e-4f);
}

TEST(Caps, ImagesKeepTransparentSurroundingsAndTheirBands) {
  // The pixels are stored row by row in a 136-pixel-wide square; i is the column, j the row, and
  // the middle lies at 68.
  auto alpha_at = [](const qw::ColorImage& img, std::uint32_t i, std::uint32_t j) { return img.pixels[j * 136 + i].a; };
  const auto plain = caps::build_cap_texture(9);
  // e = 0: a plain circle of radius 0.997 (67.8 pixels): row 68 is opaque at column 0, columns past it transparent.
  EXPECT_EQ(alpha_at(plain, 0, 68), 255);
  EXPECT_EQ(alpha_at(plain, 0, 0), 0);
  EXPECT_EQ(alpha_at(plain, 135, 135), 0);
  // The groove ring 0.89 ≤ d < 0.93 of style 9 is the rim colour mixed 0.7 toward black.
  const qw::Color32 groove = plain.pixels[68 * 136 + 68 + 62];  // d ≈ 0.919
  EXPECT_EQ(groove, studio_kit::mixed(hex(0xadb3b6ff), 0.7f, qw::kBlack));
  // The cap's edge is hard: a pixel is either fully opaque or fully transparent, with no partial
  // alpha between.
  for (auto px : plain.pixels) EXPECT_TRUE(px.a == 0 || px.a == 255);
  // Styles 2 and 10 have 11 scallops: the edge reaches 0.998 on a lobe and 0.922 between.
  const auto scalloped = caps::build_cap_texture(10);
  EXPECT_EQ(alpha_at(scalloped, 135, 68), 255);  // φ = 0: a lobe
  // Eleven lobes are 2π/11 apart, so half of that is the angle of a valley. The sample at 0.95 of
  // the radius lies outside the valley's 0.922 edge but would be inside a lobe, so it tells the
  // two apart.
  const float between = kPi / 11;
  const auto i = static_cast<std::uint32_t>(68 + 0.95f * 68 * std::cos(between));
  const auto j = static_cast<std::uint32_t>(68 + 0.95f * 68 * std::sin(between));
  EXPECT_EQ(alpha_at(scalloped, i, j), 0);
}

TEST(Knob, PressedLowersTheCapToOnePointAboveCentre) {
  auto cap_top = [](bool pressed) {
    const auto shapes = record([&](const qw::Painter& p) { studio_kit::paint_knob(p, {50, 50}, 20, pressed, 2); });
    return only<qw::MeshShape>(shapes).back().vertices[0].pos;  // the cap's quad
  };
  // The cap's radius is 0.69 of the knob's, here 13.8. Its centre lies at y = 49 when pressed and
  // at y = 46 when released, a travel of 3 points.
  const float r = 0.69f * 20;
  EXPECT_EQ(cap_top(true), (Vec2{50 - r, 49 - r}));
  EXPECT_EQ(cap_top(false), (Vec2{50 - r, 46 - r}));
}

TEST(IndicatorLamp, LitGlowsUnlitIsDark) {
  const qw::Color32 amber = hex(0xffb44bff);
  const auto lit = only<qw::CircleShape>(record([&](const qw::Painter& p) {
    studio_kit::paint_indicator_lamp(p, {20, 20}, 4, amber, true);
  }));
  // The checks below address discs by drawing order, so a disc added or moved in the painter
  // shifts every index after it.
  ASSERT_EQ(lit.size(), 9u);
  EXPECT_EQ(lit[2].radius, 3.6f * 4);
  // The glow disc is dimmed in linear light with `scaled`, so its alpha rises to its largest
  // channel.
  EXPECT_EQ(lit[2].fill, studio_kit::scaled(amber, 0.05f));
  EXPECT_EQ(lit[6].fill, amber);
  // The brighter disc lies 0.78 of the way to white: amber's blue goes from 75 to 215.
  EXPECT_EQ(lit[7].fill, studio_kit::mixed(amber, 0.78f, qw::kWhite));
  const auto unlit = only<qw::CircleShape>(record([&](const qw::Painter& p) {
    studio_kit::paint_indicator_lamp(p, {20, 20}, 4, amber, false);
  }));
  ASSERT_EQ(unlit.size(), 4u);
  // Even an unlit lamp hints at its colour: the dark body moves 0.17 toward amber, taking red from
  // 27 to 66.
  EXPECT_EQ(unlit[2].fill, studio_kit::mixed(hex(0x1b1819ff), 0.17f, amber));
  EXPECT_EQ(unlit[3].fill, hex(0x96969696));
}

TEST(Fader, CapSitsOnTheBottomTickAtZeroAndTheTopTickAtOne) {
  // The rect runs from y = 40 to 160 and the travel is 100, centred on y = 100. The cap thus sits
  // at 150 − 100 · value, the same ends that the first and last ticks mark.
  for (auto [value, y] : {std::pair{0.0f, 150.0f}, {1.0f, 50.0f}, {0.5f, 100.0f}}) {
    const auto shapes = record([&](const qw::Painter& p) {
      studio_kit::paint_fader(p, {{0, 40}, {60, 160}}, 100, value, false, kStyle);
    });
    const auto index = lines_in(shapes, kStyle.lamp);
    ASSERT_EQ(index.size(), 1u);
    EXPECT_FLOAT_EQ(index[0].a.y, y);
    EXPECT_EQ(index[0].a.x, 30 - 13.5f);
    // Ticks are drawn before the cap, so the first 13 lines recorded are ticks 0 to 12 from bottom
    // to top.
    const auto ticks = only<qw::LineSegmentShape>(shapes);
    EXPECT_FLOAT_EQ(ticks.front().a.y, 150);    // k = 0 at the bottom
    EXPECT_FLOAT_EQ(ticks[12].a.y, 50);         // k = 12 at the top
    EXPECT_FLOAT_EQ(ticks[6].a.x, 30 - 21.6f);  // the middle tick: 0.36 w
  }
  // With the fifth argument true, the fader shows no index line in the lamp colour.
  const auto pad = record([&](const qw::Painter& p) {
    studio_kit::paint_fader(p, {{0, 40}, {60, 160}}, 100, 0, true, kStyle);
  });
  EXPECT_TRUE(lines_in(pad, kStyle.lamp).empty());
}

TEST(SevenSegment, MasksLightTheirSegments) {
  const qw::Color32 mint = hex(0x7cf4beff);
  const std::string chars = "0123456789 .+-";
  for (char ch : chars) {
    const auto shapes = record([&](const qw::Painter& p) {
      studio_kit::paint_seven_segment(p, {50, 50}, 10, static_cast<char32_t>(ch), mint);
    });
    const auto segments = only<qw::PathShape>(shapes);
    // All seven segments are drawn for every character, including the blank; unlit ones appear as
    // a faint trace of the same colour.
    ASSERT_EQ(segments.size(), 7u) << ch;
    const std::uint8_t mask = studio_kit::seven_segment_mask(static_cast<char32_t>(ch));
    int lit = 0;
    for (std::size_t k = 0; k < 7; ++k) {
      // Bit k of the mask belongs to the k-th path drawn, so the painter's segment order and the
      // mask table must change together.
      EXPECT_EQ(segments[k].fill, (mask >> k & 1) ? mint : studio_kit::scaled(mint, 0.09f)) << ch << k;
      lit += segments[k].fill == mint;
    }
    // Only bits 0 to 6 can light a segment, so a mask with bit 7 set would fail here.
    EXPECT_EQ(lit, std::popcount(mask)) << ch;
    // The plus sign needs a stroke that the seven segments lack, so it alone adds one line in the
    // lit colour.
    EXPECT_EQ(lines_in(shapes, mint).size(), ch == '+' ? 1u : 0u) << ch;
  }
  EXPECT_EQ(studio_kit::seven_segment_mask(U'8'), 0x7F);
  // Characters without a segment pattern give an empty mask, and the digit shows only its faint
  // trace.
  EXPECT_EQ(studio_kit::seven_segment_mask(U'.'), 0);
  EXPECT_EQ(studio_kit::seven_segment_mask(U'A'), 0);
  // The top segment of a digit of size 10 at (50, 50) is centred at (50.6, 40): slanted.
  const auto eight = only<qw::PathShape>(record([&](const qw::Painter& p) {
    studio_kit::paint_seven_segment(p, {50, 50}, 10, U'8', mint);
  }));
  EXPECT_NEAR((eight[0].points[0].x + eight[0].points[3].x) / 2, 50.6f, 1e-4f);
}

TEST(LevelMeter, NeedleFollowsTheDbScale) {
  EXPECT_FLOAT_EQ(studio_kit::meter_position(1.0f, true), 1.0f);
  // Half amplitude is −6.02 dB. The scale is not even: the top 12 dB fill the upper half, while
  // the 24 dB from −36 to −12 share the lower half.
  EXPECT_NEAR(studio_kit::meter_position(0.5f, true), 0.749f, 0.001f);  // just left of −6 (0.75)
  EXPECT_NEAR(studio_kit::meter_position(0.0158f, true), 0.0f, 0.001f);
  EXPECT_FLOAT_EQ(studio_kit::meter_position(0.0f, true), 0.0f);
  // With the second argument false the needle rests at 0, whatever the level.
  EXPECT_FLOAT_EQ(studio_kit::meter_position(1.0f, false), 0.0f);
  // NaN compares false with every number, so an ordinary range check could pass it on to the
  // needle's geometry; it has to read as 0.
  EXPECT_FLOAT_EQ(studio_kit::meter_position(std::nanf(""), true), 0.0f);
  EXPECT_NEAR(studio_kit::meter_position(std::pow(10.0f, -12.0f / 20), true), 0.5f, 1e-4f);
}

TEST(LevelMeter, WindowLabelsAndNeedleAtSeveralLevels) {
  auto meter = [](qw::Rect r, float level) {
    return record([&](const qw::Painter& p) { studio_kit::paint_level_meter(p, r, level, true); });
  };
  const qw::Rect big{{0, 0}, {300, 200}};
  const auto shapes = meter(big, 1.0f);
  // The bezel's face: 186 × 183 centred on (150, 100).
  const auto rects = only<qw::RectShape>(shapes);
  ASSERT_GE(rects.size(), 3u);
  EXPECT_EQ(rects[2].rect, (qw::Rect{{57, 8.5f}, {243, 191.5f}}));
  EXPECT_EQ(rects[2].fill, hex(0xffefc1ff));
  EXPECT_EQ(only<qw::TextShape>(shapes).size(), 6u);  // five scale labels and "dBFS"
  // In a small rect the meter leaves out all of its text, the scale labels and the unit alike.
  EXPECT_TRUE(only<qw::TextShape>(meter({{0, 0}, {60, 40}}, 1.0f)).empty());
  std::vector<float> tips;
  // These levels are close to −36, −24, −12, −6 and 0 dB. Each tip must lie further right than the
  // one before.
  for (float level : {0.0158f, 0.0631f, 0.25f, 0.5f, 1.0f}) {
    const auto needle = lines_in(meter(big, level), hex(0xb33922ff));
    // The needle is the last red line, from the base at the window's bottom.
    ASSERT_FALSE(needle.empty());
    EXPECT_EQ(needle.back().a, (Vec2{150, 191.5f}));
    EXPECT_FLOAT_EQ(needle.back().stroke.width, 1.5f);
    tips.push_back(needle.back().b.x);
  }
  for (std::size_t i = 1; i < tips.size(); ++i) EXPECT_GT(tips[i], tips[i - 1]);
  EXPECT_LT(tips.front(), 150.0f);
  // Mirrors half of the full-level swing to the left of the middle. The margin of 30 points fixes
  // the region of the needle, not its exact angle.
  EXPECT_NEAR(tips[1], 150.0f - (tips.back() - 150.0f) * 0.5f, 30.0f);  // −24 dB: left of the middle
}

TEST(RackSurface, ImagesAreFixedByTheSeedAndShared) {
  EXPECT_EQ(texture::surface_width(2), 96u);
  EXPECT_EQ(texture::surface_width(4), 256u);
  const auto a = texture::build_rack_surface(0);
  // Two builds of the same variant must match byte for byte, so nothing but the seed and the
  // variant may feed the noise.
  EXPECT_EQ(a.pixels, texture::build_rack_surface(0).pixels);
  // The first pixel follows one row draw and one pixel draw: v = 11·b.
  std::uint32_t state = kRackSurfaceSeed;
  // Repeats the generator's two steps in unsigned 32-bit arithmetic, where overflow wraps by
  // definition. An extra or missing draw before the first pixel would change the expected value.
  state = state * 1664525u + 1013904223u;
  state = state * 1664525u + 1013904223u;
  // The top byte maps 0..255 onto −1 to just under 1. A byte of 192 gives b = 0.5 and v = 5.5, so
  // the pixel is white at alpha 5; a byte of 64 gives black at alpha 5.
  const float b = static_cast<float>(state >> 24) / 128.0f - 1.0f;
  const float v = 11 * b;
  const auto n = static_cast<std::uint8_t>(std::min(std::abs(v), 255.0f));
  const qw::Color32 want = v > 0 ? qw::Color32{n, n, n, n} : qw::Color32{0, 0, 0, n};
  EXPECT_EQ(a.pixels[0], want);
  for (auto px : texture::build_rack_surface(1).pixels) EXPECT_TRUE(px.r == px.a || (px.r == 0 && px.g == 0));

  auto ctx = testing::make_context();
  (void)ctx->run(testing::frame_at(0), [&](qw::Context& c) {
    // Two requests for one variant in the same frame must give the same texture, and different
    // variants must not share one.
    EXPECT_EQ(texture::rack_surface(c, 3), texture::rack_surface(c, 3));
    EXPECT_NE(texture::rack_surface(c, 3), texture::rack_surface(c, 1));
  });
}

TEST(RackSurface, TilesCoverTheRectAndClipTheLastColumn) {
  const auto shapes = record([](const qw::Painter& p) { texture::paint_rack_surface(2, p, {{10, 10}, {310, 110}}); });
  const auto meshes = only<qw::MeshShape>(shapes);
  ASSERT_EQ(meshes.size(), 1u);
  // Tiles of width 96 need four columns for a rect 300 wide, and two rows cover its height of 100;
  // each tile has four vertices of its own.
  EXPECT_EQ(meshes[0].vertices.size(), 4u * 2 * 4);
  const auto& last = meshes[0].vertices[4 * 3 + 1];  // top right of the fourth tile
  EXPECT_FLOAT_EQ(last.pos.x, 310);
  // Three full tiles cover 288 points, leaving 12 for the fourth. Its texture coordinate stops at
  // 12/96, so the grain is cut off and not squeezed.
  EXPECT_FLOAT_EQ(last.uv.x, 12.0f / 96);
  // Here the right edge lies left of the left edge; a negative width must give no shapes at all.
  EXPECT_TRUE(record([](const qw::Painter& p) { texture::paint_rack_surface(2, p, {{10, 10}, {5, 110}}); }).empty());
}

TEST(Panels, DegenerateRectsDrawNothing) {
  EXPECT_TRUE(record([](const qw::Painter& p) {
                // A height of 5 is too little for the inset panel and 6 is the least drawn here,
                // so the pair pins the limit.
                studio_kit::paint_inset_panel(p, {{0, 0}, {40, 5}}, qw::kWhite);
              }).empty());
  EXPECT_FALSE(record([](const qw::Painter& p) {
                 studio_kit::paint_inset_panel(p, {{0, 0}, {40, 6}}, qw::kWhite);
               }).empty());
  EXPECT_TRUE(record([](const qw::Painter& p) {
                studio_kit::paint_textured_face(qw::kWhite, 0, p, {{0, 0}, {0, 10}});
              }).empty());
  EXPECT_TRUE(record([](const qw::Painter& p) {
                // An infinite rect has no finite number of tiles, so it must be turned away before
                // the surface is laid.
                studio_kit::paint_textured_face(qw::kWhite, 0, p, {{0, 0}, {INFINITY, 10}});
              }).empty());
}

TEST(Typefaces, LabelStyleFallsThroughTheHanFaces) {
  // The lists belong, in order, to the brush, stamp, engraved and block faces. Each begins with a
  // space, so a label of several words can still be covered.
  const HanCoverage han{U" \u58f0\u6df7", U" \u54cd\u58f0\u6df7", U" \u5668\u58f0", U" \u5668\u58f0\u54cd\u6df7\u97f3"};
  const auto pick = [&](std::string_view style, std::string_view text, bool compact = false) {
    return studio_kit::label_style(style, text, 13, compact, han);
  };
  EXPECT_EQ(pick("barlow", "Tempo"), (LabelChoice{"barlow", 13}));
  // The Han faces bring fixed sizes: the requested 13 gives way to 26, or to 17 when compact.
  EXPECT_EQ(pick("barlow", "\u54cd\u58f0"), (LabelChoice{"stamp", 26}));
  EXPECT_EQ(pick("barlow", "\u54cd\u58f0", true), (LabelChoice{"stamp", 17}));
  // This character is in the block list only, so the stamp face is passed over and block takes the
  // whole label.
  EXPECT_EQ(pick("barlow", "\u97f3"), (LabelChoice{"block", 19}));
  EXPECT_EQ(pick("barlow", "\u97f3", true), (LabelChoice{"block", 14}));
  // No list holds this character, so the UI font is used and the requested size is kept.
  EXPECT_EQ(pick("barlow", "\u4e00"), (LabelChoice{"ui", 13}));
  // Cyrillic lies below U+0530, which the script style accepts itself without turning to a Han
  // face.
  EXPECT_EQ(pick("script", "\u0422\u0435\u043c\u043f"), (LabelChoice{"script", 13}));
  EXPECT_EQ(pick("script", "\u58f0\u6df7"), (LabelChoice{"brush", 27}));
  EXPECT_EQ(pick("script", "\u58f0\u6df7", true), (LabelChoice{"brush", 17.5f}));
  EXPECT_EQ(pick("serif", "\u5668\u58f0"), (LabelChoice{"engraved", 21}));
  // The engraved list lacks both characters, and one missing character is enough to reject a face
  // for the whole label.
  EXPECT_EQ(pick("serif", "\u54cd\u6df7"), (LabelChoice{"block", 19}));
  EXPECT_EQ(pick("digital", "\u58f0\u6df7"), (LabelChoice{"block", 19}));
  EXPECT_EQ(pick("barlow", "Rock \u2013 Pop\u2019s"), (LabelChoice{"barlow", 13}));
  // The en dash and the curly apostrophe count as Latin but the em dash does not. The label then
  // needs a Han list, none of which holds Latin letters, and ends at the UI font.
  EXPECT_EQ(pick("barlow", "Rock \u2014 Pop"), (LabelChoice{"ui", 13}));
  EXPECT_EQ(pick("mono", "120 BPM"), (LabelChoice{"mono", 13}));
  EXPECT_EQ(pick("mono", "\u58f0"), (LabelChoice{"block", 19}));
}

TEST(Typefaces, MissingFacesFallBackToTheUiFontCapped) {
  auto ctx = testing::make_context();
  (void)ctx->run(testing::frame_at(0), [&](qw::Context& c) {
    qw::Ui ui(c, qw::Layer::background, qw::Id::make("root"), {{0, 0}, {100, 100}});
    const qw::FontId barlow = studio_kit::label_typeface(ui, "barlow", "Tempo", 24, false);
    EXPECT_EQ(barlow.family, qw::FontFamily::proportional);
    // No named face is installed in this context, so the requested 24 is capped at 18, or at 14
    // when compact.
    EXPECT_FLOAT_EQ(barlow.size, 18);
    EXPECT_FLOAT_EQ(studio_kit::label_typeface(ui, "barlow", "Tempo", 24, true).size, 14);
    // The mono style goes to the built-in monospace family without asking whether a face is
    // installed.
    EXPECT_EQ(studio_kit::label_typeface(ui, "mono", "120", 11, false).family, qw::FontFamily::monospace);
  });
  qw::FontDefinitions defs;
  studio_kit::install_typefaces(defs);
  EXPECT_EQ(defs.families.count("barlow"), 0u);
  EXPECT_TRUE(defs.code_points.contains(U'\u2212'));
}

TEST(Typefaces, TheScriptFaceIsInstalledWhereDebianHasIt) {
  if (!std::filesystem::exists(kScriptFaceFile)) GTEST_SKIP() << "fonts-lobster is not installed";
  qw::ContextOptions options;
  options.fonts = qw::system_fonts({}, {14.0f});
  // The typefaces must be added before the options are moved into the context, which is built from
  // these definitions.
  studio_kit::install_typefaces(*options.fonts);
  auto made = qw::Context::make(std::move(options));
  ASSERT_TRUE(made.has_value());
  auto ctx = *made;
  EXPECT_TRUE(ctx->has_font_family("script"));
  EXPECT_FALSE(ctx->has_font_family("barlow"));
  (void)ctx->run(testing::frame_at(0), [&](qw::Context& c) {
    qw::Ui ui(c, qw::Layer::background, qw::Id::make("root"), {{0, 0}, {100, 100}});
    const qw::FontId script = studio_kit::label_typeface(ui, "script", "Ballad", 22, false);
    EXPECT_EQ(script.family, qw::FontFamily::named);
    EXPECT_EQ(script.name, "script");
    EXPECT_FLOAT_EQ(script.size, 22);  // a face of its own keeps the size
    // The lookup is made per family: having the script face does not stop a missing one from
    // falling back.
    EXPECT_EQ(studio_kit::label_typeface(ui, "barlow", "Tempo", 22, false).family, qw::FontFamily::proportional);
  });
}

TEST(FittedLabel, ShrinksInHalfPointsAndTriesTwoLines) {
  auto label = [](qw::Rect r, std::string_view text, float size) {
    return only<qw::TextShape>(record([&](const qw::Painter& p) {
      studio_kit::paint_fitted_label(p, r, text, {size, qw::FontFamily::proportional, {}, 400}, qw::kWhite);
    }));
  };
  // Widths under 2, heights under 3 and empty text each return before any layout is made.
  EXPECT_TRUE(label({{0, 0}, {1.5f, 20}}, "x", 12).empty());
  EXPECT_TRUE(label({{0, 0}, {20, 2.5f}}, "x", 12).empty());
  EXPECT_TRUE(label({{0, 0}, {20, 20}}, "", 12).empty());
  const auto fits = label({{0, 0}, {200, 40}}, "Gain", 12);
  ASSERT_EQ(fits.size(), 1u);
  EXPECT_FLOAT_EQ(fits[0].galley->font.size, 12);
  EXPECT_NEAR(fits[0].pos.x + fits[0].galley->size.x / 2, 100, 1e-3f);
  // At 13 points the word is too wide for 60, and one line would shrink below 9.5 points. With 12
  // characters and a height of 24 it qualifies for wrapping, at 24 / 2.42, about 9.92 points.
  const auto two = label({{0, 0}, {60, 24}}, "Articulation", 13);
  ASSERT_EQ(two.size(), 1u);
  EXPECT_NEAR(two[0].galley->font.size, 24 / 2.42f, 1e-4f);
  EXPECT_FLOAT_EQ(two[0].galley->wrap_width, 60);
  // A height of 12 is under the 21 needed for two lines, so the label stays on one line.
  const auto tiny = label({{0, 0}, {8, 12}}, "Articulation", 13);
  ASSERT_EQ(tiny.size(), 1u);
  EXPECT_FLOAT_EQ(tiny[0].galley->font.size, 6);  // never below 6 points
}

TEST(KeyStep, AdjustmentKeysAndModifiers) {
  // Reads the step first and then asks whether the key is still pressed in the same frame, which
  // shows whether `key_step` took it.
  auto step = [](qw::KeyEvent key) {
    auto ctx = testing::make_context();
    float s = 0;
    bool left = false;
    (void)ctx->run(testing::frame_at(0, {key}), [&](qw::Context& c) {
      s = studio_kit::key_step(c);
      left = c.key_pressed(key.key);
    });
    return std::pair{s, left};
  };
  qw::Modifiers shift, ctrl;
  shift.shift = true;
  ctrl.ctrl = true;
  EXPECT_FLOAT_EQ(step({qw::Key::arrow_up, true, false, {}}).first, 0.01f);
  // Shift makes the step five times finer.
  EXPECT_FLOAT_EQ(step({qw::Key::arrow_up, true, false, shift}).first, 0.002f);
  EXPECT_FLOAT_EQ(step({qw::Key::page_down, true, false, {}}).first, -0.05f);
  // Home and End step by the whole 0..1 range, so once the sum is clamped any value lands on that
  // end.
  EXPECT_FLOAT_EQ(step({qw::Key::home, true, false, {}}).first, -1.0f);
  EXPECT_FLOAT_EQ(step({qw::Key::end, true, false, {}}).first, 1.0f);
  const auto held = step({qw::Key::arrow_up, true, false, ctrl});
  EXPECT_FLOAT_EQ(held.first, 0.0f);
  EXPECT_TRUE(held.second);  // left for others
  EXPECT_FLOAT_EQ(step({qw::Key::a, true, false, {}}).first, 0.0f);
}

TEST(KeyStep, OnlyAFocusedControlTakesTheKeys) {
  auto ctx = testing::make_context();
  // The start values are the opposite of what is expected, so a call that never ran would fail the
  // checks.
  float unfocused = 1, focused = 0;
  (void)ctx->run(testing::frame_at(0, {qw::KeyEvent{qw::Key::arrow_up, true, false, {}}}), [&](qw::Context& c) {
    qw::Ui ui(c, qw::Layer::background, qw::Id::make("root"), {{0, 0}, {100, 100}});
    qw::Response idle;
    // The unfocused control is asked first on purpose: had it taken the arrow key, nothing would
    // be left for the focused one.
    unfocused = studio_kit::keyboard_adjust(ui, idle);
    qw::Response held;
    held.has_focus = true;
    focused = studio_kit::keyboard_adjust(ui, held);
  });
  EXPECT_FLOAT_EQ(unfocused, 0.0f);
  EXPECT_FLOAT_EQ(focused, 0.01f);
}

TEST(Painters, SwitchScrewPlateAndBezelShapes) {
  const auto up = record([](const qw::Painter& p) { studio_kit::paint_toggle_switch(p, {50, 50}, true, false); });
  const auto tip = only<qw::CircleShape>(up).back();
  // The lever's tip is the last circle: y = 36 when up, and y = 56.5 when down and pressed.
  EXPECT_EQ(tip.center, (Vec2{49, 50 - 12 - 2}));
  const auto down_pressed = record([](const qw::Painter& p) {
    studio_kit::paint_toggle_switch(p, {50, 50}, false, true);
  });
  EXPECT_EQ(only<qw::CircleShape>(down_pressed).back().center, (Vec2{49, 50 + 8.5f - 2}));
  const auto screw = only<qw::LineSegmentShape>(record([](const qw::Painter& p) {
    studio_kit::paint_screw(p, {10, 10}, 0);
  }));
  ASSERT_EQ(screw.size(), 2u);
  EXPECT_NEAR(screw[0].a.x, 7.55f, 1e-5f);
  const auto plate = only<qw::RectShape>(record([](const qw::Painter& p) {
    studio_kit::paint_plate(p, {{0, 0}, {40, 20}});
  }));
  ASSERT_EQ(plate.size(), 2u);
  // The outline lies outside the plate's rect, so its width does not eat into the face.
  EXPECT_EQ(plate[1].stroke_kind, qw::StrokeKind::outside);
  const auto slot = only<qw::RectShape>(record([](const qw::Painter& p) {
    studio_kit::paint_slot(p, {{10, 10}, {20, 30}}, hex(0xff886dff), true);
  }));
  ASSERT_EQ(slot.size(), 4u);
  // The lit slot's halo reaches 4 points beyond the slot on every side.
  EXPECT_EQ(slot[1].rect, (qw::Rect{{6, 6}, {24, 34}}));
  EXPECT_EQ(slot[1].fill, studio_kit::scaled(hex(0xff886dff), 0.07f));
}

TEST(Painters, FocusOutlineOrHoverMark) {
  auto outline = [](bool focus, bool hover) {
    qw::Response r;
    r.has_focus = focus;
    r.hovered = hover;
    return record([&](const qw::Painter& p) {
      studio_kit::paint_focus_outline(p, {{0, 0}, {40, 40}}, r, hex(0xffb44bff));
    });
  };
  // Focus wins over hover: with both set, only the outline is drawn, inset by 1.5 points.
  const auto focused = only<qw::RectShape>(outline(true, true));
  ASSERT_EQ(focused.size(), 1u);
  EXPECT_EQ(focused[0].rect, (qw::Rect{{1.5f, 1.5f}, {38.5f, 38.5f}}));
  const auto mark = only<qw::LineSegmentShape>(outline(false, true));
  ASSERT_EQ(mark.size(), 2u);
  // The hover mark starts 3 points in from the lower left corner.
  EXPECT_EQ(mark[0].a, (Vec2{3, 37}));
  EXPECT_TRUE(outline(false, false).empty());
}

}  // namespace
}  // namespace qz::ivask
