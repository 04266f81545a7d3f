/*
 * Carries out the file commands on a job's thread. spawn_job refuses other actions, packs its
 * arguments into a JobInput and starts run_job, which asks the dialog and then either reads the
 * chosen file or saves to it. A save fills a temporary file through write_content and calls
 * persist only once that has succeeded. Failures travel as text in the Result, while a cancelled
 * dialog is an ordinary result.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/dialogs/dialogs.hpp"
#include "player-kit/performance_file/atomic_save.hpp"
#include "player-kit/performance_file/float_wav.hpp"
#include "player-kit/performance_file/job.hpp"
#include "player-kit/performance_file/take_render.hpp"

namespace qz::player_kit::performance_file {
namespace {

std::string errno_text(int code) { return std::generic_category().message(code); }

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Closes the descriptor it holds.
struct OpenFile {
  int fd = -1;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

Result<JobResult, std::string> open_performance(const std::filesystem::path& path,
                                                const player::ChartRequest& request) {
  // Not blocking on open: a named pipe is refused below instead of waiting
  // for a writer.
  OpenFile file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (file.fd < 0) return std::unexpected(errno_text(errno));
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) return std::unexpected(errno_text(errno));
  if (!S_ISREG(info.st_mode)) return std::unexpected(std::string(kInvalidPerformanceFile));
  // Room for what the file holds and one byte more, which shows a file that
  // grew since fstat; the buffer grows only while the file keeps going, and
  // never past the limit that proves a file too large.
  constexpr std::size_t kFirstChunk = 4096;
  const std::size_t stated = info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
  std::string bytes;
  // A 10-byte file gets 4096 bytes of room and a 4096-byte file 4097, if the limit allows, so the
  // end of the file is found without growing the buffer. std::clamp needs kMaxOpenBytes to be no
  // less than kFirstChunk.
  bytes.resize(std::clamp(stated + 1, kFirstChunk, kMaxOpenBytes));
  std::size_t got = 0;
  while (true) {
    // A full buffer must grow before the next read, since a read of zero bytes returns 0 and would
    // pass for the end of the file. At kMaxOpenBytes the loop stops instead.
    if (got == bytes.size()) {
      if (bytes.size() == kMaxOpenBytes) break;
      bytes.resize(std::min(kMaxOpenBytes, bytes.size() * 2));
    }
    // May deliver fewer bytes than asked, so `got` marks where the next read continues; a call
    // interrupted by a signal is simply repeated.
    const ssize_t n = ::read(file.fd, bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_text(errno));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  // Cuts off the zero fill that resize added, so the parser sees just what was read. The exchange
  // leaves -1 in the holder, which keeps its destructor from closing the same descriptor number
  // again.
  bytes.resize(got);
  ::close(std::exchange(file.fd, -1));

  auto read = player::PerformanceFile::read(bytes, request);
  if (!read) return std::unexpected(std::move(read.error()));
  return JobResult::open(OpenedRecord{std::move(read->document), std::move(read->insert)});
}

// Can be used once per input, since a save moves the record out of it and a WAV export the
// factory.
Result<void, std::string> write_content(ActionCode code, atomic_save::TempFile& temp, JobInput& input) {
  const auto written = [](Result<void, std::error_code> w) -> Result<void, std::string> {
    if (!w) return std::unexpected(atomic_save::message(w.error()));
    return {};
  };
  if (code == ActionCode::SaveFile) {
    const player::PerformanceFile file{std::move(input.record.document), std::move(input.record.insert)};
    auto bytes = player::PerformanceFile::write(file, input.request);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return written(temp.write_all(as_bytes(*bytes)));
  }
  if (code == ActionCode::ExportMidi) {
    if (!input.prepared) return std::unexpected(std::string(kNoTake));
    auto bytes = input.prepared->write_midi(input.display_name);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return written(temp.write_all(*bytes));
  }
  // Export WAV.
  BufferedWriter out(temp.fd(), kFileBufferBytes);
  if (!input.prepared) return std::unexpected(std::string(kNoTake));
  const player::Document& document = input.record.document;
  auto rendered = render_take_wav(out, *input.prepared, kExportSampleRate, document.level, document.active(),
                                  std::move(input.factory));
  if (!rendered) return std::unexpected(std::move(rendered.error()));
  // Bytes still buffered must reach the temporary file before run_job persists it, and an error in
  // writing them has to fail the export.
  return out.flush();
}

}  // namespace

// The empty return also serves both callers as the test for an action that is no file command.
std::optional<std::string_view> file_type(ActionCode code) noexcept {
  if (code == ActionCode::OpenFile || code == ActionCode::SaveFile) return "zarvo";
  if (code == ActionCode::ExportWav) return "wav";
  if (code == ActionCode::ExportMidi) return "mid";
  return std::nullopt;
}

// With type wav, /a/take becomes /a/take.wav and the flag is false, while /a/take.v2 is kept and
// the flag is true. Only the last component counts, so the dot in /my.takes/one does not prevent
// the completion.
SaveTarget save_target(const std::filesystem::path& chosen, std::string_view type) {
  const std::string last = chosen.filename().string();
  if (last.find('.') != std::string::npos && last != "..") return {chosen, true};
  std::string completed = chosen.string();
  completed += '.';
  completed += type;
  return {std::filesystem::path(std::move(completed)), false};
}

Result<JobResult, std::string> run_job(JobInput input) {
  const ActionCode code = input.action.code;
  const auto type = file_type(code);
  if (!type) return std::unexpected(std::string("Not a file command"));

  dialogs::FileDialog dialog;
  dialog.kind = code == ActionCode::OpenFile ? dialogs::DialogKind::pick_file : dialogs::DialogKind::save_file;
  dialog.title = input.display_name;
  dialog.filter = {std::string(*type), std::string(*type)};
  if (code != ActionCode::OpenFile) dialog.default_name = input.display_name + "." + std::string(*type);
  auto chosen = dialogs::show(dialog);
  // The outer error means the dialog itself failed; an empty inner value means it was cancelled.
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  if (!*chosen) return JobResult::of(ResultKind::cancelled);

  if (code == ActionCode::OpenFile) return open_performance(**chosen, input.request);

  const SaveTarget target = save_target(**chosen, *type);
  auto temp = atomic_save::create_temp(target.path, target.replace);
  if (!temp) return std::unexpected(atomic_save::message(temp.error()));
  // Every failure from here drops `temp`, which deletes it.
  if (auto w = write_content(code, *temp, input); !w) return std::unexpected(std::move(w.error()));
  if (auto p = atomic_save::persist(std::move(*temp)); !p) return std::unexpected(atomic_save::message(p.error()));
  return JobResult::of(ResultKind::written);
}

Result<JobHandle, std::string> spawn_job(const PanelAction& action, std::string display_name,
                                         const player::ChartRequest& request, PerformanceRecord record,
                                         player::SharedScore prepared, std::optional<OfflineInsertFactory> factory,
                                         std::shared_ptr<player::RepaintNotifier> notifier) {
  // Checked here as well as in run_job, so the caller gets the refusal directly and no thread is
  // started.
  if (!file_type(action.code)) return std::unexpected(std::string("Not a file command"));
  JobInput input{action, std::move(display_name), request, std::move(record), std::move(prepared), std::move(factory)};
  // Mutable because the body moves the input out of its own closure, which makes it good for one
  // call only.
  return start_job_thread([input = std::move(input)]() mutable { return run_job(std::move(input)); },
                          std::move(notifier));
}

}  // namespace qz::player_kit::performance_file
