/*
 * Turns the counters of one phase mixture integration into an array and sums such arrays with
 * saturation. add_work converts a work record through of and hands it to add, which does the
 * clipping and carries the overflow flag.
 */
#include "synth-core/phase_reconstruction/work_tally.hpp"

#include <limits>

namespace qz::synth {

void PhaseMixtureWorkTally::add(PhaseMixtureWorkTally& tally, const PhaseMixtureWorkTally& other) noexcept {
  bool wrapped = false;
  for (std::size_t i = 0; i < kCounters; ++i) {
    // Unsigned sums wrap modulo 2^64, and a wrapped sum is smaller than either addend. Adding 2 to
    // 2^64 - 2 gives 0, which is below 2, so the counter is clipped; adding 1 gives exactly 2^64 -
    // 1 and counts as exact.
    const std::uint64_t s = tally.counters[i] + other.counters[i];
    if (s < other.counters[i]) {
      tally.counters[i] = std::numeric_limits<std::uint64_t>::max();
      wrapped = true;
    } else {
      tally.counters[i] = s;
    }
  }
  // A clipped counter plus zero does not wrap again, so the flag must be carried over from both
  // inputs.
  tally.overflow = tally.overflow || other.overflow || wrapped;
}

// The leading 1 counts the integration itself. Position is the only link between a value and its
// meaning, and a list shorter than kCounters would still compile with zeros at the end, so a new
// counter needs both an entry here and a larger kCounters.
PhaseMixtureWorkTally PhaseMixtureWorkTally::of(const PhaseMixtureWork& w) noexcept {
  PhaseMixtureWorkTally t;
  t.counters = {1,
                w.candidate_panels,
                w.stable_panels,
                w.boundary_panels,
                w.component_attempts,
                w.taylor_preparation_failures,
                w.taylor_preflight_refinements,
                w.taylor_completion_attempts,
                w.taylor_completion_failures,
                w.reader_hull_calls,
                w.boundary_admitted_panels,
                w.zero_components,
                w.affine_attempts,
                w.affine_component_attempts,
                w.affine_admitted_intervals,
                w.affine_harmonics,
                w.affine_series_terms,
                w.reader_affine_attempts,
                w.reader_cell_pieces,
                w.reader_cell_boundaries,
                w.reader_affine_admitted_intervals,
                w.reader_polynomial_attempts,
                w.reader_polynomial_component_evaluations,
                w.reader_polynomial_radius_evaluations,
                w.reader_polynomial_admitted_panels,
                w.reader_polynomial_fallbacks,
                w.derivative_anchor_builds,
                w.derivative_anchor_shifts,
                w.derivative_anchor_completion_attempts,
                w.derivative_anchor_fallbacks,
                w.reader_moment_blocks,
                w.reader_moment_cells,
                w.reader_moment_fallbacks};
  return t;
}

void PhaseMixtureWorkTally::add_work(PhaseMixtureWorkTally& tally, const PhaseMixtureWork& work) noexcept {
  add(tally, of(work));
}

}  // namespace qz::synth
