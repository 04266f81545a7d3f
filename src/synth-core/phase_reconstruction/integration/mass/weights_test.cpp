// Bernstein mass weights enclose the exact integrals (GNU MPFR) and stay
// within [0, 1/8].
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "dsp-core/testing/mpfr_reference.hpp"
#include "synth-core/phase_reconstruction/integration/mass/weights.hpp"

namespace qz::synth {
namespace {

using dsp::RealInterval;
using dsp::testing::Big;
using dsp::testing::contains;

Big power(const Big& x, int n) {
  Big r(1.0);
  for (int i = 0; i < n; ++i) r *= x;
  return r;
}

// After step i, r is the binomial of n - k + i over i, a whole number, so each division is exact
// for these small arguments: choose(7, 3) runs 5, 15, 35.
double choose(int n, int k) {
  double r = 1;
  for (int i = 1; i <= k; ++i) r = r * (n - k + i) / i;
  return r;
}

// C(7, k) times the integral of t^k (1 - t)^(7 - k) over [a, b], from the
// expansion of (1 - t)^(7 - k); exact to MPFR's precision.
Big exact_mass(int k, double a, double b) {
  Big sum(0.0);
  for (int j = 0; j <= 7 - k; ++j) {
    // Term j carries t^(k + j), whose integral has the power k + j + 1. For k = 7 only j = 0
    // remains, giving (b^8 - a^8) / 8.
    const int e = k + j + 1;
    Big term = Big(choose(7 - k, j)) * (power(Big(b), e) - power(Big(a), e)) / Big(static_cast<double>(e));
    sum += j % 2 ? -term : term;
  }
  return Big(choose(7, k)) * sum;
}

TEST(MassWeights, EncloseTheExactIntegralsWithinAnEighth) {
  // The panels touch either end of the step, neither end, or almost nothing; the start at 1e-300
  // has a square that underflows in double arithmetic.
  const std::vector<std::pair<double, double>> panels = {{0.0, 0.5},
                                                         {0.5, 1.0},
                                                         {0.1, 0.2},
                                                         {0.0, 1e-9},
                                                         {0.999, 1.0},
                                                         {0.3, 0.7000000000000001},
                                                         {1.0 / 3.0, 2.0 / 3.0},
                                                         {0.0, 0.75},
                                                         {0.25, 1.0},
                                                         {1e-300, 0.5}};
  for (const auto& [a, b] : panels) {
    const MassWeights m = mass_weights::of_interval(a, b);
    for (int k = 0; k < 8; ++k) {
      const RealInterval w = m.weights[static_cast<std::size_t>(k)];
      // Containment alone would be met by [0, 0.125] for every weight; the width limit further
      // down rules out such an answer.
      EXPECT_TRUE(contains(w, exact_mass(k, a, b)))
          << a << ".." << b << " k " << k << ": [" << w.lower << ", " << w.upper << "]";
      EXPECT_GE(w.lower, 0.0);
      EXPECT_LE(w.upper, 0.125);
      // Tight: a few hundred ulps of the mass at most.
      EXPECT_LE(w.upper - w.lower, 1e-13 * std::max(w.upper, 1e-300) + 1e-300) << a << ".." << b << " k " << k;
    }
  }
}

TEST(MassWeights, ExactCasesMirrorsAndHalves) {
  // An empty panel and the full step return before any interval arithmetic, so exact equality can
  // be asked for rather than an enclosure.
  for (const RealInterval& w : mass_weights::of_interval(0.25, 0.25).weights) EXPECT_EQ(w, (RealInterval{0.0, 0.0}));
  for (const RealInterval& w : mass_weights::of_interval(0.0, 1.0).weights) EXPECT_EQ(w, (RealInterval{0.125, 0.125}));
  const MassWeights low = mass_weights::of_interval(0.0, 0.5);
  const MassWeights high = mass_weights::of_interval(0.5, 1.0);
  // The exact masses are (1 - 2^-8) / 8 = 0.12451 for k = 0 and 2^-8 / 8 = 0.000488 for k = 7.
  EXPECT_NEAR(low.weights[0].lower, 0.1245, 1e-4);
  EXPECT_NEAR(low.weights[7].upper, 0.00049, 1e-5);
  RealInterval total{0.0, 0.0};
  for (int k = 0; k < 8; ++k) {
    // [0.5, 1] mirrors [0, 0.5]: the enclosures of k and 7 - k overlap.
    const auto i = static_cast<std::size_t>(k);
    EXPECT_LE(high.weights[i].lower, low.weights[7 - i].upper) << k;
    EXPECT_LE(low.weights[7 - i].lower, high.weights[i].upper) << k;
    // The two halves make up the whole step, over which each basis polynomial integrates to 1/8,
    // so each sum must enclose 0.125.
    const RealInterval both = dsp::interval::add(low.weights[i], high.weights[i]);
    EXPECT_LE(both.lower, 0.125) << k;
    EXPECT_GE(both.upper, 0.125) << k;
    total = dsp::interval::add(total, low.weights[i]);
  }
  // The eight polynomials add up to 1 everywhere, so their masses over [0, 0.5] add up to the
  // panel's width.
  EXPECT_LE(total.lower, 0.5);
  EXPECT_GE(total.upper, 0.5);
}

TEST(MassWeights, NotANumberEndsStayClampedIntoAnEighth) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Two NaN ends are not taken for an empty panel, because NaN never equals itself; the pair runs
  // through the full computation like the others.
  for (const auto& [a, b] : std::vector<std::pair<double, double>>{{nan, 0.5}, {0.25, nan}, {nan, nan}}) {
    for (const RealInterval& w : mass_weights::of_interval(a, b).weights) {
      EXPECT_TRUE(std::isfinite(w.lower) && std::isfinite(w.upper));
      EXPECT_GE(w.lower, 0.0);
      EXPECT_LE(w.upper, 0.125);
    }
  }
}

}  // namespace
}  // namespace qz::synth
