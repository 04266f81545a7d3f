#pragma once
// The output's threads. The interface thread starts a short-lived
// "instrument-output" thread and only polls its handle once per frame; that
// thread starts the "meter notification" thread and the "audio-core output
// worker", which opens the device stream (stream.hpp) and keeps it alive
// until it is told to stop. Start-up has a 5 s limit that does not count
// while the render state is built; a device that hangs is abandoned.
//
// Threads that nobody joins ("instrument-output", an abandoned worker) are
// counted while they run, so that tests can wait for them to end.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "audio-output/output/stream.hpp"
#include "player-core/session/repaint_notifier.hpp"
#include "player-core/session/session.hpp"

namespace qz::audio_output {

inline constexpr std::uint32_t kStandaloneBufferFrames = 256;
inline constexpr std::uint64_t kStartLimitMs = 5000;
inline constexpr std::size_t kInsertMailboxSlots = 4;
// How often the worker looks at its stream's state.
inline constexpr std::chrono::milliseconds kFaultPollPeriod{20};
inline constexpr std::string_view kAudioWorkerUnavailable = "Audio worker unavailable";
inline constexpr std::string_view kClosedChannel = "receiving on a closed channel";
inline constexpr std::string_view kDeviceOffline = "Device offline";

struct StopOutput {};

// The running output: dropping it stops the worker and joins it.
class OutputWorker {
 public:
  OutputWorker(Sender<StopOutput> control, OutputInfo info, std::shared_ptr<OutputFault> fault, std::thread thread)
      : control_(std::move(control)), info_(std::move(info)), fault_(std::move(fault)), thread_(std::move(thread)) {}
  OutputWorker(const OutputWorker&) = delete;
  OutputWorker& operator=(const OutputWorker&) = delete;
  ~OutputWorker();

  const OutputInfo& info() const { return info_; }
  const OutputFault& fault() const { return *fault_; }

 private:
  std::optional<Sender<StopOutput>> control_;
  OutputInfo info_;
  std::shared_ptr<OutputFault> fault_;
  std::thread thread_;
};

struct OutputStarted {
  std::unique_ptr<OutputWorker> worker;
  player::OutputLink link;
};
// The one message of the start-up channel: an error text or the output.
using OutputStart = std::variant<std::string, OutputStarted>;

class OutputHandle {
 public:
  OutputHandle(Receiver<OutputStart> startup, sync::MailboxProducer<player::InsertHandoff> insert)
      : insert_(std::move(insert)), startup_(std::move(startup)) {}
  static OutputHandle failed(std::string text);

  OutputHandle(OutputHandle&&) noexcept = default;
  OutputHandle& operator=(OutputHandle&&) noexcept = default;

  // Once per frame, before the session is used: collects the start-up
  // result (attaching the output to the session) and reports a fault once.
  [[nodiscard]] std::optional<std::string> send_session(player::Session& session);
  [[nodiscard]] Result<void, std::string> set_insert_processor(std::unique_ptr<player::InsertProcessing> processor);

  const std::optional<std::string>& failure() const { return failure_; }
  bool running() const { return worker_ != nullptr; }
  const OutputWorker* worker() const { return worker_.get(); }

 private:
  OutputHandle() = default;
  // Dropped in reverse: the start-up receiver, the worker, the producer.
  std::optional<sync::MailboxProducer<player::InsertHandoff>> insert_;
  std::unique_ptr<OutputWorker> worker_;
  std::optional<Receiver<OutputStart>> startup_;
  std::optional<std::string> failure_;
};

namespace meter {
inline constexpr std::string_view kThreadName = "meter notification";
// The signal; releasing its last reference stops the thread.
[[nodiscard]] Result<std::shared_ptr<const player::MeterSignal>, std::string> start_notifier(
    std::function<void()> callback);
}  // namespace meter

namespace output {

inline constexpr std::string_view kOutputThreadName = "instrument-output";
inline constexpr std::string_view kWorkerThreadName = "audio-core output worker";

[[nodiscard]] OutputHandle start_instrument_output(player::InstrumentRole role,
                                                   std::shared_ptr<sync::OutputLevel> level,
                                                   std::shared_ptr<player::RepaintNotifier> notifier);
OutputStart run_instrument_output(player::InstrumentRole role, std::shared_ptr<sync::OutputLevel> level,
                                  std::shared_ptr<player::RepaintNotifier> notifier,
                                  sync::MailboxConsumer<player::InsertHandoff> insert);
[[nodiscard]] Result<std::unique_ptr<OutputWorker>, OutputError> start_output_worker(OutputConfig config,
                                                                                     RenderSetup setup);
void start_audio_output(const OutputConfig& config, RenderSetup setup, std::shared_ptr<OutputFault> fault,
                        Sender<StartupMessage> startup, Receiver<StopOutput> control);

// Output threads that are not joined and still run.
std::size_t unjoined_threads_running() noexcept;
// Waits until none runs; for tests and orderly shutdown.
void wait_for_unjoined_threads() noexcept;

}  // namespace output
}  // namespace qz::audio_output
