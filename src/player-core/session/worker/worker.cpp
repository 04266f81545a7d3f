/*
 * Runs the thread that turns posted edits into scores and instruments. An edit and its result each
 * have one slot in a state shared under a lock: posting replaces both, and the worker takes the
 * edit, prepares it without the lock, then locks again to publish and store the result. If a stop
 * or a newer edit arrived meanwhile, the finished work is not published. The worker keeps its last
 * arrangement, so changes to sound or shaping alone, or an added region, avoid composing
 * everything again.
 */
#include "player-core/session/worker/worker.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include "platform/thread/thread.hpp"

namespace qz::player {

// Only the newest edit counts. A result that nobody has taken is dropped too, so after a post the
// caller cannot pick up the outcome of an earlier edit.
void WorkerShared::post(PendingEdit edit) {
  // Declared outside the locked block so that the old score and settings are destroyed after the
  // lock is released.
  std::optional<PreparationResult> dropped_result;
  std::optional<PendingEdit> dropped_edit;
  {
    std::lock_guard guard(lock);
    dropped_result = std::exchange(result, std::nullopt);
    dropped_edit = std::exchange(pending, std::move(edit));
  }
  // All: a session thread may wait on the same condition for a result.
  wake.notify_all();
}

// Empties the slot, so a result is handed out once and a second call gives nullopt until the
// worker stores another.
std::optional<PreparationResult> WorkerShared::take_result() {
  std::lock_guard guard(lock);
  return std::exchange(result, std::nullopt);
}

// A second call does nothing, since the thread is no longer joinable. The join waits for a
// preparation in progress, because the worker looks at `stop` only between steps. It must not be
// called on the worker thread itself.
void WorkerHandle::shutdown() {
  if (!thread_.joinable()) return;
  {
    // Set under the lock, or the worker could test the flag, miss the change and then sleep
    // through the notification.
    std::lock_guard guard(shared_->lock);
    shared_->stop = true;
  }
  shared_->wake.notify_all();
  thread_.join();
}

namespace worker {
namespace {

// The settings the cached score was arranged from; sound and shaping are no
// part of an arrangement.
struct ArrangementCache {
  // Key and score are set together, and an empty key means that nothing has been arranged yet.
  std::optional<SharedSettings> key;
  SharedScore score;
};

// Same arrangement inputs: every field of `Settings` but `sound` and
// `shaping` (a new field belongs here too), comparing `a`'s regions with the
// first `variations` regions of `b`.
bool same_arrangement(const Settings& a, const Settings& b, std::size_t variations) {
  return a.chart == b.chart && a.bpm == b.bpm && a.scene == b.scene && a.style == b.style && a.density == b.density &&
         a.effort == b.effort && a.hand == b.hand && a.take == b.take && a.variations.size() == variations &&
         variations <= b.variations.size() &&
         std::equal(a.variations.begin(), a.variations.end(), b.variations.begin());
}

struct Built {
  sound_design::ProgramKey patch;
  std::unique_ptr<InstrumentBundle> bundle;
};
// The output keeps the instrument it has; this is also the value when no output is open.
struct Keep {};
struct BuildError {
  std::string message;
};
using PreparedInstrument = std::variant<Keep, Built, BuildError>;

bool is_neutral_shaping(const Shaping& s) { return s.balance == 0.5F && s.ring == 1.0F; }

// Arranges the region's take over the whole chart and copies its beats into a new score. The base
// is left untouched because the cache may still hold it.
Result<SharedScore, std::string> apply_variation(const SharedScore& base, const Variation& v, const Settings& settings,
                                                 const ChartRequest& request, const BandComposer& composer) {
  auto variant = arrange_take(settings, request, v.take, composer);
  if (!variant) return std::unexpected(std::move(variant.error()));
  auto spliced = region::apply_variations(*base, v.beats.first, v.beats.end, *variant);
  if (!spliced) return std::unexpected(std::move(spliced.error()));
  return std::make_shared<const Score>(std::move(*spliced));
}

// Reuses the cached score whole if the arrangement inputs match, or as a base if only regions were
// appended. With two regions cached and three wanted, one take is composed instead of four. A
// removed or altered region matches neither test, so the score is built from the start.
Result<SharedScore, std::string> prepare_score(const ChartRequest& request, const SharedSettings& shared,
                                               ArrangementCache& cache, const BandComposer& composer) {
  const Settings& settings = *shared;
  SharedScore score;
  // Sound and shaping never cause a new arrangement.
  if (cache.key && same_arrangement(**cache.key, settings, settings.variations.size())) {
    score = cache.score;
  } else {
    std::size_t applied = 0;
    if (cache.key && same_arrangement(**cache.key, settings, (*cache.key)->variations.size())) {
      score = cache.score;
      applied = (*cache.key)->variations.size();
    }
    if (!score) {
      auto whole = arrange_take(settings, request, settings.take, composer);
      if (!whole) return std::unexpected(std::move(whole.error()));
      score = std::make_shared<const Score>(std::move(*whole));
    }
    for (std::size_t i = applied; i < settings.variations.size(); ++i) {
      auto next = apply_variation(score, settings.variations[i], settings, request, composer);
      if (!next) return std::unexpected(std::move(next.error()));
      score = std::move(*next);
    }
    // Reached only when every region succeeded, so after a failure the cache still holds the last
    // complete arrangement.
    cache.key = shared;
    cache.score = score;
  }
  // The cache holds the score before shaping, so a new balance or ring is applied to the plain
  // score and never on top of an earlier shaping.
  if (is_neutral_shaping(settings.shaping)) return score;
  auto shaped = Score::shape(score, settings.shaping.balance, settings.shaping.ring);
  if (!shaped) return std::unexpected(std::move(shaped.error()));
  return std::make_shared<const Score>(std::move(*shaped));
}

PreparedInstrument prepare_instrument(OutputLink& link, const Sound& sound) {
  if (!Sound::is_valid(sound, link.role)) return BuildError{std::string(kIncompatibleInstrument)};
  (void)link.instruments.reclaim();
  // The output's default sound replaces the requested one here, after the requested one has been
  // checked against the role.
  Sound chosen = link.default_sound ? Sound{} : sound;
  if (chosen.bypass) chosen.patch = sound_design::ProgramKey::none();
  {
    std::lock_guard guard(link.identity->lock);
    // The same patch needs no new bundle. A changed channel mix still arrives, since it travels
    // with the render state.
    if (link.identity->patch && *link.identity->patch == chosen.patch) return Keep{};
  }
  auto bundle = InstrumentBundle::make(link.role, link.sample_rate, chosen);
  if (!bundle) return BuildError{std::move(bundle.error())};
  return Built{chosen.patch, std::make_unique<InstrumentBundle>(std::move(*bundle))};
}

Result<void, std::string> publish_to_output(OutputLink& link, SharedScore score, std::uint64_t generation,
                                            const Sound& sound, PreparedInstrument instrument) {
  // Tested first, so a score for another role changes nothing on the output.
  if (role_of(score->role) != link.role) return std::unexpected(std::string(kIncorrectPart));
  if (auto* built = std::get_if<Built>(&instrument)) {
    if (!link.instruments.publish(std::move(built->bundle))) return std::unexpected(std::string(kAudioPortClosed));
    std::lock_guard guard(link.identity->lock);
    // Recorded only after the bundle was accepted; otherwise a failed publish would make the next
    // edit keep an instrument the output never received.
    link.identity->patch = built->patch;
  }
  (void)link.render_states.reclaim();
  auto state = std::make_unique<RenderState>();
  // In bypass the mix stays at the render state's default.
  if (!sound.bypass) state->mix = sound.kit.channels;
  state->score = std::move(score);
  state->generation = generation;
  if (!link.render_states.publish(std::move(state))) return std::unexpected(std::string(kAudioPortClosed));
  return {};
}

// Takes the lock itself, so it must be called without holding it.
bool abandoned(WorkerShared& shared) {
  std::lock_guard guard(shared.lock);
  return shared.stop || shared.pending.has_value();
}

std::optional<Beats> last_region(const Settings& settings) {
  if (settings.variations.empty()) return std::nullopt;
  return settings.variations.back().beats;
}

}  // namespace

void run_session_worker(const ChartRequest& request, const std::shared_ptr<WorkerShared>& shared,
                        const std::shared_ptr<RepaintNotifier>& notifier, const BandComposer& composer) {
  ArrangementCache cache;
  for (;;) {
    PendingEdit edit;
    {
      std::unique_lock guard(shared->lock);
      // The predicate also catches an edit posted while the worker was busy, whose notification
      // nobody was waiting for.
      shared->wake.wait(guard, [&] { return shared->stop || shared->pending.has_value(); });
      if (shared->stop) return;
      edit = std::move(*shared->pending);
      // Moving out of an optional leaves it engaged, so without the reset this edit would look
      // like a newer one and be skipped further down.
      shared->pending.reset();
    }
    const auto started = std::chrono::steady_clock::now();

    // A null score without an error means unchanged, which is also what remains when no attempt
    // differs.
    Result<SharedScore, std::string> score = SharedScore{};
    if (edit.previous) {
      const std::optional<Beats> region = last_region(edit.settings);
      std::optional<Score::BeatWindow> window;
      if (region) window = Score::BeatWindow{region->first, region->end};
      score = SharedScore{};
      // An edit with a previous score wants one that sounds different. The first attempt uses the
      // settings as posted, and each later one adds a further take over the same last region,
      // until the scores differ there or the attempts run out.
      for (std::size_t attempt = 0; attempt < kNewTakeTries; ++attempt) {
        if (attempt > 0) {
          // Leaving early is harmless: the check under the lock below sees the same stop or newer
          // edit and drops this one.
          if (abandoned(*shared)) break;
          Settings next = edit.settings;  // another take is another value
          if (auto added = Settings::add_variation(next, region); !added) {
            score = std::unexpected(std::move(added.error()));
            break;
          }
          edit.settings = std::move(next);
        }
        auto tried = prepare_score(request, edit.settings, cache, composer);
        if (!tried) {
          score = std::unexpected(std::move(tried.error()));
          break;
        }
        if (Score::region_differs(**tried, *edit.previous, window)) {
          score = std::move(*tried);
          break;
        }
      }
    } else {
      score = prepare_score(request, edit.settings, cache, composer);
    }

    PreparedInstrument instrument = Keep{};
    // Built before the lock is taken, so a caller posting an edit does not wait for it.
    if (score && *score && edit.link && !edit.link->render_states.is_closed()) {
      instrument = prepare_instrument(*edit.link, edit.settings->sound);
    }

    {
      // Held from this check until the result is stored, so no edit can be posted between the
      // check and the publish. Publishing takes the link's identity lock inside this one, so no
      // code may take the two in the opposite order.
      std::unique_lock guard(shared->lock);
      if (shared->stop) return;
      if (shared->pending) continue;  // the newer edit replaces this one

      std::optional<std::string> failure;
      if (!score) {
        failure = score.error();
      } else if (auto* error = std::get_if<BuildError>(&instrument)) {
        // Without an open output nothing is published, yet the score is still reported as
        // prepared.
        failure = error->message;
      } else if (edit.link && !edit.link->render_states.is_closed() && *score) {
        auto published =
            publish_to_output(*edit.link, *score, edit.generation, edit.settings->sound, std::move(instrument));
        if (!published) failure = std::move(published.error());
      }

      PreparationResult result{std::move(edit.settings), outcome::Unchanged{edit.generation}, nullptr};
      if (failure) {
        result.outcome = outcome::Failed{std::move(*failure), edit.generation};
      } else if (*score) {
        const auto elapsed = std::chrono::steady_clock::now() - started;
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
        // The event count is read here because the next line moves the score away.
        result.outcome = outcome::Prepared{edit.generation, (*score)->events.size(), static_cast<std::uint64_t>(us)};
        result.score = std::move(*score);
      }
      std::optional<PreparationResult> dropped = std::exchange(shared->result, std::move(result));
      // Unlocks before the waiting threads are woken and before the replaced result is destroyed.
      guard.unlock();
      shared->wake.notify_all();
    }
    // Called with no lock held, so a notified thread can take the result at once.
    if (notifier) notifier->notify();
  }
}

// The thread owns copies of the request, notifier and composer, so it does not depend on the
// caller's objects. The shared state belongs to thread and handle together and lives until both
// have let go.
Result<std::unique_ptr<WorkerHandle>, PlayerError> spawn_prepare_worker(const ChartRequest& request,
                                                                        std::shared_ptr<RepaintNotifier> notifier,
                                                                        BandComposer composer) {
  auto shared = std::make_shared<WorkerShared>();
  auto thread = platform::spawn_named(
      kThreadName, [request, shared, notifier = std::move(notifier), composer = std::move(composer)] {
        run_session_worker(request, shared, notifier, composer);
      });
  if (!thread) return std::unexpected(PlayerError{PlayerError::Code::worker_start, std::move(thread.error())});
  return std::make_unique<WorkerHandle>(std::move(shared), std::move(*thread));
}

}  // namespace worker
}  // namespace qz::player
