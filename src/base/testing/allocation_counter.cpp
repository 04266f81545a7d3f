/*
 * Replaces the global operator new and delete so that heap traffic can be counted. The new forms
 * end in allocate and the delete forms in release, which sit directly on malloc, aligned_alloc and
 * free, so the hook never calls itself. Both update two separate sets of counters, one atomic for
 * the whole process and one thread-local, each behind its own flag. An AllocationScope zeroes one
 * set and raises its flag, its getters read that set, and its destructor lowers the flag.
 */
#include "base/testing/allocation_counter.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> g_counting{false};
std::atomic<std::size_t> g_allocations{0};
std::atomic<std::size_t> g_frees{0};
std::atomic<std::size_t> g_largest{0};

// Trivially initialised, so reading them inside operator new is safe on any
// thread at any time.
thread_local bool t_counting = false;
thread_local std::size_t t_allocations = 0;
thread_local std::size_t t_frees = 0;
thread_local std::size_t t_largest = 0;

// Counts before asking for memory, so a request that then fails is counted too. Returns null on
// failure, which lets the throwing and nothrow forms share it.
void* allocate(std::size_t size, std::size_t alignment) noexcept {
  if (g_counting.load(std::memory_order_relaxed)) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    std::size_t seen = g_largest.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so the loop ends once this size is stored or another thread
    // has recorded one at least as large.
    while (size > seen && !g_largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {}
  }
  if (t_counting) {
    ++t_allocations;
    if (size > t_largest) t_largest = size;
  }
  // A successful new must return a non-null pointer even for zero bytes, while malloc(0) may
  // return null. The counters above have already seen the size as requested.
  if (size == 0) size = 1;
  if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
  // Rounds up to a multiple of the alignment, as C11 aligned_alloc requires: 100 bytes at
  // alignment 64 give 163 / 64 * 64 = 128.
  const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
  return std::aligned_alloc(alignment, rounded);
}

void* allocate_or_throw(std::size_t size, std::size_t alignment) {
  void* p = allocate(size, alignment);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

// Both malloc and aligned_alloc memory go back through free, so one function serves every delete
// form. Deleting null is not counted.
void release(void* p) noexcept {
  if (p == nullptr) return;
  if (g_counting.load(std::memory_order_relaxed)) g_frees.fetch_add(1, std::memory_order_relaxed);
  if (t_counting) ++t_frees;
  std::free(p);
}

constexpr std::size_t kPlain = alignof(std::max_align_t);

}  // namespace

namespace qz::base::testing {

// Counters are cleared before the flag goes up, so the count starts from zero. A ThisThread scope
// must be read and destroyed on the thread that made it, since another thread would reach its own
// thread-local copies.
AllocationScope::AllocationScope(Counted counted) noexcept : counted_(counted) {
  switch (counted_) {
    case Counted::AllThreads:
      g_allocations.store(0);
      g_frees.store(0);
      g_largest.store(0);
      g_counting.store(true);
      return;
    case Counted::ThisThread:
      t_allocations = 0;
      t_frees = 0;
      t_largest = 0;
      t_counting = true;
      return;
  }
}

AllocationScope::~AllocationScope() {
  switch (counted_) {
    case Counted::AllThreads: g_counting.store(false); return;
    case Counted::ThisThread: t_counting = false; return;
  }
}

std::size_t AllocationScope::allocations() const noexcept {
  switch (counted_) {
    case Counted::AllThreads: return g_allocations.load();
    case Counted::ThisThread: return t_allocations;
  }
  return 0;
}

std::size_t AllocationScope::frees() const noexcept {
  switch (counted_) {
    case Counted::AllThreads: return g_frees.load();
    case Counted::ThisThread: return t_frees;
  }
  return 0;
}

std::size_t AllocationScope::largest() const noexcept {
  switch (counted_) {
    case Counted::AllThreads: return g_largest.load();
    case Counted::ThisThread: return t_largest;
  }
  return 0;
}

}  // namespace qz::base::testing

void* operator new(std::size_t size) { return allocate_or_throw(size, kPlain); }
void* operator new[](std::size_t size) { return allocate_or_throw(size, kPlain); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, kPlain); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, kPlain); }
void* operator new(std::size_t size, std::align_val_t a) {
  return allocate_or_throw(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a) {
  return allocate_or_throw(size, static_cast<std::size_t>(a));
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate(size, static_cast<std::size_t>(a));
}

void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
