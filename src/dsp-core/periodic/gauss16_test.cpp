/*
 * Checks three layers of rigorous interval code against known values: the 16-point Gauss rule, the
 * degree-7 Bernstein basis, and the row accumulation built on them. The quadrature and basis tests
 * ask whether a returned bracket contains a value computed independently. The row tests instead
 * demand identical bits from the scalar and vector routes, so they start both from copies of one
 * accumulator. Inputs for them come from a seeded generator, which makes a failing seed
 * reproducible.
 */
#include "dsp-core/periodic/gauss16.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "base/seeded_draws.hpp"
#include "platform/cpu/cpu.hpp"

namespace qz::dsp {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Each stored bracket is one floating-point step wide. Weights mirror exactly around the middle,
// but nodes are compared with a tolerance because 1.0 - node rounds. Strictly increasing, disjoint
// node brackets rule out a swapped or repeated entry.
TEST(Gauss16, StoredRuleIsTightAndSymmetric) {
  for (std::size_t i = 0; i < 16; ++i) {
    const auto& e = gauss16::kRule[i];
    EXPECT_EQ(e.node.upper, interval::step_up(e.node.lower)) << i;
    EXPECT_EQ(e.weight.upper, interval::step_up(e.weight.lower)) << i;
    EXPECT_EQ(e.weight.lower, gauss16::kRule[15 - i].weight.lower) << i;
    EXPECT_NEAR(e.node.lower, 1.0 - gauss16::kRule[15 - i].node.lower, 1e-15) << i;
    if (i > 0) {
      EXPECT_LT(gauss16::kRule[i - 1].node.upper, e.node.lower);
    }
  }
  EXPECT_EQ(gauss16::kRule[7].node.lower, 0.45249374508118123);
  EXPECT_EQ(gauss16::kRule[0].weight.upper, 0.013576229705877048);
}

TEST(Gauss16, NodeWeightsMapTheRule) {
  // Refused inputs: an empty range, an index past 15, and a range leaving [0, 1] at either end.
  EXPECT_FALSE(gauss16::node_weight(0, 0.5, 0.5));
  EXPECT_FALSE(gauss16::node_weight(16, 0.0, 1.0));
  EXPECT_FALSE(gauss16::node_weight(0, 0.0, 1.5));
  EXPECT_FALSE(gauss16::node_weight(0, -0.1, 1.0));
  // The weights of a rule on [0, 1] add up to 1, so the accumulated bracket must straddle 1.
  RealInterval sum{0, 0};
  for (std::size_t i = 0; i < 16; ++i) {
    const auto g = gauss16::node_weight(i, 0.0, 1.0);
    ASSERT_TRUE(g);
    EXPECT_LE(g->node.lower, gauss16::kRule[i].node.lower);
    EXPECT_GE(g->node.upper, gauss16::kRule[i].node.upper);
    EXPECT_LT(g->node.upper - g->node.lower, 1e-15);
    EXPECT_LE(g->weight.lower, gauss16::kRule[i].weight.lower);
    sum = interval::add(sum, g->weight);
  }
  EXPECT_LE(sum.lower, 1.0);
  EXPECT_GE(sum.upper, 1.0);
  // Integrates t^5 over [0.25, 0.75] exactly enough to enclose the value.
  RealInterval integral{0, 0};
  // A 16-point Gauss rule is exact through degree 31, so t^5 leaves only rounding to enclose. The
  // value is (0.177978515625 - 0.000244140625) / 6, about 0.0296224.
  for (std::size_t i = 0; i < 16; ++i) {
    const auto g = gauss16::node_weight(i, 0.25, 0.75);
    ASSERT_TRUE(g);
    EXPECT_GE(g->node.lower, 0.25);
    RealInterval p{1, 1};
    for (int k = 0; k < 5; ++k) p = interval::mul(p, g->node);
    integral = interval::add(integral, interval::mul(g->weight, p));
  }
  const double exact = (std::pow(0.75, 6) - std::pow(0.25, 6)) / 6;
  EXPECT_LE(integral.lower, exact);
  EXPECT_GE(integral.upper, exact);
}

TEST(Gauss16, BasisAtTheEnds) {
  const auto at0 = gauss16::basis_at_node(0, 0);
  ASSERT_TRUE(at0);
  // The bracket may fall slightly short of 1 but must not pass it, since no basis value exceeds 1.
  EXPECT_EQ((*at0)[0], (RealInterval{0.9999999999999982, 1.0}));
  for (std::size_t i = 1; i < 8; ++i) EXPECT_EQ((*at0)[i], (RealInterval{0, 0}));
  const auto at1 = gauss16::basis_at_node(1, 1);
  ASSERT_TRUE(at1);
  EXPECT_EQ((*at1)[7], (RealInterval{0.999999999999999, 1.0}));
  // At the right end the vanishing entries may keep a tiny positive upper end, whereas at 0 they
  // must be exactly zero.
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ((*at1)[i].lower, 0.0);
    EXPECT_GT((*at1)[i].upper, 0.0);
    EXPECT_LT((*at1)[i].upper, 1e-300);
  }
  EXPECT_FALSE(gauss16::basis_at_node(-0.1, 0.5));
  const auto mid = gauss16::basis_at_node(0.3, 0.3);
  ASSERT_TRUE(mid);
  for (std::size_t i = 0; i < 8; ++i) {
    const double exact = gauss16::kBinomial7[i] * std::pow(0.3, i) * std::pow(0.7, 7 - static_cast<double>(i));
    EXPECT_LE((*mid)[i].lower, exact);
    EXPECT_GE((*mid)[i].upper, exact);
  }
}

TEST(Bernstein, BasisTaylorCoefficients) {
  EXPECT_FALSE(bernstein::basis_enclosure(8, 0, 1));
  const auto b0 = bernstein::basis_enclosure(0, 0, 0);
  ASSERT_TRUE(b0);
  // B_0(t) = (1 - t)^7, whose expansion around 0 has these alternating binomials as coefficients.
  const double want[8] = {1, -7, 21, -35, 35, -21, 7, -1};
  for (std::size_t k = 0; k < 8; ++k) {
    EXPECT_LE((*b0)[k].lower, want[k]) << k;
    EXPECT_GE((*b0)[k].upper, want[k]) << k;
  }
  // A degree-7 polynomial has no eighth-order term, so this slot must be exactly zero, not merely
  // a narrow bracket.
  EXPECT_EQ((*b0)[8], (RealInterval{0, 0}));
  // B_3 re-centred at t = 0.4: q_0 encloses B_3(0.4).
  const auto b3 = bernstein::basis_enclosure(3, 0.4, 0.4);
  ASSERT_TRUE(b3);
  // 35 * 0.064 * 0.1296 = 0.290304.
  const double v = 35 * std::pow(0.4, 3) * std::pow(0.6, 4);
  EXPECT_LE((*b3)[0].lower, v);
  EXPECT_GE((*b3)[0].upper, v);
}

struct Rows {
  gauss_rows::Row x, y, acc;
  std::array<double, 8> c = gauss16::kBinomial7;
  RealInterval w;
};

// The same start value gives the same rows: braced initialisers evaluate left to right, so the
// draws have a fixed order.
Rows random_rows(std::uint64_t start) {
  base::SeededDraws draws(start);
  auto next = [&] { return draws.unit(); };
  Rows r;
  for (std::size_t k = 0; k < 8; ++k) {
    const double a = next(), b = next() - 0.5;
    r.x[k] = {std::min(a, b), std::max(a, b)};
    const double c = next();
    r.y[k] = {c, c + next() * 1e-3};
    // Zero accumulators exercise the branch that takes the addend unwidened. With start 42 these
    // are k = 0, 3 and 6.
    r.acc[k] = (start + k) % 3 == 0 ? RealInterval{0, 0} : RealInterval{-next(), next()};
  }
  // The periods 5, 7 and 11 plant zero factors in x, c and w, separately and together; seed 385
  // hits all three.
  if (start % 5 == 0) r.x[2] = {0, 0};
  if (start % 7 == 0) r.c[6] = 0;
  r.w = start % 11 == 0 ? RealInterval{0, 0} : RealInterval{next() * 0.1, 0.1 + next() * 0.1};
  return r;
}

// Comparing patterns tells 0.0 from -0.0 and lets identical NaNs match, neither of which == on
// doubles does.
std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

void expect_same(const gauss_rows::Row& a, const gauss_rows::Row& b) {
  for (std::size_t k = 0; k < 8; ++k) {
    EXPECT_EQ(bits(a[k].lower), bits(b[k].lower)) << k;
    EXPECT_EQ(bits(a[k].upper), bits(b[k].upper)) << k;
  }
}

TEST(GaussRows, Avx2StoresTheScalarBits) {
  if (!cpu::features().avx2) GTEST_SKIP() << "no AVX2 on this machine";
  for (std::uint64_t seed = 1; seed <= 500; ++seed) {
    Rows r = random_rows(seed);
    gauss_rows::Row scalar = r.acc, vector = r.acc;
    // The scalar routine handles four entries per call, starting at the last argument, so two
    // calls cover a row.
    gauss_rows::accumulate_scalar(r.w, r.x, r.y, r.c, scalar, 0);
    gauss_rows::accumulate_scalar(r.w, r.x, r.y, r.c, scalar, 4);
    gauss_rows::accumulate_avx2(r.w, r.x, r.y, r.c, vector);
    expect_same(vector, scalar);
  }
}

TEST(GaussRows, NonFiniteBlocksFallBackToScalar) {
  Rows r = random_rows(42);
  // Seed 42 is a multiple of 7, so random_rows cleared c[6]; restoring c and fixing w keeps zero
  // factors out of both.
  r.w = {0.25, 0.5};
  r.c = gauss16::kBinomial7;
  // Entry 5 lies in the second block of four, so entry 1 in the first block must still come out
  // finite.
  r.x[5].upper = kInf;
  gauss_rows::Row scalar = r.acc, dispatched = r.acc;
  gauss_rows::accumulate_scalar(r.w, r.x, r.y, r.c, scalar, 0);
  gauss_rows::accumulate_scalar(r.w, r.x, r.y, r.c, scalar, 4);
  gauss_rows::accumulate(r.w, r.x, r.y, r.c, dispatched);
  expect_same(dispatched, scalar);
  EXPECT_FALSE(interval::is_finite(dispatched[5])) << dispatched[5].lower << " " << dispatched[5].upper << " x "
                                                   << r.x[5].lower << " y " << r.y[2].lower << " w " << r.w.lower;
  EXPECT_TRUE(interval::is_finite(dispatched[1]));
  // A huge product overflows inside the vector path: the block is redone.
  Rows big = random_rows(43);
  // x[1] is paired with y[6], because the indices add up to 7. Both inputs are finite, but 1e200 *
  // 1e200 exceeds the double range.
  big.x[1] = {1e200, 1e200};
  big.y[6] = {1e200, 1e200};
  gauss_rows::Row s2 = big.acc, d2 = big.acc;
  gauss_rows::accumulate_scalar(big.w, big.x, big.y, big.c, s2, 0);
  gauss_rows::accumulate_scalar(big.w, big.x, big.y, big.c, s2, 4);
  gauss_rows::accumulate(big.w, big.x, big.y, big.c, d2);
  expect_same(d2, s2);
}

}  // namespace
}  // namespace qz::dsp
