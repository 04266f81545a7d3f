// Transforms allocate nothing after preparation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "fft-core/prepared/prepared_fft.hpp"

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

namespace qz::fft {
namespace {

TEST(PreparedFftAllocations, TransformsAllocateNothing) {
  const PreparedFft<float> f32(1024);
  const PreparedFft<double> f64(1024);
  std::vector<float> re32(1024, 0.5f), im32(1024, 0.0f);
  std::vector<double> re64(1024, 0.5), im64(1024, 0.0);
  NoAllocationScope scope;
  f32.forward_whole(re32, im32);
  f32.inverse_whole(re32, im32);
  f64.forward_whole(re64, im64);
  f64.inverse_whole(re64, im64);
  FftProgress progress;
  while (!f32.forward(re32, im32, progress, 128)) {
  }
  EXPECT_EQ(scope.count(), 0u);
}

}  // namespace
}  // namespace qz::fft
