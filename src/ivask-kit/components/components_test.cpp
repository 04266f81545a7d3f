// Blends, the highlight, the progress readout and bar, the split pane and
// the status line, on headless frames with scripted input.

#include <gtest/gtest.h>

#include <cmath>

#include "ivask-kit/components/blend.hpp"
#include "ivask-kit/components/editor_connecting.hpp"
#include "ivask-kit/components/progress_bar.hpp"
#include "ivask-kit/components/scroll_area.hpp"
#include "ivask-kit/components/split_pane.hpp"
#include "ivask-kit/components/status_line.hpp"
#include "ivask-kit/components/tooltip.hpp"
#include "ivask-kit/i18n/language.hpp"
#include "ivask-kit/testing/recorded.hpp"

namespace qz::ivask {
namespace {

using qw::Color32;
using qw::Vec2;
using testing::only;

// Halfway between black and white is 127.5 per channel, which rounds to 128. Factors of -1 and 2
// are clamped and give the end colours unchanged.
TEST(ColorLerp, BlendsStoredBytesAndPremultipliesTranslucentResults) {
  const Color32 black = qw::kBlack, white = qw::kWhite;
  EXPECT_EQ(Color::lerp(black, white, 0.5f), (Color32{128, 128, 128, 255}));
  EXPECT_EQ(Color::lerp(black, white, -1), black);
  EXPECT_EQ(Color::lerp(black, white, 2), white);
  // Both ends have alpha 0, so their differing red, green and blue must not survive in the result.
  EXPECT_EQ(Color::lerp({200, 10, 30, 0}, {90, 80, 70, 0}, 0.3f), qw::kTransparent);
  EXPECT_EQ(Color::lerp(black, white, std::nanf("")), qw::kTransparent);
  // Two translucent colours: the blended bytes (100, 50, 0, 128) are premultiplied once more.
  EXPECT_EQ(Color::lerp({100, 50, 0, 128}, {100, 50, 0, 128}, 0.5f), Color32::from_unmultiplied(100, 50, 0, 128));
}

TEST(PanelHighlight, SkipsSmallRectanglesAndFadesTheColour) {
  // Records what the highlight paints and keeps only its line segments, so an empty result means
  // it was skipped.
  auto lines = [](qw::Rect r, CornerRadii radii, Color32 c) {
    return only<qw::LineSegmentShape>(
        testing::record([&](const qw::Painter& p) { Panel::paint_top_highlight(p, r, radii, c); }));
  };
  EXPECT_TRUE(lines({{0, 0}, {4, 20}}, {}, qw::kWhite).empty());
  EXPECT_TRUE(lines({{0, 0}, {20, 3}}, {}, qw::kWhite).empty());
  // Width 6 passes the check on the rectangle's size, but the 2-point insets leave exactly 2
  // points of line, which is still too short.
  EXPECT_TRUE(lines({{0, 0}, {6, 20}}, {}, qw::kWhite).empty());
  EXPECT_TRUE(lines({{0, 0}, {20, 20}}, {}, qw::kTransparent).empty());
  // Width 7 is just enough: the line runs from 10 + 2 to 17 − 2, one point below the top edge at
  // 5.
  const auto seven = lines({{10, 5}, {17, 20}}, {}, qw::kWhite);
  ASSERT_EQ(seven.size(), 1u);
  EXPECT_EQ(seven[0].a, (Vec2{12, 6}));
  EXPECT_EQ(seven[0].b, (Vec2{15, 6}));
  EXPECT_EQ(seven[0].stroke.color, Color32::from_unmultiplied(255, 255, 255, 140));
  // Radii above 2 replace the minimum inset, so the line runs from 8 to 100 − 6 = 94. Alpha 1 ×
  // 0.55 rounds back to 1, so even the faintest colour stays visible to the check.
  const auto rounded = lines({{0, 0}, {100, 20}}, {8, 6, 0, 0}, {1, 1, 1, 1});
  ASSERT_EQ(rounded.size(), 1u);
  EXPECT_EQ(rounded[0].a.x, 8);
  EXPECT_EQ(rounded[0].b.x, 94);
  EXPECT_EQ(rounded[0].stroke.color.a, 1);
}

// 0.995 is 99.5 %, which plain rounding would show as 100; the readout has to stay at 99 until the
// fraction reaches 1. At the low end 0.005 already shows 1, and fractions outside 0 to 1 are held
// at the ends.
TEST(ProgressReadout, PercentageReachesHundredOnlyAtCompletion) {
  const std::vector<std::pair<float, int>> cases{{0.994f, 99}, {0.995f, 99}, {1.0f, 100}, {1.5f, 100},
                                                 {-0.2f, 0},   {0.5f, 50},   {0.005f, 1}};
  for (auto [f, want] : cases) EXPECT_EQ(ProgressBar::percentage(f), want) << f;
}

// One record is changed step by step, so each check also depends on the fields set before it. A
// text of its own takes the place of the percentage, and German puts a no-break space before the
// sign.
TEST(ProgressReadout, ValueTextsFollowTheRecordAndTheActiveLanguage) {
  auto ctx = testing::make_context();
  ProgressBar r;
  r.fraction = 0.42f;
  EXPECT_EQ(ProgressBar::readout_value(*ctx, r), std::nullopt);
  r.show_percentage = true;
  EXPECT_EQ(ProgressBar::readout_value(*ctx, r), "42%");
  Language::store_active(*ctx, kGerman);
  EXPECT_EQ(ProgressBar::readout_value(*ctx, r), "42\u00A0%");
  r.value_text = "3 of 7";
  EXPECT_EQ(ProgressBar::readout_value(*ctx, r), "3 of 7");
  r.value_text.reset();
  // show_percentage is still on and the fraction is still 0.42, yet a bar of unknown progress must
  // give no value.
  r.indeterminate = true;
  EXPECT_EQ(ProgressBar::readout_value(*ctx, r), std::nullopt);
}

// What one frame of the bar leaves behind: the painted shapes, the accessibility tree and the
// space it took in its parent.
struct Readout {
  std::vector<qw::Shape> shapes;
  qw::AccessTree access;
  qw::Rect used;
};
// Shows the bar in a region `width` wide under the fixed id "bar". Calls that share a context also
// share the fill's animation state, so the order of their times matters; a test that wants a fresh
// start makes a new context.
Readout show_readout(qw::Context& ctx, const ProgressBar& record, float width, double time = 0) {
  Readout out;
  auto full = ctx.run(testing::frame_at(time), [&](qw::Context& c) {
    qw::Ui ui(c, qw::Layer::background, qw::Id::make("root"), {{0, 0}, {width, 200}});
    (void)ProgressBar::show(ui, record, qw::kWhite, qw::kWhite, qw::Id::make("bar"), Theme::default_dark(),
                            Theme::default_dark().accent);
    // Read after the bar is shown, so it covers all the space the bar allocated.
    out.used = ui.min_rect();
  });
  for (auto& s : full.shapes) out.shapes.push_back(std::move(s.shape));
  out.access = std::move(full.access);
  return out;
}

TEST(ProgressReadout, RowIsAllocatedOnlyForTextsAndNarrowCaptionsAreDropped) {
  auto ctx = testing::make_context();
  ProgressBar bare;
  bare.bar_height = 6;
  const auto a = show_readout(*ctx, bare, 300);
  // With neither caption nor value there is no text row, and the height is that of the bar alone.
  EXPECT_FLOAT_EQ(a.used.height(), 6.0f);
  EXPECT_TRUE(only<qw::TextShape>(a.shapes).empty());

  ProgressBar captioned = bare;
  captioned.caption = "Rendering";
  captioned.show_percentage = true;
  captioned.fraction = 0.5f;
  const auto b = show_readout(*ctx, captioned, 300);
  EXPECT_GT(b.used.height(), 16.0f + 6.0f);
  const auto texts = only<qw::TextShape>(b.shapes);
  // The value is painted before the caption, and the checks below rely on that order: the value
  // ends at the right edge of 300 and the caption starts at 0.
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].galley->text, "50%");
  EXPECT_FLOAT_EQ(texts[0].pos.x + texts[0].galley->size.x, 300.0f);
  EXPECT_EQ(texts[1].galley->text, "Rendering");
  EXPECT_FLOAT_EQ(texts[1].pos.x, 0.0f);

  // A long caption is cut with an ellipsis; one with under 12 points of room is not drawn.
  captioned.caption = std::string(200, 'w');
  const auto c = show_readout(*ctx, captioned, 300);
  const auto cut = only<qw::TextShape>(c.shapes);
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_TRUE(cut[1].galley->text.ends_with("\u2026"));
  // The caption gives way to the value, which keeps its full width plus a gap of 8 points.
  EXPECT_LE(cut[1].galley->size.x, 300.0f - (cut[0].galley->size.x + 8));
  captioned.value_text = std::string(40, '8');
  // Measures the value in the font the readout is expected to use; with another font the width
  // passed below would no longer hit the limit.
  const float value_width =
      ctx->layout(*captioned.value_text, {11.5f, qw::FontFamily::monospace, {}, 400}, qw::kWhite)->size.x;
  // After the value and the 8-point gap 11 points remain, one short of the 12 a caption needs, so
  // only the value is painted.
  const auto d = show_readout(*ctx, captioned, value_width + 8 + 11);
  EXPECT_EQ(only<qw::TextShape>(d.shapes).size(), 1u);
}

// The node's value is a percentage, so a fraction of 0.25 becomes 25. The explicit label goes
// before the caption, which serves once the label is reset, and an indeterminate bar reports no
// value even with show_percentage on.
TEST(ProgressReadout, AccessibilityCarriesLabelAndValueButNoValueWhenUnknown) {
  auto ctx = testing::make_context();
  ProgressBar r;
  r.caption = "Rendering";
  r.accessible_label = "Rendering the take";
  r.fraction = 0.25f;
  const auto a = show_readout(*ctx, r, 300);
  const qw::AccessNode* node = a.access.find(qw::Id::make("bar"));
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->role, qw::Role::progress_indicator);
  EXPECT_EQ(node->label, "Rendering the take");
  EXPECT_EQ(node->value, 25.0);
  r.indeterminate = true;
  r.show_percentage = true;
  r.accessible_label.reset();
  const auto b = show_readout(*ctx, r, 300);
  node = b.access.find(qw::Id::make("bar"));
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->label, "Rendering");
  EXPECT_FALSE(node->value.has_value());
}

// The x positions of a bar's gradient strip, as fractions of its width.
std::vector<float> strip_stops(const std::vector<qw::Shape>& shapes, qw::Rect bar) {
  std::vector<float> xs;
  // The strip holds a pair of vertices with the same x for each stop, so every second vertex gives
  // one position per stop.
  for (const auto& m : only<qw::MeshShape>(shapes))
    for (std::size_t i = 0; i < m.vertices.size(); i += 2)
      xs.push_back((m.vertices[i].pos.x - bar.min.x) / bar.width());
  return xs;
}

// All calls share one context and their times only grow, so each step continues from the fill the
// previous one left.
TEST(ProgressBarPaint, FillGlidesUpwardsAndJumpsBack) {
  auto ctx = testing::make_context();
  ProgressBar r;
  r.bar_height = 4;
  const qw::Rect bar{{0, 0}, {300, 4}};
  // The last stop of the strip is where the fill ends; a bar that paints no strip counts as empty.
  auto fill_end = [&](float fraction, double time) {
    r.fraction = fraction;
    const auto s = show_readout(*ctx, r, 300, time);
    const auto xs = strip_stops(s.shapes, bar);
    return xs.empty() ? 0.0f : xs.back();
  };
  // The first frame shows its fraction directly, with no glide up from zero.
  EXPECT_NEAR(fill_end(0.2f, 0.0), 0.2f, 1e-5f);
  const float early = fill_end(0.6f, 1.0);
  EXPECT_NEAR(early, 0.2f, 1e-4f);  // the glide starts where the fill was
  const float mid = fill_end(0.6f, 1.1);
  EXPECT_GT(mid, 0.2f + 0.4f * 0.5f);  // ease-out: past halfway at half time
  EXPECT_LT(mid, 0.6f);
  // A quarter of a second after the change the glide is over and the fill stands at its fraction.
  EXPECT_NEAR(fill_end(0.6f, 1.25), 0.6f, 1e-5f);
  EXPECT_NEAR(fill_end(0.3f, 1.3), 0.3f, 1e-5f);   // falls at once
  EXPECT_NEAR(fill_end(1.0f, 1.31), 1.0f, 1e-5f);  // completes at once
}

TEST(ProgressBarPaint, HighlightRampCoversTheLastTenPointsOrThirtyFivePercent) {
  // At width 300 the fill is 150 points long and 35 % of it would be 52.5, so the ramp is held to
  // 10 points. At width 20 the fill is 10 points and 35 % is 3.5, so the ramp starts at 0.5 −
  // 0.175 = 0.325.
  for (auto [width, tail] : {std::pair{300.0f, 0.5f - 10.0f / 300.0f}, std::pair{20.0f, 0.325f}}) {
    auto ctx = testing::make_context();
    ProgressBar r;
    r.fraction = 0.5f;
    const auto s = show_readout(*ctx, r, width);
    const auto xs = strip_stops(s.shapes, {{0, 0}, {width, 6}});
    // Three stops: the start of the fill, the start of the ramp and the end of the fill.
    ASSERT_EQ(xs.size(), 3u);
    EXPECT_NEAR(xs[0], 0.0f, 1e-5f);
    EXPECT_NEAR(xs[1], tail, 1e-4f);
    EXPECT_NEAR(xs[2], 0.5f, 1e-5f);
  }
}

TEST(ProgressBarPaint, ReducedMotionSweepStandsStillInTheMiddle) {
  auto ctx = testing::make_context();
  Theme theme = Theme::default_dark();
  theme.reduce_motion = true;
  ProgressBar r;
  r.indeterminate = true;
  std::vector<qw::Shape> shapes;
  // paint is called directly with a rectangle, without the text row that show would lay out.
  auto out = ctx->run(testing::frame_at(3.0), [&](qw::Context& c) {
    qw::Ui ui(c, qw::Layer::background, qw::Id::make("root"), {{0, 0}, {200, 50}});
    ProgressBar::paint(r, ui, {{0, 0}, {200, 4}}, qw::Id::make("bar"), theme, theme.accent);
  });
  for (auto& s : out.shapes) shapes.push_back(s.shape);
  const auto xs = strip_stops(shapes, {{0, 0}, {200, 4}});
  // Five stops spread evenly about the centre: in 200 points the sweep covers 62 to 138.
  ASSERT_EQ(xs.size(), 5u);
  EXPECT_NEAR(xs[0], 0.5f - 0.19f, 1e-5f);
  EXPECT_NEAR(xs[2], 0.5f, 1e-5f);
  EXPECT_NEAR(xs[4], 0.5f + 0.19f, 1e-5f);
  // A sweep that stands still has nothing new to show, so it must not ask for further frames.
  EXPECT_FALSE(out.repaint_after.has_value());
}

TEST(ProgressBarPaint, GradientStripJoinsNeighbouringStops) {
  qw::MeshShape mesh;
  // The last position lies past the end on purpose; it is clamped to 1 and lands on the right edge
  // at x = 110.
  const GradientStop stops[] = {{0, qw::kBlack}, {0.5f, qw::kWhite}, {2, qw::kBlack}};
  ProgressBar::add_gradient_strip(mesh, {{10, 0}, {110, 4}}, stops);
  ASSERT_EQ(mesh.vertices.size(), 6u);
  EXPECT_EQ(mesh.vertices[4].pos, (Vec2{110, 0}));  // positions are clamped
  // Each neighbouring pair of stops makes two triangles, and the second pair reuses vertices 2 and
  // 3 of the first, so no seam can open between them.
  EXPECT_EQ(mesh.indices, (std::vector<std::uint32_t>{0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5}));
}

// A split pane in a 400 × 200 region, with scripted pointer input.
struct PaneFrame {
  // The width the primary pane was shown with, which can differ from the stored size when that
  // lies outside the range.
  float size;
  qw::Rect primary;
};
// Runs one frame of the pane. `size` belongs to the test and is passed by reference, so a drag in
// one frame is still there in the next. The result is read from the pane's width, which suits left
// and right panes only.
PaneFrame pane_frame(qw::Context& ctx, const SplitPane& pane, float& size, double time,
                     std::vector<qw::InputEvent> events, float width = 400) {
  PaneFrame out{};
  (void)ctx.run(testing::frame_at(time, std::move(events)), [&](qw::Context& c) {
    qw::Ui ui(c, qw::Layer::background, qw::Id::make("root"), {{0, 0}, {width, 200}});
    SplitPane::show(pane, ui, size, [&](qw::Ui& p) { out.primary = p.max_rect(); }, {});
  });
  out.size = out.primary.width();
  return out;
}

// Press and release are separate events, so a test can hold the button over several frames or give
// both in one frame as a click.
qw::PointerButtonEvent press(Vec2 p) { return {p, qw::PointerButton::primary, true, {}}; }
qw::PointerButtonEvent release(Vec2 p) { return {p, qw::PointerButton::primary, false, {}}; }

TEST(SplitPane, RangeSharesTooSmallSpaceInProportion) {
  SplitPane pane{qw::Id::make("p"), PaneSide::left, 240, 200, 300};
  const auto r = split_pane::range(pane, 400);
  // The minimum sizes 200 and 300 don't fit into 400 less the 8-point handle. The 392 left are
  // shared 200 to 300, so the first pane gets 392 × 200 / 500 = 156.8, and equal bounds leave the
  // divider no room to move.
  EXPECT_FLOAT_EQ(r.lo, 156.8f);
  EXPECT_FLOAT_EQ(r.hi, 156.8f);
  const auto roomy = split_pane::range(SplitPane{qw::Id::make("p"), PaneSide::left, 240, 100, 100}, 400);
  EXPECT_FLOAT_EQ(roomy.lo, 100);
  // With minimums of 100 the upper bound is 392 − 100 = 292.
  EXPECT_FLOAT_EQ(roomy.hi, 292);
}

TEST(SplitPane, DraggingMovesTheDividerTowardThePointerWithinItsRange) {
  // A left pane grows with the pointer, 150 + 50 = 200, while a right pane shrinks by the same
  // movement, 150 − 50 = 100. Drags of 500 either way run into the bounds of 100 and 292.
  struct Case {
    PaneSide side;
    float drag;
    float want;
  };
  // Default 150 in 400: the handle of a left pane sits at 150..158, of a right pane at 242..250.
  for (const Case& k : {Case{PaneSide::left, 50, 200}, Case{PaneSide::right, 50, 100}, Case{PaneSide::left, 500, 292},
                        Case{PaneSide::right, 500, 100}, Case{PaneSide::left, -500, 100}}) {
    auto ctx = testing::make_context();
    const SplitPane pane{qw::Id::make("p"), k.side, 150, 100, 100};
    float size = 150;
    // The middle of the handle, so the press lands on it.
    const float hx = k.side == PaneSide::left ? 154 : 246;
    (void)pane_frame(*ctx, pane, size, 0, {qw::PointerMoved{{hx, 100}}});
    (void)pane_frame(*ctx, pane, size, 0.1, {press({hx, 100})});
    // Hover, press and movement come in frames of their own, so the press meets a handle that was
    // laid out with the pointer already over it.
    const auto during = pane_frame(*ctx, pane, size, 0.2, {qw::PointerMoved{{hx + k.drag, 100}}});
    EXPECT_FLOAT_EQ(during.size, k.want);
    (void)pane_frame(*ctx, pane, size, 0.3, {release({hx + k.drag, 100})});
    EXPECT_FLOAT_EQ(size, k.want);
    // The pointer goes back to where the drag began; if the drag were still active, the size would
    // follow it.
    const auto after = pane_frame(*ctx, pane, size, 0.4, {qw::PointerMoved{{hx, 100}}});
    EXPECT_FLOAT_EQ(after.size, k.want);  // the drag ended with the release
  }
}

TEST(SplitPane, DoubleClickStoresTheDefaultAndShowsItClamped) {
  auto ctx = testing::make_context();
  // The default of 900 is far outside the range for 400 points, which lets the test tell the
  // stored size from the shown one.
  const SplitPane pane{qw::Id::make("p"), PaneSide::left, 900, 100, 100};
  // A size of 120 puts the handle at 120 to 128, under the pointer at 124.
  float size = 120;
  (void)pane_frame(*ctx, pane, size, 0, {qw::PointerMoved{{124, 50}}});
  (void)pane_frame(*ctx, pane, size, 0.1, {press({124, 50}), release({124, 50})});
  // The second click on the same spot 0.1 s later makes it a double click. The default is stored
  // as it is, and only the shown width is held to 292.
  const auto second = pane_frame(*ctx, pane, size, 0.2, {press({124, 50}), release({124, 50})});
  EXPECT_FLOAT_EQ(size, 900);
  EXPECT_FLOAT_EQ(second.size, 292);
}

TEST(SplitPane, SizeThatIsNotANumberShowsTheDefaultAndStays) {
  auto ctx = testing::make_context();
  // A top pane is measured by its height, so the frame is run here by hand; pane_frame would
  // report the width.
  const SplitPane pane{qw::Id::make("p"), PaneSide::top, 80, 40, 40};
  float size = std::nanf("");
  PaneFrame f{};
  (void)ctx->run(testing::frame_at(0), [&](qw::Context& c) {
    qw::Ui ui(c, qw::Layer::background, qw::Id::make("root"), {{0, 0}, {400, 200}});
    SplitPane::show(pane, ui, size, [&](qw::Ui& p) { f.primary = p.max_rect(); }, {});
  });
  EXPECT_FLOAT_EQ(f.primary.height(), 80);
  // The default is only shown. The stored size is not written back, so the value stays with its
  // owner until the user changes it.
  EXPECT_TRUE(std::isnan(size));
}

// Uses a new context for each call, so no hover or animation state passes from one status line to
// another.
std::vector<qw::Shape> status_shapes(const StatusLine& line, float width, const Theme& theme) {
  auto ctx = testing::make_context();
  std::vector<qw::Shape> shapes;
  auto out = ctx->run(testing::frame_at(0), [&](qw::Context& c) {
    qw::Ui ui(c, qw::Layer::background, qw::Id::make("root"), {{0, 0}, {width, 40}});
    (void)StatusLine::show(ui, line, theme);
  });
  for (auto& s : out.shapes) shapes.push_back(s.shape);
  return shapes;
}

TEST(StatusLine, PlainKindShowsADotAndTextFromFourteenPoints) {
  StatusLine line;
  line.text = "Ready";
  const Theme theme = Theme::default_dark();
  const auto shapes = status_shapes(line, 400, theme);
  const auto dots = only<qw::CircleShape>(shapes);
  ASSERT_EQ(dots.size(), 1u);
  EXPECT_EQ(dots[0].center, (Vec2{3.5f, 14.5f}));
  EXPECT_FLOAT_EQ(dots[0].radius, 3.2f);
  EXPECT_EQ(dots[0].fill, theme.muted_text);
  const auto texts = only<qw::TextShape>(shapes);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_FLOAT_EQ(texts[0].pos.x, 14);
  // A plain line's text is drawn slightly dimmed, 35 % of the way from the text colour to the
  // muted one.
  EXPECT_EQ(texts[0].galley->color, Color::lerp(theme.text, theme.muted_text, 0.35f));
}

TEST(StatusLine, SuccessKindShowsATintedPillWithTheCheckIcon) {
  StatusLine line;
  line.text = "Saved";
  line.kind = StatusKind::success;
  const Theme theme = Theme::default_light();
  const auto shapes = status_shapes(line, 400, theme);
  const auto rects = only<qw::RectShape>(shapes);
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0].rect.min, (Vec2{0, 4}));
  // The pill takes its tint from the theme's success colour, at 11 % for the fill and 32 % for the
  // outline.
  EXPECT_EQ(rects[0].fill, Color::fade(theme.success, 0.11f));
  EXPECT_EQ(rects[0].stroke.color, Color::fade(theme.success, 0.32f));
  // The icon's ring (139: check in a circle) is centred at (13, cy).
  const auto rings = only<qw::CircleShape>(shapes);
  ASSERT_FALSE(rings.empty());
  EXPECT_NEAR(rings[0].center.x, 13, 1e-4f);
  EXPECT_NEAR(rings[0].center.y, 14.5f, 1e-4f);
  const auto texts = only<qw::TextShape>(shapes);
  ASSERT_EQ(texts.size(), 1u);
  // The text starts at 26 here and not at 14, to clear the icon centred at 13.
  EXPECT_FLOAT_EQ(texts[0].pos.x, 26);
  EXPECT_EQ(texts[0].galley->color, Color::lerp(theme.text, theme.success, 0.62f));
}

TEST(StatusLine, WideMetricsAreCutAtHalfTheRowAndTheTextEndsBeforeThem) {
  StatusLine line;
  line.text = std::string(80, 'x');
  line.metrics_items = {std::string(60, 'm'), "", "48 kHz"};
  // The empty item is left out together with its separator, so no two dots follow each other.
  EXPECT_EQ(StatusLine::metrics(line), std::string(60, 'm') + " \u00b7 48 kHz");
  const auto shapes = status_shapes(line, 300, Theme::default_dark());
  const auto texts = only<qw::TextShape>(shapes);
  ASSERT_EQ(texts.size(), 2u);
  // Metrics are painted before the line's text, so index 0 is the metrics cell; cut to half of
  // 300, it starts at 150.
  EXPECT_FLOAT_EQ(texts[0].pos.x, 150);  // the metrics cell starts at half the row
  EXPECT_LE(texts[0].galley->size.x, 150.0f);
  // The text has to end 8 points before the metrics, at 142 or earlier, so the two can't touch.
  EXPECT_LE(texts[1].pos.x + texts[1].galley->size.x, 150.0f - 8.0f);
  EXPECT_TRUE(texts[1].galley->text.ends_with("\u2026"));
}

TEST(StatusLine, AccessibleTextAddsTheDescriptionOnItsOwnLine) {
  StatusLine line;
  line.text = "Output failed";
  // Without a description the text stands alone, with no trailing line break.
  EXPECT_EQ(StatusLine::accessible_text(line), "Output failed");
  line.description = "The device was removed.";
  EXPECT_EQ(StatusLine::accessible_text(line), "Output failed\nThe device was removed.");
}

TEST(StatusLine, TooltipShowsTheDescriptionOrTheCutText) {
  // Shows the line with the pointer resting on it and returns the last text painted. With no
  // tooltip that is the line's own text, so a result alone doesn't prove that a tooltip appeared;
  // the cases below have to tell the two apart.
  auto tooltip = [](const StatusLine& line, float width) {
    auto ctx = testing::make_context();
    std::optional<std::string> shown;
    auto out = ctx->run(testing::frame_at(0, {qw::PointerMoved{{20, 10}}}), [&](qw::Context& c) {
      qw::Ui ui(c, qw::Layer::background, qw::Id::make("root"), {{0, 0}, {width, 40}});
      (void)StatusLine::show(ui, line, Theme::default_dark());
    });
    // Shapes come by layer: a tooltip's text is the last text of the frame.
    for (const auto& s : out.shapes)
      if (const auto* t = std::get_if<qw::TextShape>(&s.shape)) shown = t->galley->text;
    return shown;
  };
  StatusLine line;
  line.text = "Ready";
  EXPECT_EQ(tooltip(line, 400), "Ready");  // the line's own text, no tooltip after it
  line.description = "Output: default device";
  // Only a tooltip joins the text and the description, so this result can't come from the row
  // itself.
  EXPECT_EQ(tooltip(line, 400), "Ready\nOutput: default device");
  line.description.reset();
  line.text = std::string(100, 'x');
  // In 200 points the row can't hold the whole text, so getting all 100 characters back means they
  // came from the tooltip.
  EXPECT_EQ(tooltip(line, 200), line.text);
}

// Below what it keeps clear, else above it, else beside the pointer; the
// left edge follows the pointer inside the window.
TEST(TooltipClearOf, GoesBelowThenAboveThenBesideThePointer) {
  const qw::Rect screen{{0, 0}, {400, 300}};
  const qw::Vec2 size{100, 30};
  // `keep_clear` is the area the tooltip must not cover, and `want_min` the expected top left
  // corner of a tooltip 100 wide and 30 high.
  struct Case {
    qw::Rect keep_clear;
    qw::Vec2 pointer;
    qw::Vec2 want_min;
  };
  // In the second case 280 + 30 already passes the bottom at 300, so it goes above. From 10 to 290
  // neither side has room, and it sits 16 points right of and below the pointer. At (390, 290)
  // that would leave the window: x is pulled in to 400 − 100 = 300, and y = 252 puts it wholly
  // above the pointer.
  const Case cases[] = {
      {{{50, 40}, {200, 80}}, {60, 50}, {60, 80 + kTooltipClearance}},           // room below
      {{{50, 240}, {200, 280}}, {60, 250}, {60, 240 - kTooltipClearance - 30}},  // room above only
      {{{50, 10}, {200, 290}}, {60, 100}, {76, 116}},                            // neither: beside the pointer
      {{{50, 10}, {200, 290}}, {390, 290}, {300, 252}},                          // ... kept whole at the corner
      {{{250, 40}, {400, 80}}, {380, 50}, {300, 80 + kTooltipClearance}},        // left edge pulled in
  };
  for (const Case& c : cases) {
    const qw::Rect r = tooltip_rect_clear_of(c.keep_clear, c.pointer, size, screen);
    EXPECT_EQ(r.min.x, c.want_min.x) << c.pointer.x << "," << c.pointer.y;
    EXPECT_EQ(r.min.y, c.want_min.y) << c.pointer.x << "," << c.pointer.y;
    // Placement only moves the tooltip; it must not shrink it to make it fit.
    EXPECT_EQ(r.size().x, size.x);
    EXPECT_EQ(r.size().y, size.y);
  }
}

TEST(EditorConnecting, DrawsBackgroundSweepIconAndCaption) {
  auto ctx = testing::make_context();
  const Theme theme = Theme::default_dark();
  std::vector<qw::Shape> shapes;
  auto out = ctx->run(testing::frame_at(0), [&](qw::Context& c) {
    qw::Ui ui(c, qw::Layer::background, qw::Id::make("root"), {{0, 0}, {400, 300}});
    EditorConnecting::paint(ui, {{0, 0}, {400, 300}}, CornerRadii::same(4), theme, 195, "Connecting");
  });
  for (auto& s : out.shapes) shapes.push_back(s.shape);
  const auto rects = only<qw::RectShape>(shapes);
  // The rectangles are read in paint order: the background has to come first, or it would cover
  // the sweep's track.
  ASSERT_GE(rects.size(), 2u);
  EXPECT_EQ(rects[0].fill, theme.background);
  EXPECT_EQ(rects[1].rect, (qw::Rect{{0, 0}, {400, 3}}));  // the sweep's track
  EXPECT_EQ(only<qw::MeshShape>(shapes).size(), 1u);
  const auto texts = only<qw::TextShape>(shapes);
  ASSERT_EQ(texts.size(), 1u);
  // The caption is centred in the 400-point area, so its middle is compared and not its left edge,
  // which depends on the font.
  EXPECT_NEAR(texts[0].pos.x + texts[0].galley->size.x / 2, 200, 1e-3f);
  EXPECT_TRUE(out.repaint_after.has_value());  // the sweep keeps moving
}

TEST(ScrollArea, TheWheelScrollsBothWaysWithinTheContent) {
  auto ctx = qw::Context::make();
  ASSERT_TRUE(ctx.has_value());
  const qw::Rect screen{{0, 0}, {800, 600}};
  // Both are written by the content callback in each frame, so the checks read the state of the
  // latest frame.
  Vec2 origin;
  qw::Rect area;
  // Each call is one frame with content of 500 × 300 in an area of 200 × 100, so it can scroll
  // both ways.
  auto frame = [&](double t, std::vector<qw::InputEvent> events) {
    (void)(*ctx)->run(qw::InputFrame{t, screen, 1.0f, true, std::move(events)}, [&](qw::Context& c) {
      qw::Ui root(c, qw::Layer::background, qw::Id::make("root"), c.screen_rect());
      ScrollArea::show_both(root, "both", {200, 100}, [&](qw::Ui& content) {
        origin = content.cursor();
        area = content.painter().clip_rect();
        (void)content.allocate_rect({500, 300});
      });
    });
  };
  frame(0, {});
  EXPECT_EQ(origin, (Vec2{0, 0}));
  EXPECT_EQ(area, (qw::Rect{{0, 0}, {200, 100}}));  // the content is clipped to the area
  // Wheel deltas move the content against them, sideways as well as down.
  frame(0.1, {qw::PointerMoved{{50, 50}}, qw::WheelEvent{{-120, -50}, {}}});
  // Reads the offset between frames through a new Ui with the same root id and the same name. It
  // is positive where the wheel delta was negative, because it counts how far the content has
  // moved up and left.
  EXPECT_EQ(ScrollArea::offset(qw::Ui(**ctx, qw::Layer::background, qw::Id::make("root"), screen), "both"),
            (Vec2{120, 50}));
  frame(0.2, {qw::PointerMoved{{50, 50}}});
  // A frame without a wheel event keeps the offset, and the content starts that far outside the
  // area's top left corner.
  EXPECT_EQ(origin, (Vec2{-120, -50}));
  // No further than the content reaches: 500 - 200 across, 300 - 100 down.
  frame(0.3, {qw::PointerMoved{{50, 50}}, qw::WheelEvent{{-1000, -1000}, {}}});
  // From (120, 50) the wheel asks for (1120, 1050). The offset stops at (300, 200), and the
  // content already stands there in the frame that carried the event.
  EXPECT_EQ(origin, (Vec2{-300, -200}));
  // A wheel elsewhere leaves it where it is.
  frame(0.4, {qw::PointerMoved{{500, 500}}, qw::WheelEvent{{400, 400}, {}}});
  // The pointer is outside the 200 × 100 area. These deltas would have scrolled back toward the
  // start, so an unchanged origin shows that they were ignored.
  EXPECT_EQ(origin, (Vec2{-300, -200}));
}

}  // namespace
}  // namespace qz::ivask
