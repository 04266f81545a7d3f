#pragma once
// The one way a broken invariant stops the program:
//
//   QZ_CHECK(condition, "fixed message");
//   QZ_CHECK(real.size() == n, "FFT buffer length %zu must equal %zu", real.size(), n);
//
// prints "fatal: <message> (check <condition> failed at <file>:<line>)" and
// aborts. The message is a printf format checked by the compiler; nothing is
// allocated on the way, so it is safe on render paths and after memory has
// run out. Use it only for invariants that no input can break: anything a
// caller or a user can get wrong is an error value.
//
// Also here: the overload set for std::visit.

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace qz::base {

[[noreturn]] __attribute__((format(printf, 4, 5))) inline void check_failed(const char* condition, const char* file,
                                                                            int line, const char* format,
                                                                            ...) noexcept {
  std::fputs("fatal: ", stderr);
  std::va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fprintf(stderr, " (check %s failed at %s:%d)\n", condition, file, line);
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

#define QZ_CHECK(condition, ...)                                             \
  do {                                                                       \
    if (!(condition)) [[unlikely]]                                           \
      ::qz::base::check_failed(#condition, __FILE__, __LINE__, __VA_ARGS__); \
  } while (false)

// For states that cannot be reached (after an exhaustive switch, say).
#define QZ_UNREACHABLE(...) ::qz::base::check_failed("unreachable", __FILE__, __LINE__, __VA_ARGS__)
