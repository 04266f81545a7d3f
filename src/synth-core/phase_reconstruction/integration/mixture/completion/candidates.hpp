#pragma once
// The mixture completion's widening of its eight sums by the caller's error
// radii. The candidate cache and the completion itself wait for the
// derivative anchors. Pure, in place, no allocation: render thread.

#include <array>

#include "dsp-core/interval/real_interval.hpp"

namespace qz::synth::completion {

using MixtureSums = std::array<dsp::RealInterval, 8>;

// Each sum gains [-r_k, r_k] in order; false (the sums partly widened) when
// a radius is not finite and non-negative, or a widened bound not finite.
[[nodiscard]] bool widen_by_radii(MixtureSums& sums, const std::array<double, 8>& radii) noexcept;

}  // namespace qz::synth::completion
