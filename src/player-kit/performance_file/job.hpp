#pragma once
// The background file jobs of the player: Open, Save, Export WAV and Export
// MIDI, each run on a thread of its own named "performance-file" so that the
// native dialog, the reading, the offline render and the writing never block
// the interface. A job owns everything it is given (a copy of the document
// and insert state, one reference to the prepared part) and reports one
// result over a channel that holds at most one message; the interface polls
// it without waiting, and a job whose interface has gone drops its message
// silently. Every file a job writes goes through the atomic save.
//
// The sender belongs to the job thread, the receiver to the interface
// thread; they share one slot under a lock that is held only to move a
// message in or out. Depends on player-core (documents, performance file,
// scores), platform/dialogs and platform/thread.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/result.hpp"
#include "player-core/parts/score.hpp"
#include "player-core/session/document/document.hpp"
#include "player-core/session/document/performance_file.hpp"
#include "player-core/session/repaint_notifier.hpp"
#include "player-kit/panel_action.hpp"
#include "player-kit/performance_file/insert_factory.hpp"

namespace qz::player_kit::performance_file {

inline constexpr std::string_view kThreadName = "performance-file";

enum class ResultKind : std::uint8_t { opened = 0, written = 1, cancelled = 2, failed = 3 };

// What an open job read: the document and its hosted insert, if any.
struct OpenedRecord {
  player::Document document;
  std::optional<player::InsertState> insert;
};

struct JobResult {
  ResultKind kind = ResultKind::failed;
  std::unique_ptr<OpenedRecord> opened;  // set for opened only

  static JobResult of(ResultKind kind) { return {kind, nullptr}; }
  static JobResult open(OpenedRecord record) {
    return {ResultKind::opened, std::make_unique<OpenedRecord>(std::move(record))};
  }
};

struct ResultSlot;

class ResultSender {
 public:
  explicit ResultSender(std::shared_ptr<ResultSlot> slot) : slot_(std::move(slot)) {}
  ResultSender(ResultSender&&) noexcept = default;
  ResultSender& operator=(ResultSender&&) noexcept = default;
  ~ResultSender();

  // False when the receiver has gone (the message is dropped) or a message
  // was already sent.
  [[nodiscard]] bool send(JobResult result);

 private:
  std::shared_ptr<ResultSlot> slot_;
};

class ResultReceiver {
 public:
  explicit ResultReceiver(std::shared_ptr<ResultSlot> slot) : slot_(std::move(slot)) {}
  ResultReceiver(ResultReceiver&&) noexcept = default;
  ResultReceiver& operator=(ResultReceiver&&) noexcept = default;
  ~ResultReceiver();

  // None while the job runs; its message once sent; failed when the sender
  // went without sending.
  [[nodiscard]] std::optional<JobResult> try_receive();

 private:
  std::shared_ptr<ResultSlot> slot_;
};

struct ResultChannel {
  ResultSender sender;
  ResultReceiver receiver;

  static ResultChannel make();
};

// The starter's side of a running job.
class JobHandle {
 public:
  JobHandle(ResultReceiver results, std::thread thread) : results_(std::move(results)), thread_(std::move(thread)) {}
  JobHandle(JobHandle&&) noexcept = default;
  JobHandle& operator=(JobHandle&& other) noexcept;
  // A job still running (a dialog open) is left to finish on its own: it
  // owns everything it uses and its message is then dropped.
  ~JobHandle();

  // The job's result once it is there; the thread is then joined (it only
  // has its repaint call left).
  [[nodiscard]] std::optional<JobResult> try_receive();

 private:
  ResultReceiver results_;
  std::thread thread_;
};

// The job body produces its result; a failure text becomes failed (the text
// is dropped).
using JobBody = std::move_only_function<Result<JobResult, std::string>()>;

// Starts a "performance-file" thread that runs the body, sends its result
// and, when sent, wakes the interface. The platform's text when no thread
// can be started.
[[nodiscard]] Result<JobHandle, std::string> start_job_thread(JobBody body,
                                                              std::shared_ptr<player::RepaintNotifier> notifier);

// What a job saves or exports: a copy of the document and the hosted
// insert's state, if any.
struct PerformanceRecord {
  player::Document document;
  std::optional<player::InsertState> insert;
};

inline constexpr std::string_view kInvalidPerformanceFile = "Invalid performance file";
inline constexpr std::string_view kNoTake = "No take";
// One byte more than the reader accepts, so that it refuses an over-long file.
inline constexpr std::size_t kMaxOpenBytes = player::kMaxPerformanceFileBytes + 1;
inline constexpr std::uint32_t kExportSampleRate = 48000;

// The file type (filter name and extension) of a file command: "zarvo",
// "wav" or "mid"; none for any other code.
std::optional<std::string_view> file_type(ActionCode code) noexcept;

// Where a save goes: the chosen path, with the file type appended when the
// name has no extension. Only a name that came with its extension may
// replace an existing file (the dialog has confirmed that).
struct SaveTarget {
  std::filesystem::path path;
  bool replace = false;
};
SaveTarget save_target(const std::filesystem::path& chosen, std::string_view type);

// Everything a job owns while it runs.
struct JobInput {
  PanelAction action;
  std::string display_name;
  player::ChartRequest request;
  PerformanceRecord record;
  player::SharedScore prepared;
  std::optional<OfflineInsertFactory> factory;
};

// The job's body on its thread: the dialog, then the open, save or export.
// Cancelled when the dialog closes without a choice; a failure text when any
// step fails (a failed save or export leaves its target as it was).
[[nodiscard]] Result<JobResult, std::string> run_job(JobInput input);

// Starts the file job of an Open, Save, Export WAV or Export MIDI action
// (codes 20 to 23) on its own thread. The job owns everything it is given;
// `display_name` titles its dialog and names the default file. The
// platform's text when the job cannot start.
[[nodiscard]] Result<JobHandle, std::string> spawn_job(const PanelAction& action, std::string display_name,
                                                       const player::ChartRequest& request, PerformanceRecord record,
                                                       player::SharedScore prepared,
                                                       std::optional<OfflineInsertFactory> factory,
                                                       std::shared_ptr<player::RepaintNotifier> notifier);

}  // namespace qz::player_kit::performance_file
