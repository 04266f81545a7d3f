/*
 * Computes enclosed moments against the degree-7 Bernstein basis, for single cells, for aligned
 * blocks and for parts of a target range. Cell coefficients become moments through the power
 * moment table, and pairs of halves are then merged upwards into a heap of nodes. block_at finds
 * the node for a stretch of cells, and sub_range_moments carries its moments into the target's
 * coordinate. Both merging and range reads rest on transfer_left, which transfer_right reuses by
 * mirroring. The Fourier moments are a separate series that stops once its tail is small enough.
 */
#include "dsp-core/periodic/moment_tree.hpp"

#include <bit>
#include <cmath>

#include "base/check.hpp"

namespace qz::dsp {

namespace {

constexpr RealInterval kOne{1.0, 1.0};
constexpr RealInterval kHalf{0.5, 0.5};
constexpr RealInterval kEighth{0.125, 0.125};

BernsteinMoments reversed(const BernsteinMoments& m) noexcept {
  BernsteinMoments r;
  for (std::size_t k = 0; k < 8; ++k) r[k] = m[7 - k];
  return r;
}

// The ends swap places so that lower stays below upper.
RealInterval negated(const RealInterval& x) noexcept { return {-x.upper, -x.lower}; }

}  // namespace

namespace bernstein {

// Entry p is (k + 1)...(k + p) over 8 * 9 * ... * (8 + p). For k = 2 and p = 2 that is 12 / 720 =
// 1 / 60. The numerator stays at or below 17297280, so its conversion to double is exact.
std::array<RealInterval, 8> power_moment_row(std::size_t k) {
  QZ_CHECK(k <= 7, "power moment row %zu out of range", k);
  std::array<RealInterval, 8> row;
  // Power 0 is 1/8 for every k, written as a narrow interval around it.
  row[0] = {0.12499999999999999, 0.12500000000000003};
  std::uint64_t numerator = 1;
  for (std::size_t p = 1; p < 8; ++p) {
    numerator *= k + p;
    row[p] = interval::div(RealInterval::point(static_cast<double>(numerator)),
                           RealInterval::point(kPowerMomentDivisors[p - 1]));
  }
  return row;
}

PowerMomentTable power_moment_table() {
  PowerMomentTable t;
  for (std::size_t k = 0; k < 8; ++k) t[k] = power_moment_row(k);
  return t;
}

// Entry j of the result is the sum over i >= j of m[i] times the degree-i Bernstein polynomial j
// at t, evaluated in Horner fashion from m[7] down. At t = 1/2, for example, entry 7 is m[7] /
// 128. A full-width child returns its moments unchanged, which avoids needless widening.
std::optional<BernsteinMoments> transfer_left(const BernsteinMoments& m, const RealInterval& t) noexcept {
  if (t.lower == 1.0 && t.upper == 1.0) return interval::check_finite(m);
  const bool z = interval::is_zero(t);
  // Clamping cuts rounding excess off 1 - t, which cannot leave [0, 1] for a valid t.
  const RealInterval s = z ? kOne : interval::clamp_unit(interval::sub(kOne, t));
  BernsteinMoments w{};
  w[0] = m[7];
  // One round per remaining input: w becomes the moments of the child's
  // polynomial built so far, re-expressed in the parent's basis.
  for (std::size_t e = 7; e >= 1; --e) {
    // The new top entry is filled first, since w[7 - e] is overwritten later in this round. The
    // inner loop runs downwards for the same reason.
    w[8 - e] = interval::mul_skip_zero(t, w[7 - e]);
    for (std::size_t j = 7 - e; j >= 1; --j) {
      w[j] = interval::add_skip_zero(interval::mul_skip_zero(s, w[j]), interval::mul_skip_zero(t, w[j - 1]));
    }
    w[0] = interval::add_skip_zero(m[e - 1], interval::mul_skip_zero(s, w[0]));
  }
  return interval::check_finite(w);
}

// Mirrors the child so that it starts at 0 with width 1 - t, transfers it to the left and mirrors
// the result back. The exact ends are set by hand so that t = 0 reaches the unchanged return of
// transfer_left.
std::optional<BernsteinMoments> transfer_right(const BernsteinMoments& m, const RealInterval& t) noexcept {
  RealInterval u;
  if (interval::is_zero(t)) {
    u = kOne;
  } else if (t.lower == 1.0 && t.upper == 1.0) {
    u = {0.0, 0.0};
  } else {
    u = interval::clamp_unit(interval::sub(kOne, t));
  }
  // B_k(1 - T) = B_(7-k)(T).
  const auto r = transfer_left(reversed(m), u);
  if (!r) return std::nullopt;
  return reversed(*r);
}

// Bounds the omitted terms by a geometric series: with g the size of the last term and x = |omega|
// / (terms + 1), the tail is at most g x / (1 - x). Here terms is the index of the last term
// added. For |omega| = 6 and terms = 11, x is 0.5 and the tail is at most g. One entry over the
// tolerance rejects all eight.
std::optional<std::array<ComplexInterval, 8>> fourier_tail_check(const std::array<ComplexInterval, 8>& sums,
                                                                 const std::array<ComplexInterval, 8>& last,
                                                                 double omega_magnitude, std::uint32_t terms,
                                                                 double tolerance) noexcept {
  const double x =
      interval::div(RealInterval::point(omega_magnitude), RealInterval::point(static_cast<double>(terms) + 1.0)).upper;
  // The negated comparisons also turn away NaN.
  if (!std::isfinite(x) || !(x >= 0.0) || !(x < 1.0)) return std::nullopt;
  const RealInterval rest = interval::sub(kOne, RealInterval::point(x));
  if (!(rest.lower > 0.0)) return std::nullopt;
  std::array<ComplexInterval, 8> out;
  for (std::size_t k = 0; k < 8; ++k) {
    const double g = interval::add_skip_zero(interval::abs(last[k].re), interval::abs(last[k].im)).upper;
    // Every later term is smaller than the one before by the factor x.
    const double l = interval::div(interval::mul(RealInterval::point(g), RealInterval::point(x)), rest).upper;
    if (!std::isfinite(l) || !(l >= 0.0)) return std::nullopt;
    // The bound covers the modulus of the complex tail, so both parts are widened by the full
    // amount.
    out[k].re = interval::add(sums[k].re, {-l, l});
    out[k].im = interval::add(sums[k].im, {-l, l});
    for (const RealInterval* v : {&out[k].re, &out[k].im}) {
      const auto mr = interval::midpoint_radius(v->lower, v->upper);
      if (!std::isfinite(mr.midpoint) || !std::isfinite(mr.radius) || !(mr.radius >= 0.0) ||
          !(mr.radius <= tolerance)) {
        return std::nullopt;
      }
    }
  }
  return out;
}

// Sums the series of e^(i omega t) term by term, and after each term asks fourier_tail_check
// whether the rest is negligible. A magnitude of 128 or more cannot succeed, because x would still
// be at least 1 at the last permitted term.
std::optional<FourierMoments> fourier_moments(const RealInterval& omega, double tolerance) noexcept {
  if (!std::isfinite(omega.lower) || !std::isfinite(omega.upper)) return std::nullopt;
  if (!(tolerance > 0.0) || !std::isfinite(tolerance)) return std::nullopt;
  FourierMoments out;
  std::array<ComplexInterval, 8> term, sums;
  // Term 0 is the integral of the basis function itself, 1/8 for every k. It is also the whole
  // answer for omega = 0, where terms stays 0.
  for (std::size_t k = 0; k < 8; ++k) term[k] = sums[k] = {kEighth, {0.0, 0.0}};
  if (interval::is_zero(omega)) {
    out.moments = sums;
    return out;
  }
  const double magnitude = interval::magnitude(omega);
  for (std::uint32_t i = 0; i < kMaxFourierTerms; ++i) {
    if (i > 0) {
      for (std::size_t k = 0; k < 8; ++k) {
        // Successive terms differ by i omega (k + i) / (i (i + 8)), with the second and later i
        // the term index. For k = 0, term 1 has size omega / 72. Since k + i < i + 8, the factor
        // stays below |omega| / i, which the tail bound relies on.
        const RealInterval ratio = interval::div(RealInterval::point(static_cast<double>(k + i)),
                                                 RealInterval::point(static_cast<double>(i) * (i + 8.0)));
        const RealInterval sigma = interval::is_zero(ratio) ? RealInterval{0.0, 0.0} : interval::mul(omega, ratio);
        // Multiplying by i sigma (i the imaginary unit).
        const ComplexInterval next{negated(interval::mul_skip_zero(term[k].im, sigma)),
                                   interval::mul_skip_zero(term[k].re, sigma)};
        if (!interval::is_proper(next.re) || !interval::is_proper(next.im)) return std::nullopt;
        term[k] = next;
        sums[k].re = interval::add_skip_zero(sums[k].re, next.re);
        sums[k].im = interval::add_skip_zero(sums[k].im, next.im);
        if (!interval::is_finite(sums[k].re) || !interval::is_finite(sums[k].im)) return std::nullopt;
      }
    }
    if (const auto widened = fourier_tail_check(sums, term, magnitude, i, tolerance)) {
      out.moments = *widened;
      // i is the index of the last term, so i + 1 terms were summed.
      out.terms = i + 1;
      return out;
    }
  }
  return std::nullopt;
}

}  // namespace bernstein

namespace moment_tree {

RealInterval moment_dot(const std::array<double, 8>& c, const PowerMomentTable& m, std::size_t k) noexcept {
  RealInterval acc{0.0, 0.0};
  for (std::size_t p = 0; p < 8; ++p) {
    acc = interval::add_skip_zero(acc, interval::mul_skip_zero(RealInterval::point(c[p]), m[k][p]));
  }
  return acc;
}

// The coefficients are in powers of the cell's own coordinate from 0 to 1, matching the power
// moments.
std::optional<BernsteinMoments> cell_moments(const std::array<double, 8>& c, const PowerMomentTable& table) noexcept {
  for (const double v : c) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  BernsteinMoments out;
  for (std::size_t k = 0; k < 8; ++k) out[k] = moment_dot(c, table, k);
  return interval::check_finite(out);
}

RealInterval merge_entry(const BernsteinMoments& l, const BernsteinMoments& r, std::size_t k) noexcept {
  const RealInterval s = interval::add_skip_zero(l[k], r[k]);
  if (interval::is_zero(s)) return {0.0, 0.0};
  // The transfers leave out the child's width, and both halves have width 1/2. For f = 1 the two
  // transferred entries add up to 1/4, and halving restores 1/8.
  return interval::mul(kHalf, s);
}

std::optional<BernsteinMoments> merge_children(const BernsteinMoments& first, const BernsteinMoments& second) noexcept {
  const auto l = bernstein::transfer_left(first, kHalf);
  const auto r = bernstein::transfer_right(second, kHalf);
  if (!l || !r) return std::nullopt;
  BernsteinMoments out;
  for (std::size_t k = 0; k < 8; ++k) out[k] = merge_entry(*l, *r, k);
  return interval::check_finite(out);
}

}  // namespace moment_tree

// Reduces eight cells at a time to one leaf node, then fills the upper nodes from the leaves. With
// n = 32 there are 4 leaves and 7 nodes, the leaves at 3 to 6. One failed enclosure abandons the
// whole tree.
std::optional<MomentTree> MomentTree::build(std::span<const PeriodicRow> rows, std::size_t n) {
  if (n < 8 || !std::has_single_bit(n) || rows.size() != n) return std::nullopt;
  const PowerMomentTable table = bernstein::power_moment_table();
  const std::size_t leaves = n / 8;
  MomentTree tree;
  tree.top = n;
  tree.nodes.resize(2 * leaves - 1);
  for (std::size_t b = 0; b < leaves; ++b) {
    std::array<BernsteinMoments, 8> level;
    for (std::size_t i = 0; i < 8; ++i) {
      const auto m = moment_tree::cell_moments(rows[8 * b + i].c, table);
      if (!m) return std::nullopt;
      level[i] = *m;
    }
    for (std::size_t width = 8; width > 1; width /= 2) {
      for (std::size_t i = 0; i < width / 2; ++i) {
        const auto m = moment_tree::merge_children(level[2 * i], level[2 * i + 1]);
        if (!m) return std::nullopt;
        // Merging in place works because slot i is written only after slots 2i and 2i + 1 were
        // read, and later pairs lie further on.
        level[i] = *m;
      }
    }
    tree.nodes[leaves - 1 + b] = level[0];
  }
  // Descending d guarantees that both children are ready before their parent d - 1. With n = 8 the
  // single leaf is the root and the loop does not run.
  for (std::size_t d = leaves - 1; d >= 1; --d) {
    const auto m = moment_tree::merge_children(tree.nodes[2 * d - 1], tree.nodes[2 * d]);
    if (!m) return std::nullopt;
    tree.nodes[d - 1] = *m;
  }
  return tree;
}

// Accumulators keep their old contents, so state 0 says nothing about the values beside it.
void MomentTree::clear_leaves(MomentLeafRecord& record) noexcept {
  record.count = 0;
  for (auto& slot : record.slots) slot.state = 0;
}

// Doubles the block while it fits the room and start stays aligned to it. With n = 32, start 16
// and limit 16 give e = 16 and node 2, while start 8 and limit 20 stay at e = 8 and node 4.
std::optional<MomentBlock> MomentTree::block_at(const MomentTree& tree, std::size_t start, std::size_t limit) noexcept {
  const std::size_t n = tree.top;
  if (limit < 8 || start % 8 != 0 || start >= n) return std::nullopt;
  const std::size_t room = std::min(n - start, limit);
  std::size_t e = 8;
  while (2 * e <= room && start % (2 * e) == 0) e *= 2;
  const std::size_t index = n / e - 1 + start / e;
  QZ_CHECK(index < tree.nodes.size(), "moment tree block %zu beyond its %zu nodes", index, tree.nodes.size());
  return MomentBlock{index, e};
}

// Composes two transfers for an interior span and multiplies by its width at the end, since the
// transfers leave that out. Reversing the moments first reads the node backwards.
std::optional<BernsteinMoments> MomentTree::sub_range_moments(const BernsteinMoments& node, const RealInterval& t0,
                                                              const RealInterval& t1, bool reversed_order) noexcept {
  const BernsteinMoments m = reversed_order ? reversed(node) : node;
  const double a = t0.lower, b = t0.upper, c = t1.lower, d = t1.upper;
  for (const double v : {a, b, c, d}) {
    if (!std::isfinite(v) || !(v >= 0.0) || !(v <= 1.0)) return std::nullopt;
  }
  if (!(a <= d)) return std::nullopt;
  // A span that is a single point contributes exactly zero.
  if (a == c && a == b && c == d) return BernsteinMoments{};
  if (interval::is_zero(t0) && t1.lower == 1.0 && t1.upper == 1.0) return interval::check_finite(m);

  RealInterval h;
  std::optional<BernsteinMoments> r;
  if (interval::is_zero(t0)) {
    h = t1;
    r = bernstein::transfer_left(m, interval::clamp_unit(interval::div(t1, kOne)));
  } else {
    h = interval::clamp_unit(interval::sub(t1, t0));
    const RealInterval g = interval::clamp_unit(interval::sub(kOne, t0));
    // Each composition divides by 1 - t0 or by t1, so at least one must be certainly positive.
    if (!(g.lower > 0.0) && !(c > 0.0)) return std::nullopt;
    // Either order composes the restriction to [t0, t1]; this one keeps the
    // inner ratio inside [0, 1].
    if (g.lower > 0.0 && c <= g.lower) {
      // Divides by 1 - t0 when that is no smaller than t1's lower end: t0 = 0.25 and t1 = 0.5 give
      // the ratio 0.25 / 0.75. The node is first placed inside [t0, 1], then that part inside the
      // target.
      const auto left = bernstein::transfer_left(m, interval::clamp_unit(interval::div(h, g)));
      if (left) r = bernstein::transfer_right(*left, t0);
    } else {
      // Here the node is placed inside [0, t1] first. For t0 = 0.5 and t1 = 0.75 the inner ratio
      // is 2/3.
      const auto right = bernstein::transfer_right(m, interval::clamp_unit(interval::div(t0, t1)));
      if (right) r = bernstein::transfer_left(*right, t1);
    }
  }
  if (!r) return std::nullopt;
  return interval::check_finite(interval::scale_all(*r, h));
}

}  // namespace qz::dsp
