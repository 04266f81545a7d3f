#include "platform/os/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace qz::os {

std::string system_error_text(int error) {
  char buffer[256];
  return std::string(strerror_r(error, buffer, sizeof buffer));
}

Result<PipeEnds, std::string> make_pipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(system_error_text(errno));
  return PipeEnds{fds[0], fds[1]};
}

void close_descriptor(int& fd) noexcept {
  if (fd >= 0) close(fd);
  fd = -1;
}

Result<pid_t, std::string> spawn_child(const std::string& program, const std::vector<std::string>& args,
                                       const ChildStreams& streams) {
  posix_spawn_file_actions_t actions;
  if (const int e = posix_spawn_file_actions_init(&actions); e != 0) return std::unexpected(system_error_text(e));
  int status = 0;
  const int given[3] = {streams.input, streams.output, streams.error};
  for (int target = 0; target < 3 && status == 0; ++target) {
    // dup2 clears close-on-exec on the copy, also for a descriptor already
    // at its place.
    if (given[target] >= 0) {
      status = posix_spawn_file_actions_adddup2(&actions, given[target], target);
    } else {
      status = posix_spawn_file_actions_addopen(&actions, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0);
    }
  }
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t child = -1;
  if (status == 0) status = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (status != 0) return std::unexpected(system_error_text(status));
  return child;
}

Result<std::optional<ChildExit>, std::string> poll_child(pid_t child) {
  int status = 0;
  pid_t got = -1;
  do {
    got = waitpid(child, &status, WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return std::unexpected(system_error_text(errno));
  if (got == 0) return std::optional<ChildExit>{};
  if (WIFSIGNALED(status)) return std::optional<ChildExit>{ChildExit{true, WTERMSIG(status)}};
  return std::optional<ChildExit>{ChildExit{false, WEXITSTATUS(status)}};
}

void kill_and_reap(pid_t child) noexcept {
  kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
}

Result<ReadResult, std::string> read_available(int fd, char* buffer, std::size_t size) {
  pollfd p{fd, POLLIN, 0};
  int ready = 0;
  do {
    ready = poll(&p, 1, 0);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return std::unexpected(system_error_text(errno));
  if (ready == 0) return ReadResult{ReadOutcome::would_block, 0};
  for (;;) {
    const ssize_t n = read(fd, buffer, size);
    if (n > 0) return ReadResult{ReadOutcome::data, static_cast<std::size_t>(n)};
    if (n == 0) return ReadResult{ReadOutcome::end, 0};
    if (errno == EINTR) continue;
    if (errno == EAGAIN) return ReadResult{ReadOutcome::would_block, 0};
    return std::unexpected(system_error_text(errno));
  }
}

void wait_readable(int fd, int timeout_ms) noexcept {
  pollfd p{fd, POLLIN, 0};
  poll(&p, 1, timeout_ms);
}

}  // namespace qz::os
