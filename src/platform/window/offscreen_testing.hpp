#pragma once
// For tests that open real windows: SDL's offscreen driver on Mesa's
// software GL, so no display is needed or used. Include it in one source of
// a test executable; it registers the driver before any test runs.

#include <gtest/gtest.h>

#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace qz::window::testing {

// Mesa's driver leaks its option strings from a module it unloads at exit,
// which LeakSanitizer can neither attribute nor suppress: what a test
// allocates while one of these lives is not leak-checked. Leaks of our own
// code are checked by the headless tests.
struct DriverLeaksIgnored {
#if defined(__SANITIZE_ADDRESS__)
  DriverLeaksIgnored() { __lsan_disable(); }
  ~DriverLeaksIgnored() { __lsan_enable(); }
#endif
};

struct OffscreenDriver : ::testing::Environment {
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  }
};

inline const auto* const kOffscreen = ::testing::AddGlobalTestEnvironment(new OffscreenDriver);

}  // namespace qz::window::testing
