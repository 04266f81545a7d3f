#pragma once

// Repaint requests from any thread. The UI loop waits on the signal until a
// deadline or a request; the native loop also installs a hook that pushes an
// SDL user event so that its event wait wakes. Once the window is gone the
// hook is removed and a request only sets the flag.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace qz::window {

class RepaintSignal {
 public:
  using Clock = std::chrono::steady_clock;

  // Any thread.
  void request();
  // UI thread: true when a request came before the deadline (and clears it).
  [[nodiscard]] bool wait_until(Clock::time_point deadline);
  // True and cleared when a request is pending.
  [[nodiscard]] bool take();
  void set_hook(std::function<void()> hook);
  void clear_hook() { set_hook({}); }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool pending_ = false;
  std::function<void()> hook_;
};

}  // namespace qz::window
