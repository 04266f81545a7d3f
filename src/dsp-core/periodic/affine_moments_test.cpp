/*
 * Checks the affine moment kernels against high-precision references. gauss8 rebuilds the
 * quadrature rule to test the stored brackets, while affine_exact integrates the moments term by
 * term as power series in s, so it shares no quadrature with the code under test. random_cell
 * supplies coefficients and path ranges; each enclosure test draws one path inside those ranges
 * and asks that its moments lie in the result and that the result is not too wide. The closing
 * tests pin small helpers and the frame grid on hand-computed values.
 */
#include "dsp-core/periodic/affine_moments.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "dsp-core/enclosure/packed.hpp"
#include "dsp-core/periodic/frame_grid.hpp"
#include "dsp-core/testing/mpfr_reference.hpp"

// References: GNU MPFR at 192 bits. The 8-point Gauss-Legendre rule is
// recomputed here by Newton's method on the Legendre polynomial P_8 and must
// lie strictly inside every stored bracket; the moments are exact polynomial
// integrals of p(x0 + Lx s) B_k(y0 + Ly s) over s in [0, 1].

namespace qz::dsp {
namespace {

using testing::Big;
using testing::contains;
using testing::Inputs;
using Poly = std::vector<Big>;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::array<double, 8> kBinomial = {1, 7, 21, 35, 35, 21, 7, 1};

// Nodes and weights of the 8-point rule on [0, 1].
std::array<std::pair<Big, Big>, 8> gauss8() {
  std::array<std::pair<Big, Big>, 8> out;
  // The cosine is negated so that i = 0 starts near -0.96 and the roots come out ascending, the
  // order the stored nodes are compared in.
  for (int i = 0; i < 8; ++i) {
    // Root i of P_8 in ascending order.
    Big x(-std::cos(3.141592653589793 * (i + 0.75) / 8.25));
    Big dp(0.0);
    for (int it = 0; it < 12; ++it) {
      Big p0(1.0), p1 = x;
      for (int n = 2; n <= 8; ++n) {
        // Legendre recurrence n P_n = (2n - 1) x P_(n-1) - (n - 1) P_(n-2); the loop leaves P_7 in
        // p0 and P_8 in p1, which the derivative below relies on.
        const Big p2 = (Big(2.0 * n - 1) * x * p1 - Big(n - 1.0) * p0) / Big(static_cast<double>(n));
        p0 = p1, p1 = p2;
      }
      dp = Big(8.0) * (x * p1 - p0) / (x * x - Big(1.0));
      x = x - p1 / dp;
    }
    // dp comes from the point before the last Newton update, which agrees with x to working
    // precision by then. The halvings move node and weight from [-1, 1] to [0, 1].
    const Big w = Big(2.0) / ((Big(1.0) - x * x) * dp * dp);
    out[static_cast<std::size_t>(i)] = {(Big(1.0) + x) / Big(2.0), w / Big(2.0)};
  }
  return out;
}

TEST(AffineRule, StoredRuleBracketsTheExactRule) {
  const auto exact = gauss8();
  const AffineRule& rule = AffineRule::build();
  Big weight_sum(0.0);
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_TRUE(exact[i].first < Big(rule.nodes[i].upper) && Big(rule.nodes[i].lower) < exact[i].first) << i;
    EXPECT_TRUE(exact[i].second < Big(rule.weights[i].upper) && Big(rule.weights[i].lower) < exact[i].second) << i;
    EXPECT_LT(testing::abs(Big(AffineRule::kFastNodes[i]) - exact[i].first).to_double(), 1.2e-16) << i;
    const double fast_weight = AffineRule::kFastWeights[i < 4 ? i : 7 - i];
    EXPECT_LT(testing::abs(Big(fast_weight) - exact[i].second).to_double(), 1e-16) << i;
    weight_sum += exact[i].second;
  }
  EXPECT_LT(testing::abs(weight_sum - Big(1.0)).to_double(), 1e-50);
  for (std::size_t k = 0; k < 8; ++k) {
    const auto a = AffineRule::moment_row(k), b = AffineRule::moment_row_for(k);
    for (std::size_t j = 0; j < 8; ++j) {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(a[j].lower), std::bit_cast<std::uint64_t>(b[j].lower));
      EXPECT_EQ(std::bit_cast<std::uint64_t>(a[j].upper), std::bit_cast<std::uint64_t>(b[j].upper));
      // Closed form of M[k][j]: 1/8 times the product of (k + q) / (8 + q) for q = 1..j. For k =
      // 2, j = 1 this is 1/8 * 3/9 = 1/24.
      Big num(1.0), den(8.0);
      for (std::size_t q = 1; q <= j; ++q)
        num *= Big(static_cast<double>(k + q)), den *= Big(static_cast<double>(8 + q));
      EXPECT_TRUE(contains(a[j], num / den));
    }
  }
  for (std::size_t n = 1; n <= 15; ++n)
    EXPECT_TRUE(contains(rule.reciprocals[n - 1], Big(1.0) / Big(static_cast<double>(n))));
}

// Multiplies p by c0 + c1 s, coefficients lowest first, and returns one more entry: {1, 2} times 3
// + 4 s gives {3, 10, 8}.
Poly times_linear(const Poly& p, const Big& c0, const Big& c1) {
  Poly r(p.size() + 1, Big(0.0));
  for (std::size_t i = 0; i < p.size(); ++i) r[i] += p[i] * c0, r[i + 1] += p[i] * c1;
  return r;
}

// Ly integral_0^1 p(x0 + lx s) B_k(y0 + ly s) ds, exactly.
std::array<Big, 8> affine_exact(const std::array<double, 8>& c, const Big& x0, const Big& lx, const Big& y0,
                                const Big& ly) {
  Poly f{Big(c[7])};
  // Horner on polynomials: each pass multiplies by x0 + lx s before adding the next coefficient,
  // so f ends as the eight coefficients of p(x(s)) in powers of s.
  for (std::size_t j = 7; j-- > 0;) {
    f = times_linear(f, x0, lx);
    f[0] += Big(c[j]);
  }
  std::array<Poly, 8> yp, zp;
  yp[0] = zp[0] = Poly{Big(1.0)};
  for (std::size_t j = 1; j < 8; ++j) {
    yp[j] = times_linear(yp[j - 1], y0, ly);
    zp[j] = times_linear(zp[j - 1], Big(1.0) - y0, -ly);
  }
  // reciprocal[n] is the integral of s^n over [0, 1]; the index i + j reaches 7 + 14 = 21. Static,
  // so the divisions are done once for all cells.
  static const std::array<Big, 23> reciprocal = [] {
    std::array<Big, 23> r;
    for (std::size_t i = 0; i < r.size(); ++i) r[i] = Big(1.0) / Big(static_cast<double>(i + 1));
    return r;
  }();
  std::array<Big, 15> v;  // integral_0^1 s^j f(s) ds
  for (std::size_t j = 0; j < 15; ++j) {
    Big acc(0.0);
    for (std::size_t i = 0; i < f.size(); ++i) acc += f[i] * reciprocal[i + j];
    v[j] = acc;
  }
  std::array<Big, 8> out;
  for (std::size_t k = 0; k < 8; ++k) {
    Big s(0.0);
    for (std::size_t a = 0; a < yp[k].size(); ++a) {
      for (std::size_t b = 0; b < zp[7 - k].size(); ++b) s += yp[k][a] * zp[7 - k][b] * v[a + b];
    }
    out[k] = s * Big(kBinomial[k]) * ly;
  }
  return out;
}

struct RandomCell {
  std::array<double, 8> c;
  AffineRanges r;
  bool whole_y;
};

// Draws a cell whose path ranges lie in the unit square. n selects special y ranges: n % 6 of 0
// runs y from exactly 0 to 1, 1 starts it at 0, and 2 ends it at 1; other values keep the drawn
// ranges.
RandomCell random_cell(Inputs& in, int n) {
  RandomCell rc{};
  for (auto& v : rc.c) v = in.index(5) == 0 ? 0.0 : in.scaled(8, true) * 2.0;
  auto range = [&](double& lo, double& hi) {
    lo = in.uniform(0, 1);
    hi = in.index(2) == 0 ? lo : std::min(1.0, lo + in.scaled(40, false) * 1e-3);
  };
  range(rc.r.x0, rc.r.x1);
  range(rc.r.xe0, rc.r.xe1);
  range(rc.r.y0, rc.r.y1);
  range(rc.r.ye0, rc.r.ye1);
  // An end range wholly below the start range would be refused, so the two are exchanged: start
  // [0.6, 0.7] with end [0.2, 0.3] becomes start [0.2, 0.3] with end [0.6, 0.7]. Ranges that
  // merely overlap are left alone.
  if (rc.r.ye1 < rc.r.y0) std::swap(rc.r.y0, rc.r.ye0), std::swap(rc.r.y1, rc.r.ye1);
  if (rc.r.ye1 < rc.r.y0) rc.r.ye1 = rc.r.y0;
  rc.whole_y = n % 6 == 0;
  if (rc.whole_y) rc.r.y0 = rc.r.y1 = 0.0, rc.r.ye0 = rc.r.ye1 = 1.0;
  if (n % 6 == 1) rc.r.y0 = rc.r.y1 = 0.0;
  if (n % 6 == 2) rc.r.ye0 = rc.r.ye1 = 1.0;
  return rc;
}

TEST(AffineMoments, FixedCases) {
  const AffineRule& rule = AffineRule::build();
  const std::array<double, 8> one = {1, 0, 0, 0, 0, 0, 0, 0};
  for (const double x : {0.0, 0.3, 1.0}) {
    // With p = 1 and y from 0 to 1 each moment is the integral of B_k over [0, 1], 1/8 for every
    // k, whatever x does.
    const auto m = AffineMoments::cell(rule, one, {x, x, x, x, 0, 0, 1, 1}, false);
    ASSERT_TRUE(m.certified);
    for (const auto& v : m.moments) EXPECT_TRUE(contains(v, Big(1.0) / Big(8.0)));
  }
  // Ly = 0: the moments are zero up to the outward step of the length.
  const auto flat = AffineMoments::cell(rule, one, {0.2, 0.2, 0.7, 0.7, 0.5, 0.5, 0.5, 0.5}, false);
  ASSERT_TRUE(flat.certified);
  for (const auto& v : flat.moments) EXPECT_TRUE(contains(v, Big(0.0)) && v.upper - v.lower < 1e-300);
  // Three refusals follow: a non-finite coefficient, an x start range reaching below 0, and a y
  // range that ends wholly below its start.
  std::array<double, 8> inf = one;
  inf[7] = kInf;
  EXPECT_FALSE(AffineMoments::cell(rule, inf, {0, 0, 1, 1, 0, 0, 1, 1}, false).certified);
  EXPECT_FALSE(AffineMoments::cell(rule, one, {-0.1, 0, 1, 1, 0, 0, 1, 1}, false).certified);
  EXPECT_FALSE(AffineMoments::cell(rule, one, {0, 0, 1, 1, 0.7, 0.7, 0.5, 0.5}, false).certified);
}

TEST(AffineMoments, EncloseTheExactMomentsOnRandomCells) {
  const AffineRule& rule = AffineRule::build();
  Inputs in(0xaf01);
  for (int n = 0; n < 100000; ++n) {
    const RandomCell rc = random_cell(in, n);
    const auto m = AffineMoments::cell(rule, rc.c, rc.r, false);
    ASSERT_TRUE(m.certified) << n;
    auto pick = [&](double lo, double hi) { return Big(lo) + (Big(hi) - Big(lo)) * Big(in.uniform(0, 1)); };
    const Big x0 = pick(rc.r.x0, rc.r.x1), xe = pick(rc.r.xe0, rc.r.xe1);
    Big y0 = pick(rc.r.y0, rc.r.y1), ye = pick(rc.r.ye0, rc.r.ye1);
    // Overlapping y ranges can draw the end below the start. Raising it to y0 gives zero length
    // and zero reference moments.
    if (ye < y0) ye = y0;
    const auto exact = affine_exact(rc.c, x0, xe - x0, y0, ye - y0);
    double scale = 0;
    for (double v : rc.c) scale += std::fabs(v);
    const double spread = std::max({rc.r.x1 - rc.r.x0, rc.r.xe1 - rc.r.xe0, rc.r.y1 - rc.r.y0, rc.r.ye1 - rc.r.ye0});
    for (std::size_t k = 0; k < 8; ++k) {
      ASSERT_TRUE(contains(m.moments[k], exact[k])) << n << " k " << k;
      // The width must shrink with the ranges: for point ranges spread is 0 and only 1e-13 of the
      // coefficient sum is allowed.
      ASSERT_LE(m.moments[k].upper - m.moments[k].lower, scale * (1e-13 + 200 * spread)) << n << " k " << k;
    }
  }
}

TEST(AffineMoments, FastProjectionEnclosesTheExactMoments) {
  Inputs in(0xaf03);
  for (int n = 0; n < 100000; ++n) {
    const RandomCell rc = random_cell(in, n);
    const double err = n % 3 == 0 ? in.scaled(40, false) : 0.0;
    const auto m = AffineMoments::project_fast(rc.c, {-err, err}, rc.r);
    ASSERT_TRUE(m.certified) << n;
    auto pick = [&](double lo, double hi) { return Big(lo) + (Big(hi) - Big(lo)) * Big(in.uniform(0, 1)); };
    const Big x0 = pick(rc.r.x0, rc.r.x1), xe = pick(rc.r.xe0, rc.r.xe1);
    Big y0 = pick(rc.r.y0, rc.r.y1), ye = pick(rc.r.ye0, rc.r.ye1);
    if (ye < y0) ye = y0;
    auto c = rc.c;
    // Shifting c[0] moves p by the same amount everywhere, so up to rounding the true polynomial
    // sits at an edge of the error interval, the hardest place to enclose.
    c[0] = c[0] + (n % 2 == 0 ? err : -err);  // a polynomial within the stated error
    const auto exact = affine_exact(c, x0, xe - x0, y0, ye - y0);
    double scale = 0;
    for (std::size_t j = 0; j < 8; ++j) scale += (1.0 + static_cast<double>(j)) * std::fabs(rc.c[j]);
    const double spread = std::max({rc.r.x1 - rc.r.x0, rc.r.xe1 - rc.r.xe0, rc.r.y1 - rc.r.y0, rc.r.ye1 - rc.r.ye0});
    for (std::size_t k = 0; k < 8; ++k) {
      ASSERT_TRUE(contains(m.moments[k], exact[k])) << n << " k " << k;
      ASSERT_LE(m.moments[k].upper - m.moments[k].lower, scale * (1e-12 + 40 * spread) + 4 * err) << n;
    }
  }
  // A zero polynomial with zero error must give exactly [0, 0] even with uncertain x ends, with no
  // rounding allowance left in.
  const std::array<double, 8> zero{};
  const auto z = AffineMoments::project_fast(zero, {0, 0}, {0.1, 0.2, 0.3, 0.4, 0, 0, 1, 1});
  ASSERT_TRUE(z.certified);
  for (const auto& v : z.moments) EXPECT_EQ(v, (RealInterval{0, 0}));
  EXPECT_FALSE(AffineMoments::project_fast(zero, {0, kInf}, {0, 0, 1, 1, 0, 0, 1, 1}).certified);
  // The y ranges overlap here, but the end's centre 0.525 lies below the start's 0.65, and the
  // call must refuse.
  EXPECT_FALSE(AffineMoments::project_fast(zero, {0, 0}, {0, 0, 1, 1, 0.6, 0.7, 0.4, 0.65}).certified);
}

enum class Variant { Scalar, Avx2 };

class AffineVariants : public ::testing::TestWithParam<Variant> {
 protected:
  void SetUp() override {
    if (GetParam() == Variant::Avx2 && !packed::vector_available()) GTEST_SKIP() << "no AVX2 here";
  }
};

// The four-lane form keeps the scalar accumulation order: the same bits.
TEST_P(AffineVariants, GiveTheScalarBits) {
  const AffineRule& rule = AffineRule::build();
  Inputs in(0xaf02);
  const bool vector = GetParam() == Variant::Avx2;
  for (int n = 0; n < 20000; ++n) {
    RandomCell rc = random_cell(in, n);
    if (n % 7 == 0) rc.c[3] = 1e300;  // overflowing blocks take the scalar kernel
    const auto a = AffineMoments::cell(rule, rc.c, rc.r, false);
    const auto b = AffineMoments::cell(rule, rc.c, rc.r, vector);
    // Uncertified results are compared too, so both forms must agree on what they leave in moments
    // when they refuse.
    ASSERT_EQ(a.certified, b.certified) << n;
    for (std::size_t k = 0; k < 8; ++k) {
      ASSERT_EQ(std::bit_cast<std::uint64_t>(a.moments[k].lower), std::bit_cast<std::uint64_t>(b.moments[k].lower));
      ASSERT_EQ(std::bit_cast<std::uint64_t>(a.moments[k].upper), std::bit_cast<std::uint64_t>(b.moments[k].upper));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllVariants, AffineVariants, ::testing::Values(Variant::Scalar, Variant::Avx2),
                         [](const auto& variant) { return variant.param == Variant::Scalar ? "Scalar" : "Avx2"; });

TEST(AffineHelpers, SmallForms) {
  const auto m = bernstein::power_moment_table();
  std::array<RealInterval, 8> a{};
  a[0] = {1, 1};
  EXPECT_TRUE(contains(affine::row_product(a, m, 2), Big(1.0) / Big(8.0)));
  EXPECT_DEATH((void)affine::row_product(a, m, 8), "out of range");
  EXPECT_EQ(affine::midpoint_of({0, 0}, {-0.0, 0}), (RealInterval{0, 0}));
  EXPECT_TRUE(contains(affine::midpoint_of({1, 1}, {2, 2}), Big(1.5)));
  // Unclamped this would be 35 * 0.25 * 0.5 = 4.375.
  EXPECT_EQ(affine::reflected_node(35, {0.25, 0.25}, {0.5, 0.5}).upper, 1.0);  // clamped
  EXPECT_TRUE(contains(affine::gauss_node_map({0.25, 0.25}, {0.5, 0.5}, {0.5, 0.5}), Big(0.5)));
  EXPECT_TRUE(contains(affine::complement_map({0.25, 0.25}), Big(0.75)));
  std::array<RealInterval, 8> acc{}, u{}, v{};
  for (std::size_t j = 0; j < 8; ++j) u[j] = {0.5, 0.5}, v[j] = {2, 2};
  // Starting at 4 touches only entries 4..7: acc[3] stays zero and acc[5] gets 21 * (0.5 * 2) =
  // 21.
  affine::cauchy_block({1, 1}, {1, 7, 21, 35, 35, 21, 7, 1}, u, v, acc, 4);
  EXPECT_EQ(acc[3], (RealInterval{0, 0}));
  EXPECT_TRUE(contains(acc[5], Big(21.0)));
}

TEST(FrameGrid, ForwardsWithIndexChecks) {
  std::vector<double> s(16);
  for (std::size_t j = 0; j < 16; ++j) s[j] = std::sin(6.283185307179586 * static_cast<double>(j) / 16.0);
  FrameGrid grid;
  grid.frames.push_back(PeriodicTable::prepare(s, 16));
  EXPECT_TRUE(FrameGrid::frame_at(grid, 0, 3));
  const RealInterval hull = FrameGrid::hull_of_frame(grid, 0);
  // Samples 4 and 12 are the sine's peak and trough, so the hull must reach 1 and -1.
  EXPECT_LE(hull.lower, -1.0);
  EXPECT_GE(hull.upper, 1.0);
  const RealInterval fallback{-7, 7};
  EXPECT_EQ(FrameGrid::enclose_frame(grid, 0, 0.0, 0.9, fallback), fallback);  // too wide for an enclosure
  EXPECT_TRUE(contains(FrameGrid::enclose_frame(grid, 0, 0.25, 0.25, fallback), Big(1.0)));
  EXPECT_DEATH((void)FrameGrid::hull_of_frame(grid, 1), "frame 1 of a grid of 1");
}

}  // namespace
}  // namespace qz::dsp
