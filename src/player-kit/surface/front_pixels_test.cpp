// The whole instrument surface with its lower panel, drawn into a real
// window on SDL's offscreen driver with Mesa's software OpenGL, for every
// role, dark and light, stopped and playing a prepared take, the voice
// panels (the sound panel, the drums' kit mixer) and a selection of beats:
// each frame's pixels hash to a recorded value. The panels' colours and layout values are named and
// shared; renaming or moving them must leave every pixel as it was, and
// this is where that shows.
// A failure prints the hash it got; a change that means to alter the look
// records the new hashes. Needs no display; skips only when SDL's video
// system cannot start here.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

#include "ivask-kit/theme.hpp"
#include "ivask-studio-kit/studio_kit.hpp"
#include "ivask-studio-kit/typefaces.hpp"
#include "platform/window/native.hpp"
#include "platform/window/offscreen_testing.hpp"
#include "player-core/session/worker/arrange.hpp"
#include "player-kit/menus/presets_toggle.hpp"
#include "player-kit/menus/style_menu.hpp"
#include "player-kit/panel/mixer/mixer.hpp"
#include "player-kit/panel/sound/sound_panel.hpp"
#include "player-kit/surface/front.hpp"

namespace qz::player_kit {
namespace {

namespace fs = std::filesystem;
using window::testing::DriverLeaksIgnored;

constexpr std::uint32_t kW = 1000, kH = 700;

// FNV-1a over the pixels' bytes.
std::uint64_t hash_of(const std::vector<qw::Color32>& pixels) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (const qw::Color32 c : pixels)
    for (const std::uint8_t byte : {c.r, c.g, c.b, c.a}) h = (h ^ byte) * 0x100000001b3ULL;
  return h;
}

std::string hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(value));
  return text;
}

struct Look {
  player::InstrumentRole role;
  bool dark;
  bool playing;
  bool voice_panel;
  // Mesa's software renderer drew other pixels after Debian's update of it
  // (22.3.6-1+deb12u1 to +deb12u2): a look keeps the hash of each build it
  // was recorded on.
  std::uint64_t hash;
  std::uint64_t later_hash;
  bool selection = false;  // beats 3 to 6 selected
};

constexpr std::array<Look, 22> kLooks{{
    {player::InstrumentRole::keys, true, false, false, 0x46a811f01addcf16, 0xde513b67b0505031},
    {player::InstrumentRole::keys, true, true, false, 0x4d05bedce42b7eb0, 0x9b8eed78f0038299},
    {player::InstrumentRole::keys, false, false, false, 0x4e358fd3d8621077, 0x1bda22d3328103e8},
    {player::InstrumentRole::keys, false, true, false, 0x5c4bd01543a976f9, 0x22500d990d4b1ad4},
    {player::InstrumentRole::bass, true, false, false, 0x4409e6204bd3379c, 0x30b6411c2c1087ee},
    {player::InstrumentRole::bass, true, true, false, 0xce5aea757018e589, 0x7316d55b14420fc2},
    {player::InstrumentRole::bass, false, false, false, 0x8f7b1f153c7d3870, 0x510de1141f48803e},
    {player::InstrumentRole::bass, false, true, false, 0x86c236b1c9b169f1, 0x5c3f77bc44043846},
    {player::InstrumentRole::drums, true, false, false, 0x76a4c6aa3c8dd250, 0x28f81d94f0ba7f2f},
    {player::InstrumentRole::drums, true, true, false, 0x33e8c070239f1dfe, 0x51beb0174ece07f6},
    {player::InstrumentRole::drums, false, false, false, 0x920e193267d01a5e, 0xcfaff792d9862d53},
    {player::InstrumentRole::drums, false, true, false, 0x2248729b8de01f1c, 0xd44b471472468a66},
    {player::InstrumentRole::guitar, true, false, false, 0x917a9c5ee7921204, 0x55c64b8a6238a19b},
    {player::InstrumentRole::guitar, true, true, false, 0xfa5f5bd2a3cdb393, 0x8bc7467121aa9f20},
    {player::InstrumentRole::guitar, false, false, false, 0xa23186cf3a3fa146, 0xf661e260cb46f537},
    {player::InstrumentRole::guitar, false, true, false, 0x16ed554fbba23389, 0xf1fb0f186b1fad18},
    {player::InstrumentRole::keys, true, false, true, 0x6626f1133eb4a147, 0x133d7d56ee92eeb6},
    {player::InstrumentRole::guitar, false, true, true, 0x58fad04b55ee0d74, 0x686a3e578587e393},
    {player::InstrumentRole::drums, true, false, true, 0x7359dd0d795751f6, 0x2e3c1bf09bc0efa1},
    {player::InstrumentRole::drums, false, true, true, 0xf5d51896c8e8e755, 0xee51d471e8c44763},
    {player::InstrumentRole::keys, true, false, false, 0x0a749255e591d395, 0xfef2ae2fccc554ef, true},
    {player::InstrumentRole::guitar, false, true, false, 0x05189c7640d755eb, 0x047252217f319694, true},
}};

// The lower panel the program installs.
void lower_panel(qw::Ui& ui, const PanelContext& s, PlayerState& player, PanelAction& action) {
  mixer::show(ui, ui.max_rect(), s, player.take, action);
}

TEST(FrontPixels, EveryRoleAndThemeDrawsItsRecordedPixels) {
  [[maybe_unused]] const DriverLeaksIgnored ignored;
  // The sound panel lists the user's presets too: read an empty data home of
  // this test's own, so that the pixels do not depend on the machine.
  const fs::path home = fs::temp_directory_path() / ("qz_front_pixels_" + std::to_string(::getpid()));
  fs::remove_all(home);
  fs::create_directories(home);
  ::setenv("XDG_DATA_HOME", home.c_str(), 1);
  ::unsetenv("VELMOR_GUITAR_DATA");
  ::unsetenv("VELMOR_BASS_DATA");
  qw::NativeOptions options;
  options.title = "front-pixels";
  options.inner_size = {static_cast<float>(kW), static_cast<float>(kH)};
  options.hidden = true;
  options.vsync = false;
  options.decorated = false;
  options.app_id = "quen-zarvo-test";
  qw::FontDefinitions fonts = qw::system_fonts({}, {14.0f});
  ivask::studio_kit::install_typefaces(fonts);
  options.context.fonts = std::move(fonts);
  auto opened = qw::NativeWindow::open(std::move(options));
  if (!opened) {
    if (qw::message(opened.error()).starts_with("cannot start the video system"))
      GTEST_SKIP() << qw::message(opened.error());
    FAIL() << qw::message(opened.error());
  }
  auto& window = *opened;
  window->set_present(false);

  for (const Look& look : kLooks) {
    player::ChartRequest request = player::ChartRequest::program();
    request.role = look.role;
    PlayerState state = PlayerState::make(request);
    if (look.selection) state.range = {RangeSelection::kSelected, 2, 6};
    auto score = player::worker::arrange_take(state.take, request, 0);
    ASSERT_TRUE(score) << score.error();

    PanelContext surface;
    surface.request = request;
    surface.catalog = ivask::TextCatalog::make(player_text_tables(), ivask::kEnglish);
    surface.score = &*score;
    surface.dark = look.dark;
    surface.playing = look.playing;
    surface.play_position = look.playing ? 5.25 : 0.0;
    surface.status_key = look.playing ? "live" : "idle";
    auto draw = [&] {
      return window->frame(
          [&](qw::Context& ctx, qw::Frame&) {
            ivask::Theme::builtin(ctx, look.dark ? 1 : 0);
            sound::set_voice_panel(ctx, player::role_code(look.role), look.voice_panel);
            qw::central_panel(ctx, [&](qw::Ui& ui) { (void)show_instrument(ui, surface, state, lower_panel); });
          },
          {0, 0, 0, 1});
    };
    // The theme and the voice-panel flag take effect from the next frame,
    // which opens the panel.
    ASSERT_TRUE(draw());
    ASSERT_TRUE(draw());
    // The sound panel's program list is read on a worker: compared once read.
    const std::uint8_t role = player::role_code(look.role);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (sound::SharedCatalog c = sound::load_catalog(*window->context(), role);
         c && c->loading() && std::chrono::steady_clock::now() < deadline;
         c = sound::load_catalog(*window->context(), role)) {
      ASSERT_TRUE(draw());
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(draw());
    const std::vector<qw::Color32> pixels = window->read_pixels(0, 0, kW, kH);
    ASSERT_EQ(pixels.size(), std::size_t{kW} * kH);
    const std::uint64_t got = hash_of(pixels);
    EXPECT_TRUE(got == look.hash || got == look.later_hash)
        << hex(got) << " is neither " << hex(look.hash) << " nor " << hex(look.later_hash) << ": "
        << "role " << int{player::role_code(look.role)} << (look.dark ? " dark" : " light")
        << (look.playing ? " playing" : " stopped") << (look.voice_panel ? " voice panel" : "")
        << (look.selection ? " selection" : "");
  }
  // Ends the listings' workers before their folder goes.
  for (const std::uint8_t role : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{2}, std::uint8_t{3}})
    sound::drop_catalog(*window->context(), role);
  fs::remove_all(home);
}

}  // namespace
}  // namespace qz::player_kit
