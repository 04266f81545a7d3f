/*
 * Checks the packed kernels in two stages: the scalar forms against exact corner values, then the
 * AVX2 forms against the scalar bits. random_interval feeds both stages, and the enclosure test
 * asks it for tame values because it needs finite, ordered bounds. The variant test starts two
 * runs from equal accumulators and compares them bit by bit, on the kernels and then through the
 * entry points. On a machine without AVX2 the vector variant is skipped.
 */
#include "dsp-core/enclosure/packed.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "dsp-core/testing/mpfr_reference.hpp"
#include "platform/cpu/cpu.hpp"

// References: GNU MPFR at 192 bits for the element rules; the vector forms
// are compared bit for bit with the scalar ones.

namespace qz::dsp {
namespace {

using testing::Big;
using testing::contains;
using testing::Inputs;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

RealInterval random_interval(Inputs& in, bool wild) {
  // The smaller range is for callers that need finite, ordered bounds; cases 10 to 15 add
  // infinities, a NaN, a reversed pair, huge values and a signed zero.
  const auto pick = in.index(wild ? 20 : 10);
  switch (pick) {
    case 0: return {0.0, 0.0};
    case 1: return {-0.0, 0.0};
    case 10: return {1.0, kInf};
    case 11: return {kNan, 1.0};
    case 12: return {2.0, 1.0};
    case 13: return {1e300, 1e301};
    // Finite bounds whose product with each other overflows, so the fallback is decided by the
    // result and not by the inputs.
    case 14: return {-kInf, kInf};
    case 15: return {0.0, -0.0};
    default: {
      const double lo = in.scaled(20, true) * 4.0;
      return {lo, pick % 2 == 0 ? lo : lo + in.scaled(30, false)};
    }
  }
}

// == would take -0.0 for 0.0 and reject two identical NaNs, so the bit patterns are compared.
bool same_bits(const RealInterval& a, const RealInterval& b) {
  return std::bit_cast<std::uint64_t>(a.lower) == std::bit_cast<std::uint64_t>(b.lower) &&
         std::bit_cast<std::uint64_t>(a.upper) == std::bit_cast<std::uint64_t>(b.upper);
}

// Every combination of endpoints lies inside (the element rules are
// monotone in each operand's bounds, so the exact range is their hull), and
// the width exceeds the exact range by a few units in the last place only.
// `scale` bounds the magnitude of every intermediate value.
void expect_encloses(const RealInterval& r, const std::vector<Big>& corners, double scale, int n) {
  Big lo = corners[0], hi = corners[0];
  for (const Big& v : corners) {
    ASSERT_TRUE(contains(r, v)) << n;
    if (v < lo) lo = v;
    if (hi < v) hi = v;
  }
  // With scale = 4 the second term is 4 * 8 * 2^-52 = 2^-47; the 1e-300 leaves room for outward
  // steps off zero, which scale cannot cover when it is 0.
  ASSERT_LE(r.upper - r.lower, (hi - lo).to_double() * (1 + 1e-15) + scale * std::ldexp(8.0, -52) + 1e-300) << n;
}

TEST(PackedKernels, ElementRulesEncloseTheExactValues) {
  Inputs in(0x9a01);
  for (int n = 0; n < 100000; ++n) {
    const RealInterval x = random_interval(in, false);
    const RealInterval c = random_interval(in, false);
    const RealInterval a = random_interval(in, false);
    const RealInterval y = random_interval(in, false);
    const double ma = interval::magnitude(a), mx = interval::magnitude(x), mc = interval::magnitude(c),
                 my = interval::magnitude(y);
    // acc + X c
    RealInterval acc = a;
    packed::accumulate_scalar(x, std::span(&c, 1), std::span(&acc, 1));
    if (interval::is_zero(x) || interval::is_zero(c)) {
      // Not even an outward step is allowed here, so enclosure alone would be too weak a check.
      ASSERT_TRUE(same_bits(acc, a));
    } else {
      std::vector<Big> corners;
      for (double av : {a.lower, a.upper})
        for (double xv : {x.lower, x.upper})
          for (double cv : {c.lower, c.upper}) corners.push_back(Big(av) + Big(xv) * Big(cv));
      expect_encloses(acc, corners, ma + mx * mc, n);
    }
    // acc X + c
    acc = a;
    packed::horner_step(x, std::span(&c, 1), std::span(&acc, 1));
    {
      std::vector<Big> corners;
      for (double av : {a.lower, a.upper})
        for (double xv : {x.lower, x.upper})
          for (double cv : {c.lower, c.upper}) corners.push_back(Big(av) * Big(xv) + Big(cv));
      // No separate zero branch: with a zero a or x the corners reduce to the bounds of c, which
      // the kernel copies.
      expect_encloses(acc, corners, ma * mx + mc, n);
    }
    // acc + x (first + second), x a point
    const double xp = x.lower;
    acc = a;
    packed::symmetric_accumulate(xp, std::span(&c, 1), std::span(&y, 1), std::span(&acc, 1));
    {
      std::vector<Big> corners;
      for (double av : {a.lower, a.upper})
        for (double cv : {c.lower, c.upper})
          for (double yv : {y.lower, y.upper}) corners.push_back(Big(av) + Big(xp) * (Big(cv) + Big(yv)));
      expect_encloses(acc, corners, ma + std::fabs(xp) * (mc + my), n);
    }
  }
}

TEST(PackedKernels, FixedCases) {
  std::vector<RealInterval> acc = {{kNan, kNan}, {1, 2}};
  const std::vector<RealInterval> c = {{1, 1}, {3, 4}};
  packed::evaluate(false, {0, 0}, c, acc);
  EXPECT_TRUE(std::isnan(acc[0].lower));
  // Horner's zero argument replaces the accumulator, NaN included, where evaluate left it alone;
  // the -0.0 bound still counts as zero.
  packed::horner_dispatch(false, {0, -0.0}, c, acc);
  EXPECT_TRUE(same_bits(acc[0], c[0]) && same_bits(acc[1], c[1]));
  std::vector<RealInterval> one = {{1, 1}};
  const std::vector<RealInterval> unit = {{1, 1}};
  packed::evaluate(false, {1, 1}, unit, one);
  // 1 * 1 steps to [1 - 2^-53, 1 + 2^-52]. Adding 1 ties at both ends and rounds to the even 2,
  // and the next step gives 2 - 2^-52 and 2 + 2^-51, since doubles lie twice as far apart above 2.
  EXPECT_EQ(one[0].lower, 2 - std::ldexp(1.0, -52));
  EXPECT_EQ(one[0].upper, 2 + std::ldexp(1.0, -51));
  std::vector<RealInterval> wrong(3);
  EXPECT_DEATH(packed::evaluate(false, {1, 1}, c, wrong), "differ in length");
  EXPECT_EQ(SimdLevel::detect().level,
            (cpu::features().avx2 && cpu::features().avx512f) ? 2 : (cpu::features().avx ? 1 : 0));
}

enum class Variant { Scalar, Avx2 };

class PackedVariants : public ::testing::TestWithParam<Variant> {
 protected:
  void SetUp() override {
    // Running AVX2 code on a CPU without it would end the process, so the variant is skipped
    // before the body runs.
    if (GetParam() == Variant::Avx2 && !packed::vector_available()) GTEST_SKIP() << "no AVX2 here";
  }
  bool vector() const { return GetParam() == Variant::Avx2; }
};

// Every length that reaches prologue-free blocks and the tail, with special
// values scattered so that some blocks fall back and others do not.
TEST_P(PackedVariants, GiveTheScalarBits) {
  Inputs in(0x9a02);
  for (int round = 0; round < 4000; ++round) {
    const std::size_t n = in.index(14);
    const bool wild = round % 2 == 0;
    std::vector<RealInterval> c(n), a(n), f(n), s(n), xs(n);
    for (std::size_t i = 0; i < n; ++i) {
      c[i] = random_interval(in, wild), a[i] = random_interval(in, wild);
      f[i] = random_interval(in, wild), s[i] = random_interval(in, wild), xs[i] = random_interval(in, wild);
    }
    // Mostly tame, because a non-finite x sends the whole call to the scalar kernel and no block
    // would be tested.
    const RealInterval x = random_interval(in, round % 5 == 0);
    const double xp = round % 7 == 0 ? kInf : x.lower;
    auto check = [&](auto scalar, auto vec) {
      std::vector<RealInterval> r1 = a, r2 = a;
      scalar(r1);
      if (vector()) {
        vec(r2);
      } else {
        // The Scalar variant repeats the scalar run, which keeps AVX2 code out of reach on
        // machines without it.
        scalar(r2);
      }
      // ASSERT leaves only this lambda, so the later checks of the round still run.
      for (std::size_t i = 0; i < n; ++i) ASSERT_TRUE(same_bits(r1[i], r2[i])) << round << " " << i;
    };
    // accumulate_avx2 leaves a zero x to evaluate, which returns early; the routed check below
    // covers it.
    if (!interval::is_zero(x)) {
      check([&](auto& r) { packed::accumulate_scalar(x, c, r); }, [&](auto& r) { packed::accumulate_avx2(x, c, r); });
    }
    check([&](auto& r) { packed::horner_step(x, c, r); }, [&](auto& r) { packed::horner_step_avx2(x, c, r); });
    check([&](auto& r) { packed::horner_lanes(xs, c, r); }, [&](auto& r) { packed::horner_lanes_avx2(xs, c, r); });
    check([&](auto& r) { packed::symmetric_accumulate(xp, f, s, r); },
          [&](auto& r) { packed::symmetric_accumulate_avx2(xp, f, s, r); });
    // The entry points route by the flag.
    check([&](auto& r) { packed::evaluate(false, x, c, r); }, [&](auto& r) { packed::evaluate(true, x, c, r); });
    check([&](auto& r) { packed::evaluate_symmetric(false, x, c, r); },
          [&](auto& r) { packed::evaluate_symmetric(true, x, c, r); });
    check([&](auto& r) { packed::evaluate_symmetric_at(false, xp, f, s, r); },
          [&](auto& r) { packed::evaluate_symmetric_at(true, xp, f, s, r); });
  }
}

INSTANTIATE_TEST_SUITE_P(AllVariants, PackedVariants, ::testing::Values(Variant::Scalar, Variant::Avx2),
                         [](const auto& variant) { return variant.param == Variant::Scalar ? "Scalar" : "Avx2"; });

}  // namespace
}  // namespace qz::dsp
