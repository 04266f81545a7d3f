// The player view against a running output: a private JACK server on the
// dummy back end plays the opening chart. Setting the insert's processing up
// happens once per output and its result replaces the status label.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "audio-output/output/jack_server_test_support.hpp"
#include "audio-output/output/threads.hpp"
#include "player-core/session/worker/arrange_test_support.hpp"
#include "player-kit/view/player_view.hpp"

namespace qz::player_kit {
namespace {

using namespace std::chrono_literals;
namespace ao = ::qz::audio_output;

class ViewOnOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto started = server_.start(ao::test::unique_server_name("view"));
    if (started.outcome == ao::test::JackServer::Outcome::Refused) GTEST_SKIP() << started.text;
    ASSERT_EQ(started.outcome, ao::test::JackServer::Outcome::Running) << started.text;
  }
  void TearDown() override {
    ao::output::wait_for_unjoined_threads();
    server_.stop();
  }
  ao::test::JackServer server_;
};

TEST_F(ViewOnOutput, SettingUpTheProcessingOnceClearsTheLabelAndLaterPollsKeepIt) {
  player::test::HandComposer hand;
  auto notifier = player::RepaintNotifier::create();
  auto session = player::Session::make(player::ChartRequest::program(), notifier, hand.composer());
  ASSERT_TRUE(session.has_value());
  ao::OutputHandle handle =
      ao::output::start_instrument_output(player::InstrumentRole::keys, sync::OutputLevel::create(), notifier);
  PlayerView view = PlayerView::make("Quen Zarvo", notifier);
  view.set_status_label("vstError");
  // Until the stream runs the output counts as none.
  for (int frame = 0; frame < 2000; ++frame) {
    ASSERT_EQ(handle.send_session(*session), std::nullopt);
    if (handle.running()) break;
    EXPECT_EQ(view.poll_insert_status(&handle, 0.0).label, "vstError");
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(handle.running());
  EXPECT_FALSE(view.processing_synced());

  // The idle slot has nothing to set up: success, which clears the label.
  EXPECT_TRUE(view.poll_insert_status(&handle, 0.0).label.empty());
  EXPECT_TRUE(view.processing_synced());
  view.set_status_label("vstError");
  EXPECT_EQ(view.poll_insert_status(&handle, 0.0).label, "vstError");
  // A restarted output is set up again.
  view.clear_processing_synced();
  EXPECT_TRUE(view.poll_insert_status(&handle, 0.0).label.empty());
}

}  // namespace
}  // namespace qz::player_kit
