#pragma once
// Bernstein moments of the periodic table's piecewise polynomial: for a
// function f on a span mapped to T in [0, 1], m_k = integral_0^1 B_k(T) f(T) dT
// with the degree-7 basis B_k, enclosed as intervals. The moments of one cell
// come from a stored table of power moments; those of two adjacent halves
// combine into the moments of their union; the MomentTree keeps every
// aligned block of cells (blocks of 8 and up, heap-ordered) so that the
// moments of any range are assembled from O(log n) blocks, each transferred
// into the range's own coordinate. Also the Fourier moments
// integral_0^1 B_k(t) e^(i omega t) dt by a series with a bounded tail.
//
// Pure functions; a failed enclosure is an empty result.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "dsp-core/interval/real_interval.hpp"
#include "dsp-core/periodic/periodic_table.hpp"
#include "dsp-core/spectral_proof/transform.hpp"

namespace qz::dsp {

using BernsteinMoments = std::array<RealInterval, 8>;
// M[k][p] = integral_0^1 t^p B_k(t) dt.
using PowerMomentTable = std::array<std::array<RealInterval, 8>, 8>;

struct FourierMoments {
  std::array<ComplexInterval, 8> moments{};
  std::uint32_t terms = 0;
};

namespace bernstein {

inline constexpr std::array<double, 7> kPowerMomentDivisors = {72, 720, 7920, 95040, 1235520, 17297280, 259459200};
inline constexpr std::uint32_t kMaxFourierTerms = 128;

std::array<RealInterval, 8> power_moment_row(std::size_t k);
PowerMomentTable power_moment_table();

// The child occupying [0, t] of its parent: its contribution to the parent's
// moments divided by the width t.
[[nodiscard]] std::optional<BernsteinMoments> transfer_left(const BernsteinMoments& m, const RealInterval& t) noexcept;
// The same for a child occupying [t, 1].
[[nodiscard]] std::optional<BernsteinMoments> transfer_right(const BernsteinMoments& m, const RealInterval& t) noexcept;

// The widened sums when the tail after `terms` terms is bounded within the
// tolerance; `last` holds the last term of each entry.
[[nodiscard]] std::optional<std::array<ComplexInterval, 8>> fourier_tail_check(
    const std::array<ComplexInterval, 8>& sums, const std::array<ComplexInterval, 8>& last, double omega_magnitude,
    std::uint32_t terms, double tolerance) noexcept;

[[nodiscard]] std::optional<FourierMoments> fourier_moments(const RealInterval& omega, double tolerance) noexcept;

}  // namespace bernstein

namespace moment_tree {

// sum_p c_p M[k][p], zero-skipping, in increasing p.
RealInterval moment_dot(const std::array<double, 8>& c, const PowerMomentTable& m, std::size_t k) noexcept;
[[nodiscard]] std::optional<BernsteinMoments> cell_moments(const std::array<double, 8>& c,
                                                           const PowerMomentTable& table) noexcept;
RealInterval merge_entry(const BernsteinMoments& l, const BernsteinMoments& r, std::size_t k) noexcept;
// The moments of the union of two equal halves, first half first.
[[nodiscard]] std::optional<BernsteinMoments> merge_children(const BernsteinMoments& first,
                                                             const BernsteinMoments& second) noexcept;

}  // namespace moment_tree

// The leaves a range read collects: a count (0 when cleared) and up to 31
// accumulator slots, each with a state word that the owner interprets.
struct MomentLeafSlot {
  BernsteinMoments accumulator{};
  std::uint32_t state = 0;
};
struct MomentLeafRecord {
  static constexpr std::size_t kSlots = 31;
  std::uint32_t count = 0;
  std::array<MomentLeafSlot, kSlots> slots{};
};

struct MomentBlock {
  std::size_t node = 0;    // heap index
  std::size_t length = 0;  // cells
};

// Node 0 is the whole table; the children of node i are 2i + 1 and 2i + 2;
// the node of the block of e cells starting at cell s is n/e - 1 + s/e.
struct MomentTree {
  std::size_t top = 0;  // n, the number of cells
  std::vector<BernsteinMoments> nodes;

  // n a power of two of at least 8, equal to the number of rows.
  [[nodiscard]] static std::optional<MomentTree> build(std::span<const PeriodicRow> rows, std::size_t n);

  // Clears the count and every slot's state before the record is reused.
  static void clear_leaves(MomentLeafRecord& record) noexcept;

  // The largest block starting at cell `start` that is no longer than `limit`.
  [[nodiscard]] static std::optional<MomentBlock> block_at(const MomentTree& tree, std::size_t start,
                                                           std::size_t limit) noexcept;

  // The contribution of a node spanning [t0, t1] of a target range (in the
  // target's unit coordinate) to the target's moments.
  [[nodiscard]] static std::optional<BernsteinMoments> sub_range_moments(const BernsteinMoments& m,
                                                                         const RealInterval& t0, const RealInterval& t1,
                                                                         bool reversed) noexcept;
};

}  // namespace qz::dsp
