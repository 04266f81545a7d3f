/*
 * Pins the budget arithmetic at its edges, together with the text and numeric codes of the failure
 * records. The counter cases sit on either side of a limit, so a loosened comparison or a 32-bit
 * sum fails here. The diagnostic case compares whole strings, which makes field names and their
 * order part of what is fixed.
 */
#include "synth-core/phase_reconstruction/mixture_controls.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace qz::synth {
namespace {

TEST(MixtureWork, ComponentBudgetCountsHullCallsAndGeometry) {
  MixtureIntegrationControls controls;
  controls.component_budget = 10;
  PhaseMixtureWork work;
  work.component_attempts = 4;
  work.reader_hull_calls = 5;
  // 4 attempts plus 5 hull calls make 9, one below the budget of 10, so one more evaluation may
  // still start.
  EXPECT_EQ(mixture_work::component_evaluations(work, nullptr), 9u);
  EXPECT_FALSE(mixture_work::check_component_budget(work, nullptr, controls).has_value());
  GeometryWork geometry;
  geometry.quadrature_cells = 1;
  // The single quadrature cell raises the sum to 10, which equals the budget and is refused.
  EXPECT_EQ(mixture_work::check_component_budget(work, &geometry, controls),
            PhaseMixtureFailure::ComponentBudgetExceeded);
  geometry = {};
  geometry.quadrature_nodes = std::numeric_limits<std::uint32_t>::max();
  geometry.attempts = 100;  // attempts are not evaluations
  // The sum is now 2^33 + 3, with the 5 hull calls still in it. Wrapped to 32 bits it would be 3
  // and would pass the budget.
  work.component_attempts = std::numeric_limits<std::uint32_t>::max();
  controls.component_budget = std::numeric_limits<std::uint32_t>::max();
  EXPECT_EQ(mixture_work::component_evaluations(work, &geometry), 2ull * 4294967295ull + 5ull);
  EXPECT_EQ(mixture_work::check_component_budget(work, &geometry, controls),
            PhaseMixtureFailure::ComponentBudgetExceeded);
}

TEST(MixtureWork, SaturatingCountersStopAtTheirMaximum) {
  std::uint32_t c = 4294967290u;
  // The amount fills the remaining room exactly, which is still a success.
  EXPECT_FALSE(mixture_work::saturating_add(c, 5).has_value());
  EXPECT_EQ(c, 4294967295u);
  // Adding nothing at the maximum is no failure, because 0 is not greater than the remaining room
  // of 0.
  EXPECT_FALSE(mixture_work::saturating_add(c, 0).has_value());
  EXPECT_EQ(mixture_work::saturating_add(c, 1), PhaseMixtureFailure::WorkBudgetExceeded);
  EXPECT_EQ(c, 4294967295u);
  std::uint32_t d = 7;
  // A wrapping addition would leave 6 here.
  EXPECT_EQ(mixture_work::saturating_add(d, 4294967295u), PhaseMixtureFailure::WorkBudgetExceeded);
  EXPECT_EQ(d, 4294967295u);
}

TEST(MixtureWork, BoundaryFailureAtTheDepthLimit) {
  MixtureIntegrationControls controls;
  controls.boundary_budget = 3;
  EXPECT_EQ(mixture_work::boundary_failure(2, controls), PhaseMixtureFailure::DepthLimit);
  // An admitted count equal to the budget means there is no room left.
  EXPECT_EQ(mixture_work::boundary_failure(3, controls), PhaseMixtureFailure::BoundaryBudgetExceeded);
  EXPECT_EQ(mixture_work::boundary_failure(4, controls), PhaseMixtureFailure::BoundaryBudgetExceeded);
}

TEST(PhaseMixtureIntegrationError, DiagnosticTexts) {
  PhaseMixtureWork work;
  work.candidate_panels = 7;
  // This count does not fit in 32 bits, so the text shows that it is printed at full width.
  work.zero_components = 12345678901ull;
  work.reader_moment_fallbacks = 2;
  const std::string w = debug_value(work);
  EXPECT_EQ(w,
            "PhaseMixtureWork { candidate_panels: 7, stable_panels: 0, boundary_panels: 0, component_attempts: 0, "
            "taylor_preparation_failures: 0, taylor_preflight_refinements: 0, taylor_completion_attempts: 0, "
            "taylor_completion_failures: 0, reader_hull_calls: 0, boundary_admitted_panels: 0, "
            "zero_components: 12345678901, affine_attempts: 0, affine_component_attempts: 0, "
            "affine_admitted_intervals: 0, affine_harmonics: 0, affine_series_terms: 0, reader_affine_attempts: 0, "
            "reader_cell_pieces: 0, reader_cell_boundaries: 0, reader_affine_admitted_intervals: 0, "
            "reader_polynomial_attempts: 0, reader_polynomial_component_evaluations: 0, "
            "reader_polynomial_radius_evaluations: 0, reader_polynomial_admitted_panels: 0, "
            "reader_polynomial_fallbacks: 0, derivative_anchor_builds: 0, derivative_anchor_shifts: 0, "
            "derivative_anchor_completion_attempts: 0, derivative_anchor_fallbacks: 0, reader_moment_blocks: 0, "
            "reader_moment_cells: 0, reader_moment_fallbacks: 2 }");
  PhaseMixtureIntegrationError error{PhaseMixtureFailure::DepthLimit, 3, 0.25, 0.5, work};
  EXPECT_EQ(debug_value(error),
            "PhaseMixtureIntegrationError { failure: DepthLimit, interval_index: 3, begin: 0.25, "
            "end: 0.5, work: " +
                w + " }");
  // The numeric values are fixed too: an enumerator inserted before AccuracyNotMet would shift it
  // and fail here.
  EXPECT_EQ(static_cast<int>(PhaseMixtureFailure::AccuracyNotMet), 8);
  EXPECT_EQ(kNoPhaseMixtureFailure, 9);
}

}  // namespace
}  // namespace qz::synth
