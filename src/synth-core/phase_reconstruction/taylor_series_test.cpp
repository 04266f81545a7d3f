/*
 * Tests of the series kernels against the same computation done on single points in MPFR.
 * Intervals are drawn from generators with fixed seeds, and each result must contain the reference
 * for the lower ends, the upper ends and the midpoints. Width limits keep the kernels from passing
 * with needlessly wide answers. The packed paths are compared for equality with the scalar ones,
 * so the enclosure checks on the scalar results cover them as well. Small hand-made series then
 * fix the treatment of exact zeros and of refused input.
 */
#include "synth-core/phase_reconstruction/taylor_series.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "dsp-core/enclosure/packed.hpp"
#include "dsp-core/testing/mpfr_reference.hpp"
#include "synth-core/phase_reconstruction/prefilter.hpp"

// References: the exact sums and products of sample points of the input
// intervals (their ends and midpoints) in GNU MPFR at 192 bits.

namespace qz::synth {
namespace {

using dsp::RealInterval;
using dsp::testing::Big;
using dsp::testing::contains;
using dsp::testing::Inputs;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Exact zeros are mixed in on request to exercise the skipping branches. Otherwise the width is
// either zero or at most 2^-30, so both points and thin intervals occur.
RealInterval random_interval(Inputs& in, bool zero_sometimes) {
  if (zero_sometimes && in.index(5) == 0) return {0.0, 0.0};
  const double a = in.scaled(6, true);
  const double w = in.index(3) == 0 ? 0.0 : std::ldexp(in.uniform(0.0, 1.0), -30);
  return {a, a + w};
}

// A sample point of each interval: 0 lower, 1 upper, 2 midpoint.
double pick(const RealInterval& x, int which) {
  // Each end is halved before adding, so the sum cannot overflow, and the rounded midpoint still
  // lies within the interval.
  return which == 0 ? x.lower : (which == 1 ? x.upper : 0.5 * x.lower + 0.5 * x.upper);
}

// Plain truncated convolution with no special case for zeros, so it does not share the kernels'
// skipping logic.
std::vector<Big> exact_product(const std::vector<Big>& a, const std::vector<Big>& b, std::size_t n) {
  std::vector<Big> c(n, Big(0.0));
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (std::size_t k = 0; k < b.size() && i + k < n; ++k) c[i + k] = c[i + k] + a[i] * b[k];
  }
  return c;
}

TEST(TaylorSeries, ProductsEncloseTheExactConvolution) {
  Inputs in(62118);
  for (int round = 0; round < 30; ++round) {
    // Lengths reach past 24 and 25, so some rounds also test that surplus input terms are dropped.
    const std::size_t n = 1 + in.index(26), m = 1 + in.index(26);
    std::vector<RealInterval> a(n), b(m);
    for (auto& x : a) x = random_interval(in, true);
    for (auto& x : b) x = random_interval(in, true);
    const Series24 c = taylor::convolve24(a, b);
    const Series25 c25 = taylor::convolve25(a, b);
    // Equality, not mere enclosure, is required: the paths must round the same operations in the
    // same order.
    EXPECT_EQ(taylor::multiply24(false, a, b), c);
    if (dsp::packed::vector_available()) {
      EXPECT_EQ(taylor::multiply24(true, a, b), c);
    }
    for (int which = 0; which < 3; ++which) {
      std::vector<Big> pa, pb;
      for (const auto& x : a) pa.emplace_back(pick(x, which));
      for (const auto& x : b) pb.emplace_back(pick(x, which));
      // One 25-term reference serves both lengths, because truncation does not affect the lower
      // powers.
      const auto exact = exact_product(pa, pb, 25);
      for (std::size_t s = 0; s < 24; ++s) EXPECT_TRUE(contains(c[s], exact[s])) << round << " " << s;
      for (std::size_t s = 0; s < 25; ++s) EXPECT_TRUE(contains(c25[s], exact[s])) << round << " " << s;
    }
    // Width: the spread of the inputs plus a few roundings per term.
    for (std::size_t s = 0; s < 24; ++s) {
      // The width of a product is at most width(a) * |b| + width(b) * |a|, summed here over the
      // terms of slot s. For [1, 1.1] and [2, 2.2] that gives 0.44 against a true width of 0.42.
      // The size term allows for rounding, and 1e-300 keeps the limit above zero when everything
      // vanishes.
      double spread = 0.0, size = 0.0;
      for (std::size_t i = 0; i < n && i <= s; ++i) {
        // b has no coefficient at this index, so the pair adds nothing to the slot.
        if (s - i >= m) continue;
        const double ma = dsp::interval::magnitude(a[i]), mb = dsp::interval::magnitude(b[s - i]);
        spread += (a[i].upper - a[i].lower) * mb + (b[s - i].upper - b[s - i].lower) * ma;
        size += ma * mb;
      }
      EXPECT_LE(c[s].upper - c[s].lower, 1.01 * spread + 1e-14 * size + 1e-300) << round << " " << s;
    }
  }
}

TEST(TaylorSeries, ZeroSeriesAndUnitFactor) {
  // A zero series must give exactly [0, 0] in every slot, not a tiny interval around zero.
  std::vector<RealInterval> zero(10, RealInterval{0.0, 0.0});
  std::vector<RealInterval> b{{0.5, 0.75}, {0.0, 0.0}, {-3.0, -2.0}};
  for (const auto& x : taylor::convolve24(zero, b)) EXPECT_EQ(x, (RealInterval{0.0, 0.0}));
  const std::vector<RealInterval> one{{1.0, 1.0}};
  const Series24 c = taylor::convolve24(one, b);
  EXPECT_EQ(c[0], dsp::interval::mul(one[0], b[0]));
  // Multiplying by one is not the identity: each end still moves one step outward. It moves only
  // one step because a lone contribution is stored without an addition.
  EXPECT_EQ(c[0], (RealInterval{dsp::interval::step_down(0.5), dsp::interval::step_up(0.75)}));
  EXPECT_EQ(c[1], (RealInterval{0.0, 0.0}));
  EXPECT_EQ(c[2], dsp::interval::mul(one[0], b[2]));
  for (std::size_t s = 3; s < 24; ++s) EXPECT_EQ(c[s], (RealInterval{0.0, 0.0}));
}

TEST(TaylorSeries, CompositionEnclosesTheExactPowerSeries) {
  Inputs in(5);
  for (int round = 0; round < 10; ++round) {
    std::vector<RealInterval> g(8), q(4);
    for (auto& x : g) x = random_interval(in, true);
    for (auto& x : q) {
      x = random_interval(in, true);
      // Scaling by a quarter holds down the growth of the powers of q, which go up to the seventh
      // for the eight terms of g.
      x = dsp::interval::mul(x, {0.25, 0.25});
    }
    const Series25 r = taylor::compose25(g, q);
    for (int which = 0; which < 3; ++which) {
      std::vector<Big> pg, pq;
      for (const auto& x : g) pg.emplace_back(pick(x, which));
      for (const auto& x : q) pq.emplace_back(pick(x, which));
      std::vector<Big> acc(25, Big(0.0)), p(25, Big(0.0));
      p[0] = Big(1.0);
      for (std::size_t i = 0; i < g.size(); ++i) {
        // The sum uses p before it is raised, so pass i adds g_i q^i.
        for (std::size_t s = 0; s < 25; ++s) acc[s] = acc[s] + pg[i] * p[s];
        p = exact_product(p, pq, 25);
      }
      for (std::size_t s = 0; s < 25; ++s) EXPECT_TRUE(contains(r[s], acc[s])) << round << " " << s;
    }
  }
  // A one-term g is a constant, so nothing of q may appear in the result: slot 0 takes a single
  // rounded product and the rest stay exactly zero.
  const std::vector<RealInterval> g0{{2.0, 3.0}};
  const std::vector<RealInterval> q{{0.5, 0.5}, {1.0, 1.0}};
  const Series25 r = taylor::compose25(g0, q);
  EXPECT_EQ(r[0], dsp::interval::mul(g0[0], {1.0, 1.0}));
  for (std::size_t s = 1; s < 25; ++s) EXPECT_EQ(r[s], (RealInterval{0.0, 0.0}));
  const std::vector<RealInterval> gz{{0.0, 0.0}};
  EXPECT_EQ(taylor::compose25(gz, q)[0], (RealInterval{0.0, 0.0}));
}

TEST(TaylorSeries, ProjectionAndPowerMoments) {
  Inputs in(11);
  Series24 v{};
  ProjectionMatrix m{};
  for (auto& x : v) x = random_interval(in, true);
  for (auto& row : m) {
    for (auto& x : row) x = random_interval(in, true);
  }
  const auto scalar = taylor::project_rows(false, v, m);
  if (dsp::packed::vector_available()) {
    EXPECT_EQ(taylor::project_rows(true, v, m), scalar);
  }
  for (int which = 0; which < 3; ++which) {
    for (std::size_t k = 0; k < 8; ++k) {
      Big sum = 0.0;
      for (std::size_t i = 0; i < 24; ++i) sum = sum + Big(pick(v[i], which)) * Big(pick(m[k][i], which));
      // Checking the scalar result is enough, since the packed one was required to equal it.
      EXPECT_TRUE(contains(scalar[k], sum)) << k;
    }
  }

  // A negative lower limit makes the powers of x alternate in sign. For a = 0 the value is 1.5 *
  // 0.875 = 1.3125, and for a = 1 it is 1.5 * (0.25 - 0.140625) / 2 = 0.08203125.
  const RealInterval x{-0.375, -0.375}, y{0.5, 0.5}, s{1.5, 1.5};
  const auto pm = taylor::power_moments(x, y, s);
  for (std::size_t a = 0; a < 31; ++a) {
    const long e = static_cast<long>(a + 1);
    const Big exact = Big(1.5) * (dsp::testing::pow_int(Big(0.5), e) - dsp::testing::pow_int(Big(-0.375), e)) /
                      Big(static_cast<double>(a + 1));
    EXPECT_TRUE(contains(pm[a], exact)) << a;
    // The limit halves with each power, as 0.5^(a+1) does, so later entries are held to a similar
    // relative accuracy.
    EXPECT_LE(pm[a].upper - pm[a].lower, 1e-14 * std::ldexp(1.0, -static_cast<int>(a)));
  }
  // Equal limits give a zero integral, but outward rounding may leave a small interval around
  // zero, so only containment is required.
  for (const auto& e : taylor::power_moments(y, y, s)) EXPECT_TRUE(e.lower <= 0.0 && 0.0 <= e.upper);
}

TEST(TaylorSeries, ScaleAndFactorGathering) {
  Series20 b0{}, b1{}, b2{};
  // Six nonzero terms give b0 and b1 degree 5, while b2 has only its cubic term.
  for (std::size_t k = 0; k < 6; ++k) {
    b0[k] = {1.0, 1.0};
    b1[k] = {2.0, 2.0};
  }
  b2[3] = {-1.0, 1.0};
  const auto scaled = taylor::scale20(b1, {0.5, 0.5});
  EXPECT_TRUE(scaled[0].lower <= 1.0 && 1.0 <= scaled[0].upper);
  EXPECT_EQ(scaled[6], (RealInterval{0.0, 0.0}));

  // With no descriptors the result is b0 alone, and the unused slots report degree 0.
  const auto alone = taylor::factor_product(b0, b1, b2, {});
  ASSERT_TRUE(alone.has_value());
  EXPECT_EQ(alone->count, 1u);
  EXPECT_EQ(alone->series[0], b0);
  EXPECT_EQ(alone->degrees, (std::array<std::uint64_t, 3>{5, 0, 0}));

  // Slots follow the order of the descriptors, not of the bases: slot 1 is 2 * b2 with degree 3,
  // and slot 2 is b1 with 0.25 added, so its constant term is about 2.25.
  const std::array<TaylorFactorDescriptor, 2> d{TaylorFactorDescriptor{{2.0, 2.0}, {0.0, 0.0}, 2},
                                                TaylorFactorDescriptor{{1.0, 1.0}, {0.25, 0.25}, 1}};
  const auto two = taylor::factor_product(b0, b1, b2, d);
  ASSERT_TRUE(two.has_value());
  EXPECT_EQ(two->count, 3u);
  EXPECT_EQ(two->degrees, (std::array<std::uint64_t, 3>{5, 3, 5}));
  EXPECT_EQ(two->series[1][0], (RealInterval{0.0, 0.0}));  // zero constant, zero offset
  EXPECT_EQ(two->series[1][3], dsp::interval::mul(b2[3], {2.0, 2.0}));
  EXPECT_EQ(two->series[2][0], dsp::interval::add(dsp::interval::mul(b1[0], {1.0, 1.0}), {0.25, 0.25}));

  // Three descriptors are refused by their number, before any factor is built.
  const std::array<TaylorFactorDescriptor, 3> three{};
  EXPECT_FALSE(taylor::factor_product(b0, b1, b2, three).has_value());
  const std::array<TaylorFactorDescriptor, 1> bad{TaylorFactorDescriptor{{kInf, kInf}, {0.0, 0.0}, 0}};
  EXPECT_FALSE(taylor::factor_product(b0, b1, b2, bad).has_value());
  EXPECT_FALSE(TaylorFactors::collect({}).has_value());
}

TEST(TaylorSeries, ElementMaps) {
  EXPECT_EQ(weights::over_5040(0), (RealInterval{0.0, 0.0}));
  // 1191 / 5040 is about 0.2363, which binary64 cannot hold exactly, so the result has to be a
  // narrow interval around it.
  const RealInterval w = weights::over_5040(1191);
  EXPECT_TRUE(contains(w, Big(1191.0) / Big(5040.0)));
  EXPECT_LE(w.upper - w.lower, 4e-16);

  EXPECT_EQ(interval::scaled_upper({-2.0, 1.0}, -3.0), dsp::interval::step_up(6.0));
  // Even an exact zero product is stepped up, which lands on the smallest positive subnormal.
  EXPECT_EQ(interval::scaled_upper({0.0, 0.0}, 5.0), std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(interval::scaled_upper({1.0, kInf}, 1.0), kInf);
  EXPECT_EQ(interval::scaled_upper({0.0, kInf}, 0.0), kInf);  // 0 x inf is unordered

  const auto [value, two_h] = midpoint_basis::moment_term({1.0, 2.0, 3.0, 4.0}, 0.5, 0.25, 2.0);
  EXPECT_EQ(two_h, 1.0);
  // The expected value repeats the kernel's order of operations with u * h = 0.125, since
  // regrouping could change the last bit; it comes to about 4.1833.
  EXPECT_EQ(value, ((4.0 * 0.25 * 0.5) / 5.0 + ((2.0 * 0.25 * 0.5 + 2.0 * 3.0) / 3.0 + 1.0 * 2.0)) * 1.0);
}

}  // namespace
}  // namespace qz::synth
