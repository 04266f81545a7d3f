#pragma once
// One heap block of shared synthesis storage: the content, its strong
// reference count and the synthesis reservation that paid for the block.
//
// A block is made only from a reservation of exactly its own size (its
// bytes, one allocation), so the budget's books equal what is allocated.
// Every handle is one strong reference; copying a handle retains, dropping
// it releases. The last release moves the reservation out, destroys the
// content (which returns whatever reservations and blocks the content holds,
// a program's arrays among them), frees the block, and only then returns
// the block's own reservation to its budget: each part exactly once.
//
// Threads: the content is immutable, so handles on any thread read it
// without locks; retain and release are atomic, allocate nothing and take no
// lock except the budget's inside the final release. Depends on
// dsp-core/memory (StorageSize, SynthesisReservation) and base/check.

#include <atomic>
#include <cstdint>
#include <utility>

#include "base/check.hpp"
#include "dsp-core/memory/storage_size.hpp"
#include "dsp-core/memory/synthesis_budget.hpp"

namespace qz::dsp {

// The strong count of a block: never above 2^63 - 1.
class StrongCount {
 public:
  static constexpr std::uint64_t kMaximum = (std::uint64_t{1} << 63) - 1;

  explicit StrongCount(std::uint64_t initial = 1) noexcept : count_(initial) {}

  // One more reference; stops the process when the count is at its maximum.
  // A compare-and-exchange loop, so the test sees the value it replaces.
  void retain() noexcept {
    std::uint64_t seen = count_.load();
    do {
      QZ_CHECK(seen < kMaximum, "shared strong-reference count overflow: %llu", static_cast<unsigned long long>(seen));
    } while (!count_.compare_exchange_weak(seen, seen + 1));
  }
  // One reference less; true when it was the last.
  [[nodiscard]] bool release() noexcept { return count_.fetch_sub(1) == 1; }
  std::uint64_t load() const noexcept { return count_.load(); }

 private:
  std::atomic<std::uint64_t> count_;
};

template <class T>
class SharedBacking {
  struct Block {
    T content;
    StrongCount strong;
    SynthesisReservation reservation;
  };

 public:
  // The planned size of one block of this content type: what the storage
  // planner reserves for it.
  static constexpr StorageSize layout() noexcept { return StorageSize{sizeof(Block), 1}; }

  // A reservation tied to a budget must equal layout() exactly (a broken
  // plan otherwise: the process stops); one tied to no budget is taken as it is.
  [[nodiscard]] static SharedBacking from_reservation(SynthesisReservation reservation, T content) {
    if (!reservation.empty()) {
      const StorageSize got = reservation.size();
      constexpr StorageSize want = layout();
      QZ_CHECK(
          got == want,
          "shared backing must consume its exact reserved layout: StorageSize { bytes: %llu, allocations: %llu } != "
          "StorageSize { bytes: %llu, allocations: %llu }",
          static_cast<unsigned long long>(got.bytes), static_cast<unsigned long long>(got.allocations),
          static_cast<unsigned long long>(want.bytes), static_cast<unsigned long long>(want.allocations));
    }
    return SharedBacking(new Block{std::move(content), StrongCount{1}, std::move(reservation)});
  }

  SharedBacking() = default;  // holds nothing
  SharedBacking(const SharedBacking& other) noexcept : block_(other.block_) {
    if (block_) block_->strong.retain();
  }
  SharedBacking(SharedBacking&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  SharedBacking& operator=(SharedBacking other) noexcept {
    std::swap(block_, other.block_);
    return *this;
  }
  ~SharedBacking() { release(); }

  // Another handle to the same block.
  [[nodiscard]] SharedBacking retain() const noexcept { return *this; }

  // Gives up this handle's reference now; the handle then holds nothing.
  void release() noexcept {
    Block* block = std::exchange(block_, nullptr);
    if (!block || !block->strong.release()) return;
    // The budget is credited only after the memory is gone.
    SynthesisReservation reservation = std::move(block->reservation);
    delete block;
    reservation.release();
  }

  explicit operator bool() const noexcept { return block_ != nullptr; }
  const T& operator*() const noexcept { return block_->content; }
  const T* operator->() const noexcept { return &block_->content; }
  const T* get() const noexcept { return block_ ? &block_->content : nullptr; }
  std::uint64_t strong_count() const noexcept { return block_ ? block_->strong.load() : 0; }
  // Same block.
  friend bool operator==(const SharedBacking& a, const SharedBacking& b) noexcept { return a.block_ == b.block_; }

 private:
  explicit SharedBacking(Block* block) noexcept : block_(block) {}
  Block* block_ = nullptr;
};

}  // namespace qz::dsp
