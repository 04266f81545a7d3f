#pragma once
// For tests that need a real X display: an Xvfb server of the test's own,
// started before the first test and stopped after the last, so nothing
// depends on the caller's display. `ready()` is false when Xvfb is missing;
// such tests skip. Include it in one source of a test executable.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

extern char** environ;

namespace qz::window::testing {

class XvfbDisplay : public ::testing::Environment {
 public:
  void SetUp() override {
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb",         "-displayfd", fd.c_str(), "-screen", "0",
                          "1600x1000x24", "-nolisten",  "tcp",      nullptr};
    if (posix_spawnp(&pid_, "Xvfb", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
      pid_ = 0;
      close(fds[0]);
      close(fds[1]);
      return;
    }
    close(fds[1]);
    // Xvfb writes its display number once it accepts connections.
    std::string number;
    char c = 0;
    pollfd p{fds[0], POLLIN, 0};
    while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    close(fds[0]);
    if (!number.empty()) setenv("DISPLAY", (":" + number).c_str(), 1);
    ready_ = !number.empty();
  }
  void TearDown() override {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  static bool ready() { return ready_; }

 private:
  pid_t pid_ = 0;
  static inline bool ready_ = false;
};

inline const auto* const kXvfb = ::testing::AddGlobalTestEnvironment(new XvfbDisplay);

}  // namespace qz::window::testing
