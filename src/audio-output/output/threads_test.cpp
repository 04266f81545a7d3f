/*
 * Checks the output threads from outside: by the texts the handle returns, by the generation and
 * position in the session's audition ring, by the level's peak and by the names of live threads.
 * The JackOutput tests play on a JACK server that the fixture starts, and the others use no server
 * of their own. An output test starts a handle, polls it until it settles, and then waits for the
 * ring to reach the session's generation before it trusts the position. Waiting is in real time,
 * with bounds on the polling loops.
 */
#include "audio-output/output/threads.hpp"

#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "audio-output/output/jack_server_test_support.hpp"
#include "audio-output/output/thread_test_support.hpp"
#include "player-core/session/worker/arrange_test_support.hpp"

namespace qz::audio_output {
namespace {

using namespace std::chrono_literals;
using test::thread_names;
using test::threads_left;

// Polls the handle as the interface does once per frame; bounded so that a
// lost start-up fails instead of hanging.
std::optional<std::string> poll_until_settled(OutputHandle& handle, player::Session& session) {
  // 2000 rounds of 5 ms are at least 10 s, longer than the 5 s start limit, so a start-up timeout
  // shows up as its own text and not as a failure here.
  for (int frame = 0; frame < 2000; ++frame) {
    auto text = handle.send_session(session);
    if (text || handle.running()) return text;
    std::this_thread::sleep_for(5ms);
  }
  // The nullopt that follows looks like a clean start, which is why callers that need an output
  // also check running().
  ADD_FAILURE() << "the output never settled";
  return std::nullopt;
}

// Gives up after about 4 s. Further outcomes from the same take_prepared call are dropped.
std::optional<player::PreparationOutcome> wait_prepared(player::Session& session) {
  for (int i = 0; i < 4000; ++i) {
    auto out = session.take_prepared();
    if (!out.empty()) return out.front();
    std::this_thread::sleep_for(1ms);
  }
  return std::nullopt;
}

// Events of the score whose start the cursor has passed.
std::size_t notes_passed(const player::Score& score, double quarters) {
  // Needs a loop_length above zero and a position that keeps counting through the loops. With 1920
  // ticks at 480 per quarter a loop is 4 quarters; at 9.5 quarters that is 2 whole loops of events
  // plus those that start before tick 720.
  const double loop_quarters = static_cast<double>(score.loop_length) / score.ticks_per_quarter;
  const double loops = std::floor(quarters / loop_quarters);
  const double in_loop = (quarters - loops * loop_quarters) * score.ticks_per_quarter;
  std::size_t passed = static_cast<std::size_t>(loops) * score.events.size();
  for (const auto& e : score.events) passed += static_cast<double>(e.start) < in_loop ? 1 : 0;
  return passed;
}

TEST(MeterNotifier, NotificationsDuringOneWakeUpCollapseIntoOne) {
  std::atomic<int> calls{0};
  std::atomic<bool> release{false};
  auto signal = meter::start_notifier([&] {
    // The first callback is held until release, so the notifier thread is busy while the later
    // signals arrive.
    if (calls.fetch_add(1) == 0) {
      while (!release.load()) std::this_thread::sleep_for(1ms);
    }
  });
  ASSERT_TRUE(signal.has_value());
  (**signal)();
  while (calls.load() == 0) std::this_thread::sleep_for(1ms);
  // The first of these turns idle into pending and the other 99 find it pending, which leaves one
  // more callback to run.
  for (int i = 0; i < 100; ++i) (**signal)();
  release.store(true);
  while (calls.load() < 2) std::this_thread::sleep_for(1ms);
  signal->reset();  // the last reference stops and joins the thread
  EXPECT_EQ(calls.load(), 2);
  // Linux keeps 15 characters of a thread name, so "meter notification" is listed in this cut
  // form.
  EXPECT_EQ(threads_left("meter notificat"), 0u);
}

TEST(StartupChannel, RendezvousHandsOverOnlyToAWaitingReceiver) {
  auto [sender, receiver] = make_channel<int>(0);
  std::atomic<bool> delivered{false};
  std::thread t([&, s = std::move(sender)]() mutable { delivered.store(s.send(7)); });
  const Received<int> got = receiver.recv();
  // recv can return before the sending thread has stored its result; the join makes the check of
  // delivered valid.
  t.join();
  EXPECT_EQ(got.value, 7);
  EXPECT_TRUE(delivered.load());

  auto [late, gone] = make_channel<int>(0);
  std::thread u([&, s = std::move(late)]() mutable { delivered.store(s.send(8)); });
  // Gives the sender time to block in send, so that dropping the receiver has to wake it. If the
  // thread is slower, it sends to a closed channel, and the expected result is the same.
  std::this_thread::sleep_for(10ms);
  { Receiver<int> dropped = std::move(gone); }
  u.join();
  // delivered was left true by the first half, so false can come only from the second send.
  EXPECT_FALSE(delivered.load());
}

TEST(OutputNoDevice, NoServerAndNoCardReportsTheMissingDevice) {
  if (std::filesystem::exists("/proc/asound/cards") && !test::read_all("/proc/asound/cards").starts_with("---")) {
    const std::string cards = test::read_all("/proc/asound/cards");
    // Lines for real cards carry the card's id in square brackets; without one the test can still
    // run.
    if (cards.find('[') != std::string::npos) GTEST_SKIP() << "this machine has a sound card:\n" << cards;
  }
  test::use_jack_server(test::unique_server_name("absent"));
  auto session = player::Session::make(player::ChartRequest::program(), player::RepaintNotifier::create());
  ASSERT_TRUE(session.has_value());
  OutputHandle handle =
      output::start_instrument_output(player::InstrumentRole::keys, sync::OutputLevel::create(), nullptr);
  EXPECT_EQ(poll_until_settled(handle, *session), "audio device error: no default output device available");
  EXPECT_FALSE(handle.running());
  // This handle does have a mailbox, so the error comes from publishing after the failed start-up
  // and not from a missing producer.
  EXPECT_EQ(handle.set_insert_processor(nullptr).error(), "Device offline");
  output::wait_for_unjoined_threads();
}

class JackOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto started = server_.start(test::unique_server_name("out"));
    // A refused server skips the test body instead of failing it. TearDown still runs, so stop()
    // is also called when no server came up.
    if (started.outcome == test::JackServer::Outcome::Refused) GTEST_SKIP() << started.text;
    ASSERT_EQ(started.outcome, test::JackServer::Outcome::Running) << started.text;
  }
  void TearDown() override {
    // Output threads must be gone before their server is. A worker counts while its output runs,
    // so a handle kept as a fixture member would make this wait forever; the tests keep theirs as
    // locals.
    output::wait_for_unjoined_threads();
    server_.stop();
  }
  test::JackServer server_;
};

TEST_F(JackOutput, PlaysThePreparedTakeAndFollowsThePlayingFlag) {
  player::test::HandComposer hand;
  auto notifier = player::RepaintNotifier::create();
  auto session = player::Session::make(player::ChartRequest::program(), notifier, hand.composer());
  ASSERT_TRUE(session.has_value());
  // Collects the first preparation now, so that the wait after attaching gets the new one.
  ASSERT_TRUE(wait_prepared(*session).has_value());
  auto level = sync::OutputLevel::create();
  level->playing.store(1);

  OutputHandle handle = output::start_instrument_output(player::InstrumentRole::keys, level, notifier);
  ASSERT_EQ(poll_until_settled(handle, *session), std::nullopt);
  ASSERT_TRUE(handle.running());
  const OutputInfo& info = handle.worker()->info();
  EXPECT_EQ(info.device_name, "system");
  EXPECT_EQ(info.sample_rate, 48000u);
  EXPECT_EQ(info.buffer_frames, 256u);
  EXPECT_EQ(info.channels, 2u);
  ASSERT_TRUE(session->output().has_value());
  EXPECT_TRUE(session->output()->default_sound);

  const auto attached = wait_prepared(*session);
  ASSERT_TRUE(attached && std::holds_alternative<player::outcome::Prepared>(*attached));
  const auto& ring = *session->output()->audition_ring;
  const std::uint64_t generation = session->generation();
  // Until the ring shows the session's generation, its position may belong to an earlier take.
  for (int i = 0; i < 2000 && ring.generation.load() != generation; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(ring.generation.load(), generation);

  std::this_thread::sleep_for(600ms);
  const double played = ring.position.load();
  EXPECT_GT(played, 0.5);  // 82 BPM: about 0.8 quarters in 0.6 s
  EXPECT_GT(notes_passed(*session->prepared(), played), 0u);
  EXPECT_GT(level->peak.load(), 0.01F);

  const std::multiset<std::string> names = thread_names();
  for (const char* name : {"instrument-prep", "meter notificat", "audio-core outp"}) {
    EXPECT_GE(names.count(name), 1u) << name;
  }

  // Stopped, the cursor stays where it is; playing again moves it on.
  level->playing.store(0);
  // Lets the flag take effect before the position is read; after that it must not move at all,
  // hence the exact comparison.
  std::this_thread::sleep_for(100ms);
  const double stopped = ring.position.load();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(ring.position.load(), stopped);
  level->playing.store(1);

  // A new edit replaces the take while the output plays.
  player::Settings faster = session->settings();
  faster.bpm = 140;
  ASSERT_TRUE(session->apply_edit(player::edit::Replace{faster}).has_value());
  const auto replaced = wait_prepared(*session);
  ASSERT_TRUE(replaced && std::holds_alternative<player::outcome::Prepared>(*replaced));
  for (int i = 0; i < 2000 && ring.generation.load() != session->generation(); ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(ring.generation.load(), session->generation());
  std::this_thread::sleep_for(200ms);
  // The new take must not leave the cursor behind the point where it stood when stopped.
  EXPECT_GT(ring.position.load(), stopped);
  EXPECT_EQ(handle.send_session(*session), std::nullopt);

  { OutputHandle dropped = std::move(handle); }
  // The worker and the meter thread end with the output.
  EXPECT_EQ(threads_left("meter notificat"), 0u);
  EXPECT_EQ(threads_left("audio-core outp"), 0u);
  // The session outlives the output and sees its channel closed from the other end.
  EXPECT_TRUE(session->output()->render_states.is_closed());
}

// The opening chart as the program composes it, played on the server.
TEST_F(JackOutput, PlaysTheOpeningChartComposedByTheProgram) {
  auto session = player::Session::make(player::ChartRequest::program(), player::RepaintNotifier::create());
  ASSERT_TRUE(session.has_value());
  auto level = sync::OutputLevel::create();
  level->playing.store(1);
  // Without a repaint notifier the start-up thread and the meter callback skip their
  // notifications, and the handle is found ready by polling alone.
  OutputHandle handle = output::start_instrument_output(player::InstrumentRole::keys, level, nullptr);
  ASSERT_EQ(poll_until_settled(handle, *session), std::nullopt);
  ASSERT_TRUE(handle.running());
  // Attaching posted the take again; only that preparation reports.
  const auto attached = wait_prepared(*session);
  ASSERT_TRUE(attached && std::holds_alternative<player::outcome::Prepared>(*attached));
  // Making the session gives generation 1 and attaching the output gives 2.
  EXPECT_EQ(std::get<player::outcome::Prepared>(*attached).generation, 2u);
  const player::SharedScore score = session->prepared();
  ASSERT_NE(score, nullptr);
  EXPECT_FALSE(score->events.empty());
  EXPECT_EQ(score->tempo, 82.0F);

  const auto& ring = *session->output()->audition_ring;
  for (int i = 0; i < 2000 && ring.generation.load() != session->generation(); ++i) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(ring.generation.load(), session->generation());
  std::this_thread::sleep_for(1500ms);
  const double played = ring.position.load();
  // 1.5 s at 82 BPM is 2.05 quarters, so the bound leaves about 0.4 s for the output to get going.
  EXPECT_GT(played, 1.5);  // 82 BPM: about 2 quarters in 1.5 s
  EXPECT_GT(notes_passed(*score, played), 0u);
  EXPECT_GT(level->peak.load(), 0.01F);
}

TEST_F(JackOutput, HandleDroppedDuringStartUpStopsTheOutput) {
  auto session = player::Session::make(player::ChartRequest::program(), player::RepaintNotifier::create());
  ASSERT_TRUE(session.has_value());
  for (int i = 0; i < 3; ++i) {
    // The handle ends with each round without waiting for its start-up thread, so several
    // start-ups can overlap.
    OutputHandle handle =
        output::start_instrument_output(player::InstrumentRole::drums, sync::OutputLevel::create(), nullptr);
  }
  // Must precede the name checks: until the start-up threads have ended, they may still create the
  // threads looked for below.
  output::wait_for_unjoined_threads();
  EXPECT_EQ(threads_left("audio-core outp"), 0u);
  EXPECT_EQ(threads_left("meter notificat"), 0u);
}

TEST_F(JackOutput, ServerGoneIsReportedOnceAndStopsTheOutput) {
  auto session = player::Session::make(player::ChartRequest::program(), player::RepaintNotifier::create());
  ASSERT_TRUE(session.has_value());
  OutputHandle handle =
      output::start_instrument_output(player::InstrumentRole::keys, sync::OutputLevel::create(), nullptr);
  ASSERT_EQ(poll_until_settled(handle, *session), std::nullopt);
  ASSERT_TRUE(handle.running());
  server_.stop();
  std::optional<std::string> text;
  // Up to 5 s of polling, far more than the 20 ms between the worker's checks of its stream.
  for (int frame = 0; frame < 1000 && !text; ++frame) {
    text = handle.send_session(*session);
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(text, "audio output device is no longer available");
  EXPECT_FALSE(handle.running());
  // The report dropped the worker, so there is no fault left to read.
  EXPECT_EQ(handle.send_session(*session), std::nullopt);
}

// On a machine with a sound card, QZ_AUDIO_DEVICE_TEST=1 plays the opening
// chart for a second on the default device. CI does not set it.
TEST(RealDevice, PlaysTheOpeningChartForASecond) {
  const char* wanted = std::getenv("QZ_AUDIO_DEVICE_TEST");
  if (wanted == nullptr || std::string_view(wanted) != "1") GTEST_SKIP() << "QZ_AUDIO_DEVICE_TEST is not 1";
  auto session = player::Session::make(player::ChartRequest::program(), nullptr);
  ASSERT_TRUE(session.has_value());
  auto level = sync::OutputLevel::create();
  level->playing.store(1);
  OutputHandle handle = output::start_instrument_output(player::InstrumentRole::keys, level, nullptr);
  ASSERT_EQ(poll_until_settled(handle, *session), std::nullopt);
  for (int frame = 0; frame < 60; ++frame) {
    // Polled throughout, so a device that fails during the second is noticed in that frame.
    EXPECT_EQ(handle.send_session(*session), std::nullopt);
    (void)session->take_prepared();
    std::this_thread::sleep_for(16ms);
  }
  EXPECT_GT(level->peak.load(), 0.0F);
}

}  // namespace
}  // namespace qz::audio_output
