/*
 * Compares the certificate, its constants and the trigonometric enclosures beneath it with
 * high-precision arithmetic. The early tests rebuild the Lagrange basis from its nodes and use it
 * to rederive the constants; the middle ones probe phase ranges at random points. The last part
 * makes random tables, certifies them and checks that plain Horner evaluation stays within the
 * promised distance of the exactly summed harmonics. Random inputs come from fixed seeds.
 */
#include "dsp-core/periodic/harmonic_certificate.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "dsp-core/periodic/lagrange.hpp"
#include "dsp-core/spectral_proof/phase_rotation.hpp"
#include "dsp-core/spectral_proof/trig.hpp"
#include "dsp-core/testing/mpfr_reference.hpp"

// References: GNU MPFR at 192 bits. The certificate's constants are checked
// here against their exact values (493/315 recomputed as the largest sum of
// Bernstein coefficient magnitudes of the eight Lagrange basis polynomials,
// 35/32768 as the maximum of the node polynomial over a fine grid of [0, 1]);
// T(x) is summed exactly from the certificate's own coefficients.

namespace qz::dsp {
namespace {

using testing::Big;
using testing::contains;
using testing::Inputs;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Spacing just above |x|; for zero it is the smallest subnormal.
double ulp(double x) { return std::nextafter(std::fabs(x), kInf) - std::fabs(x); }

// Exact monomial coefficients of L_k over the nodes -3..4.
std::array<Big, 8> lagrange_exact(std::size_t k) {
  std::array<Big, 8> num;
  for (auto& v : num) v = Big(0.0);
  num[0] = Big(1.0);
  Big den(1.0);
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == k) continue;
    const double node = static_cast<double>(i) - 3.0;
    // Multiplies the polynomial by (t - node) in place. Going down from the top keeps num[m - 1]
    // at its old value until it has been used, and num[0] has to come last. Starting from 1, node
    // -3 gives the coefficients 3 and 1.
    for (std::size_t m = 7; m >= 1; --m) num[m] = num[m - 1] - Big(node) * num[m];
    num[0] = -(Big(node) * num[0]);
    // The denominator is the numerator's value at node k. The shift by 3 cancels in the difference
    // of indices.
    den *= Big(static_cast<double>(k) - static_cast<double>(i));
  }
  for (auto& v : num) v = v / den;
  return num;
}

TEST(Lagrange, RowsEncloseTheExactBasis) {
  EXPECT_EQ(lagrange::binomial(7, 0), 1u);
  EXPECT_EQ(lagrange::binomial(7, 3), 35u);
  EXPECT_EQ(lagrange::binomial(6, 2), 15u);
  const auto matrix = lagrange::basis_matrix();
  for (std::size_t k = 0; k < 8; ++k) {
    const auto exact = lagrange_exact(k);
    const auto plain = lagrange::basis_row_plain(k);
    // Exact equality: the table must be built from the very doubles that the plain row returns.
    EXPECT_EQ(plain, PeriodicTable::lagrange_row(k));
    for (std::size_t m = 0; m < 8; ++m) {
      EXPECT_TRUE(contains(matrix[k][m], exact[m])) << k << " " << m;
      // The width limit keeps an enclosure from passing by being loose. The small absolute term
      // covers coefficients that are exactly zero, such as the constant term for k other than 3.
      EXPECT_LE(matrix[k][m].upper - matrix[k][m].lower, 4 * ulp(exact[m].to_double()) + 1e-320);
      EXPECT_NEAR(plain[m], exact[m].to_double(), 1e-15);
    }
  }
  // Node 0: constant 1.
  EXPECT_TRUE(contains(matrix[3][0], Big(1.0)));
}

TEST(HarmonicConstants, BracketTheirExactValues) {
  EXPECT_TRUE(contains(harmonic::kBernsteinLebesgue, Big(493.0) / Big(315.0)));
  EXPECT_TRUE(contains(harmonic::kNodePolynomialMax, Big(35.0) / Big(32768.0)));
  EXPECT_TRUE(contains({harmonic::kTwoPiLower, harmonic::kTwoPiUpper}, Big(2.0) * testing::pi()));
  EXPECT_TRUE(contains(harmonic::kGammaDenominator, Big(1.0) - Big(14.0) * Big(std::ldexp(1.0, -53))));
  EXPECT_TRUE(contains(harmonic::kUnderflowAllowance, Big(14.0) * Big(std::ldexp(1.0, -1074))));
  // Small multiples of powers of two are representable, so these two are compared exactly instead
  // of bracketed.
  EXPECT_EQ(harmonic::kGammaNumerator, 7 * std::ldexp(1.0, -52));
  EXPECT_EQ(harmonic::kPhaseUnit, std::ldexp(1.0, -53));

  // 493/315: the largest over Bernstein indices m of the sum over the basis
  // polynomials of |b_m(L_i)|, b_m = sum_(j<=m) C(m, j) / C(7, j) a_j.
  Big best(0.0);
  // The eight sample errors can take the worst signs at once, so the magnitudes are added over the
  // basis polynomials before the maximum over m is taken.
  for (std::size_t m = 0; m < 8; ++m) {
    Big sum(0.0);
    for (std::size_t i = 0; i < 8; ++i) {
      const auto a = lagrange_exact(i);
      Big b(0.0);
      for (std::size_t j = 0; j <= m; ++j) {
        b += Big(lagrange::binomial(static_cast<std::uint32_t>(m), static_cast<std::uint32_t>(j))) /
             Big(lagrange::binomial(7, static_cast<std::uint32_t>(j))) * a[j];
      }
      sum += testing::abs(b);
    }
    if (best < sum) best = sum;
  }
  EXPECT_LT(testing::abs(best - Big(493.0) / Big(315.0)).to_double(), 1e-40);

  // 35/32768: max over [0, 1] of |prod_(m=-3..4)(t - m)| / 8!, reached at 1/2.
  Big peak(0.0);
  // The grid holds t = 1/2 exactly, at i = 2048. There the product is (3.5 * 2.5 * 1.5 * 0.5)^2 =
  // 43.06640625, and dividing by 40320 gives 35/32768, so the grid adds no error of its own.
  for (int i = 0; i <= 4096; ++i) {
    const Big t = Big(i) / Big(4096.0);
    Big p(1.0);
    for (int m = -3; m <= 4; ++m) p *= t - Big(m);
    p = testing::abs(p) / Big(40320.0);
    if (peak < p) peak = p;
  }
  EXPECT_LT(testing::abs(peak - Big(35.0) / Big(32768.0)).to_double(), 1e-40);
}

TEST(EncloseSincosTurns, FixedCases) {
  // Phases count in turns: 0.125 is 45 degrees, where sine and cosine are both sqrt(2) / 2.
  auto r = trig::enclose_sincos_turns(0.125, 0.125);
  ASSERT_TRUE(r);
  const Big h = testing::sqrt(Big(2.0)) / Big(2.0);
  EXPECT_TRUE(contains(r->sine, h));
  EXPECT_TRUE(contains(r->cosine, h));
  EXPECT_LT(r->sine.upper - r->sine.lower, 1e-14);
  // For a range this wide the expected answer is the full [-1, 1] for both functions, not a tight
  // enclosure.
  r = trig::enclose_sincos_turns(0.1, 0.4);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->sine, (RealInterval{-1, 1}));
  EXPECT_EQ(r->cosine, (RealInterval{-1, 1}));
  // Reversed and infinite ranges are refused.
  EXPECT_FALSE(trig::enclose_sincos_turns(0.3, 0.2));
  EXPECT_FALSE(trig::enclose_sincos_turns(kInf, 0.2));
  // Quarter turns must come back as exact points, without outward widening.
  r = trig::enclose_sincos_turns(-0.25, -0.25);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->sine, (RealInterval{-1, -1}));
  EXPECT_EQ(r->cosine, (RealInterval{0, 0}));
  r = trig::enclose_sincos_turns(0.75, 0.75);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->sine, (RealInterval{-1, -1}));
}

TEST(EncloseSincosTurns, EnclosesEveryPhaseOfTheRange) {
  Inputs in(0x5c05);
  for (int n = 0; n < 100000; ++n) {
    // The selectors n % 4, (n / 4) % 3 and (n / 12) % 2 cycle independently, so within 24 rounds
    // each kind of start meets point and wide ranges, tested at the lower end and inside.
    double a;
    switch (n % 4) {
      case 0: a = in.uniform(-3, 3); break;
      // Multiples of an eighth of a turn hit the extremes and zeros of both functions.
      case 1: a = static_cast<double>(static_cast<int>(in.index(33)) - 16) / 8.0; break;
      case 2: a = in.scaled(60, true); break;
      default: a = in.uniform(-1e6, 1e6); break;
    }
    const double b = (n / 4) % 3 == 0 ? a : a + in.scaled(30, false) * 0.2;
    const auto r = trig::enclose_sincos_turns(a, b);
    ASSERT_TRUE(r) << a;
    const double frac = in.uniform(0, 1);
    const Big phase = (n / 12) % 2 == 0 ? Big(a) : Big(a) + (Big(b) - Big(a)) * Big(frac);
    ASSERT_TRUE(contains(r->sine, testing::sin_turns(phase))) << a << " " << b;
    ASSERT_TRUE(contains(r->cosine, testing::cos_turns(phase))) << a << " " << b;
    // Sine and cosine change by at most 2 pi per turn, so the allowed width is a small multiple of
    // the range plus a rounding allowance.
    const double spread = 2 * 6.2831853071795871 * (b - a) + 1e-14;
    ASSERT_LE(r->sine.upper - r->sine.lower, 2 * spread);
    ASSERT_LE(r->cosine.upper - r->cosine.lower, 2 * spread);
  }
}

TEST(PhaseRotation, FromPhaseIntervalFixedCases) {
  const auto r = PhaseRotation::from_phase_interval(0, 0, 0, 0);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->cosine, 1.0);
  EXPECT_EQ(r->sine, 0.0);
  // Even a single phase needs a positive radius, but it must remain in the subnormal range.
  EXPECT_GT(r->radius, 0.0);
  EXPECT_LT(r->radius, 1e-320);
  EXPECT_FALSE(PhaseRotation::from_phase_interval(1, 1, 0, kInf));
  // An infinite rate still gives a usable answer: cosine and sine can each be off by at most 2, so
  // a radius of 4 covers everything.
  const auto wide = PhaseRotation::from_phase_interval(kInf, 1, 0, 0.5);
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->radius, 4.0);
}

TEST(PhaseRotation, CoversEveryPhaseOfTheInterval) {
  // The factor is 2 pi sqrt(2) = 8.88577 rounded up, so the assumed rate stays on the covering
  // side.
  Inputs in(0x5c06);
  // |delta cos| + |delta sin| <= 2 pi sqrt(2) |delta phase|.
  const double factor = 8.8858;
  for (int n = 0; n < 100000; ++n) {
    const double lo = in.uniform(-4, 4);
    const double hi = n % 3 == 0 ? lo : lo + in.scaled(40, false) * 1e-3;
    const auto r = PhaseRotation::from_phase_interval(factor, factor * 0.5, lo, hi);
    ASSERT_TRUE(r);
    const Big phase = Big(lo) + (Big(hi) - Big(lo)) * Big(in.uniform(0, 1));
    const Big d = testing::abs(testing::cos_turns(phase) - Big(r->cosine)) +
                  testing::abs(testing::sin_turns(phase) - Big(r->sine));
    ASSERT_TRUE(d <= Big(r->radius)) << lo << " " << hi;
    // Limits the radius from above too, otherwise a constant 4 would pass the coverage check.
    ASSERT_LE(r->radius, factor * (hi - lo) + 1e-14);
  }
}

// A table of K random harmonics plus a little noise.
PeriodicTable random_table(Inputs& in, std::size_t n, std::size_t k, double noise) {
  std::vector<double> s(n, 0.0);
  for (std::size_t h = 1; h <= k; ++h) {
    // Amplitudes fall off as 1 / h, and p is a random phase in turns.
    const double a = in.uniform(-1, 1) / static_cast<double>(h), p = in.uniform(0, 1);
    for (std::size_t j = 0; j < n; ++j) {
      s[j] += a * std::cos(6.283185307179586 * (static_cast<double>(h * j) / static_cast<double>(n) + p));
    }
  }
  for (auto& v : s) v += noise * in.uniform(-1, 1);
  return PeriodicTable::prepare(s, n);
}

// T(x) exactly, x in cells.
Big t_exact(const HarmonicCertificate& cert, std::size_t n, const Big& x) {
  // Rotates (c, s) by theta once per harmonic, so only one sine and cosine are computed. The
  // rotation comes before the use because the first stored coefficient belongs to k = 1.
  const Big theta = Big(2.0) * testing::pi() * x / Big(static_cast<double>(n));
  const Big c1 = testing::cos(theta), s1 = testing::sin(theta);
  Big c(1.0), s(0.0), sum(0.0);
  for (const auto& [re, im] : cert.coefficients) {
    // The new cosine is held back until s has been updated from the old one.
    const Big cn = c * c1 - s * s1;
    s = s * c1 + c * s1;
    c = cn;
    sum += Big(2.0) * (Big(re) * c - Big(im) * s);
  }
  return sum;
}

// Evaluates the piece in binary64, which is the computation the certificate speaks about. It needs
// 0 <= x < n: the whole part picks the row and the fraction is the Horner variable.
double evaluate(const PeriodicTable& table, double x) {
  const auto e = static_cast<std::size_t>(x);
  const double t = x - static_cast<double>(e);
  const auto& c = table.rows[e].c;
  double acc = c[7];
  for (std::size_t j = 7; j-- > 0;) acc = acc * t + c[j];
  return acc;
}

TEST(HarmonicCertificate, FixedCases) {
  Inputs in(0xce01);
  // With n = 8 the limit is n / 2 = 4, so 3 is the largest count accepted.
  const auto t8 = random_table(in, 8, 3, 0.0);
  EXPECT_FALSE(harmonic::certify(t8, 0));
  EXPECT_FALSE(harmonic::certify(t8, 4));
  EXPECT_TRUE(harmonic::certify(t8, 3));

  std::vector<double> cosine(64);
  for (std::size_t j = 0; j < 64; ++j) cosine[j] = std::cos(6.283185307179586 * static_cast<double>(j) / 64.0);
  const auto pure = harmonic::certify(PeriodicTable::prepare(cosine, 64), 4);
  ASSERT_TRUE(pure);
  // cos = (e^(i theta) + e^(-i theta)) / 2, so c_1 is 0.5 and the amplitude bound is 2 * 0.5 = 1.
  EXPECT_NEAR(pure->coefficients[0].first, 0.5, 1e-14);
  EXPECT_NEAR(pure->coefficients[0].second, 0.0, 1e-14);
  EXPECT_NEAR(pure->amplitude_bound, 1.0, 1e-12);
  EXPECT_LT(pure->sample_residual, 1e-13);
  EXPECT_LT(pure->total_error, 1e-3);

  const std::vector<double> constant(16, 0.75);
  const auto flat = harmonic::certify(PeriodicTable::prepare(constant, 16), 3);
  ASSERT_TRUE(flat);
  for (const auto& [re, im] : flat->coefficients) EXPECT_LT(std::fabs(re) + std::fabs(im), 1e-15);
  // The harmonics start at k = 1 and cannot represent a mean, so the whole 0.75 remains as
  // residual.
  EXPECT_NEAR(flat->sample_residual, 0.75, 1e-14);

  auto with_inf = cosine;
  with_inf[5] = kInf;
  // One infinite sample must withdraw the certificate rather than yield an infinite bound.
  EXPECT_FALSE(harmonic::certify(PeriodicTable::prepare(with_inf, 64), 4));
}

TEST(HarmonicCertificate, BoundsTheEvaluationEverywhere) {
  Inputs in(0xce02);
  int positions = 0;
  for (int table_index = 0; table_index < 1000; ++table_index) {
    const std::size_t n = std::size_t{8} << in.index(5);
    // Stays at or below n / 2 - 1, the largest count certify accepts, so the certificate below
    // must exist.
    const std::size_t k = 1 + in.index(std::min<std::size_t>(n / 2 - 1, 12));
    // Every third table is free of added noise; in the others the noise feeds the sample residual.
    const double noise = table_index % 3 == 0 ? 0.0 : std::ldexp(1.0, -static_cast<int>(10 + in.index(30)));
    const auto table = random_table(in, n, k, noise);
    const auto cert = harmonic::certify(table, k);
    ASSERT_TRUE(cert) << n << " " << k;
    // The sample residual and the amplitude bound against their definitions.
    Big residual(0.0), amplitude(0.0);
    for (std::size_t j = 0; j < n; ++j) {
      const Big d = testing::abs(t_exact(*cert, n, Big(static_cast<double>(j))) - Big(table.rows[j].c[0]));
      if (residual < d) residual = d;
    }
    for (const auto& [re, im] : cert->coefficients) amplitude += Big(2.0) * (Big(std::fabs(re)) + Big(std::fabs(im)));
    ASSERT_TRUE(residual <= Big(cert->sample_residual));
    ASSERT_TRUE(amplitude <= Big(cert->amplitude_bound));
    // Guards against a needlessly large total: the biggest weight among the terms is 493/315,
    // below 2. The 1e-300 keeps the strict comparison valid if all terms were zero.
    ASSERT_TRUE(Big(cert->total_error) <
                Big(2.0) * (Big(cert->sample_residual) + Big(cert->coefficient_error) + Big(cert->interpolation_error) +
                            Big(cert->evaluation_error) + Big(cert->phase_error)) +
                    Big(1e-300));
    // The main promise: the binary64 evaluation stays within total_error of T.
    for (int i = 0; i < 100; ++i, ++positions) {
      const double x = i == 0 ? 0.0 : in.uniform(0, static_cast<double>(n));
      // Rounding could deliver x = n, which would index one row past the table.
      if (!(x < static_cast<double>(n))) continue;
      const double value = evaluate(table, x);
      ASSERT_TRUE(testing::abs(Big(value) - t_exact(*cert, n, Big(x))) <= Big(cert->total_error))
          << n << " " << k << " " << x;
    }
  }
  EXPECT_GE(positions, 100000);
}

}  // namespace
}  // namespace qz::dsp
