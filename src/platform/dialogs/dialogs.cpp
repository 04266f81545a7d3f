/*
 * Shows a file dialog by running an external program and turning its output and exit status into
 * an answer. `show` first looks for an installed test answer, then builds the arguments for zenity
 * and, if that program is missing, for kdialog. `run_dialog_program` starts the child, reads its
 * output to the end, reaps it and only then interprets the result. The installed answer is the one
 * piece of shared state here, and `answer_lock` guards it.
 */
#include "platform/dialogs/dialogs.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <utility>

extern char** environ;

namespace qz::dialogs {
namespace {

std::mutex& answer_lock() {
  static std::mutex lock;
  return lock;
}

// Hold `answer_lock` while using the returned reference.
ScopedDialogAnswer::Answer& installed_answer() {
  static ScopedDialogAnswer::Answer answer;
  return answer;
}

std::string errno_text(int code) { return std::generic_category().message(code); }

// Owns the file actions of one spawn.
struct SpawnActions {
  posix_spawn_file_actions_t actions{};
  bool ready = false;
  // `ready` records whether the init succeeded, so that the destructor doesn't destroy an object
  // that was never set up.
  SpawnActions() { ready = posix_spawn_file_actions_init(&actions) == 0; }
  ~SpawnActions() {
    if (ready) posix_spawn_file_actions_destroy(&actions);
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
};

// Resetting to -1 makes a second call on the same variable harmless.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

std::vector<std::string> zenity_arguments(const FileDialog& dialog) {
  std::vector<std::string> args{"zenity",        "--file-selection",
                                "--title",       dialog.title,
                                "--file-filter", dialog.filter.name + " | *." + dialog.filter.extension};
  switch (dialog.kind) {
    case DialogKind::pick_file: break;
    case DialogKind::pick_folder: args.emplace_back("--directory"); break;
    case DialogKind::save_file:
      args.insert(args.end(), {"--save", "--confirm-overwrite"});
      if (!dialog.default_name.empty()) args.insert(args.end(), {"--filename", dialog.default_name});
      break;
  }
  return args;
}

// The filter puts the pattern before the name, the reverse of zenity's order: "*.wav|wav" here,
// "wav | *.wav" there.
std::vector<std::string> kdialog_arguments(const FileDialog& dialog) {
  std::vector<std::string> args{"kdialog", "--title", dialog.title};
  const std::string filter = "*." + dialog.filter.extension + "|" + dialog.filter.name;
  switch (dialog.kind) {
    case DialogKind::pick_file: args.insert(args.end(), {"--getopenfilename", ".", filter}); break;
    // kdialog's folder chooser takes no filter.
    case DialogKind::pick_folder: args.insert(args.end(), {"--getexistingdirectory", "."}); break;
    case DialogKind::save_file:
      args.insert(args.end(),
                  {"--getsavefilename", dialog.default_name.empty() ? std::string(".") : dialog.default_name, filter});
      break;
  }
  return args;
}

std::optional<DialogAnswer> run_dialog_program(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return DialogAnswer(std::unexpected(std::string(kNoDialogProgram)));
  // The spawn call wants mutable `char*`, so the strings are copied. `argv` points into `owned`,
  // which must stay unchanged until the child has started.
  std::vector<std::string> owned = arguments;
  std::vector<char*> argv;
  argv.reserve(owned.size() + 1);
  for (std::string& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::array<int, 2> pipe_fds{-1, -1};
  // Close-on-exec keeps both pipe ends out of other programs started meanwhile. The child's
  // standard output is made by dup2, which does not carry the flag over.
  if (::pipe2(pipe_fds.data(), O_CLOEXEC) != 0) return DialogAnswer(std::unexpected(errno_text(errno)));
  int read_end = pipe_fds[0];
  int write_end = pipe_fds[1];

  SpawnActions actions;
  // Holds the first error; later steps are skipped once it is set. The posix_spawn functions
  // return their error code and do not report through `errno`.
  int failed = actions.ready ? 0 : ENOMEM;
  if (failed == 0) failed = posix_spawn_file_actions_addopen(&actions.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (failed == 0) failed = posix_spawn_file_actions_adddup2(&actions.actions, write_end, STDOUT_FILENO);
  pid_t pid = -1;
  // posix_spawnp searches PATH itself; the arguments never pass a shell.
  if (failed == 0) failed = posix_spawnp(&pid, argv[0], &actions.actions, nullptr, argv.data(), environ);
  // The parent must drop its write end before reading; while it stayed open, `read` would never
  // report the end of the output.
  close_fd(write_end);
  if (failed != 0) {
    close_fd(read_end);
    // The empty optional means "no such program" and lets `show` try the next one.
    if (failed == ENOENT) return std::nullopt;
    return DialogAnswer(std::unexpected(errno_text(failed)));
  }

  std::string out;
  bool too_long = false;
  int read_error = 0;
  std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t got = ::read(read_end, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      read_error = errno;
      break;
    }
    if (got == 0) break;
    // With 65000 bytes held, a read of 4096 would make 69096 and is dropped. Later, smaller reads
    // may still be appended, but `too_long` keeps the text from being used.
    if (out.size() + static_cast<std::size_t>(got) > kMaxAnswerBytes) {
      too_long = true;  // keep draining so that the program can end
      continue;
    }
    out.append(buffer.data(), static_cast<std::size_t>(got));
  }
  close_fd(read_end);

  int status = 0;
  // The child is reaped even after a read error, so that it doesn't stay behind as a zombie.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return DialogAnswer(std::unexpected(errno_text(errno)));
  }
  if (read_error != 0) return DialogAnswer(std::unexpected(errno_text(read_error)));
  if (!WIFEXITED(status)) {
    return DialogAnswer(std::unexpected("The file dialog ended on signal " + std::to_string(WTERMSIG(status))));
  }
  const int code = WEXITSTATUS(status);
  // The exit status is judged before the output, so a closed dialog counts as no choice whatever
  // it printed.
  if (code == 1) return DialogAnswer(std::nullopt);
  if (code != 0) return DialogAnswer(std::unexpected("The file dialog failed with status " + std::to_string(code)));
  if (too_long) return DialogAnswer(std::unexpected(std::string("The file dialog's answer is too long")));
  // Removes one newline only, as a file name may itself end in one.
  if (!out.empty() && out.back() == '\n') out.pop_back();
  if (out.empty()) return DialogAnswer(std::nullopt);
  if (out.find('\0') != std::string::npos) {
    return DialogAnswer(std::unexpected(std::string("The file dialog's answer is not a path")));
  }
  return DialogAnswer(std::filesystem::path(out));
}

DialogAnswer show(const FileDialog& dialog) {
  ScopedDialogAnswer::Answer answer;
  {
    std::lock_guard guard(answer_lock());
    // Copied under the lock but called outside it, so an answer may itself call `show` without
    // deadlocking on the mutex.
    answer = installed_answer();
  }
  if (answer) return answer(dialog);
  // Only a missing zenity leads on to kdialog; a closed or failed dialog is returned as it is.
  if (auto zenity = run_dialog_program(zenity_arguments(dialog))) return std::move(*zenity);
  if (auto kdialog = run_dialog_program(kdialog_arguments(dialog))) return std::move(*kdialog);
  return std::unexpected(std::string(kNoDialogProgram));
}

ScopedDialogAnswer::ScopedDialogAnswer(Answer answer) {
  std::lock_guard guard(answer_lock());
  previous_ = std::exchange(installed_answer(), std::move(answer));
}

ScopedDialogAnswer::~ScopedDialogAnswer() {
  // Declared before the guard, so it is destroyed after the lock is released and the callable's
  // captured objects are not torn down under the lock. Nested instances must end in reverse order
  // for the right answer to come back.
  Answer dropped;
  std::lock_guard guard(answer_lock());
  dropped = std::exchange(installed_answer(), std::move(previous_));
}

}  // namespace qz::dialogs
