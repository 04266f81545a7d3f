// The audio-path reads allocate nothing once the tables are built.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "dsp-core/sample_sinc/window.hpp"

// Test-only allocation counter: every operator new of this test executable
// counts while a NoAllocationScope is open on the calling thread.
namespace {

thread_local bool t_counting = false;
thread_local std::size_t t_allocations = 0;

void* allocate(std::size_t size, std::size_t alignment) {
  if (t_counting) ++t_allocations;
  if (size == 0) size = 1;
  void* p = alignment <= alignof(std::max_align_t)
                ? std::malloc(size)
                : std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

struct NoAllocationScope {
  NoAllocationScope() {
    t_allocations = 0;
    t_counting = true;
  }
  ~NoAllocationScope() { t_counting = false; }
  std::size_t count() const { return t_allocations; }
};

}  // namespace

void* operator new(std::size_t size) { return allocate(size, alignof(std::max_align_t)); }
void* operator new[](std::size_t size) { return allocate(size, alignof(std::max_align_t)); }
void* operator new(std::size_t size, std::align_val_t a) { return allocate(size, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocate(size, static_cast<std::size_t>(a)); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace qz::dsp::sample_sinc {
namespace {

TEST(SincReadAllocations, CounterSeesAllocations) {
  NoAllocationScope scope;
  auto* p = new std::vector<int>(3);
  delete p;
  EXPECT_EQ(scope.count(), 2u);
}

TEST(SincReadAllocations, ReadsAllocateNothing) {
  std::vector<float> left(1000, 0.25f), right(1000, -0.25f);
  std::vector<SincReadLane> lanes;
  for (int i = 0; i < 8; ++i) lanes.push_back({left, right, 10.5 + 130.0 * i - 40.0, 1.0 + 0.2 * i});
  for (const SincKernels* k : {&SincKernels::ordered(), &SincKernels::balanced()}) {
    float sum = 0.0f;
    NoAllocationScope scope;
    for (bool looped : {false, true}) {
      sum += window_at(*k, left, right, 500.25, 1.3, looped).first;
      sum += window_at(*k, left, right, -3.0, 1.3, looped).first;
      sum += read_batch4(*k, std::span<const SincReadLane, 4>(lanes.data(), 4), looped)[0].second;
      sum += read_batch8(*k, std::span<const SincReadLane, 8>(lanes.data(), 8), looped)[7].first;
    }
    EXPECT_EQ(scope.count(), 0u);
    EXPECT_TRUE(std::isfinite(sum));
  }
}

}  // namespace
}  // namespace qz::dsp::sample_sinc
