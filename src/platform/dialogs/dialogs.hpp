#pragma once
// Native file dialogs. A dialog is shown by a dialog program of the desktop
// (zenity, else kdialog) run as a child process: the job threads that ask
// for dialogs are not the interface thread, and the toolkits behind native
// dialogs are not thread-safe, so the dialog lives in a process of its own.
// The program is started with posix_spawn and an argument array (no shell),
// its standard output carries the chosen path, and its exit status tells a
// choice from a closed dialog.
//
// Any thread may call these; a call blocks until the dialog closes. Tests
// install an answer in place of the dialog (`ScopedDialogAnswer`). Depends
// on `base` and POSIX.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace qz::dialogs {

inline constexpr std::string_view kNoDialogProgram = "No file dialog program found (install zenity or kdialog)";
// A path longer than this is no answer of a dialog.
inline constexpr std::size_t kMaxAnswerBytes = 65536;

// pick_folder chooses a folder (a VST3 bundle is one).
enum class DialogKind : std::uint8_t { pick_file, save_file, pick_folder };

// One filter: its name and the one extension it shows (without the dot).
struct FileFilter {
  std::string name;
  std::string extension;
};

struct FileDialog {
  DialogKind kind = DialogKind::pick_file;
  std::string title;
  FileFilter filter;
  std::string default_name;  // save dialogs; empty for none
};

// The chosen path, none when the dialog was closed without a choice, or a
// failure text.
using DialogAnswer = Result<std::optional<std::filesystem::path>, std::string>;

// Shows the dialog (or asks the installed test answer) and waits for it.
[[nodiscard]] DialogAnswer show(const FileDialog& dialog);

// The argument lists of the two dialog programs, the program's name first.
std::vector<std::string> zenity_arguments(const FileDialog& dialog);
std::vector<std::string> kdialog_arguments(const FileDialog& dialog);

// Runs one dialog program (found on PATH unless `arguments[0]` holds a
// slash) and reads its answer: exit status 0 with a path on standard output
// is a choice, status 1 or an empty answer is no choice, anything else a
// failure. None when the program is not there.
[[nodiscard]] std::optional<DialogAnswer> run_dialog_program(const std::vector<std::string>& arguments);

// Test seam: while one lives, `show` asks it instead of a dialog program
// (process-wide; the previous answer comes back when it ends).
class ScopedDialogAnswer {
 public:
  using Answer = std::function<DialogAnswer(const FileDialog&)>;
  explicit ScopedDialogAnswer(Answer answer);
  ~ScopedDialogAnswer();
  ScopedDialogAnswer(const ScopedDialogAnswer&) = delete;
  ScopedDialogAnswer& operator=(const ScopedDialogAnswer&) = delete;

 private:
  Answer previous_;
};

}  // namespace qz::dialogs
