#include "synth-core/voice/voice_pool.hpp"

#include <cstdio>
#include <cstdlib>

namespace qz::synth::voice_pool_detail {

void invariant_failure(const char* what) noexcept {
  std::fprintf(stderr, "assertion failed: %s\n", what);
  std::abort();
}

}  // namespace qz::synth::voice_pool_detail
