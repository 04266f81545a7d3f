/*
 * Recomputes Bernstein moments of degree-7 polynomials in high precision and checks that the
 * interval results contain them and stay narrow. The helpers reach each reference by their own
 * route: polynomial products for cells and sub-ranges, a rational product for single powers, the
 * basis-change sum for transfers, and a series or recurrence for Fourier integrals. The random
 * tests draw coefficients, spans and angles, and use different digits of the loop counter to pick
 * shapes, sides and endpoints, so that the cases mix. Fixed cases pin exact values and the inputs
 * that must give no result.
 */
#include "dsp-core/periodic/moment_tree.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "dsp-core/testing/mpfr_reference.hpp"

// References: exact rational and polynomial integrals in GNU MPFR (192 bits):
// integral_0^1 B_k(alpha + beta u) f(u) du expanded as polynomials in u, and
// integral_0^1 t^j e^(i omega t) dt by its recurrence (or its power series for
// small omega).

namespace qz::dsp {
namespace {

using testing::Big;
using testing::contains;
using testing::Inputs;
using Poly = std::vector<Big>;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::array<double, 8> kBinomial = {1, 7, 21, 35, 35, 21, 7, 1};

// Multiplies p by c0 + c1 u. The result has one more coefficient than p, so {1} becomes {c0, c1};
// affine_moments builds its powers by repeating this.
Poly times_linear(const Poly& p, const Big& c0, const Big& c1) {
  Poly r(p.size() + 1, Big(0.0));
  for (std::size_t i = 0; i < p.size(); ++i) {
    r[i] += p[i] * c0;
    r[i + 1] += p[i] * c1;
  }
  return r;
}

// integral_0^1 B_k(alpha + beta u) f(u) du for every k.
std::array<Big, 8> affine_moments(const Big& alpha, const Big& beta, const std::array<double, 8>& f) {
  std::array<Poly, 8> x_pow, y_pow;  // (alpha + beta u)^j, (1 - alpha - beta u)^j
  x_pow[0] = y_pow[0] = Poly{Big(1.0)};
  const Big one_minus = Big(1.0) - alpha;
  const Big neg_beta = -beta;
  for (std::size_t j = 1; j < 8; ++j) {
    x_pow[j] = times_linear(x_pow[j - 1], alpha, beta);
    y_pow[j] = times_linear(y_pow[j - 1], one_minus, neg_beta);
  }
  // Entry n is 1 / (n + 1), the integral of u^n over [0, 1]. Computed once, since the random tests
  // call this function many times.
  static const std::array<Big, 23> reciprocal = [] {
    std::array<Big, 23> r;
    for (std::size_t i = 0; i < r.size(); ++i) r[i] = Big(1.0) / Big(static_cast<double>(i + 1));
    return r;
  }();
  std::array<Big, 15> v;  // integral u^j f(u) du
  for (std::size_t j = 0; j < 15; ++j) {
    Big s(0.0);
    for (std::size_t i = 0; i < 8; ++i) {
      if (f[i] != 0.0) s += Big(f[i]) * reciprocal[i + j];
    }
    v[j] = s;
  }
  std::array<Big, 8> out;
  // B_k is C(7, k) x^k y^(7-k) with x = alpha + beta u and y = 1 - x. Multiplying out the two
  // factors turns the integral into a weighted sum of v; i + j stays at or below 7 because the
  // degrees k and 7 - k add up to 7.
  for (std::size_t k = 0; k < 8; ++k) {
    Big s(0.0);
    const Poly& xp = x_pow[k];
    const Poly& yp = y_pow[7 - k];
    for (std::size_t i = 0; i < xp.size(); ++i) {
      for (std::size_t j = 0; j < yp.size(); ++j) s += xp[i] * yp[j] * v[i + j];
    }
    out[k] = s * Big(kBinomial[k]);
  }
  return out;
}

// Integral of B_k(t) t^p over [0, 1], as the product of (k + j) over 8 times the product of (8 +
// j), for j = 1 to p. With k = 3 and p = 1 this is 4 / (8 * 9) = 1/18; with p = 0 it is 1/8 for
// every k.
Big power_moment_exact(std::size_t k, std::size_t p) {
  Big num(1.0), den(8.0);
  for (std::size_t j = 1; j <= p; ++j) {
    num *= Big(static_cast<double>(k + j));
    den *= Big(static_cast<double>(8 + j));
  }
  return num / den;
}

// Distance from |x| to the next larger double. At a power of two this is the wider of the two
// neighbouring gaps.
double ulp(double x) { return std::nextafter(std::fabs(x), kInf) - std::fabs(x); }

// A draw divisible by 6 puts an exact zero in a coefficient, so sparse polynomials are tested
// beside dense ones.
std::array<double, 8> random_poly(Inputs& in) {
  std::array<double, 8> c{};
  for (auto& v : c) v = (in.bits() % 6 == 0) ? 0.0 : in.scaled(10, true) * 2.0;
  return c;
}

TEST(PowerMoments, TableEnclosesTheExactRationals) {
  const auto table = bernstein::power_moment_table();
  // The bounds are the doubles next to 0.125 on either side. Equality pins the exact outward
  // rounding, which the containment and width checks below would let vary.
  EXPECT_EQ(table[3][0], (RealInterval{0.12499999999999999, 0.12500000000000003}));
  for (std::size_t k = 0; k < 8; ++k) {
    for (std::size_t p = 0; p < 8; ++p) {
      const Big exact = power_moment_exact(k, p);
      EXPECT_TRUE(contains(table[k][p], exact)) << k << " " << p;
      EXPECT_LE(table[k][p].upper - table[k][p].lower, 4 * ulp(exact.to_double())) << k << " " << p;
    }
  }
}

TEST(CellMoments, FixedPolynomials) {
  const auto table = bernstein::power_moment_table();
  const auto one = moment_tree::cell_moments({1, 0, 0, 0, 0, 0, 0, 0}, table);
  ASSERT_TRUE(one);
  // Every Bernstein polynomial of degree 7 integrates to 1/8, so f = 1 gives the same moment for
  // all k.
  for (const auto& m : *one) EXPECT_TRUE(contains(m, Big(1.0) / Big(8.0)));
  const auto t = moment_tree::cell_moments({0, 1, 0, 0, 0, 0, 0, 0}, table);
  ASSERT_TRUE(t);
  // For f(t) = t the moment is (k + 1) / 72, rising from 1/72 at k = 0 to 1/9 at k = 7. The growth
  // with k would expose a reversed index order.
  for (std::size_t k = 0; k < 8; ++k)
    EXPECT_TRUE(contains((*t)[k], Big(static_cast<double>(k) + 1.0) / Big(72.0))) << k;
  EXPECT_FALSE(moment_tree::cell_moments({0, 0, 0, kInf, 0, 0, 0, 0}, table));
  EXPECT_FALSE(moment_tree::cell_moments({0, 0, 0, std::nan(""), 0, 0, 0, 0}, table));
  // Two constant halves form a constant cell. Each half contributes with weight 1/2, so the
  // moments must stay 1/8 and not double.
  const auto merged = moment_tree::merge_children(*one, *one);
  ASSERT_TRUE(merged);
  for (const auto& m : *merged) EXPECT_TRUE(contains(m, Big(1.0) / Big(8.0)));
}

TEST(CellMoments, EncloseTheExactMomentsOnRandomCells) {
  const auto table = bernstein::power_moment_table();
  // The rationals do not depend on the random cell, so they are computed once before the loop.
  std::array<std::array<Big, 8>, 8> exact_table;
  for (std::size_t k = 0; k < 8; ++k) {
    for (std::size_t p = 0; p < 8; ++p) exact_table[k][p] = power_moment_exact(k, p);
  }
  Inputs in(0x3011);
  for (int n = 0; n < 100000; ++n) {
    const auto c = random_poly(in);
    const auto m = moment_tree::cell_moments(c, table);
    ASSERT_TRUE(m);
    double scale = 0;
    for (double v : c) scale += std::fabs(v);
    for (std::size_t k = 0; k < 8; ++k) {
      Big exact(0.0);
      for (std::size_t p = 0; p < 8; ++p) exact += Big(c[p]) * exact_table[k][p];
      ASSERT_TRUE(contains((*m)[k], exact)) << n << " " << k;
      // The permitted width grows with the sum of the absolute coefficients, as rounding errors
      // do. The added 1e-300 keeps the limit above zero when all coefficients are zero.
      ASSERT_LE((*m)[k].upper - (*m)[k].lower, std::ldexp(scale, -48) + 1e-300) << n;
    }
  }
}

// m'_k = sum_(a>=k) C(a, k) t^k (1 - t)^(a-k) m_a.
Big transfer_left_exact(const std::array<double, 8>& m, const Big& t, std::size_t k) {
  Big s(0.0);
  const Big u = Big(1.0) - t;
  for (std::size_t a = k; a < 8; ++a) {
    double binom = 1;
    // Builds C(a, k) one factor at a time. Each intermediate value is itself a binomial
    // coefficient, so the divisions are exact: for a = 5 and k = 2 it goes 1, 5, 10.
    for (std::size_t i = 0; i < k; ++i) binom = binom * static_cast<double>(a - i) / static_cast<double>(i + 1);
    s += Big(binom) * testing::pow_int(t, static_cast<long>(k)) * testing::pow_int(u, static_cast<long>(a - k)) *
         Big(m[a]);
  }
  return s;
}

// Picks the shape from n % 6: the points 0, 1 and 1/2, a random point, and for the two remaining
// values an interval with some width, cut off at 1 so that it stays in the unit range.
RealInterval random_unit_interval(Inputs& in, int n) {
  switch (n % 6) {
    case 0: return {0.0, 0.0};
    case 1: return {1.0, 1.0};
    case 2: {
      const double t = in.uniform(0, 1);
      return {t, t};
    }
    case 3: return {0.5, 0.5};
    default: {
      const double t = in.uniform(0, 1);
      return {t, std::min(1.0, t + in.scaled(40, false))};
    }
  }
}

TEST(Transfers, FixedCases) {
  const BernsteinMoments m = {RealInterval{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}};
  // At t = 1 each factor (1 - t)^(a-k) vanishes except for a = k, so the transfer is the identity
  // and must return m without any widening.
  EXPECT_EQ(bernstein::transfer_left(m, {1, 1}), m);
  const auto zero = bernstein::transfer_left(m, {0, 0});
  ASSERT_TRUE(zero);
  // At t = 0 only k = 0 survives and collects all the moments: 1 + 2 + ... + 8 = 36. The others
  // carry a factor t^k and must be exactly zero.
  EXPECT_TRUE(contains((*zero)[0], Big(36.0)));
  for (std::size_t k = 1; k < 8; ++k) EXPECT_EQ((*zero)[k], (RealInterval{0, 0}));
  BernsteinMoments bad = m;
  bad[2].upper = kInf;
  EXPECT_FALSE(bernstein::transfer_left(bad, {0.5, 0.5}));
}

TEST(Transfers, EncloseTheBasisChangeOnRandomInputs) {
  Inputs in(0x3012);
  for (int n = 0; n < 100000; ++n) {
    const auto mv = random_poly(in);
    BernsteinMoments m;
    for (std::size_t k = 0; k < 8; ++k) m[k] = RealInterval::point(mv[k]);
    const RealInterval t = random_unit_interval(in, n);
    // The side changes every 6 steps and the endpoint below every 12, so each shape from
    // random_unit_interval meets both sides and both endpoints.
    const bool right = (n / 6) % 2 == 1;
    const auto r = right ? bernstein::transfer_right(m, t) : bernstein::transfer_left(m, t);
    ASSERT_TRUE(r);
    // The result must hold for every t in the interval, so either endpoint is a valid reference
    // point.
    const Big tv = (n / 12) % 2 == 0 ? Big(t.lower) : Big(t.upper);
    std::array<double, 8> rev;
    for (std::size_t k = 0; k < 8; ++k) rev[k] = mv[7 - k];
    double scale = 0;
    for (double v : mv) scale += std::fabs(v);
    for (std::size_t k = 0; k < 8; ++k) {
      // B_k(t) equals B_(7-k)(1 - t), so a right transfer is a left transfer on reversed moments
      // with t mirrored. This needs only one reference function for both sides.
      const Big exact = right ? transfer_left_exact(rev, Big(1.0) - tv, 7 - k) : transfer_left_exact(mv, tv, k);
      ASSERT_TRUE(contains((*r)[k], exact)) << n << " " << k;
      // The first term allows the spread caused by the width of t itself, the second allows
      // rounding. For a point t only the rounding part is left.
      ASSERT_LE((*r)[k].upper - (*r)[k].lower, 300 * (t.upper - t.lower) * scale + std::ldexp(scale, -44) + 1e-300);
    }
  }
}

TEST(Transfers, MergesEncloseTheUnion) {
  Inputs in(0x3016);
  const Big half(0.5);
  for (int n = 0; n < 100000; ++n) {
    const auto pv = random_poly(in), qv = random_poly(in);
    BernsteinMoments p, q;
    for (std::size_t k = 0; k < 8; ++k) p[k] = RealInterval::point(pv[k]), q[k] = RealInterval::point(qv[k]);
    const auto merged = moment_tree::merge_children(p, q);
    ASSERT_TRUE(merged);
    // At t = 1/2 every weight C(a, k) t^k (1 - t)^(a - k) is C(a, k) 2^-a.
    const auto left = [](const std::array<double, 8>& m, std::size_t k) {
      Big s(0.0);
      double binom = 1;  // C(a, k), starting at a = k
      for (std::size_t a = k; a < 8; ++a) {
        s += Big(binom * std::ldexp(1.0, -static_cast<int>(a))) * Big(m[a]);
        // Steps from C(a, k) to C(a + 1, k). For k = 2 the values run 1, 3, 6, 10.
        binom = binom * static_cast<double>(a + 1) / static_cast<double>(a + 1 - k);
      }
      return s;
    };
    std::array<double, 8> rev;
    for (std::size_t k = 0; k < 8; ++k) rev[k] = qv[7 - k];
    for (std::size_t k = 0; k < 8; ++k) {
      // Each child fills half of the parent, hence the factor 1/2. The second child goes through
      // the same formula with its moments reversed and the index mirrored.
      const Big exact = (left(pv, k) + left(rev, 7 - k)) * half;
      ASSERT_TRUE(contains((*merged)[k], exact)) << n << " " << k;
    }
  }
}

TEST(MomentTree, BlockSearch) {
  std::vector<PeriodicRow> rows(64);
  for (std::size_t e = 0; e < 64; ++e) rows[e].c[0] = 1.0;
  const auto tree = MomentTree::build(rows, 64);
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->top, 64u);
  // Leaves cover 8 rows, so 64 rows give 1 + 2 + 4 + 8 = 15 nodes, stored from the root down.
  EXPECT_EQ(tree->nodes.size(), 15u);
  const auto root = MomentTree::block_at(*tree, 0, 64);
  ASSERT_TRUE(root);
  EXPECT_EQ(root->node, 0u);
  EXPECT_EQ(root->length, 64u);
  // A block must start at a multiple of its own length. Start 8 therefore allows only 8 cells,
  // although the limit of 64 would admit more.
  const auto leaf = MomentTree::block_at(*tree, 8, 64);
  ASSERT_TRUE(leaf);
  EXPECT_EQ(leaf->node, 8u);
  EXPECT_EQ(leaf->length, 8u);
  // Start 16 and limit 20 give the 16-cell block. Its index is the 3 nodes of the larger levels
  // plus position 1, which is 4.
  const auto mid = MomentTree::block_at(*tree, 16, 20);
  ASSERT_TRUE(mid);
  EXPECT_EQ(mid->node, 4u);
  EXPECT_EQ(mid->length, 16u);
  // No block fits when the start is not a multiple of 8, the limit is shorter than a leaf, or the
  // start lies at the end of the tree.
  EXPECT_FALSE(MomentTree::block_at(*tree, 4, 64));
  EXPECT_FALSE(MomentTree::block_at(*tree, 0, 7));
  EXPECT_FALSE(MomentTree::block_at(*tree, 64, 64));
  // Building fails when the count differs from the number of rows, when it is not a power of two,
  // or when a coefficient is not finite.
  EXPECT_FALSE(MomentTree::build(rows, 32));
  EXPECT_FALSE(MomentTree::build(std::span<const PeriodicRow>(rows).first(24), 24));
  rows[5].c[3] = kInf;
  EXPECT_FALSE(MomentTree::build(rows, 64));
}

TEST(MomentTree, ClearLeaves) {
  MomentLeafRecord record;
  record.count = 9;
  // Fills the slots with non-zero data first, so that the zeros checked below can only come from
  // clear_leaves.
  for (auto& slot : record.slots) slot.state = 3, slot.accumulator[0] = {1, 2};
  MomentTree::clear_leaves(record);
  EXPECT_EQ(record.count, 0u);
  for (const auto& slot : record.slots) EXPECT_EQ(slot.state, 0u);
}

TEST(MomentTree, EveryNodeEnclosesItsSpan) {
  Inputs in(0x3013);
  for (const std::size_t n : {8u, 16u, 64u, 256u}) {
    std::vector<PeriodicRow> rows(n);
    for (auto& r : rows) {
      const auto c = random_poly(in);
      r.c = c;
    }
    const auto tree = MomentTree::build(rows, n);
    ASSERT_TRUE(tree);
    // Walks the levels from the 8-row leaves up to the root, which spans all n rows.
    for (std::size_t e = 8; e <= n; e *= 2) {
      for (std::size_t s = 0; s < n; s += e) {
        // The node's moments: sum over its cells of (1/e) int B_k((j + u)/e) p_j(u) du.
        std::array<Big, 8> exact;
        for (auto& v : exact) v = Big(0.0);
        const Big inv = Big(1.0) / Big(static_cast<double>(e));
        for (std::size_t j = 0; j < e; ++j) {
          // Cell j covers [j/e, (j + 1)/e] of the node, so alpha is j/e and beta is 1/e. The
          // change of variable brings a further factor 1/e, applied when the cells are added up.
          const auto cell = affine_moments(Big(static_cast<double>(j)) * inv, inv, rows[s + j].c);
          for (std::size_t k = 0; k < 8; ++k) exact[k] += cell[k] * inv;
        }
        // n/e - 1 nodes lie in the levels above this one, and s/e is the position within it. For n
        // = 64, e = 16 and s = 32 the index is 3 + 2 = 5.
        const auto& node = tree->nodes[n / e - 1 + s / e];
        for (std::size_t k = 0; k < 8; ++k) ASSERT_TRUE(contains(node[k], exact[k])) << n << " " << e << " " << s;
      }
    }
  }
}

TEST(SubRangeMoments, FixedCases) {
  const BernsteinMoments m = {RealInterval{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}};
  const auto empty = MomentTree::sub_range_moments(m, {0.5, 0.5}, {0.5, 0.5}, false);
  ASSERT_TRUE(empty);
  // An empty range is a valid request with exact zero moments, whereas a start beyond the end
  // gives no result.
  for (const auto& v : *empty) EXPECT_EQ(v, (RealInterval{0, 0}));
  EXPECT_FALSE(MomentTree::sub_range_moments(m, {0.6, 0.6}, {0.5, 0.5}, false));
  // The full range must return the input bit for bit.
  EXPECT_EQ(MomentTree::sub_range_moments(m, {0, 0}, {1, 1}, false), m);
  EXPECT_FALSE(MomentTree::sub_range_moments(m, {-0.1, 0}, {1, 1}, false));
  EXPECT_FALSE(MomentTree::sub_range_moments(m, {0, 0}, {1, kInf}, false));
}

TEST(SubRangeMoments, EncloseTheRestrictedIntegralOnRandomSpans) {
  const auto table = bernstein::power_moment_table();
  Inputs in(0x3014);
  for (int n = 0; n < 100000; ++n) {
    const auto f = random_poly(in);
    const auto m = moment_tree::cell_moments(f, table);
    ASSERT_TRUE(m);
    double x0, x1;
    switch (n % 5) {
      case 0: x0 = 0.0, x1 = in.uniform(0, 1); break;
      case 1: x0 = in.uniform(0, 1), x1 = 1.0; break;
      case 2: x0 = 0.0, x1 = 1.0; break;
      default: {
        x0 = in.uniform(0, 1);
        x1 = in.uniform(0, 1);
        if (x1 < x0) std::swap(x0, x1);
      }
    }
    const bool reversed = (n / 5) % 2 == 1;
    const auto r = MomentTree::sub_range_moments(*m, {x0, x0}, {x1, x1}, reversed);
    // Two equal random ends make an empty range; only the presence of a result is checked then.
    if (x0 == x1) {
      ASSERT_TRUE(r);
      continue;
    }
    ASSERT_TRUE(r) << n << " " << x0 << " " << x1;
    // Reversed: the node is traversed from its end, f(1 - u).
    const std::array<double, 8>& g = f;
    // Maps u in [0, 1] onto [x0, x1]. In the reversed case the map runs backwards: for 0.25 and
    // 0.75, alpha is 0.75 and beta is -0.5.
    Big alpha(x0), beta = Big(x1) - Big(x0);
    if (reversed) {
      // integral_x0^x1 B_k(T) f(1 - (T - x0)/h) dT = h int B_k(x1 - h u) f(u) du
      alpha = Big(x1);
      beta = -beta;
    }
    const auto exact = affine_moments(alpha, beta, g);
    const Big h = Big(x1) - Big(x0);
    double scale = 0;
    for (double v : f) scale += std::fabs(v);
    for (std::size_t k = 0; k < 8; ++k) {
      const std::size_t kk = k;
      ASSERT_TRUE(contains((*r)[kk], exact[k] * h)) << n << " k " << k;
      ASSERT_LE((*r)[kk].upper - (*r)[kk].lower, std::ldexp(scale, -38) + 1e-300) << n;
    }
  }
}

// integral_0^1 B_k(t) e^(i w t) dt: exact monomial expansion of B_k and
// I_j = integral t^j e^(i w t) dt.
std::array<std::pair<Big, Big>, 8> fourier_exact(const Big& w) {
  std::array<std::pair<Big, Big>, 8> ij;
  // The recurrence divides by w at each step and subtracts nearly equal numbers when w is small,
  // losing digits each time. The series has no division by w, so it also covers w = 0. Below 0.05
  // the first term left out after 24 is under 1e-55.
  if (std::fabs(w.to_double()) < 0.05) {
    // Power series: sum_p (i w)^p / (p! (j + p + 1)).
    for (std::size_t j = 0; j < 8; ++j) {
      Big re(0.0), im(0.0), term(1.0);
      for (std::size_t p = 0; p < 24; ++p) {
        // Holds w^p / p!, updated from the previous term. The powers of i repeat as 1, i, -1, -i,
        // which decides the part and the sign below.
        if (p > 0) term = term * w / Big(static_cast<double>(p));
        const Big v = term / Big(static_cast<double>(j + p + 1));
        switch (p % 4) {
          case 0: re += v; break;
          case 1: im += v; break;
          case 2: re = re - v; break;
          default: im = im - v; break;
        }
      }
      ij[j] = {re, im};
    }
  } else {
    // I_j = (e^(i w) - j I_(j-1)) / (i w), I_0 = (e^(i w) - 1) / (i w).
    const Big c = testing::cos(w), s = testing::sin(w);
    Big pre(0.0), pim(0.0);
    for (std::size_t j = 0; j < 8; ++j) {
      // Both numerators read the previous integral, so they must be formed before pre and pim are
      // overwritten. For j = 0 the lower limit contributes 1; for larger j the factor t^j is zero
      // there.
      const Big nr = c - (j == 0 ? Big(1.0) : Big(static_cast<double>(j)) * pre);
      const Big ni = s - (j == 0 ? Big(0.0) : Big(static_cast<double>(j)) * pim);
      // (nr + i ni) / (i w) = (ni - i nr) / w
      pre = ni / w;
      pim = -(nr / w);
      ij[j] = {pre, pim};
    }
  }
  std::array<std::pair<Big, Big>, 8> out;
  for (std::size_t k = 0; k < 8; ++k) {
    // B_k(t) = C(7, k) sum_i C(7 - k, i) (-1)^i t^(k + i)
    Big re(0.0), im(0.0);
    double binom = 1;
    for (std::size_t i = 0; i + k <= 7; ++i) {
      const Big coef = Big(kBinomial[k] * binom * ((i % 2) ? -1.0 : 1.0));
      re += coef * ij[k + i].first;
      im += coef * ij[k + i].second;
      // Steps from C(7 - k, i) to the next i. For k = 5 the values 1, 2, 1 give 21 (t^5 - 2 t^6 +
      // t^7).
      binom = binom * static_cast<double>(7 - k - i) / static_cast<double>(i + 1);
    }
    out[k] = {re, im};
  }
  return out;
}

TEST(FourierMoments, FixedCases) {
  const auto zero = bernstein::fourier_moments({0, 0}, 1e-12);
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->terms, 0u);
  for (const auto& m : zero->moments) {
    EXPECT_EQ(m.re, (RealInterval{0.125, 0.125}));
    EXPECT_EQ(m.im, (RealInterval{0, 0}));
  }
  const double pi = 3.141592653589793;
  const auto half = bernstein::fourier_moments({pi, pi}, 1e-12);
  ASSERT_TRUE(half);
  RealInterval re{0, 0}, im{0, 0};
  // The Bernstein polynomials add up to 1, so the eight moments add up to the plain integral of
  // e^(i w t), which has a closed form.
  for (const auto& m : half->moments) re = interval::add(re, m.re), im = interval::add(im, m.im);
  // The point pi is the binary64 just below pi: integral cos(w t) = sin(w) / w.
  const Big w(pi);
  EXPECT_TRUE(contains(re, testing::sin(w) / w));
  EXPECT_TRUE(contains(im, (Big(1.0) - testing::cos(w)) / w));
  EXPECT_LT(re.upper - re.lower, 1e-10);
  // A tolerance too small to reach, a tolerance of zero and an infinite bound must each give no
  // result.
  EXPECT_FALSE(bernstein::fourier_moments({pi, pi}, 1e-300));
  EXPECT_FALSE(bernstein::fourier_moments({pi, pi}, 0.0));
  EXPECT_FALSE(bernstein::fourier_moments({pi, kInf}, 1e-12));
}

TEST(FourierMoments, EncloseTheExactIntegralsWithinTheTolerance) {
  Inputs in(0x3015);
  int answered = 0;
  for (int n = 0; n < 100000; ++n) {
    double lo;
    switch (n % 4) {
      case 0: lo = in.uniform(-6, 6); break;
      case 1: lo = in.scaled(30, true); break;
      case 2: lo = in.uniform(-3, 3); break;
      default: lo = in.uniform(-60, 60); break;
    }
    // The width, tolerance and endpoint choices use separate binary digits of n, so any 32
    // consecutive steps cover every combination with every range of lo.
    const double hi = (n / 4) % 2 == 0 ? lo : lo + in.scaled(50, false) * 1e-15;
    const double tolerance = (n / 8) % 2 == 0 ? 1e-12 : 1e-6;
    const auto r = bernstein::fourier_moments({lo, hi}, tolerance);
    // Giving no result is allowed here, so those steps are skipped. The count after the loop keeps
    // the test from passing with few answers checked.
    if (!r) continue;
    ++answered;
    const auto exact = fourier_exact((n / 16) % 2 == 0 ? Big(lo) : Big(hi));
    for (std::size_t k = 0; k < 8; ++k) {
      ASSERT_TRUE(contains(r->moments[k].re, exact[k].first)) << n << " " << lo;
      ASSERT_TRUE(contains(r->moments[k].im, exact[k].second)) << n << " " << lo;
      // The tolerance bounds the error on each side, so the width may reach twice that; the small
      // excess in the factor leaves room for rounding.
      ASSERT_LE(r->moments[k].re.upper - r->moments[k].re.lower, 2.0000001 * tolerance);
      ASSERT_LE(r->moments[k].im.upper - r->moments[k].im.lower, 2.0000001 * tolerance);
    }
  }
  EXPECT_GT(answered, 70000);
}

}  // namespace
}  // namespace qz::dsp
