// Per-sample filter paths allocate nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <new>

#include "filter-core/ladder/ladder_filter.hpp"
#include "filter-core/num/filter_bank.hpp"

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

namespace qz::filter {
namespace {

TEST(FilterAllocations, StepsAndUpdatesAllocateNothing) {
  LadderFilter ladder = LadderFilter::new_f32(48000.0f);
  FilterBank bank(48000.0f);
  auto controls = FilterBank::kDefaults;
  double sum = 0.0;
  NoAllocationScope scope;
  for (int n = 0; n < 256; ++n) {
    ladder.set_params(800.0 + n, 0.9, 6.0, 1.0, 0.3);
    sum += ladder.step_taps(0.01 * n).lp4;
    ladder.set_params_f32(900.0f, 0.5f, 0.0f, 0.5f, 0.0f);
    sum += LadderFilter::response_curve_f32(ladder.step_taps_f32(0.5f), LadderRow::Highpass, 15.0f);
    controls[FilterBank::kPitchOffset] = static_cast<float>(n % 5);
    bank.update(controls);
    sum += bank.process(0.25f)[3];
  }
  EXPECT_EQ(scope.count(), 0u);
  EXPECT_TRUE(std::isfinite(sum));
}

}  // namespace
}  // namespace qz::filter
