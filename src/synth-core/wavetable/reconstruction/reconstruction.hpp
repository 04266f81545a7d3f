#pragma once
// The certified reconstruction of one wavetable bank as the mixture plan
// reads it: per mip level the Taylor record of every frame (its harmonic
// coefficients and two bounds) over the shared storage, and the bounds that
// certify reads across frames and levels. Independent of the sample rate;
// immutable and shared once built. The read-enclosure and reader tables of
// the readers are not built yet, so nothing produces a reconstruction from
// a bank alone: the compiler refuses wavetable nodes that would need one.

#include <cstdint>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "dsp-core/memory/shared/shared_backing.hpp"
#include "dsp-core/memory/synthesis_budget.hpp"
#include "synth-core/wavetable/reconstruction/storage/plan.hpp"

namespace qz::synth {

struct TaylorRecord {
  std::vector<std::pair<double, double>> coefficients;  // harmonic k at k - 1, (re, im)
  double first_bound = 0;
  double second_bound = 0;
};

struct TaylorLevel {
  std::vector<TaylorRecord> records;  // frame order
  std::uint64_t harmonics = 0;
};

struct WavetableReconstruction {
  dsp::SharedBacking<WavetableStorage> storage;
  std::vector<TaylorLevel> taylor_levels;  // finest first
  std::vector<double> level_jump_bounds;   // one per level, 0 for the last
  double taylor_bound_a = 0;               // largest first Taylor bound
  double taylor_bound_b = 0;               // largest second Taylor bound
  double frame_step_bound = 0;
  double template_bound = 0;
  double certificate_core_bound = 0;
  dsp::SynthesisReservation rest_lease;

  // Fills the five bounds and the level jump bounds from the Taylor levels
  // and the template (maxima from 0, NaN skipped); NonfiniteBounds when one
  // is not finite and non-negative.
  [[nodiscard]] static Result<void, MixturePreparationError> certify_bounds(WavetableReconstruction& reconstruction,
                                                                            const HarmonicTemplate& harmonic);
};

}  // namespace qz::synth
