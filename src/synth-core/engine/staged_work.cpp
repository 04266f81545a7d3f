#include "synth-core/engine/staged_work.hpp"

namespace qz::synth {

void StagedWork::merge(StagedWork& into, const StagedWork& other) noexcept {
  bool saturated = false;
  for (std::size_t i = 0; i < kStagedWorkCounters; ++i) {
    std::uint64_t sum = 0;
    if (__builtin_add_overflow(into.counters[i], other.counters[i], &sum)) {
      sum = ~std::uint64_t{0};
      saturated = true;
    }
    into.counters[i] = sum;
  }
  into.overflow = into.overflow || other.overflow || saturated;
}

}  // namespace qz::synth
