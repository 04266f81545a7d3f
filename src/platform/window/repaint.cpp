#include "platform/window/repaint.hpp"

namespace qz::window {

void RepaintSignal::request() {
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex_);
    pending_ = true;
    hook = hook_;
  }
  cv_.notify_all();
  if (hook) hook();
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
