/*
 * Follows one result from a file job's thread to the interface. The early tests give small bodies
 * to start_job_thread or use a bare ResultChannel, to pin down what happens when a message is sent
 * twice, never sent or has no receiver. The later ones go through spawn_job with a scripted dialog
 * answer. Results are polled with wait_result, a counter in the notifier shows how often the
 * interface was woken, and promises hold a job where the order of events matters.
 */
#include "player-kit/performance_file/job.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "platform/dialogs/dialogs.hpp"
#include "platform/thread/thread.hpp"
#include "player-kit/performance_file/file_test_support.hpp"

namespace qz::player_kit::performance_file {
namespace {

// Polls up to 10000 times with at least 1 ms between tries, so a job that never reports fails the
// test after ten seconds or more instead of hanging it. ADD_FAILURE does not end the test, hence
// callers check the optional before using it.
std::optional<JobResult> wait_result(JobHandle& job) {
  for (int i = 0; i < 10000; ++i) {
    if (auto r = job.try_receive()) return r;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ADD_FAILURE() << "the job never reported";
  return std::nullopt;
}

TEST(FileJob, OneResultComesBackFromANamedThreadAndWakesTheInterface) {
  auto notifier = player::RepaintNotifier::create();
  std::atomic<int> repaints{0};
  notifier->install([&] { repaints.fetch_add(1); });
  std::promise<std::string> name;
  auto job = start_job_thread(
      [&name]() -> Result<JobResult, std::string> {
        name.set_value(platform::current_thread_name());
        player::Document d = player::Document::create(player::ChartRequest::program());
        d.level = 0.5F;
        return JobResult::open({d, std::nullopt});
      },
      notifier);
  ASSERT_TRUE(job.has_value());
  auto result = wait_result(*job);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->kind, ResultKind::opened);
  ASSERT_NE(result->opened, nullptr);
  EXPECT_EQ(result->opened->document.level, 0.5F);
  // The expected name stops at 15 characters, the longest thread name Linux keeps.
  EXPECT_EQ(name.get_future().get(), "performance-fil");
  EXPECT_EQ(repaints.load(), 1);
}

TEST(FileJob, FailureTextBecomesFailed) {
  auto job = start_job_thread([]() -> Result<JobResult, std::string> { return std::unexpected("No take"); },
                              player::RepaintNotifier::create());
  ASSERT_TRUE(job.has_value());
  auto result = wait_result(*job);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->kind, ResultKind::failed);
  EXPECT_EQ(result->opened, nullptr);
}

TEST(FileJob, SenderGoneWithoutMessageReadsAsFailed) {
  ResultChannel channel = ResultChannel::make();
  // While the sender lives, an empty channel means no result yet; once it is destroyed unsent, the
  // same call yields a failed result. Polling can thus end even when a job dies silently.
  EXPECT_FALSE(channel.receiver.try_receive().has_value());
  { ResultSender gone = std::move(channel.sender); }
  auto result = channel.receiver.try_receive();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->kind, ResultKind::failed);
}

TEST(FileJob, OnlyOneMessageAndNoneAfterTheReceiverHasGone) {
  ResultChannel channel = ResultChannel::make();
  EXPECT_TRUE(channel.sender.send(JobResult::of(ResultKind::written)));
  // The refused second send must also leave the first message in place, which the kind received
  // below confirms.
  EXPECT_FALSE(channel.sender.send(JobResult::of(ResultKind::cancelled)));
  auto first = channel.receiver.try_receive();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->kind, ResultKind::written);

  ResultChannel late = ResultChannel::make();
  { ResultReceiver gone = std::move(late.receiver); }
  EXPECT_FALSE(late.sender.send(JobResult::of(ResultKind::written)));
}

TEST(FileJob, DroppedHandleLetsTheJobFinishOnItsOwn) {
  std::promise<void> release;
  std::shared_future<void> go = release.get_future().share();
  auto ran = std::make_shared<std::promise<void>>();
  std::future<void> ran_future = ran->get_future();
  auto job = start_job_thread(
      [go, ran]() -> Result<JobResult, std::string> {
        go.wait();
        ran->set_value();
        return JobResult::of(ResultKind::written);
      },
      player::RepaintNotifier::create());
  // The handle goes before the release, so the body cannot have finished while a receiver still
  // existed.
  ASSERT_TRUE(job.has_value());
  { JobHandle dropped = std::move(*job); }
  release.set_value();
  // The body still runs; its message has nowhere to go and is dropped.
  ran_future.wait();
}

// The four file commands started as real jobs: the dialog is asked on the
// job's own thread, the one result reaches the interface's end and the
// interface is woken once.
struct SpawnedJob {
  std::optional<JobResult> result;
  int repaints = 0;
  std::vector<std::string> dialog_threads;
};

SpawnedJob spawn_and_wait(ActionCode code, std::optional<std::filesystem::path> answer, player::SharedScore prepared,
                          PerformanceRecord record) {
  SpawnedJob out;
  std::mutex seen;
  dialogs::ScopedDialogAnswer seam([&](const dialogs::FileDialog&) -> dialogs::DialogAnswer {
    std::lock_guard guard(seen);
    out.dialog_threads.push_back(platform::current_thread_name());
    return answer;
  });
  auto notifier = player::RepaintNotifier::create();
  // The callback shares ownership of the counter, because the job's thread may still hold the
  // notifier after this function has returned.
  auto repaints = std::make_shared<std::atomic<int>>(0);
  notifier->install([repaints] { repaints->fetch_add(1); });
  auto job = spawn_job(PanelAction::plain(code), "Quen Zarvo", player::ChartRequest::program(), std::move(record),
                       std::move(prepared), std::nullopt, notifier);
  EXPECT_TRUE(job.has_value());
  if (!job) return out;
  out.result = wait_result(*job);
  out.repaints = repaints->load();
  return out;
}

TEST(FileJob, EveryCommandRunsOnItsThreadAndReportsOnce) {
  testing::ScratchFolder dir;
  const player::ChartRequest& request = player::ChartRequest::program();
  const player::SharedScore part = testing::short_keys_part();
  // Makes a fresh record for each case, since spawn_job takes it over by move.
  const auto record = [&] { return PerformanceRecord{player::Document::create(request), std::nullopt}; };

  struct Case {
    ActionCode code;
    std::optional<std::string> name;
    ResultKind kind;
  };
  // The order counts: the first case writes the set.zarvo that the second opens. A case without a
  // name cancels the dialog, and missing.zarvo is never created, so opening it fails.
  const Case cases[] = {
      {ActionCode::SaveFile, "set.zarvo", ResultKind::written},
      {ActionCode::OpenFile, "set.zarvo", ResultKind::opened},
      {ActionCode::ExportWav, "take.wav", ResultKind::written},
      {ActionCode::ExportMidi, "take.mid", ResultKind::written},
      {ActionCode::OpenFile, std::nullopt, ResultKind::cancelled},
      {ActionCode::ExportMidi, std::nullopt, ResultKind::cancelled},
      {ActionCode::OpenFile, "missing.zarvo", ResultKind::failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    std::optional<std::filesystem::path> answer;
    if (c.name) answer = dir / *c.name;
    SpawnedJob job = spawn_and_wait(c.code, answer, part, record());
    ASSERT_TRUE(job.result.has_value());
    EXPECT_EQ(job.result->kind, c.kind);
    EXPECT_EQ(job.result->opened != nullptr, c.kind == ResultKind::opened);
    EXPECT_EQ(job.repaints, 1);
    EXPECT_EQ(job.dialog_threads, std::vector<std::string>{"performance-fil"});
  }
  // The chosen names already have an extension and are kept unchanged. A temporary file left
  // behind, or one made by the cancelled export, would show up here as an extra name.
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"set.zarvo", "take.mid", "take.wav"}));
}

TEST(FileJob, OnlyFileCommandsStartAJob) {
  // Edited has no file type, so spawn_job refuses it before a thread starts and the null score is
  // never looked at.
  auto job = spawn_job(PanelAction::plain(ActionCode::Edited), "Quen Zarvo", player::ChartRequest::program(),
                       PerformanceRecord{player::Document::create(player::ChartRequest::program()), std::nullopt},
                       nullptr, std::nullopt, player::RepaintNotifier::create());
  ASSERT_FALSE(job.has_value());
  EXPECT_EQ(job.error(), "Not a file command");
}

TEST(FileJob, AJobWhoseInterfaceHasGoneStillEndsWithoutWaking) {
  std::promise<void> release;
  std::shared_future<void> go = release.get_future().share();
  std::promise<void> asked;
  // Holds the job inside its dialog: `asked` reports that it got there, and `go` keeps it there
  // until the handle is gone. The empty answer then cancels, so the export ends before it would
  // need the null part.
  dialogs::ScopedDialogAnswer seam([&](const dialogs::FileDialog&) -> dialogs::DialogAnswer {
    asked.set_value();
    go.wait();
    return std::nullopt;
  });
  auto notifier = player::RepaintNotifier::create();
  auto repaints = std::make_shared<std::atomic<int>>(0);
  notifier->install([repaints] { repaints->fetch_add(1); });
  auto job = spawn_job(PanelAction::plain(ActionCode::ExportMidi), "Quen Zarvo", player::ChartRequest::program(),
                       PerformanceRecord{player::Document::create(player::ChartRequest::program()), std::nullopt},
                       nullptr, std::nullopt, notifier);
  ASSERT_TRUE(job.has_value());
  // The job's thread now holds the only reference to the notifier; it goes
  // when the thread has sent (or dropped) its message and ended.
  std::weak_ptr<player::RepaintNotifier> held = notifier;
  notifier.reset();
  // The job is known to be in the dialog, then the receiver goes, then the job may finish; its
  // result therefore comes when nobody can receive it.
  asked.get_future().wait();
  { JobHandle dropped = std::move(*job); }
  release.set_value();
  for (int i = 0; i < 10000 && !held.expired(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Checked before the count, because a notifier that is gone can no longer raise it, which makes
  // the zero below final.
  EXPECT_TRUE(held.expired());
  EXPECT_EQ(repaints->load(), 0);
}

}  // namespace
}  // namespace qz::player_kit::performance_file
