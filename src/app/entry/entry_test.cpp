#include "app/entry/entry.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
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
      "--HELP", "-H", "--help=1", "--acceptance-smoke=x", "--acceptance", "help", "", "--vst3-probe",
      "--vst3-presets", "\xff\xfe", "--he\xc3\xa9lp", "-h ",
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

TEST(ProgramEntry, NoArgumentsReportsTheMissingWindowOnOneLine) {
  const Ran r = run_in_process({});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Quen Zarvo \xE2\x80\x94 The window is not part of this build\n");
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
  const Ran probe = run_program("--vst3-probe /a.vst3 /a.so");
  EXPECT_EQ(probe.code, 2);
}

}  // namespace
}  // namespace qz::app
