#pragma once
// Newest-value handover from one producer thread to the device thread.
//
// The producer publishes boxed values; the consumer (the device thread)
// leases the newest one into a lease slot and, once it holds a newer one,
// hands the old lease back through that slot. Everything the consumer hands
// back is freed by the producer in reclaim(), so the consumer side never
// allocates, frees, locks or blocks: take and release are a bounded scan and
// a few atomic operations.
//
// Slot life: free (busy 0) -> leased -> returned (value in `returned`) ->
// free again once the producer has freed the value. A value replaced before
// it was taken is freed by the publish that replaced it.
//
// The shared state is reference counted (producer, consumer and every live
// lease); the last holder frees whatever is still published or returned.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <utility>

namespace qz::sync {

// The slot count every mailbox of the player uses.
inline constexpr std::size_t kPlayerMailboxSlots = 4;
// A requested count of 0 means this many.
inline constexpr std::size_t kDefaultMailboxSlots = 8;
// Slot masks are 64-bit words.
inline constexpr std::size_t kMaxMailboxSlots = 64;

// Publishing into a mailbox whose consumer is gone; the caller reports its
// own message.
struct MailboxClosed {};

template <class T>
class MailboxProducer;
template <class T>
class MailboxConsumer;
template <class T>
class MailboxLease;

namespace detail {

template <class T>
struct MailboxSlot {
  std::atomic<T*> returned{nullptr};
  std::atomic<std::uint64_t> returned_mask{0};
  std::atomic<std::uint8_t> busy{0};
};

template <class T>
struct MailboxState {
  explicit MailboxState(std::size_t n) : slot_count(n), slots(new MailboxSlot<T>[n]) {}
  MailboxState(const MailboxState&) = delete;
  MailboxState& operator=(const MailboxState&) = delete;

  ~MailboxState() {
    delete published.exchange(nullptr);
    for (std::size_t i = 0; i < slot_count; ++i) delete slots[i].returned.exchange(nullptr);
  }

  const std::size_t slot_count;
  const std::unique_ptr<MailboxSlot<T>[]> slots;
  std::atomic<T*> published{nullptr};
  std::atomic<std::uint8_t> closed{0};
};

}  // namespace detail

template <class T>
struct MailboxPair {
  MailboxProducer<T> producer;
  MailboxConsumer<T> consumer;
};

template <class T>
class Mailbox {
 public:
  // n lease slots: 0 gives kDefaultMailboxSlots, more than 64 gives 64.
  static MailboxPair<T> create(std::size_t n) {
    const std::size_t count = n == 0 ? kDefaultMailboxSlots : std::min(n, kMaxMailboxSlots);
    auto state = std::make_shared<detail::MailboxState<T>>(count);
    return MailboxPair<T>{MailboxProducer<T>(state), MailboxConsumer<T>(std::move(state))};
  }
};

template <class T>
class MailboxProducer {
 public:
  // Takes ownership. A closed mailbox frees the value and refuses; otherwise
  // the value replaces (and frees) any published value not yet taken.
  [[nodiscard]] std::expected<void, MailboxClosed> publish(std::unique_ptr<T> value) {
    if (state_->closed.load() != 0) return std::unexpected(MailboxClosed{});
    delete state_->published.exchange(value.release());
    return {};
  }

  // Frees every value the consumer has handed back and frees its slots.
  std::size_t reclaim() {
    std::size_t count = 0;
    for (std::size_t i = 0; i < state_->slot_count; ++i) {
      auto& slot = state_->slots[i];
      T* value = slot.returned.exchange(nullptr);
      if (value == nullptr) continue;
      const std::uint64_t mask = slot.returned_mask.load(std::memory_order_acquire);
      delete value;
      ++count;
      for (std::size_t j = 0; j < state_->slot_count; ++j) {
        if ((mask >> j) & 1U) state_->slots[j].busy.store(0, std::memory_order_release);
      }
    }
    return count;
  }

  bool is_closed() const { return state_->closed.load() != 0; }
  std::size_t slot_count() const { return state_->slot_count; }

 private:
  friend class Mailbox<T>;
  explicit MailboxProducer(std::shared_ptr<detail::MailboxState<T>> state) : state_(std::move(state)) {}

  std::shared_ptr<detail::MailboxState<T>> state_;
};

template <class T>
class MailboxConsumer {
 public:
  MailboxConsumer(MailboxConsumer&&) noexcept = default;
  MailboxConsumer& operator=(MailboxConsumer&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  MailboxConsumer(const MailboxConsumer&) = delete;
  MailboxConsumer& operator=(const MailboxConsumer&) = delete;
  ~MailboxConsumer() { close(); }

  // A lease on the newest published value, or none: closed, nothing new, or
  // every slot still leased or waiting for the producer to reclaim it.
  [[nodiscard]] std::optional<MailboxLease<T>> try_take() {
    if (state_->closed.load() != 0) return std::nullopt;
    for (std::size_t i = 0; i < state_->slot_count; ++i) {
      auto& slot = state_->slots[i];
      std::uint8_t expected = 0;
      if (!slot.busy.compare_exchange_strong(expected, 1)) continue;
      T* value = state_->published.exchange(nullptr);
      if (value == nullptr) {
        slot.busy.store(0, std::memory_order_release);
        return std::nullopt;
      }
      return MailboxLease<T>(state_, value, i);
    }
    return std::nullopt;
  }

 private:
  friend class Mailbox<T>;
  explicit MailboxConsumer(std::shared_ptr<detail::MailboxState<T>> state) : state_(std::move(state)) {}

  void close() {
    if (state_) state_->closed.store(1);
  }

  std::shared_ptr<detail::MailboxState<T>> state_;
};

template <class T>
class MailboxLease {
 public:
  MailboxLease(MailboxLease&& other) noexcept
      : state_(std::move(other.state_)), value_(std::exchange(other.value_, nullptr)), slot_(other.slot_) {}
  MailboxLease& operator=(MailboxLease&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
      value_ = std::exchange(other.value_, nullptr);
      slot_ = other.slot_;
    }
    return *this;
  }
  MailboxLease(const MailboxLease&) = delete;
  MailboxLease& operator=(const MailboxLease&) = delete;
  ~MailboxLease() { release(); }

  // Hands the value back through its slot; the producer frees it. A second
  // release does nothing.
  void release() {
    T* value = std::exchange(value_, nullptr);
    if (value == nullptr) return;
    auto& slot = state_->slots[slot_];
    slot.returned_mask.store(std::uint64_t{1} << slot_, std::memory_order_release);
    slot.returned.store(value, std::memory_order_release);
  }

  // Null after release.
  T* get() const { return value_; }
  T& operator*() const { return *value_; }
  T* operator->() const { return value_; }
  std::size_t slot() const { return slot_; }

 private:
  friend class MailboxConsumer<T>;
  MailboxLease(const std::shared_ptr<detail::MailboxState<T>>& state, T* value, std::size_t slot)
      : state_(state), value_(value), slot_(slot) {}

  std::shared_ptr<detail::MailboxState<T>> state_;
  T* value_ = nullptr;
  std::size_t slot_ = 0;
};

}  // namespace qz::sync
