#pragma once
// Test-only hooks below operator new: FluidSynth allocates with malloc and
// g_malloc, locks with glib's mutexes and loads with OpenMP, none of which an
// operator new counter sees. Linking native_calls_test_support.cpp into a
// test executable puts its definitions of those C functions in front of the
// C library's, glib's and libgomp's for every shared library; they count the
// calls of the thread that holds a scope and pass them on.
//
// Sanitizer runtimes replace the heap themselves, so under them the hooks
// are left out and `native_hooks_available()` is false.

#include <cstddef>

namespace qz::soundfont::testing {

bool native_hooks_available();

class NativeCallScope {
 public:
  NativeCallScope() noexcept;
  ~NativeCallScope();
  NativeCallScope(const NativeCallScope&) = delete;
  NativeCallScope& operator=(const NativeCallScope&) = delete;

  // malloc, calloc, realloc, free and the aligned forms.
  std::size_t heap_calls() const noexcept;
  // g_mutex_lock, g_rec_mutex_lock, g_cond_wait and OpenMP parallel regions.
  std::size_t blocking_calls() const noexcept;
};

}  // namespace qz::soundfont::testing
