#pragma once
// The controls a phase-mixture integration reads (tolerance, its boundary
// share and the work budgets), the optional geometry work record, and the
// budget rules every piece of the integration applies to the shared work
// counters: component evaluations are counted against the component budget
// together with the reader-hull calls and the geometry's quadrature work,
// and saturating counters stop at 2^32 - 1 with WorkBudgetExceeded. Plain
// values; any thread; no allocation.

#include <cstdint>
#include <optional>

#include "synth-core/phase_reconstruction/integration_errors.hpp"

namespace qz::synth {

struct MixtureIntegrationControls {
  // The subdivision stack holds 53 panels.
  static constexpr std::uint32_t kMaxDepthLimit = 52;

  double tolerance = 0.0;
  double boundary_fraction = 0.0;
  std::uint32_t work_budget = 0;
  std::uint32_t component_budget = 0;
  std::uint32_t boundary_budget = 0;
  std::uint32_t depth_limit = 0;
  std::uint8_t flags = 0;  // read by the completions, not by the integration

  friend bool operator==(const MixtureIntegrationControls&, const MixtureIntegrationControls&) = default;
};

struct GeometryWork {
  std::uint32_t attempts = 0;
  std::uint32_t successes = 0;
  std::uint32_t declines = 0;
  std::uint32_t completed_components = 0;
  std::uint32_t quadrature_nodes = 0;
  std::uint32_t quadrature_cells = 0;

  friend bool operator==(const GeometryWork&, const GeometryWork&) = default;
};

namespace mixture_work {

// component_attempts + reader_hull_calls (+ the geometry's quadrature nodes
// and cells when present), in 64 bits so that the sum itself cannot wrap.
std::uint64_t component_evaluations(const PhaseMixtureWork& work, const GeometryWork* geometry) noexcept;

// An evaluation may start only while the sum is below the budget.
std::optional<PhaseMixtureFailure> check_component_budget(const PhaseMixtureWork& work, const GeometryWork* geometry,
                                                          const MixtureIntegrationControls& controls) noexcept;

// counter += amount; a counter that would pass 2^32 - 1 stays there and
// the integration fails with WorkBudgetExceeded.
std::optional<PhaseMixtureFailure> saturating_add(std::uint32_t& counter, std::uint32_t amount) noexcept;

// A boundary panel that cannot be admitted at the depth limit: DepthLimit
// while the interval's boundary budget has room, else BoundaryBudgetExceeded.
PhaseMixtureFailure boundary_failure(std::uint32_t admitted, const MixtureIntegrationControls& controls) noexcept;

}  // namespace mixture_work
}  // namespace qz::synth
