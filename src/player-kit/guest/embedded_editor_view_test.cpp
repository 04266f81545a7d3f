// The embedded editor view in a window of ours: scripted frames of input
// over the region become the editor's queued records; and our own plug-in,
// embedded through the frame surface, shows up as the view's texture.

#include "player-kit/guest/embedded_editor_view.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "platform/vst3/frame_surface.hpp"
#include "player-kit/guest/companion_editor.hpp"
#include "vst3-host-core/bundle/registry.hpp"
#include "vst3-host-core/runtime/plugin_insert.hpp"
#include "vst3-host-core/runtime/plugin_instance.hpp"

namespace qz::player_kit::guest {
namespace {

namespace qw = qz::window;
namespace rec = vst3::surface_record;

// Context and view state live across frames, so a test can check what is sent once and what
// carries over from one frame to the next.
struct ViewHarness {
  std::shared_ptr<qw::Context> ctx = *qw::Context::make();
  EditorViewState state;
  // Positional: id, preferred size, minimum size, rounding, indicator, language, display. A field
  // inserted in the middle of EditorViewOptions would shift these values.
  EditorViewOptions options{"test", 980, 620, 320, 220, 0, 100, 0, 3};
  double time = 0;

  void frame(EmbeddedEditor& editor, std::vector<qw::InputEvent> events, float ppp = 2.0f) {
    qw::InputFrame input;
    // The clock moves on by 16 ms before each frame, so no two frames share a time.
    input.time = time += 0.016;
    input.screen = {{0, 0}, {800, 600}};
    input.pixels_per_point = ppp;
    input.events = std::move(events);
    (void)ctx->run(std::move(input), [&](qw::Context& c) {
      // The region fills only 400 x 300 of the 800 x 600 screen, which leaves room for pointer
      // positions outside it.
      qw::Ui ui(c, qw::Layer::background, qw::Id::make("host"), {{0, 0}, {400, 300}});
      (void)show_embedded_editor(state, ui, editor, options);
    });
  }
};

std::vector<std::uint32_t> kinds(const std::vector<vst3::SurfaceInputRecord>& records) {
  std::vector<std::uint32_t> out;
  for (const auto& r : records) out.push_back(r.kind);
  return out;
}

// The queue is read without being emptied, so each expectation covers the records of all frames so
// far, in order.
TEST(EmbeddedEditorView, RegionInputBecomesTheEditorsRecords) {
  auto editor = EmbeddedEditor::make({}, 1.0f);
  editor->open_detached();
  ViewHarness h;
  h.frame(*editor, {});
  // 400 x 300 points at 2 pixels per point for a 980 x 620 editor: t = 2.45.
  EXPECT_EQ(h.state.width_sent, 980u);
  EXPECT_EQ(h.state.height_sent, 735u);
  // The scale is the pixel ratio divided by t, well inside its 0.5 to 4 limits.
  EXPECT_NEAR(editor->shared().content_scale.load(), 2.0f / 2.45f, 1e-4f);
  // Dark mode and language go out in the first frame even though the language is 0.
  EXPECT_EQ(kinds(editor->queued()), (std::vector<std::uint32_t>{rec::kDarkMode, rec::kLanguage}));
  h.frame(*editor, {});
  EXPECT_EQ(editor->queued().size(), 2u) << "settings are sent once";

  h.frame(*editor, {qw::PointerMoved{{100, 40}}});
  // Press and release in one frame must give two records in this order, which relies on the held
  // flag changing inside the event loop.
  h.frame(*editor, {qw::PointerButtonEvent{{100, 40}, qw::PointerButton::primary, true, {}},
                    qw::PointerButtonEvent{{100, 40}, qw::PointerButton::primary, false, {}}});
  // The flags are shift, ctrl, alt, command. F1 has no surface key, so it must leave no record
  // behind.
  h.frame(*editor, {qw::KeyEvent{qw::Key::z, true, false, {false, true, false, true}}, qw::TextEvent{"é"},
                    qw::KeyEvent{qw::Key::f1, true, false, {}}});
  // Outside the region with no button held: the move itself is not forwarded, but the pointer's
  // departure is.
  h.frame(*editor, {qw::PointerMoved{{600, 500}}});
  // An empty frame afterwards shows that the departure is not reported twice.
  h.frame(*editor, {});
  const auto q = editor->queued();
  ASSERT_EQ(kinds(q),
            (std::vector<std::uint32_t>{rec::kDarkMode, rec::kLanguage, rec::kPointerMoved, rec::kButtonPressed,
                                        rec::kButtonReleased, rec::kKeyPressed, rec::kText, rec::kPointerLeft}));
  // 100 x 980 / 400 = 245 across and 40 x 735 / 300 = 98 down.
  EXPECT_FLOAT_EQ(q[2].x, 245.0f);
  EXPECT_FLOAT_EQ(q[2].y, 98.0f);
  EXPECT_FLOAT_EQ(q[3].x, 245.0f);
  EXPECT_EQ(q[5].code, static_cast<std::uint32_t>(vst3::SurfaceKey::z));
  EXPECT_EQ(q[5].modifiers, vst3::kModifierCtrl | vst3::kModifierCommand);
  // The two UTF-8 bytes of é must arrive as the single scalar U+00E9.
  EXPECT_EQ(q[6].code, 0xE9u);
  EXPECT_FALSE(h.state.frame_texture) << "no frame yet: the placeholder";
}

TEST(EmbeddedEditorView, AFramePresentedBecomesTheTexture) {
  auto editor = EmbeddedEditor::make({}, 1.0f);
  editor->open_detached();
  ViewHarness h;
  // Opaque white, 4 x 2 pixels of four bytes: 32 bytes, just enough to pass the upload's length
  // check.
  std::vector<std::uint8_t> pixels(4 * 4 * 2, 255);
  // Presented before the view's first frame, so that a single frame call is enough to pick it up.
  vst3_host::editor::frame_surface::present_frame(&editor->shared(), pixels.data(), 4, 2);
  h.frame(*editor, {});
  ASSERT_TRUE(h.state.frame_texture);
  EXPECT_EQ(h.state.frame_texture->name(), "ivask-hosted-test");
  EXPECT_EQ(h.state.frame_texture->size().x, 4.0f);
  EXPECT_EQ(connecting_caption(5), "Modul wird verbunden…");
  // 10 has no case of its own and takes the English default.
  EXPECT_EQ(connecting_caption(10), "Connecting module…");
}

// Our own plug-in embedded the way the program embeds it: its frames reach
// the view's texture and the region's clicks and keys reach the plug-in.
TEST(EmbeddedEditorView, OurPlugInShowsInTheRegionAndTakesItsInput) {
  vst3_host::ModuleRegistry registry;
  auto module = vst3_host::registry::shared_module_for(registry, QZ_OWN_BUNDLE);
  // Each step is asserted before its result is dereferenced, so a failure ends the test with the
  // module's own message.
  ASSERT_TRUE(module) << module.error().message();
  auto classes = vst3_host::registry::class_records(**module, QZ_OWN_BUNDLE);
  ASSERT_TRUE(classes && classes->size() == 1u);
  auto instance = vst3_host::PluginInstance::open(*module, (*classes)[0], "quen-zarvo", 48000.0, 256);
  ASSERT_TRUE(instance) << instance.error().message();
  auto insert = vst3_host::PluginInsert::create(std::move(*instance));
  auto editor = vst3_host::editor::attach_plugin_editor_embedded(insert, 1.0, [] {});
  ASSERT_TRUE(editor) << editor.error().message();
  ViewHarness h;
  // Keeps drawing while it waits, because the view takes plug-in frames only when it is drawn.
  // After 30 seconds it gives up, and the last call of done decides the result.
  const auto until = [&](auto done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < end) {
      h.frame(**editor, {}, 1.0f);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  };
  ASSERT_TRUE(until([&] { return h.state.frame_texture.has_value(); }));
  // Remembered so that the final check needs a frame newer than this one, not merely the one
  // already shown.
  const std::uint64_t shown = h.state.frame_number;
  h.frame(**editor, {qw::PointerMoved{{200, 150}}}, 1.0f);
  h.frame(**editor,
          {qw::PointerButtonEvent{{200, 150}, qw::PointerButton::primary, true, {}},
           qw::PointerButtonEvent{{200, 150}, qw::PointerButton::primary, false, {}}},
          1.0f);
  // Tab goes down and up, so the plug-in is not left with a held key.
  h.frame(**editor, {qw::KeyEvent{qw::Key::tab, true, false, {}}, qw::KeyEvent{qw::Key::tab, false, false, {}}}, 1.0f);
  // An empty queue means the plug-in has taken the records; the higher number means it has also
  // presented again.
  EXPECT_TRUE(until([&] { return (*editor)->queued().empty() && h.state.frame_number > shown; }));
  (*editor)->close();
}

// The companion's size: the editor's size clamped to 600..1700 by 340..1060,
// scaled down to fit the room less its margins (1368 x 805 when the room is
// unknown), never below half size.
TEST(CompanionEditorLayout, ClampsTheEditorsSizeAndFitsItIntoTheRoom) {
  struct Case {
    std::uint32_t width, height;
    float room_width, room_height;
    float preferred_width, preferred_height, fit;
  };
  // The first two cases clamp 500 x 2000 to 600 x 1060. The default room gives 805 / 1060; a 400 x
  // 300 room leaves 328 x 205, whose ratio of 0.19 is raised to 0.5. In 1180 x 760 there is space
  // to spare, yet fit stops at 1.
  const Case cases[] = {
      {500, 2000, 0, 0, 600, 1060, 805.0f / 1060.0f}, {500, 2000, 400, 300, 600, 1060, 0.5f},
      {980, 620, 1180, 760, 980, 620, 1.0f},          {980, 620, 872, 715, 980, 620, 800.0f / 980.0f},
      {4000, 100, 1920, 1080, 1700, 340, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " in " << c.room_width << "x" << c.room_height);
    const CompanionLayout layout = companion_layout(c.width, c.height, c.room_width, c.room_height);
    // Clamped sizes are exact and compared as such; fit comes from a division and is allowed
    // rounding error.
    EXPECT_EQ(layout.preferred_width, c.preferred_width);
    EXPECT_EQ(layout.preferred_height, c.preferred_height);
    EXPECT_FLOAT_EQ(layout.fit, c.fit);
  }
}

}  // namespace
}  // namespace qz::player_kit::guest
