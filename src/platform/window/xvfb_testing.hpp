#pragma once
// For tests that need a real X display: an Xvfb server of the test's own,
// started before the first test and stopped after the last, so nothing
// depends on the caller's display. `ready()` is false when Xvfb is missing;
// such tests skip. Include it in one source of a test executable.

#include <gtest/gtest.h>
#include <poll.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace qz::window::testing {

class XvfbDisplay : public ::testing::Environment {
 public:
  void SetUp() override {
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb",         "-displayfd", fd.c_str(), "-screen", "0",
                          "1600x1000x24", "-nolisten",  "tcp",      nullptr};
    // The server writes nothing to the test's output (a server holding the
    // output open would keep the test's runner waiting after the test), and
    // ends with the test even when the test dies before its tear-down.
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(127);
      const int null = open("/dev/null", O_RDWR);
      if (null >= 0) {
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
      }
      close(fds[0]);
      execvp("Xvfb", const_cast<char**>(argv));
      _exit(127);
    }
    close(fds[1]);
    if (pid_ < 0) {
      pid_ = 0;
      close(fds[0]);
      return;
    }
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
