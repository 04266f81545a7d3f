/*
 * Turns the process arguments into a branch and an exit code. main() copies argv into strings and
 * run() picks the branch: a child mode of the VST3 host, the main window, the acceptance check or
 * the help text. For the window, open_window() hands the window layer a set of options and a
 * creator, and the layer calls that creator back to build the App once its context exists.
 */
#include "app/entry/entry.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/proof/proof.hpp"
#include "app/window/app_window.hpp"
#include "ivask-kit/primitives/artwork.hpp"
#include "ivask-kit/primitives/print.hpp"
#include "ivask-kit/shell/window_shell.hpp"
#include "vst3-host-core/bundle/probe.hpp"

namespace qz::app {
namespace {

// Writes by length, so the view needs no terminating zero. The flush pushes the text out at once
// even when the stream is a buffered pipe.
void write_out(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// The one line of a window failure: name, an em dash, the error.
void report_window_failure(const AppIdentity& identity, std::string_view error) {
  std::string line(identity.display_name);
  line += " \xE2\x80\x94 ";
  line += error;
  line += '\n';
  write_out(stderr, line);
}

int open_window(const AppIdentity& identity) {
  const std::span<const std::uint8_t> icon = icon_png();
  window::NativeOptions options = main_window_options(identity, icon);
  // An empty variable counts the same as an unset one.
  if (const char* capture = std::getenv(kCaptureEnv); capture != nullptr && *capture != '\0')
    options.capture = window::FrameCapture{capture, kCaptureAfterFrames};
  // The creator owns its copies; the layer calls it once on the UI thread.
  const window::AppCreator creator =
      [identity, icon](const window::ContextRef& ctx) -> Result<std::unique_ptr<window::App>, std::string> {
    // The lambda's icon is a copied span, not copied bytes, so the PNG data has to outlive the
    // window run.
    auto app = App::create(identity, icon, *ctx);
    if (!app) return std::unexpected(std::move(app.error()));
    return std::unique_ptr<window::App>(std::move(*app));
  };
  const auto ran = window::run_native(std::move(options), creator);
  if (!ran) {
    report_window_failure(identity, window::message(ran.error()));
    return 1;
  }
  return 0;
}

}  // namespace

std::span<const std::uint8_t> icon_png() { return ivask::artwork::product_mark_png(); }

window::NativeOptions main_window_options(const AppIdentity& identity, std::span<const std::uint8_t> icon) {
  window::NativeOptions options = ivask::WindowShell::viewport_builder(std::string(identity.display_name));
  options.decorated = false;
  options.app_id = std::string(kApplicationId);
  options.inner_size = kMainWindowSize;
  options.min_inner_size = kMainWindowMinSize;
  options.context.fonts = look_fonts();
  // A PNG that fails to decode only leaves the icon unset; the window still opens.
  if (const auto decoded = ivask::PrintImage::from_png({0, 0, "window icon", icon})) options.icon = decoded->image();
  return options;
}

int run(const AppIdentity& identity, std::span<const std::string> args) {
  // subspan(1) on an empty span is undefined, so an empty list is passed on as it is and ends in
  // the window branch.
  const std::span<const std::string> rest = args.empty() ? args : args.subspan(1);
  // The VST3 host's child modes come before anything else.
  if (const auto child = vst3_host::child_mode::run(rest)) return *child;
  if (rest.empty()) return open_window(identity);
  const std::string& first = rest.front();
  // The flag itself is dropped too: {program, flag, "--output-dir", "d"} reaches the check as
  // {"--output-dir", "d"}.
  if (first == kAcceptanceFlag) return proof::run_from_args(identity, rest.subspan(1));
  if (first == "--help" || first == "-h") {
    std::string text(identity.display_name);
    text += '\n';
    text += kApplicationId;
    text += ' ';
    text += kUsage;
    text += '\n';
    write_out(stdout, text);
    return 0;
  }
  return 2;
}

int main(int argc, const char* const* argv) {
  std::vector<std::string> args;
  // A negative argc cast to size_t would ask for a huge reservation, hence the zero.
  args.reserve(argc > 0 ? static_cast<std::size_t>(argc) : 0U);
  // A null entry becomes an empty string, which keeps the later arguments at their positions.
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] != nullptr ? argv[i] : "");
  return run(AppIdentity::program(), args);
}

}  // namespace qz::app
