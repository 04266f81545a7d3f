#pragma once
// The performance session: the player engine's front door on the interface
// thread. It holds the take settings that should sound, the last good ones,
// the opening request, the output link and the newest prepared score; it
// validates each edit, numbers what must be prepared and hands it to its
// "instrument-prepare" worker, and collects finished preparations once per
// frame. It never arranges or renders anything itself.
//
// Not shared between threads; the worker sees the shared slot and the
// immutable settings values the session posts (never a copy of them).

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "player-core/session/worker/worker.hpp"

namespace qz::player {

inline constexpr std::uint32_t kMinOfflineRate = 16000;
inline constexpr std::uint32_t kMaxOfflineRate = 192000;
inline constexpr std::string_view kInvalidSettings = "Invalid performance settings";
inline constexpr std::string_view kUnsupportedClock = "Unsupported audio clock";

namespace edit {
struct Replace {
  SharedSettings settings;
};
struct NewTake {
  std::optional<Beats> region;
};
struct Reset {};
}  // namespace edit

using SessionEdit = std::variant<edit::Replace, edit::NewTake, edit::Reset>;

struct SessionSnapshot {
  std::optional<std::uint64_t> prepared_generation;
  SharedSettings settings;
  std::uint64_t generation = 0;
  bool pending = false;
  InstrumentRole role = InstrumentRole::keys;
};

// What the interface reads of a session: whether a score is prepared, the
// edit and prepared generations and whether a preparation is running (the
// take itself is `Session::settings`).
struct SessionStatus {
  bool prepared = false;
  std::uint64_t generation = 0;
  std::uint64_t prepared_generation = 0;
  bool preparing = false;
  InstrumentRole role = InstrumentRole::keys;
};

class Session {
 public:
  [[nodiscard]] static Result<Session, PlayerError> make(const ChartRequest& request,
                                                         std::shared_ptr<RepaintNotifier> notifier,
                                                         BandComposer composer = worker::band_composer());

  Session(Session&&) noexcept = default;
  Session& operator=(Session&&) noexcept = default;
  // Stops and joins the worker first, then releases the rest.
  ~Session();

  [[nodiscard]] Result<SessionSnapshot, PlayerError> apply_edit(SessionEdit edit);
  void attach_output(OutputLink link);
  [[nodiscard]] Result<OutputRenderer, PlayerError> offline_renderer(std::uint32_t sample_rate);
  // Empty, or the one outcome of the newest posted edit.
  std::vector<PreparationOutcome> take_prepared();
  SessionStatus status() const;
  // Waits at most `timeout` on the worker's condition until a finished
  // preparation is ready to take (or the worker has stopped); true when
  // one is ready. It takes nothing: `take_prepared` does.
  bool wait_prepared(std::chrono::milliseconds timeout) const;

  const Settings& settings() const noexcept { return settings_; }
  const Settings& accepted() const noexcept { return accepted_; }
  // The same values as shared ones, for holders that keep them.
  const SharedSettings& shared_settings() const noexcept { return settings_; }
  const SharedSettings& shared_accepted() const noexcept { return accepted_; }
  std::uint64_t generation() const noexcept { return generation_; }
  const SharedScore& prepared() const noexcept { return prepared_; }
  bool pending() const noexcept { return pending_; }
  const std::optional<OutputLink>& output() const noexcept { return output_; }

 private:
  Session(const ChartRequest& request, std::unique_ptr<WorkerHandle> worker);
  void post_edit(SharedScore previous);
  SessionSnapshot snapshot() const;

  SharedSettings settings_;
  SharedSettings accepted_;
  ChartRequest request_;
  std::optional<OutputLink> output_;
  std::unique_ptr<WorkerHandle> worker_;
  std::uint64_t generation_ = 0;
  std::uint64_t prepared_generation_ = 0;
  SharedScore prepared_;
  bool pending_ = false;
};

}  // namespace qz::player
