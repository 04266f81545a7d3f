/*
 * Checks the affine reader from its phase arithmetic up to whole steps, comparing enclosures with
 * polynomial integrals done in MPFR. The tests follow the data: a step's phase becomes one
 * interval's start and slope, that becomes a walk over table cells, the walk yields 8 moments, and
 * the intervals make a step integral. Random tables come from fixed seeds, and exact_moments is
 * the shared reference for the moment tests and the step test. Enclosure checks are paired with
 * width or tolerance checks, so an interval that is merely huge does not pass. Declines (a value
 * without moments) are kept apart from errors (a full work counter).
 */
#include "synth-core/phase_reconstruction/affine_reader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "dsp-core/enclosure/packed.hpp"
#include "dsp-core/testing/mpfr_reference.hpp"

// References in GNU MPFR at 192 bits: an interval's moment k is the integral
// over y in [0, 1] of p(c + D y) B_k(y), the table read cell by cell, split
// exactly at the cell edges y = (e - c) / D and integrated as polynomials.

namespace qz::synth {
namespace {

using dsp::RealInterval;
using dsp::testing::Big;
using dsp::testing::contains;
using dsp::testing::Inputs;
using dsp::testing::pow_int;

using Poly = std::vector<Big>;

// Convolves coefficients stored from the constant term up, so {c, d} stands for c + d y and
// factors of 2 and 3 coefficients give 4. At least one input must be non-empty, because the
// unsigned size a + b - 1 would wrap otherwise.
Poly multiply(const Poly& a, const Poly& b) {
  Poly r(a.size() + b.size() - 1, Big(0.0));
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (std::size_t j = 0; j < b.size(); ++j) r[i + j] = r[i + j] + a[i] * b[j];
  }
  return r;
}

// Multiplies before it divides, so r is a whole binomial after every pass and no rounding enters:
// for (7, 2) it goes 1, 7/1 = 7, 7 * 6/2 = 21.
Big binomial(std::uint64_t j, std::uint64_t a) {
  Big r = 1.0;
  for (std::uint64_t m = 0; m < a; ++m) r = r * Big(static_cast<double>(j - m)) / Big(static_cast<double>(m + 1));
  return r;
}

// The exact moments of the walk of c + D y over the table, y in [0, 1].
std::array<Big, 8> exact_moments(const std::vector<dsp::PeriodicRow>& table, const Big& c, const Big& d) {
  // Signed, because the cell index j below can be negative and the remainder j % n has to be taken
  // in signed arithmetic.
  const auto n = static_cast<long>(table.size());
  std::vector<Big> edges{Big(0.0)};
  const Big end = c + d;
  // With d = 0 this is false and both ends of the walk equal c. The strict comparisons below then
  // admit no edge, so nothing is divided by d and one piece [0, 1] remains.
  const bool up = Big(0.0) < d;
  // Cell edges strictly inside the walk, in walking order.
  const double lo = (up ? c : end).to_double(), hi = (up ? end : c).to_double();
  // The doubles lo and hi only pick candidates, with one spare integer on either side for their
  // rounding. The comparison in Big decides which edges are inside, so an end lying exactly on an
  // edge creates no empty piece.
  std::vector<Big> inner;
  for (long e = static_cast<long>(std::floor(lo)) - 1; e <= static_cast<long>(std::ceil(hi)) + 1; ++e) {
    const Big be(static_cast<double>(e));
    if ((up ? c : end) < be && be < (up ? end : c)) inner.push_back((be - c) / d);
  }
  // The loop visits e upwards, which on a falling walk gives y downwards. From c = 2.5 with d =
  // -2, edges 1 and 2 give y = 0.75 and 0.25; reversing restores the increasing order that the
  // pieces need.
  if (!up) std::reverse(inner.begin(), inner.end());
  for (const Big& y : inner) edges.push_back(y);
  edges.push_back(Big(1.0));
  std::array<Big, 8> m{};
  for (auto& x : m) x = Big(0.0);
  for (std::size_t p = 0; p + 1 < edges.size(); ++p) {
    const Big ya = edges[p], yb = edges[p + 1];
    // The midpoint names the cell because a piece's ends may sit on a cell edge, where floor would
    // pick a neighbour for one walking direction.
    const Big mid = c + d * ((ya + yb) / Big(2.0));
    const long j = static_cast<long>(std::floor(mid.to_double()));
    // Wraps into 0 .. n - 1 for negative j as well: with n = 64, j = -1 gives (-1 + 64) % 64 = 63.
    const long t = ((j % n) + n) % n;
    // p_t(c + D y - j) as a polynomial in y.
    const Poly x{c - Big(static_cast<double>(j)), d};
    // Horner's rule carried out on polynomials: starting from c[7], multiply by the local
    // coordinate x and add the next lower coefficient. The result is the cell as a degree 7
    // polynomial in y, not in the local coordinate.
    Poly cell{Big(table[static_cast<std::size_t>(t)].c[7])};
    for (int q = 6; q >= 0; --q) {
      cell = multiply(cell, x);
      cell[0] = cell[0] + Big(table[static_cast<std::size_t>(t)].c[static_cast<std::size_t>(q)]);
    }
    for (std::size_t k = 0; k < 8; ++k) {
      // Builds B_k(y) = C(7, k) y^k (1 - y)^(7 - k): the first k passes multiply by y, the other 7
      // - k by 1 - y.
      Poly b{binomial(7, k)};
      for (std::size_t r = 0; r < 7; ++r) b = multiply(b, r < k ? Poly{Big(0.0), Big(1.0)} : Poly{Big(1.0), Big(-1.0)});
      const Poly f = multiply(b, cell);
      // The term f[e] y^e integrates to f[e] (yb^(e+1) - ya^(e+1)) / (e + 1). Adding over the
      // pieces gives the moment on [0, 1].
      for (std::size_t e = 0; e < f.size(); ++e) {
        const long pw = static_cast<long>(e + 1);
        m[k] = m[k] + f[e] * (pow_int(yb, pw) - pow_int(ya, pw)) / Big(static_cast<double>(pw));
      }
    }
  }
  return m;
}

// The rows are drawn independently, so neighbouring cells do not join up. Reading the wrong cell,
// or splitting at the wrong edge, therefore changes the moments visibly.
std::vector<dsp::PeriodicRow> random_table(Inputs& in, std::size_t n) {
  std::vector<dsp::PeriodicRow> rows(n);
  for (auto& r : rows) {
    for (double& c : r.c) c = in.uniform(-1.0, 1.0) * 0.5;
  }
  return rows;
}

// Covers the reduction of a step's phase to one interval: the whole cycles are dropped, the slope
// is the rate over 32, and the radius accounts for what binary64 loses.
TEST(AffineCellPhase, IntervalPhasesAndTheirRadius) {
  // Rate 0: every interval starts at the same fraction with slope 0.
  for (std::uint64_t a : {0u, 7u, 31u}) {
    // A start of 2.25 cycles keeps the fraction 0.25. With no rate, the interval's number has no
    // effect.
    const AffineCellPhase p = AffineCellPhase::of_interval({{2.25, 2.25}, 0.0, 1.0}, a);
    ASSERT_TRUE(p.valid);
    EXPECT_EQ(p.start, 0.25);
    EXPECT_EQ(p.slope, 0.0);
  }
  const AffineCellPhase integer = AffineCellPhase::of_interval({{3.0, 3.0}, 0.0, 1.0}, 0);
  EXPECT_EQ(integer.start, 0.0);
  // The radius covers the start's and the slope's distance from binary64.
  Inputs in(12);
  for (int round = 0; round < 50; ++round) {
    const double lo = in.uniform(-3.0, 3.0), rate = in.uniform(-5.0, 5.0);
    const AffinePhase phase{{lo, lo + 1e-12}, rate, 1.0};
    const std::uint64_t a = in.index(32);
    const AffineCellPhase p = AffineCellPhase::of_interval(phase, a);
    ASSERT_TRUE(p.valid);
    // Exact equality is fair here: 0.03125 is 1/32, a power of two, so the product only changes
    // the exponent.
    EXPECT_EQ(p.slope, rate * 0.03125);
    for (double s : {lo, lo + 1e-12}) {
      const Big exact = Big(s) + Big(rate) * Big(static_cast<double>(a)) / Big(32.0);
      const Big v = exact - Big(p.start);
      // Distance is taken modulo whole cycles, since the stored start is a fraction while the
      // exact phase may be several cycles away, on either side of zero.
      const Big distance = dsp::testing::abs(v - Big(std::round(v.to_double())));
      EXPECT_TRUE(distance <= Big(p.radius)) << round << " " << distance.to_double() << " " << p.radius;
      // The radius must also stay small. The start is 1e-12 wide, so half of that is unavoidable
      // and 1e-11 leaves room for rounding only.
      EXPECT_LT(p.radius, 1e-11);
    }
  }
  // An infinite start bound or a NaN rate has to clear the valid flag instead of producing a
  // phase.
  EXPECT_FALSE(AffineCellPhase::of_interval({{0.0, std::numeric_limits<double>::infinity()}, 1.0, 1.0}, 0).valid);
  EXPECT_FALSE(AffineCellPhase::of_interval({{0.0, 0.0}, std::numeric_limits<double>::quiet_NaN(), 1.0}, 0).valid);
}

// Covers the limits on table size and piece count, the first cell in either direction, and the
// clamping of the local coordinate.
TEST(CellWalk, TablesPiecesAndLimits) {
  const AffineCellPhase p{true, 0.5, 0.0, 0.0};
  // Three refused sizes: 4 is under the minimum of 8, 131072 is over the maximum of 65536, and 24
  // is in range but not a power of two.
  EXPECT_FALSE(CellWalk::over_table(p, 4).valid);
  EXPECT_FALSE(CellWalk::over_table(p, 131072).valid);
  EXPECT_FALSE(CellWalk::over_table(p, 24).valid);
  // c = 0.5 * 16 = 8 and the slope is 0, so the walk stays in cell 8 and still counts as one
  // piece.
  const CellWalk still = CellWalk::over_table(p, 16);
  ASSERT_TRUE(still.valid);
  EXPECT_EQ(still.first, 8);
  EXPECT_EQ(still.pieces, 1u);
  // |D| = 128 from c = 0 touches 129 cells.
  EXPECT_FALSE(CellWalk::over_table({true, 0.0, 128.0 / 1024.0, 0.0}, 1024).valid);
  // From c = 0 an advance of 127.5 ends inside cell 127, so cells 0 to 127 are touched: exactly
  // the 128 allowed.
  const CellWalk w = CellWalk::over_table({true, 0.0, 127.5 / 1024.0, 0.0}, 1024);
  ASSERT_TRUE(w.valid);
  EXPECT_EQ(w.pieces, 128u);
  // Backwards from an integer start begins in the cell below it.
  const CellWalk back = CellWalk::over_table({true, 0.25, -2.5 / 16.0, 0.0}, 16);
  ASSERT_TRUE(back.valid);
  EXPECT_EQ(back.first, 3);
  EXPECT_EQ(back.direction, -1);
  EXPECT_EQ(back.pieces, 3u);  // cells 3, 2, 1 (to 1.5)
  // 0.25 + 0.5 * 0.5 - 0 = 0.5; the result may be an interval around it, but only a few roundings
  // wide.
  const auto local = AffineCellPhase::local_coordinate(0.25, 0.5, {0.5, 0.5}, 0.0);
  ASSERT_TRUE(local.has_value());
  EXPECT_TRUE(local->lower <= 0.5 && 0.5 <= local->upper && local->upper - local->lower < 1e-15);
  // Held to [0, 1] after the cell's index is taken off.
  EXPECT_EQ(AffineCellPhase::local_coordinate(3.0, 2.0, {0.0, 1.0}, 4.0), (RealInterval{0.0, 1.0}));
  EXPECT_FALSE(AffineCellPhase::local_coordinate(std::numeric_limits<double>::quiet_NaN(), 0.5, {0.0, 0.0}, 0.0));
}

// Reads the same walks with and without the moment tree, and with the vector kernels where the
// machine has them. Every variant must enclose the same reference.
TEST(ReaderMoments, EncloseTheExactMomentsCellByCellAndByBlocks) {
  Inputs in(777);
  const std::size_t n = 64;
  const auto table = random_table(in, n);
  const auto tree = dsp::MomentTree::build(table, n);
  ASSERT_TRUE(tree.has_value());
  struct Walk {
    double t, d;
  };
  // In cells, the walks are 3.2 to 43.5, 57.6 to 87.6 (wrapping past 64), 44.8 down to 3.1, 0.64
  // down to -19.56 (wrapping below 0), one standing still at 19.2, and one from 19.2 to 19.4 that
  // stays in its cell.
  const Walk walks[] = {{0.05, 40.3 / 64.0},  {0.9, 30.0 / 64.0}, {0.7, -41.7 / 64.0},
                        {0.01, -20.2 / 64.0}, {0.3, 0.0},         {0.3, 0.2 / 64.0}};
  for (const bool vector : {false, true}) {
    if (vector && !dsp::packed::vector_available()) continue;
    for (const Walk& walk : walks) {
      for (const bool blocks : {false, true}) {
        const AffineCellPhase phase{true, walk.t, walk.d, 0.0};
        const ReaderEntry entry{table, blocks ? &*tree : nullptr, {2.0, 2.0}};
        PhaseMixtureWork work;
        const auto r =
            ReaderMoments::integrate(std::span<const ReaderEntry>(&entry, 1), phase, 3, vector, work, blocks);
        ASSERT_TRUE(r.has_value());
        ASSERT_FALSE(r->declined) << walk.t << " " << walk.d;
        const auto exact = exact_moments(table, Big(walk.t) * Big(64.0), Big(walk.d) * Big(64.0));
        for (std::size_t k = 0; k < 8; ++k) {
          EXPECT_TRUE(contains(r->moments[k], Big(2.0) * exact[k]))
              << walk.t << " " << walk.d << " blocks " << blocks << " k " << k << " [" << r->moments[k].lower << ", "
              << r->moments[k].upper << "]";
          // Keeps the enclosure useful: without a width limit, an infinitely wide interval would
          // satisfy the containment check.
          EXPECT_LT(r->moments[k].upper - r->moments[k].lower, 1e-8);
        }
        // A phase that stands still is one piece and crosses no edge, whether or not blocks are
        // allowed.
        if (walk.d == 0.0) {
          EXPECT_EQ(work.reader_cell_pieces, 1u);
          EXPECT_EQ(work.reader_cell_boundaries, 0u);
        }
        // Only the walks of 40.3 and 41.7 cells pass this strict test; the one of exactly 30 cells
        // is left out. These long walks must take some whole cells from the tree.
        if (blocks && std::abs(walk.d) * 64.0 > 30.0) {
          EXPECT_GT(work.reader_moment_blocks, 0u) << walk.d;
        }
      }
    }
  }
}

// With prepared cells the pieces take the fast projection: still enclosing
// the exact moments and as tight; data that cannot serve (not covering the
// table, or not finite) and reads without blocks fall back to the certified
// cell moments bit for bit.
TEST(ReaderMoments, PreparedCellsEncloseTheExactMomentsAndFallBack) {
  Inputs in(4242);
  const std::size_t n = 64;
  const auto table = random_table(in, n);
  const auto tree = dsp::MomentTree::build(table, n);
  ASSERT_TRUE(tree.has_value());
  const auto prepared = PreparedCell::prepare(table);
  ASSERT_EQ(prepared.size(), n);
  // Two kinds of data that must be refused: bounds made infinite for every cell, and a span one
  // cell shorter than the table.
  auto unusable = prepared;
  for (auto& p : unusable) p.magnitude = std::numeric_limits<double>::infinity();
  const std::span<const PreparedCellData> short_data(prepared.data(), n - 1);
  struct Walk {
    double t, d;
  };
  const Walk walks[] = {{0.05, 40.3 / 64.0}, {0.9, 30.0 / 64.0}, {0.7, -41.7 / 64.0},
                        {0.3, 0.0},          {0.3, 0.2 / 64.0},  {0.999, 3.5 / 64.0}};
  // Reads one walk with the given tree, prepared data and block flag. The amplitude is negative,
  // so scaling has to swap the interval's ends. A failed read reports here and returns zero
  // moments, which lets the remaining checks run.
  const auto read = [&](const Walk& walk, const dsp::MomentTree* t, std::span<const PreparedCellData> data, bool blocks,
                        PhaseMixtureWork& work) {
    const ReaderEntry entry{table, t, {-1.5, -1.5}, data};
    const auto r = ReaderMoments::integrate(std::span<const ReaderEntry>(&entry, 1), {true, walk.t, walk.d, 0.0}, 0,
                                            false, work, blocks);
    EXPECT_TRUE(r.has_value() && !r->declined) << walk.t << " " << walk.d;
    return r.has_value() ? r->moments : std::array<RealInterval, 8>{};
  };
  for (const Walk& walk : walks) {
    for (const dsp::MomentTree* t : {static_cast<const dsp::MomentTree*>(nullptr), &*tree}) {
      PhaseMixtureWork fast_work, plain_work;
      const auto fast = read(walk, t, prepared, true, fast_work);
      const auto plain = read(walk, t, {}, true, plain_work);
      EXPECT_EQ(fast_work, plain_work) << "the prepared path counts the same pieces";
      const auto exact = exact_moments(table, Big(walk.t) * Big(64.0), Big(walk.d) * Big(64.0));
      // The two projections round differently, so at least one moment must differ in its bits. If
      // none did, the prepared data would have been ignored and the enclosure checks would say
      // nothing about the fast path.
      bool differs = false;
      for (std::size_t k = 0; k < 8; ++k) {
        EXPECT_TRUE(contains(fast[k], Big(-1.5) * exact[k]))
            << walk.t << " " << walk.d << " k " << k << " [" << fast[k].lower << ", " << fast[k].upper << "]";
        EXPECT_LT(fast[k].upper - fast[k].lower, 1e-8);
        differs = differs || !(fast[k] == plain[k]);
      }
      EXPECT_TRUE(differs) << "the prepared cells were not read";
      // Pairs each refused span, and usable data with blocks off, against a read without prepared
      // data. The comparison is of exact bounds, so mere overlap is not enough.
      for (const auto& [data, blocks] :
           {std::pair{std::span<const PreparedCellData>(unusable), true}, std::pair{short_data, true},
            std::pair{std::span<const PreparedCellData>(prepared), false}}) {
        PhaseMixtureWork work, reference_work;
        EXPECT_EQ(read(walk, t, data, blocks, work), read(walk, t, {}, blocks, reference_work))
            << walk.t << " " << walk.d << " blocks " << blocks << " data " << data.size();
      }
    }
  }
}

// Separates three outcomes: a silent reader is skipped with success, an unsuitable table declines,
// and a full counter is an error.
TEST(ReaderMoments, SkipsSilentReadersAndDeclinesBadTables) {
  Inputs in(3);
  const auto table = random_table(in, 16);
  const AffineCellPhase phase{true, 0.2, 0.25, 0.0};
  PhaseMixtureWork work;
  const ReaderEntry silent{table, nullptr, {0.0, 0.0}};
  const auto r = ReaderMoments::integrate(std::span<const ReaderEntry>(&silent, 1), phase, 0, false, work, true);
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(r->declined);
  // Skipping happens before any counting, so the work record stays at its initial value.
  EXPECT_EQ(work, PhaseMixtureWork{});
  const std::vector<dsp::PeriodicRow> small(4);
  const ReaderEntry tiny{small, nullptr, {1.0, 1.0}};
  const auto d = ReaderMoments::integrate(std::span<const ReaderEntry>(&tiny, 1), phase, 0, false, work, true);
  ASSERT_TRUE(d.has_value());
  EXPECT_TRUE(d->declined);
  // A counter at its limit ends the read with WorkBudgetExceeded.
  PhaseMixtureWork full;
  // 4294967295 is 2^32 - 1, so counting one more piece would not fit in 32 bits.
  full.reader_cell_pieces = 4294967295u;
  const ReaderEntry one{table, nullptr, {1.0, 1.0}};
  const auto e = ReaderMoments::integrate(std::span<const ReaderEntry>(&one, 1), phase, 5, false, full, true);
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(e.error().failure, PhaseMixtureFailure::WorkBudgetExceeded);
  // The interval number passed to integrate, here 5, comes back in the error.
  EXPECT_EQ(e.error().interval_index, 5u);
}

}  // namespace
}  // namespace qz::synth

namespace qz::synth {
namespace {

// Runs the whole path over part of a step and checks the records inside and outside the requested
// range.
TEST(AffineReader, IntegratesEveryIntervalFromTheTables) {
  Inputs in(4711);
  const auto table = random_table(in, 64);
  const auto tree = dsp::MomentTree::build(table, 64);
  ASSERT_TRUE(tree.has_value());
  MixtureItem item;
  // The second slot has weight [0, 0] and must add nothing, which is why the reference below is
  // 0.75 times the first table alone.
  const std::array<AffineReaderSlot, 2> slots{
      {{table, &item, &*tree, {0.75, 0.75}}, {table, nullptr, nullptr, {0.0, 0.0}}}};
  const AffinePhase phase{{0.3, 0.3}, 13.7, 1.0};  // 13.7 cycles a step: 27 cells an interval
  const AffineReaderContext context{1e-9, 0.5, 1e-6, false};
  PhaseMixtureWork work;
  // A preset count shows that the step's candidate_panels is taken from the work record rather
  // than started afresh.
  work.candidate_panels = 5;
  const auto r = AffineReader::integrate_intervals(context, phase, slots, 2, 30, 1e-10, work);
  ASSERT_TRUE(r.has_value());
  ASSERT_TRUE(r->has_value());
  EXPECT_EQ((*r)->candidate_panels, 5u);
  EXPECT_EQ(work.reader_affine_attempts, 1u);
  // The range [2, 30) is half open, so 30 - 2 = 28 intervals are admitted in a single attempt.
  EXPECT_EQ(work.affine_admitted_intervals, 28u);
  EXPECT_EQ(work.reader_affine_admitted_intervals, 28u);
  EXPECT_GT(work.reader_moment_blocks, 0u);
  for (std::uint64_t i = 0; i < 32; ++i) {
    const IntervalIntegral& rec = (*r)->intervals[i];
    // Records outside the range keep their default values, so a caller can tell which ones were
    // written.
    if (i < 2 || i >= 30) {
      EXPECT_EQ(rec, IntervalIntegral{}) << i;
      continue;
    }
    EXPECT_EQ(rec.candidate_panels, 1u);
    // The reference starts from the same rounded start and slope that the reader uses. The
    // widening by the error bound comes on top, so containment must still hold.
    const AffineCellPhase a = AffineCellPhase::of_interval(phase, i);
    const auto exact = exact_moments(table, Big(a.start) * Big(64.0), Big(a.slope) * Big(64.0));
    for (std::size_t k = 0; k < 8; ++k) {
      EXPECT_TRUE(contains(rec.moments[k], Big(0.75) * exact[k])) << i << " " << k;
      EXPECT_LE(rec.error_bounds[k], 1e-6);
      EXPECT_EQ(rec.phase_output[k], 0.5 * rec.moments[k].upper + 0.5 * rec.moments[k].lower);
    }
  }
}

// Declines arrive as a successful result holding no step integral; only a counter that cannot be
// raised gives an error.
TEST(AffineReader, DeclinesOrFails) {
  Inputs in(1);
  const auto table = random_table(in, 64);
  const std::vector<dsp::PeriodicRow> small(4);
  const std::array<AffineReaderSlot, 1> ok{{{table, nullptr, nullptr, {1.0, 1.0}}}};
  const std::array<AffineReaderSlot, 1> tiny{{{small, nullptr, nullptr, {1.0, 1.0}}}};
  const AffinePhase phase{{0.1, 0.1}, 2.0, 1.0};
  PhaseMixtureWork work;
  // An error bound above the tolerance declines the whole attempt.
  auto r = AffineReader::integrate_intervals({1e-3, 0.0, 1e-6, false}, phase, ok, 0, 32, 0.0, work);
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(r->has_value());
  // So does a table of 4 cells.
  r = AffineReader::integrate_intervals({0.0, 0.0, 1e-6, false}, phase, tiny, 0, 32, 0.0, work);
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(r->has_value());
  // Both declined calls were counted: an attempt is recorded when it starts, not when it succeeds.
  EXPECT_EQ(work.reader_affine_attempts, 2u);
  // A full attempt counter fails at the first interval.
  work.reader_affine_attempts = 4294967295u;
  // The range starts at 3, and the error names that interval because the attempt is counted before
  // any interval is read.
  r = AffineReader::integrate_intervals({0.0, 0.0, 1e-6, false}, phase, ok, 3, 32, 0.0, work);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().failure, PhaseMixtureFailure::WorkBudgetExceeded);
  EXPECT_EQ(r.error().interval_index, 3u);
}

}  // namespace
}  // namespace qz::synth
