#pragma once
// The shared repaint callback: the window installs a callback that asks for
// a repaint of its interface, and threads other than the interface thread
// (the preparation worker, the meter notification thread) call it to wake
// the window. Reference counted and lock protected, so any thread may call
// it; it never runs on a render path. It depends on nothing of the
// interface: the window's layer fills it.

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace qz::player {

class RepaintNotifier {
 public:
  static std::shared_ptr<RepaintNotifier> create() { return std::make_shared<RepaintNotifier>(); }

  // Drops the callback held (if any) and keeps the new one.
  void install(std::function<void()> callback) {
    std::function<void()> dropped;
    std::lock_guard lock(mutex_);
    dropped = std::exchange(callback_, std::move(callback));
  }

  // Calls the installed callback; nothing before the first install.
  void notify() const {
    std::lock_guard lock(mutex_);
    if (callback_) callback_();
  }

 private:
  mutable std::mutex mutex_;
  std::function<void()> callback_;
};

}  // namespace qz::player
