/*
 * Turns the shared work counters into go or stop answers. The budget check sums the counters and
 * compares strictly, so a sum equal to the budget already refuses. The counter addition clamps and
 * reports instead of wrapping, and the boundary helper picks which failure to report without
 * changing a counter.
 */
#include "synth-core/phase_reconstruction/mixture_controls.hpp"

#include <limits>

namespace qz::synth::mixture_work {

std::uint64_t component_evaluations(const PhaseMixtureWork& work, const GeometryWork* geometry) noexcept {
  // The first operand is widened before the addition; widening a finished 32-bit sum would be too
  // late.
  std::uint64_t sum = std::uint64_t{work.component_attempts} + work.reader_hull_calls;
  if (geometry != nullptr) sum += std::uint64_t{geometry->quadrature_nodes} + geometry->quadrature_cells;
  return sum;
}

std::optional<PhaseMixtureFailure> check_component_budget(const PhaseMixtureWork& work, const GeometryWork* geometry,
                                                          const MixtureIntegrationControls& controls) noexcept {
  if (component_evaluations(work, geometry) < controls.component_budget) return std::nullopt;
  return PhaseMixtureFailure::ComponentBudgetExceeded;
}

std::optional<PhaseMixtureFailure> saturating_add(std::uint32_t& counter, std::uint32_t amount) noexcept {
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  // kMax - counter cannot wrap, while counter + amount could. At 4294967290 the room is 5, so 5 is
  // added and 6 clamps.
  if (amount > kMax - counter) {
    counter = kMax;
    return PhaseMixtureFailure::WorkBudgetExceeded;
  }
  counter += amount;
  return std::nullopt;
}

PhaseMixtureFailure boundary_failure(std::uint32_t admitted, const MixtureIntegrationControls& controls) noexcept {
  return admitted < controls.boundary_budget ? PhaseMixtureFailure::DepthLimit
                                             : PhaseMixtureFailure::BoundaryBudgetExceeded;
}

}  // namespace qz::synth::mixture_work
