#include "player-kit/performance_file/job.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "platform/thread/thread.hpp"

namespace qz::player_kit::performance_file {
namespace {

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
  EXPECT_FALSE(channel.receiver.try_receive().has_value());
  { ResultSender gone = std::move(channel.sender); }
  auto result = channel.receiver.try_receive();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->kind, ResultKind::failed);
}

TEST(FileJob, OnlyOneMessageAndNoneAfterTheReceiverHasGone) {
  ResultChannel channel = ResultChannel::make();
  EXPECT_TRUE(channel.sender.send(JobResult::of(ResultKind::written)));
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
  ASSERT_TRUE(job.has_value());
  { JobHandle dropped = std::move(*job); }
  release.set_value();
  // The body still runs; its message has nowhere to go and is dropped.
  ran_future.wait();
}

}  // namespace
}  // namespace qz::player_kit::performance_file
