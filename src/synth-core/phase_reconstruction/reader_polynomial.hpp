#pragma once
// The reader-polynomial completion of a stable panel: each of the cell's
// mixture components (at most 4) is read from the one table cell its phase
// stays inside, expanded over the panel and integrated against the 8
// Bernstein rows; the sums are widened by the rounding and truncation margin
// and accepted only within the panel's allowances. The caller resolves each
// entry's table reader from the mixture. Outward rounded; no allocation.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "base/result.hpp"
#include "synth-core/phase_reconstruction/amplitude.hpp"
#include "synth-core/phase_reconstruction/integration_errors.hpp"
#include "synth-core/phase_reconstruction/mixture_pieces.hpp"
#include "synth-core/phase_reconstruction/panel_taylor.hpp"

namespace qz::synth {

// A cell entry with its table reader: the cells of the component's table
// and the entry's two weight records.
struct ReaderCellEntry {
  std::span<const dsp::PeriodicRow> reader;
  std::array<WeightRecord, 2> weights{};
};

namespace ReaderPolynomial {

// Declined (none), the 8 moment sums, or WorkBudgetExceeded when a counter
// overflows. `rounding` is the panel's rounding bound a, `rate` the
// channel-1 enclosure [b, c] and `error_coefficient` the mixture's h.
Result<std::optional<std::array<dsp::RealInterval, 8>>, PhaseMixtureFailure> complete(
    const PanelTaylor& panel, std::span<const ReaderCellEntry> entries,
    const std::array<dsp::RealInterval, 8>& mass_weights, const std::array<double, 8>& allowances, double rounding,
    const dsp::RealInterval& rate, double error_coefficient, PhaseMixtureWork& work,
    dsp::cell_taylor::TailPowerCache* pass_through) noexcept;

}  // namespace ReaderPolynomial

}  // namespace qz::synth
