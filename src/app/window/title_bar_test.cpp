/*
 * Runs the title bar frame by frame against a window context without a real window, then reads
 * back shapes, accessibility nodes, window requests and hit regions. Each test feeds input events
 * through the fixture's frame(), which draws the bar and an empty body and lets a callback look at
 * the context before the frame ends. The context lives as long as the test, so clicks and drags
 * can span several calls. A last test, outside the fixture, checks the interface fonts against the
 * language names.
 */
#include "app/window/title_bar.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "app/entry/entry.hpp"
#include "app/menus/menu_bar.hpp"
#include "app/window/app_window.hpp"
#include "base/utf8.hpp"
#include "ivask-kit/fonts/fonts.hpp"
#include "player-kit/view/look.hpp"
#include "ivask-kit/shell/heading.hpp"
#include "player-core/session/worker/arrange_test_support.hpp"

namespace qz::app {
namespace {

namespace qw = ::qz::window;

constexpr qw::Rect kScreen{{0, 0}, {1080, 694}};

struct Bar : ::testing::Test {
  Bar()
      : ctx(*qw::Context::make()),
        state(*AppState::make(AppIdentity::program(), AppMode::standalone, player::RepaintNotifier::create(),
                              hand.composer())) {}

  // One frame of the bar (and an empty body) with `events`; `after` runs
  // inside the frame once the bar is drawn.
  qw::FullOutput frame(std::vector<qw::InputEvent> events, qw::Rect screen = kScreen,
                       const std::function<void(qw::Context&)>& after = {}) {
    qw::InputFrame input;
    // Each frame is 50 ms after the last, so clicks in two consecutive frames are close enough to
    // form a double click.
    input.time = time += 0.05;
    input.screen = screen;
    input.events = std::move(events);
    return ctx->run(std::move(input), [&](qw::Context& c) {
      // Must come before TitleBar::show, which reads the window state to choose between maximize
      // and restore.
      if (maximized) ivask::WindowShell::set_window_state(c, {*maximized, false});
      // Built anew from `presses` on each call; a test that runs another frame without changing
      // the vector feeds the same presses again.
      NativeCaption caption{presses, std::nullopt};
      closed = TitleBar::show(c, colors, ivask::WindowControls::labels(ivask::kEnglish), kCustomFrame,
                              {mark, "Quen Zarvo",
                               "QZ\xE2\x80\x93"
                               "01"},
                              state, caption);
      qw::central_panel(c, [&](qw::Ui& body) { body_top = body.max_rect().min.y; });
      // Requests, drags and hit regions are read from the context here, after the bar has made
      // them and before run() returns.
      if (after) after(c);
    });
  }

  // Declared before `state`, whose initializer calls hand.composer(); members are built in the
  // order of declaration.
  player::test::HandComposer hand;
  qw::ContextRef ctx;
  AppState state;
  ivask::FrameColors colors{qw::Color32::opaque(40, 40, 44), qw::kWhite, qw::Color32::opaque(150, 150, 150),
                            qw::Color32::opaque(177, 162, 253), qw::Color32::opaque(60, 61, 70)};
  std::optional<qw::TextureHandle> mark;
  std::optional<bool> maximized = false;
  std::vector<double> presses;
  double time = 0;
  bool closed = false;
  // Starts at a height no layout gives, so a frame that skipped the body cannot pass for a correct
  // one.
  float body_top = -1;
};

qw::InputEvent press(qw::Vec2 at, bool down = true) {
  return qw::PointerButtonEvent{at, qw::PointerButton::primary, down, {}};
}

// The first node with exactly this label, or null. The pointer leads into `tree`, so the frame's
// output must outlive it.
const qw::AccessNode* labelled(const qw::AccessTree& tree, std::string_view label) {
  const auto it =
      std::find_if(tree.nodes.begin(), tree.nodes.end(), [&](const qw::AccessNode& n) { return n.label == label; });
  return it == tree.nodes.end() ? nullptr : &*it;
}

TEST_F(Bar, IsAFortyFourPointPanelWithItsEdges) {
  struct Case {
    std::uint8_t red;
    qw::Color32 highlight;  // what the kit draws: 55 % of the given alpha
  };
  // Red 200 is at least 128 and takes the light highlight: 110 x 0.55 = 60.5, drawn as 61. Red 40
  // takes the dark one: 14 x 0.55 = 7.7, drawn as 8.
  for (const Case c : {Case{200, qw::Color32{61, 61, 61, 61}}, Case{40, qw::Color32{8, 8, 8, 8}}}) {
    colors.panel_fill = qw::Color32::opaque(c.red, 40, 44);
    const qw::FullOutput out = frame({});
    EXPECT_EQ(body_top, kTitleBarHeight);
    ASSERT_NE(labelled(out.access, "velmor-window-titlebar"), nullptr);
    // Collected with |= because the output also holds the shapes of text and buttons; one match is
    // enough.
    bool fill = false, highlight = false, separator = false;
    for (const qw::ClippedShape& s : out.shapes) {
      if (const auto* r = std::get_if<qw::RectShape>(&s.shape))
        fill |= r->fill == colors.panel_fill && r->rect.min.y == 0 && r->rect.max.y == 44 && r->rect.max.x == 1080;
      if (const auto* l = std::get_if<qw::LineSegmentShape>(&s.shape)) {
        highlight |= l->a.y == 1 && l->b.y == 1 && l->stroke.color == c.highlight;
        // The separator's centre is half a point inside the 44-point panel: 44 - 0.5 = 43.5.
        separator |= l->a.y == 43.5f && l->a.x == 0 && l->b.x == 1080 && l->stroke.color == colors.stroke &&
                     l->stroke.width == 1;
      }
    }
    EXPECT_TRUE(fill) << int{c.red};
    EXPECT_TRUE(highlight) << int{c.red};
    EXPECT_TRUE(separator) << int{c.red};
  }
  // Tall contents do not change its height: a large window is still 44 high.
  (void)frame({}, {{0, 0}, {1600, 1200}});
  EXPECT_EQ(body_top, kTitleBarHeight);
}

TEST_F(Bar, ShowsTheMarkTheNamesAndTheWindowButtons) {
  mark = ivask::heading::load_product_mark(*ctx, "Quen Zarvo", icon_png());
  ASSERT_TRUE(mark.has_value());
  const qw::FullOutput out = frame({});
  for (const char* label : {"Quen Zarvo",
                            "QZ\xE2\x80\x93"
                            "01",
                            "Close", "Minimize", "Maximize"})
    EXPECT_NE(labelled(out.access, label), nullptr) << label;
  // The mark: 27 x 27 at the left margin, centred on the 26-point row.
  bool drawn = false;
  for (const qw::ClippedShape& s : out.shapes)
    if (const auto* m = std::get_if<qw::MeshShape>(&s.shape); m && m->texture == mark->id()) {
      drawn = true;
      EXPECT_EQ(m->vertices[0].pos.x, 14);
      // The row starts at the 9-point margin and its middle is 13 lower, at 22; half the mark's 27
      // points above that is 8.5.
      EXPECT_EQ(m->vertices[0].pos.y, 9 + 13 - 13.5f);
      EXPECT_EQ(m->vertices[2].pos.x - m->vertices[0].pos.x, 27);
      EXPECT_EQ(m->vertices[2].pos.y - m->vertices[0].pos.y, 27);
    }
  EXPECT_TRUE(drawn);
  // The maximized window offers Restore.
  maximized = true;
  EXPECT_NE(labelled(frame({}).access, "Restore"), nullptr);
}

TEST_F(Bar, TooNarrowForTheTitleKeepsTheWindowButtons) {
  // The margins leave 80 - 14 - 12 = 54 points, which the button strip and its gap use up, so the
  // width for the names is 0 and they are skipped.
  const qw::FullOutput out = frame({}, {{0, 0}, {80, 300}});
  EXPECT_EQ(labelled(out.access, "Quen Zarvo"), nullptr);
  EXPECT_NE(labelled(out.access, "Close"), nullptr);
}

TEST_F(Bar, DoubleClickTogglesMaximizedAndASingleClickDoesNothing) {
  const qw::Vec2 on_bar{600, 22};
  for (const bool was_maximized : {false, true}) {
    maximized = was_maximized;
    ivask::WindowRequest single = ivask::WindowRequest::none, twice = ivask::WindowRequest::none;
    (void)frame({press(on_bar), press(on_bar, false)}, kScreen,
                [&](qw::Context& c) { single = ivask::WindowShell::pending_request(c); });
    (void)frame({press(on_bar), press(on_bar, false)}, kScreen,
                [&](qw::Context& c) { twice = ivask::WindowShell::pending_request(c); });
    EXPECT_EQ(single, ivask::WindowRequest::none);
    EXPECT_EQ(twice, was_maximized ? ivask::WindowRequest::restore : ivask::WindowRequest::maximize);
    time += 1;  // no double click across the cases
  }
}

TEST_F(Bar, CaptionPressesTheSystemTookCountAsClicks) {
  struct Case {
    // Times on the system's event clock, unrelated to the fixture's `time`. The cases lie more
    // than nine seconds apart, so the last press of one does not pair with the first of the next.
    std::vector<double> first, second;
    ivask::WindowRequest want;
  };
  const std::vector<Case> cases = {
      {{10.0}, {10.2}, ivask::WindowRequest::maximize},    // within the double-click time
      {{20.0}, {20.5}, ivask::WindowRequest::none},        // too slow
      {{30.0, 30.1}, {}, ivask::WindowRequest::maximize},  // both in one frame
  };
  for (const Case& c : cases) {
    ivask::WindowRequest got = ivask::WindowRequest::none;
    presses = c.first;
    (void)frame({}, kScreen, [&](qw::Context& ctx_) { got = ivask::WindowShell::pending_request(ctx_); });
    if (!c.second.empty()) {
      presses = c.second;
      (void)frame({}, kScreen, [&](qw::Context& ctx_) { got = ivask::WindowShell::pending_request(ctx_); });
    }
    EXPECT_EQ(got, c.want) << c.first.front();
  }
}

TEST_F(Bar, ADragStartsTheNativeMoveAndTheToolkitLetsGo) {
  std::optional<ivask::NativeDragRequest> drag;
  // Starts true so that the check below fails if the callback never runs.
  bool dragged = true;
  (void)frame({press({600, 22})});
  (void)frame({qw::PointerMoved{{640, 30}}}, kScreen, [&](qw::Context& c) {
    drag = ivask::WindowShell::native_drag(c);
    dragged = c.any_dragged();
  });
  ASSERT_TRUE(drag.has_value());
  EXPECT_EQ(drag->hit_code, ivask::kHitCaption);
  // The bar stops the toolkit's own drag before it asks for the native one.
  EXPECT_FALSE(dragged);
  // The bar is the caption of the system's hit test, the buttons are not.
  std::vector<qw::HitRegion> regions;
  (void)frame({}, kScreen, [&](qw::Context& c) { regions = ivask::WindowShell::frame_regions(c); });
  auto kind_at = [&](qw::Vec2 p) {
    // Searched from the last region back, so a button registered after the caption wins where they
    // overlap.
    for (auto it = regions.rbegin(); it != regions.rend(); ++it)
      if (it->rect.contains(p)) return it->kind;
    return qw::HitKind::normal;
  };
  EXPECT_EQ(kind_at({600, 22}), qw::HitKind::caption);
  EXPECT_EQ(kind_at({1080 - 12 - 7, 22}), qw::HitKind::normal);
  EXPECT_EQ(kind_at({600, 300}), qw::HitKind::normal);
}

TEST_F(Bar, TheCloseButtonIsReported) {
  const qw::Vec2 close{1080 - 12 - 6.5f, 9 + 13};
  (void)frame({qw::PointerMoved{close}});
  (void)frame({press(close), press(close, false)});
  // frame() overwrites `closed` each time, so the click has to be in the last frame.
  EXPECT_TRUE(closed);
}

// The language menu's names are drawn in their own scripts in every
// language: their characters are in the window's atlas, with the CJK face
// behind the interface face.
TEST(WindowFonts, TheLanguageNamesCharactersAreBakedWithTheCjkFace) {
  const qw::FontDefinitions fonts = look_fonts();
  qw::ContextOptions options;
  options.fonts = fonts;
  auto ctx = qw::Context::make(std::move(options));
  ASSERT_TRUE(ctx.has_value());
  player_kit::install_look(**ctx);
  for (const qw::FontId& font :
       {(*ctx)->style()->font(qw::TextStyle::body), (*ctx)->style()->font(qw::TextStyle::button)})
    for (std::string_view name : kLanguageNames) EXPECT_TRUE((*ctx)->has_glyphs(name, font)) << name;
  // The counter-check: has_glyphs can also answer no.
  EXPECT_FALSE((*ctx)->has_glyphs("\xF0\x9F\x8E\xB9", (*ctx)->style()->font(qw::TextStyle::body)));
  EXPECT_NE(std::ranges::find(fonts.proportional, ivask::fonts::kCjkFamily), fonts.proportional.end());
  for (std::string_view name : kLanguageNames) {
    const std::string whole(name);
    while (const auto d = base::utf8::decode(name)) {
      // Only characters above 0xFF are looked up in the extra code points.
      if (d->scalar > 0xFF) {
        EXPECT_TRUE(fonts.code_points.contains(d->scalar)) << whole;
      }
      // Drops the bytes just decoded; the loop ends when nothing is left to decode.
      name.remove_prefix(d->length);
    }
  }
}

}  // namespace
}  // namespace qz::app
