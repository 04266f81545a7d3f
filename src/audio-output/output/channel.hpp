#pragma once
// A small channel between the output threads: one receiver, any number of
// senders, dropped ends noticed by the other side. A rendezvous channel
// (capacity 0) hands each message over only while the receiver waits and
// tells the sender whether it was taken; otherwise messages queue. Used on
// the start-up path only, never on the device thread.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace qz::audio_output {

enum class RecvStatus : std::uint8_t { Received, Empty, Closed, TimedOut };

template <class T>
struct Received {
  RecvStatus status = RecvStatus::Empty;
  std::optional<T> value;
};

namespace detail {
template <class T>
struct ChannelState {
  std::mutex lock;
  std::condition_variable changed;
  std::deque<T> queue;
  std::size_t senders = 1;
  bool receiver = true;
  bool rendezvous = false;
  std::uint64_t taken = 0;  // messages the receiver took, for rendezvous senders
};
}  // namespace detail

template <class T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Sender(const Sender& other) : state_(other.state_) {
    std::lock_guard guard(state_->lock);
    ++state_->senders;
  }
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      drop();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Sender& operator=(const Sender&) = delete;
  ~Sender() { drop(); }

  // False (and the message dropped) when the receiver is gone, or for a
  // rendezvous channel when it went away before taking the message.
  bool send(T value) {
    std::optional<T> dropped;
    std::unique_lock guard(state_->lock);
    if (!state_->receiver) {
      dropped = std::move(value);
      return false;
    }
    state_->queue.push_back(std::move(value));
    const std::uint64_t ticket = state_->taken + state_->queue.size();
    state_->changed.notify_all();
    if (!state_->rendezvous) return true;
    state_->changed.wait(guard, [&] { return state_->taken >= ticket || !state_->receiver; });
    if (state_->taken >= ticket) return true;
    dropped = std::move(state_->queue.back());
    state_->queue.clear();
    return false;
  }

 private:
  void drop() {
    if (!state_) return;
    {
      std::lock_guard guard(state_->lock);
      --state_->senders;
      state_->changed.notify_all();
    }
    state_.reset();
  }
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      drop();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Receiver() { drop(); }

  Received<T> try_recv() {
    Received<T> out = take(std::chrono::steady_clock::time_point::min());
    if (out.status == RecvStatus::TimedOut) out.status = RecvStatus::Empty;
    return out;
  }
  Received<T> recv() { return take(std::nullopt); }
  Received<T> recv_until(std::chrono::steady_clock::time_point deadline) { return take(deadline); }

 private:
  Received<T> take(std::optional<std::chrono::steady_clock::time_point> deadline) {
    std::unique_lock guard(state_->lock);
    const auto ready = [&] { return !state_->queue.empty() || state_->senders == 0; };
    if (!deadline) {
      state_->changed.wait(guard, ready);
    } else if (!state_->changed.wait_until(guard, *deadline, ready)) {
      return {RecvStatus::TimedOut, std::nullopt};
    }
    if (state_->queue.empty()) {
      return {state_->senders == 0 ? RecvStatus::Closed : RecvStatus::Empty, std::nullopt};
    }
    Received<T> out{RecvStatus::Received, std::move(state_->queue.front())};
    state_->queue.pop_front();
    ++state_->taken;
    state_->changed.notify_all();
    return out;
  }
  void drop() {
    if (!state_) return;
    std::deque<T> dropped;
    {
      std::lock_guard guard(state_->lock);
      state_->receiver = false;
      if (!state_->rendezvous) dropped.swap(state_->queue);
      state_->changed.notify_all();
    }
    state_.reset();
  }
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
struct ChannelPair {
  Sender<T> sender;
  Receiver<T> receiver;
};

// Capacity 0: a rendezvous; any other value: a queue.
template <class T>
ChannelPair<T> make_channel(std::size_t capacity) {
  auto state = std::make_shared<detail::ChannelState<T>>();
  state->rendezvous = capacity == 0;
  return ChannelPair<T>{Sender<T>(state), Receiver<T>(state)};
}

}  // namespace qz::audio_output
