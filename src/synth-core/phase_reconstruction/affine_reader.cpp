/*
 * Integrates periodic tables along a phase that moves at a constant rate, giving 8 moments for
 * each interval. Each interval's phase is first reduced to a straight line with a certified
 * radius, and the line is scaled to table cells as a walk. The walk is cut at the cell edges, and
 * the moments of the pieces are summed over the tables. `AffineReader::integrate_intervals` checks
 * the error bounds and walks of all intervals before it reads any of them. A decline gives up the
 * whole step without an error, while a counter that saturates ends the call with a budget error.
 */
#include "synth-core/phase_reconstruction/affine_reader.hpp"

#include <bit>
#include <cmath>
#include <limits>

#include "dsp-core/periodic/affine_moments.hpp"
#include "base/check.hpp"
#include "synth-core/phase_reconstruction/mixture_controls.hpp"
#include "synth-core/phase_reconstruction/prefilter.hpp"
#include "synth-core/phase_reconstruction/wavetable_reads.hpp"

namespace qz::synth {

namespace iv = dsp::interval;
using dsp::RealInterval;

namespace {

// [lo, hi] less c; the subtraction skipped when c is exactly 0.
RealInterval minus(const RealInterval& x, double c) noexcept {
  // Skipping the subtraction of 0 keeps the bounds as they are, where outward rounding could widen
  // them.
  return c == 0.0 ? x : iv::sub(x, RealInterval::point(c));
}

// The parameter at which the walk reaches the cell edge e: (e - c) / D,
// each bound held to [0, 1]; none when not finite.
std::optional<RealInterval> edge_parameter(double edge, const CellWalk& w) noexcept {
  // With start 12.8 and advance 11, edge 13 is reached at 0.2 / 11, about 0.018. A walk that
  // starts on the edge gives exactly 0 without a division.
  const RealInterval numerator = minus(RealInterval::point(edge), w.start);
  const RealInterval p =
      iv::is_zero(numerator) ? RealInterval{0.0, 0.0} : iv::div(numerator, RealInterval::point(w.advance));
  if (!iv::is_finite(p)) return std::nullopt;
  return iv::clamp_unit(p);
}

bool power_of_two_in(std::uint64_t n, std::uint64_t lo, std::uint64_t hi) noexcept {
  return n >= lo && n <= hi && std::has_single_bit(n);
}

}  // namespace

// Replaces the phase over interval a by the point line t + d s and a radius covering the
// difference. For start 0.2, rate 5.5 and a = 17 the phase is 0.2 + 5.5 * 17 / 32 = 3.121875, so t
// = 0.121875 and d = 0.171875. The 3 whole cycles can go because the tables are periodic.
AffineCellPhase AffineCellPhase::of_interval(const AffinePhase& phase, std::uint64_t a) noexcept {
  AffineCellPhase out;
  const RealInterval rate = RealInterval::point(phase.rate);
  const double offset = static_cast<double>(a) * 0.03125;
  const RealInterval p = iv::add_skip_zero(phase.start, iv::mul_skip_zero(rate, RealInterval::point(offset)));
  const RealInterval r = phase.rate == 0.0 ? RealInterval{0.0, 0.0} : iv::div(rate, {32.0, 32.0});
  if (!iv::is_finite(p) || !iv::is_finite(r)) return out;
  // Halving before adding keeps the midpoint of two large bounds from overflowing.
  const double m = 0.5 * p.upper + 0.5 * p.lower;
  const double u = std::floor(m);
  const double t = m - u;
  // t may be exactly 1: a tiny negative m has floor -1, and m + 1 rounds to 1.
  if (!std::isfinite(t) || t < 0.0 || t > 1.0) return out;
  const double d = phase.rate * 0.03125;
  if (!std::isfinite(d)) return out;
  // What the point t misses of the interval's start, as an enclosure. Whole cycles and fraction
  // are taken off separately, each step outward rounded.
  RealInterval delta = p;
  if (u != 0.0) delta = iv::sub(delta, RealInterval::point(u));
  if (t != 0.0) delta = iv::sub(delta, RealInterval::point(t));
  const RealInterval e = d == 0.0 ? r : iv::sub(r, RealInterval::point(d));
  // As s stays in [0, 1], the error at any s is at most |delta| + |e|, so one radius serves the
  // whole interval.
  const double rho = iv::add_skip_zero(iv::abs(delta), iv::abs(e)).upper;
  if (!std::isfinite(rho) || rho < 0.0) return out;
  return {true, t, d, rho};
}

// Gives the position inside a cell as t + d s - cell. With 12.8, 11, s = 0 and cell 12 this is
// about 0.8. The clamp removes the slight overshoot that outward rounding causes at a cell edge.
std::optional<RealInterval> AffineCellPhase::local_coordinate(double t, double d, const RealInterval& s,
                                                              double cell) noexcept {
  RealInterval v = iv::add_skip_zero(RealInterval::point(t), iv::mul_skip_zero(RealInterval::point(d), s));
  if (cell != 0.0) v = iv::sub(v, RealInterval::point(cell));
  if (!iv::is_finite(v)) return std::nullopt;
  return iv::clamp_unit(v);
}

// Lists the cells crossed by the line, in order of travel and without wrapping, so indices may be
// negative or reach past the table. From 12.8 with advance 11 the walk ends at 23.8: cells 12 to
// 23, 12 pieces. The result stays invalid when the walk is too long or leaves the checked range.
CellWalk CellWalk::over_table(const AffineCellPhase& phase, std::uint64_t n) noexcept {
  CellWalk w;
  if (!power_of_two_in(n, 8, 65536)) return w;
  const double size = static_cast<double>(n);
  // Because n is a power of two, these products only shift the exponent and need no extra error
  // term.
  const double c = phase.start * size, d = phase.slope * size;
  if (!std::isfinite(c) || !std::isfinite(d) || c < 0.0 || c > size || std::abs(d) > 128.0) return w;
  w.start = c;
  w.advance = d;
  if (d == 0.0) {
    w.first = static_cast<std::int64_t>(std::floor(c));
    w.valid = true;
    return w;
  }
  const RealInterval e = iv::add_skip_zero(RealInterval::point(c), RealInterval::point(d));
  if (!iv::is_finite(e) || e.lower < -129.0 || e.upper > size + 129.0) return w;
  std::int64_t first = static_cast<std::int64_t>(std::floor(c));
  // A descending walk that starts on an edge lies in the cell below it: from 12.0 it begins in
  // cell 11.
  if (d < 0.0 && c == std::floor(c)) first -= 1;
  // The outward bound of the end is used, so the walk may include one cell too many but cannot
  // miss one.
  const std::int64_t last = static_cast<std::int64_t>(std::floor(d > 0.0 ? e.upper : e.lower));
  const std::int64_t direction = d > 0.0 ? 1 : -1;
  const std::int64_t span = (last - first) * direction;
  if (span < 0 || span >= 128) return w;
  w.first = first;
  w.direction = direction;
  w.pieces = static_cast<std::uint64_t>(span) + 1;
  w.valid = true;
  return w;
}

namespace PreparedCell {

// Entry i belongs to row i. `ReaderMoments::integrate` uses the list just when its size equals the
// table's, so rebuild it whenever the rows change.
std::vector<PreparedCellData> prepare(std::span<const dsp::PeriodicRow> cells) {
  std::vector<PreparedCellData> out;
  out.reserve(cells.size());
  for (const dsp::PeriodicRow& row : cells) out.push_back(dsp::AffineMoments::projection_bounds(row.c));
  return out;
}

std::optional<std::array<RealInterval, 8>> moments(const std::array<double, 8>& cell, const PreparedCellData& data,
                                                   const RealInterval& u0, const RealInterval& u1,
                                                   const RealInterval& s0, const RealInterval& s1) noexcept {
  // An empty result here does not decline the read; the caller then computes this cell with the
  // quadrature rule.
  if (!std::isfinite(data.magnitude) || !std::isfinite(data.slope)) return std::nullopt;
  const dsp::AffineRanges ranges{u0.lower, u0.upper, u1.lower, u1.upper, s0.lower, s0.upper, s1.lower, s1.upper};
  const dsp::MomentResult m = dsp::AffineMoments::project_fast(cell, {0.0, 0.0}, ranges, data);
  if (!m.certified) return std::nullopt;
  return m.moments;
}

}  // namespace PreparedCell

namespace ReaderMoments {

// All eight sums are written even when one turns out not finite, so on a false return `sums` is
// spoiled. A caller that wants to go on must pass a copy.
bool accumulate_scaled(std::array<RealInterval, 8>& sums, const RealInterval& amplitude,
                       const std::array<RealInterval, 8>& moments) noexcept {
  bool finite = true;
  for (std::size_t k = 0; k < 8; ++k) {
    sums[k] = iv::add_skip_zero(sums[k], iv::mul_skip_zero(amplitude, moments[k]));
    finite = finite && iv::is_finite(sums[k]);
  }
  return finite;
}

Result<ReaderMomentsResult, PhaseMixtureIntegrationError> integrate(std::span<const ReaderEntry> readers,
                                                                    const AffineCellPhase& phase,
                                                                    std::uint64_t interval, bool vector,
                                                                    PhaseMixtureWork& work, bool blocks) noexcept {
  ReaderMomentsResult out;
  // A default result stands for a decline; `out` loses that flag at the very end, once all tables
  // have been read.
  const ReaderMomentsResult declined{};
  bool overflow = false;
  const auto count = [&](std::uint32_t& counter, std::uint64_t amount) {
    if (mixture_work::saturating_add(counter, static_cast<std::uint32_t>(amount))) overflow = true;
    return !overflow;
  };
  const auto budget_error = [&] {
    return std::unexpected(
        PhaseMixtureIntegrationError{PhaseMixtureFailure::WorkBudgetExceeded, interval, 0.0, 1.0, work});
  };
  // Fetched when the first cell needs it, then shared by the remaining cells and tables of this
  // call.
  const dsp::AffineRule* rule = nullptr;
  for (const ReaderEntry& r : readers) {
    if (r.cells.empty() || iv::is_zero(r.amplitude)) continue;
    const std::uint64_t n = r.cells.size();
    const CellWalk w = CellWalk::over_table(phase, n);
    if (!w.valid) return declined;
    const auto size = static_cast<std::int64_t>(n);
    // Each piece starts at the same enclosure that ended the one before, so the pieces join
    // without a gap.
    RealInterval piece_start{0.0, 0.0};
    // The loop has no increment of its own, since a block moves k on by its whole length and a
    // single cell by 1.
    for (std::uint64_t k = 0; k < w.pieces;) {
      const std::int64_t j = w.first + static_cast<std::int64_t>(k) * w.direction;
      // The remainder in C++ keeps the sign, hence the second one: for j = -1 and 64 cells, -1 +
      // 64 gives row 63. Edges and local coordinates keep using the unwrapped j.
      const std::int64_t t = ((j % size) + size) % size;
      const std::uint64_t remaining = w.pieces - k - 1;
      // A run of whole cells from the moment tree.
      if (blocks && k > 0 && r.tree != nullptr && remaining >= 8) {
        std::optional<dsp::MomentBlock> block;
        if (w.direction > 0) {
          // The length is also capped at the table's end, so a block never wraps.
          block = dsp::MomentTree::block_at(*r.tree, static_cast<std::size_t>(t),
                                            std::min<std::uint64_t>(n - static_cast<std::uint64_t>(t), remaining));
        } else {
          // Going down, the block must have t as its top cell. Its length is the largest power of
          // two that divides t + 1 and fits the cells left. For t = 47 and 20 remaining, 48 is
          // divisible by 16 and 16 <= 20, giving cells 32 to 47. Lengths below 8 are not tried.
          const auto g = static_cast<std::uint64_t>(t) + 1;
          const std::uint64_t m = std::min(g, remaining);
          const auto p = std::min<std::uint64_t>(static_cast<std::uint64_t>(std::countr_zero(g)),
                                                 static_cast<std::uint64_t>(std::bit_width(m) - 1));
          if (p > 2) {
            const std::uint64_t length = std::uint64_t{1} << p;
            block = dsp::MomentTree::block_at(*r.tree, static_cast<std::size_t>(g - length),
                                              static_cast<std::size_t>(length));
            // A block of another length would not end at cell t, so it is dropped.
            if (block && block->length != length) block.reset();
          }
        }
        if (block) {
          const auto s = static_cast<std::int64_t>(block->length);
          if (!count(work.reader_cell_boundaries, 1)) return budget_error();
          // The edge where the block is left: going down from j = 47 over 16 cells it is 32.
          const std::int64_t far = w.direction > 0 ? j + s : j - s + 1;
          const auto end = edge_parameter(static_cast<double>(far), w);
          if (!end) return declined;
          if (!count(work.reader_moment_blocks, 1)) return budget_error();
          const auto m =
              dsp::MomentTree::sub_range_moments(r.tree->nodes[block->node], piece_start, *end, w.direction < 0);
          if (m) {
            if (!count(work.reader_moment_cells, static_cast<std::uint64_t>(s))) return budget_error();
            // Summing into a copy keeps the running moments intact if the block's share is not
            // finite; the walk then goes on with the single cell j.
            std::array<RealInterval, 8> trial = out.moments;
            if (accumulate_scaled(trial, r.amplitude, *m)) {
              out.moments = trial;
              piece_start = *end;
              k += static_cast<std::uint64_t>(s);
              continue;
            }
          }
          if (!count(work.reader_moment_fallbacks, 1)) return budget_error();
        }
      }
      // One cell.
      RealInterval piece_end{1.0, 1.0};
      if (k + 1 < w.pieces) {
        if (!count(work.reader_cell_boundaries, 1)) return budget_error();
        // An ascending walk leaves the cell by its upper edge, a descending one by its lower edge.
        // The last piece has no edge to find and ends at exactly 1.
        const auto e = edge_parameter(static_cast<double>(w.direction > 0 ? j + 1 : j), w);
        if (!e) return declined;
        piece_end = *e;
      }
      const auto cell = static_cast<double>(j);
      const auto u0 = AffineCellPhase::local_coordinate(w.start, w.advance, piece_start, cell);
      const auto u1 = AffineCellPhase::local_coordinate(w.start, w.advance, piece_end, cell);
      if (!u0 || !u1) return declined;
      if (t >= size) return declined;
      if (!count(work.reader_cell_pieces, 1)) return budget_error();
      const auto& c = r.cells[static_cast<std::size_t>(t)].c;
      std::optional<std::array<RealInterval, 8>> m;
      // The prepared bounds allow a cheaper projection. If it is not certified, the rule below
      // decides, and a failure there declines the read.
      if (blocks && r.prepared.size() == n) {
        m = PreparedCell::moments(c, r.prepared[static_cast<std::size_t>(t)], *u0, *u1, piece_start, piece_end);
      }
      if (!m) {
        if (rule == nullptr) rule = &dsp::AffineRule::build();
        const dsp::AffineRanges ranges{u0->lower,         u0->upper,         u1->lower,       u1->upper,
                                       piece_start.lower, piece_start.upper, piece_end.lower, piece_end.upper};
        const dsp::MomentResult certified = dsp::AffineMoments::cell(*rule, c, ranges, vector);
        if (!certified.certified) return declined;
        m = certified.moments;
      }
      if (!accumulate_scaled(out.moments, r.amplitude, *m)) return declined;
      piece_start = piece_end;
      ++k;
    }
  }
  out.declined = false;
  return out;
}

}  // namespace ReaderMoments

namespace AffineReader {

namespace {

// The interval acceptance: the moments widened by f, each radius within
// the tolerance and every midpoint finite.
std::optional<IntervalIntegral> accept(const std::array<RealInterval, 8>& m, double f, double tolerance) noexcept {
  // f is added before the radii are taken, so the reported error bounds already include it.
  if (!std::isfinite(f) || f < 0.0) return std::nullopt;
  IntervalIntegral r;
  r.moments = moments::add_interval(m, {-f, f});
  for (const RealInterval& x : r.moments) {
    if (!iv::is_finite(x)) return std::nullopt;
  }
  r.error_bounds = moments::radii(r.moments);
  for (double e : r.error_bounds) {
    // Written as a negation so that a NaN radius is rejected as well.
    if (!(e <= tolerance)) return std::nullopt;
  }
  const auto phase = lanes::finite8(moments::midpoints(r.moments));
  if (!phase) return std::nullopt;
  r.phase_output = *phase;
  r.candidate_panels = 1;
  return r;
}

}  // namespace

// Works in two passes: the first fixes phase and error bound for each interval, the second reads
// the tables. One interval that fails declines them all.
Result<std::optional<StepIntegral>, PhaseMixtureIntegrationError> integrate_intervals(
    const AffineReaderContext& context, const AffinePhase& phase, std::span<const AffineReaderSlot> slots,
    std::uint64_t start, std::uint64_t end, double rounding, PhaseMixtureWork& work) noexcept {
  const auto budget_error = [&work](std::uint64_t interval) {
    return std::unexpected(
        PhaseMixtureIntegrationError{PhaseMixtureFailure::WorkBudgetExceeded, interval, 0.0, 1.0, work});
  };
  const std::optional<StepIntegral> declined;
  if (mixture_work::saturating_add(work.reader_affine_attempts, 1)) return budget_error(start);
  QZ_CHECK(slots.size() <= 4, "affine reader of %zu components", slots.size());
  std::array<ReaderEntry, 4> with_trees{}, cells_only{};
  bool tree_mode = false;
  for (std::size_t k = 0; k < slots.size(); ++k) {
    const AffineReaderSlot& s = slots[k];
    if (s.cells.empty() || !iv::is_finite(s.weight)) return declined;
    // The same slots are set up twice: with moment trees and prepared bounds for the first read,
    // and with plain cells for the second.
    with_trees[k] = {s.cells, s.item != nullptr ? s.tree : nullptr, s.weight, s.prepared};
    cells_only[k] = {s.cells, nullptr, s.weight};
    if (s.item != nullptr && s.tree != nullptr && !iv::is_zero(s.weight)) tree_mode = true;
  }
  const std::span<const ReaderEntry> first_read(with_trees.data(), slots.size());
  const std::span<const ReaderEntry> second_read(cells_only.data(), slots.size());
  std::array<AffineCellPhase, 32> phases{};
  std::array<double, 32> bounds{};
  std::uint64_t pieces = 0;
  const RealInterval scale = iv::abs(RealInterval::point(phase.scale));
  for (std::uint64_t i = start; i < end; ++i) {
    QZ_CHECK(i <= 31, "affine reader interval %llu", static_cast<unsigned long long>(i));
    const AffineCellPhase a = AffineCellPhase::of_interval(phase, i);
    if (!a.valid) return declined;
    const RealInterval d = iv::add_skip_zero(
        RealInterval::point(context.error_coefficient),
        iv::mul_skip_zero(RealInterval::point(context.second_coefficient), RealInterval::point(a.radius)));
    const RealInterval f = iv::add_skip_zero(RealInterval::point(rounding), iv::mul_skip_zero(scale, d));
    // A pointwise error f adds at most f / 8 to a moment, since each Bernstein polynomial of
    // degree 7 integrates to 1/8 over [0, 1]. For f = 8e-9 that is 1e-9. If this share alone
    // exceeds the tolerance, no table is read.
    const double fi = iv::is_zero(f) ? 0.0 : iv::mul({0.125, 0.125}, f).upper;
    if (!std::isfinite(fi) || fi < 0.0 || !(fi <= context.tolerance)) return declined;
    for (const AffineReaderSlot& s : slots) {
      if (iv::is_zero(s.weight)) continue;
      const CellWalk w = CellWalk::over_table(a, s.cells.size());
      if (!w.valid) return declined;
      pieces += w.pieces;
      if (pieces > 16384) return declined;
    }
    phases[i] = a;
    bounds[i] = fi;
  }
  StepIntegral out;
  for (std::uint64_t i = start; i < end; ++i) {
    // Compared after the read to tell whether a tree block was tried.
    const std::uint32_t blocks_before = work.reader_moment_blocks;
    auto read = ReaderMoments::integrate(first_read, phases[i], i, context.vector, work, true);
    if (!read) return std::unexpected(read.error());
    if (!read->declined) {
      if (auto record = accept(read->moments, bounds[i], context.tolerance)) {
        out.intervals[i] = *record;
        continue;
      }
    }
    // A failed first read is repeated from plain cells if a block was tried or a sounding slot has
    // a tree. The fallback is counted just in the former case; with neither, the step declines.
    if (work.reader_moment_blocks != blocks_before) {
      if (mixture_work::saturating_add(work.reader_moment_fallbacks, 1)) return budget_error(i);
    } else if (!tree_mode) {
      return declined;
    }
    read = ReaderMoments::integrate(second_read, phases[i], i, context.vector, work, false);
    if (!read) return std::unexpected(read.error());
    if (read->declined) return declined;
    auto record = accept(read->moments, bounds[i], context.tolerance);
    if (!record) return declined;
    out.intervals[i] = *record;
  }
  // Admissions are counted together after the last interval has passed, so a declined step leaves
  // both counters unchanged.
  const auto admitted = static_cast<std::uint32_t>(end - start);
  if (mixture_work::saturating_add(work.affine_admitted_intervals, admitted) ||
      mixture_work::saturating_add(work.reader_affine_admitted_intervals, admitted)) {
    return budget_error(start);
  }
  out.candidate_panels = work.candidate_panels;
  return std::optional<StepIntegral>(out);
}

}  // namespace AffineReader

}  // namespace qz::synth
