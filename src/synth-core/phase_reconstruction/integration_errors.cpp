/*
 * Turns the failure kinds, work counters and error record of a phase-mixture integration into
 * diagnostic text. The texts nest: an error's record carries its failure name and its whole work
 * record as fields, so changing the wording of an inner one changes the outer one too. Nothing
 * here keeps state or alters its argument.
 */
#include "synth-core/phase_reconstruction/integration_errors.hpp"

#include "base/check.hpp"
#include "base/text.hpp"

namespace qz::synth {

// The views point at string literals, so they stay valid for the life of the program and naming a
// failure allocates nothing. With no default case, a compiler that checks switches over enums can
// point out an enumerator added without a name.
std::string_view variant_name(PhaseMixtureFailure failure) noexcept {
  switch (failure) {
    case PhaseMixtureFailure::InvalidInterval: return "InvalidInterval";
    case PhaseMixtureFailure::InvalidTrajectory: return "InvalidTrajectory";
    case PhaseMixtureFailure::NonfiniteEnclosure: return "NonfiniteEnclosure";
    case PhaseMixtureFailure::WorkBudgetExceeded: return "WorkBudgetExceeded";
    case PhaseMixtureFailure::ComponentBudgetExceeded: return "ComponentBudgetExceeded";
    case PhaseMixtureFailure::BoundaryBudgetExceeded: return "BoundaryBudgetExceeded";
    case PhaseMixtureFailure::DepthLimit: return "DepthLimit";
    case PhaseMixtureFailure::PrecisionFloor: return "PrecisionFloor";
    case PhaseMixtureFailure::AccuracyNotMet: return "AccuracyNotMet";
  }
  // Reached only by a byte that matches no enumerator. They run from 0 to 8, so
  // kNoPhaseMixtureFailure, which is 9, is such a byte: test for it before converting to the enum.
  QZ_UNREACHABLE("phase mixture failure kind");
}

// Copies the view into an owned string, which may allocate; that is why this one is not noexcept
// while variant_name is.
std::string debug_value(PhaseMixtureFailure failure) { return std::string(variant_name(failure)); }

// Fields follow the declaration order of the struct, and their names are spelled by hand. A new
// counter joins the defaulted comparison by itself but shows up in this text only once it is added
// here.
std::string debug_value(const PhaseMixtureWork& w) {
  return base::DebugStruct("PhaseMixtureWork")
      .field("candidate_panels", w.candidate_panels)
      .field("stable_panels", w.stable_panels)
      .field("boundary_panels", w.boundary_panels)
      .field("component_attempts", w.component_attempts)
      .field("taylor_preparation_failures", w.taylor_preparation_failures)
      .field("taylor_preflight_refinements", w.taylor_preflight_refinements)
      .field("taylor_completion_attempts", w.taylor_completion_attempts)
      .field("taylor_completion_failures", w.taylor_completion_failures)
      .field("reader_hull_calls", w.reader_hull_calls)
      .field("boundary_admitted_panels", w.boundary_admitted_panels)
      .field("zero_components", w.zero_components)
      .field("affine_attempts", w.affine_attempts)
      .field("affine_component_attempts", w.affine_component_attempts)
      .field("affine_admitted_intervals", w.affine_admitted_intervals)
      .field("affine_harmonics", w.affine_harmonics)
      .field("affine_series_terms", w.affine_series_terms)
      .field("reader_affine_attempts", w.reader_affine_attempts)
      .field("reader_cell_pieces", w.reader_cell_pieces)
      .field("reader_cell_boundaries", w.reader_cell_boundaries)
      .field("reader_affine_admitted_intervals", w.reader_affine_admitted_intervals)
      .field("reader_polynomial_attempts", w.reader_polynomial_attempts)
      .field("reader_polynomial_component_evaluations", w.reader_polynomial_component_evaluations)
      .field("reader_polynomial_radius_evaluations", w.reader_polynomial_radius_evaluations)
      .field("reader_polynomial_admitted_panels", w.reader_polynomial_admitted_panels)
      .field("reader_polynomial_fallbacks", w.reader_polynomial_fallbacks)
      .field("derivative_anchor_builds", w.derivative_anchor_builds)
      .field("derivative_anchor_shifts", w.derivative_anchor_shifts)
      .field("derivative_anchor_completion_attempts", w.derivative_anchor_completion_attempts)
      .field("derivative_anchor_fallbacks", w.derivative_anchor_fallbacks)
      .field("reader_moment_blocks", w.reader_moment_blocks)
      .field("reader_moment_cells", w.reader_moment_cells)
      .field("reader_moment_fallbacks", w.reader_moment_fallbacks)
      .finish();
}

// begin and end are positions inside the interval that interval_index names, not times in the
// step: 0.25 and 0.5 mean its second quarter.
std::string debug_value(const PhaseMixtureIntegrationError& error) {
  return base::DebugStruct("PhaseMixtureIntegrationError")
      .field("failure", error.failure)
      .field("interval_index", error.interval_index)
      .field("begin", error.begin)
      .field("end", error.end)
      .field("work", error.work)
      .finish();
}

}  // namespace qz::synth
