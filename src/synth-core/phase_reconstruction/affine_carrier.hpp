#pragma once
// The closed-form stages of the affine carrier: when the phase of a step
// advances at a constant rate and the blend does not move, each interval's
// 8 moments are sums over the tables' harmonics of rotated coefficients
// times the moment kernels of the harmonic's angle. The rotation is carried
// from interval to interval in binary64 with a certified radius (at most
// 4). Outward rounded; fixed arrays; nothing allocates.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "base/result.hpp"
#include "dsp-core/interval/real_interval.hpp"
#include "synth-core/phase_reconstruction/affine_reader.hpp"
#include "synth-core/phase_reconstruction/integration_errors.hpp"

namespace qz::synth {

// Start phase (cycles), rate F (cycles per step), amplitude, position and
// first blend coordinate of a step's affine trajectory.
struct CarrierSummary {
  dsp::RealInterval start_phase{};
  double rate = 0.0;
  double amplitude = 0.0;
  double position = 0.0;
  double blend = 0.0;
};

// A component of the carrier: its table's harmonics (entry 0 is harmonic
// 1; real then imaginary part) and its amplitude.
struct CarrierComponent {
  std::span<const std::pair<double, double>> harmonics;
  dsp::RealInterval amplitude{};
};

using IntervalMoments = std::array<std::array<dsp::RealInterval, 8>, 32>;

namespace AffineCarrier {

// The moments of intervals [first, end); none (a decline) for any
// non-finite stage. `magnitude_bound` is the prepared mixture's.
Result<std::optional<IntervalMoments>, PhaseMixtureIntegrationError> harmonic_series(
    double magnitude_bound, double tolerance, const CarrierSummary& carrier,
    std::span<const CarrierComponent> components, std::uint64_t first, std::uint64_t end,
    PhaseMixtureWork& work) noexcept;

// The records of intervals [first, end): moments widened by [-rho, rho],
// their radii within the tolerance and finite midpoints; none otherwise.
Result<std::optional<StepIntegral>, PhaseMixtureIntegrationError> finish(const IntervalMoments& moments,
                                                                         std::uint64_t first, std::uint64_t end,
                                                                         double rho, double tolerance,
                                                                         PhaseMixtureWork& work) noexcept;

}  // namespace AffineCarrier

}  // namespace qz::synth
