#pragma once
// Fixed ring of 6-byte commands from one producer to one consumer.
//
// Each side is guarded by a try-lock flag, so a second thread racing on the
// same side gets 0 instead of corrupting the counts; neither side ever waits.
// The counts only grow; entry k of the stream lives at k AND mask. The ring
// never interprets an entry (the audition command fills it).

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace qz::sync {

// One ring entry, copied as a 32-bit word followed by a 16-bit word.
struct RingEntry {
  std::int32_t word = 0;
  std::int16_t half = 0;

  friend bool operator==(const RingEntry&, const RingEntry&) = default;
};

// The capacity of the player's audition ring.
inline constexpr std::size_t kAuditionRingCapacity = 32;

template <std::size_t Capacity = kAuditionRingCapacity>
class SpscRing {
  static_assert(Capacity > 0 && std::has_single_bit(Capacity), "ring capacity must be a power of two");

 public:
  static constexpr std::size_t kCapacity = Capacity;
  static constexpr std::uint64_t kMask = Capacity - 1;

  static std::shared_ptr<SpscRing> create() { return std::make_shared<SpscRing>(); }

  // All or nothing: returns commands.size() when every command was queued,
  // 0 when the ring lacks room for all of them or another push is running.
  std::size_t push(std::span<const RingEntry> commands) {
    if (producer_busy_.exchange(1, std::memory_order_acquire) != 0) return 0;
    const std::uint64_t write = write_count_.load(std::memory_order_relaxed);
    const std::uint64_t read = read_count_.load(std::memory_order_acquire);
    const std::uint64_t free = read + Capacity - write;
    std::size_t pushed = 0;
    if (commands.size() <= free) {
      for (std::size_t k = 0; k < commands.size(); ++k) entries_[(write + k) & kMask] = commands[k];
      pushed = commands.size();
      write_count_.store(write + pushed, std::memory_order_release);
    }
    producer_busy_.store(0, std::memory_order_release);
    return pushed;
  }

  // Copies up to out.size() entries in push order; 0 when empty or another
  // pop is running.
  std::size_t pop_into(std::span<RingEntry> out) {
    if (consumer_busy_.exchange(1, std::memory_order_acquire) != 0) return 0;
    const std::uint64_t read = read_count_.load(std::memory_order_relaxed);
    const std::uint64_t write = write_count_.load(std::memory_order_acquire);
    const std::uint64_t held = write - read;
    const std::size_t n = held < out.size() ? static_cast<std::size_t>(held) : out.size();
    for (std::size_t k = 0; k < n; ++k) out[k] = entries_[(read + k) & kMask];
    read_count_.store(read + n, std::memory_order_release);
    consumer_busy_.store(0, std::memory_order_release);
    return n;
  }

  std::uint64_t write_count() const { return write_count_.load(std::memory_order_acquire); }
  std::uint64_t read_count() const { return read_count_.load(std::memory_order_acquire); }

  // Two words the renderer publishes for other threads beside the ring;
  // the ring operations never touch them.
  std::atomic<double> position{0.0};
  std::atomic<std::uint64_t> generation{0};

 private:
  RingEntry entries_[Capacity]{};
  std::atomic<std::uint64_t> write_count_{0};
  std::atomic<std::uint64_t> read_count_{0};
  std::atomic<std::uint8_t> producer_busy_{0};
  std::atomic<std::uint8_t> consumer_busy_{0};
};

}  // namespace qz::sync
