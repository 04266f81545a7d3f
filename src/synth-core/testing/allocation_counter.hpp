#pragma once
// Test-only heap hook: while a scope is alive, every global operator new and
// delete in the test executable is counted. Link allocation_counter.cpp into
// a test executable only; it replaces the global allocation functions.

#include <cstddef>

namespace qz::synth::testing {

class AllocationScope {
 public:
  AllocationScope() noexcept;
  ~AllocationScope();
  AllocationScope(const AllocationScope&) = delete;
  AllocationScope& operator=(const AllocationScope&) = delete;

  std::size_t allocations() const noexcept;
  std::size_t frees() const noexcept;
};

}  // namespace qz::synth::testing
