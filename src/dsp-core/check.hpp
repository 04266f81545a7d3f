#pragma once
// Invariant violations and range failures of this module stop the process in
// every build type, with a message on stderr.

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace qz::dsp {

[[noreturn]] inline void stop(std::string_view message) noexcept {
  std::fprintf(stderr, "fatal: %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace qz::dsp
