#pragma once
// The program's entry: builds the identity, lets the VST3 host claim the
// process for its child modes ("--vst3-probe", "--vst3-presets", whose own
// exit code is returned unchanged), reads the command line and runs what it
// asks for, turning the outcome into the exit code (0 success, 1 a
// failure of the window or of the acceptance check, 2 a command line it
// does not know, with nothing printed). Only the first argument is looked
// at, compared byte for byte: arguments that are not UTF-8 never match.
// Nothing here touches a window, graphics or audio before the arguments are
// read, so --help and the acceptance check run with neither a display nor a
// sound card; no argument opens the main window through the window layer,
// which creates the window object and runs the frame loop until the window
// closes. Main thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/state/identity.hpp"
#include "platform/window/native.hpp"

namespace qz::app {

inline constexpr std::string_view kApplicationId = "com.velmorsoftware.quen-zarvo";
inline constexpr std::string_view kUsage = "[--help | --acceptance-smoke --output-dir <directory>]";
inline constexpr std::string_view kAcceptanceFlag = "--acceptance-smoke";

// The main window's inner size and its least inner size (points).
inline constexpr window::Vec2 kMainWindowSize{1080, 694};
inline constexpr window::Vec2 kMainWindowMinSize{800, 574};

// Test hook, read only by the window branch and set only by the screenshot
// test: the path of a PAM file (RGB, premultiplied over black) that receives
// the framebuffer after a few frames, after which the window closes. Unset,
// the window runs as usual.
inline constexpr const char* kCaptureEnv = "QZ_TEST_WINDOW_CAPTURE";
inline constexpr std::uint32_t kCaptureAfterFrames = 6;

// The window icon's PNG, which is also the title bar's product mark.
[[nodiscard]] std::span<const std::uint8_t> icon_png();

// The main window's options: the window shell's description (title, no
// system decorations) with the application id, the sizes and the icon
// decoded to RGBA (none when it cannot be decoded).
[[nodiscard]] window::NativeOptions main_window_options(const AppIdentity& identity,
                                                        std::span<const std::uint8_t> icon);

// The process arguments, program path first.
[[nodiscard]] int run(const AppIdentity& identity, std::span<const std::string> args);

// The process entry.
[[nodiscard]] int main(int argc, const char* const* argv);

}  // namespace qz::app
