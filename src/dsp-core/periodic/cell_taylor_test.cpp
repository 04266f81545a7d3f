/*
 * Holds the cell shift, the 24th power, the exponential bound and the truncation bound to
 * references of wider or directed precision. The random tests share one pattern: draw binary64
 * inputs, run the routine, recompute the quantity with Big or downward-rounded MPFR, then demand
 * containment or a one-sided inequality. Containment alone would let a uselessly wide answer pass,
 * so the shift, power and exponential tests also cap the slack. The tail tests skip refused cases,
 * and the large one demands that more than half of its cases be certified.
 */
#include "dsp-core/periodic/cell_taylor.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "dsp-core/testing/mpfr_reference.hpp"

// References: GNU MPFR at 192 bits (Taylor coefficients, powers, the
// exponential, signed tails), and for the many-case tail check MPFR at 64 bits
// rounding every operation down over the all-positive majorant product, a
// rigorous lower bound of the true majorant tail.

namespace qz::dsp {
namespace {

using testing::Big;
using testing::contains;
using testing::Inputs;
constexpr double kInf = std::numeric_limits<double>::infinity();

// A coefficient becomes exactly zero whenever its draw is a multiple of 8, so cells with missing
// powers turn up among the scaled ones.
std::array<double, 8> random_cell(Inputs& in) {
  std::array<double, 8> c{};
  for (auto& v : c) v = (in.bits() % 8 == 0) ? 0.0 : in.scaled(12, true) * 4.0;
  return c;
}

// Exact E_k(s) = sum_(j>=k) C(j, k) s^(j-k) c_j.
Big taylor_exact(const std::array<double, 8>& c, const Big& s, std::size_t k) {
  Big acc(0.0);
  // j runs from 7 down to k, so c_j is multiplied by s exactly j - k times. For k = 6 the result
  // is 7 c_7 s + c_6.
  for (std::size_t j = 8; j-- > k;) {
    double binom = 1;
    // Multiplying before dividing keeps each step a whole binomial, so the double arithmetic is
    // exact: C(5, 2) goes 1, 5 / 1 = 5, 5 * 4 / 2 = 10.
    for (std::size_t i = 0; i < k; ++i) binom = binom * static_cast<double>(j - i) / static_cast<double>(i + 1);
    acc = acc * s + Big(binom) * Big(c[j]);
  }
  // The loop above is Horner in s over the shifted coefficients.
  return acc;
}

TEST(CellTaylor, ShiftByZeroAndOne) {
  const std::array<double, 8> c = {1.5, -2, 0.25, 3, -1, 0.5, 2, -0.75};
  const auto zero = CellTaylor::bounds(c, 0.0, 0.0);
  ASSERT_TRUE(zero);
  // Equality, not containment: a shift by the point 0 must hand back the coefficients with no
  // widening at all.
  for (std::size_t k = 0; k < 8; ++k) EXPECT_EQ(zero->coefficients[k], RealInterval::point(c[k]));
  const auto one = CellTaylor::bounds(c, 1.0, 1.0);
  ASSERT_TRUE(one);
  // At s = 1 each power of s is 1, so E_0 is the plain sum of the coefficients, here 3.5. E_7 has
  // the single term c_7 whatever s is.
  Big sum(0.0);
  for (double v : c) sum += Big(v);
  EXPECT_TRUE(contains(one->coefficients[0], sum));
  EXPECT_TRUE(contains(one->coefficients[7], Big(c[7])));

  // A NaN coefficient and any interval that leaves [0, 1] must give an empty result, not a wide
  // enclosure.
  auto nan = c;
  nan[3] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(CellTaylor::bounds(nan, 0.0, 0.5));
  EXPECT_FALSE(CellTaylor::bounds(c, -0.1, 0.5));
  EXPECT_FALSE(CellTaylor::bounds(c, 0.0, 1.5));
  EXPECT_FALSE(CellTaylor::bounds(c, 0.0, kInf));
}

TEST(CellTaylor, EnclosesTheExactShiftOnRandomCells) {
  Inputs in(0x7a11);
  for (int n = 0; n < 100000; ++n) {
    const auto c = random_cell(in);
    double a, b;
    // Five interval shapes: an inner point, an interval touching 0, one touching 1, the two end
    // points in alternation (n = 3 gives 0, n = 8 gives 1), and an inner interval.
    switch (n % 5) {
      case 0: a = b = in.uniform(0, 1); break;
      case 1: a = 0.0, b = in.uniform(0, 1); break;
      case 2: a = in.uniform(0, 1), b = 1.0; break;
      case 3: a = b = (n % 2 == 0) ? 1.0 : 0.0; break;
      default: {
        a = in.uniform(0, 1);
        // The cap at 1 matters because a plus the drawn width can pass 1, and bounds() refuses
        // such an interval.
        b = std::min(1.0, a + in.scaled(30, false));
      }
    }
    const auto e = CellTaylor::bounds(c, a, b);
    ASSERT_TRUE(e) << n;
    const double t = in.uniform(0, 1);
    const Big inside = Big(a) + (Big(b) - Big(a)) * Big(t);
    // The probe point changes only after a block of five cases, so every interval shape meets both
    // ends and the inner point within 15 consecutive n.
    for (std::size_t k = 0; k < 8; ++k) {
      const auto& x = e->coefficients[k];
      // One of the ends or an inner point, in turn.
      const Big s = (n / 5) % 3 == 0 ? Big(a) : ((n / 5) % 3 == 1 ? Big(b) : inside);
      ASSERT_TRUE(contains(x, taylor_exact(c, s, k))) << n << " k " << k;
      double scale = 0;
      for (std::size_t j = k; j < 8; ++j) {
        double binom = 1;
        for (std::size_t i = 0; i < k; ++i) binom = binom * static_cast<double>(j - i) / static_cast<double>(i + 1);
        scale += binom * std::fabs(c[j]);
      }
      // On [0, 1] the slope of E_k is at most 7 times scale, so 8 (b - a) scale covers the true
      // spread with some room. The 2^-44 term allows for rounding, and 1e-300 keeps the limit
      // above zero when all the coefficients from k up are zero.
      ASSERT_LE(x.upper - x.lower, (b - a) * 8.0 * scale + std::ldexp(scale, -44) + 1e-300) << n << " k " << k;
    }
  }
}

TEST(Pow24, HalfIsThirtySixUnitsWide) {
  // The exact power is 2^-24. Each of the 24 products moves both ends outward by one step, and
  // doubles just below a power of two lie half as far apart as those above it. In units of 2^-76
  // that is 12 below and 24 above, 36 in all.
  const RealInterval p = interval::pow24({0.5, 0.5});
  EXPECT_EQ(p.lower, 5.9604644775390466e-08);
  EXPECT_EQ(p.upper, 5.960464477539094e-08);
  EXPECT_TRUE(contains(p, testing::pow_int(Big(0.5), 24)));
}

TEST(Pow24, EnclosesEveryPowerOnRandomIntervals) {
  Inputs in(0x2424);
  for (int n = 0; n < 100000; ++n) {
    const double lo = in.scaled(40, true) * 2.0;
    const bool point = n % 2 == 0;
    const double hi = point ? lo : lo + in.scaled(20, false);
    const RealInterval p = interval::pow24({lo, hi});
    const Big pl = testing::pow_int(Big(lo), 24);
    const Big ph = testing::pow_int(Big(hi), 24);
    ASSERT_TRUE(contains(p, pl)) << lo;
    ASSERT_TRUE(contains(p, ph)) << hi;
    // An even power has its minimum at zero, so an interval across zero must reach down to 0 even
    // though both end powers are positive.
    if (lo < 0 && hi > 0) {
      ASSERT_TRUE(contains(p, Big(0.0)));
    }
    if (point) {
      // One outward step at each end for each of 24 products makes up to 48 relative units of
      // 2^-52, so 50 leaves little room for an additional step.
      ASSERT_LE(p.upper - p.lower, 50 * std::ldexp(pl.to_double(), -52)) << lo;
    }
  }
}

TEST(ExpUpper, FixedValues) {
  const auto one = bounds::exp_upper(1.0);
  ASSERT_TRUE(one.ok);
  // Pins the exact double, which lies about 1.3e-13 above e. A change in the order or number of
  // rounded steps can fail here while the result is still a valid bound.
  EXPECT_EQ(one.value, 2.7182818284591757);
  const auto zero = bounds::exp_upper(0.0);
  EXPECT_TRUE(zero.ok);
  EXPECT_EQ(zero.value, 1.0);
  EXPECT_FALSE(bounds::exp_upper(1025.0).ok);
  // However small, a negative argument is outside the domain and is refused, not treated as 0.
  EXPECT_FALSE(bounds::exp_upper(-1e-300).ok);
  EXPECT_FALSE(bounds::exp_upper(kInf).ok);
  EXPECT_FALSE(bounds::exp_upper(std::numeric_limits<double>::quiet_NaN()).ok);
  EXPECT_FALSE(bounds::exp_upper(1024.0).ok);  // e^1024 overflows binary64
}

TEST(ExpUpper, BoundsTheExponentialTightly) {
  Inputs in(0xe4e4);
  const Big largest(std::numeric_limits<double>::max());
  for (int n = 0; n < 100000; ++n) {
    double a;
    switch (n % 4) {
      case 0: a = in.uniform(0, 1024); break;
      case 1: a = in.uniform(0, 1); break;
      case 2: a = in.scaled(1000, false); break;
      // The logarithm of the largest double is about 709.78, so this range yields both accepted
      // and refused arguments.
      default: a = in.uniform(700, 712); break;
    }
    const auto r = bounds::exp_upper(a);
    const Big truth = testing::exp(Big(a));
    if (!r.ok) {
      // Refused only where the exponential leaves the binary64 range.
      ASSERT_LT(Big(std::ldexp(largest.to_double(), -1)), truth) << a;
      continue;
    }
    ASSERT_TRUE(truth <= Big(r.value)) << a;
    int halvings = 0;
    // Counts the halvings that bring a down to 1/16 or less. The permitted relative excess doubles
    // with each one, as a relative error does when a value is squared. For a = 1 there are 4
    // halvings and the excess may be 2^(4 + 8 - 52) = 2^-40.
    for (double v = a; v > 0.0625; v *= 0.5) ++halvings;
    ASSERT_TRUE(Big(r.value) <= truth * (Big(1.0) + Big(std::ldexp(1.0, halvings + 8 - 52)))) << a;
  }
}

using cell_taylor::Series;

Series zero_series() { return Series{}; }

TEST(TruncationBound, DegreeTestAndRefusals) {
  CellTaylor c1{};
  c1.coefficients[0] = {1, 1};
  Series p = zero_series(), q = zero_series();
  for (std::size_t k = 1; k < 20; ++k) p[k] = {0.5, 0.5};
  for (std::size_t k = 0; k < 20; ++k) q[k] = {0.25, 0.25};
  const std::array<Series, 1> qs = {q};
  // With a constant cell polynomial the product has the degree of q, 19, so nothing lies beyond
  // degree 23. The bound must be exactly 0 with no radius evaluated.
  auto r = cell_taylor::truncation_bound(c1, p, qs, 0.5, nullptr);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.bound, 0.0);
  EXPECT_EQ(r.evaluations, 0u);

  CellTaylor c2 = c1;
  // A linear term raises the degree to 19 + 19 = 38, so a real tail exists and at least one radius
  // has to be tried.
  c2.coefficients[1] = {1, 1};
  r = cell_taylor::truncation_bound(c2, p, qs, 0.5, nullptr);
  EXPECT_TRUE(r.ok);
  EXPECT_GE(r.evaluations, 1u);
  EXPECT_LE(r.evaluations, 5u);
  EXPECT_GT(r.bound, 0.0);

  // The largest radius is 2^30, which leaves none greater than this a. Beyond it, at 2e9, no
  // radius may be evaluated.
  EXPECT_FALSE(cell_taylor::truncation_bound(c2, p, qs, 1073741824.0, nullptr).ok);
  EXPECT_EQ(cell_taylor::truncation_bound(c2, p, qs, 2e9, nullptr).evaluations, 0u);
  EXPECT_FALSE(cell_taylor::truncation_bound(c2, p, qs, 0.0, nullptr).ok);
  EXPECT_FALSE(cell_taylor::truncation_bound(c2, p, qs, -1.0, nullptr).ok);
  // The constant cell needs no tail, yet a negative a is still refused: the domain check is not
  // bypassed by the degree test.
  EXPECT_FALSE(cell_taylor::truncation_bound(c1, p, qs, -1.0, nullptr).ok);
  EXPECT_FALSE(cell_taylor::truncation_bound(c2, p, qs, std::numeric_limits<double>::quiet_NaN(), nullptr).ok);
  EXPECT_FALSE(cell_taylor::truncation_bound(c2, p, {}, 0.5, nullptr).ok);
  const std::array<Series, 4> four = {q, q, q, q};
  EXPECT_FALSE(cell_taylor::truncation_bound(c2, p, four, 0.5, nullptr).ok);
  Series p_off = p;
  // P_0 must be exactly zero, so even an enclosure as narrow as 1e-300 is refused.
  p_off[0] = {0.0, 1e-300};
  EXPECT_FALSE(cell_taylor::truncation_bound(c2, p_off, qs, 0.5, nullptr).ok);
  Series q_inf = q;
  q_inf[3].upper = kInf;
  const std::array<Series, 1> qs_inf = {q_inf};
  EXPECT_FALSE(cell_taylor::truncation_bound(c2, p, qs_inf, 0.5, nullptr).ok);

  // A zero factor makes the product zero.
  const std::array<Series, 2> with_zero = {q, zero_series()};
  r = cell_taylor::truncation_bound(c2, p, with_zero, 0.5, nullptr);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.bound, 0.0);
}

// The all-positive majorant product at 64 bits with every MPFR operation
// rounded down: the sum of its terms of degree >= 24 at a is a rigorous lower
// bound of the quantity the truncation bound must exceed.
class DownPoly {
 public:
  explicit DownPoly(std::size_t n) : c_(n) {
    for (auto& v : c_) mpfr_init2(v, 64), mpfr_set_zero(v, 1);
  }
  // A memberwise copy would share the MPFR storage and the destructors would clear it twice, so
  // copying is disabled.
  DownPoly(const DownPoly&) = delete;
  DownPoly& operator=(const DownPoly&) = delete;
  ~DownPoly() {
    for (auto& v : c_) mpfr_clear(v);
  }
  std::size_t size() const { return c_.size(); }
  mpfr_ptr at(std::size_t i) { return c_[i]; }

 private:
  // Sized once in the constructor and never resized. Each element owns MPFR storage, initialised
  // there and released in the destructor.
  std::vector<mpfr_t> c_;
};

// out = x * y, all coefficients non-negative, rounded down.
void multiply_down(DownPoly& out, DownPoly& x, DownPoly& y) {
  mpfr_t t;
  mpfr_init2(t, 64);
  // The output is cleared before the inputs are read, so out must not be the same object as x or
  // y. Callers multiply into tmp and copy back.
  for (std::size_t i = 0; i < out.size(); ++i) mpfr_set_zero(out.at(i), 1);
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (mpfr_zero_p(x.at(i))) continue;
    // Products past the end of out are dropped. With non-negative inputs that can only lower the
    // result, so it remains a lower bound.
    for (std::size_t j = 0; j < y.size() && i + j < out.size(); ++j) {
      mpfr_mul(t, x.at(i), y.at(j), MPFR_RNDD);
      mpfr_add(out.at(i + j), out.at(i + j), t, MPFR_RNDD);
    }
  }
  mpfr_clear(t);
}

// Builds |c|(|p|(x)) by Horner's rule, multiplies in each |q_f|, then sums the terms of degree 24
// and up at a. Taking absolute values first gives the majorant product, and a must be non-negative
// for the downward rounding to stay one-sided.
double tail_lower_bound(const std::array<double, 8>& c, std::size_t dc, const std::array<double, 20>& p, std::size_t dp,
                        const std::vector<std::array<double, 20>>& q, const std::vector<std::size_t>& dq, double a) {
  std::size_t total = dc * dp;
  for (auto d : dq) total += d;
  // A total degree below 24 leaves the final sum empty and the result 0. With dc = 2, dp = 6 and
  // one factor of degree 7 the degree is 19.
  const std::size_t n = total + 1;
  DownPoly acc(n), tmp(n), pp(dp + 1);
  for (std::size_t k = 0; k <= dp; ++k) mpfr_set_d(pp.at(k), std::fabs(p[k]), MPFR_RNDD);
  mpfr_set_d(acc.at(0), std::fabs(c[dc]), MPFR_RNDD);
  for (std::size_t j = dc; j-- > 0;) {
    multiply_down(tmp, acc, pp);
    for (std::size_t i = 0; i < n; ++i) mpfr_set(acc.at(i), tmp.at(i), MPFR_RNDD);
    mpfr_add_d(acc.at(0), acc.at(0), std::fabs(c[j]), MPFR_RNDD);
  }
  for (std::size_t f = 0; f < q.size(); ++f) {
    DownPoly qq(dq[f] + 1);
    for (std::size_t k = 0; k <= dq[f]; ++k) mpfr_set_d(qq.at(k), std::fabs(q[f][k]), MPFR_RNDD);
    multiply_down(tmp, acc, qq);
    for (std::size_t i = 0; i < n; ++i) mpfr_set(acc.at(i), tmp.at(i), MPFR_RNDD);
  }
  mpfr_t sum, power, t;
  // The argument list is variadic and ends at a null pointer, which needs the cast to be passed
  // with pointer type.
  mpfr_inits2(64, sum, power, t, static_cast<mpfr_ptr>(nullptr));
  mpfr_set_zero(sum, 1);
  mpfr_set_d(power, a, MPFR_RNDD);
  mpfr_pow_ui(power, power, 24, MPFR_RNDD);
  for (std::size_t k = 24; k < n; ++k) {
    mpfr_mul(t, acc.at(k), power, MPFR_RNDD);
    mpfr_add(sum, sum, t, MPFR_RNDD);
    // power starts at a^24 and gains one factor a after each term, so it equals a^k, rounded down,
    // when term k is added.
    mpfr_mul_d(power, power, a, MPFR_RNDD);
  }
  const double out = mpfr_get_d(sum, MPFR_RNDD);
  mpfr_clears(sum, power, t, static_cast<mpfr_ptr>(nullptr));
  return out;
}

TEST(TruncationBound, ExceedsTheMajorantTailOnRandomProducts) {
  Inputs in(0x7a17);
  int certified = 0;
  for (int n = 0; n < 100000; ++n) {
    const std::size_t dc = 1 + in.index(7);
    // Every eighth case may use series up to degree 19; the others stay shorter, which gives many
    // products of low total degree.
    const std::size_t dp = 1 + in.index(n % 8 == 0 ? 19 : 6);
    const std::size_t m = 1 + in.index(3);
    std::array<double, 8> c{};
    std::array<double, 20> p{};
    std::vector<std::array<double, 20>> q(m);
    std::vector<std::size_t> dq(m);
    for (std::size_t k = 0; k <= dc; ++k) c[k] = in.scaled(6, true);
    // Starts at 1 so that p[0] stays exactly zero, which truncation_bound requires.
    for (std::size_t k = 1; k <= dp; ++k) p[k] = in.scaled(6, true);
    for (std::size_t f = 0; f < m; ++f) {
      dq[f] = in.index(n % 8 == 0 ? 20 : 8);
      for (std::size_t k = 0; k <= dq[f]; ++k) q[f][k] = in.scaled(6, true);
    }
    const double a = n % 3 == 0 ? in.uniform(0, 0.5) : in.scaled(8, false) * 8.0;
    CellTaylor ct{};
    for (std::size_t k = 0; k < 8; ++k) ct.coefficients[k] = RealInterval::point(c[k]);
    Series ps{};
    for (std::size_t k = 0; k < 20; ++k) ps[k] = RealInterval::point(p[k]);
    std::vector<Series> qs(m);
    for (std::size_t f = 0; f < m; ++f) {
      for (std::size_t k = 0; k < 20; ++k) qs[f][k] = RealInterval::point(q[f][k]);
    }
    const auto r = cell_taylor::truncation_bound(ct, ps, qs, a, nullptr);
    if (!r.ok) continue;
    ++certified;
    const double lower = tail_lower_bound(c, dc, p, dp, q, dq, a);
    ASSERT_LE(lower, r.bound) << n;
    if (n % 10 != 0) continue;
    // The first cached call can fill the powers and the second can reuse them; both must reproduce
    // the uncached bound exactly.
    cell_taylor::TailPowerCache cache;
    const auto cached = cell_taylor::truncation_bound(ct, ps, qs, a, &cache);
    const auto again = cell_taylor::truncation_bound(ct, ps, qs, a, &cache);
    ASSERT_EQ(cached.bound, r.bound);
    ASSERT_EQ(again.bound, r.bound);
    ASSERT_EQ(again.evaluations, r.evaluations);
  }
  // Without this count the test would pass even if every case were refused.
  EXPECT_GT(certified, 50000);
}

// The exact signed tail sum_(k>=24) |F_k| a^k at 192 bits, on fewer cases.
TEST(TruncationBound, ExceedsTheExactTail) {
  Inputs in(0x7a18);
  for (int n = 0; n < 200; ++n) {
    std::array<Big, 8> c;
    std::array<double, 8> cd{};
    std::array<double, 20> pd{};
    for (std::size_t k = 0; k < 8; ++k) cd[k] = in.scaled(4, true);
    for (std::size_t k = 1; k < 20; ++k) pd[k] = in.scaled(4, true);
    const double a = in.uniform(0.01, 0.6);
    std::array<double, 20> qd{};
    for (auto& v : qd) v = in.scaled(4, true);
    // The highest degree is 7 * 19 from C(P(x)) plus 19 from the factor, so 152, and one more slot
    // holds the constant term.
    const std::size_t top = 7 * 19 + 19 + 1;
    std::vector<Big> acc(top, Big(0.0)), tmp(top, Big(0.0));
    acc[0] = Big(cd[7]);
    for (std::size_t j = 7; j-- > 0;) {
      for (auto& v : tmp) v = Big(0.0);
      for (std::size_t i = 0; i < top; ++i) {
        for (std::size_t k = 1; k < 20 && i + k < top; ++k) tmp[i + k] += acc[i] * Big(pd[k]);
      }
      acc = tmp;
      acc[0] += Big(cd[j]);
    }
    for (auto& v : tmp) v = Big(0.0);
    for (std::size_t i = 0; i < top; ++i) {
      for (std::size_t k = 0; k < 20 && i + k < top; ++k) tmp[i + k] += acc[i] * Big(qd[k]);
    }
    Big tail(0.0);
    // Absolute values are taken only after signed terms of equal degree have combined, so
    // cancellation can make this tail smaller than the majorant one. It still bounds the signed
    // tail for every |x| <= a.
    for (std::size_t k = 24; k < top; ++k)
      tail += testing::abs(tmp[k]) * testing::pow_int(Big(a), static_cast<long>(k));
    CellTaylor ct{};
    for (std::size_t k = 0; k < 8; ++k) ct.coefficients[k] = RealInterval::point(cd[k]);
    Series ps{}, qs1{};
    for (std::size_t k = 0; k < 20; ++k) ps[k] = RealInterval::point(pd[k]), qs1[k] = RealInterval::point(qd[k]);
    const std::array<Series, 1> qs = {qs1};
    const auto r = cell_taylor::truncation_bound(ct, ps, qs, a, nullptr);
    if (!r.ok) continue;
    ASSERT_TRUE(tail <= Big(r.bound)) << n;
  }
}

TEST(TakeSamples, CopiesThePrefix) {
  const std::vector<taylor::ComplexSample> list = {{1, 2}, {3, 4}, {5, 6}};
  EXPECT_EQ(taylor::take_samples(list, 2), (std::vector<taylor::ComplexSample>{{1, 2}, {3, 4}}));
  EXPECT_TRUE(taylor::take_samples(list, 0).empty());
  // Asking for 4 of 3 samples has to end the process, not return a shorter list; the death test
  // also matches the message.
  EXPECT_DEATH((void)taylor::take_samples(list, 4), "taking 4 samples");
}

}  // namespace
}  // namespace qz::dsp
