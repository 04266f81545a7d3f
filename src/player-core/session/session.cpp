/*
 * Turns edits and output changes into numbered preparations for a background worker and takes back
 * what it finishes. An edit is checked first, replaces the current settings at once and is posted
 * under the next generation number. Collecting its result either makes settings and score the
 * accepted ones or returns the settings to the last accepted ones, so callers have to keep
 * collecting.
 */
#include "player-core/session/session.hpp"

#include <utility>

#include "base/check.hpp"

namespace qz::player {

// Members initialise in declaration order, so settings_ must stay declared before accepted_.
// Starting both equal gives a failed opening preparation something to fall back to.
Session::Session(const ChartRequest& request, std::unique_ptr<WorkerHandle> worker)
    : settings_(Settings::from_request(request)), accepted_(settings_), request_(request), worker_(std::move(worker)) {}

Session::~Session() {
  // A moved-from session has no worker, as happens to the local one in make.
  if (worker_) worker_->shutdown();
}

Result<Session, PlayerError> Session::make(const ChartRequest& request, std::shared_ptr<RepaintNotifier> notifier,
                                           BandComposer composer) {
  auto worker = worker::spawn_prepare_worker(request, std::move(notifier), std::move(composer));
  if (!worker) return std::unexpected(std::move(worker.error()));
  Session session(request, std::move(*worker));
  session.post_edit(nullptr);
  return session;
}

void Session::post_edit(SharedScore previous) {
  QZ_CHECK(worker_ != nullptr, "a session posts only while its worker runs");
  generation_ += 1;
  pending_ = true;
  worker_->shared().post(PendingEdit{settings_, output_, generation_, std::move(previous)});
}

SessionSnapshot Session::snapshot() const {
  SessionSnapshot s{std::nullopt, settings_, generation_, pending_, request_.role};
  // Left empty until a score exists, since the stored 0 is no generation that was posted.
  if (prepared_) s.prepared_generation = prepared_generation_;
  return s;
}

SessionStatus Session::status() const {
  return {prepared_ != nullptr, generation_, prepared_generation_, pending_, request_.role};
}

bool Session::wait_prepared(std::chrono::milliseconds timeout) const {
  WorkerShared& shared = worker_->shared();
  std::unique_lock guard(shared.lock);
  // A stop also ends the wait, so the result is tested again while the lock is still held.
  return shared.wake.wait_for(guard, timeout, [&] { return shared.stop || shared.result.has_value(); }) &&
         shared.result.has_value();
}

Result<SessionSnapshot, PlayerError> Session::apply_edit(SessionEdit edit) {
  const auto invalid = [](std::string text) {
    return PlayerError{PlayerError::Code::invalid_argument, std::move(text)};
  };
  return std::visit(base::Overloaded{
                        [&](edit::Replace& e) -> Result<SessionSnapshot, PlayerError> {
                          if (!Settings::is_valid(e.settings, request_))
                            return std::unexpected(invalid(std::string(kInvalidSettings)));
                          // Equal settings are posted again only when no score exists and none is
                          // under way, so a failed opening can be retried.
                          if (*e.settings == *settings_ && (prepared_ || pending_)) return snapshot();
                          settings_ = std::move(e.settings);
                          post_edit(nullptr);
                          return snapshot();
                        },
                        [&](edit::NewTake& e) -> Result<SessionSnapshot, PlayerError> {
                          Settings next = settings_;  // the one copy this edit makes
                          if (auto added = Settings::add_variation(next, e.region); !added) {
                            return std::unexpected(invalid(std::move(added.error())));
                          }
                          settings_ = std::move(next);
                          // Before the first score this is null, and the take is prepared without
                          // comparison.
                          post_edit(prepared_);
                          return snapshot();
                        },
                        [&](edit::Reset&) -> Result<SessionSnapshot, PlayerError> {
                          settings_ = Settings::from_request(request_);
                          post_edit(nullptr);
                          return snapshot();
                        },
                    },
                    edit);
}

void Session::attach_output(OutputLink link) {
  output_.reset();
  output_ = std::move(link);
  // The output travels inside the posted edit, so the unchanged settings are posted again to reach
  // the new link.
  post_edit(nullptr);
}

Result<OutputRenderer, PlayerError> Session::offline_renderer(std::uint32_t sample_rate) {
  if (sample_rate < kMinOfflineRate || sample_rate > kMaxOfflineRate) {
    return std::unexpected(PlayerError{PlayerError::Code::invalid_argument, std::string(kUnsupportedClock)});
  }
  OutputRenderer::Made made = OutputRenderer::make(request_.role, sample_rate);
  attach_output(std::move(made.link));
  return std::move(made.renderer);
}

std::vector<PreparationOutcome> Session::take_prepared() {
  std::optional<PreparationResult> result = worker_->shared().take_result();
  if (!result) return {};
  pending_ = false;
  if (result->score) {
    settings_ = std::move(result->settings);
    accepted_ = settings_;
    prepared_generation_ = generation_;
    prepared_ = std::move(result->score);
  } else {
    // An unchanged take ends here as well as a failure; the earlier score stays in place.
    settings_ = accepted_;
  }
  std::vector<PreparationOutcome> out;
  out.push_back(std::move(result->outcome));
  return out;
}

}  // namespace qz::player
