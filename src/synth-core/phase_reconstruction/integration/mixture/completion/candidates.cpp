/*
 * Adds a symmetric error interval to each of the eight sums, checking each radius just before its
 * use and the widened bounds in a second pass.
 */
#include "synth-core/phase_reconstruction/integration/mixture/completion/candidates.hpp"

#include <cmath>

namespace qz::synth::completion {

bool widen_by_radii(MixtureSums& sums, const std::array<double, 8>& radii) noexcept {
  for (std::size_t k = 0; k < 8; ++k) {
    const double r = radii[k];
    if (!std::isfinite(r) || r < 0.0) return false;
    sums[k] = dsp::interval::add(sums[k], {-r, r});
  }
  for (const dsp::RealInterval& s : sums) {
    if (!dsp::interval::is_finite(s)) return false;
  }
  return true;
}

}  // namespace qz::synth::completion
