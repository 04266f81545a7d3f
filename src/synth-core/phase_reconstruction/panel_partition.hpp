#pragma once
// The panel path of a phase-mixture step: each of the 32 intervals is
// bisected into panels, depth first, left half first. A stable panel (its
// controls stay inside one mixture cell) is completed from the components'
// expansions; any other panel takes the hull of the table reads and is
// admitted against the boundary budget. Panels neither completed nor
// admitted are halved down to the depth limit. Every step is counted in
// the shared work record and held to the controls' budgets. Fixed records
// on the caller's stack; nothing allocates.

#include <array>
#include <cstdint>

#include "base/result.hpp"
#include "dsp-core/cauchy/cauchy_bounds.hpp"
#include "dsp-core/periodic/cell_taylor.hpp"
#include "dsp-core/reconstruction/interpolation.hpp"
#include "synth-core/phase_reconstruction/affine_reader.hpp"
#include "synth-core/phase_reconstruction/derivative_anchor.hpp"
#include "synth-core/phase_reconstruction/integration_errors.hpp"
#include "synth-core/phase_reconstruction/mixture_cell.hpp"
#include "synth-core/phase_reconstruction/mixture_controls.hpp"
#include "synth-core/phase_reconstruction/panel_taylor.hpp"

namespace qz::synth {

struct WavetableReadContext;

// What the partition reads: the mixture, the step's four control channels
// with their margins, the controls, and for boundary panels the step's
// trajectory samples with the bank's read context and the sample rate.
struct PartitionContext {
  const PreparedMixture* mixture = nullptr;
  const AnchorContext* anchors = nullptr;
  MixtureIntegrationControls controls{};
  const dsp::CardinalSpan* span = nullptr;
  const WavetableReadContext* reads = nullptr;  // none: boundary panels cannot be read
  double sample_rate = 0.0;
};

// Shared by the 32 intervals of a step: the caches handed to completions of
// whole-interval panels and the derivative anchors.
struct StepScratch {
  dsp::CauchyPowerCache power{};
  dsp::cell_taylor::TailPowerCache tail{};
  AnchorCache anchors{};

  static StepScratch build(const PartitionContext& context) noexcept;
};

namespace PanelPartition {

// One interval (0 ..= 31). Every error carries the interval and a copy of
// the work record.
Result<IntervalIntegral, PhaseMixtureIntegrationError> integrate_interval(const PartitionContext& context,
                                                                          std::uint64_t interval,
                                                                          PhaseMixtureWork& work, StepScratch& scratch,
                                                                          GeometryWork* geometry) noexcept;

// The 32 intervals in order, the candidate panels spent before the
// partition spread evenly over them; the first error ends the step.
Result<StepIntegral, PhaseMixtureIntegrationError> integrate_intervals(const PartitionContext& context,
                                                                       PhaseMixtureWork& work,
                                                                       GeometryWork* geometry = nullptr) noexcept;

}  // namespace PanelPartition

}  // namespace qz::synth
