/*
 * Tests the weight table, the sine table, the fast read and the interval read against
 * high-precision references. Two reference routines supply Lagrange weights: a direct product for
 * one node, and a faster form for all twenty, which falls back to the first when t is a node. The
 * random test at the end draws a point inside each span and requires the enclosure to contain the
 * exact value and derivative there without being too wide.
 */
#include "dsp-core/reconstruction/interpolation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "dsp-core/testing/mpfr_reference.hpp"

// References: the 20-point Lagrange weights and their derivatives, and the
// interpolants they make, exactly in GNU MPFR (192 bits); the sine table's
// samples against MPFR's sin of the same binary64 angles.

namespace qz::dsp {
namespace {

using testing::Big;
using testing::contains;
using testing::Inputs;

// L_i(t) and L_i'(t) over the nodes -9..10.
std::pair<Big, Big> lagrange_exact(std::size_t i, const Big& t) {
  const double xi = static_cast<double>(i) - 9.0;
  Big w(1.0), d(0.0);
  for (int k = -9; k <= 10; ++k) {
    if (k == xi) continue;
    const Big den(xi - k);
    const Big f = (t - Big(static_cast<double>(k))) / den;
    // d must be updated before w, because the product rule uses the product as it stood without
    // the new factor.
    d = d * f + w / den;
    w = w * f;
  }
  return {w, d};
}

// All twenty weights and derivatives at once (barycentric form; the direct
// products at a node itself).
void lagrange_all(const Big& t, std::array<Big, 20>& w, std::array<Big, 20>& d) {
  // The reciprocal products of node differences do not depend on t, so they are computed once and
  // kept for all later calls.
  static const std::array<Big, 20> barycentric = [] {
    std::array<Big, 20> b;
    for (std::size_t i = 0; i < 20; ++i) {
      Big p(1.0);
      for (int k = -9; k <= 10; ++k) {
        if (k != static_cast<int>(i) - 9) p *= Big(static_cast<double>(static_cast<int>(i) - 9 - k));
      }
      b[i] = Big(1.0) / p;
    }
    return b;
  }();
  std::array<Big, 20> inv;
  Big ell(1.0), sum(0.0);
  for (std::size_t k = 0; k < 20; ++k) {
    const Big diff = t - Big(static_cast<double>(k) - 9.0);
    // On a node the difference is zero and has no reciprocal, so the direct products take over for
    // all twenty entries.
    if (mpfr_zero_p(diff.get())) {
      for (std::size_t i = 0; i < 20; ++i) std::tie(w[i], d[i]) = lagrange_exact(i, t);
      return;
    }
    ell *= diff;
    inv[k] = Big(1.0) / diff;
    sum += inv[k];
  }
  for (std::size_t i = 0; i < 20; ++i) {
    // ell is the product of all differences; multiplying by inv[i] removes node i's own factor,
    // which leaves the Lagrange numerator.
    w[i] = ell * barycentric[i] * inv[i];
    // The logarithmic derivative of weight i is the sum of 1 / (t - x_k) over the other nodes, so
    // node i's own term is taken out of the full sum.
    d[i] = w[i] * (sum - inv[i]);
  }
}

TEST(CardinalWeights, TableMatchesTheExactWeights) {
  const auto table = interpolation::weight_table();
  for (std::size_t j = 0; j < 32; ++j) {
    Big sum(0.0);
    for (std::size_t i = 0; i < 20; ++i) {
      const double w = table.weights[i][j];
      const Big exact = lagrange_exact(i, Big(static_cast<double>(j + 1)) / Big(32.0)).first;
      // The bound is absolute for weights below 1 and relative above that.
      EXPECT_LT(testing::abs(Big(w) - exact).to_double(), 1e-14 * std::max(1.0, std::fabs(w))) << i << " " << j;
      sum += Big(w);
    }
    EXPECT_LT(testing::abs(sum - Big(1.0)).to_double(), 1e-13) << j;
  }
  // Column 31 is t = 1, which is node i = 10, so the weights there must be exact and not merely
  // close.
  for (std::size_t i = 0; i < 20; ++i) EXPECT_EQ(table.weights[i][31], i == 10 ? 1.0 : 0.0) << i;
}

TEST(SineCubicTable, EntriesFollowTheSamples) {
  const auto t = SineCubicTable::make();
  EXPECT_EQ(t.coefficients[0][0], 0.0);
  // Entry 256 is a quarter turn, where the sine is 1.
  EXPECT_NEAR(t.coefficients[256][0], 1.0, 1e-16);
  const auto y = [](long m) {
    const double angle = static_cast<double>(((m % 1024) + 1024) % 1024) * 0.0009765625 * 6.283185307179586;
    return testing::sin(Big(angle));
  };
  for (long i = 0; i < 1024; ++i) {
    const auto& c = t.coefficients[static_cast<std::size_t>(i)];
    EXPECT_LE(testing::abs(Big(c[0]) - y(i)).to_double(), 1.2e-16) << i;
    // The cubic through the four samples, at the fraction 1: the next sample.
    const double at_one = c[0] + c[1] + c[2] + c[3];
    EXPECT_LT(testing::abs(Big(at_one) - y(i + 1)).to_double(), 1e-15) << i;
  }
  // Entry 1023 wraps its next sample to sin(0).
  const auto& last = t.coefficients[1023];
  EXPECT_LT(std::fabs(last[0] + last[1] + last[2] + last[3]), 1e-15);
}

TEST(CardinalReads, FastReadRules) {
  const auto table = interpolation::weight_table();
  std::array<double, 60> samples{};
  // The three components exercise the three branches of the fast read: a ramp, a constant and a
  // general weighted sum.
  for (std::size_t i = 0; i < 20; ++i) {
    samples[i * 3 + 0] = 0.0;
    samples[i * 3 + 1] = 3.0;
    samples[i * 3 + 2] = std::sin(0.3 * static_cast<double>(i));
  }
  std::array<double, 96> out{};
  interpolation::all_component_weights(table, samples, true, 32.0, out);
  for (std::size_t k = 0; k < 32; ++k) {
    // With slope 32 and base 0 the ramp gives (k + 1) / 32 * 32 = k + 1, which is exact in
    // binary64.
    EXPECT_EQ(out[k], static_cast<double>(k + 1));
    EXPECT_EQ(out[32 + k], 3.0);
    Big exact(0.0);
    for (std::size_t i = 0; i < 20; ++i) {
      exact += Big(samples[i * 3 + 2]) * lagrange_exact(i, Big(static_cast<double>(k + 1)) / Big(32.0)).first;
    }
    EXPECT_LT(testing::abs(Big(out[64 + k]) - exact).to_double(), 1e-13);
  }
}

TEST(CardinalReads, SpanValidityAndConstants) {
  CardinalSpan span;
  for (std::size_t i = 0; i < 20; ++i) {
    for (std::size_t c = 0; c < 5; ++c) span.samples[i * 5 + c] = 3.0;
  }
  // The refused ranges are a reversed one, one that ends above 1 and one with a NaN bound.
  EXPECT_FALSE(interpolation::weights_for_span(span, 0.5, 0.25).valid);
  EXPECT_FALSE(interpolation::weights_for_span(span, 0.0, 1.5).valid);
  EXPECT_FALSE(interpolation::weights_for_span(span, std::nan(""), 0.5).valid);
  const auto r = interpolation::weights_for_span(span, -0.0, 0.0);
  ASSERT_TRUE(r.valid);
  // Slots 5 to 7 are the values of components 4, 2 and 3, and slots 1 to 3 their derivatives.
  // Constants skip the interval sums, so the intervals have zero width and compare exactly. The
  // phase slots 0 and 4 are left out because they involve a division.
  for (const std::size_t k : {5u, 6u, 7u}) EXPECT_EQ(r.enclosure.values[k], (RealInterval{3, 3}));
  for (const std::size_t k : {1u, 2u, 3u}) EXPECT_EQ(r.enclosure.values[k], (RealInterval{0, 0}));
}

TEST(CardinalReads, SpanEnclosesValuesAndDerivatives) {
  Inputs in(0xc201);
  const Big two_pi(6.283185307179586);
  for (int n = 0; n < 100000; ++n) {
    CardinalSpan span;
    span.ramp = n % 3 == 0;
    span.slope = in.uniform(-4, 4);
    span.offset = in.index(32);
    for (std::size_t i = 0; i < 20; ++i) {
      for (std::size_t c = 0; c < 5; ++c) {
        // Rounds with n % 8 == 2 also have n % 4 == 2, which picks component 3 below, so the
        // constant is really examined.
        span.samples[i * 5 + c] = (c == 3 && n % 8 == 2) ? 0.5 : in.uniform(-1, 1);
      }
    }
    const double a = in.uniform(0, 1);
    // Even rounds use a single point, where the enclosure should be very narrow; odd rounds use a
    // short range cut off at 1.
    const double b = n % 2 == 0 ? a : std::min(1.0, a + in.scaled(20, false) * 0.05);
    const auto r = interpolation::weights_for_span(span, a, b);
    ASSERT_TRUE(r.valid);
    // The point is drawn between a and b in exact arithmetic and then mapped to node units as the
    // code under test does.
    const Big t =
        (Big(static_cast<double>(span.offset)) + Big(a) + (Big(b) - Big(a)) * Big(in.uniform(0, 1))) / Big(32.0);
    // One component (or the phase) per case, in turn.
    const std::size_t pick = static_cast<std::size_t>(n) % 4;
    const std::array<std::size_t, 4> first_component = {0, 2, 3, 4};
    // The phase needs components 0 and 1. For the other picks c0 and c1 are equal, and the loop
    // below just computes the same component twice, resetting its sums each time.
    const std::size_t c0 = first_component[pick], c1 = pick == 0 ? 1 : c0;
    std::array<Big, 20> lw, ld;
    lagrange_all(t, lw, ld);
    std::array<Big, 5> v, d;
    for (const std::size_t c : {c0, c1}) {
      v[c] = Big(0.0), d[c] = Big(0.0);
      for (std::size_t i = 0; i < 20; ++i) {
        v[c] += lw[i] * Big(span.samples[i * 5 + c]);
        d[c] += ld[i] * Big(span.samples[i * 5 + c]);
      }
    }
    // The finite-precision weights need not sum to exactly 1, and an enclosure of zero width would
    // miss even a tiny error, so the reference is set directly.
    if (n % 8 == 2 && c0 == 3) v[3] = Big(0.5), d[3] = Big(0.0);  // a constant interpolates exactly
    if (span.ramp && c0 == 0) {
      v[0] = Big(span.samples[9 * 5]) + t * Big(span.slope);
      d[0] = Big(span.slope);
    }
    const auto& e = r.enclosure.values;
    // Output order: derivatives of phase, 4, 2, 3, then the values.
    const std::array<std::size_t, 5> slot = {0, 0, 2, 3, 1};
    const Big exact_d = pick == 0 ? d[0] + d[1] / two_pi : d[c0];
    const Big exact_v = pick == 0 ? v[0] + v[1] / two_pi : v[c0];
    for (const auto& [k, exact] : {std::pair{slot[c0], exact_d}, std::pair{slot[c0] + 4, exact_v}}) {
      ASSERT_TRUE(contains(e[k], exact)) << n << " " << k;
      // The permitted width grows with the span: a single point allows 1e-9, and b - a = 0.01
      // allows about 40.
      ASSERT_LE(e[k].upper - e[k].lower, 1e-9 + 4000 * (b - a)) << n << " " << k;
    }
  }
}

}  // namespace
}  // namespace qz::dsp
