/*
 * Brings an audio output up on threads of its own and takes it down again. start_instrument_output
 * detaches a start-up thread and returns a handle at once; that thread starts the meter notifier,
 * then the stream worker, and sends back an error text or the running output. The handle's owner
 * polls send_session, which attaches the link to the session and keeps the worker until a fault or
 * the end of the handle. A closed channel tells the other end to give up.
 */
#include "audio-output/output/threads.hpp"

#include <atomic>
#include <utility>

#include "platform/thread/thread.hpp"

namespace qz::audio_output {
namespace {

// One count for the whole process. Workers that will be joined are counted too, until their
// function ends, so it stays above zero while an output plays.
std::atomic<std::size_t> unjoined{0};

// Marks one unjoined thread as running until the guard ends, which is the
// last thing the thread does.
struct Unjoined {
  Unjoined() { unjoined.fetch_add(1); }
  Unjoined(const Unjoined&) = delete;
  Unjoined& operator=(const Unjoined&) = delete;
  ~Unjoined() {
    unjoined.fetch_sub(1);
    unjoined.notify_all();
  }
};

}  // namespace

// Blocks until the worker has returned. The send's result does not matter, as the join is needed
// even if the worker has already left its loop.
OutputWorker::~OutputWorker() {
  if (control_) (void)control_->send(StopOutput{});
  if (thread_.joinable()) thread_.join();
  control_.reset();
}

// Such a handle has no start-up receiver, mailbox or worker, so send_session stays silent on it
// and the text is found through failure().
OutputHandle OutputHandle::failed(std::string text) {
  OutputHandle handle;
  handle.failure_ = std::move(text);
  return handle;
}

// startup_ is dropped once its message came or its channel closed, so that part reports once. A
// fresh worker falls through to the fault check in the same call.
std::optional<std::string> OutputHandle::send_session(player::Session& session) {
  if (insert_) (void)insert_->reclaim();
  if (startup_) {
    Received<OutputStart> got = startup_->try_recv();
    switch (got.status) {
      case RecvStatus::Empty:
      case RecvStatus::TimedOut: return std::nullopt;
      case RecvStatus::Closed: startup_.reset(); return std::string(kAudioWorkerUnavailable);
      case RecvStatus::Received: break;
    }
    startup_.reset();
    if (auto* text = std::get_if<std::string>(&*got.value)) return std::move(*text);
    auto& started = std::get<OutputStarted>(*got.value);
    session.attach_output(std::move(started.link));
    worker_.reset();
    worker_ = std::move(started.worker);
  }
  if (worker_) {
    // The text is fetched before the reset because the fault is reached through the worker. The
    // reset joins the worker on the calling thread.
    if (auto fault = worker_->fault().message()) {
      worker_.reset();
      return fault;
    }
  }
  return std::nullopt;
}

Result<void, std::string> OutputHandle::set_insert_processor(std::unique_ptr<player::InsertProcessing> processor) {
  // The mailbox exists from the moment the start-up thread is launched, so a processor can be
  // published before the output runs.
  if (!insert_) return std::unexpected(std::string(kDeviceOffline));
  (void)insert_->reclaim();
  auto handoff = std::make_unique<player::InsertHandoff>(player::InsertHandoff{std::move(processor)});
  if (!insert_->publish(std::move(handoff))) return std::unexpected(std::string(kDeviceOffline));
  return {};
}

namespace meter {

namespace {
// Signals do not queue: kPending stands for one or more since the thread last looked. kStop
// overwrites a kPending not yet taken, and that callback is skipped.
constexpr std::uint8_t kIdle = 0;
constexpr std::uint8_t kPending = 1;
constexpr std::uint8_t kStop = 2;

struct Notifier {
  std::atomic<std::uint8_t> state{kIdle};
  std::thread thread;
};
}  // namespace

Result<std::shared_ptr<const player::MeterSignal>, std::string> start_notifier(std::function<void()> callback) {
  auto notifier = std::make_shared<Notifier>();
  auto thread = platform::spawn_named(kThreadName, [notifier, callback = std::move(callback)] {
    for (;;) {
      // Taking and clearing is one step, so a signal that comes during the callback sets kPending
      // again and gives one more round.
      const std::uint8_t old = notifier->state.exchange(kIdle);
      if (old == kStop) return;
      if (old == kPending) {
        callback();
        continue;
      }
      // Returns at once if the state changed after the exchange, so no wake-up is lost in between.
      notifier->state.wait(kIdle);
    }
  });
  if (!thread) return std::unexpected(std::move(thread.error()));
  notifier->thread = std::move(*thread);
  // The signal costs one exchange on the device thread, and a wake-up only
  // when the notifier was idle. Its last release stops the thread; joining
  // it there keeps the thread from outliving its output.
  auto* signal = new player::MeterSignal([raw = notifier.get()] {
    // The raw pointer stays valid because the signal's deleter owns the notifier. An old kPending
    // means the thread has yet to take the state, so it needs no wake-up.
    if (raw->state.exchange(kPending) == kIdle) raw->state.notify_one();
  });
  return std::shared_ptr<const player::MeterSignal>(signal, [notifier](const player::MeterSignal* s) {
    delete s;
    notifier->state.store(kStop);
    notifier->state.notify_one();
    // Waits for a running callback, so the last reference must not be released inside one: the
    // thread would join itself.
    if (notifier->thread.joinable()) notifier->thread.join();
  });
}

}  // namespace meter

namespace output {

std::size_t unjoined_threads_running() noexcept { return unjoined.load(); }

void wait_for_unjoined_threads() noexcept {
  // A wake-up may leave others running: when the count goes from 2 to 1, the loop waits again.
  for (std::size_t n = unjoined.load(); n != 0; n = unjoined.load()) unjoined.wait(n);
}

void start_audio_output(const OutputConfig& config, RenderSetup setup, std::shared_ptr<OutputFault> fault,
                        Sender<StartupMessage> startup, Receiver<StopOutput> control) {
  auto opened = open_output_stream(config, std::move(setup), fault, startup);
  if (!opened) {
    (void)startup.send(startup::OutputFailed{std::move(opened.error())});
    return;
  }
  // The start-up channel has no slot, so this send fails if the starter timed out and dropped its
  // receiver; returning then ends the late stream.
  if (!startup.send(startup::OutputReady{opened->info})) return;
  for (;;) {
    // One wait serves both the stop request and the pause between checks. A fault does not end the
    // loop.
    const Received<StopOutput> got = control.recv_until(std::chrono::steady_clock::now() + kFaultPollPeriod);
    if (got.status == RecvStatus::Received || got.status == RecvStatus::Closed) break;
    opened->stream.check();
  }
}

Result<std::unique_ptr<OutputWorker>, OutputError> start_output_worker(OutputConfig config, RenderSetup setup) {
  auto messages = make_channel<StartupMessage>(0);
  auto control = make_channel<StopOutput>(1);
  auto fault = std::make_shared<OutputFault>();
  // Counted from the start: on a timeout the thread is left to end alone.
  auto running = std::make_shared<std::optional<Unjoined>>();
  // Raised before the spawn, so a wait that begins right afterwards already sees the thread.
  running->emplace();
  auto thread = platform::spawn_named(kWorkerThreadName, [config = std::move(config), setup = std::move(setup), fault,
                                                          sender = std::move(messages.sender),
                                                          receiver = std::move(control.receiver), running]() mutable {
    start_audio_output(config, std::move(setup), fault, std::move(sender), std::move(receiver));
    running->reset();
  });
  if (!thread) {
    running->reset();
    return std::unexpected(error::Stream{"could not spawn output worker: " + thread.error()});
  }

  using Clock = std::chrono::steady_clock;
  Clock::duration remaining = std::chrono::milliseconds(kStartLimitMs);
  bool timed = true;
  for (;;) {
    Received<StartupMessage> got;
    if (timed) {
      const auto before = Clock::now();
      got = messages.receiver.recv_until(before + remaining);
      // Only timed waits use up the limit. If SuspendDeadline comes after 300 ms, 4700 ms remain
      // for after ResumeDeadline, however long the part in between took.
      remaining = std::max(Clock::duration::zero(), remaining - (Clock::now() - before));
    } else {
      got = messages.receiver.recv();
    }
    if (got.status == RecvStatus::TimedOut) {
      // A join could hang with the device. Returning drops the receiver, which makes a worker that
      // comes up late end by itself.
      thread->detach();
      return std::unexpected(error::StartTimeout{kStartLimitMs});
    }
    if (got.status != RecvStatus::Received) {
      thread->join();
      return std::unexpected(error::Stream{"output worker exited before the stream became ready"});
    }
    if (std::holds_alternative<startup::SuspendDeadline>(*got.value)) {
      timed = false;
    } else if (std::holds_alternative<startup::ResumeDeadline>(*got.value)) {
      timed = true;
    } else if (auto* ready = std::get_if<startup::OutputReady>(&*got.value)) {
      return std::make_unique<OutputWorker>(std::move(control.sender), std::move(ready->info), std::move(fault),
                                            std::move(*thread));
    } else {
      // std::get throws on another alternative, so a new message kind needs its own branch above.
      OutputError error = std::move(std::get<startup::OutputFailed>(*got.value).error);
      thread->join();
      return std::unexpected(std::move(error));
    }
  }
}

OutputStart run_instrument_output(player::InstrumentRole role, std::shared_ptr<sync::OutputLevel> level,
                                  std::shared_ptr<player::RepaintNotifier> notifier,
                                  sync::MailboxConsumer<player::InsertHandoff> insert) {
  auto link = make_channel<player::OutputLink>(1);
  auto signal = meter::start_notifier([notifier] {
    if (notifier) notifier->notify();
  });
  if (!signal) return std::move(signal.error());
  const OutputConfig config{std::nullopt, std::nullopt, kStandaloneBufferFrames, true};
  RenderSetup setup{std::move(link.sender), std::move(insert), std::move(level), std::move(*signal), role};
  auto worker = start_output_worker(config, std::move(setup));
  if (!worker) return message(worker.error());
  Received<player::OutputLink> got = link.receiver.recv();
  // Returning drops the worker, which stops and joins it.
  if (!got.value) return std::string(kClosedChannel);
  return OutputStarted{std::move(*worker), std::move(*got.value)};
}

OutputHandle start_instrument_output(player::InstrumentRole role, std::shared_ptr<sync::OutputLevel> level,
                                     std::shared_ptr<player::RepaintNotifier> notifier) {
  auto startup = make_channel<OutputStart>(1);
  auto insert = sync::Mailbox<player::InsertHandoff>::create(kInsertMailboxSlots);
  auto running = std::make_shared<std::optional<Unjoined>>();
  running->emplace();
  auto thread = platform::spawn_named(
      kOutputThreadName, [role, level = std::move(level), notifier, sender = std::move(startup.sender),
                          consumer = std::move(insert.consumer), running]() mutable {
        {
          OutputStart result = run_instrument_output(role, std::move(level), notifier, std::move(consumer));
          // Undelivered, the result is dropped here, which stops its output.
          if (sender.send(std::move(result)) && notifier) notifier->notify();
        }
        { Sender<OutputStart> gone = std::move(sender); }
        // Lowered after the result and the sender are gone, so whoever waits for zero finds the
        // start-up work fully undone or delivered.
        running->reset();
      });
  if (!thread) {
    running->reset();
    return OutputHandle::failed(std::move(thread.error()));
  }
  thread->detach();
  return OutputHandle(std::move(startup.receiver), std::move(insert.producer));
}

}  // namespace output
}  // namespace qz::audio_output
