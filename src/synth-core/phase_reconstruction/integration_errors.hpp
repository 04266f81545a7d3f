#pragma once
// The records shared by every piece of a phase-mixture integration: its
// failure kinds, the work counters that all pieces advance (zeroed when an
// integration starts, copied into every error) and the error returned when
// the integration gives up. Plain values; their diagnostic texts are the
// record forms render faults quote.

#include <cstdint>
#include <string>
#include <string_view>

namespace qz::synth {

enum class PhaseMixtureFailure : std::uint8_t {
  InvalidInterval,
  InvalidTrajectory,
  NonfiniteEnclosure,
  WorkBudgetExceeded,
  ComponentBudgetExceeded,
  BoundaryBudgetExceeded,
  DepthLimit,
  PrecisionFloor,
  AccuracyNotMet,
};

// The byte that stands for "no failure" in records that may hold none.
inline constexpr std::uint8_t kNoPhaseMixtureFailure = 9;

std::string_view variant_name(PhaseMixtureFailure failure) noexcept;

struct PhaseMixtureWork {
  std::uint32_t candidate_panels = 0;
  std::uint32_t stable_panels = 0;
  std::uint32_t boundary_panels = 0;
  std::uint32_t component_attempts = 0;
  std::uint32_t taylor_preparation_failures = 0;
  std::uint32_t taylor_preflight_refinements = 0;
  std::uint32_t taylor_completion_attempts = 0;
  std::uint32_t taylor_completion_failures = 0;
  std::uint32_t reader_hull_calls = 0;
  std::uint32_t boundary_admitted_panels = 0;
  std::uint64_t zero_components = 0;
  std::uint32_t affine_attempts = 0;
  std::uint32_t affine_component_attempts = 0;
  std::uint32_t affine_admitted_intervals = 0;
  std::uint32_t affine_harmonics = 0;
  std::uint32_t affine_series_terms = 0;
  std::uint32_t reader_affine_attempts = 0;
  std::uint32_t reader_cell_pieces = 0;
  std::uint32_t reader_cell_boundaries = 0;
  std::uint32_t reader_affine_admitted_intervals = 0;
  std::uint32_t reader_polynomial_attempts = 0;
  std::uint32_t reader_polynomial_component_evaluations = 0;
  std::uint32_t reader_polynomial_radius_evaluations = 0;
  std::uint32_t reader_polynomial_admitted_panels = 0;
  std::uint32_t reader_polynomial_fallbacks = 0;
  std::uint32_t derivative_anchor_builds = 0;
  std::uint32_t derivative_anchor_shifts = 0;
  std::uint32_t derivative_anchor_completion_attempts = 0;
  std::uint32_t derivative_anchor_fallbacks = 0;
  std::uint32_t reader_moment_blocks = 0;
  std::uint32_t reader_moment_cells = 0;
  std::uint32_t reader_moment_fallbacks = 0;

  friend bool operator==(const PhaseMixtureWork&, const PhaseMixtureWork&) = default;
};

struct PhaseMixtureIntegrationError {
  PhaseMixtureFailure failure = PhaseMixtureFailure::InvalidTrajectory;
  std::uint64_t interval_index = 0;
  // The panel examined, in the interval's own coordinates; 0 and 1 when
  // the failure concerns the whole interval or step.
  double begin = 0;
  double end = 1;
  PhaseMixtureWork work;

  friend bool operator==(const PhaseMixtureIntegrationError&, const PhaseMixtureIntegrationError&) = default;
};

// "PhaseMixtureWork { candidate_panels: 0, ..., reader_moment_fallbacks: 0 }".
std::string debug_value(const PhaseMixtureWork& work);
// "PhaseMixtureIntegrationError { failure: DepthLimit, interval_index: 3,
// begin: 0.25, end: 0.5, work: PhaseMixtureWork { .. } }".
std::string debug_value(const PhaseMixtureIntegrationError& error);
std::string debug_value(PhaseMixtureFailure failure);

}  // namespace qz::synth
