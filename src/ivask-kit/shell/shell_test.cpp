// The window shell without a window manager: the resize zones as a table of
// points, the window buttons on scripted frames, the requests handed to the
// frame and the hit-test regions the system would answer from.

#include <gtest/gtest.h>

#include <cmath>

#include "ivask-kit/shell/window_shell.hpp"
#include "ivask-kit/testing/recorded.hpp"

namespace qz::ivask {
namespace {

using qw::Vec2;
using testing::only;

// Distances are measured from the window's edges, and both limits are inclusive. (12, 12) is still
// a corner, (12.1, 7) is just the north edge and (7.1, 200) is nothing. A point 10 from the top,
// like (300, 10), counts only when it is near a side as well.
TEST(ResizeZones, CornersReachTwelvePointsEdgesSeven) {
  const qw::Rect window{{0, 0}, {800, 600}};
  struct Case {
    Vec2 p;
    std::optional<ResizeDirection> want;
  };
  const std::vector<Case> cases{
      {{100, 5}, ResizeDirection::north},
      {{10, 10}, ResizeDirection::north_west},
      {{300, 10}, std::nullopt},
      {{400, 300}, std::nullopt},
      {{790, 10}, ResizeDirection::north_east},
      {{790, 590}, ResizeDirection::south_east},
      {{10, 590}, ResizeDirection::south_west},
      {{3, 300}, ResizeDirection::west},
      {{797, 300}, ResizeDirection::east},
      {{400, 595}, ResizeDirection::south},
      {{12, 12}, ResizeDirection::north_west},
      {{12.1f, 7}, ResizeDirection::north},
      {{7, 200}, ResizeDirection::west},
      {{7.1f, 200}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(WindowShell::zone(window, c.p), c.want) << c.p.x << "," << c.p.y;
  // A window lower than 24 points: the top wins over the bottom, the left over the right.
  EXPECT_EQ(WindowShell::zone({{0, 0}, {20, 20}}, {5, 10}), ResizeDirection::north_west);
  // y = 10 is within 12 points of both the top and the bottom of a window 20 high, so both
  // right-hand corners match and the top one must win.
  EXPECT_EQ(WindowShell::zone({{0, 0}, {200, 20}}, {195, 10}), ResizeDirection::north_east);
}

TEST(ResizeZones, DirectionsMapToHitCodesAndCursors) {
  // Diagonally opposite corners share a cursor, but each direction keeps its own hit code. The
  // code has to lead back to the matching hit kind, so a change to one mapping shows up against
  // the other.
  const std::vector<std::tuple<ResizeDirection, std::uint8_t, CursorIcon, qw::HitKind>> table{
      {ResizeDirection::north_west, 13, CursorIcon::resize_north_west_south_east, qw::HitKind::resize_top_left},
      {ResizeDirection::south_west, 16, CursorIcon::resize_north_east_south_west, qw::HitKind::resize_bottom_left},
      {ResizeDirection::north_east, 14, CursorIcon::resize_north_east_south_west, qw::HitKind::resize_top_right},
      {ResizeDirection::south_east, 17, CursorIcon::resize_north_west_south_east, qw::HitKind::resize_bottom_right},
      {ResizeDirection::west, 10, CursorIcon::resize_horizontal, qw::HitKind::resize_left},
      {ResizeDirection::east, 11, CursorIcon::resize_horizontal, qw::HitKind::resize_right},
      {ResizeDirection::north, 12, CursorIcon::resize_vertical, qw::HitKind::resize_top},
      {ResizeDirection::south, 15, CursorIcon::resize_vertical, qw::HitKind::resize_bottom},
  };
  for (auto [d, code, cursor_icon, kind] : table) {
    EXPECT_EQ(WindowShell::hit_code(d), code);
    EXPECT_EQ(WindowShell::cursor_of(d), cursor_icon);
    EXPECT_EQ(WindowShell::hit_kind(code), kind);
  }
  EXPECT_EQ(WindowShell::hit_kind(kHitCaption), qw::HitKind::caption);
  // A code that stands for neither a zone nor the caption falls back to normal.
  EXPECT_EQ(WindowShell::hit_kind(1), qw::HitKind::normal);
}

// What one frame of resize borders produced. A press goes to the handler when there is one and
// otherwise becomes a native drag, so handled and drag are two ways out for the same press.
struct BorderFrame {
  CursorIcon cursor = CursorIcon::arrow;
  std::optional<ResizeDirection> handled;
  std::optional<NativeDragRequest> drag;
};
// Runs one frame of an 800 × 600 window. The window state and the button rectangle go in before
// resize_borders, which depends on them.
BorderFrame borders(qw::Context& ctx, std::optional<WindowState> state, std::vector<qw::InputEvent> events,
                    bool with_controls = false, bool handler = true) {
  BorderFrame out;
  (void)ctx.run(testing::frame_at(0, std::move(events), {{0, 0}, {800, 600}}), [&](qw::Context& c) {
    if (state) WindowShell::set_window_state(c, *state);
    // Stamped with the running pass, as a rectangle from another pass gives no protection.
    if (with_controls) WindowControls::store_rect(c, c.pass_count(), {{740, 0}, {800, 26}});
    if (handler)
      WindowShell::resize_borders(c, [&](ResizeDirection d) { out.handled = d; });
    else
      WindowShell::resize_borders(c);
    // Read inside the pass, because a cursor request counts only while its own pass is current.
    out.cursor = cursor::requested(c);
    out.drag = WindowShell::native_drag(c);
  });
  return out;
}

TEST(ResizeBorders, PressInAZoneStartsTheResizeAndSetsTheCursor) {
  auto ctx = testing::make_context();
  // 5 points from the top and far from the sides: the north edge. Hovering changes the cursor but
  // starts nothing.
  const auto hover = borders(*ctx, WindowState{}, {qw::PointerMoved{{100, 5}}});
  EXPECT_EQ(hover.cursor, CursorIcon::resize_vertical);
  EXPECT_FALSE(hover.handled);
  const auto press =
      borders(*ctx, WindowState{}, {qw::PointerButtonEvent{{10, 10}, qw::PointerButton::primary, true, {}}});
  EXPECT_EQ(press.handled, ResizeDirection::north_west);
  // Without a handler the press becomes the native resize of that zone.
  const auto native = borders(*ctx, WindowState{},
                              {qw::PointerButtonEvent{{797, 300}, qw::PointerButton::primary, true, {}}}, false, false);
  ASSERT_TRUE(native.drag);
  // x = 797 is 3 points from the right edge, and y = 300 is far from both corners.
  EXPECT_EQ(native.drag->hit_code, kHitRight);
}

TEST(ResizeBorders, MaximizedUnknownOrOverTheButtonsDoesNothing) {
  auto ctx = testing::make_context();
  // The point lies in the north-east corner and also inside the button rectangle used below, so
  // the state or the rectangle decides the outcome and not the position.
  const qw::PointerButtonEvent corner{{795, 5}, qw::PointerButton::primary, true, {}};
  EXPECT_EQ(borders(*ctx, WindowState{true, false}, {corner}).cursor, CursorIcon::arrow);
  EXPECT_FALSE(borders(*ctx, WindowState{false, true}, {corner}).handled);
  EXPECT_FALSE(borders(*ctx, std::nullopt, {corner}).handled);
  // In a normal window this press would resize; the button rectangle of the same pass stops it.
  EXPECT_FALSE(borders(*ctx, WindowState{}, {corner}, true).handled);
  // A rectangle stored in an earlier pass protects nothing.
  ctx->memory_write([](qw::Memory& m) { m.clear(); });
  // Pass 0 is over by the time borders runs its frame, so the corner resizes again.
  WindowControls::store_rect(*ctx, 0, {{740, 0}, {800, 26}});
  EXPECT_EQ(borders(*ctx, WindowState{}, {corner}).handled, ResizeDirection::north_east);
}

struct ControlsFrame {
  std::vector<qw::Shape> shapes;
  bool close = false;
  WindowRequest request = WindowRequest::none;
  qw::AccessTree access;
};
// Draws the window buttons in a title strip 26 points high for one frame. Time and events come
// from the caller, while the context carries hover and press from one call to the next. The close
// click comes back as the result of show, the other buttons leave a pending request.
ControlsFrame controls(qw::Context& ctx, double time, std::vector<qw::InputEvent> events, bool maximized = false) {
  ControlsFrame out;
  const Theme theme = Theme::default_dark();
  auto full = ctx.run(testing::frame_at(time, std::move(events)), [&](qw::Context& c) {
    qw::Ui ui(c, qw::Layer::background, qw::Id::make("title"), {{100, 0}, {400, 26}});
    out.close = WindowControls::show(ui, theme, maximized, true, WindowControls::labels(kEnglish));
    out.request = WindowShell::pending_request(c);
  });
  // Takes the bare shapes in drawing order, which the tests rely on when they index them.
  for (auto& s : full.shapes) out.shapes.push_back(s.shape);
  out.access = std::move(full.access);
  return out;
}

// Centres of the buttons: minimize 106.5, maximize 127.5, close 148.5, at y 13.
constexpr Vec2 kMinimize{106.5f, 13}, kMaximize{127.5f, 13}, kClose{148.5f, 13};

TEST(WindowControls, DiscsOnlyUntilTheStripIsHoveredThenAllGlyphs) {
  auto ctx = testing::make_context();
  const auto away = controls(*ctx, 0, {qw::PointerMoved{{300, 200}}});
  const auto discs = only<qw::CircleShape>(away.shapes);
  // Even indices are the filled discs and odd ones their outlines, in the order minimize,
  // maximize, close.
  ASSERT_EQ(discs.size(), 6u);  // a disc and its outline per button
  EXPECT_EQ(discs[0].center, kMinimize);
  EXPECT_EQ(discs[0].fill, kMinimizeFill);
  EXPECT_EQ(discs[2].fill, kMaximizeFill);
  EXPECT_EQ(discs[4].fill, kCloseFill);
  const qw::Color32 outline{0, 0, 0, 36};
  EXPECT_EQ(discs[1].stroke.color, outline);
  EXPECT_TRUE(only<qw::LineSegmentShape>(away.shapes).empty());
  EXPECT_TRUE(only<qw::PathShape>(away.shapes).empty());

  // The close button's hit area runs from 138.5 to 158.5 and over the full height of 26, so a
  // point near its top edge counts as a hover.
  const auto hovered = controls(*ctx, 0.1, {qw::PointerMoved{{152, 3}}});
  // Over the close button its label shows 12 points below the hit area.
  const auto tips = only<qw::TextShape>(hovered.shapes);
  ASSERT_EQ(tips.size(), 1u);
  EXPECT_EQ(tips[0].galley->text, "Close");
  EXPECT_EQ(tips[0].pos, (Vec2{138.5f + 4, 26 + 12 + 4}));
  // Two segments make the cross and one the bar. The glyphs of all three buttons appear although
  // the pointer is over just one.
  EXPECT_EQ(only<qw::LineSegmentShape>(hovered.shapes).size(), 3u);  // close cross and minimize bar
  const auto triangles = only<qw::PathShape>(hovered.shapes);
  ASSERT_EQ(triangles.size(), 2u);
  // Point 1 of the first triangle lies 2.45 up and left of the centre; the restore glyph has it at
  // 0.55.
  EXPECT_EQ(triangles[0].points[1], (kMaximize + Vec2{-2.45f, -2.45f}));  // corners pointing outwards
  const qw::AccessNode* maximize = hovered.access.find(WindowControls::button_id(WindowControlKind::maximize));
  ASSERT_NE(maximize, nullptr);
  // The accessible label is there without the pointer being over that button.
  EXPECT_EQ(maximize->label, "Maximize");
}

TEST(WindowControls, PressDarkensAndClicksRequestOrReport) {
  auto ctx = testing::make_context();
  (void)controls(*ctx, 0, {qw::PointerMoved{kClose}});
  // Press and release go into separate frames: the first shows the darker fill, the second reports
  // the click.
  const auto down = controls(*ctx, 0.1, {qw::PointerButtonEvent{kClose, qw::PointerButton::primary, true, {}}});
  // Premultiplied, so red equal to the alpha of 204 means full red at 80 percent opacity.
  const qw::Color32 pressed_close{204, 76, 70, 204};
  EXPECT_EQ(only<qw::CircleShape>(down.shapes)[4].fill, pressed_close);
  const auto up = controls(*ctx, 0.2, {qw::PointerButtonEvent{kClose, qw::PointerButton::primary, false, {}}});
  EXPECT_TRUE(up.close);
  // Closing is left to the caller, so no window request is pending.
  EXPECT_EQ(up.request, WindowRequest::none);

  // A press and, half a second later, a release at the same point. The start times 1, 3 and 5 keep
  // the clock running forward over the three clicks.
  const auto click = [&](Vec2 at, double t, bool maximized) {
    (void)controls(*ctx, t, {qw::PointerButtonEvent{at, qw::PointerButton::primary, true, {}}}, maximized);
    return controls(*ctx, t + 0.5, {qw::PointerButtonEvent{at, qw::PointerButton::primary, false, {}}}, maximized);
  };
  EXPECT_EQ(click(kMinimize, 1, false).request, WindowRequest::minimize);
  EXPECT_EQ(click(kMaximize, 3, false).request, WindowRequest::maximize);
  const auto restore = click(kMaximize, 5, true);
  // The same button asks for the opposite once the window is maximized, and its label and glyph
  // change with it.
  EXPECT_EQ(restore.request, WindowRequest::restore);
  EXPECT_FALSE(restore.close);
  const auto triangles = only<qw::PathShape>(restore.shapes);
  ASSERT_EQ(triangles.size(), 2u);
  EXPECT_EQ(triangles[0].points[1], (kMaximize + Vec2{-0.55f, -0.55f}));  // corners meeting near the centre
  const qw::AccessNode* node = restore.access.find(WindowControls::button_id(WindowControlKind::maximize));
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->label, "Restore");
  // The enclosing rectangle of this pass protects the buttons from the resize borders.
  const auto stored = WindowControls::load_rect(*ctx);
  ASSERT_TRUE(stored);
  // The outer hit areas reach 10 points beyond the centres: 106.5 - 10 is 96.5 and 148.5 + 10 is
  // 158.5. The rectangle therefore begins left of the title area, which starts at 100.
  EXPECT_EQ(stored->rect, (qw::Rect{{96.5f, 0}, {158.5f, 26}}));
}

TEST(WindowShell, AppliedRequestsReachTheFrameOnce) {
  auto ctx = testing::make_context();
  qw::Frame frame;
  (void)ctx->run(testing::frame_at(0), [&](qw::Context& c) {
    // apply spends the request, so it has to come after request, and the pending value is none
    // within the same pass.
    WindowShell::request(c, WindowRequest::maximize);
    WindowShell::apply(c, frame);
    EXPECT_EQ(WindowShell::pending_request(c), WindowRequest::none);
  });
  // The frame's command is private to the native loop; the request is spent.
  (void)ctx->run(testing::frame_at(0.1),
                 [&](qw::Context& c) { EXPECT_EQ(WindowShell::pending_request(c), WindowRequest::none); });
}

TEST(WindowShell, HitRegionsResizeAtTheEdgesButNotOverTheButtons) {
  const qw::Rect window{{0, 0}, {800, 600}};
  const qw::Rect caption{{0, 0}, {800, 34}};
  const qw::Rect buttons{{740, 4}, {795, 30}};
  // Walks the list backwards so that the last region containing the point decides. Order is
  // therefore part of the result: caption first, then the resize zones, then the buttons.
  auto kind_at = [](const std::vector<qw::HitRegion>& regions, Vec2 p) {
    for (auto it = regions.rbegin(); it != regions.rend(); ++it)
      if (it->rect.contains(p)) return it->kind;
    return qw::HitKind::normal;
  };
  const auto regions = WindowShell::hit_regions(window, caption, buttons, {});
  EXPECT_EQ(kind_at(regions, {400, 20}), qw::HitKind::caption);
  // The point is inside the caption and the top zone; the zone comes later in the list and wins.
  EXPECT_EQ(kind_at(regions, {400, 5}), qw::HitKind::resize_top);
  EXPECT_EQ(kind_at(regions, {10, 10}), qw::HitKind::resize_top_left);
  EXPECT_EQ(kind_at(regions, {790, 590}), qw::HitKind::resize_bottom_right);
  EXPECT_EQ(kind_at(regions, {3, 300}), qw::HitKind::resize_left);
  // The caption covers this point too, but the button region is last and turns it into normal,
  // which leaves the click to the buttons.
  EXPECT_EQ(kind_at(regions, {760, 10}), qw::HitKind::normal);
  EXPECT_EQ(kind_at(regions, {400, 300}), qw::HitKind::normal);
  // A maximized window has no resize zones, so the caption reaches up to the top edge and the left
  // edge is ordinary content.
  const auto maximized = WindowShell::hit_regions(window, caption, buttons, {true, false});
  EXPECT_EQ(kind_at(maximized, {400, 5}), qw::HitKind::caption);
  EXPECT_EQ(kind_at(maximized, {3, 300}), qw::HitKind::normal);
}

TEST(WindowShell, FrameRegionsComeFromThisPassOnly) {
  auto ctx = testing::make_context();
  std::vector<qw::HitRegion> first, later;
  (void)ctx->run(testing::frame_at(0, {}, {{0, 0}, {800, 600}}), [&](qw::Context& c) {
    // The state outlives its pass, unlike the caption area and the button rectangle stored below.
    WindowShell::set_window_state(c, {});
    WindowShell::caption_area(c, {{0, 0}, {700, 34}});
    WindowControls::store_rect(c, c.pass_count(), {{740, 4}, {795, 30}});
    first = WindowShell::frame_regions(c);
    qw::Frame frame;
    WindowShell::apply(c, frame);
  });
  // One caption, eight resize zones and one button region.
  ASSERT_EQ(first.size(), 10u);
  EXPECT_EQ(first.front().kind, qw::HitKind::caption);
  EXPECT_EQ(first.back().kind, qw::HitKind::normal);
  (void)ctx->run(testing::frame_at(0.1, {}, {{0, 0}, {800, 600}}),
                 [&](qw::Context& c) { later = WindowShell::frame_regions(c); });
  ASSERT_EQ(later.size(), 8u);  // last pass's caption and buttons are gone; the zones stay
  for (const auto& r : later) EXPECT_NE(r.kind, qw::HitKind::caption);
}

TEST(WindowShell, TwoCaptionPressesWithinTheDoubleClickTimeMaximize) {
  // 1.0 and 1.25 make a pair and use it up, so 1.3 counts as a first press although it follows by
  // 0.05. 2.0 is 0.7 later, which is too long, and 1.5 lies before the press at 2.0.
  CaptionClicks clicks;
  EXPECT_FALSE(clicks.press(1.0));
  EXPECT_TRUE(clicks.press(1.25));
  EXPECT_FALSE(clicks.press(1.3));  // a third press starts afresh
  EXPECT_FALSE(clicks.press(2.0));
  EXPECT_FALSE(clicks.press(1.5));  // the clock going back is no double click
}

TEST(WindowShell, FrameColorsComeFromTheInstalledTheme) {
  auto ctx = testing::make_context();
  const Theme theme = Theme::default_light();
  // frame_colors gets nothing but the context, so the theme must be installed before the call.
  theme.install(*ctx, true);
  const FrameColors colors = WindowShell::frame_colors(*ctx);
  EXPECT_EQ(colors.panel_fill, theme.background);
  EXPECT_EQ(colors.text, theme.text);
  EXPECT_EQ(colors.selection, theme.accent);
  EXPECT_EQ(WindowShell::viewport_builder("Quen Zarvo").title, "Quen Zarvo");
}

TEST(TitleBar, StyleSetsSpacingAndWidgetColours) {
  qw::Style style;
  const Theme theme = Theme::default_dark();
  TitleBar::apply_style(style, theme);
  EXPECT_EQ(style.spacing.item_spacing, (Vec2{7, 3}));
  EXPECT_EQ(style.spacing.button_padding.x, 1);
  EXPECT_EQ(style.spacing.interact_height, 26);
  const auto& inactive = style.visuals.widget(qw::WidgetState::inactive);
  EXPECT_EQ(inactive.weak_bg_fill, qw::kTransparent);
  EXPECT_EQ(inactive.bg_stroke, qw::Stroke{});
  // Idle text is a blend of 56 percent text and 44 percent muted text, rounded per channel: 200
  // and 100 would give 112 + 44 = 156.
  EXPECT_EQ(inactive.fg_stroke.color.r,
            static_cast<std::uint8_t>(std::round(theme.text.r * 0.56f + theme.muted_text.r * 0.44f)));
  // An idle button has no fill or outline of its own; the fill appears on hover.
  EXPECT_EQ(style.visuals.widget(qw::WidgetState::hovered).weak_bg_fill, theme.selection);
  EXPECT_EQ(style.visuals.widget(qw::WidgetState::open).fg_stroke.color, theme.accent_hover);
  EXPECT_EQ(style.visuals.widget(qw::WidgetState::active).rounding, 4);
}

TEST(StatusStrip, TwentyNinePointsHighWithItsMarginsAndTopLine) {
  auto ctx = testing::make_context();
  // StatusStrip::show takes no theme, so its colours come from the one installed here.
  Theme::default_dark().install(*ctx, true);
  qw::Rect inner;
  std::vector<qw::Shape> shapes;
  auto out = ctx->run(testing::frame_at(0), [&](qw::Context& c) {
    qw::Ui ui(c, qw::Layer::background, qw::Id::make("root"), {{0, 0}, {500, 300}});
    const qw::Response r = StatusStrip::show("status", ui, [&](qw::Ui& in) { inner = in.max_rect(); });
    EXPECT_FLOAT_EQ(r.rect.height(), 29);
  });
  for (auto& s : out.shapes) shapes.push_back(s.shape);
  // The strip sits at the bottom, from 300 - 29 = 271 down. The content is 14 points in from the
  // left and 12 from the right, with no margin above or below.
  EXPECT_EQ(inner, (qw::Rect{{14, 271}, {488, 300}}));
  const auto lines = only<qw::LineSegmentShape>(shapes);
  ASSERT_EQ(lines.size(), 1u);
  // The line follows the strip's top edge over the full width of 500 and ignores the side margins.
  EXPECT_EQ(lines[0].a, (Vec2{0, 271}));
  EXPECT_EQ(lines[0].b, (Vec2{500, 271}));
  // The background has to be the first rectangle drawn, or it would cover the content.
  EXPECT_EQ(only<qw::RectShape>(shapes)[0].fill, Theme::default_dark().surface);
}

}  // namespace
}  // namespace qz::ivask
