#pragma once
// The preparation worker: one "instrument-prepare" thread per session turns
// posted edits into prepared scores and, when an output is attached, into
// instruments, publishes both to the output's mailboxes (the instrument
// before the render state), leaves one result for the session to collect
// and wakes the interface through the repaint notifier.
//
// The session and the thread share one slot under one lock: posting replaces
// a waiting edit and drops an uncollected result, so a collected result
// always belongs to the newest edit. The lock is held only to move records,
// and while a result is settled and published, so that a newer edit cannot
// come between the check and the stored result. Lock order: the slot's lock,
// then a link's identity lock. The device thread takes neither.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "base/result.hpp"
#include "player-core/parts/score.hpp"
#include "player-core/session/document/document.hpp"
#include "player-core/session/repaint_notifier.hpp"
#include "player-core/session/worker/arrange.hpp"
#include "player-core/stream/renderer.hpp"

namespace qz::player {

// Error of the session operations: a short category and the sentence shown.
struct PlayerError {
  enum class Code : std::uint8_t { invalid_argument, worker_start };

  Code code = Code::invalid_argument;
  std::string message;

  friend bool operator==(const PlayerError&, const PlayerError&) = default;
};

inline std::string message(const PlayerError& error) { return error.message; }

// The category's text, for logs and reports.
constexpr std::string_view code_name(PlayerError::Code code) noexcept {
  switch (code) {
    case PlayerError::Code::invalid_argument: return "invalid_argument";
    case PlayerError::Code::worker_start: return "worker_start";
  }
  return "invalid_argument";
}

inline constexpr std::string_view kIncompatibleInstrument = "Incompatible instrument settings";
inline constexpr std::string_view kIncorrectPart = "Incorrect part for this instrument";
// Tries of a new take before it counts as unchanged.
inline constexpr std::size_t kNewTakeTries = 4;

namespace outcome {
struct Prepared {
  std::uint64_t generation = 0;
  std::uint64_t notes = 0;
  std::uint64_t elapsed_us = 0;
  friend bool operator==(const Prepared&, const Prepared&) = default;
};
struct Failed {
  std::string message;
  std::uint64_t generation = 0;
  friend bool operator==(const Failed&, const Failed&) = default;
};
struct Unchanged {
  std::uint64_t generation = 0;
  friend bool operator==(const Unchanged&, const Unchanged&) = default;
};
}  // namespace outcome

// One finished preparation.
using PreparationOutcome = std::variant<outcome::Prepared, outcome::Failed, outcome::Unchanged>;

struct PendingEdit {
  SharedSettings settings;
  std::optional<OutputLink> link;
  std::uint64_t generation = 0;
  SharedScore previous;
};

struct PreparationResult {
  SharedSettings settings;
  PreparationOutcome outcome;
  SharedScore score;
};

// The slot shared by a session and its worker thread.
struct WorkerShared {
  std::mutex lock;
  std::condition_variable wake;
  std::optional<PendingEdit> pending;
  std::optional<PreparationResult> result;
  bool stop = false;

  // Drops an uncollected result and a waiting edit, stores the edit and
  // wakes one waiter.
  void post(PendingEdit edit);
  [[nodiscard]] std::optional<PreparationResult> take_result();
};

class WorkerHandle {
 public:
  WorkerHandle(std::shared_ptr<WorkerShared> shared, std::thread thread)
      : shared_(std::move(shared)), thread_(std::move(thread)) {}
  WorkerHandle(const WorkerHandle&) = delete;
  WorkerHandle& operator=(const WorkerHandle&) = delete;
  ~WorkerHandle() { shutdown(); }

  WorkerShared& shared() const { return *shared_; }
  // Sets stop, wakes the thread and joins it; a second call does nothing.
  // An arrangement in progress is not interrupted: this waits for it.
  void shutdown();

 private:
  std::shared_ptr<WorkerShared> shared_;
  std::thread thread_;
};

namespace worker {

inline constexpr std::string_view kThreadName = "instrument-prepare";

// Starts the "instrument-prepare" thread; the composer is the program's
// unless a caller brings its own.
[[nodiscard]] Result<std::unique_ptr<WorkerHandle>, PlayerError> spawn_prepare_worker(
    const ChartRequest& request, std::shared_ptr<RepaintNotifier> notifier, BandComposer composer = band_composer());

// The thread body: runs until the slot's stop flag is seen.
void run_session_worker(const ChartRequest& request, const std::shared_ptr<WorkerShared>& shared,
                        const std::shared_ptr<RepaintNotifier>& notifier, const BandComposer& composer);

}  // namespace worker
}  // namespace qz::player
