#pragma once
// A mutual-exclusion lock that remembers whether a holder failed while
// holding it. A poisoned lock is not repaired: whoever needs it answers its
// neutral result.

#include <atomic>
#include <exception>
#include <mutex>

namespace qz::player_kit::vst {

class PoisonLock {
 public:
  class Guard {
   public:
    Guard(PoisonLock& lock, std::unique_lock<std::mutex> held) noexcept
        : lock_(&lock), held_(std::move(held)), failures_(std::uncaught_exceptions()) {}
    Guard(Guard&&) noexcept = default;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (held_.owns_lock() && std::uncaught_exceptions() > failures_) lock_->poisoned_.store(true);
    }
    bool owns() const noexcept { return held_.owns_lock(); }

   private:
    PoisonLock* lock_;
    std::unique_lock<std::mutex> held_;
    int failures_;
  };

  // Waits for the lock; a guard that owns nothing when the lock is poisoned.
  Guard lock() {
    std::unique_lock held(mutex_);
    if (poisoned_.load()) held.unlock();
    return Guard(*this, std::move(held));
  }
  // Never waits: a guard that owns nothing when the lock is held elsewhere
  // or poisoned.
  Guard try_lock() noexcept {
    std::unique_lock held(mutex_, std::try_to_lock);
    if (held.owns_lock() && poisoned_.load()) held.unlock();
    return Guard(*this, std::move(held));
  }
  bool poisoned() const noexcept { return poisoned_.load(); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
};

}  // namespace qz::player_kit::vst
