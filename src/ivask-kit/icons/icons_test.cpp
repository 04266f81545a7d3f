// Icon geometry on recorded shapes of headless frames.

#include <gtest/gtest.h>

#include <cmath>

#include "ivask-kit/icons/icons.hpp"
#include "ivask-kit/testing/recorded.hpp"

namespace qz::ivask {
namespace {

using qw::Vec2;
using testing::only;
using testing::record;

constexpr qw::Color32 kInk = qw::kWhite;

// Paints one icon and returns its recorded shapes, for tests that need no shared context.
std::vector<qw::Shape> icon(Icon i, qw::Rect r, qw::Color32 color = kInk) {
  return record([&](const qw::Painter& p) { icons::paint(i, p, r, color); });
}

TEST(IconCanvas, FitsTheLargestCentredSquare) {
  auto ctx = testing::make_context();
  (void)ctx->run(testing::frame_at(0), [&](qw::Context& c) {
    const auto p = c.layer_painter(qw::Layer::background);
    // The smaller side is 20, so the scale is 20 / 20 = 1 and the spare 20 points of width split
    // into 10 on each side.
    auto canvas = IconCanvas::fit(p, {{0, 0}, {40, 20}}, kInk);
    ASSERT_TRUE(canvas.has_value());
    EXPECT_FLOAT_EQ(canvas->scale, 1.0f);
    EXPECT_FLOAT_EQ(canvas->origin_x, 10.0f);
    EXPECT_FLOAT_EQ(canvas->origin_y, 0.0f);
    EXPECT_FLOAT_EQ(canvas->stroke_width, 1.42f);
    // A side that is not a number is ignored; both not numbers, or no size, give none.
    const float nan = std::nanf("");
    // Only the height of 10 counts here, which gives a scale of 10 / 20.
    auto half = IconCanvas::fit(p, {{0, 0}, {nan, 10}}, kInk);
    ASSERT_TRUE(half.has_value());
    EXPECT_FLOAT_EQ(half->scale, 0.5f);
    // In turn: no width, corners swapped so that the height is -10, no usable number at all, and
    // an infinite side, which passes the test for above 0 but not the one for finite.
    for (qw::Rect bad : {qw::Rect{{0, 0}, {0, 10}}, qw::Rect{{0, 10}, {10, 0}}, qw::Rect{{0, 0}, {nan, nan}},
                         qw::Rect{{0, 0}, {INFINITY, INFINITY}}})
      EXPECT_FALSE(IconCanvas::fit(p, bad, kInk).has_value());
  });
}

TEST(Icons, HouseRoofApexLandsOnTheMappedGridPoint) {
  const auto paths = only<qw::PathShape>(icon(0, {{0, 0}, {40, 20}}));
  ASSERT_FALSE(paths.empty());
  // The roof's apex is rounded: its arc lies just below (20, 3), symmetric about x = 20.
  float top = 1e9f;
  float top_x = 0;
  for (Vec2 v : paths[0].points)
    if (v.y < top) top = v.y, top_x = v.x;
  EXPECT_NEAR(top, 3.0f, 0.4f);
  EXPECT_NEAR(top_x, 20.0f, 0.3f);
  // The ends of an open path are not rounded, so they compare exactly: grid points (3, 9.2) and
  // (17, 9.2), moved by the origin's 10.
  EXPECT_EQ(paths[0].points.front(), (Vec2{13, 9.2f}));
  EXPECT_EQ(paths[0].points.back(), (Vec2{27, 9.2f}));
}

// 230 is the first number outside the set and 255 the largest the byte holds; 229 must still draw,
// which pins the limit from both sides.
TEST(Icons, NumbersOutsideTheSetAndEmptyRectanglesDrawNothing) {
  EXPECT_TRUE(icon(230, {{0, 0}, {20, 20}}).empty());
  EXPECT_TRUE(icon(255, {{0, 0}, {20, 20}}).empty());
  EXPECT_TRUE(icon(0, {{0, 0}, {0, 20}}).empty());
  EXPECT_TRUE(icon(0, {{0, 20}, {20, 0}}).empty());
  EXPECT_FALSE(icon(229, {{0, 0}, {20, 20}}).empty());
}

TEST(Icons, EveryGlyphDrawsInsideItsSquare) {
  // A 40-point square at (100, 50): every glyph stays on its grid.
  auto ctx = testing::make_context();
  for (int i = 0; i < static_cast<int>(kIconCount); ++i) {
    const auto shapes = record(*ctx, [&](const qw::Painter& p) {
      icons::paint(static_cast<Icon>(i), p, {{100, 50}, {140, 90}}, kInk);
    });
    // A number that no family painter handles records nothing, so this also finds gaps between the
    // families' ranges. It stops the test before bounds is taken of an empty list.
    ASSERT_FALSE(shapes.empty()) << "icon " << i;
    const qw::Rect b = testing::bounds(shapes);
    EXPECT_GE(b.min.x, 100.0f) << "icon " << i;
    EXPECT_GE(b.min.y, 50.0f) << "icon " << i;
    EXPECT_LE(b.max.x, 140.0f) << "icon " << i;
    EXPECT_LE(b.max.y, 90.0f) << "icon " << i;
  }
}

TEST(Icons, TinyIconsKeepDotsAndLinesVisibleWhileRingsScaleDown) {
  // A 4-point square: scale 0.2.
  const auto dots = only<qw::CircleShape>(icon(18, {{0, 0}, {4, 4}}));
  ASSERT_EQ(dots.size(), 3u);
  // At scale 0.2 the floor of 0.75 applies to any dot with a grid radius below 3.75.
  for (const auto& d : dots) EXPECT_FLOAT_EQ(d.radius, 0.75f);
  const auto magnifier = icon(1, {{0, 0}, {4, 4}});
  const auto ring = only<qw::CircleShape>(magnifier);
  ASSERT_EQ(ring.size(), 1u);
  // A ring has no such floor: 5.1 becomes 1.02 points.
  EXPECT_FLOAT_EQ(ring[0].radius, 5.1f * 0.2f);
  // The handle: a 14-point capsule of half width 0.45 (0.9 points wide).
  const auto handle = only<qw::PathShape>(magnifier);
  ASSERT_EQ(handle.size(), 1u);
  ASSERT_EQ(handle[0].points.size(), 14u);
  // line places the half circle around its second end first, so points 0 to 6 surround grid point
  // (17, 17), here (3.4, 3.4).
  const Vec2 end = Vec2{17, 17} * 0.2f;
  for (int k = 0; k < 7; ++k) {
    const Vec2 d = handle[0].points[static_cast<std::size_t>(k)] - end;
    EXPECT_NEAR(std::hypot(d.x, d.y), 0.45f, 1e-4f);
  }
}

TEST(Icons, OpaqueLinesGetRoundEndsTranslucentOnesDoNot) {
  const auto opaque = icon(131, {{0, 0}, {20, 20}});
  const auto caps = only<qw::CircleShape>(opaque);
  ASSERT_EQ(caps.size(), 2u);
  // The caps sit on the first and last point of the path, and their radius is half the stroke
  // width of 1.42.
  EXPECT_EQ(caps[0].center, (Vec2{4, 10.2f}));
  EXPECT_EQ(caps[1].center, (Vec2{16, 6}));
  EXPECT_FLOAT_EQ(caps[0].radius, 0.71f);
  // With an alpha of 128 the caps are left out while the line itself is still drawn.
  const auto translucent = icon(131, {{0, 0}, {20, 20}}, {100, 100, 100, 128});
  EXPECT_TRUE(only<qw::CircleShape>(translucent).empty());
  EXPECT_EQ(only<qw::PathShape>(translucent).size(), 1u);
}

TEST(RoundCorners, ARightAngleBecomesATangentArc) {
  const std::vector<Vec2> corner{{0, 0}, {10, 0}, {10, 10}};
  const auto out = round_corners(corner, 0.38f, false);
  ASSERT_EQ(out.size(), 8u);  // the ends stay, the corner becomes six points
  EXPECT_EQ(out.front(), (Vec2{0, 0}));
  EXPECT_EQ(out.back(), (Vec2{10, 10}));
  // Half of a right angle has a tangent of 1, so the arc begins one radius before the corner, at
  // (9.62, 0), and ends one radius after it, at (10, 0.38).
  EXPECT_NEAR(out[1].x, 10 - 0.38f, 1e-4f);
  EXPECT_NEAR(out[1].y, 0, 1e-4f);
  EXPECT_NEAR(out[6].x, 10, 1e-4f);
  EXPECT_NEAR(out[6].y, 0.38f, 1e-4f);
  const Vec2 centre{10 - 0.38f, 0.38f};
  for (std::size_t k = 1; k <= 6; ++k) {
    const Vec2 d = out[k] - centre;
    EXPECT_NEAR(std::hypot(d.x, d.y), 0.38f, 1e-4f);
  }
  // On a short edge the arc uses at most 45 % of it.
  const auto tight = round_corners(std::vector<Vec2>{{0, 0}, {1, 0}, {1, 10}}, 2.0f, false);
  // A radius of 2 would need 2 units of each edge, but the first is only 1 long, so the arc starts
  // 0.45 before the corner.
  EXPECT_NEAR(tight[1].x, 1 - 0.45f, 1e-4f);
  // Straight runs, tiny radii and short tables stay as they are.
  EXPECT_EQ(round_corners(std::vector<Vec2>{{0, 0}, {5, 0}, {10, 0}}, 1, false).size(), 3u);
  // The limit of 0.02 itself still counts as no rounding.
  EXPECT_EQ(round_corners(corner, 0.02f, false), corner);
  EXPECT_EQ(round_corners(std::vector<Vec2>{{0, 0}, {1, 1}}, 1, true).size(), 2u);
  // A closed square rounds all four corners.
  EXPECT_EQ(round_corners(std::vector<Vec2>{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 1, true).size(), 24u);
}

TEST(Icons, RoundedRectangleRadiiAreWholePoints) {
  const auto at1 = only<qw::RectShape>(icon(106, {{0, 0}, {20, 20}}));
  const auto at2 = only<qw::RectShape>(icon(106, {{0, 0}, {40, 40}}));
  ASSERT_EQ(at1.size(), 1u);
  ASSERT_EQ(at2.size(), 1u);
  EXPECT_EQ(at1[0].radius, qw::CornerRadius::same(2));
  EXPECT_EQ(at2[0].radius, qw::CornerRadius::same(4));
  // At scale 2 these are grid points (5, 5) and (15, 15). The radius doubles with them, from 2 to
  // 4.
  EXPECT_EQ(at2[0].rect, (qw::Rect{{10, 10}, {30, 30}}));
  EXPECT_EQ(at2[0].fill, kInk);
}

TEST(Icons, GearHasThirtyTwoOutlinePointsBeforeRounding) {
  const auto paths = only<qw::PathShape>(icon(195, {{0, 0}, {20, 20}}));
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_TRUE(paths[0].closed);
  // Each of the 32 corners is rounded into six points.
  EXPECT_EQ(paths[0].points.size(), 32u * 6u);
  // The hub is drawn apart from the toothed outline, as a circle, so it does not appear among the
  // paths.
  const auto hub = only<qw::CircleShape>(icon(195, {{0, 0}, {20, 20}}));
  ASSERT_EQ(hub.size(), 1u);
  EXPECT_FLOAT_EQ(hub[0].radius, 2.4f);
}

TEST(CloudOutline, OpenFormAddsTheArrowGapPoints) {
  const auto closed = cloud_outline(12, false);
  const auto open = cloud_outline(11, true);
  // The first arc contributes steps 0 to 11, the later two leave out step 0, which would repeat
  // the joint.
  EXPECT_EQ(closed.size(), 12u + 14u + 11u);
  EXPECT_EQ(open.size(), closed.size() + 2);
  // The bottom edge lies 3.2 below the base: 11 + 3.2 = 14.2. The gap for the arrow runs from x =
  // 6.6 to 13.4.
  EXPECT_EQ(open.front(), (Vec2{6.6f, 14.2f}));
  EXPECT_EQ(open.back(), (Vec2{13.4f, 14.2f}));
  // The outline begins at a quarter turn, straight below the first arc's centre at (5.8, 12).
  EXPECT_NEAR(closed.front().x, 5.8f, 1e-5f);
  EXPECT_NEAR(closed.front().y, 15.2f, 1e-5f);
}

}  // namespace
}  // namespace qz::ivask
