#pragma once
// Probing a bundle in a child process: the program starts itself again in
// probe mode ("--vst3-probe", bundle path, module path), so that a module
// that crashes or hangs cannot take the scanning process with it. The
// child writes one JSON reply into the pipe it was given as its standard
// input; its standard output and error go to the null device, so nothing a
// module prints there can spoil the reply. The parent reads the pipe under
// the time limit and a size limit and kills a child that outstays either.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "platform/os/child_process.hpp"
#include "vst3-host-core/model/factory_class.hpp"
#include "vst3-host-core/model/host_error.hpp"

namespace qz::vst3_host {

inline constexpr std::size_t kMaxReplyBytes = 4194304;
inline constexpr std::size_t kReplyChunkBytes = 16384;
inline constexpr std::chrono::milliseconds kProbeTimeout{8000};
inline constexpr std::string_view kProbeFlag = "--vst3-probe";
inline constexpr std::string_view kPresetsFlag = "--vst3-presets";

struct ProbeSettings {
  std::string program_path;  // the program that runs the probe child
  std::chrono::milliseconds timeout = kProbeTimeout;
};

enum class ScanErrorKind : unsigned char {
  Host,
  LaunchFailed,
  Io,
  Exited,
  TimedOut,
  Cancelled,
  ReplyTooLarge,
  InvalidReply,
  FactoryInspectionFailed,
};

// The failure of one bundle's probe.
struct ScanError {
  ScanErrorKind kind = ScanErrorKind::Io;
  Vst3HostError host{};                 // Host
  std::string text;                     // the program path, the system's text or the reply's text
  std::string text2;                    // LaunchFailed: the system's text
  os::ChildExit exit{};                 // Exited
  std::chrono::milliseconds timeout{};  // TimedOut

  [[nodiscard]] std::string message() const;
};

// A child about to be started.
struct ChildCommand {
  std::string program;
  std::vector<std::string> args;  // after the program path
  os::ChildStreams streams;       // owned descriptors, closed by the command
  ChildCommand() = default;
  ChildCommand(const ChildCommand&) = delete;
  ChildCommand& operator=(const ChildCommand&) = delete;
  ~ChildCommand();
  void close_streams() noexcept;
};

// Kills and reaps a child that has not been seen to exit.
class ChildGuard {
 public:
  explicit ChildGuard(pid_t child) : child_(child) {}
  ChildGuard(const ChildGuard&) = delete;
  ChildGuard& operator=(const ChildGuard&) = delete;
  ~ChildGuard();
  [[nodiscard]] pid_t id() const { return child_; }
  void exited() { child_ = -1; }

 private:
  pid_t child_;
};

enum class PipeRead : unsigned char { nothing_more_now };

namespace probe {
[[nodiscard]] Result<std::vector<FactoryClass>, ScanError> probe_bundle(const ProbeSettings& settings,
                                                                        const std::string& bundle_path);
[[nodiscard]] Result<std::string, ScanError> run_child(const ProbeSettings& settings, ChildCommand& command);
[[nodiscard]] Result<std::string, ScanError> read_until_deadline(ChildGuard& child, int read_end,
                                                                 std::chrono::steady_clock::time_point start,
                                                                 std::chrono::milliseconds timeout);
[[nodiscard]] Result<PipeRead, ScanError> read_pipe(int read_end, std::string& reply);
// The reply pipe: its write end becomes the command's standard input; the
// read end is the caller's.
[[nodiscard]] Result<int, ScanError> attach_reply_pipe(ChildCommand& command);
[[nodiscard]] Result<os::ReadResult, ScanError> read_available(int read_end, std::span<char> buffer);
[[nodiscard]] Result<std::vector<FactoryClass>, ScanError> parse_reply(std::string_view reply,
                                                                       const std::string& bundle_path,
                                                                       const std::string& module_path);
}  // namespace probe

namespace child_mode {
// The exit code when the arguments (program path left out) ask for a child
// mode; nothing when the program should start normally.
[[nodiscard]] std::optional<int> run(std::span<const std::string> args);
// A private copy of standard input when it is a pipe.
[[nodiscard]] Result<int, Vst3HostError> open_reply_channel();
// The reply text of a probe result, replaced by the size-limit error when
// it is larger than the limit.
[[nodiscard]] std::string probe_reply(const Result<std::vector<FactoryClass>, Vst3HostError>& result,
                                      std::size_t limit = kMaxReplyBytes);
}  // namespace child_mode

}  // namespace qz::vst3_host
