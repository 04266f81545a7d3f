#pragma once
// The one way a broken invariant stops the program: QZ_CHECK(condition,
// "fixed message") prints the message with the condition's text and the
// place, then aborts. It allocates nothing, so it is safe on render paths and
// when memory has run out. Use it only for invariants that no input can break;
// anything a caller or a user can get wrong is an error value.
//
// Also here: the overload set for std::visit.

#include <cstdio>
#include <cstdlib>

namespace qz::base {

[[noreturn]] inline void check_failed(const char* condition, const char* message, const char* file,
                                      int line) noexcept {
  std::fprintf(stderr, "fatal: %s (check %s failed at %s:%d)\n", message, condition, file, line);
  std::fflush(stderr);
  std::abort();
}

// Stops unconditionally; for switch arms and states that cannot be reached.
[[noreturn]] inline void unreachable(const char* message, const char* file, int line) noexcept {
  std::fprintf(stderr, "fatal: %s (unreachable at %s:%d)\n", message, file, line);
  std::fflush(stderr);
  std::abort();
}

// std::visit(Overloaded{[](const A&) {...}, [](const B&) {...}}, v)
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace qz::base

#define QZ_CHECK(condition, message)                                               \
  do {                                                                             \
    if (!(condition)) [[unlikely]]                                                 \
      ::qz::base::check_failed(#condition, message, __FILE__, __LINE__);           \
  } while (false)

#define QZ_UNREACHABLE(message) ::qz::base::unreachable(message, __FILE__, __LINE__)
