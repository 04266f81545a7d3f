/*
 * Drives AppState through a real session whose composer is built by hand, so outcomes arrive by
 * the same polling as in the program. Most tests change the edit state or a copy of the document,
 * submit or open it, check what holds at once, and then call settle to have the preparation
 * installed. Checks placed before settle cover the synchronous half, those after it the half done
 * by poll_session. The file-job tests poll until the job handle is released instead, so that an
 * open still waiting for its preparation can be seen.
 */
#include "app/state/app_state.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "app/state/testing/settle.hpp"
#include "player-core/session/worker/arrange_test_support.hpp"

namespace qz::app {
namespace {

namespace pf = player_kit::performance_file;

using test::settle;

struct Rig {
  // Settling here means the tests begin with the first preparation already taken, so a later undo
  // step or status comes from the test's own actions.
  explicit Rig(AppMode mode = AppMode::standalone)
      : state(*AppState::make(AppIdentity::program(), mode, player::RepaintNotifier::create(), hand.composer())) {
    settle(state);
  }
  // Must stay declared before state: members are built in declaration order and destroyed in
  // reverse, so the composer's source exists when make runs and outlives the session.
  player::test::HandComposer hand;
  AppState state;

  bool playing() const { return state.output_level->playing.load() != 0; }
};

// Gives equal values on each call, so a test can compare a handed-over insert with a fresh one.
player::InsertState some_insert() { return {"0123456789abcdef0123456789abcdef", "Reverb", "Maker", false, "", ""}; }

TEST(AppState, StartsFromTheOpeningRequestAndInstallsTheFirstPreparation) {
  for (const AppMode mode : {AppMode::standalone, AppMode::plugin}) {
    Rig rig(mode);
    const AppState& s = rig.state;
    // Matches the mode's number, which the constructor stores in the flag.
    EXPECT_EQ(s.follow->load(), mode == AppMode::plugin ? 1 : 0);
    EXPECT_EQ(s.output_level->gain.load(), 0.85F);
    EXPECT_FALSE(rig.playing());
    EXPECT_TRUE(s.menu_action.is_none());
    EXPECT_TRUE(s.pass_held_action.is_none());
    EXPECT_TRUE(s.dark_theme);
    EXPECT_FALSE(s.guide_open || s.start_pending || s.device_failed || s.undo_merge);
    EXPECT_FALSE(s.status_key.has_value());
    EXPECT_EQ(s.identity.display_name, "Quen Zarvo");
    ASSERT_NE(s.session.prepared(), nullptr);
    EXPECT_EQ(s.player.chart_text, "Cmaj7 | Am7 | Dm7 G7 | Cmaj7");
    // The prepared take is the document's take A: nothing to undo.
    EXPECT_EQ(s.undo.undo_size(), 0u);
    EXPECT_TRUE(player::Settings::equals(s.document.takes[0], s.session.accepted()));
  }
}

TEST(AppState, RefusedEditIsRolledBackAndCancelsAWaitingStart) {
  Rig rig;
  AppState& s = rig.state;
  s.start_pending = true;
  // This tempo is refused by the session during submit_edit itself, which is why the checks follow
  // without a settle.
  s.player.take.bpm = 7;
  s.submit_edit();
  EXPECT_EQ(s.status_key, status::kInvalid);
  EXPECT_FALSE(s.start_pending);
  EXPECT_TRUE(player::Settings::equals(s.player.take, s.session.accepted()));
  EXPECT_FALSE(rig.playing());
}

TEST(AppState, PreparedEditBecomesTheDocumentsTakeWithAnUndoStepAndStartsAWaitingStart) {
  Rig rig;
  AppState& s = rig.state;
  // A copy taken before the edit, to compare with what undo gives back.
  const player::Document before = s.document;
  s.player.take.bpm = 100;
  s.start_pending = true;
  s.submit_edit();
  // The edit is posted but not yet taken: the start has to wait although start_pending is set.
  EXPECT_TRUE(s.session.status().preparing);
  EXPECT_FALSE(rig.playing());
  settle(s);
  EXPECT_TRUE(rig.playing());
  EXPECT_FALSE(s.start_pending);
  EXPECT_EQ(s.document.takes[0]->bpm, 100);
  // Exactly one step also shows that the rig's first preparation recorded none.
  EXPECT_EQ(s.undo.undo_size(), 1u);
  auto undone = s.undo.step(false, s.document);
  ASSERT_TRUE(undone.has_value());
  EXPECT_TRUE(player_kit::documents_equal(*undone, before));
}

// One edit makes one settings value, when it is submitted; the session, the
// worker, the document and the undo history all hold that value itself.
TEST(AppState, AnEditsSettingsAreOneValueSharedByTheSessionTheDocumentAndTheUndoHistory) {
  Rig rig;
  AppState& s = rig.state;
  // Holding these handles keeps the opening values alive, so the shares checks below compare
  // identity and not merely equal contents.
  const player::SharedSettings opening = s.document.takes[0];
  const player::SharedSettings take_b = s.document.takes[1];
  ASSERT_TRUE(opening.shares(s.session.shared_accepted()));
  s.player.take.bpm = 100;
  s.submit_edit();
  // Taken before settle, so the later checks show that preparation passes this very value on
  // instead of making another.
  const player::SharedSettings posted = s.session.shared_settings();
  EXPECT_FALSE(posted.shares(opening));
  EXPECT_EQ(posted->bpm, 100);
  settle(s);
  EXPECT_TRUE(s.session.shared_settings().shares(posted));
  EXPECT_TRUE(s.session.shared_accepted().shares(posted));
  EXPECT_TRUE(s.document.takes[0].shares(posted));
  // Take B and the recorded document keep the opening value, uncopied.
  EXPECT_TRUE(s.document.takes[1].shares(take_b));
  auto undone = s.undo.step(false, s.document);
  ASSERT_TRUE(undone.has_value());
  EXPECT_TRUE(undone->takes[0].shares(opening));
  EXPECT_TRUE(undone->takes[1].shares(take_b));
}

TEST(AppState, UnchangedSubmitSelectsTheTakeAndStartsAtOnce) {
  Rig rig;
  AppState& s = rig.state;
  s.start_pending = true;
  // The generation does not move, so submit_edit finishes the job itself and playback starts
  // without any poll.
  s.submit_edit();  // the take on screen is the prepared one
  EXPECT_FALSE(s.session.status().preparing);
  EXPECT_TRUE(rig.playing());
  EXPECT_FALSE(s.document.alternate);
}

TEST(AppState, IdenticalResultCancelsTheStartAndShowsIdentical) {
  // The hand-built composer plays the same notes for every take number.
  Rig rig;
  AppState& s = rig.state;
  // Goes to the session directly, because submit_edit would send the settings on screen and not
  // ask for another take number.
  ASSERT_TRUE(s.session.apply_edit(player::edit::NewTake{}).has_value());
  s.start_pending = true;
  // Set by hand to differ from the document's side, so the return to 0 below proves that the
  // selection is restored from the document.
  s.player.selected_take = 1;
  settle(s);
  EXPECT_EQ(s.status_key, status::kIdentical);
  EXPECT_FALSE(s.start_pending);
  EXPECT_FALSE(rig.playing());
  EXPECT_EQ(s.player.selected_take, 0);
  EXPECT_TRUE(player::Settings::equals(s.player.take, s.session.accepted()));
}

TEST(AppState, FailedPreparationShowsInvalid) {
  Rig rig;
  AppState& s = rig.state;
  s.player.take.chart = "Cmaj7 | Xq7";
  s.submit_edit();
  settle(s);
  EXPECT_EQ(s.status_key, status::kInvalid);
  // The edit had overwritten this chart on screen; it comes back from the session's accepted
  // settings.
  EXPECT_EQ(s.player.take.chart, "Cmaj7 | Am7 | Dm7 G7 | Cmaj7");
}

TEST(AppState, OpenedDocumentNeedingNoPreparationIsInstalledAtOnce) {
  Rig rig;
  AppState& s = rig.state;
  // Gives the history one step, so that the size of 0 below proves the install cleared it.
  s.undo.record(s.document, false);
  player::Document opened = s.document;
  opened.level = 0.6F;
  // Take A stays active and unchanged, so the session has nothing to prepare although take B
  // differs.
  opened.takes[1].change([&](auto& take) { take.bpm = 96; });
  ASSERT_TRUE(s.open_document(opened, insert_arg::NoInsert{}).has_value());
  EXPECT_FALSE(s.pending_open.has_value());
  EXPECT_EQ(s.document.level, 0.6F);
  EXPECT_EQ(s.player.level, 0.6F);
  EXPECT_EQ(s.output_level->gain.load(), 0.6F);
  EXPECT_EQ(s.document.takes[1]->bpm, 96);
  EXPECT_EQ(s.undo.undo_size(), 0u);
  ASSERT_TRUE(s.pending_insert.has_value());
  EXPECT_TRUE(std::holds_alternative<insert_arg::NoInsert>(*s.pending_insert));
  // The follow flag stays off in the standalone.
  EXPECT_EQ(s.follow->load(), 0);

  // A level above 1 (installed without validation) is limited for the output.
  opened.level = 1.7F;
  // Calls load_document directly, since open_document would validate the level first.
  s.load_document(opened, insert_arg::NoInsert{});
  EXPECT_EQ(s.player.level, 1.7F);
  EXPECT_EQ(s.output_level->gain.load(), 1.0F);
}

TEST(AppState, OpenedDocumentNeedingPreparationWaitsForExactlyItsTake) {
  Rig rig;
  AppState& s = rig.state;
  player::Document opened = s.document;
  // Makes B the active take, so its tempo of 120 is what the session must prepare before the
  // install.
  opened.alternate = true;
  opened.takes[1].change([&](auto& take) { take.bpm = 120; });
  ASSERT_TRUE(s.open_document(opened, some_insert()).has_value());
  ASSERT_TRUE(s.pending_open.has_value());
  // Until then the old document stays in place, still on side A.
  EXPECT_FALSE(s.document.alternate);
  settle(s);
  EXPECT_FALSE(s.pending_open.has_value());
  EXPECT_TRUE(s.document.alternate);
  EXPECT_EQ(s.player.selected_take, 1);
  EXPECT_EQ(s.player.take.bpm, 120);
  // No insert status exists: the insert's tone cannot be restored.
  EXPECT_EQ(s.status_key, status::kStandaloneTone);
  ASSERT_TRUE(s.pending_insert.has_value());
  EXPECT_EQ(std::get<player::InsertState>(*s.pending_insert), some_insert());

  // An edit between the open and its preparation discards the open.
  Rig other;
  AppState& t = other.state;
  player::Document late = t.document;
  late.takes[0].change([&](auto& take) { take.bpm = 110; });
  ASSERT_TRUE(t.open_document(late, insert_arg::NoInsert{}).has_value());
  // The edit replaces the opened take in the session before any poll. With 90 accepted, the
  // waiting document's 110 no longer matches, so it is dropped together with its insert argument.
  t.player.take.bpm = 90;
  t.submit_edit();
  settle(t);
  EXPECT_FALSE(t.pending_open.has_value());
  EXPECT_EQ(t.document.takes[0]->bpm, 90);
  EXPECT_FALSE(t.pending_insert.has_value());
}

TEST(AppState, OpeningAnInvalidDocumentChangesNothing) {
  Rig rig;
  AppState& s = rig.state;
  player::Document bad = s.document;
  // The bad tempo sits in the inactive take, which the session would not be given; the check of
  // the whole document has to catch it.
  bad.takes[1].change([&](auto& take) { take.bpm = 3; });
  const std::uint64_t generation = s.session.generation();
  const auto opened = s.open_document(bad, insert_arg::NoInsert{});
  ASSERT_FALSE(opened.has_value());
  EXPECT_FALSE(opened.error().empty());
  // An equal generation shows that the refusal came before anything was posted.
  EXPECT_EQ(s.session.generation(), generation);
  // The opening tempo of take B; had the change to the copy reached the shared value, this would
  // read 3.
  EXPECT_EQ(s.document.takes[1]->bpm, 82);
  EXPECT_FALSE(s.pending_open.has_value());
}

TEST(AppState, LoadingWithoutAnInsertArgumentKeepsHistoryAndInsert) {
  Rig rig(AppMode::plugin);
  AppState& s = rig.state;
  s.undo.record(s.document, false);
  player::Document next = s.document;
  // NaN is stored as the level on screen but must not reach the output gain, so the 0.4 set below
  // has to survive.
  next.level = std::numeric_limits<float>::quiet_NaN();
  next.follow = true;
  s.output_level->gain.store(0.4F);
  s.load_document(next, insert_arg::NotApplicable{});
  // NotApplicable returns before the history is cleared and before an insert is handed over.
  EXPECT_EQ(s.undo.undo_size(), 1u);
  EXPECT_FALSE(s.pending_insert.has_value());
  EXPECT_EQ(s.output_level->gain.load(), 0.4F);
  EXPECT_TRUE(std::isnan(s.player.level));
  EXPECT_EQ(s.follow->load(), 1);
  next.follow = false;
  s.load_document(next, insert_arg::NotApplicable{});
  EXPECT_EQ(s.follow->load(), 0);
}

TEST(AppState, PluginModeTakesTheHostsGainEveryFrame) {
  Rig rig(AppMode::plugin);
  AppState& s = rig.state;
  // Stands in for a gain written by the host; one poll copies it to the screen and the document.
  s.output_level->gain.store(0.25F);
  s.poll_session();
  EXPECT_EQ(s.player.level, 0.25F);
  EXPECT_EQ(s.document.level, 0.25F);
}

// Runs a job thread that yields the given result. The shared_ptr keeps the lambda copyable, and
// the result is moved out of it, so it can be delivered once. Returns an empty handle if the
// thread cannot start.
std::optional<pf::JobHandle> job_returning(pf::JobResult result) {
  auto shared = std::make_shared<pf::JobResult>(std::move(result));
  auto job = pf::start_job_thread([shared]() -> Result<pf::JobResult, std::string> { return std::move(*shared); },
                                  player::RepaintNotifier::create());
  if (!job) return std::nullopt;
  return std::move(*job);
}

void poll_until_released(AppState& s) {
  // Gives up after 10000 polls, at least ten seconds of sleeping, so a job that never finishes
  // fails the test instead of hanging it.
  for (int i = 0; i < 10000 && s.file_job; ++i) {
    s.poll_session();
    if (s.file_job) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(s.file_job.has_value());
}

TEST(AppState, FileJobResultsBecomeStatusKeys) {
  struct Case {
    pf::ResultKind kind;
    std::optional<std::string_view> status;
  };
  for (const Case c : {Case{pf::ResultKind::written, status::kSaved}, Case{pf::ResultKind::cancelled, std::nullopt},
                       Case{pf::ResultKind::failed, status::kFailed}}) {
    Rig rig;
    // None of the cases yields this key, so a cancelled job must really clear it and the others
    // must replace it.
    rig.state.status_key = status::kIdentical;
    rig.state.file_job = job_returning(pf::JobResult::of(c.kind));
    poll_until_released(rig.state);
    EXPECT_EQ(rig.state.status_key, c.status) << static_cast<int>(c.kind);
  }
}

TEST(AppState, OpenedFileStopsPlaybackInTheStandaloneOnly) {
  for (const AppMode mode : {AppMode::standalone, AppMode::plugin}) {
    Rig rig(mode);
    AppState& s = rig.state;
    s.output_level->playing.store(1);
    // Together with the playing flag this covers both a running and a waiting start.
    s.start_pending = true;
    player::Document opened = s.document;
    opened.takes[0].change([&](auto& take) { take.bpm = 70; });
    s.file_job = job_returning(pf::JobResult::open({opened, some_insert()}));
    poll_until_released(s);
    EXPECT_EQ(rig.playing(), mode == AppMode::plugin);
    EXPECT_FALSE(s.status_key.has_value());
    // Still waiting, because poll_session takes preparation outcomes before the file job: an open
    // made in one poll is installed in a later one at the earliest.
    ASSERT_TRUE(s.pending_open.has_value());
    settle(s);
    EXPECT_EQ(s.document.takes[0]->bpm, 70);
  }

  // An opened document that does not validate reads as failed.
  Rig rig;
  player::Document bad = rig.state.document;
  // Level and chart are both spoiled, so the test shows that the document is refused but not which
  // of the two decides it.
  bad.level = 2.5F;
  bad.takes[0].change([&](auto& take) { take.chart.clear(); });
  rig.state.file_job = job_returning(pf::JobResult::open({bad, std::nullopt}));
  poll_until_released(rig.state);
  EXPECT_EQ(rig.state.status_key, status::kFailed);
}

TEST(AppState, ReplaceTakeClearsTheRangeAndCopiesTheChart) {
  Rig rig;
  AppState& s = rig.state;
  // A selection must exist first, or the check that it is cleared would prove nothing.
  s.player.range = {player_kit::RangeSelection::kSelected, 2, 4};
  player::Settings next = s.session.accepted();
  next.chart = "Dm7 | G7 | Cmaj7";
  s.replace_take(next);
  // Range and chart text change within the call; the document's take follows after the settle.
  EXPECT_FALSE(s.player.range.selected());
  EXPECT_EQ(s.player.chart_text, "Dm7 | G7 | Cmaj7");
  settle(s);
  EXPECT_EQ(s.document.takes[0]->chart, "Dm7 | G7 | Cmaj7");
}

}  // namespace
}  // namespace qz::app
