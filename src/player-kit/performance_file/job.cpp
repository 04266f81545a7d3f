/*
 * Runs a job body on its own thread and hands its single result to a polling receiver through a
 * shared, locked slot. The thread sends first and notifies after, so a woken poller finds the
 * message. Either end marks itself gone in its destructor, which lets the other drop a message or
 * report a failed job. A handle that goes away detaches its thread instead of waiting for it.
 */
#include "player-kit/performance_file/job.hpp"

#include <utility>

#include "platform/thread/thread.hpp"

namespace qz::player_kit::performance_file {

struct ResultSlot {
  std::mutex lock;
  std::optional<JobResult> message;
  // Stays true after the message is taken, so a second send is refused.
  bool sent = false;
  bool sender_gone = false;
  bool receiver_gone = false;
};

ResultChannel ResultChannel::make() {
  auto slot = std::make_shared<ResultSlot>();
  return {ResultSender(slot), ResultReceiver(slot)};
}

ResultSender::~ResultSender() {
  if (!slot_) return;
  std::lock_guard guard(slot_->lock);
  slot_->sender_gone = true;
}

bool ResultSender::send(JobResult result) {
  std::optional<JobResult> dropped;  // freed outside the lock
  // The guard is declared after the optional, so it unlocks before the optional is destroyed.
  std::lock_guard guard(slot_->lock);
  if (slot_->receiver_gone || slot_->sent) {
    dropped = std::move(result);
    return false;
  }
  slot_->message = std::move(result);
  slot_->sent = true;
  return true;
}

ResultReceiver::~ResultReceiver() {
  if (!slot_) return;
  std::optional<JobResult> dropped;
  std::lock_guard guard(slot_->lock);
  slot_->receiver_gone = true;
  dropped = std::move(slot_->message);
  slot_->message.reset();
}

std::optional<JobResult> ResultReceiver::try_receive() {
  std::lock_guard guard(slot_->lock);
  if (slot_->message) {
    std::optional<JobResult> out = std::move(slot_->message);
    // A moved-from optional still holds a value; without the reset the next poll would return an
    // emptied message.
    slot_->message.reset();
    return out;
  }
  // Looked at only when no message waits, since a sender is normally gone soon after a good send.
  if (slot_->sender_gone) return JobResult::of(ResultKind::failed);
  return std::nullopt;
}

JobHandle& JobHandle::operator=(JobHandle&& other) noexcept {
  if (this != &other) {
    // Assigning over a joinable std::thread ends the program.
    if (thread_.joinable()) thread_.detach();
    results_ = std::move(other.results_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

JobHandle::~JobHandle() {
  if (thread_.joinable()) thread_.detach();
}

std::optional<JobResult> JobHandle::try_receive() {
  std::optional<JobResult> result = results_.try_receive();
  if (result && thread_.joinable()) thread_.join();
  return result;
}

Result<JobHandle, std::string> start_job_thread(JobBody body, std::shared_ptr<player::RepaintNotifier> notifier) {
  ResultChannel channel = ResultChannel::make();
  auto thread = platform::spawn_named(kThreadName, [body = std::move(body), sender = std::move(channel.sender),
                                                    notifier = std::move(notifier)]() mutable {
    Result<JobResult, std::string> produced = body();
    JobResult result = produced ? std::move(*produced) : JobResult::of(ResultKind::failed);
    if (sender.send(std::move(result)) && notifier) notifier->notify();
  });
  if (!thread) return std::unexpected(std::move(thread.error()));
  return JobHandle(std::move(channel.receiver), std::move(*thread));
}

}  // namespace qz::player_kit::performance_file
