#pragma once
// Child processes started from an argument vector (posix_spawn, no shell),
// with chosen descriptors as their standard streams, and the pipe reads
// their parents need: a read that never blocks and a wait with poll.

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace qz::os {

// The operating system's text for an errno value.
[[nodiscard]] std::string system_error_text(int error);

// A pipe; both ends close on exec.
struct PipeEnds {
  int read = -1;
  int write = -1;
};
[[nodiscard]] Result<PipeEnds, std::string> make_pipe();
void close_descriptor(int& fd) noexcept;

// What the child's standard input, output and error are: a descriptor of
// the parent, or the null device when -1.
struct ChildStreams {
  int input = -1;
  int output = -1;
  int error = -1;
};

// Starts program with args (args[0] is the program's own name as the child
// sees it); returns the child's id or the system's text.
[[nodiscard]] Result<pid_t, std::string> spawn_child(const std::string& program, const std::vector<std::string>& args,
                                                     const ChildStreams& streams);

// How a child ended.
struct ChildExit {
  bool signalled = false;
  int code = 0;  // the exit code, or the signal number
};
// The child's end without waiting: nothing while it runs.
[[nodiscard]] Result<std::optional<ChildExit>, std::string> poll_child(pid_t child);
// Kills a running child and reaps it; errors are ignored.
void kill_and_reap(pid_t child) noexcept;

enum class ReadOutcome : unsigned char { data, would_block, end };
struct ReadResult {
  ReadOutcome outcome = ReadOutcome::would_block;
  std::size_t count = 0;
};
// Reads what the pipe holds now, at most size bytes, never blocking.
[[nodiscard]] Result<ReadResult, std::string> read_available(int fd, char* buffer, std::size_t size);
// Waits until fd is readable or has hung up, at most timeout_ms.
void wait_readable(int fd, int timeout_ms) noexcept;

}  // namespace qz::os
