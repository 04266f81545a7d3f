#pragma once
// The geometry completion of a stable panel: the 16-point Gauss-Legendre
// rule over the panel, the cell's components read from their tables at each
// node, blended with their clamped weights, and a rigorous widening for what
// the rule does not capture. The caller resolves each entry's table reader.
// Outward rounded; fixed arrays; nothing allocates.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "base/result.hpp"
#include "synth-core/phase_reconstruction/mixture_controls.hpp"
#include "synth-core/phase_reconstruction/mixture_pieces.hpp"
#include "synth-core/phase_reconstruction/panel_taylor.hpp"
#include "synth-core/phase_reconstruction/reader_polynomial.hpp"

namespace qz::synth {

namespace MixtureGeometry {

// Declined (none), the 8 moments, or the failure of a budget. `remainder`
// is w (the summed remainder bounds of the completed components),
// `rounding` r, `rate` the channel-1 enclosure c1 and `error_coefficient`
// the mixture's h.
Result<std::optional<std::array<dsp::RealInterval, 8>>, PhaseMixtureFailure> complete_panel(
    const AnchorContext& context, const MixtureIntegrationControls& controls, double error_coefficient,
    std::uint64_t interval, double b, double e, std::span<const ReaderCellEntry> cell,
    const std::array<dsp::RealInterval, 8>& mass_weights, const std::array<double, 8>& allowances, double remainder,
    double rounding, const dsp::RealInterval& rate, PhaseMixtureWork& work, GeometryWork& geometry) noexcept;

}  // namespace MixtureGeometry

}  // namespace qz::synth
