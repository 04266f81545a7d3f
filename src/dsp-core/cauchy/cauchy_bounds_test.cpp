/*
 * Tests the tail bounds in three ways: fixed inputs that must be refused or give exactly zero,
 * random functions compared with a high-precision tail sum, and repeated calls with and without
 * caches. The random cases use point intervals, because the reference reads only the lower end of
 * each coefficient. A shared helper turns each case into the spans that the bound function takes.
 */
#include "dsp-core/cauchy/cauchy_bounds.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "dsp-core/testing/mpfr_reference.hpp"

// Reference: the Taylor coefficients f_k of c P_1 ... P_n exp(2 pi i d
// (phi(z) - phi(0))) computed exactly in GNU MPFR (192 bits) from the series
// recurrence g_k = (i / k) sum_j j theta_j g_(k-j) of the exponential. Any
// partial sum of |f_k| e^k over k >= m lies below the true tail majorant,
// which Cauchy's estimate bounds, so the bound must exceed it.

namespace qz::dsp {
namespace {

using testing::Big;
using testing::Inputs;
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Case {
  std::vector<RealInterval> phase;
  std::vector<std::vector<RealInterval>> channels;
  double c = 1;
  std::uint64_t d = 1;
  double e = 0.5;
};

// The spans point into the vectors of k, so k must live until the call returns.
std::optional<double> run(const Case& k, const CauchyRequest& request) {
  std::vector<std::span<const RealInterval>> ch;
  for (const auto& v : k.channels) ch.emplace_back(v);
  return cauchy::bounds(k.phase, ch, k.c, k.d, k.e, request);
}

// Sums the terms from m up to top - 1, so top must be greater than m. theta[0] stays 0 because the
// constant phase cancels.
Big tail_partial_sum(const Case& k, std::size_t m, std::size_t top) {
  const Big two_pi_d = Big(2.0) * testing::pi() * Big(static_cast<double>(k.d));
  std::vector<Big> theta(k.phase.size(), Big(0.0));
  for (std::size_t j = 1; j < k.phase.size(); ++j) theta[j] = two_pi_d * Big(k.phase[j].lower);
  std::vector<Big> gr(top, Big(0.0)), gi(top, Big(0.0));
  // The series of the exponential starts at exp(0) = 1, and each later coefficient is built from
  // the ones before it.
  gr[0] = Big(1.0);
  for (std::size_t n = 1; n < top; ++n) {
    Big sr(0.0), si(0.0);
    for (std::size_t j = 1; j < theta.size() && j <= n; ++j) {
      const Big w = Big(static_cast<double>(j)) * theta[j];
      sr += w * gr[n - j];
      si += w * gi[n - j];
    }
    // (i / n) (sr + i si) = (-si + i sr) / n
    gr[n] = -si / Big(static_cast<double>(n));
    gi[n] = sr / Big(static_cast<double>(n));
  }
  // Multiplies in one channel at a time. Coefficient n draws only on coefficients up to n, so
  // cutting the series at top does not disturb the ones kept.
  for (const auto& chan : k.channels) {
    std::vector<Big> nr(top, Big(0.0)), ni(top, Big(0.0));
    for (std::size_t n = 0; n < top; ++n) {
      for (std::size_t j = 0; j < chan.size() && j <= n; ++j) {
        const Big s(chan[j].lower);
        nr[n] += s * gr[n - j];
        ni[n] += s * gi[n - j];
      }
    }
    gr = nr, gi = ni;
  }
  Big sum(0.0);
  for (std::size_t n = m; n < top; ++n) {
    sum += Big(k.c) * testing::sqrt(gr[n] * gr[n] + gi[n] * gi[n]) * testing::pow_int(Big(k.e), static_cast<long>(n));
  }
  return sum;
}

// The added ones keep the phase, the channel list and each channel from being empty, which bounds
// would refuse.
Case random_case(Inputs& in, std::size_t max_phase, std::size_t max_channel, std::size_t max_channels) {
  Case k;
  k.phase.resize(1 + in.index(max_phase));
  for (auto& x : k.phase) x = RealInterval::point(in.scaled(6, true));
  k.channels.resize(1 + in.index(max_channels));
  for (auto& ch : k.channels) {
    ch.resize(1 + in.index(max_channel));
    for (auto& x : ch) x = RealInterval::point(in.scaled(4, true));
  }
  k.c = in.uniform(0, 2);
  k.d = in.index(6);
  // Values of e from 1 up make the search start at a radius above 1.
  k.e = in.index(3) == 0 ? in.uniform(1, 3) : in.uniform(0.01, 1);
  return k;
}

TEST(CauchyBounds, RefusalsAndTrivialAnswers) {
  Case k;
  k.phase = {RealInterval{0, 0}, {0.5, 0.5}};
  k.channels = {{RealInterval{1, 1}, {0.5, 0.5}}};
  const CauchyRequest request;
  ASSERT_TRUE(run(k, request));
  Case none = k;
  none.channels.clear();
  EXPECT_FALSE(run(none, request));
  // Four channels are one more than kMaxChannels, as the 21 phase coefficients below are one more
  // than kMaxCoefficients.
  none.channels.assign(4, k.channels[0]);
  EXPECT_FALSE(run(none, request));
  none = k;
  none.phase.assign(21, RealInterval{0.1, 0.1});
  EXPECT_FALSE(run(none, request));
  none = k;
  none.phase[1].upper = kInf;
  EXPECT_FALSE(run(none, request));
  none = k;
  none.d = (std::uint64_t{1} << 53) + 1;
  EXPECT_FALSE(run(none, request));
  none = k;
  // This equals kMaxRadius, so no permitted radius is larger than e.
  none.e = 1073741824.0;
  EXPECT_FALSE(run(none, request));
  none = k;
  none.c = -1;
  EXPECT_FALSE(run(none, request));
  CauchyRequest bad_order;
  bad_order.m = 65;
  EXPECT_FALSE(run(k, bad_order));

  Case zero = k;
  zero.c = 0;
  EXPECT_EQ(run(zero, request), 0.0);
  zero = k;
  zero.e = 0;
  EXPECT_EQ(run(zero, request), 0.0);
  // d = 0, one phase coefficient, channels of effective lengths 10 and 13.
  Case short_product;
  short_product.phase = {RealInterval{0.3, 0.3}};
  short_product.d = 0;
  short_product.channels = {std::vector<RealInterval>(10, RealInterval{0.5, 0.5}),
                            std::vector<RealInterval>(13, RealInterval{0.25, 0.25})};
  // The zero padding must not count: the effective lengths add up to 23, below the default order
  // 24, while the stored lengths add up to 30.
  short_product.channels[1].resize(20, RealInterval{0, 0});
  EXPECT_EQ(run(short_product, request), 0.0);
  Case big = k;
  big.e = 1e6;
  // The radii start at 2^20, where the term of degree 19 alone is far beyond the largest double.
  big.channels = {std::vector<RealInterval>(20, RealInterval{1e300, 1e300})};
  EXPECT_FALSE(run(big, request));  // every candidate overflows
}

TEST(CauchyBounds, ExceedsTheTaylorTailOnRandomFunctions) {
  Inputs in(0xca01);
  int answered = 0;
  for (int n = 0; n < 100000; ++n) {
    // Every fifth case is larger and uses order 24; the smaller ones vary the order and keep the
    // many reference sums cheap.
    const bool heavy = n % 5 == 0;
    const Case k = heavy ? random_case(in, 8, 8, 3) : random_case(in, 3, 3, 1);
    CauchyRequest request;
    request.m = heavy ? 24 : 1 + in.index(30);
    request.d_key = k.d;
    const auto r = run(k, request);
    if (!r) continue;
    ++answered;
    ASSERT_TRUE(tail_partial_sum(k, request.m, request.m + (heavy ? 12 : 3)) <= Big(*r)) << n;
  }
  // Refusals are skipped above, so this keeps the test from passing when hardly any case was
  // compared.
  EXPECT_GT(answered, 90000);
}

TEST(CauchyBounds, PlansAndPowerCachesChangeNothing) {
  Inputs in(0xca02);
  for (int group = 0; group < 300; ++group) {
    const Case base = random_case(in, 20, 20, 3);
    // One plan and one cache serve all twelve calls of a group, which is allowed because the phase
    // stays that of base.
    PhasePlan plan = PhasePlan::make(base.phase);
    CauchyPowerCache cache;
    for (int call = 0; call < 12; ++call) {
      Case k = base;
      k.d = in.index(4);
      // Repeating base.e on every third call lets stored powers be reused, while the other values
      // of e exercise the direct path.
      k.e = call % 3 == 0 ? base.e : in.uniform(0.01, 4);
      CauchyRequest plain;
      plain.d_key = k.d;
      CauchyRequest cached = plain;
      cached.plan = &plan;
      cached.power_cache = &cache;
      const auto a = run(k, plain), b = run(k, cached);
      ASSERT_EQ(a.has_value(), b.has_value());
      if (a) {
        // Comparing bits demands identical results, not merely close ones.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(*a), std::bit_cast<std::uint64_t>(*b));
      }
    }
  }
}

}  // namespace
}  // namespace qz::dsp
