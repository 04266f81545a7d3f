/*
 * Adds work tallies without ever wrapping: a step record is widened to the tally's layout first,
 * so steps and whole tallies share one loop and one overflow rule.
 */
#include "synth-core/engine/staged_work.hpp"

#include "synth-core/phase_reconstruction/integration_errors.hpp"
#include "synth-core/phase_reconstruction/work_tally.hpp"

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
  // Sticky: once raised in the target, no later merge clears it.
  into.overflow = into.overflow || other.overflow || saturated;
}

void StagedWork::merge_step(StagedWork& into, const PhaseMixtureWork& step) noexcept {
  const PhaseMixtureWorkTally widened = PhaseMixtureWorkTally::of(step);
  merge(into, StagedWork{widened.counters, widened.overflow});
}

}  // namespace qz::synth
