#include "synth-core/phase_reconstruction/affine_carrier.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp-core/testing/mpfr_reference.hpp"

// References in GNU MPFR at 192 bits: moment k of interval n is the integral
// over s in [0, 1] of sum_h 2 Re(z_h e^(2 pi i h (phi0 + F (n + s) / 32)))
// B_k(s), with e^(i w s) expanded to 80 terms and the Bernstein integrals
// of s^j taken exactly: C(7, k) (j + k)! (7 - k)! / (j + 8)!.

namespace qz::synth {
namespace {

using dsp::RealInterval;
using dsp::testing::Big;
using dsp::testing::contains;
using dsp::testing::Inputs;

Big factorial(long n) {
  Big r = 1.0;
  for (long i = 2; i <= n; ++i) r = r * Big(static_cast<double>(i));
  return r;
}

// The integral of e^(i w s) B_k(s) over [0, 1], real and imaginary parts.
std::pair<Big, Big> kernel(std::size_t k, const Big& w) {
  Big re = 0.0, im = 0.0, power = 1.0;  // power = w^j / j!
  const Big c7 = factorial(7) / (factorial(static_cast<long>(k)) * factorial(static_cast<long>(7 - k)));
  for (long j = 0; j < 80; ++j) {
    if (j > 0) power = power * w / Big(static_cast<double>(j));
    const Big b = c7 * factorial(j + static_cast<long>(k)) * factorial(7 - static_cast<long>(k)) / factorial(j + 8);
    const Big t = power * b;
    switch (j % 4) {
      case 0: re = re + t; break;
      case 1: im = im + t; break;
      case 2: re = re - t; break;
      default: im = im - t; break;
    }
  }
  return {re, im};
}

TEST(AffineCarrier, HarmonicMomentsEncloseTheExactIntegrals) {
  Inputs in(2024);
  std::vector<std::pair<double, double>> first(6), second(3);
  for (auto& [re, im] : first) re = in.uniform(-0.3, 0.3), im = in.uniform(-0.3, 0.3);
  for (auto& [re, im] : second) re = in.uniform(-0.3, 0.3), im = in.uniform(-0.3, 0.3);
  const std::array<CarrierComponent, 2> components{{{first, {0.75, 0.75}}, {second, {0.5, 0.5}}}};
  const CarrierSummary carrier{{0.123, 0.123}, 3.7, 1.0, 0.25, 0.5};
  PhaseMixtureWork work;
  const auto r = AffineCarrier::harmonic_series(1.0, 1e-6, carrier, components, 0, 32, work);
  ASSERT_TRUE(r.has_value());
  ASSERT_TRUE(r->has_value());
  EXPECT_EQ(work.affine_harmonics, 6u);
  EXPECT_GT(work.affine_series_terms, 6u);
  const Big two_pi = Big(2.0) * dsp::testing::pi();
  for (std::uint64_t n : {0u, 1u, 17u, 31u}) {
    for (std::size_t k = 0; k < 8; ++k) {
      Big exact = 0.0;
      for (std::size_t h = 1; h <= 6; ++h) {
        Big zr = Big(0.75) * Big(first[h - 1].first), zi = Big(0.75) * Big(first[h - 1].second);
        if (h <= 3) {
          zr = zr + Big(0.5) * Big(second[h - 1].first);
          zi = zi + Big(0.5) * Big(second[h - 1].second);
        }
        const Big hb(static_cast<double>(h));
        const Big angle = two_pi * hb * (Big(0.123) + Big(3.7) * Big(static_cast<double>(n)) / Big(32.0));
        const Big wr = zr * dsp::testing::cos(angle) - zi * dsp::testing::sin(angle);
        const Big wi = zr * dsp::testing::sin(angle) + zi * dsp::testing::cos(angle);
        const auto [kr, ki] = kernel(k, two_pi * hb * Big(3.7) / Big(32.0));
        exact = exact + Big(2.0) * (wr * kr - wi * ki);
      }
      const RealInterval m = (**r)[n][k];
      EXPECT_TRUE(contains(m, exact)) << n << " " << k << " [" << m.lower << ", " << m.upper << "]";
      EXPECT_LT(m.upper - m.lower, 1e-6) << n << " " << k;  // the kernels are cut at tolerance / 16
    }
  }
}

TEST(AffineCarrier, ZeroHarmonicsCostNothingAndFinishChecksTheTolerance) {
  std::vector<std::pair<double, double>> silent(4, {0.0, 0.0});
  const std::array<CarrierComponent, 1> components{{{silent, {1.0, 1.0}}}};
  PhaseMixtureWork work;
  const auto r = AffineCarrier::harmonic_series(1.0, 1e-6, {{0.0, 0.0}, 1.0, 1.0, 0, 0}, components, 2, 5, work);
  ASSERT_TRUE(r.has_value() && r->has_value());
  EXPECT_EQ(work.affine_harmonics, 0u);
  EXPECT_EQ(work.affine_series_terms, 0u);
  for (const auto& interval : **r) {
    for (const RealInterval& m : interval) EXPECT_EQ(m, (RealInterval{0.0, 0.0}));
  }
  work.candidate_panels = 9;
  const auto done = AffineCarrier::finish(**r, 2, 5, 1e-9, 1e-6, work);
  ASSERT_TRUE(done.has_value() && done->has_value());
  EXPECT_EQ((*done)->candidate_panels, 9u);
  EXPECT_EQ(work.affine_admitted_intervals, 3u);
  EXPECT_EQ((*done)->intervals[1], IntervalIntegral{});
  EXPECT_EQ((*done)->intervals[2].candidate_panels, 1u);
  EXPECT_GE((*done)->intervals[2].error_bounds[0], 1e-9);
  // A widening past the tolerance declines the whole attempt.
  const auto wide = AffineCarrier::finish(**r, 2, 5, 1e-3, 1e-6, work);
  ASSERT_TRUE(wide.has_value());
  EXPECT_FALSE(wide->has_value());
  // A tolerance too small for the series declines.
  const auto tiny = AffineCarrier::harmonic_series(1.0, 0.0, {{0.0, 0.0}, 1.0, 1.0, 0, 0}, components, 0, 32, work);
  ASSERT_TRUE(tiny.has_value());
  EXPECT_FALSE(tiny->has_value());
}

}  // namespace
}  // namespace qz::synth
