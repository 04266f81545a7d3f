#include "app/entry/entry.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

namespace qz::app {
namespace {

struct Ran {
  int code;
  std::string out;
  std::string err;
};

Ran run_in_process(std::vector<std::string> args) {
  args.insert(args.begin(), "quen-zarvo");
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const int code = run(AppIdentity::program(), args);
  std::string out = ::testing::internal::GetCapturedStdout();
  return {code, std::move(out), ::testing::internal::GetCapturedStderr()};
}

constexpr std::string_view kHelp =
    "Quen Zarvo\ncom.velmorsoftware.quen-zarvo [--help | --acceptance-smoke --output-dir <directory>]\n";

TEST(ProgramEntry, HelpPrintsTheNameAndTheUsage) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, std::vector<std::string>{"-h"},
                                               std::vector<std::string>{"--help", "--acceptance-smoke", "x"}}) {
    const Ran r = run_in_process(args);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, kHelp);
    EXPECT_EQ(r.err, "");
  }
}

TEST(ProgramEntry, AnythingElseExitsTwoSilently) {
  const std::vector<std::string> firsts = {
      "--HELP",         "-H",  "--help=1",      "--acceptance-smoke=x", "--acceptance",
      "help",           "",    "--vst3-probex", "--VST3-PRESETS",       "\xff\xfe",
      "--he\xc3\xa9lp", "-h ",
  };
  for (const std::string& first : firsts) {
    const Ran r = run_in_process({first, "/bundle.vst3", "/module.so"});
    EXPECT_EQ(r.code, 2) << first;
    EXPECT_EQ(r.out, "") << first;
    EXPECT_EQ(r.err, "") << first;
  }
  // Only the first argument counts: a valid one later does not help.
  EXPECT_EQ(run_in_process({"--bogus", "--help"}).code, 2);
  // The acceptance check's own argument errors.
  for (const std::vector<std::string>& rest :
       {std::vector<std::string>{"--acceptance-smoke"}, std::vector<std::string>{"--acceptance-smoke", "--output-dir"},
        std::vector<std::string>{"--acceptance-smoke", "--output-dir", ""},
        std::vector<std::string>{"--acceptance-smoke", "--output-dir", "d", "e"}}) {
    const Ran r = run_in_process(rest);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out + r.err, "");
  }
}

TEST(ProgramEntry, NoArgumentsOpensTheWindowAndReportsItsFailureOnOneLine) {
  // A video driver that does not exist: the window layer fails at once.
  const char* before = std::getenv("SDL_VIDEODRIVER");
  const std::string kept = before != nullptr ? before : "";
  ::setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
  const Ran r = run_in_process({});
  if (before != nullptr)
    ::setenv("SDL_VIDEODRIVER", kept.c_str(), 1);
  else
    ::unsetenv("SDL_VIDEODRIVER");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("Quen Zarvo \xE2\x80\x94 cannot start the video system: ")) << r.err;
  EXPECT_TRUE(r.err.ends_with("\n")) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

TEST(ProgramEntry, MainWindowOptions) {
  const window::NativeOptions o = main_window_options(AppIdentity::program(), icon_png());
  EXPECT_EQ(o.title, "Quen Zarvo");
  EXPECT_EQ(o.app_id, "com.velmorsoftware.quen-zarvo");
  EXPECT_EQ(o.inner_size.x, 1080);
  EXPECT_EQ(o.inner_size.y, 694);
  ASSERT_TRUE(o.min_inner_size.has_value());
  EXPECT_EQ(o.min_inner_size->x, 800);
  EXPECT_EQ(o.min_inner_size->y, 574);
  EXPECT_FALSE(o.decorated);
  // Everything else is the window layer's default.
  const window::NativeOptions defaults;
  EXPECT_EQ(o.resizable, defaults.resizable);
  EXPECT_EQ(o.maximized, defaults.maximized);
  EXPECT_EQ(o.hidden, defaults.hidden);
  EXPECT_EQ(o.vsync, defaults.vsync);
  EXPECT_FALSE(o.capture.has_value());
  // The icon is the product mark's PNG decoded to RGBA.
  ASSERT_TRUE(o.icon.has_value());
  EXPECT_EQ(o.icon->width, 256u);
  EXPECT_EQ(o.icon->height, 256u);
  EXPECT_EQ(o.icon->pixels.size(), 256u * 256u);
  // Bytes that are no PNG leave the window without an icon.
  const std::array<std::uint8_t, 4> junk{1, 2, 3, 4};
  EXPECT_FALSE(main_window_options(AppIdentity::program(), junk).icon.has_value());
}

// The built program, with a real argument vector.
Ran run_program(const std::string& args) {
  const std::string command = std::string(QZ_PROGRAM) + " " + args + " 2>/dev/null";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {-1, "", ""};
  std::string out;
  std::array<char, 256> buffer{};
  std::size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  const int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out, ""};
}

TEST(ProgramEntry, TheProgramAnswersFromItsCommandLine) {
  const Ran help = run_program("-h");
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.out, kHelp);
  const Ran odd = run_program("\"$(printf '\\377')\" --help");
  EXPECT_EQ(odd.code, 2);
  EXPECT_EQ(odd.out, "");
  // The probe child: a wrong argument count, then no reply pipe.
  EXPECT_EQ(run_program("--vst3-probe /a.vst3").code, 2);
  EXPECT_EQ(run_program("--vst3-probe /a.vst3 /a.so < /dev/null").code, 1);
}

TEST(ProgramEntry, TheProbeChildRepliesThroughThePipeOnItsStandardInput) {
  // The pipe to this test becomes the child's standard input; its standard
  // output goes nowhere.
  const std::string module = QZ_OWN_MODULE;
  const std::string bundle = std::filesystem::path(module).parent_path().parent_path().parent_path().string();
  const Ran reply = run_program("--vst3-probe /nowhere.vst3 /nowhere.so 0>&1 >/dev/null");
  EXPECT_TRUE(reply.out.starts_with(R"({"version":1,"result":{"Err":"failed to load VST3 library /nowhere.so: )"))
      << reply.out;
  const Ran own = run_program("--vst3-probe " + bundle + " " + module + " 0>&1 >/dev/null");
  EXPECT_TRUE(own.out.starts_with(R"({"version":1,"result":{"Ok":[{"uid":")")) << own.out;
}

// With no display at all the window branch says so on its one line; the
// other branches never look for one.
TEST(ProgramEntry, NoDisplayIsReportedAndHelpNeedsNone) {
  // Nothing but the program's line: no display library complains first
  // about a Wayland it was never told of.
  const std::string bare =
      "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u XDG_RUNTIME_DIR " + std::string(QZ_PROGRAM);
  const std::string command = bare + " 2>&1 >/dev/null";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string err;
  std::array<char, 256> buffer{};
  std::size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) err.append(buffer.data(), n);
  (void)::pclose(pipe);
  EXPECT_EQ(err, "Quen Zarvo \xE2\x80\x94 " + std::string(window::kNoDisplay) + "\n");
  EXPECT_EQ(std::system((bare + " >/dev/null 2>&1").c_str()) >> 8, 1);
  EXPECT_EQ(std::system((bare + " --help >/dev/null 2>&1").c_str()) >> 8, 0);
}

}  // namespace
}  // namespace qz::app
