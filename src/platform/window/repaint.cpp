#include "platform/window/repaint.hpp"

namespace qz::window {

void RepaintSignal::request() {
  {
    // The hook runs under the lock so that clearing it waits for a request
    // in progress: after clear_hook returns, nothing reaches a closed window.
    std::lock_guard lock(mutex_);
    pending_ = true;
    if (hook_) hook_();
  }
  cv_.notify_all();
}

bool RepaintSignal::wait_until(Clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  cv_.wait_until(lock, deadline, [this] { return pending_; });
  const bool woken = pending_;
  pending_ = false;
  return woken;
}

bool RepaintSignal::take() {
  std::lock_guard lock(mutex_);
  const bool was = pending_;
  pending_ = false;
  return was;
}

void RepaintSignal::set_hook(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

}  // namespace qz::window
