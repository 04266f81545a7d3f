#pragma once
// The background file jobs' results and the channel that carries the one
// result of a job from its "performance-file" thread to the interface. The
// channel holds at most one message; the interface polls it without waiting
// and a job whose interface has gone drops its message silently.
//
// The sender belongs to the job thread, the receiver to the interface
// thread; they share one slot under a lock that is held only to move a
// message in or out.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/result.hpp"
#include "player-core/hosting/insert_processing.hpp"
#include "player-core/parts/score.hpp"
#include "player-core/session/document/document.hpp"
#include "player-core/session/document/performance_file.hpp"
#include "player-core/session/repaint_notifier.hpp"
#include "player-kit/panel_action.hpp"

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

// The hosted plug-in's processor for the offline render of a WAV export,
// given the render's sample rate: a processor, none (render without the
// insert) or a failure text. Called once, on the job's thread.
using OfflineInsertFactory =
    std::move_only_function<Result<std::unique_ptr<player::InsertProcessing>, std::string>(std::uint32_t)>;

// What a job saves or exports: a copy of the document and the hosted
// insert's state, if any.
struct PerformanceRecord {
  player::Document document;
  std::optional<player::InsertState> insert;
};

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
