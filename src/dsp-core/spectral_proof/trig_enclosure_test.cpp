/*
 * Tests the trig enclosures, the interval helpers and the phase rotation on fixed cases and on
 * long runs of random inputs. The random tests compute the true value at high precision, require
 * the result to contain it, and in most cases also limit the width or radius, so that an overly
 * loose bound fails. Each random test owns a generator with a fixed seed, so a failure repeats;
 * adding, removing or reordering draws inside a loop changes the inputs that follow. The
 * assertions there stop a test at its first failing input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "dsp-core/interval/helpers.hpp"
#include "dsp-core/spectral_proof/phase_rotation.hpp"
#include "dsp-core/spectral_proof/trig.hpp"
#include "dsp-core/testing/mpfr_reference.hpp"

// References: GNU MPFR at 192 bits; sines and cosines of turns through
// mpfr_sinu and mpfr_cosu, which are exact at quarter turns.

namespace qz::dsp {
namespace {

using testing::Big;
using testing::contains;
using testing::Inputs;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

TEST(SincosSeries, EnclosesSineAndCosineOfEveryArgument) {
  Inputs in(0x7e01);
  for (int n = 0; n < 100000; ++n) {
    // Every third lower end has a magnitude between about 2^-51 and 1; the others are uniform to
    // just past pi/4. With at most 0.01 added for the upper end, arguments stay well below the 2
    // radians at which the series refuses, so a result is required.
    const double lo = n % 3 == 0 ? in.scaled(50, true) : in.uniform(-0.8, 0.8);
    const double hi = (n / 3) % 2 == 0 ? lo : lo + in.scaled(40, false) * 0.01;
    const auto r = trig::sincos_series({lo, hi});
    ASSERT_TRUE(r) << lo;
    // A random point of the interval, formed at reference precision, so that the inside is tested
    // as well as the ends.
    const Big x = Big(lo) + (Big(hi) - Big(lo)) * Big(in.uniform(0, 1));
    for (const Big& v : {Big(lo), Big(hi), x}) {
      ASSERT_TRUE(contains(r->sine, testing::sin(v))) << lo << " " << hi;
      ASSERT_TRUE(contains(r->cosine, testing::cos(v))) << lo << " " << hi;
    }
    // Neither function changes faster than its argument, so the true image is no wider than hi -
    // lo. The factor 2 leaves room for interval overestimation, and 1e-14 covers rounding when lo
    // equals hi.
    ASSERT_LE(r->sine.upper - r->sine.lower, 2.0 * (hi - lo) + 1e-14);
    ASSERT_LE(r->cosine.upper - r->cosine.lower, 2.0 * (hi - lo) + 1e-14);
  }
}

TEST(EncloseSincosRational, FixedCases) {
  auto r = trig::enclose_sincos_rational(3, 12);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->sine, (RealInterval{1, 1}));
  EXPECT_EQ(r->cosine, (RealInterval{0, 0}));
  r = trig::enclose_sincos_rational(-1, 4);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->sine, (RealInterval{-1, -1}));
  EXPECT_EQ(r->cosine, (RealInterval{0, 0}));
  EXPECT_FALSE(trig::enclose_sincos_rational(1, 0));
}

TEST(EncloseSincosRational, EnclosesEveryFraction) {
  Inputs in(0x7e02);
  __extension__ typedef __int128 I128;
  __extension__ typedef unsigned __int128 U128;
  for (int n = 0; n < 100000; ++n) {
    std::int64_t num;
    std::uint64_t den;
    // Four input families: full-width numerators with an odd, hence nonzero, denominator; small
    // fractions, which often land on quarter turns and negative phases; values next to the limits
    // of both integer types, which strain the 128-bit reduction; and medium sizes, with numerators
    // below 2^44 and denominators up to 2^34.
    switch (n % 4) {
      case 0: num = static_cast<std::int64_t>(in.bits()), den = in.bits() | 1; break;
      case 1: num = static_cast<std::int64_t>(in.index(2001)) - 1000, den = 1 + in.index(64); break;
      case 2:
        num = std::numeric_limits<std::int64_t>::min() + static_cast<std::int64_t>(in.index(8)),
        den = std::numeric_limits<std::uint64_t>::max() - in.index(8);
        break;
      default: num = static_cast<std::int64_t>(in.bits() >> 20), den = (in.bits() >> 30) + 1; break;
    }
    const auto r = trig::enclose_sincos_rational(num, den);
    ASSERT_TRUE(r);
    // The reference repeats the reduction in integers, so the phase handed to it lies in [0, 1)
    // and its first rounding is the 192-bit division.
    I128 rem = static_cast<I128>(num) % static_cast<I128>(den);
    if (rem < 0) rem += den;
    // rem < 2^64: split so that both halves convert exactly.
    const auto urem = static_cast<U128>(rem);
    const Big remainder = Big(static_cast<double>(static_cast<std::uint64_t>(urem >> 32))) * Big(4294967296.0) +
                          Big(static_cast<double>(static_cast<std::uint64_t>(urem & 0xffffffffu)));
    const Big dd =
        Big(static_cast<double>(den >> 32)) * Big(4294967296.0) + Big(static_cast<double>(den & 0xffffffffu));
    const Big phase = remainder / dd;
    ASSERT_TRUE(contains(r->sine, testing::sin_turns(phase))) << num << "/" << den;
    ASSERT_TRUE(contains(r->cosine, testing::cos_turns(phase))) << num << "/" << den;
    // The limit does not depend on the size of the numerator, because whole turns are removed
    // before any rounding.
    ASSERT_LE(r->sine.upper - r->sine.lower, 1e-14);
    ASSERT_LE(r->cosine.upper - r->cosine.lower, 1e-14);
  }
}

TEST(IntervalHelpers, FixedCases) {
  // A zero factor on either side gives exactly zero, even against infinity. With [0, 1] times
  // infinity the product has no useful bound, and the whole line is expected.
  EXPECT_EQ(interval::scale({0, 0}, kInf), (RealInterval{0, 0}));
  EXPECT_EQ(interval::scale({1, 2}, 0.0), (RealInterval{0, 0}));
  EXPECT_EQ(interval::scale({1, kInf}, -0.0), (RealInterval{0, 0}));
  EXPECT_EQ(interval::scale({0, 1}, kInf), RealInterval::whole());
  EXPECT_EQ(interval::neg({1, 2}), (RealInterval{-2, -1}));
  // Finite ends are negated exactly, but beside an infinite end the finite one is expected one
  // step further out, just above -1.
  EXPECT_EQ(interval::neg({1, kInf}), (RealInterval{-kInf, interval::step_up(-1.0)}));
  EXPECT_EQ(interval::neg({kNan, 1}), RealInterval::whole());
  EXPECT_EQ(interval::neg_checked({1, 2}), (RealInterval{-2, -1}));
  // Broken preconditions end the process; the string must match part of the message it prints.
  EXPECT_DEATH((void)interval::checked({2, 1}), "finite and ordered");
  EXPECT_DEATH((void)interval::center_radius_clamped(2, 1), "min > max");
  // 0.5 + 0.9 = 1.4 is cut to 1.
  EXPECT_EQ(interval::shift_clamped_unit({-0.5, 0.5}, 0.9).upper, 1.0);
  const auto cr = interval::center_radius_clamped(3, 3);
  EXPECT_EQ(cr.center, 3.0);
  EXPECT_EQ(cr.radius, 0.0);
}

TEST(IntervalHelpers, EncloseOnRandomInputs) {
  Inputs in(0x7e03);
  for (int n = 0; n < 100000; ++n) {
    const double lo = in.scaled(40, true) * 8.0;
    const double hi = n % 2 == 0 ? lo : lo + in.scaled(40, false);
    const double c = in.scaled(40, true) * 8.0;
    const RealInterval s = interval::scale({lo, hi}, c);
    // Multiplying by a constant is monotone, so containing the products of both ends covers the
    // products between them.
    ASSERT_TRUE(contains(s, Big(lo) * Big(c)));
    ASSERT_TRUE(contains(s, Big(hi) * Big(c)));
    // The allowed width is the true width plus a relative rounding share; 1e-300 keeps the limit
    // above zero for tiny products.
    ASSERT_LE(s.upper - s.lower, std::fabs((hi - lo) * c) * (1 + 1e-15) + std::fabs(hi * c) * 1e-15 + 1e-300);
    const RealInterval shifted = interval::shift_clamped_unit({lo, hi}, c);
    for (const double v : {lo, hi}) {
      // The reference is clamped like the result, since the unclamped sum may lie far outside [-1,
      // 1].
      Big t = Big(c) + Big(v);
      if (t < Big(-1.0)) t = Big(-1.0);
      if (Big(1.0) < t) t = Big(1.0);
      ASSERT_TRUE(contains(shifted, t));
    }
    const auto cr = interval::center_radius_clamped(lo, hi);
    // Both ends must lie within the radius of the rounded center, so the radius has to absorb the
    // rounding of the midpoint as well.
    ASSERT_TRUE(testing::abs(Big(cr.center) - Big(lo)) <= Big(cr.radius));
    ASSERT_TRUE(testing::abs(Big(hi) - Big(cr.center)) <= Big(cr.radius));
    ASSERT_LE(cr.radius, (hi - lo) * 0.5 + std::ldexp(std::max(std::fabs(lo), std::fabs(hi)), -51) + 1e-300);
  }
}

TEST(PhaseRotation, ComposeCapsTheRadius) {
  const PhaseRotation a{1, 0, 2}, b{0, 1, 3};
  // The radius bounds |cos error| + |sin error|. Two points with coordinates in [-1, 1] differ by
  // at most 2 + 2 = 4, so a larger radius would say nothing more. The second value is not capped,
  // so it can exceed the radius here.
  const auto [r, lower] = PhaseRotation::compose(a, b);
  EXPECT_EQ(r.radius, 4.0);
  EXPECT_GT(lower, 10.0);
  // 0.5 - 0.75 = -0.25 is stepped outward, while 0.5 + 0.75 = 1.25 is cut to exactly 1.
  const auto [c, s] = PhaseRotation::sincos_intervals({0.5, 0.5, 0.75});
  EXPECT_EQ(c, (RealInterval{interval::step_down(-0.25), 1.0}));
  EXPECT_EQ(s, (RealInterval{interval::step_down(-0.25), 1.0}));
  EXPECT_DEATH((void)PhaseRotation::sincos_intervals({1, 0, kNan}), "radius");
}

TEST(PhaseRotation, ProductEnclosureContainsEveryProduct) {
  Inputs in(0x7e04);
  for (int n = 0; n < 100000; ++n) {
    const double c = n % 7 == 0 ? 0.0 : in.uniform(-1, 1), s = in.uniform(-1, 1);
    // One interval in eight is exactly zero, and every seventh round has c = 0, so that products
    // with a zero factor come up often.
    auto iv = [&] {
      if (in.index(8) == 0) return RealInterval{0, 0};
      const double lo = in.scaled(30, true);
      return RealInterval{lo, lo + in.scaled(40, false)};
    };
    const RealInterval re = iv(), im = iv();
    const auto [pr, pi] = PhaseRotation::product_enclosure(c, s, re, im);
    // Both parts of (c + i s)(a + i b) are linear in a and in b, so their extremes lie at the four
    // corners, and checking those covers the whole box.
    for (const double a : {re.lower, re.upper}) {
      for (const double b : {im.lower, im.upper}) {
        ASSERT_TRUE(contains(pr, Big(c) * Big(a) - Big(s) * Big(b))) << n;
        ASSERT_TRUE(contains(pi, Big(c) * Big(b) + Big(s) * Big(a))) << n;
      }
    }
  }
}

TEST(PhaseRotation, ComposeCoversTheTrueRotation) {
  Inputs in(0x7e05);
  for (int n = 0; n < 100000; ++n) {
    // Every fifth p2 is an exact quarter turn, whose enclosure is a pair of points.
    const double p1 = in.uniform(-2, 2), p2 = n % 5 == 0 ? 0.25 : in.uniform(-2, 2);
    const auto e1 = trig::enclose_sincos_turns(p1, p1), e2 = trig::enclose_sincos_turns(p2, p2);
    ASSERT_TRUE(e1 && e2);
    // The cosine goes first here, while SinCos stores the sine first.
    const auto r1 = PhaseRotation::from_enclosure(e1->cosine, e1->sine).first;
    const auto r2 = PhaseRotation::from_enclosure(e2->cosine, e2->sine).first;
    // The two inputs are checked before they are combined, so a bad starting radius is not
    // mistaken for an error in compose.
    for (const auto& [rot, phase] : {std::pair{r1, Big(p1)}, std::pair{r2, Big(p2)}}) {
      const Big d = testing::abs(testing::cos_turns(phase) - Big(rot.cosine)) +
                    testing::abs(testing::sin_turns(phase) - Big(rot.sine));
      ASSERT_TRUE(d <= Big(rot.radius)) << n;
    }
    const auto [r, lower] = PhaseRotation::compose(r1, r2);
    // Composing rotations adds their phases; the sum is formed in Big, since a double sum could
    // round and shift the reference.
    const Big phase = Big(p1) + Big(p2);
    const Big d =
        testing::abs(testing::cos_turns(phase) - Big(r.cosine)) + testing::abs(testing::sin_turns(phase) - Big(r.sine));
    ASSERT_TRUE(d <= Big(r.radius)) << n;
    ASSERT_LE(lower, r.radius);
    // Containment alone would also pass with the capped radius of 4; this limit requires compose
    // to stay close to rounding level.
    ASSERT_LT(r.radius, 1e-13);
  }
}

}  // namespace
}  // namespace qz::dsp
