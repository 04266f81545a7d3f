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
#include "synth-core/phase_reconstruction/mixture_controls.hpp"
#include "synth-core/phase_reconstruction/mixture_pieces.hpp"
#include "synth-core/phase_reconstruction/panel_taylor.hpp"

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

// The step's affine trajectory: the flag, the rate F (cycles per step) and
// 20 records of phase, phase offset (radians), amplitude, position and
// first blend coordinate; record 9 lies at the step's start.
struct AffineTrajectory {
  bool affine = false;
  double rate = 0.0;
  std::array<std::array<double, 5>, 20> records{};
};

// An entry of the mixture cell at the step's constant coordinates, with
// what the mixture holds for its item: the item, its harmonics, its table
// reader and moment tree, and the entry's two weight records.
struct CarrierCellEntry {
  const MixtureItem* item = nullptr;
  std::span<const std::pair<double, double>> harmonics;
  std::span<const dsp::PeriodicRow> reader;
  const dsp::MomentTree* tree = nullptr;
  std::array<WeightRecord, 2> weights{};
  std::span<const PreparedCellData> prepared = {};
};

// What the carrier reads of the prepared mixture and the controls.
struct CarrierContext {
  MixtureIntegrationControls controls{};
  double magnitude_bound = 0.0;
  double error_coefficient = 0.0;
  double second_coefficient = 0.0;
  bool vector = false;
};

namespace AffineCarrier {

// The whole affine path over intervals [first, end): declined (none) when
// the trajectory is not affine with a constant blend, the cell lookup was
// refused (no cell), its weights move, every item is silent or a stage
// declines. The caller looks the cell up and forms the rounding bound.
Result<std::optional<StepIntegral>, PhaseMixtureIntegrationError> integrate(
    const CarrierContext& context, const AffineTrajectory& trajectory,
    std::optional<std::span<const CarrierCellEntry>> cell, std::optional<double> rounding, std::uint64_t first,
    std::uint64_t end, PhaseMixtureWork& work) noexcept;

// The carrier components of the cell: silent items counted and skipped,
// each other one charged to the component budget, with amplitude A x the
// two weight offsets. At most 4.
struct Components {
  std::array<CarrierComponent, 4> components{};
  std::array<std::size_t, 4> entries{};  // the cell entry of each
  std::size_t count = 0;
};
Result<std::optional<Components>, PhaseMixtureIntegrationError> components(const CarrierContext& context,
                                                                           double amplitude,
                                                                           std::span<const CarrierCellEntry> cell,
                                                                           std::uint64_t first,
                                                                           PhaseMixtureWork& work) noexcept;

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
