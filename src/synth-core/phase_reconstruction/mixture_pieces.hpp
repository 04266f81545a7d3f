#pragma once
// Small pieces of the phase-mixture integration that its paths share: the
// split of the tolerance into stable and boundary shares, the admission of
// boundary panels against their budget, the rounding-error bound of a
// panel's binary64 evaluation, the table read at a quadrature node charged
// against the component budget, the radius check of 8 moments and the
// clamped blend weight of a mixture cell entry. Outward rounded; no
// allocation.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "base/result.hpp"
#include "dsp-core/interval/real_interval.hpp"
#include "dsp-core/periodic/periodic_table.hpp"
#include "synth-core/phase_reconstruction/integration_errors.hpp"
#include "synth-core/phase_reconstruction/mixture_controls.hpp"
#include "synth-core/wavetable/reconstruction/mixture/plan.hpp"

namespace qz::synth {

struct ToleranceSplit {
  double stable_share = 0.0;
  double boundary_total = 0.0;
  double boundary_share = 0.0;  // per panel

  // None unless all three are above 0 (a zero budget or fraction, NaN).
  static std::optional<ToleranceSplit> from_controls(const MixtureIntegrationControls& controls) noexcept;
};

struct BoundaryAdmission {
  std::array<double, 8> sums{};
  double boundary_total = 0.0;
  double boundary_share = 0.0;
  std::uint32_t admitted = 0;
  std::uint32_t budget = 0;

  // Admits while the budget has room, each moment's radius fits the share
  // and each running sum the total; stores the sums and counts the panel.
  bool admit(const std::array<dsp::RealInterval, 8>& moments) noexcept;
};

namespace panel {

struct RoundingBound {
  bool ok = false;
  double bound = 0.0;
};

// The rounding error of evaluating a panel in binary64, from the amplitude
// interval A, the margin Y, the value X and the scalars g, h and l.
RoundingBound rounding_bound(const dsp::RealInterval& a, const dsp::RealInterval& y, const dsp::RealInterval& x,
                             double g, double h, double l) noexcept;

}  // namespace panel

namespace TableReader {

// The hull of the table over the phase interval [a, b] (cycles), at most
// four adjacent cells, each read charged to the geometry work against the
// component budget. None (a decline) for a bad table or interval.
Result<std::optional<dsp::RealInterval>, PhaseMixtureFailure> enclose_cells(std::span<const dsp::PeriodicRow> cells,
                                                                            double a, double b,
                                                                            const PhaseMixtureWork& work,
                                                                            GeometryWork& geometry,
                                                                            std::uint32_t budget) noexcept;

}  // namespace TableReader

// True when each of the 8 moments is finite with a radius at most its bound.
bool moment_radii_within(const std::array<dsp::RealInterval, 8>& moments, const std::array<double, 8>& bounds) noexcept;

// A blend weight of a cell entry: offset + slope x (the first blend
// coordinate when the selector is set, else the wavetable position).
struct WeightRecord {
  dsp::RealInterval slope{};
  dsp::RealInterval offset{};
  std::uint8_t selector = 0;
};

}  // namespace qz::synth
