#include "base/testing/allocation_counter.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <new>
#include <thread>
#include <vector>

namespace qz::base::testing {
namespace {

// Passes a pointer through a volatile store, so that the compiler may not
// drop the new and delete around it.
void* volatile g_sink = nullptr;

template <class T>
T* escape(T* p) {
  g_sink = p;
  return p;
}

// The zero-allocation checks are only as good as the hook they rely on.
TEST(AllocationScope, CountsHeapTrafficOnlyWhileAlive) {
  auto before = std::make_unique<int>(1);
  {
    AllocationScope scope;
    std::vector<double> v(16);
    auto aligned = std::make_unique<std::max_align_t[]>(2);
    before.reset();
    EXPECT_EQ(scope.allocations(), 2u);
    EXPECT_EQ(scope.frees(), 1u);
  }
  AllocationScope fresh;
  EXPECT_EQ(fresh.allocations(), 0u);
}

// A form left unreplaced would go uncounted and hide render-path allocations.
TEST(AllocationScope, CountsEveryFormOfNewAndDelete) {
  struct alignas(64) Wide {
    char bytes[64];
  };
  AllocationScope scope;
  delete escape(new int(1));
  delete[] escape(new int[3]);
  delete escape(new Wide);
  delete[] escape(new Wide[2]);
  ::operator delete(escape(::operator new(8, std::nothrow)), std::nothrow);
  ::operator delete[](escape(::operator new[](8, std::nothrow)), std::nothrow);
  constexpr std::align_val_t kWide{64};
  ::operator delete(escape(::operator new(8, kWide, std::nothrow)), kWide, std::nothrow);
  ::operator delete[](escape(::operator new[](8, kWide, std::nothrow)), kWide, std::nothrow);
  EXPECT_EQ(scope.allocations(), 8u);
  EXPECT_EQ(scope.frees(), 8u);
}

TEST(AllocationScope, CountsOnlyTheCallingThreadWhenAsked) {
  std::atomic<int> step{0};
  std::unique_ptr<int> elsewhere;
  std::thread other([&] {
    step.wait(0);
    elsewhere = std::make_unique<int>(2);
    step = 2;
    step.notify_one();
  });
  std::unique_ptr<int> mine;
  {
    AllocationScope scope(Counted::ThisThread);
    AllocationScope all;
    mine.reset(escape(new int(1)));
    step = 1;
    step.notify_one();
    step.wait(1);
    EXPECT_EQ(scope.allocations(), 1u);
    EXPECT_EQ(all.allocations(), 2u);
    mine.reset();
    EXPECT_EQ(scope.frees(), 1u);
  }
  other.join();
  AllocationScope fresh(Counted::ThisThread);
  EXPECT_EQ(fresh.allocations(), 0u);
}

// The fuzz targets bound a reader's biggest single request with this.
TEST(AllocationScope, RemembersTheLargestRequestOfEachKind) {
  std::unique_ptr<char[]> before(escape(new char[4096]));
  AllocationScope all;
  AllocationScope mine(Counted::ThisThread);
  EXPECT_EQ(all.largest(), 0u);
  std::unique_ptr<char[]> big(escape(new char[300]));
  std::unique_ptr<char[]> small(escape(new char[20]));
  std::unique_ptr<char[]> elsewhere;
  std::thread other([&] { elsewhere.reset(escape(new char[700])); });
  other.join();
  EXPECT_EQ(mine.largest(), 300u);
  EXPECT_EQ(all.largest(), 700u);
  AllocationScope fresh;
  EXPECT_EQ(fresh.largest(), 0u);
}

}  // namespace
}  // namespace qz::base::testing
