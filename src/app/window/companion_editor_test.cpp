// The companion editor window end to end: the program's App in a real window
// on SDL's offscreen driver, our own plug-in loaded into the insert slot
// through the VST3 menu's command, its editor embedded through the frame
// surface and shown in the companion window. The window's pixels follow the
// plug-in's frames, a scripted click reaches the plug-in, and the companion
// closes and opens again cleanly (the plug-in's editor thread meets the UI
// thread, so ThreadSanitizer runs this too).

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/entry/entry.hpp"
#include "app/window/app_window.hpp"
#include "audio-output/output/jack_server_test_support.hpp"
#include "audio-output/output/thread_test_support.hpp"
#include "platform/dialogs/dialogs.hpp"
#include "platform/window/native.hpp"
#include "platform/window/offscreen_testing.hpp"
#include "player-kit/guest/companion_editor.hpp"
#include "vst3-host-core/editor/embedded.hpp"
#include "vst3-host-core/slot/insert_backend.hpp"

namespace qz::app {
namespace {

namespace qw = ::qz::window;
using namespace std::chrono_literals;
using player_kit::ActionCode;
using player_kit::PanelAction;

class CompanionEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto started = server_.start(audio_output::test::unique_server_name("companion"));
    if (started.outcome == audio_output::test::JackServer::Outcome::Refused) GTEST_SKIP() << started.text;
    ASSERT_EQ(started.outcome, audio_output::test::JackServer::Outcome::Running) << started.text;
    qw::NativeOptions options = main_window_options(AppIdentity::program(), icon_png());
    options.hidden = true;
    options.vsync = false;
    options.app_id = "quen-zarvo-test";
    auto opened = qw::NativeWindow::open(std::move(options));
    if (!opened) {
      if (qw::message(opened.error()).starts_with("cannot start the video system"))
        GTEST_SKIP() << qw::message(opened.error());
      FAIL() << qw::message(opened.error());
    }
    window_ = std::move(*opened);
    window_->set_present(false);
    auto app = App::create(AppIdentity::program(), icon_png(), *window_->context());
    ASSERT_TRUE(app.has_value()) << app.error();
    app_ = std::move(*app);
    app_->view().insert_host().attach_backend(
        vst3_host::make_insert_backend(vst3_host::ProbeSettings{QZ_PROGRAM, vst3_host::kProbeTimeout}));
  }

  void TearDown() override {
    app_.reset();
    window_.reset();
    audio_output::output::wait_for_unjoined_threads();
    server_.stop();
  }

  void step(std::vector<qw::InputEvent> events = {}) {
    window_->script(std::move(events));
    ASSERT_TRUE(window_->frame(
        [&](qw::Context& c, qw::Frame& f) {
          app_->logic(c, f);
          app_->ui(c, f);
        },
        app_->clear_color()));
  }
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      step();
      if (done()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  void click(qw::Vec2 at) {
    step({qw::PointerMoved{at}});
    step({qw::PointerButtonEvent{at, qw::PointerButton::primary, true, {}},
          qw::PointerButtonEvent{at, qw::PointerButton::primary, false, {}}});
    step();
  }

  audio_output::InsertHost& host() { return app_->view().insert_host(); }
  player_kit::CompanionEditorState& companion() { return app_->view().companion(); }
  vst3_host::editor::EmbeddedEditor* editor() {
    const auto link = host().embedded_editor();
    const auto* embedded = dynamic_cast<const vst3_host::EmbeddedInsertEditor*>(link.get());
    return embedded != nullptr ? &embedded->editor() : nullptr;
  }
  qw::Id window_id() const {
    return qw::Id::make("companion-editor").with(app_->view().insert_host().loaded_plugin()->name());
  }
  // Where the last frame drew the editor's view and the window's close control.
  std::optional<qw::Rect> view_rect() const {
    const auto r =
        window_->context()->read_response(window_id().with("content").with(player_kit::guest::kCompanionViewId));
    return r ? std::optional(r->rect) : std::nullopt;
  }
  std::optional<qw::Rect> close_rect() const {
    const auto r = window_->context()->read_response(window_id().with("close"));
    return r ? std::optional(r->rect) : std::nullopt;
  }
  // The mean colour of the window's pixels over `r` (opaque there).
  std::array<double, 3> window_mean(qw::Rect r) const {
    const auto x0 = static_cast<std::uint32_t>(std::ceil(r.min.x)), y0 = static_cast<std::uint32_t>(std::ceil(r.min.y));
    const auto w = static_cast<std::uint32_t>(std::floor(r.max.x)) - x0,
               h = static_cast<std::uint32_t>(std::floor(r.max.y)) - y0;
    const std::vector<qw::Color32> px = window_->read_pixels(x0, y0, w, h);
    std::array<double, 3> sum{};
    for (const qw::Color32 c : px) {
      sum[0] += c.r;
      sum[1] += c.g;
      sum[2] += c.b;
    }
    for (double& s : sum) s /= static_cast<double>(px.size());
    return sum;
  }
  // Opens the editor of the loaded plug-in with the VST3 menu's command and
  // waits until its first frame is shown.
  void open_editor() {
    app_->dispatch_insert_action(*window_->context(), app_->output(), app_->state(),
                                 PanelAction::with_byte(ActionCode::PluginCommand, 0));
    ASSERT_EQ(app_->view().status_label(), "");
    ASSERT_TRUE(run_until([&] { return companion().view.frame_texture.has_value(); })) << "no frame arrived";
  }

  audio_output::test::JackServer server_;
  [[maybe_unused]] window::testing::DriverLeaksIgnored ignored_;
  std::unique_ptr<qw::NativeWindow> window_;
  std::unique_ptr<App> app_;
};

TEST_F(CompanionEditor, ShowsThePlugInsFramesTakesItsClicksAndClosesAndOpensAgain) {
  step();
  // "Choose VST3…" with our bundle: found, loaded, and its editor opened.
  const dialogs::ScopedDialogAnswer answer([&](const dialogs::FileDialog&) -> dialogs::DialogAnswer {
    return std::optional<std::filesystem::path>(QZ_OWN_BUNDLE);
  });
  app_->dispatch_insert_action(*window_->context(), app_->output(), app_->state(),
                               PanelAction::with_byte(ActionCode::PluginCommand, 1));
  ASSERT_TRUE(run_until([&] { return host().loaded(); })) << app_->view().status_label();
  ASSERT_NE(editor(), nullptr) << "the plug-in's editor is not embedded";
  EXPECT_FALSE(host().editor_window_open());
  ASSERT_TRUE(run_until([&] { return companion().view.frame_texture.has_value(); })) << "no frame arrived";
  EXPECT_TRUE(companion().tracking);
  const std::string& name = host().loaded_plugin()->name();
  const qw::AccessNode* titled = nullptr;
  for (const qw::AccessNode& n : window_->access().nodes)
    if (n.role == qw::Role::window && n.label == name) titled = &n;
  EXPECT_NE(titled, nullptr) << "the companion is titled with the plug-in's name";
  const std::optional<qw::Rect> r = view_rect();
  ASSERT_TRUE(r.has_value());
  // The focus went to the editor's view when the companion first showed.
  EXPECT_FALSE(companion().focus_request);
  EXPECT_EQ(window_->context()->focused(), window_id().with("content").with(player_kit::guest::kCompanionViewId));

  // A frame the plug-in presents fills the view. The plug-in may present one
  // of its own in between; then the frame is presented again.
  vst3_host::editor::FrameSurfaceShared& shared = editor()->shared();
  const std::vector<std::uint8_t> magenta = [] {
    std::vector<std::uint8_t> px;
    for (int i = 0; i < 64 * 40; ++i) px.insert(px.end(), {200, 40, 160, 255});
    return px;
  }();
  bool shown = false;
  for (int attempt = 0; attempt < 50 && !shown; ++attempt) {
    vst3_host::editor::frame_surface::present_frame(&shared, magenta.data(), 64, 40);
    step();
    std::lock_guard lock(shared.frame_lock);
    shown = shared.frame_counter == companion().view.frame_number && shared.frame_width == 64;
  }
  ASSERT_TRUE(shown);
  const auto solid = window_mean(r->expand(-2));
  EXPECT_NEAR(solid[0], 200, 1);
  EXPECT_NEAR(solid[1], 40, 1);
  EXPECT_NEAR(solid[2], 160, 1);

  // A scripted click on the view reaches the plug-in: it takes the records
  // from its queue and draws its own frame again, which the view shows.
  const std::uint64_t before = companion().view.frame_number;
  click(r->center());
  ASSERT_TRUE(run_until([&] { return editor()->queued().empty() && companion().view.frame_number > before; }));
  // The plug-in may have drawn a newer frame since (a pressed key fades out),
  // which differs from the shown one by little on average.
  std::vector<std::uint8_t> own;
  std::uint32_t own_w = 0, own_h = 0;
  {
    std::lock_guard lock(shared.frame_lock);
    own = shared.pixels;
    own_w = shared.frame_width;
    own_h = shared.frame_height;
  }
  ASSERT_GT(own_w, 64u);
  std::array<double, 3> frame_mean{};
  for (std::size_t i = 0; i + 3 < own.size(); i += 4)
    for (std::size_t k = 0; k < 3; ++k) frame_mean[k] += own[i + k];
  for (double& m : frame_mean) m /= static_cast<double>(own_w) * own_h;
  const auto drawn = window_mean(*r);
  for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(drawn[k], frame_mean[k], 4.0) << "channel " << k;

  // Closed and opened again three times: each closing closes the plug-in's
  // editor, each opening starts from a fresh view with the focus request.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const std::optional<qw::Rect> close = close_rect();
    ASSERT_TRUE(close.has_value());
    click(close->center());
    EXPECT_EQ(host().embedded_editor(), nullptr);
    EXPECT_FALSE(companion().tracking);
    EXPECT_FALSE(companion().view.frame_texture.has_value());
    EXPECT_FALSE(close_rect().has_value()) << "the companion is still drawn";
    open_editor();
    EXPECT_TRUE(companion().tracking);
    EXPECT_FALSE(companion().focus_request);
  }
  // Unloading closes the open editor and the companion goes.
  EXPECT_EQ(host().unload(app_->output()), audio_output::InsertStatus::Ok);
  step();
  EXPECT_FALSE(companion().tracking);
  EXPECT_FALSE(companion().view.frame_texture.has_value());
}

// A plug-in without an editor of its own: neither the frame surface nor a
// window of its own opens, the label says so and no companion shows.
TEST_F(CompanionEditor, APlugInWithoutAnEditorAnswersThatTheWindowFailed) {
  step();
  ASSERT_EQ(host().begin_discovery(app_->state().request.role, std::filesystem::path(QZ_GATE_BUNDLE), false),
            audio_output::InsertStatus::Ok);
  ASSERT_TRUE(run_until([&] { return host().loaded(); })) << app_->view().status_label();
  app_->dispatch_insert_action(*window_->context(), app_->output(), app_->state(),
                               PanelAction::with_byte(ActionCode::PluginCommand, 0));
  EXPECT_EQ(app_->view().status_label(), "vstWindow");
  EXPECT_EQ(host().embedded_editor(), nullptr);
  EXPECT_FALSE(host().editor_window_open());
  step();
  EXPECT_FALSE(companion().tracking);
  EXPECT_TRUE(host().loaded());
}

}  // namespace
}  // namespace qz::app
