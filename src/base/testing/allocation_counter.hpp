#pragma once
// Test-only heap hook. Linking qz_allocation_counter into a test executable
// replaces its global operator new and delete (every form: array, sized,
// aligned, nothrow); the scopes below count what passes through them.
//
// A scope counts the traffic of every thread while it is alive, or with
// Counted::ThisThread only the calling thread's, for a region that runs while
// other threads allocate. The two kinds count independently; a new scope of
// a kind restarts that kind's counts, so keep one of each kind (per thread,
// for ThisThread) alive at a time.

#include <cstddef>

namespace qz::base::testing {

enum class Counted { AllThreads, ThisThread };

class AllocationScope {
 public:
  explicit AllocationScope(Counted counted = Counted::AllThreads) noexcept;
  ~AllocationScope();
  AllocationScope(const AllocationScope&) = delete;
  AllocationScope& operator=(const AllocationScope&) = delete;

  std::size_t allocations() const noexcept;
  std::size_t frees() const noexcept;
  // The largest single request counted, in bytes (0 before the first).
  std::size_t largest() const noexcept;

 private:
  Counted counted_;
};

}  // namespace qz::base::testing
