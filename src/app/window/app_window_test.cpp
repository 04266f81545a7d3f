// The window object end to end: the program's App in a real window on SDL's
// offscreen driver (Mesa's software OpenGL), its audio output on a private
// JACK server with the dummy back end, driven by scripted input the way a
// user would: type a chart, press Space, use the menus. The window body's
// checks need the main area; a build that does not draw it yet skips them.

#include "app/window/app_window.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/entry/entry.hpp"
#include "app/menus/menu_bar.hpp"
#include "app/state/actions.hpp"
#include "arranger-core/style/catalog.hpp"
#include "ivask-kit/i18n/language.hpp"
#include "audio-output/output/jack_server_test_support.hpp"
#include "audio-output/output/thread_test_support.hpp"
#include "platform/dialogs/dialogs.hpp"
#include "platform/window/native.hpp"
#include "platform/window/offscreen_testing.hpp"
#include "player-kit/performance_file/take_render.hpp"
#include "vst3-host-core/bundle/registry.hpp"
#include "vst3-host-core/com/com_object.hpp"
#include "vst3-host-core/runtime/plugin_insert.hpp"
#include "vst3-host-core/runtime/plugin_instance.hpp"
#include "vst3-host-core/slot/insert_backend.hpp"

namespace qz::app {
namespace {

namespace qw = ::qz::window;
using namespace std::chrono_literals;

// Keeps a frame as an 8-bit RGB PNG (the premultiplied colours over black).
bool write_png(const std::filesystem::path& path, const std::vector<qw::Color32>& px, std::uint32_t w,
               std::uint32_t h) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(p);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * 3);
  if (setjmp(png_jmpbuf(p))) {
    png_destroy_write_struct(&p, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(p, f);
  png_set_IHDR(p, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(p, info);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const qw::Color32 c = px[static_cast<std::size_t>(y) * w + x];
      row[3 * x] = c.r;
      row[3 * x + 1] = c.g;
      row[3 * x + 2] = c.b;
    }
    png_write_row(p, row.data());
  }
  png_write_end(p, info);
  png_destroy_write_struct(&p, &info);
  return std::fclose(f) == 0;
}
using window::testing::DriverLeaksIgnored;

class WindowApp : public ::testing::Test {
 protected:
  void SetUp() override {
    if (with_server_) {
      const auto started = server_.start(audio_output::test::unique_server_name("window"));
      if (started.outcome == audio_output::test::JackServer::Outcome::Refused) GTEST_SKIP() << started.text;
      ASSERT_EQ(started.outcome, audio_output::test::JackServer::Outcome::Running) << started.text;
    } else {
      const std::string cards = audio_output::test::read_all("/proc/asound/cards");
      if (cards.find('[') != std::string::npos) GTEST_SKIP() << "this machine has a sound card:\n" << cards;
      audio_output::test::use_jack_server(audio_output::test::unique_server_name("absent"));
    }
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
  }

  void TearDown() override {
    app_.reset();
    window_.reset();
    audio_output::output::wait_for_unjoined_threads();
    server_.stop();
  }

  // One frame of the window loop with `events` scripted in; false once the
  // window was asked to close.
  bool frame(std::vector<qw::InputEvent> events = {}) {
    window_->script(std::move(events));
    return window_->frame(
        [&](qw::Context& c, qw::Frame& f) {
          app_->logic(c, f);
          app_->ui(c, f);
          regions_ = f.hit_regions().value_or(std::vector<qw::HitRegion>{});
          moved_ = f.move_requested();
        },
        app_->clear_color());
  }
  void step(std::vector<qw::InputEvent> events = {}) { ASSERT_TRUE(frame(std::move(events))); }
  // Frames until `done` holds; false after about `limit`.
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      step();
      if (done()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  const qw::AccessNode* node(std::string_view label, std::optional<qw::Role> role = std::nullopt) const {
    const auto& nodes = window_->access().nodes;
    const auto it = std::find_if(nodes.begin(), nodes.end(), [&](const qw::AccessNode& n) {
      return n.label == label && (!role || n.role == *role);
    });
    return it == nodes.end() ? nullptr : &*it;
  }
  // A node whose label or text holds `part`.
  bool shows(std::string_view part) const {
    const auto& nodes = window_->access().nodes;
    return std::any_of(nodes.begin(), nodes.end(), [&](const qw::AccessNode& n) {
      return n.label.find(part) != std::string::npos || n.text.find(part) != std::string::npos;
    });
  }
  // The middle of the widget labelled `label` as the last frame laid it out.
  std::optional<qw::Vec2> centre(std::string_view label, std::optional<qw::Role> role = std::nullopt) const {
    const qw::AccessNode* n = node(label, role);
    if (n == nullptr) return std::nullopt;
    const auto r = window_->context()->read_response(n->id);
    if (!r) return std::nullopt;
    return r->rect.center();
  }
  // Moves to the widget and clicks it with the primary button.
  bool click(std::string_view label, std::optional<qw::Role> role = std::nullopt) {
    const auto at = centre(label, role);
    if (!at) return false;
    step({qw::PointerMoved{*at}});
    step({qw::PointerButtonEvent{*at, qw::PointerButton::primary, true, {}},
          qw::PointerButtonEvent{*at, qw::PointerButton::primary, false, {}}});
    step();
    return true;
  }
  // Rests the pointer on a submenu's row until its level shows.
  bool hover(std::string_view label) {
    const auto at = centre(label, qw::Role::menu);
    if (!at) return false;
    step({qw::PointerMoved{*at}});
    step({qw::PointerMoved{*at + qw::Vec2{1, 0}}});
    step();
    return true;
  }
  // A key pressed in one frame and let go in the next, as a hand does.
  void tap(qw::Key k, qw::Modifiers m = {}) {
    step({qw::KeyEvent{k, true, false, m}});
    step({qw::KeyEvent{k, false, false, {}}});
  }

  [[maybe_unused]] DriverLeaksIgnored ignored_;
  bool with_server_ = true;
  std::vector<qw::HitRegion> regions_;  // what the last frame gave the system's hit test
  bool moved_ = false;                  // the last frame handed a move to the system
  audio_output::test::JackServer server_;
  std::unique_ptr<qw::NativeWindow> window_;
  std::unique_ptr<App> app_;
};

TEST_F(WindowApp, OpensWithItsTitleBarAndAttachesTheOutput) {
  step();
  for (const char* label : {"velmor-window-titlebar", "Quen Zarvo",
                            "QZ\xE2\x80\x93"
                            "01",
                            "Close", "Minimize", "Maximize"})
    EXPECT_NE(node(label), nullptr) << label;
  EXPECT_TRUE(app_->product_mark().has_value());
  // The output starts on its own thread; the logic step attaches it.
  ASSERT_NE(app_->output(), nullptr);
  ASSERT_TRUE(run_until([&] { return app_->state().session.output().has_value(); })) << "the output never attached";
  EXPECT_TRUE(app_->output()->running());
  EXPECT_FALSE(app_->state().device_failed);
  // The frame is cleared to (12, 12, 12) at alpha 180, premultiplied.
  const std::array<float, 4> clear = app_->clear_color();
  EXPECT_FLOAT_EQ(clear[0], 8 / 255.0F);
  EXPECT_FLOAT_EQ(clear[3], 180 / 255.0F);
  EXPECT_EQ(app_->auto_save_interval(), 30.0);
}

// Closing the window drops the object, and with it the session's worker and
// the output's threads.
TEST_F(WindowApp, DroppingTheObjectEndsItsThreads) {
  ASSERT_TRUE(run_until([&] { return app_->state().session.output().has_value(); }));
  const std::multiset<std::string> running = audio_output::test::thread_names();
  for (const char* name : {"instrument-prep", "audio-core outp", "meter notificat"})
    EXPECT_GE(running.count(name), 1u) << name;
  app_.reset();
  audio_output::output::wait_for_unjoined_threads();
  for (const char* name : {"instrument-prep", "audio-core outp", "meter notificat", "instrument-out"})
    EXPECT_EQ(audio_output::test::threads_left(name), 0u) << name;
}

// The system moves the window from a press on the bar, except on the menu
// bar and the window buttons, which stay ordinary so that the UI sees the
// press (a drag there begins the move from the UI).
TEST_F(WindowApp, TheBarIsTheCaptionButItsMenusAndButtonsAreNot) {
  step();
  step();
  auto kind_at = [&](qw::Vec2 p) {
    for (auto it = regions_.rbegin(); it != regions_.rend(); ++it)
      if (it->rect.contains(p)) return it->kind;
    return qw::HitKind::normal;
  };
  const auto name = centre("Quen Zarvo", qw::Role::label);
  ASSERT_TRUE(name.has_value());
  EXPECT_EQ(kind_at(*name), qw::HitKind::caption);
  for (const char* label : {"Close", "Minimize"}) {
    const auto at = centre(label);
    ASSERT_TRUE(at.has_value()) << label;
    EXPECT_EQ(kind_at(*at), qw::HitKind::normal) << label;
  }
  if (const auto file = centre("File", qw::Role::menu)) {
    EXPECT_EQ(kind_at(*file), qw::HitKind::normal);
  }
  EXPECT_EQ(kind_at({540, 300}), qw::HitKind::normal);
  // A drag the UI sees on the bar (here between the menus and the presets
  // toggle) is handed to the system as a move.
  const qw::Vec2 gap{700, 22};
  step({qw::PointerMoved{gap}, qw::PointerButtonEvent{gap, qw::PointerButton::primary, true, {}}});
  EXPECT_FALSE(moved_);
  step({qw::PointerMoved{gap + qw::Vec2{30, 4}}});
  EXPECT_TRUE(moved_);
  step({qw::PointerButtonEvent{gap + qw::Vec2{30, 4}, qw::PointerButton::primary, false, {}}});
  EXPECT_FALSE(moved_);
}

TEST_F(WindowApp, TheCloseButtonClosesTheWindow) {
  step();
  const auto close = centre("Close");
  ASSERT_TRUE(close.has_value());
  step({qw::PointerMoved{*close}});
  EXPECT_FALSE(frame({qw::PointerButtonEvent{*close, qw::PointerButton::primary, true, {}},
                      qw::PointerButtonEvent{*close, qw::PointerButton::primary, false, {}}}));
}

TEST_F(WindowApp, ReconnectDropsTheRunningOutputBeforeTheNewOneStarts) {
  ASSERT_TRUE(run_until([&] { return app_->state().session.output().has_value(); }));
  const audio_output::OutputWorker* first = app_->output()->worker();
  ASSERT_NE(first, nullptr);
  app_->start_audio_output();
  ASSERT_NE(app_->output(), nullptr);
  EXPECT_EQ(app_->output()->worker(), nullptr);  // a new handle, still starting
  ASSERT_TRUE(run_until([&] { return app_->output()->running(); }));
  EXPECT_FALSE(app_->state().device_failed);
}

TEST_F(WindowApp, InsertActionsAnswerThatNoPlugInIsThere) {
  step();
  using player_kit::ActionCode;
  using player_kit::PanelAction;
  qw::Context& ctx = *window_->context();
  struct Case {
    PanelAction action;
    std::string_view label;  // the view's status label afterwards
  };
  // Open editor and the standard folders start a discovery there; no
  // companion plug-in is installed, so each answers that none is there.
  for (const std::uint8_t sub_code : {std::uint8_t{0}, std::uint8_t{5}}) {
    app_->view().set_status_label("vstError");
    app_->dispatch_insert_action(ctx, app_->output(), app_->state(),
                                 PanelAction::with_byte(ActionCode::PluginCommand, sub_code));
    EXPECT_EQ(app_->view().status_label(), "") << int{sub_code};
    ASSERT_TRUE(run_until([&] { return !app_->view().insert_host().discovery_pending(); }));
    EXPECT_EQ(app_->view().status_label(), "vstMissing") << int{sub_code};
  }
  const std::vector<Case> cases = {
      {PanelAction::with_byte(ActionCode::PluginCommand, 3), ""},  // bypass: nothing loaded
      {PanelAction::with_byte(ActionCode::PluginCommand, 4), ""},  // remove
      {PanelAction::with_byte(ActionCode::PluginCommand, 2), ""},  // a folder: no choice made
      {PanelAction::plain(ActionCode::Reconnect), ""},             // not an insert action
  };
  for (const Case& c : cases) {
    app_->view().set_status_label("vstError");
    app_->dispatch_insert_action(ctx, app_->output(), app_->state(), c.action);
    EXPECT_EQ(app_->view().status_label(), c.label) << int{c.action.byte()};
  }
}

// Save from the File menu: with the insert slot's status present the window
// object takes the action, asks the slot for its state (none) and starts the
// file job, which writes the performance where the dialog pointed.
TEST_F(WindowApp, SaveFromTheFileMenuPassesTheInsertSlotAndWritesTheFile) {
  step();
  step();
  if (node("Play") == nullptr) GTEST_SKIP() << "this build does not draw the window body";
  AppState& state = app_->state();
  ASSERT_TRUE(run_until([&] { return state.session.prepared() != nullptr && !state.session.status().preparing; }));
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("qz-window-save-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path target = dir / "take.zarvo";
  std::string title;
  const dialogs::ScopedDialogAnswer answer([&](const dialogs::FileDialog& d) -> dialogs::DialogAnswer {
    title = d.title;
    return std::optional<std::filesystem::path>(target);
  });
  ASSERT_TRUE(click("File", qw::Role::menu));
  ASSERT_TRUE(click("Save", qw::Role::menu_item)) << window_->access().to_json();
  ASSERT_TRUE(run_until([&] { return shows("Piano  \xC2\xB7  Saved"); })) << window_->access().to_json();
  EXPECT_EQ(title, "Quen Zarvo");
  std::error_code error;
  EXPECT_GT(std::filesystem::file_size(target, error), 0u) << error.message();
  EXPECT_TRUE(app_->view().status_label().empty());
  std::filesystem::remove_all(dir, error);
}

// The VST3 menu with the VST3 host behind the insert slot: a chosen bundle
// loads into the slot (the output gets its processor), bypass and removal
// follow the menu, a second bundle replaces the first, and a saved
// performance brings the plug-in's state back when it is opened again.
TEST_F(WindowApp, TheVst3MenuLoadsBypassesReplacesAndRemovesAPlugIn) {
  step();
  step();
  if (node("Play") == nullptr) GTEST_SKIP() << "this build does not draw the window body";
  AppState& state = app_->state();
  audio_output::InsertHost& host = app_->view().insert_host();
  host.attach_backend(vst3_host::make_insert_backend(vst3_host::ProbeSettings{QZ_PROGRAM, vst3_host::kProbeTimeout}));
  ASSERT_TRUE(run_until([&] { return state.session.prepared() != nullptr && !state.session.status().preparing; }));
  ASSERT_TRUE(run_until([&] { return app_->output() != nullptr && app_->output()->running(); }));
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("qz-window-vst3-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::path answer_path = QZ_GATE_BUNDLE;
  std::vector<dialogs::DialogKind> kinds;
  const dialogs::ScopedDialogAnswer answer([&](const dialogs::FileDialog& d) -> dialogs::DialogAnswer {
    kinds.push_back(d.kind);
    return std::optional<std::filesystem::path>(answer_path);
  });
  const auto from_menu = [&](std::string_view row) {
    return click("Settings", qw::Role::menu) && hover("VST3") && click(row, qw::Role::menu_item);
  };
  const auto loaded_name = [&] { return state.insert_status ? state.insert_status->loaded_name : std::string(); };

  // "Select VST3 bundle…" picks the bundle folder.
  ASSERT_TRUE(from_menu("Select VST3 bundle\u2026")) << window_->access().to_json();
  ASSERT_TRUE(run_until([&] { return host.loaded(); }, 30s)) << app_->view().status_label();
  EXPECT_EQ(kinds, std::vector{dialogs::DialogKind::pick_folder});
  step();
  EXPECT_EQ(loaded_name(), "Gate Tone");
  EXPECT_EQ(host.loaded_rate(), app_->output()->worker()->info().sample_rate);
  EXPECT_NE(app_->view().status_label(), "vstError");

  ASSERT_TRUE(from_menu("Bypass"));
  EXPECT_TRUE(host.bypassed());
  EXPECT_TRUE(state.insert_status->bypassed);

  // Saved with the insert: the file is the envelope with the plug-in's state.
  const player::InsertState kept = **host.insert_state();
  answer_path = dir / "with-insert.zarvo";
  ASSERT_TRUE(click("File", qw::Role::menu));
  ASSERT_TRUE(click("Save", qw::Role::menu_item));
  ASSERT_TRUE(run_until([&] { return shows("Saved"); })) << window_->access().to_json();
  const std::string bytes = audio_output::test::read_all(answer_path);
  EXPECT_TRUE(bytes.starts_with("{\"version\":2,\"performance\":")) << bytes.substr(0, 80);
  EXPECT_NE(bytes.find("\"uid\":\"" + kept.uid + "\""), std::string::npos);

  // "Choose VST3…" with our own bundle replaces the loaded plug-in.
  answer_path = QZ_OWN_BUNDLE;
  ASSERT_TRUE(from_menu("Choose VST3\u2026"));
  ASSERT_TRUE(run_until([&] { return host.loaded() && loaded_name() != "Gate Tone"; }, 30s))
      << app_->view().status_label();
  EXPECT_FALSE(host.bypassed());

  ASSERT_TRUE(from_menu("Unload plug-in"));
  EXPECT_FALSE(host.loaded());
  step();
  EXPECT_TRUE(loaded_name().empty());

  // Opening the saved performance keeps its state for the plug-in it names;
  // pointing at the bundle restores it there, bypass included.
  answer_path = dir / "with-insert.zarvo";
  ASSERT_TRUE(click("File", qw::Role::menu));
  ASSERT_TRUE(click("Open", qw::Role::menu_item));
  ASSERT_TRUE(run_until([&] { return host.saved().has_value(); })) << window_->access().to_json();
  EXPECT_EQ(*host.saved(), kept);
  answer_path = QZ_GATE_BUNDLE;
  ASSERT_TRUE(from_menu("Choose VST3\u2026"));
  ASSERT_TRUE(run_until([&] { return host.loaded(); }, 30s)) << app_->view().status_label();
  EXPECT_TRUE(host.bypassed());
  EXPECT_EQ(**host.insert_state(), kept);

  // Opened again while it is loaded: the same plug-in takes the file's state.
  answer_path = dir / "with-insert.zarvo";
  ASSERT_TRUE(from_menu("Bypass"));
  EXPECT_FALSE(host.bypassed());
  ASSERT_TRUE(click("File", qw::Role::menu));
  ASSERT_TRUE(click("Open", qw::Role::menu_item));
  ASSERT_TRUE(run_until([&] { return host.bypassed(); })) << window_->access().to_json();
  EXPECT_TRUE(host.loaded());
  EXPECT_FALSE(host.discovery_pending());
  EXPECT_EQ(**host.insert_state(), kept);
  std::error_code error;
  std::filesystem::remove_all(dir, error);
}

// The float samples of a float WAV file (its "data" chunk), interleaved.
std::vector<float> wav_samples(const std::string& bytes) {
  std::vector<float> out;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    std::uint32_t size = 0;
    std::memcpy(&size, bytes.data() + at + 4, 4);
    if (bytes.compare(at, 4, "data") == 0) {
      out.resize(std::min<std::size_t>(size, bytes.size() - at - 8) / 4);
      std::memcpy(out.data(), bytes.data() + at + 8, out.size() * 4);
      return out;
    }
    at += 8 + size + (size & 1U);
  }
  return out;
}

// A saved state of the gate plug-in (output = input x gain) with its gain
// edited to `gain`, as its editor would leave it.
player::InsertState gate_state(double gain) {
  vst3_host::ModuleRegistry registry;
  auto module = vst3_host::registry::shared_module_for(registry, QZ_GATE_BUNDLE);
  EXPECT_TRUE(module.has_value());
  auto classes = vst3_host::registry::class_records(**module, QZ_GATE_BUNDLE);
  EXPECT_TRUE(classes.has_value() && classes->size() == 1u);
  const vst3_host::FactoryClass cls = (*classes)[0];
  auto instance = vst3_host::PluginInstance::open(*module, cls, "Quen Zarvo", 48000.0, 512);
  EXPECT_TRUE(instance.has_value());
  void* controller = (*instance)->controller();
  const auto& table = vst3_host::com::table_of<vst3::IEditControllerTable>(controller);
  vst3::ParameterInfo info{};
  for (vst3::int32 i = 0; i < table.getParameterCount(controller); ++i)
    if (table.getParameterInfo(controller, i, &info) == vst3::kResultOk && std::u16string_view(info.title) == u"Gain")
      break;
  EXPECT_EQ(std::u16string_view(info.title), u"Gain");
  auto& handler = (*instance)->handler();
  auto insert = vst3_host::PluginInsert::create(std::move(*instance));
  EXPECT_EQ(handler.table->performEdit(&handler, info.id, gain), vst3::kResultOk);
  std::vector<float> left(64, 0.0F), right(64, 0.0F);
  player::PluginTransport transport;
  transport.sample_rate = 48000.0;
  EXPECT_EQ(insert->render_mix({}, transport, left, right, true), player::PluginRender::Processed);
  auto saved = vst3_host::save_state(*insert);
  EXPECT_TRUE(saved.has_value());
  return {saved->uid, cls.name, cls.vendor, false, saved->component_base64, saved->controller_base64};
}

// A WAV export with a plug-in in the slot runs a fresh instance of it over
// the offline render: the file is what the offline render with that
// plug-in's own processor writes, and it is the bypassed export run through
// the plug-in (here the gate at half gain).
TEST_F(WindowApp, AWavExportCarriesTheLoadedInsertAndABypassedOneDoesNot) {
  step();
  AppState& state = app_->state();
  audio_output::InsertHost& host = app_->view().insert_host();
  host.attach_backend(vst3_host::make_insert_backend(vst3_host::ProbeSettings{QZ_PROGRAM, vst3_host::kProbeTimeout}));
  ASSERT_TRUE(run_until([&] { return state.session.prepared() != nullptr && !state.session.status().preparing; }));
  // The state is kept for the gate plug-in, and restored when it is found.
  (void)host.select_plugin(state.request.role, gate_state(0.5), app_->output());
  ASSERT_TRUE(run_until([&] { return !host.discovery_pending(); }, 30s));
  ASSERT_EQ(host.begin_discovery(state.request.role, std::filesystem::path(QZ_GATE_BUNDLE), false),
            audio_output::InsertStatus::Ok);
  ASSERT_TRUE(run_until([&] { return host.loaded(); }, 30s)) << app_->view().status_label();
  ASSERT_TRUE(run_until([&] { return state.insert_status.has_value(); }));
  auto capture = host.capture_state();
  ASSERT_TRUE(capture.has_value() && capture->has_value());

  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("qz-window-wav-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::path target;
  const dialogs::ScopedDialogAnswer answer([&](const dialogs::FileDialog&) -> dialogs::DialogAnswer {
    return std::optional<std::filesystem::path>(target);
  });
  const auto export_to = [&](const std::string& name) {
    target = dir / name;
    state.status_key.reset();
    app_->dispatch_insert_action(*window_->context(), app_->output(), state,
                                 player_kit::PanelAction::plain(player_kit::ActionCode::ExportWav));
    EXPECT_TRUE(run_until([&] { return !state.file_job.has_value() && state.status_key.has_value(); }, 60s));
    EXPECT_EQ(state.status_key, std::optional<std::string_view>("saved")) << name;
    return audio_output::test::read_all(target);
  };
  // The offline render of the same part, written here with or without the
  // plug-in's own offline processor.
  const auto render_here = [&](const std::string& name, bool with_insert) {
    const auto record = file_job_record(state.document, player_kit::ActionCode::ExportWav, true, std::nullopt);
    std::optional<player_kit::performance_file::OfflineInsertFactory> factory;
    if (with_insert)
      factory.emplace(
          [taken = **capture](std::uint32_t rate) { return audio_output::InsertHost::instantiate(taken, rate); });
    const std::filesystem::path path = dir / name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    player_kit::BufferedWriter out(fd);
    const auto rendered = player_kit::render_take_wav(out, *state.session.prepared(), 48000, record.document.level,
                                                      record.document.active(), std::move(factory));
    EXPECT_TRUE(rendered.has_value()) << rendered.error();
    EXPECT_TRUE(out.flush().has_value());
    ::close(fd);
    return audio_output::test::read_all(path);
  };

  const std::string inserted = export_to("inserted.wav");
  ASSERT_TRUE(inserted.starts_with("RIFF"));
  // Compared as booleans: a failure would print megabytes of samples.
  EXPECT_TRUE(inserted == render_here("inserted-here.wav", true));
  host.toggle_bypass();
  const std::string bypassed = export_to("bypassed.wav");
  EXPECT_TRUE(bypassed == render_here("bypassed-here.wav", false));
  EXPECT_FALSE(inserted == bypassed);

  // The bypassed file run through a fresh instance of the plug-in, block by
  // block, gives the inserted file.
  const std::vector<float> with = wav_samples(inserted);
  const std::vector<float> without = wav_samples(bypassed);
  ASSERT_EQ(with.size(), without.size());
  ASSERT_GT(with.size(), 2048u);
  auto direct = audio_output::InsertHost::instantiate(**capture, 48000);
  ASSERT_TRUE(direct.has_value()) << direct.error();
  const auto events = std::make_unique<player::InsertEvents>();
  std::vector<float> left(player_kit::kRenderBlockFrames), right(player_kit::kRenderBlockFrames);
  double loudest = 0;
  for (std::size_t frame = 0; frame < without.size() / 2;) {
    const std::size_t n = std::min(left.size(), without.size() / 2 - frame);
    for (std::size_t i = 0; i < n; ++i) {
      left[i] = without[2 * (frame + i)];
      right[i] = without[2 * (frame + i) + 1];
    }
    ASSERT_TRUE((*direct)->process(*events, std::span(left).first(n), std::span(right).first(n)).has_value());
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t at = 2 * (frame + i);
      ASSERT_NEAR(left[i], with[at], 1e-6) << "frame " << frame + i;
      ASSERT_NEAR(right[i], with[at + 1], 1e-6) << "frame " << frame + i;
      loudest = std::max(loudest, static_cast<double>(std::fabs(without[at])));
    }
    frame += n;
  }
  EXPECT_GT(loudest, 0.01) << "the part was silent";
  std::error_code error;
  std::filesystem::remove_all(dir, error);
}

// No device at all: the window runs on, the device-failed flag is set and
// a reconnect tries again.
class WindowWithoutDevice : public WindowApp {
 protected:
  WindowWithoutDevice() { with_server_ = false; }
};

TEST_F(WindowWithoutDevice, RunsOnWithTheDeviceFailedAndReconnectRetries) {
  ASSERT_TRUE(run_until([&] { return app_->state().device_failed; })) << "the failed start was never taken";
  step();
  EXPECT_EQ(app_->output(), nullptr);
  const bool body = node("Play") != nullptr;
  if (body) {
    EXPECT_TRUE(shows("Audio unavailable  \xC2\xB7  Reconnect")) << window_->access().to_json();
  }
  EXPECT_EQ(app_->state().output_level->playing.load(), 0);
  EXPECT_NE(node("Close"), nullptr);  // the window is still drawn
  if (!body) {
    app_->start_audio_output();
  } else {
    // A click on the strip reconnects: code 24 restarts the output.
    const auto strip = centre("Audio unavailable  \xC2\xB7  Reconnect");
    ASSERT_TRUE(strip.has_value()) << window_->access().to_json();
    step({qw::PointerMoved{*strip}});
    step({qw::PointerButtonEvent{*strip, qw::PointerButton::primary, true, {}},
          qw::PointerButtonEvent{*strip, qw::PointerButton::primary, false, {}}});
  }
  EXPECT_NE(app_->output(), nullptr);
  EXPECT_FALSE(app_->state().device_failed);
  EXPECT_TRUE(run_until([&] { return app_->state().device_failed; }));
}

// Typing a chart and pressing Space prepares and plays it; the status strip,
// the start-stop button and the menus follow.
TEST_F(WindowApp, TypedChartPlaysAndTheMenusChangeStyleAndLanguage) {
  step();
  step();
  if (node("Chords") == nullptr || node("Play") == nullptr) GTEST_SKIP() << "this build does not draw the window body";
  AppState& state = app_->state();
  ASSERT_TRUE(run_until([&] { return state.session.output().has_value() && !state.session.status().preparing; }));
  EXPECT_TRUE(shows("Piano  \xC2\xB7  Ready")) << window_->access().to_json();

  // Into the chart editor: select all, type, Enter applies.
  ASSERT_TRUE(click("Chords"));
  step();
  tap(qw::Key::a, {.ctrl = true, .command = true});
  step({qw::TextEvent{"Dm7 | G7 | Cmaj7 | A7"}});
  step();
  EXPECT_EQ(state.player.chart_text, "Dm7 | G7 | Cmaj7 | A7");
  tap(qw::Key::enter);
  // While the new chart is in preparation the strip says so.
  if (state.session.status().preparing) {
    EXPECT_TRUE(shows("Piano  \xC2\xB7  Preparing")) << window_->access().to_json();
  }
  // Space with nothing focused starts (or waits for the preparation).
  tap(qw::Key::space);
  ASSERT_TRUE(run_until([&] { return state.output_level->playing.load() != 0; })) << window_->access().to_json();
  EXPECT_EQ(state.session.settings().chart, "Dm7 | G7 | Cmaj7 | A7");
  ASSERT_TRUE(run_until([&] { return shows("Piano  \xC2\xB7  Playing"); })) << window_->access().to_json();
  EXPECT_NE(node("Stop"), nullptr);
  // The output renders the part.
  ASSERT_TRUE(run_until([&] { return state.output_level->peak.load() > 0.01F; })) << "the output stayed silent";

  // Performance > Style > Pop > Pop Rock fixes the take's style.
  ASSERT_TRUE(click("Performance", qw::Role::menu));
  ASSERT_TRUE(hover("Style"));
  ASSERT_TRUE(hover("Pop"));
  ASSERT_TRUE(click("Pop Rock", qw::Role::menu_item)) << window_->access().to_json();
  ASSERT_TRUE(run_until([&] { return state.session.settings().style.has_value(); }));
  EXPECT_EQ(arranger::id(*state.session.settings().style), "pop-rock");

  // Settings > Language > Deutsch: the start-stop button speaks German.
  ASSERT_TRUE(click("Settings", qw::Role::menu));
  ASSERT_TRUE(hover("Language"));
  ASSERT_TRUE(click("Deutsch", qw::Role::menu_item)) << window_->access().to_json();
  ASSERT_TRUE(run_until([&] { return node("Stopp", qw::Role::button) != nullptr; })) << window_->access().to_json();
  EXPECT_EQ(node("Stop", qw::Role::button), nullptr);
  EXPECT_EQ(ivask::Language::active(*window_->context()), ivask::kGerman);
  // A click on it stops; it offers to start again.
  ASSERT_TRUE(click("Stopp", qw::Role::button));
  ASSERT_TRUE(run_until([&] { return node("Start", qw::Role::button) != nullptr; })) << window_->access().to_json();
  EXPECT_EQ(state.output_level->playing.load(), 0);
}

// Space toggles the transport on every press, each start audible and
// lasting, while no text field has the focus.
TEST_F(WindowApp, SpaceStartsAndStopsEveryTime) {
  step();
  step();
  if (node("Play") == nullptr) GTEST_SKIP() << "this build does not draw the window body";
  AppState& state = app_->state();
  ASSERT_TRUE(run_until([&] { return state.session.output().has_value() && !state.session.status().preparing; }));
  // A chart typed and applied first: the editor lets go of the keys with Enter.
  ASSERT_TRUE(click("Chords"));
  tap(qw::Key::a, {.ctrl = true, .command = true});
  step({qw::TextEvent{"C | F | G | C"}});
  tap(qw::Key::enter);
  ASSERT_TRUE(
      run_until([&] { return !state.session.status().preparing && state.player.take.chart == "C | F | G | C"; }));
  for (int press = 0; press < 6; ++press) {
    const bool start = press % 2 == 0;
    // As the display system sends it: the key, its text, and the release.
    step({qw::KeyEvent{qw::Key::space, true, false, {}}, qw::TextEvent{" "}});
    for (int i = 0; i < 3; ++i) step();
    step({qw::KeyEvent{qw::Key::space, false, false, {}}});
    ASSERT_TRUE(run_until([&] { return (state.output_level->playing.load() != 0) == start; })) << "press " << press;
    EXPECT_EQ(state.player.chart_text, "C | F | G | C") << "Space typed into the chart";
    if (!start) continue;
    ASSERT_TRUE(run_until([&] { return state.output_level->peak.load() > 0.01F; }))
        << "press " << press << " is silent";
    // Still playing a while later: nothing stops it behind the user's back.
    EXPECT_FALSE(run_until([&] { return state.output_level->playing.load() == 0; }, 800ms)) << "press " << press;
  }
}

// After a start and a stop with the button, Space keeps toggling the
// transport as a hand presses it (the key held a few frames, its text, the
// release), with the window drawing frames in between: every start sounds
// and keeps sounding until the next press, every stop silences.
TEST_F(WindowApp, SpaceAfterTheButtonStartsAndStopsEveryTimeAndEachStartLasts) {
  step();
  step();
  if (node("Play") == nullptr) GTEST_SKIP() << "this build does not draw the window body";
  AppState& state = app_->state();
  ASSERT_TRUE(run_until([&] { return state.session.output().has_value() && !state.session.status().preparing; }));
  auto playing = [&] { return state.output_level->playing.load() != 0; };
  auto sounding = [&] { return state.output_level->peak.load() > 0.01F; };
  ASSERT_TRUE(click("Play", qw::Role::button));
  ASSERT_TRUE(run_until(sounding)) << "the button's start is silent";
  ASSERT_TRUE(click("Stop", qw::Role::button));
  ASSERT_TRUE(run_until([&] { return !playing(); }));
  for (int press = 0; press < 6; ++press) {
    const bool start = press % 2 == 0;
    step({qw::KeyEvent{qw::Key::space, true, false, {}}, qw::TextEvent{" "}});
    for (int i = 0; i < 6; ++i) {
      step();
      std::this_thread::sleep_for(15ms);
    }
    step({qw::KeyEvent{qw::Key::space, false, false, {}}});
    ASSERT_TRUE(run_until([&] { return playing() == start; })) << "press " << press;
    if (start) {
      ASSERT_TRUE(run_until(sounding)) << "press " << press << " is silent";
      // Frames drawn for a while: the start neither stops nor falls silent.
      const auto begun = std::chrono::steady_clock::now();
      bool heard_late = false;
      while (std::chrono::steady_clock::now() < begun + 1500ms) {
        step();
        ASSERT_TRUE(playing()) << "press " << press << " stopped by itself";
        if (std::chrono::steady_clock::now() > begun + 1000ms && sounding()) heard_late = true;
        std::this_thread::sleep_for(10ms);
      }
      EXPECT_TRUE(heard_late) << "press " << press << " fell silent";
    } else {
      EXPECT_FALSE(run_until([&] { return playing(); }, 1500ms)) << "press " << press << " started by itself";
    }
  }
}

// Space held past the keyboard's repeat delay, as the display system sends
// it (the press, then repeated presses every 40 ms, the release): one start,
// which keeps sounding; the next hold stops, and the transport stays stopped.
TEST_F(WindowApp, AHeldSpaceStartsOrStopsOnceAndTheStartLasts) {
  step();
  step();
  if (node("Play") == nullptr) GTEST_SKIP() << "this build does not draw the window body";
  AppState& state = app_->state();
  ASSERT_TRUE(run_until([&] { return state.session.output().has_value() && !state.session.status().preparing; }));
  auto playing = [&] { return state.output_level->playing.load() != 0; };
  // The times the transport turned over while the key was held.
  auto hold_space = [&] {
    int turns = 0;
    bool was = playing();
    auto key_frame = [&](std::vector<qw::InputEvent> events) {
      step(std::move(events));
      if (playing() != was) ++turns;
      was = playing();
    };
    key_frame({qw::KeyEvent{qw::Key::space, true, false, {}}, qw::TextEvent{" "}});
    std::this_thread::sleep_for(300ms);
    for (int i = 0; i < 8; ++i) {
      key_frame({qw::KeyEvent{qw::Key::space, true, true, {}}, qw::TextEvent{" "}});
      std::this_thread::sleep_for(40ms);
    }
    key_frame({qw::KeyEvent{qw::Key::space, false, false, {}}});
    return turns;
  };
  EXPECT_EQ(hold_space(), 1);
  ASSERT_TRUE(run_until(playing)) << "the held Space did not start";
  ASSERT_TRUE(run_until([&] { return state.output_level->peak.load() > 0.01F; })) << "the start is silent";
  EXPECT_FALSE(run_until([&] { return !playing(); }, 1500ms)) << "the repeats stopped the start";
  EXPECT_EQ(hold_space(), 1);
  ASSERT_TRUE(run_until([&] { return !playing(); })) << "the held Space did not stop";
  EXPECT_FALSE(run_until(playing, 1000ms)) << "the repeats started again";
}

// A click on a control leaves the keyboard to the program: Space starts
// the transport instead of clicking the control again, and Ctrl+O opens.
TEST_F(WindowApp, AClickedControlLeavesSpaceAndTheShortcutsToTheProgram) {
  step();
  step();
  if (node("Play") == nullptr) GTEST_SKIP() << "this build does not draw the window body";
  AppState& state = app_->state();
  ASSERT_TRUE(run_until([&] { return state.session.output().has_value() && !state.session.status().preparing; }));
  ASSERT_TRUE(click("Compare takes", qw::Role::checkbox)) << window_->access().to_json();
  ASSERT_TRUE(run_until([&] { return state.player.selected_take == 1 && !state.session.status().preparing; }));
  tap(qw::Key::space);
  ASSERT_TRUE(run_until([&] { return state.output_level->playing.load() != 0; }));
  EXPECT_EQ(state.player.selected_take, 1) << "Space clicked the switch again";
  bool asked = false;
  const dialogs::ScopedDialogAnswer answer([&](const dialogs::FileDialog&) -> dialogs::DialogAnswer {
    asked = true;
    return std::optional<std::filesystem::path>();
  });
  tap(qw::Key::o, {.ctrl = true, .command = true});
  EXPECT_TRUE(run_until([&] { return asked; }, 5s)) << "Ctrl+O was ignored";
}

// The window in Japanese with the language menu open: every language's own
// name is drawn with glyphs of its script, and the frame is kept as a PNG
// in the build tree for a look.
TEST_F(WindowApp, InJapaneseTheLanguageMenuShowsEveryNameInItsScript) {
  step();
  step();
  if (node("Play") == nullptr) GTEST_SKIP() << "this build does not draw the window body";
  ASSERT_TRUE(click("Settings", qw::Role::menu));
  ASSERT_TRUE(hover("Language"));
  ASSERT_TRUE(click("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", qw::Role::menu_item)) << window_->access().to_json();
  ASSERT_TRUE(run_until([&] { return node("\xE8\xA8\xAD\xE5\xAE\x9A", qw::Role::menu) != nullptr; }))  // Settings
      << window_->access().to_json();
  EXPECT_EQ(ivask::Language::active(*window_->context()), ivask::kJapanese);
  ASSERT_TRUE(click("\xE8\xA8\xAD\xE5\xAE\x9A", qw::Role::menu));
  ASSERT_TRUE(hover("\xE8\xA8\x80\xE8\xAA\x9E"));  // Language
  step();
  for (std::string_view name : kLanguageNames) {
    const qw::AccessNode* row = node(name, qw::Role::menu_item);
    ASSERT_NE(row, nullptr) << name << window_->access().to_json();
  }
  EXPECT_NE(node("\xE5\x86\x8D\xE7\x94\x9F", qw::Role::button), nullptr) << "the start button speaks Japanese";
  const auto [w, h] = window_->framebuffer_size();
  const std::vector<qw::Color32> px = window_->read_pixels(0, 0, w, h);
  const std::filesystem::path png = std::filesystem::path(QZ_SCREENSHOT_DIR) / "window-ja-language-menu.png";
  std::filesystem::create_directories(png.parent_path());
  EXPECT_TRUE(write_png(png, px, w, h)) << png;
}

}  // namespace
}  // namespace qz::app
