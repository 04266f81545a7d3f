#pragma once
// The reader path of an affine phase: the phase of each of a step's 32
// intervals as a start plus a slope with its rounding radius, the walk of
// an interval's phase across a periodic table's cells, the local coordinate
// inside a cell, and the moments of one interval read cell by cell or, over
// runs of whole cells, from the table's moment tree. Outward rounded;
// fixed arrays; nothing allocates. A declined read tells the caller to
// integrate the interval another way.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/result.hpp"
#include "dsp-core/interval/real_interval.hpp"
#include "dsp-core/periodic/affine_moments.hpp"
#include "dsp-core/periodic/moment_tree.hpp"
#include "dsp-core/periodic/periodic_table.hpp"
#include "synth-core/phase_reconstruction/integration_errors.hpp"
#include "synth-core/phase_reconstruction/panel_taylor.hpp"

namespace qz::synth {

// The affine phase of a step: start [lo, hi] and rate (cycles per step).
struct AffinePhase {
  dsp::RealInterval start{};
  double rate = 0.0;
  double scale = 1.0;  // g
};

struct AffineCellPhase {
  bool valid = false;
  double start = 0.0;   // t in [0, 1]: the fractional part of the start's midpoint
  double slope = 0.0;   // d = rate / 32, cycles per interval
  double radius = 0.0;  // bounds |start phase - floor - t| + |rate / 32 - d|

  static AffineCellPhase of_interval(const AffinePhase& phase, std::uint64_t interval) noexcept;
  // (t + d [s0, s1]) - c, each bound held to [0, 1]; none when not finite.
  static std::optional<dsp::RealInterval> local_coordinate(double t, double d, const dsp::RealInterval& s,
                                                           double cell) noexcept;
};

struct CellWalk {
  bool valid = false;
  double start = 0.0;    // c = t N
  double advance = 0.0;  // D = d N, signed
  std::int64_t first = 0;
  std::int64_t direction = 1;
  std::uint64_t pieces = 1;  // 1 ..= 128

  static CellWalk over_table(const AffineCellPhase& phase, std::uint64_t cells) noexcept;
};

// A table's cells prepared for the fast projection: the bounds of |p| and
// |p'| of every cell, in cell order, formed once when the table is bound.
using PreparedCellData = dsp::AffineMoments::ProjectionBounds;

namespace PreparedCell {

std::vector<PreparedCellData> prepare(std::span<const dsp::PeriodicRow> cells);

// The 8 moments of a cell piece (local coordinates u0, u1 of its ends, its
// parameter range s0 to s1) by the binary64 projection widened by its
// rigorous error bound; none when the data cannot serve the piece (bounds
// or result not finite).
std::optional<std::array<dsp::RealInterval, 8>> moments(const std::array<double, 8>& cell, const PreparedCellData& data,
                                                        const dsp::RealInterval& u0, const dsp::RealInterval& u1,
                                                        const dsp::RealInterval& s0,
                                                        const dsp::RealInterval& s1) noexcept;

}  // namespace PreparedCell

// One reader of an interval: its table (a power of two of cells, 8 ..=
// 65536), an optional moment tree of it, its amplitude and optional
// prepared cells (used only when they cover the table). Entries without a
// table or with amplitude [0, 0] are skipped.
struct ReaderEntry {
  std::span<const dsp::PeriodicRow> cells;
  const dsp::MomentTree* tree = nullptr;
  dsp::RealInterval amplitude{};
  std::span<const PreparedCellData> prepared = {};
};

// Declined, or the 8 moment sums.
struct ReaderMomentsResult {
  bool declined = true;
  std::array<dsp::RealInterval, 8> moments{};
};

namespace ReaderMoments {

// Adds amplitude x moment k to sum k; true when every sum is finite (the
// sums are stored either way).
bool accumulate_scaled(std::array<dsp::RealInterval, 8>& sums, const dsp::RealInterval& amplitude,
                       const std::array<dsp::RealInterval, 8>& moments) noexcept;

// The moments of one interval of the affine phase over every reader; an
// error only when a work counter overflows (WorkBudgetExceeded for the
// interval, [0, 1], with the work).
Result<ReaderMomentsResult, PhaseMixtureIntegrationError> integrate(std::span<const ReaderEntry> readers,
                                                                    const AffineCellPhase& phase,
                                                                    std::uint64_t interval, bool vector,
                                                                    PhaseMixtureWork& work, bool blocks) noexcept;

}  // namespace ReaderMoments

// The integral of one of a step's 32 intervals.
struct IntervalIntegral {
  std::array<dsp::RealInterval, 8> moments{};
  std::array<double, 8> phase_output{};  // the moments' midpoints, all finite
  std::array<double, 8> error_bounds{};  // their radii, each within the tolerance
  std::uint32_t candidate_panels = 0;
  friend bool operator==(const IntervalIntegral&, const IntervalIntegral&) = default;
};

struct StepIntegral {
  std::array<IntervalIntegral, 32> intervals{};
  std::uint32_t candidate_panels = 0;
};

// One mixture component of the reader path: its table, its item record and
// the item's moment tree (both optional), its weight g x the two factor
// intervals and its prepared cells (optional).
struct AffineReaderSlot {
  std::span<const dsp::PeriodicRow> cells;
  const MixtureItem* item = nullptr;
  const dsp::MomentTree* tree = nullptr;
  dsp::RealInterval weight{};
  std::span<const PreparedCellData> prepared = {};
};

// What the reader path reads of the carrier: the mixture's error
// coefficient h and its second coefficient kappa, the tolerance and the
// vector flag.
struct AffineReaderContext {
  double error_coefficient = 0.0;
  double second_coefficient = 0.0;
  double tolerance = 0.0;
  bool vector = false;
};

namespace AffineReader {

// Intervals [start, end) read from the tables, each widened by its error
// bound; none (a decline) when any interval cannot be read or accepted.
// Errors are WorkBudgetExceeded and the reader moments' own.
Result<std::optional<StepIntegral>, PhaseMixtureIntegrationError> integrate_intervals(
    const AffineReaderContext& context, const AffinePhase& phase, std::span<const AffineReaderSlot> slots,
    std::uint64_t start, std::uint64_t end, double rounding, PhaseMixtureWork& work) noexcept;

}  // namespace AffineReader

}  // namespace qz::synth
