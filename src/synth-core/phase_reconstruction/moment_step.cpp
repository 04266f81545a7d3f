/*
 * Produces one output sample with an error enclosure per step, and keeps computing apart from
 * updating. The render step reads the source state, pushes the input onto a copy of its window,
 * and passes the result through integration, prefilter, alignment and decimation, each stage fed
 * by the one before. The next histories wait in the step result until the commit step writes them
 * to the state. A step must therefore be committed before the next one is rendered, or the next
 * starts from the old histories.
 */
#include "synth-core/phase_reconstruction/moment_step.hpp"

#include <algorithm>
#include <cmath>

#include "base/check.hpp"
#include "synth-core/kernels/phase/phase.hpp"

namespace qz::synth {

using dsp::RealInterval;
namespace iv = dsp::interval;

// Through ToleranceSplit these values leave about 2.81e-7 for stable panels and 9.4e-8 for
// boundary panels, or about 1.46e-9 for each of the 64.
MixtureIntegrationControls moment_integration_controls(bool avx2) noexcept {
  MixtureIntegrationControls c;
  c.tolerance = 3.75e-7;
  c.boundary_fraction = 0.25;
  c.work_budget = 16384;
  c.component_budget = 81920;
  c.boundary_budget = 64;
  c.depth_limit = 32;
  c.flags = avx2 ? 1 : 0;
  return c;
}

// The prefilter must not be null, since render dereferences it without a test of its own. The
// dense bounds and the alignment history are allocated here, and render and commit later work on
// these objects.
MomentSourceState MomentSource::build_state(double sample_rate, double start_phase, std::uint64_t slot,
                                            std::shared_ptr<const DecimatorCoefficientTable> decimators,
                                            std::shared_ptr<const PrefilterCoefficients> prefilter) {
  QZ_CHECK(prefilter != nullptr, "a moment source holds its prefilter");
  MomentSourceState s;
  // A finite rate is clamped, so 1e7 becomes 1536000, but infinity and NaN fall back to 48000
  // instead of to a limit.
  s.sample_rate =
      std::isfinite(sample_rate) ? static_cast<float>(std::min(std::max(sample_rate, 8000.0), 1536000.0)) : 48000.0f;
  s.decimator = Decimator::new_handle(slot, std::move(decimators));
  s.window.phase = std::isfinite(start_phase) ? phase::wrap(start_phase) : 0.0;
  s.window.filled = false;
  s.prefilter = std::move(prefilter);
  s.dense = DecimatorBounds::new_boxed();
  s.alignment = std::make_unique<AlignmentHistory>();
  return s;
}

namespace moment_reconstruction {
namespace {

// The stage is cast by its number, so both enumerations must keep the same numbering.
PhaseReturnFailure return_failure(const DecimationFault& fault) noexcept {
  return {static_cast<PhaseReturnStage>(fault.stage), fault.index};
}

// The 20 records with the phase always unwrapped around entry 9.
void fill_trajectory(const ReconstructionHistory& h, ChannelSamples& t) noexcept {
  const auto& w = h.window;
  const double newest = w[kReconstructionWindow - 1].increment;
  // Affine needs all increments to be exactly equal, with no tolerance. A NaN differs even from
  // itself and so clears the flag.
  bool constant = true;
  for (const ReconstructionControl& c : w) constant = constant && c.increment == newest;
  t.affine = constant;
  t.slope = newest;
  for (std::size_t k = 0; k < kReconstructionWindow; ++k) {
    t.rows[k] = {w[k].phase, w[k].phase_modulation, w[k].level, w[k].fourth, w[k].frequency};
  }
  // Both loops walk outward from entry 9, since each row builds on its neighbour. Entry k's
  // increment leads from k to k + 1: with phase 0.9 at entry 9 and increments of 0.2, row 8 gets
  // 0.7 and row 10 gets 1.1, not 0.1.
  for (std::size_t k = 9; k-- > 0;) t.rows[k][0] = t.rows[k + 1][0] - w[k].increment;
  for (std::size_t k = 10; k < kReconstructionWindow; ++k) t.rows[k][0] = t.rows[k - 1][0] + w[k - 1].increment;
}

}  // namespace

// Fills r stage by stage, so after an error it holds only part of a step and must not be
// committed. Errors carry the work done so far.
Result<void, PhaseReconstructionError> render(const MomentSourceState& state, const MomentStepInput& input,
                                              const MixtureStepContext& bank, MomentStepResult& r) noexcept {
  using E = PhaseReconstructionError;
  r.window = state.window;
  // Only the position is cleaned here: a value that is not finite becomes 0 and the rest is
  // clamped to [0, 1]. The other inputs go on as given.
  const ReconstructionInput in{input.phase_modulation, input.frequency, input.level,
                               std::min(std::max(std::isfinite(input.position) ? input.position : 0.0f, 0.0f), 1.0f)};
  ReconstructionHistory::push(r.window, state.sample_rate, in);
  fill_trajectory(r.window, r.trajectory);

  auto integral = MixtureIntegrator::integrate(bank, r.trajectory, r.work);
  if (!integral) {
    // The work is copied out before the error is moved from on the next line.
    r.work = integral.error().work;
    return std::unexpected(E{std::move(integral.error())});
  }
  r.integral = std::move(*integral);

  for (std::size_t j = 0; j < kPrefilterBlockFrames; ++j) {
    r.frames[j].lanes = r.integral.intervals[j].moments;
    r.frames[j].values = r.integral.intervals[j].phase_output;
  }
  auto filtered = Prefilter::filter_block(state.prefilter_history, *state.prefilter, r.frames, state.prefilter_ring);
  if (!filtered) {
    const PrefilterFailure f = filtered.error();
    // Stage 0 is reported as a prefilter error, other stages as a bounds failure with the same
    // index. The alignment and the decimation below divide their faults in the same way.
    if (f.stage == 0) return std::unexpected(E{E::Prefilter{f.index, r.work}});
    return std::unexpected(E{E::Bounds{PhaseBoundsFailure{PhaseBoundsFailure::Prefilter{f.index}}, r.work}});
  }
  r.prefiltered = *filtered;

  // The flag tells commit whether r.alignment_history was filled in this step.
  r.aligned = state.alignment != nullptr;
  if (r.aligned) {
    auto record = DenseAlignmentRecord::assemble(*state.alignment, r.prefiltered.values, r.prefiltered.enclosures);
    if (!record) {
      const PhaseReturnFailure f{PhaseReturnStage::Input, record.error().index};
      if (record.error().kind == 0) return std::unexpected(E{E::Return{f, r.work}});
      return std::unexpected(E{E::Bounds{PhaseBoundsFailure{f}, r.work}});
    }
    r.alignment = *record;
    // The history moves on by the block: its last 14 and the block's last 28.
    std::copy(r.alignment.history_tail.begin(), r.alignment.history_tail.end(), r.alignment_history.begin());
    // The second part starts right behind the first, so the history must have room for both tails,
    // 42 entries in all.
    std::copy(r.alignment.step_tail.begin(), r.alignment.step_tail.end(),
              r.alignment_history.begin() + static_cast<std::ptrdiff_t>(r.alignment.history_tail.size()));
  }

  // Runs on the prefiltered block itself; the alignment record is not an input to it.
  Decimator::decimate_certified(state.decimator, *state.dense, r.prefiltered.values, r.prefiltered.enclosures,
                                r.decimation);
  if (!r.decimation.ok) {
    const PhaseReturnFailure f = return_failure(r.decimation.fault);
    if (r.decimation.decimator == 0) return std::unexpected(E{E::Return{f, r.work}});
    return std::unexpected(E{E::Bounds{PhaseBoundsFailure{f}, r.work}});
  }
  r.value = r.decimation.sample;
  r.lower = r.decimation.enclosure.lower;
  r.upper = r.decimation.enclosure.upper;
  const auto output_fault = [&] {
    return std::unexpected(E{E::Bounds{PhaseBoundsFailure{PhaseBoundsFailure::Output{}}, r.work}});
  };
  if (!std::isfinite(r.value) || !std::isfinite(r.lower) || !std::isfinite(r.upper)) return output_fault();
  // An exact result gets radius 0 here, because the interval subtraction below may round outward
  // to a small positive number.
  if (r.lower == r.value && r.value == r.upper) {
    r.radius = 0.0;
  } else {
    const RealInterval d = iv::sub(RealInterval::point(r.value), {r.lower, r.upper});
    // The radius is the largest distance from the value to either end. For value 0.5 and [0.4,
    // 0.7], d is about [-0.2, 0.1], which gives 0.2. It also holds when the value lies outside the
    // enclosure.
    r.radius = d.lower >= 0.0 ? d.upper : std::max(d.upper > 0.0 ? d.upper : 0.0, -d.lower);
  }
  if (!std::isfinite(r.radius)) return output_fault();
  // The outgoing range is stretched to contain the value: 0.8 with [0.4, 0.7] gives [0.4, 0.8],
  // while r.lower and r.upper stay as computed.
  r.lower_out = std::isnan(r.lower) ? r.value : std::min(r.lower, r.value);
  r.upper_out = std::isnan(r.upper) ? r.value : std::max(r.upper, r.value);
  return {};
}

// Expects the result of a successful render of this same state. The decimator and dense states are
// overwritten in place, so their pointers stay valid, and the alignment history changes only if
// this step assembled one.
void commit(MomentSourceState& state, const MomentStepResult& result) noexcept {
  state.window = result.window;
  state.prefilter_history = result.prefiltered.history;
  state.prefilter_ring = result.prefiltered.ring;
  if (state.alignment && result.aligned) *state.alignment = result.alignment_history;
  *state.decimator.state = result.decimation.point_state;
  *state.dense = result.decimation.interval_state;
}

}  // namespace moment_reconstruction
}  // namespace qz::synth
