#include "synth-core/oscillatory/oscillatory_integral.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dsp-core/testing/mpfr_reference.hpp"

// Reference: the integral in GNU MPFR at 192 bits from the exact midpoint
// expansion and the moments' power series (summed far past convergence),
// with the sine and cosine of the midpoint phase from mpfr_sinu/mpfr_cosu.

namespace qz::synth {
namespace {

using dsp::testing::Big;
using dsp::testing::contains;
using dsp::testing::Inputs;
namespace osc = oscillatory_integral;

// 1/2 int_(-1)^1 s^k cos or sin (D s) ds: by its series, until the terms
// are far below the sum's last bit.
Big moment_series(int k, const Big& d) {
  const Big d2 = d * d;
  const bool odd = k % 2 == 1;
  const double magnitude = std::fabs(d.to_double());
  Big power = odd ? d : Big(1.0), sum(0.0);
  for (int j = 0; j < 400; ++j) {
    if (j > 0) {
      const double f1 = odd ? 2.0 * j : 2.0 * j - 1.0, f2 = odd ? 2.0 * j + 1.0 : 2.0 * j;
      power = power * d2 / Big(f1 * f2);
    }
    const Big term = power / Big(odd ? k + 2.0 * j + 2.0 : k + 2.0 * j + 1.0);
    sum = (j % 2 == 0) ? sum + term : sum - term;
    if (j > magnitude && std::fabs(term.to_double()) < 1e-59 * std::fabs(sum.to_double())) break;
  }
  return sum;
}

// Above |D| = 1 the closed forms lose only a few of the 192 bits.
Big moment_exact(int k, const Big& d) {
  if (std::fabs(d.to_double()) <= 1.0) return moment_series(k, d);
  const Big s = dsp::testing::sin(d), c = dsp::testing::cos(d);
  const Big d2 = d * d, d3 = d2 * d;
  switch (k) {
    case 0: return s / d;
    case 1: return (s - d * c) / d2;
    case 2: return (s + Big(2.0) * c / d - Big(2.0) * s / d2) / d;
    default: return (-c + Big(3.0) * s / d + Big(6.0) * c / d2 - Big(6.0) * s / d3) / d;
  }
}

struct Exact {
  Big h, mu, s, co;
  std::array<Big, 4> m;
};

Exact exact_parts(double a, double b, double c, double d) {
  Exact x;
  x.h = (Big(b) - Big(a)) / Big(2.0);
  x.mu = (Big(a) + Big(b)) / Big(2.0);
  const Big swing = Big(2.0) * dsp::testing::pi() * Big(d) * x.h;
  for (int k = 0; k < 4; ++k) x.m[static_cast<std::size_t>(k)] = moment_exact(k, swing);
  x.s = dsp::testing::sin_turns(Big(c));
  x.co = dsp::testing::cos_turns(Big(c));
  return x;
}

Big integral_exact(const Exact& x, const std::array<double, 4>& p) {
  const Big p0(p[0]), p1(p[1]), p2(p[2]), p3(p[3]);
  const Big& h = x.h;
  const Big& mu = x.mu;
  const Big q0 = ((p3 * mu + p2) * mu + p1) * mu + p0;
  const Big q1 = ((Big(3.0) * p3 * mu + Big(2.0) * p2) * mu + p1) * h;
  const Big q2 = (Big(3.0) * p3 * mu + p2) * h * h;
  const Big q3 = p3 * h * h * h;
  return Big(2.0) * h * (x.s * (q0 * x.m[0] + q2 * x.m[2]) + x.co * (q1 * x.m[1] + q3 * x.m[3]));
}

TEST(OscillatoryIntegral, ConstantPhaseAndThresholds) {
  // d = 0: M0 = 1, M1 = 0.
  const auto m = osc::moments(0.0);
  EXPECT_EQ(m.m0, 1.0);
  EXPECT_EQ(m.m1, 0.0);
  const double a = 0.25, b = 1.75, c = 0.1, e = 0.5, f = -2.0;
  EXPECT_NEAR(osc::linear(a, b, c, 0.0, e, f), (b - a) * (e + f * (a + b) / 2) * std::sin(6.283185307179586 * c),
              1e-15);
  // c = 1/4, d = 0: the plain integral of the line.
  EXPECT_NEAR(osc::linear(a, b, 0.25, 0.0, e, f), e * (b - a) + f * (b * b - a * a) / 2, 1e-15);
  // Both sides of the series thresholds agree to rounding.
  for (const double d : {0.125, 0.1249, 0.5, 0.4999}) {
    const auto mm = osc::moments(d);
    const std::array<double, 4> got = {mm.m0, mm.m1, mm.m2, mm.m3};
    for (int k = 0; k < 4; ++k) {
      EXPECT_LT(dsp::testing::abs(Big(got[static_cast<std::size_t>(k)]) - moment_exact(k, Big(d))).to_double(), 2e-15)
          << d << " " << k;
    }
  }
  EXPECT_FALSE(osc::enclosed(1.0, 0.5, 0, 1, {1, 0, 0, 0}));
  EXPECT_FALSE(osc::enclosed(0.0, std::numeric_limits<double>::infinity(), 0, 1, {1, 0, 0, 0}));
}

TEST(OscillatoryIntegral, MomentsMatchTheExactMoments) {
  Inputs in(0x0501);
  for (int n = 0; n < 100000; ++n) {
    const double d = n % 3 == 0 ? in.scaled(40, true) : in.uniform(-12, 12);
    const auto m = osc::moments(d);
    const std::array<double, 4> got = {m.m0, m.m1, m.m2, m.m3};
    for (int k = 0; k < 4; ++k) {
      const Big exact = moment_exact(k, Big(d));
      // The closed forms lose digits to cancellation as |D| shrinks towards
      // the series thresholds; the error stays near the rounding of 1/D^k.
      const double tolerance = 4e-15 * (1.0 + std::pow(1.0 / std::max(std::fabs(d), 0.5), k + 1));
      ASSERT_LT(dsp::testing::abs(Big(got[static_cast<std::size_t>(k)]) - exact).to_double(), tolerance)
          << n << " " << d << " k " << k;
    }
  }
}

TEST(OscillatoryIntegral, FormsMatchAndEncloseTheIntegral) {
  Inputs in(0x0502);
  for (int n = 0; n < 100000; ++n) {
    const double a = in.uniform(-2, 2);
    const double b = a + (n % 4 == 0 ? in.scaled(30, false) : in.uniform(0, 1));
    const double c = n % 5 == 0 ? 0.25 * static_cast<double>(in.index(8)) : in.uniform(-1, 1);
    const double d = n % 7 == 0 ? 0.0 : in.uniform(-3, 3) / std::max(b - a, 0.05);
    std::array<double, 4> p{};
    for (auto& v : p) v = in.index(4) == 0 ? 0.0 : in.uniform(-2, 2);
    const Exact parts_exact = exact_parts(a, b, c, d);
    const Big exact = integral_exact(parts_exact, p);
    const double scale = (b - a) * (std::fabs(p[0]) + 3 * std::fabs(p[1]) + 9 * std::fabs(p[2]) + 27 * std::fabs(p[3]));
    const auto e = osc::enclosed(a, b, c, d, p);
    ASSERT_TRUE(e) << n;
    ASSERT_TRUE(contains(*e, exact)) << n << " " << a << " " << b << " " << c << " " << d;
    ASSERT_LE(e->upper - e->lower, 1e-11 * scale + 1e-300) << n;
    const auto parts = osc::cubic(a, b, c, d, p);
    const double sum = ((parts[0] + parts[1]) + parts[2]) + parts[3];
    ASSERT_LT(dsp::testing::abs(Big(sum) - exact).to_double(), 1e-11 * scale + 1e-300) << n;
    std::array<double, 4> line = {p[0], p[1], 0, 0};
    const Big line_exact = integral_exact(parts_exact, line);
    ASSERT_LT(dsp::testing::abs(Big(osc::linear(a, b, c, d, p[0], p[1])) - line_exact).to_double(),
              1e-12 * scale + 1e-300)
        << n;
  }
}

}  // namespace
}  // namespace qz::synth
