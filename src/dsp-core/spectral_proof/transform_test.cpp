/*
 * Checks the interval sine and cosine and the interval transform on small hand-worked cases and
 * against long double references. Accuracy tests look at two things: the interval must contain the
 * reference, and in many cases its width must stay below a small limit, since a needlessly wide
 * interval would pass the first check. The other cases pin down refusals (zero denominator, bad
 * size, infinite bound, overflow) and phases whose result must be a single point. The trig tests
 * come first because the twiddles rest on that code.
 */
#include "dsp-core/spectral_proof/transform.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "dsp-core/spectral_proof/trig.hpp"

namespace qz::dsp {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Widening a double to long double is exact, so the comparison adds no rounding of its own. A NaN
// bound or value makes it false.
bool contains(const RealInterval& x, long double v) {
  return static_cast<long double>(x.lower) <= v && v <= static_cast<long double>(x.upper);
}

TEST(Trig, RationalPhasesAndQuarterTurns) {
  const auto q = trig::enclose_sincos_rational(3, 12);
  ASSERT_TRUE(q);
  EXPECT_EQ(q->sine, (RealInterval{1.0, 1.0}));
  EXPECT_EQ(q->cosine, (RealInterval{0.0, 0.0}));
  const auto m = trig::enclose_sincos_rational(-1, 4);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->sine, (RealInterval{-1.0, -1.0}));
  EXPECT_EQ(m->cosine, (RealInterval{0.0, 0.0}));
  EXPECT_FALSE(trig::enclose_sincos_rational(1, 0));
  const long double tau = 6.283185307179586476925286766559L;
  // The phase is reduced modulo d before it meets tau, which keeps the reference angle within one
  // turn and its error small. The signed cast of d matters for n = -3: in unsigned arithmetic the
  // remainder would belong to a huge positive number.
  for (std::int64_t n : {1, 2, 5, 7, 11, 13, -3, 1000003}) {
    for (std::uint64_t d : {3ull, 7ull, 16ull, 1000ull, 65536ull}) {
      const auto sc = trig::enclose_sincos_rational(n, d);
      ASSERT_TRUE(sc);
      const long double angle = tau * static_cast<long double>(n % static_cast<std::int64_t>(d)) / d;
      EXPECT_TRUE(contains(sc->sine, std::sin(angle))) << n << "/" << d;
      EXPECT_TRUE(contains(sc->cosine, std::cos(angle))) << n << "/" << d;
      EXPECT_LT(sc->sine.upper - sc->sine.lower, 1e-14);
    }
  }
}

TEST(Trig, SeriesEnclosesOrRefusesItsArgument) {
  // Arguments past 1 radian too: their square must not be cut down to 1.
  for (double v : {-1.9, -1.0, -0.7853981633974483, -1e-3, 0.0, 0.5, 1.0, 1.5}) {
    const auto sc = trig::sincos_series(RealInterval::point(v));
    ASSERT_TRUE(sc) << v;
    EXPECT_TRUE(contains(sc->sine, std::sin(static_cast<long double>(v)))) << v;
    EXPECT_TRUE(contains(sc->cosine, std::cos(static_cast<long double>(v)))) << v;
    EXPECT_LT(sc->sine.upper - sc->sine.lower, 1e-14) << v;
  }
  // Sine rises and cosine falls over [0.5, 1.25], so an interval holding both end values also
  // holds everything between them.
  const auto wide = trig::sincos_series({0.5, 1.25});
  ASSERT_TRUE(wide);
  EXPECT_TRUE(contains(wide->sine, std::sin(1.25L)) && contains(wide->sine, std::sin(0.5L)));
  EXPECT_TRUE(contains(wide->cosine, std::cos(1.25L)) && contains(wide->cosine, std::cos(0.5L)));
  // 2.5 squared is 6.25, above the series' limit of 4 on the square.
  EXPECT_FALSE(trig::sincos_series(RealInterval::point(2.5)));
  EXPECT_FALSE(trig::sincos_series(RealInterval::whole()));
}

TEST(SpectralProof, SizeAndFinitenessChecks) {
  // With one point the transform is the identity, so the bounds must come back unwidened.
  std::vector<ComplexInterval> one{{{2, 3}, {4, 5}}};
  EXPECT_TRUE(spectral_proof::fft(one, 1));
  EXPECT_EQ(one[0].re, (RealInterval{2, 3}));
  std::vector<ComplexInterval> three(3);
  EXPECT_FALSE(spectral_proof::fft(three, 3));
  std::vector<ComplexInterval> none;
  EXPECT_FALSE(spectral_proof::fft(none, 0));
  // 131072 is a power of two, so the upper size limit alone has to refuse it.
  std::vector<ComplexInterval> huge(131072);
  EXPECT_FALSE(spectral_proof::fft(huge, 131072));

  // Elements 1 and 2 are the pair that a bit reversal of size 4 exchanges, so a swap made before
  // the finiteness check would show in the comparison of element 2.
  std::vector<ComplexInterval> inf(4);
  inf[2].im.upper = kInf;
  const auto before = inf;
  EXPECT_FALSE(spectral_proof::fft(inf, 4));
  EXPECT_EQ(inf[1].re, before[1].re);
  EXPECT_EQ(inf[2].im, before[2].im);

  // The inputs are finite and pass the first check, but 1e308 + 1e308 is beyond the largest
  // double, about 1.8e308.
  std::vector<ComplexInterval> big(4, {{1e308, 1e308}, {0, 0}});
  EXPECT_FALSE(spectral_proof::fft(big, 4));  // overflows in a butterfly
}

TEST(SpectralProof, SizeTwoIsSumAndDifference) {
  // (3 + i) + (5 - 2i) = 8 - i and (3 + i) - (5 - 2i) = -2 + 3i.
  std::vector<ComplexInterval> x{{RealInterval::point(3), RealInterval::point(1)},
                                 {RealInterval::point(5), RealInterval::point(-2)}};
  ASSERT_TRUE(spectral_proof::fft(x, 2));
  EXPECT_TRUE(contains(x[0].re, 8) && contains(x[0].im, -1));
  EXPECT_TRUE(contains(x[1].re, -2) && contains(x[1].im, 3));
  EXPECT_LT(x[0].re.upper - x[0].re.lower, 1e-14);
}

TEST(SpectralProof, EnclosesTheDirectTransformWithPositiveExponent) {
  const std::size_t n = 64;
  std::vector<ComplexInterval> x(n);
  std::vector<std::complex<long double>> ref(n);
  for (std::size_t j = 0; j < n; ++j) {
    const double re = std::sin(0.3 * static_cast<double>(j)) + 0.25;
    const double im = std::cos(1.7 * static_cast<double>(j) * static_cast<double>(j));
    x[j] = {RealInterval::point(re), RealInterval::point(im)};
  }
  const long double tau = 6.283185307179586476925286766559L;
  // The reference has to be finished before the call to fft, which overwrites x. The index product
  // is reduced modulo n in integers, so the angle passed to polar stays below one turn.
  for (std::size_t m = 0; m < n; ++m) {
    std::complex<long double> acc = 0;
    for (std::size_t j = 0; j < n; ++j) {
      acc += std::complex<long double>(x[j].re.lower, x[j].im.lower) *
             std::polar(1.0L, tau * static_cast<long double>((j * m) % n) / n);
    }
    ref[m] = acc;
  }
  ASSERT_TRUE(spectral_proof::fft(x, n));
  for (std::size_t m = 0; m < n; ++m) {
    EXPECT_TRUE(contains(x[m].re, ref[m].real())) << m;
    EXPECT_TRUE(contains(x[m].im, ref[m].imag())) << m;
    EXPECT_LT(x[m].re.upper - x[m].re.lower, 1e-12) << m;
  }
  // An impulse gives exactly enclosed ones.
  std::vector<ComplexInterval> impulse(16);
  // Element 0 has the factor exp(0) = 1 in every output, so the whole spectrum is 1 + 0i.
  impulse[0].re = RealInterval::point(1);
  ASSERT_TRUE(spectral_proof::fft(impulse, 16));
  for (const auto& z : impulse) {
    EXPECT_TRUE(contains(z.re, 1) && contains(z.im, 0));
    EXPECT_LT(z.re.upper - z.re.lower, 1e-14);
  }
}

TEST(SpectralProof, TwiddlesAreExactAtQuarterTurns) {
  EXPECT_EQ(spectral_proof::twiddle(0, 8)->re, (RealInterval{1, 1}));
  EXPECT_EQ(spectral_proof::twiddle(2, 8)->im, (RealInterval{1, 1}));
  EXPECT_EQ(spectral_proof::twiddle(4, 8)->re, (RealInterval{-1, -1}));
  EXPECT_FALSE(spectral_proof::twiddle(1, 0));
  // An eighth of a turn is no quarter turn and goes through the series; its sine and cosine both
  // equal sqrt(1/2).
  const auto w = spectral_proof::twiddle(1, 8);
  EXPECT_TRUE(contains(w->re, std::sqrt(0.5L)) && contains(w->im, std::sqrt(0.5L)));
}

}  // namespace
}  // namespace qz::dsp
