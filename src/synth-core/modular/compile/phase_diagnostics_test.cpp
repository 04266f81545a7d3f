/*
 * Fixes the exact diagnostic text of the reconstruction errors and the numbering of their enums. A
 * single work record with three nonzero counters is shared through some_work and kWorkText, which
 * have to be changed together. The case table then embeds that text in the larger errors, so a
 * change in the counters shows up in those cases as well.
 */
#include "synth-core/modular/compile/phase_diagnostics.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/text.hpp"

namespace qz::synth {
namespace {

// Field names and order as render faults quote them; written out in full
// once so that a renamed or moved counter shows here.
constexpr const char* kWorkText =
    "PhaseMixtureWork { candidate_panels: 3, stable_panels: 0, boundary_panels: 0, component_attempts: 0, "
    "taylor_preparation_failures: 0, taylor_preflight_refinements: 0, taylor_completion_attempts: 0, "
    "taylor_completion_failures: 0, reader_hull_calls: 0, boundary_admitted_panels: 0, "
    "zero_components: 5000000000, affine_attempts: 0, affine_component_attempts: 0, "
    "affine_admitted_intervals: 0, affine_harmonics: 0, affine_series_terms: 0, reader_affine_attempts: 0, "
    "reader_cell_pieces: 0, reader_cell_boundaries: 0, reader_affine_admitted_intervals: 0, "
    "reader_polynomial_attempts: 0, reader_polynomial_component_evaluations: 0, "
    "reader_polynomial_radius_evaluations: 0, reader_polynomial_admitted_panels: 0, "
    "reader_polynomial_fallbacks: 0, derivative_anchor_builds: 0, derivative_anchor_shifts: 0, "
    "derivative_anchor_completion_attempts: 0, derivative_anchor_fallbacks: 0, reader_moment_blocks: 0, "
    "reader_moment_cells: 0, reader_moment_fallbacks: 4294967295 }";

// The nonzero counters are the first, one in the middle and the last, so a swapped or dropped
// field shifts a visible number. 5,000,000,000 exceeds the 32-bit maximum of 4,294,967,295, which
// is the value given to the last counter.
PhaseMixtureWork some_work() {
  PhaseMixtureWork work;
  work.candidate_panels = 3;
  work.zero_components = 5'000'000'000;
  work.reader_moment_fallbacks = 4294967295u;
  return work;
}

TEST(PhaseDiagnostics, WorkRecordPrintsEveryCounterInOrder) {
  EXPECT_EQ(base::debug(some_work()), kWorkText);
  // rfind with start position 0 can match nowhere but at the beginning, so a result of 0 means
  // "starts with".
  EXPECT_EQ(base::debug(PhaseMixtureWork{}).rfind("PhaseMixtureWork { candidate_panels: 0, ", 0), 0u);
}

TEST(PhaseDiagnostics, EveryErrorCasePrintsItsDiagnosticForm) {
  using E = PhaseReconstructionError;
  // Held as std::string because two string literals or pointers cannot be joined with +.
  const std::string work = kWorkText;
  const PhaseReturnFailure halfband{PhaseReturnStage::Halfband2, 7};
  // The type of the inner initializer selects the variant alternative. Whole doubles must print
  // with a trailing ".0", as 1536000 does, and fractions as they are, as in 1411200.5.
  const struct {
    PhaseReconstructionError error;
    std::string expected;
  } cases[] = {
      {{E::UnsupportedArithmetic{}}, "UnsupportedArithmetic"},
      {{E::LookupRateMismatch{1536000, 1411200.5}}, "LookupRateMismatch { expected: 1536000.0, actual: 1411200.5 }"},
      {{PhaseMixtureIntegrationError{PhaseMixtureFailure::DepthLimit, 31, 0.25, 0.5, some_work()}},
       "Integration(PhaseMixtureIntegrationError { failure: DepthLimit, interval_index: 31, begin: 0.25, end: 0.5, "
       "work: " +
           work + " })"},
      {{PhaseMixtureIntegrationError{PhaseMixtureFailure::InvalidTrajectory, 0, 0, 1, {}}},
       "Integration(PhaseMixtureIntegrationError { failure: InvalidTrajectory, interval_index: 0, begin: 0.0, end: "
       "1.0, "
       "work: " +
           base::debug(PhaseMixtureWork{}) + " })"},
      {{E::Prefilter{12, some_work()}}, "Prefilter { interval_index: 12, work: " + work + " }"},
      {{E::Return{halfband, some_work()}},
       "Return { failure: PhaseReturnFailure { stage: Halfband2, lane: 7 }, work: " + work + " }"},
      {{E::Bounds{{PhaseBoundsFailure::Prefilter{4}}, some_work()}},
       "Bounds { failure: Prefilter { interval_index: 4 }, work: " + work + " }"},
      {{E::Bounds{{PhaseReturnFailure{PhaseReturnStage::FinalReturn, 0}}, some_work()}},
       "Bounds { failure: Return(PhaseReturnFailure { stage: FinalReturn, lane: 0 }), work: " + work + " }"},
      {{E::Bounds{{PhaseBoundsFailure::Output{}}, some_work()}}, "Bounds { failure: Output, work: " + work + " }"},
  };
  for (const auto& c : cases) EXPECT_EQ(base::debug(c.error), c.expected);
}

// Ties each name to its numeric value: the position in the array is the enumerator's value, so
// inserting or reordering an enumerator breaks the match from that point on.
TEST(PhaseDiagnostics, FailureKindsAndStagesKeepTheirOrderAndNames) {
  const char* failures[] = {"InvalidInterval",    "InvalidTrajectory",       "NonfiniteEnclosure",
                            "WorkBudgetExceeded", "ComponentBudgetExceeded", "BoundaryBudgetExceeded",
                            "DepthLimit",         "PrecisionFloor",          "AccuracyNotMet"};
  for (std::uint8_t i = 0; i < std::size(failures); ++i) {
    EXPECT_EQ(variant_name(static_cast<PhaseMixtureFailure>(i)), failures[i]);
  }
  // The "no failure" value must follow directly after the nine kinds, at 9, so it cannot collide
  // with a real failure. Appending a kind means extending the array too.
  EXPECT_EQ(kNoPhaseMixtureFailure, std::size(failures));
  const char* stages[] = {"Input", "Halfband1", "Halfband2", "Halfband3", "Halfband4", "FinalReturn"};
  for (std::uint8_t i = 0; i < std::size(stages); ++i)
    EXPECT_EQ(variant_name(static_cast<PhaseReturnStage>(i)), stages[i]);
}

}  // namespace
}  // namespace qz::synth
