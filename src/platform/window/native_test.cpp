// The real window on SDL's offscreen driver with Mesa's software OpenGL:
// draws one frame with Inter and CJK text, colours and a textured cap, and
// reads probe pixels back. Needs no display. Skips only when SDL's video
// system itself cannot start on this machine.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/window/native.hpp"
#include "platform/window/offscreen_testing.hpp"
#include "platform/window/ui.hpp"

namespace qz::window {
namespace {

using window::testing::DriverLeaksIgnored;

// The tests place shapes in points and probe pixels with the same numbers, so the expected values
// assume one pixel per point.
constexpr std::uint32_t kW = 240, kH = 120;

// Null has two meanings, told apart by gtest's failure state: no video system leaves no failure,
// and any other error records one first. Callers check HasFailure before they skip, so a real
// error is not reported as a skip.
std::unique_ptr<NativeWindow> open_window() {
  NativeOptions options;
  options.title = "probe";
  options.inner_size = {static_cast<float>(kW), static_cast<float>(kH)};
  options.hidden = true;
  options.vsync = false;
  options.decorated = false;
  options.app_id = "quen-zarvo-test";
  // These are the two characters and the size that the tests draw; keep them in step with the text
  // calls.
  options.context.fonts = system_fonts({U'和', U'弦'}, {28.0f});
  auto window = NativeWindow::open(std::move(options));
  if (!window) {
    // The match is on the start of the message text, so rewording that error turns skips into
    // failures.
    if (message(window.error()).starts_with("cannot start the video system"))
      return nullptr;  // no video driver at all: the caller skips
    ADD_FAILURE() << message(window.error());
    return nullptr;
  }
  (*window)->set_present(false);
  return std::move(*window);
}

struct Probe {
  std::vector<Color32> pixels;
  // Rows run from the top, kW pixels each: at(5, 5) reads index 5 * 240 + 5 = 1205. There is no
  // bounds check, so pixels must hold kW * kH entries.
  Color32 at(std::uint32_t x, std::uint32_t y) const { return pixels[y * kW + x]; }
  // Darkest channel value inside a rectangle.
  int darkest(std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) const {
    // Starting at white means an empty rectangle reports 255. The x1 and y1 edges are exclusive.
    int v = 255;
    for (std::uint32_t y = y0; y < y1; ++y)
      for (std::uint32_t x = x0; x < x1; ++x) v = std::min({v, int{at(x, y).r}, int{at(x, y).g}, int{at(x, y).b}});
    return v;
  }
  // Looks at red alone, which is enough for black text on white; pure red would count as light.
  int dark_pixels(std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) const {
    int n = 0;
    for (std::uint32_t y = y0; y < y1; ++y)
      for (std::uint32_t x = x0; x < x1; ++x) n += at(x, y).r < 128;
    return n;
  }
};

// Compares the three colour channels and leaves alpha out.
void expect_near(Color32 got, Color32 want, int tolerance, const char* what) {
  EXPECT_NEAR(got.r, want.r, tolerance) << what;
  EXPECT_NEAR(got.g, want.g, tolerance) << what;
  EXPECT_NEAR(got.b, want.b, tolerance) << what;
}

TEST(NativeWindow, DrawsTextColoursAndCapsOffscreen) {
  // Declared before the window so that it is destroyed after it, which keeps allocations made
  // during the window's teardown covered too.
  [[maybe_unused]] const DriverLeaksIgnored ignored;
  auto window = open_window();
  if (!window) {
    if (!::testing::Test::HasFailure()) GTEST_SKIP() << "SDL's video system cannot start here";
    return;
  }
  // A 4 x 4 cap: opaque white inside, transparent border. Scaled up with
  // linear filtering its edge texels mix with transparent black; drawn
  // premultiplied over white they must stay white (no dark fringe).
  ColorImage cap{4, 4, std::vector<Color32>(16, kTransparent)};
  // Sets texels 5, 6, 9 and 10 of the 16, leaving a border one texel wide.
  for (std::uint32_t y = 1; y < 3; ++y)
    for (std::uint32_t x = 1; x < 3; ++x) cap.pixels[y * 4 + x] = kWhite;
  const TextureHandle texture = window->context()->load_texture("cap", cap);

  const bool open = window->frame(
      [&](Context& ctx, Frame&) {
        const Painter p = ctx.layer_painter(Layer::background);
        // This and the black strip cover the whole window. The strip gives the second cap a dark
        // ground.
        p.rect_filled({{0, 0}, {200, 120}}, 0, kWhite);
        p.rect_filled({{200, 0}, {240, 120}}, 0, kBlack);
        p.rect_filled({{10, 10}, {40, 40}}, 0, Color32::opaque(255, 0, 0));
        p.rect_filled({{50, 10}, {80, 40}}, 0, Color32{0, 0, 0, 128});
        // Premultiplied, red adds 128 to the 127 left of the white and gives 255, while green and
        // blue stay at 127. Multiplying by alpha again would give a red of about 191.
        p.rect_filled({{90, 10}, {120, 40}}, 0, Color32{128, 0, 0, 128});
        const FontId inter{28.0f, FontFamily::proportional, {}, 400};
        (void)p.text({10, 60}, "Ab", inter, kBlack);
        (void)p.text({70, 60}, "和弦", inter, kBlack);
        // Each texel covers 10 points, so the edge between white and transparent texels is
        // stretched wide enough to probe.
        p.image(texture.id(), {{140, 50}, {180, 90}}, {{0, 0}, {1, 1}}, kWhite);
        p.image(texture.id(), {{200, 50}, {240, 90}}, {{0, 0}, {1, 1}}, kWhite);
      },
      {0, 0, 0, 1});
  EXPECT_TRUE(open);
  const Probe probe{window->read_pixels(0, 0, kW, kH)};
  ASSERT_EQ(probe.pixels.size(), std::size_t{kW} * kH);
  expect_near(probe.at(5, 5), kWhite, 0, "background");
  expect_near(probe.at(25, 25), Color32::opaque(255, 0, 0), 0, "opaque red");
  expect_near(probe.at(65, 25), Color32::opaque(127, 127, 127), 2, "black at half alpha over white");
  expect_near(probe.at(105, 25), Color32::opaque(255, 127, 127), 2, "premultiplied red at half alpha over white");
  EXPECT_GT(probe.dark_pixels(10, 60, 60, 100), 40) << "Inter glyphs";
  EXPECT_GT(probe.dark_pixels(70, 60, 130, 100), 40) << "CJK glyphs";
  // An edge pixel halfway between white and clear is about (128, 128, 128, 128); over white that
  // makes 128 + 127 = 255. Blended as straight alpha it would fall to about 191.
  EXPECT_GE(probe.darkest(140, 50, 180, 90), 250) << "a dark fringe around the cap";
  // On white a cap that was never drawn would pass the check above; on black it cannot. The probe
  // is the cap's centre, where the neighbouring texels are all white.
  expect_near(probe.at(220, 70), kWhite, 2, "cap centre over black");
}

TEST(NativeWindow, RepaintFromAnotherThreadWakesTheEventWait) {
  [[maybe_unused]] const DriverLeaksIgnored ignored;
  auto window = open_window();
  if (!window) {
    if (!::testing::Test::HasFailure()) GTEST_SKIP() << "SDL's video system cannot start here";
    return;
  }
  // Used again after the window is destroyed, so the test holds its own reference.
  const ContextRef ctx = window->context();
  EXPECT_TRUE(window->frame([](Context&, Frame&) {}, {0, 0, 0, 1}));
  // The request may land before the wait starts or during it; either way the wait must end.
  std::thread worker([ctx] { ctx->request_repaint(); });
  window->wait(3600.0);  // only the request (its SDL event or its flag) ends this
  worker.join();
  EXPECT_TRUE(window->frame([](Context&, Frame&) {}, {0, 0, 0, 1}));
  window.reset();
  ctx->request_repaint();  // the window is gone: only the flag is set
  EXPECT_TRUE(ctx->repaint_signal()->take());
}

TEST(NativeWindow, ASecondWindowDrawsWithTheFirstWindowsFonts) {
  [[maybe_unused]] const DriverLeaksIgnored ignored;
  auto main_window = open_window();
  if (!main_window) {
    if (!::testing::Test::HasFailure()) GTEST_SKIP() << "SDL's video system cannot start here";
    return;
  }
  NativeOptions options;
  options.title = "companion";
  options.inner_size = {static_cast<float>(kW), static_cast<float>(kH)};
  options.hidden = true;
  options.vsync = false;
  // The companion lists no fonts of its own, so its glyphs depend on the main window's context.
  options.context.share_fonts_with = main_window->context();
  auto companion = NativeWindow::open(std::move(options));
  // gtest evaluates the streamed message only when the assertion fails, so error() is not called
  // on a success.
  ASSERT_TRUE(companion.has_value()) << message(companion.error());
  (*companion)->set_present(false);
  EXPECT_TRUE((*companion)
                  ->frame(
                      [](Context& ctx, Frame&) {
                        const Painter p = ctx.layer_painter(Layer::background);
                        p.rect_filled({{0, 0}, {240, 120}}, 0, kWhite);
                        (void)p.text({10, 40}, "和弦", {28.0f, FontFamily::proportional, {}, 400}, kBlack);
                      },
                      {0, 0, 0, 1}));
  const Probe probe{(*companion)->read_pixels(0, 0, kW, kH)};
  EXPECT_GT(probe.dark_pixels(10, 40, 80, 80), 40) << "CJK glyphs in the second window";
  // The main window still draws after the companion closes.
  companion->reset();
  // The shared fonts must survive the companion's end.
  EXPECT_TRUE(main_window->frame([](Context&, Frame&) {}, {0, 0, 0, 1}));
}

// Runs the app loop twice: the first run writes a persisted and a temporary
// entry and closes; the second finds only the persisted one.
class CountingApp : public App {
 public:
  // The step runs once per frame, before the frame count is checked, so each run calls it twice.
  explicit CountingApp(std::function<void(Context&)> step) : step_(std::move(step)) {}
  void ui(Context& ctx, Frame& frame) override {
    step_(ctx);
    ctx.request_repaint();  // or the loop would wait for input that never comes
    if (++frames_ == 2) frame.close();
  }
  void on_exit() override { exited = true; }
  // Static because run_native is handed ownership of the app, leaving the test no object to ask
  // afterwards. Nothing resets it, so only the check after the first run tells anything.
  static inline bool exited = false;

 private:
  std::function<void(Context&)> step_;
  int frames_ = 0;
};

TEST(NativeWindow, TheLoopSavesUiMemoryAtExitUnderTheDataFolder) {
  [[maybe_unused]] const DriverLeaksIgnored ignored;
  const auto home = std::filesystem::temp_directory_path() / "qz-window-native-data";
  // The folder name is fixed, so entries left by an earlier run must go before the first start.
  std::filesystem::remove_all(home);
  // Must be set before the first run, and stay the same for the second, which looks for the first
  // one's file.
  setenv("XDG_DATA_HOME", home.c_str(), 1);
  const Id selection = Id::make("ivask.language.selection");
  const Id scratch = Id::make("scratch");
  NativeOptions options;
  options.inner_size = {64, 48};
  options.hidden = true;
  options.vsync = false;
  options.app_id = "quen-zarvo-test";
  auto first = run_native(options, [&](const ContextRef&) -> Result<std::unique_ptr<App>, std::string> {
    return std::make_unique<CountingApp>([&](Context& ctx) {
      ctx.memory_write([&](Memory& m) {
        m.insert_persisted(selection, std::string("ja"));
        m.insert_temp(scratch, 1.5);
      });
    });
  });
  // Only the first run may skip: once a window has opened, a second run that cannot start is a
  // failure.
  if (!first && message(first.error()).starts_with("cannot start the video system"))
    GTEST_SKIP() << message(first.error());
  ASSERT_TRUE(first.has_value()) << message(first.error());
  EXPECT_TRUE(CountingApp::exited);
  std::optional<std::string> read_back;
  std::optional<double> scratch_back;
  auto second = run_native(options, [&](const ContextRef&) -> Result<std::unique_ptr<App>, std::string> {
    return std::make_unique<CountingApp>([&](Context& ctx) {
      read_back = ctx.memory_write([&](Memory& m) { return m.get_persisted<std::string>(selection); });
      scratch_back = ctx.memory_read([&](const Memory& m) { return m.get_temp<double>(scratch); });
    });
  });
  ASSERT_TRUE(second.has_value()) << message(second.error());
  EXPECT_EQ(read_back, "ja");
  // Empty would also be the result if the step had never run; the "ja" read back above shows that
  // it did.
  EXPECT_FALSE(scratch_back.has_value());
  EXPECT_TRUE(std::filesystem::exists(home / "quen-zarvo-test" / "ui-memory.json"));
  // When the factory fails there is no app to run, and its message must reach the caller
  // unchanged.
  auto failing = run_native(options, [](const ContextRef&) -> Result<std::unique_ptr<App>, std::string> {
    return std::unexpected(std::string("Player session could not start"));
  });
  ASSERT_FALSE(failing.has_value());
  EXPECT_EQ(message(failing.error()), "Player session could not start");
  std::filesystem::remove_all(home);
  unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace qz::window
