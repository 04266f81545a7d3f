#include "platform/soundfont/native_calls_test_support.hpp"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)

namespace qz::soundfont::testing {
bool native_hooks_available() { return false; }
NativeCallScope::NativeCallScope() noexcept = default;
NativeCallScope::~NativeCallScope() = default;
std::size_t NativeCallScope::heap_calls() const noexcept { return 0; }
std::size_t NativeCallScope::blocking_calls() const noexcept { return 0; }
}  // namespace qz::soundfont::testing

#else

#include <dlfcn.h>

#include <atomic>
#include <cerrno>

namespace {

// Trivially initialised, so that the hooks may read them on any thread at
// any time, before and after static initialisation.
thread_local bool t_counting = false;
thread_local std::size_t t_heap = 0;
thread_local std::size_t t_blocking = 0;

void count_heap() {
  if (t_counting) ++t_heap;
}
void count_blocking() {
  if (t_counting) ++t_blocking;
}

// The next definition of `name` after this executable's, looked up on first
// use (glib may lock before our static initialisers run).
template <class F>
F next(std::atomic<F>& slot, const char* name) {
  F f = slot.load(std::memory_order_relaxed);
  if (f == nullptr) {
    f = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
    slot.store(f, std::memory_order_relaxed);
  }
  return f;
}

}  // namespace

namespace qz::soundfont::testing {

bool native_hooks_available() { return true; }

NativeCallScope::NativeCallScope() noexcept {
  t_heap = 0;
  t_blocking = 0;
  t_counting = true;
}

NativeCallScope::~NativeCallScope() { t_counting = false; }

std::size_t NativeCallScope::heap_calls() const noexcept { return t_heap; }
std::size_t NativeCallScope::blocking_calls() const noexcept { return t_blocking; }

}  // namespace qz::soundfont::testing

// glibc's own allocator entry points: no lookup, so no recursion. The
// hooks carry glibc's exception specifications.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);

void* malloc(std::size_t size) noexcept {
  count_heap();
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) noexcept {
  count_heap();
  return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) noexcept {
  count_heap();
  return __libc_realloc(p, size);
}
void free(void* p) noexcept {
  if (p != nullptr) count_heap();
  __libc_free(p);
}
void* memalign(std::size_t alignment, std::size_t size) noexcept {
  count_heap();
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
  count_heap();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept {
  count_heap();
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* p = __libc_memalign(alignment, size);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}

// glib and libgomp, as FluidSynth calls them (opaque pointers suffice).
void g_mutex_lock(void* mutex) {
  count_blocking();
  static std::atomic<void (*)(void*)> real{nullptr};
  next(real, "g_mutex_lock")(mutex);
}
void g_rec_mutex_lock(void* mutex) {
  count_blocking();
  static std::atomic<void (*)(void*)> real{nullptr};
  next(real, "g_rec_mutex_lock")(mutex);
}
void g_cond_wait(void* cond, void* mutex) {
  count_blocking();
  static std::atomic<void (*)(void*, void*)> real{nullptr};
  next(real, "g_cond_wait")(cond, mutex);
}
void GOMP_parallel(void (*fn)(void*), void* data, unsigned threads, unsigned flags) {
  count_blocking();
  static std::atomic<void (*)(void (*)(void*), void*, unsigned, unsigned)> real{nullptr};
  next(real, "GOMP_parallel")(fn, data, threads, flags);
}
}

#endif
