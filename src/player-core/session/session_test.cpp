/*
 * Runs the session against its real worker thread, with a hand-built composer in place of the real
 * arranger, and checks what each edit does to settings, generations, score and output. Most tests
 * open a session through Rig, collect the opening outcome, apply an edit and collect again. The
 * opening preparation takes generation 1, so the first edit after it is number 2. Outcomes arrive
 * from another thread, so the helpers poll with a bound, and the last test holds the composer at a
 * gate to control when a result appears.
 */
#include "player-core/session/session.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <chrono>
#include <cmath>
#include <thread>

#include "platform/thread/thread.hpp"
#include "player-core/session/worker/arrange_test_support.hpp"

namespace qz::player {
namespace {

using test::HandComposer;

// Starts from the built-in program request, so that tests differ only in the role they ask for.
ChartRequest request(InstrumentRole role = InstrumentRole::keys) {
  ChartRequest r = ChartRequest::program();
  r.role = role;
  return r;
}

// Collects the next outcome; gives up after a generous bound so that a lost
// result fails the test instead of hanging it.
PreparationOutcome next_outcome(Session& session) {
  // At least one millisecond per round gives the worker 20 seconds or more before the test fails.
  for (int i = 0; i < 20000; ++i) {
    auto out = session.take_prepared();
    if (!out.empty()) {
      EXPECT_EQ(out.size(), 1u);
      return out.front();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // A fatal assertion cannot be used in a function that returns a value, so the failure is
  // recorded and a placeholder outcome lets the caller go on.
  ADD_FAILURE() << "no preparation came back";
  return outcome::Unchanged{};
}

// Works for whichever outcome is held, because each alternative carries a generation.
std::uint64_t generation_of(const PreparationOutcome& o) {
  return std::visit([](const auto& v) { return v.generation; }, o);
}

// The repaint counter is installed before the session starts, so that the
// opening preparation's repaint is counted too.
std::shared_ptr<RepaintNotifier> counting_notifier(std::atomic<int>& repaints) {
  auto notifier = RepaintNotifier::create();
  notifier->install([&repaints] { repaints.fetch_add(1); });
  return notifier;
}

// Keeps a session together with what its worker uses. The order of the members matters: the
// composer and the counter are built before the notifier and the session that need them.
// Destruction runs in reverse, so the session joins its worker while the counter that the callback
// refers to still exists.
struct Rig {
  explicit Rig(InstrumentRole role = InstrumentRole::keys)
      : notifier(counting_notifier(repaints)), session(*Session::make(request(role), notifier, hand.composer())) {}
  HandComposer hand;
  std::atomic<int> repaints{0};
  std::shared_ptr<RepaintNotifier> notifier;
  Session session;

  // The worker repaints after it publishes a result, so a result can be
  // taken a moment before its repaint arrives.
  int repaints_reaching(int count) const {
    // Waits for about two seconds at least, then returns whatever was counted, so a missing
    // repaint shows up as a failed expectation in the caller.
    for (int i = 0; i < 2000 && repaints.load() < count; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return repaints.load();
  }
};

TEST(Session, OpeningRequestPreparesTheFirstTakeOnItsWorker) {
  auto notifier = RepaintNotifier::create();
  std::string thread_name;
  HandComposer hand;
  const BandComposer inner = hand.composer();
  // Wraps the hand-built composer only to record which thread calls it. The string is declared
  // before the session, so it outlives the worker that writes to it.
  BandComposer composer = [&thread_name, inner](const auto& song, const auto& seq, const auto& perf, const auto& style,
                                                const auto& options, const auto& previous) {
    thread_name = platform::current_thread_name();
    return inner(song, seq, perf, style, options, previous);
  };
  auto session = Session::make(request(), notifier, composer);
  ASSERT_TRUE(session.has_value());
  // Opening a session already posts its first edit, hence generation 1 and a pending state before
  // anything is collected.
  EXPECT_EQ(session->generation(), 1u);
  EXPECT_TRUE(session->pending());
  const PreparationOutcome o = next_outcome(*session);
  const auto* prepared = std::get_if<outcome::Prepared>(&o);
  ASSERT_NE(prepared, nullptr);
  EXPECT_EQ(prepared->generation, 1u);
  ASSERT_NE(session->prepared(), nullptr);
  EXPECT_EQ(prepared->notes, session->prepared()->events.size());
  EXPECT_GT(prepared->notes, 0u);
  EXPECT_FALSE(session->pending());
  // The name is read only after the outcome was collected, when the composer has finished writing
  // it. It has 15 characters, the longest name a Linux thread can have.
  EXPECT_EQ(thread_name, "instrument-prep");
}

// The settings of an edit are one value from the edit to the prepared take:
// the worker and the session share it instead of copying it.
TEST(Session, AnEditsSettingsAreSharedFromTheEditToThePreparedTake) {
  Rig rig;
  // Collecting the opening outcome first leaves the session settled, so the next outcome can only
  // belong to the edit below.
  ASSERT_TRUE(std::holds_alternative<outcome::Prepared>(next_outcome(rig.session)));
  Settings faster = rig.session.settings();
  faster.bpm = 120;
  // From here on the value is followed by identity: shares asks for the same object, where an
  // equal copy would not do.
  const SharedSettings edit = std::move(faster);
  const auto snapshot = rig.session.apply_edit(edit::Replace{edit});
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_TRUE(snapshot->settings.shares(edit));
  EXPECT_TRUE(rig.session.shared_settings().shares(edit));
  // Collecting assigns the settings that came back with the result, so this also shows that the
  // worker returned the same object it was given.
  ASSERT_TRUE(std::holds_alternative<outcome::Prepared>(next_outcome(rig.session)));
  EXPECT_TRUE(rig.session.shared_settings().shares(edit));
  EXPECT_TRUE(rig.session.shared_accepted().shares(edit));
  // A refused edit leaves the shared value as it was.
  Settings broken = rig.session.settings();
  // Validation refuses this tempo before the session touches its settings.
  broken.bpm = 3;
  ASSERT_FALSE(rig.session.apply_edit(edit::Replace{std::move(broken)}).has_value());
  EXPECT_TRUE(rig.session.shared_settings().shares(edit));
}

TEST(PlayerError, CodesHaveTheirTexts) {
  EXPECT_EQ(code_name(PlayerError::Code::invalid_argument), "invalid_argument");
  EXPECT_EQ(code_name(PlayerError::Code::worker_start), "worker_start");
}

TEST(Session, IdenticalEditPostsNothingOnceAScoreIsPrepared) {
  Rig rig;
  ASSERT_TRUE(std::holds_alternative<outcome::Prepared>(next_outcome(rig.session)));
  // Passing plain settings makes a new shared value, so the edit is recognised by comparing
  // contents, not by identity.
  const auto snapshot = rig.session.apply_edit(edit::Replace{rig.session.settings()});
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_EQ(snapshot->generation, 1u);
  EXPECT_EQ(snapshot->prepared_generation, std::optional<std::uint64_t>(1));
  EXPECT_FALSE(snapshot->pending);
  // The single call is the opening preparation; the repeated edit never reached the composer.
  EXPECT_EQ(rig.hand.calls->size(), 1u);
}

TEST(Session, IdenticalEditPostsAgainWhenNothingWasEverPrepared) {
  // A composer that refuses every chart, so every preparation fails.
  const BandComposer refusing = [](const auto&, const auto&, const auto&, const auto&, const auto&,
                                   const auto&) -> Result<ComposedBand, std::string> {
    return std::unexpected(std::string("No band today"));
  };
  auto session = Session::make(request(), RepaintNotifier::create(), refusing);
  ASSERT_TRUE(session.has_value());
  const PreparationOutcome first = next_outcome(*session);
  // The composer's error text reaches the outcome as it is, along with the generation that failed.
  EXPECT_EQ(first, PreparationOutcome(outcome::Failed{"No band today", 1}));
  // The settings are equal here too, but with no score and nothing pending the session posts them
  // again as generation 2.
  const auto snapshot = session->apply_edit(edit::Replace{session->settings()});
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_EQ(snapshot->generation, 2u);
  EXPECT_EQ(snapshot->prepared_generation, std::nullopt);
  EXPECT_TRUE(snapshot->pending);
  EXPECT_EQ(generation_of(next_outcome(*session)), 2u);
}

TEST(Session, InvalidEditsKeepTheSessionAsItWas) {
  Rig rig;
  (void)next_outcome(rig.session);
  const Settings before = rig.session.settings();
  // Pairs an edit that must be refused with the exact message expected. Two fail the settings
  // check, and the third names a region that starts and ends at beat 3 and so holds no beats.
  struct Case {
    SessionEdit edit;
    std::string_view message;
  };
  Settings slow = before;
  slow.bpm = 39;
  Settings loud = before;
  loud.shaping.ring = 1.5F;
  const Case cases[] = {
      {edit::Replace{slow}, "Invalid performance settings"},
      {edit::Replace{loud}, "Invalid performance settings"},
      {edit::NewTake{Beats{3, 3}}, "Select complete beats"},
  };
  // The cases share one session, so a trace left by one refused edit would also show in the checks
  // of the next.
  for (const Case& c : cases) {
    const auto result = rig.session.apply_edit(c.edit);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), (PlayerError{PlayerError::Code::invalid_argument, std::string(c.message)}));
    EXPECT_TRUE(Settings::equals(rig.session.settings(), before));
    EXPECT_EQ(rig.session.generation(), 1u);
  }
}

TEST(Session, FailedPreparationRestoresTheLastGoodSettingsAndKeepsTheScore) {
  Rig rig;
  (void)next_outcome(rig.session);
  // Holding the score itself lets the test check later that the very same object is still in
  // place, not an equal one.
  const SharedScore good = rig.session.prepared();
  Settings broken = rig.session.settings();
  // This chart passes the check made when the edit is applied and fails only on the worker. The
  // session therefore shows it as current until the failure is collected.
  broken.chart = "Cmaj7 | Xq7";
  ASSERT_TRUE(rig.session.apply_edit(edit::Replace{broken}).has_value());
  EXPECT_EQ(rig.session.settings().chart, "Cmaj7 | Xq7");
  const PreparationOutcome o = next_outcome(rig.session);
  ASSERT_TRUE(std::holds_alternative<outcome::Failed>(o));
  EXPECT_EQ(std::get<outcome::Failed>(o).generation, 2u);
  EXPECT_TRUE(Settings::equals(rig.session.settings(), rig.session.accepted()));
  EXPECT_EQ(rig.session.prepared(), good);
  // One repaint comes from the opening and one from the failure, since the window has to learn of
  // a failed preparation too.
  EXPECT_GE(rig.repaints_reaching(2), 2);
}

TEST(Session, OnlyTheNewestOfTwoQuickEditsIsReported) {
  Rig rig;
  Settings a = rig.session.settings();
  a.bpm = 100;
  Settings b = rig.session.settings();
  b.bpm = 120;
  // The opening outcome is deliberately not collected, so up to three preparations compete: the
  // opening as 1, this edit as 2 and the next as 3.
  ASSERT_TRUE(rig.session.apply_edit(edit::Replace{a}).has_value());
  ASSERT_TRUE(rig.session.apply_edit(edit::Replace{b}).has_value());
  const PreparationOutcome o = next_outcome(rig.session);
  ASSERT_TRUE(std::holds_alternative<outcome::Prepared>(o));
  EXPECT_EQ(generation_of(o), 3u);
  EXPECT_EQ(rig.session.settings().bpm, 120);
  // The score has to come from the second edit as well, not just the reported number.
  EXPECT_EQ(rig.session.prepared()->tempo, 120.0F);
  // Nothing of the older edits comes back later.
  EXPECT_TRUE(rig.session.take_prepared().empty());
}

TEST(Session, NewTakeThatNeverChangesThePartIsUnchanged) {
  // The hand-built composer plays the same notes for every take number.
  Rig rig;
  (void)next_outcome(rig.session);
  // Counting from here separates the opening arrangement from the attempts made for the new take.
  const std::size_t arranged = rig.hand.calls->size();
  ASSERT_TRUE(rig.session.apply_edit(edit::NewTake{}).has_value());
  // The take number moves forward as soon as the edit is applied, before the worker has compared
  // anything.
  EXPECT_EQ(rig.session.settings().take, 1u);
  EXPECT_EQ(next_outcome(rig.session), PreparationOutcome(outcome::Unchanged{2}));
  // Each attempt calls the composer once, and the worker gives up after kNewTakeTries attempts
  // that sound the same.
  EXPECT_EQ(rig.hand.calls->size(), arranged + kNewTakeTries);
  // An unchanged outcome brings no score, so collecting it returns the settings to the accepted
  // ones and the take from 1 to 0.
  EXPECT_EQ(rig.session.settings().take, 0u);
}

TEST(Session, NewTakeBeforeAnyScoreIsPreparedOnceWithoutComparison) {
  Rig rig;
  // The opening outcome has not been collected, so the session has no score to send along. The
  // take is accepted although this composer plays the same notes, and its number stays at 1.
  ASSERT_TRUE(rig.session.apply_edit(edit::NewTake{}).has_value());
  const PreparationOutcome o = next_outcome(rig.session);
  ASSERT_TRUE(std::holds_alternative<outcome::Prepared>(o));
  EXPECT_EQ(generation_of(o), 2u);
  EXPECT_EQ(rig.session.settings().take, 1u);
}

TEST(Session, ShapingReusesTheCachedArrangement) {
  Rig rig;
  (void)next_outcome(rig.session);
  const SharedScore plain = rig.session.prepared();
  Settings shaped = rig.session.settings();
  // Shaping alters the finished score but not the arrangement, so a new score is expected without
  // another call to the composer.
  shaped.shaping = Shaping{0.9F, 0.4F};
  ASSERT_TRUE(rig.session.apply_edit(edit::Replace{shaped}).has_value());
  ASSERT_TRUE(std::holds_alternative<outcome::Prepared>(next_outcome(rig.session)));
  EXPECT_NE(rig.session.prepared(), plain);
  // Going back to the opening settings must bring back the first score object itself, which the
  // pointer comparison below checks.
  ASSERT_TRUE(rig.session.apply_edit(edit::Replace{Settings::from_request(request())}).has_value());
  ASSERT_TRUE(std::holds_alternative<outcome::Prepared>(next_outcome(rig.session)));
  EXPECT_EQ(rig.session.prepared(), plain);
  EXPECT_EQ(rig.hand.calls->size(), 1u);
}

TEST(Session, OfflineRendererClockLimits) {
  struct Case {
    std::uint32_t rate;
    bool ok;
  };
  Rig rig;
  // Both limits are allowed values, so each is tried together with its neighbour just outside:
  // 15999 and 16000, 192000 and 192001.
  for (const Case c : {Case{15999, false}, Case{192001, false}, Case{16000, true}, Case{192000, true}}) {
    const std::uint64_t before = rig.session.generation();
    auto renderer = rig.session.offline_renderer(c.rate);
    EXPECT_EQ(renderer.has_value(), c.ok) << c.rate;
    if (!renderer) {
      EXPECT_EQ(renderer.error(), (PlayerError{PlayerError::Code::invalid_argument, "Unsupported audio clock"}));
    }
    // An accepted rate attaches an output, which posts one preparation; a refused rate must post
    // none.
    EXPECT_EQ(rig.session.generation(), before + (c.ok ? 1 : 0));
  }
}

TEST(Session, AttachedOutputReceivesTheInstrumentAndTheTake) {
  Rig rig;
  auto renderer = rig.session.offline_renderer(48000);
  ASSERT_TRUE(renderer.has_value());
  // Rendering starts only once the outcome is in, so the loop below needs no waiting.
  const PreparationOutcome o = next_outcome(rig.session);
  ASSERT_TRUE(std::holds_alternative<outcome::Prepared>(o)) << generation_of(o);
  EXPECT_EQ(rig.session.output()->identity->patch, sound_design::ProgramKey::none());
  std::vector<float> l(256), r(256);
  float peak = 0.0F;
  const HostTransport playing{std::nullopt, std::nullopt, true};
  // 200 blocks of 256 frames make 51200 frames, a little over one second at 48000, which leaves
  // time for notes to sound.
  for (int block = 0; block < 200; ++block) {
    renderer->render_chunk(playing, l, r, false, nullptr, InsertMode::None);
    for (float x : l) peak = std::max(peak, std::fabs(x));
  }
  EXPECT_GT(peak, 0.01F);
  // Ties the sound to its source: the renderer has to be playing the generation that was just
  // reported.
  EXPECT_EQ(renderer->cursor().cursor_generation, generation_of(o));

  // Dropping the consumer closes the port.
  { OutputRenderer dropped = std::move(*renderer); }
  // With the consumer gone, an edit must still be prepared and reported as usual instead of
  // failing or stalling.
  Settings faster = rig.session.settings();
  faster.bpm = 90;
  ASSERT_TRUE(rig.session.apply_edit(edit::Replace{faster}).has_value());
  const PreparationOutcome closed = next_outcome(rig.session);
  ASSERT_TRUE(std::holds_alternative<outcome::Prepared>(closed));
}

TEST(Session, RoleMismatchBetweenScoreAndOutputFails) {
  Rig rig(InstrumentRole::keys);
  (void)next_outcome(rig.session);
  OutputRenderer::Made made = OutputRenderer::make(InstrumentRole::bass, 48000);
  // The link is copied here and made stays in scope, so the renderer is still alive and the
  // failure comes from the roles alone: a keys score for a bass output.
  rig.session.attach_output(made.link);
  EXPECT_EQ(next_outcome(rig.session), PreparationOutcome(outcome::Failed{"Incorrect part for this instrument", 2}));
}

TEST(Session, DefaultSoundFlagBuildsTheNeutralInstrument) {
  Rig rig(InstrumentRole::bass);
  (void)next_outcome(rig.session);
  OutputRenderer::Made made = OutputRenderer::make(InstrumentRole::bass, 48000);
  // Set before attaching, because the session receives a copy of the link and would not see a
  // later change.
  made.link.default_sound = true;
  rig.session.attach_output(made.link);
  ASSERT_TRUE(std::holds_alternative<outcome::Prepared>(next_outcome(rig.session)));
  EXPECT_EQ(made.link.identity->patch, sound_design::ProgramKey::none());
}

}  // namespace
}  // namespace qz::player

namespace qz::player {
namespace {

// Holds the composer at a gate so that the test decides when a result can exist. The gate's
// variables are declared before the session and so outlive its worker.
TEST(Session, WaitPreparedWaitsOnTheWorkerUntilItsResultIsReady) {
  std::mutex gate;
  std::condition_variable opened;
  bool open = false;
  HandComposer hand;
  const BandComposer inner = hand.composer();
  BandComposer gated = [&, inner](const auto& song, const auto& seq, const auto& perf, const auto& style,
                                  const auto& options, const auto& previous) {
    {
      std::unique_lock lock(gate);
      // The condition is checked before sleeping, so a worker that arrives after the gate has
      // opened passes straight through.
      opened.wait(lock, [&] { return open; });
    }
    return inner(song, seq, perf, style, options, previous);
  };
  auto session = Session::make(request(), RepaintNotifier::create(), gated);
  ASSERT_TRUE(session.has_value());
  // With the gate shut no result can exist, so this wait has to run out.
  EXPECT_FALSE(session->wait_prepared(std::chrono::milliseconds(20)));
  {
    std::lock_guard lock(gate);
    // Changing the flag under the lock keeps the worker from missing the notification between its
    // check and its sleep.
    open = true;
  }
  opened.notify_all();
  EXPECT_TRUE(session->wait_prepared(std::chrono::seconds(20)));
  // Waiting takes nothing; the result is still there to collect.
  EXPECT_TRUE(session->wait_prepared(std::chrono::milliseconds(1)));
  EXPECT_EQ(session->take_prepared().size(), 1u);
  // The only result has been taken and nothing more was posted, so this wait times out as well.
  EXPECT_FALSE(session->wait_prepared(std::chrono::milliseconds(1)));
}

}  // namespace
}  // namespace qz::player
