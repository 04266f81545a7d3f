#include "filter-core/elementary/sine.hpp"

#include <gtest/gtest.h>
#include <quadmath.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "base/testing/allocation_counter.hpp"
#include "filter-core/elementary/sine_lanes.hpp"
#include "filter-core/elementary/sine_parts.hpp"
#include "platform/cpu/cpu.hpp"

namespace qz::filter::elementary {
namespace {

// A million arguments (fixed seed): the range the partials use (2 pi times a
// phase plus a modulation), magnitudes spread up to the reduction bound,
// the neighbours of multiples of pi/2 (the reduction's hardest remainders)
// and of odd multiples of pi/4 (where the quadrant's rounding flips), the
// bound's edge and numbers too small to change sin x = x.
std::vector<double> arguments() {
  std::mt19937_64 rng(0x5eed5eedu);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const auto sign = [&] { return (rng() & 1u) != 0 ? -1.0 : 1.0; };
  const auto near = [&](__float128 centre) {
    double x = static_cast<double>(centre);
    for (int d = static_cast<int>(rng() % 7) - 3; d != 0; d += d < 0 ? 1 : -1) {
      x = std::nextafter(x, d < 0 ? 0.0 : kSineReductionBound);
    }
    return x;
  };
  const __float128 half_pi = acosq(static_cast<__float128>(0.0));
  const double max_quadrant = kSineReductionBound * 2.0 / std::numbers::pi;
  std::vector<double> x;
  x.reserve(1'000'000);
  for (int i = 0; i < 400'000; ++i) x.push_back(sign() * 8.0 * std::numbers::pi * unit(rng));
  for (int i = 0; i < 200'000; ++i) x.push_back(sign() * std::exp2(-30.0 + 50.0 * unit(rng)));
  for (int i = 0; i < 200'000; ++i) {
    const auto k = 1 + static_cast<std::int64_t>(i < 20'000 ? i : unit(rng) * (max_quadrant - 1.0));
    x.push_back(sign() * near(static_cast<__float128>(k) * half_pi));
  }
  for (int i = 0; i < 100'000; ++i) {
    const auto k = static_cast<std::int64_t>(unit(rng) * (max_quadrant - 1.0));
    x.push_back(sign() * near((static_cast<__float128>(k) + static_cast<__float128>(0.5)) * half_pi));
  }
  for (int i = 0; i < 50'000; ++i) x.push_back(sign() * (kSineReductionBound - 4096.0 * unit(rng)));
  for (int i = 0; i < 50'000; ++i) x.push_back(sign() * std::exp2(-1074.0 + 1050.0 * unit(rng)));
  return x;
}

const std::vector<double>& cases() {
  static const std::vector<double> x = arguments();
  return x;
}

// |got - exact| in units of the last place of the exact value.
double ulps(double got, __float128 exact) {
  const int e = std::max(ilogbq(exact), -1022);
  return static_cast<double>(fabsq(static_cast<__float128>(got) - exact) /
                             ldexpq(static_cast<__float128>(1.0), e - 52));
}

TEST(Sine, WithinOneUlpOfTheExactValue) {
  double worst_sine = 0.0, worst_cosine = 0.0;
  double at_sine = 0.0, at_cosine = 0.0;
  for (const double x : cases()) {
    const __float128 q = x;
    const double s = ulps(sine(x), sinq(q));
    const double c = ulps(cosine(x), cosq(q));
    if (s > worst_sine) worst_sine = s, at_sine = x;
    if (c > worst_cosine) worst_cosine = c, at_cosine = x;
    const SineCosine both = sine_cosine(x);
    ASSERT_EQ(std::bit_cast<std::uint64_t>(both.sine), std::bit_cast<std::uint64_t>(sine(x))) << x;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(both.cosine), std::bit_cast<std::uint64_t>(cosine(x))) << x;
  }
  EXPECT_LE(worst_sine, 1.0) << "at " << at_sine;
  EXPECT_LE(worst_cosine, 1.0) << "at " << at_cosine;
}

TEST(Sine, SpecialValues) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double past = std::nextafter(kSineReductionBound, inf);
  struct Case {
    double x, sine, cosine;
  };
  const Case exact[] = {
      {0.0, 0.0, 1.0},
      {-0.0, -0.0, 1.0},
      {0x1p-1074, 0x1p-1074, 1.0},
      {-0x1p-1074, -0x1p-1074, 1.0},
      {0x1p-30, 0x1p-30, 1.0},
      {past, std::sin(past), std::cos(past)},
      {-past, std::sin(-past), std::cos(-past)},
      {1e300, std::sin(1e300), std::cos(1e300)},
  };
  for (const Case& c : exact) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(sine(c.x)), std::bit_cast<std::uint64_t>(c.sine)) << c.x;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(cosine(c.x)), std::bit_cast<std::uint64_t>(c.cosine)) << c.x;
  }
  for (const double x : {inf, -inf, nan, -nan}) {
    EXPECT_TRUE(std::isnan(sine(x))) << x;
    EXPECT_TRUE(std::isnan(cosine(x))) << x;
    EXPECT_TRUE(std::isnan(sine_cosine(x).sine) && std::isnan(sine_cosine(x).cosine)) << x;
  }
}

std::vector<std::uint64_t> bits(const std::vector<double>& v) {
  std::vector<std::uint64_t> b(v.size());
  std::transform(v.begin(), v.end(), b.begin(), [](double d) { return std::bit_cast<std::uint64_t>(d); });
  return b;
}

// Every member this machine has gives the scalar member's bits: over the
// million arguments (allocating nothing), over runs of every length to 17 at
// every offset (the padded or masked remainder), in place, and with vectors that hold
// an argument the library must take.
TEST(Sine, EveryMemberGivesTheScalarBits) {
  std::vector<SineKernel> kernels = {SineKernel::scalar};
  if (cpu::features().avx2 && cpu::features().fma) kernels.push_back(SineKernel::avx2);
  if (cpu::features().avx2 && cpu::features().fma && cpu::features().avx512f) kernels.push_back(SineKernel::avx512);
  EXPECT_EQ(best_sine_kernel(), kernels.back());

  std::vector<double> x = cases();
  x.insert(x.begin() + 5, {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300,
                           -std::nextafter(kSineReductionBound, 2e20), -0.0, 0.0});
  std::vector<double> s(x.size()), c(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    const SineCosine v = sine_cosine(x[i]);
    s[i] = v.sine;
    c[i] = v.cosine;
  }
  const auto want_s = bits(s), want_c = bits(c);
  for (const SineKernel k : kernels) {
    SCOPED_TRACE(static_cast<int>(k));
    std::vector<double> got(x.size()), got_c(x.size());
    {
      base::testing::AllocationScope scope(base::testing::Counted::ThisThread);
      sine_run(k, x, got);
      EXPECT_EQ(scope.allocations(), 0u);
    }
    EXPECT_EQ(bits(got), want_s);
    sine_cosine_run(k, x, got, got_c);
    EXPECT_EQ(bits(got), want_s);
    EXPECT_EQ(bits(got_c), want_c);
    for (std::size_t offset = 0; offset < 4; ++offset) {
      for (std::size_t n = 0; n <= 17; ++n) {
        std::vector<double> in(x.begin() + static_cast<std::ptrdiff_t>(offset),
                               x.begin() + static_cast<std::ptrdiff_t>(offset + n));
        std::vector<double> sines(n), cosines(n);
        sine_cosine_run(k, in, sines, cosines);
        sine_run(k, in, in);  // in place
        for (std::size_t i = 0; i < n; ++i) {
          ASSERT_EQ(std::bit_cast<std::uint64_t>(in[i]), want_s[offset + i]) << offset << " " << n;
          ASSERT_EQ(std::bit_cast<std::uint64_t>(sines[i]), want_s[offset + i]) << offset << " " << n;
          ASSERT_EQ(std::bit_cast<std::uint64_t>(cosines[i]), want_c[offset + i]) << offset << " " << n;
        }
      }
    }
  }
}

// The members this machine has besides the scalar one.
std::vector<SineKernel> vector_members() {
  std::vector<SineKernel> kernels;
  if (cpu::features().avx2 && cpu::features().fma) kernels.push_back(SineKernel::avx2);
  if (cpu::features().avx2 && cpu::features().fma && cpu::features().avx512f) kernels.push_back(SineKernel::avx512);
  return kernels;
}

// Arguments where a member could part from the scalar one: signed zeros,
// subnormals and numbers too small to change sin x = x, the neighbours of
// multiples of pi/2 (tiny remainders) and of odd multiples of pi/4 (the
// quadrant's rounding), the reduction bound and just past it, huge numbers,
// infinities and NaNs of both signs.
std::vector<double> edge_arguments() {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> x = {0.0,
                           0x1p-1074,
                           0x1p-1022,
                           0x1p-600,
                           0x1p-30,
                           0x1p-26,
                           kSineReductionBound,
                           std::nextafter(kSineReductionBound, inf),
                           1e300,
                           std::numeric_limits<double>::max(),
                           inf,
                           nan};
  for (const double quarters : {1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 1001.0, 1002.0, 1333333.0, 1333334.0}) {
    double c = quarters * std::numbers::pi / 4.0;
    for (int step = 0; step < 2; ++step) c = std::nextafter(c, 0.0);
    for (int step = 0; step < 5; ++step, c = std::nextafter(c, inf)) x.push_back(c);
  }
  const std::size_t positive = x.size();
  for (std::size_t i = 0; i < positive; ++i) x.push_back(-x[i]);
  return x;
}

void expect_scalar_bits(SineKernel k, const std::vector<double>& x, const char* what) {
  std::vector<double> s(x.size()), c(x.size()), in_place = x;
  sine_run(k, x, s);
  sine_run(k, in_place, in_place);
  for (std::size_t i = 0; i < x.size(); ++i) {
    const std::uint64_t want = std::bit_cast<std::uint64_t>(sine(x[i]));
    ASSERT_EQ(std::bit_cast<std::uint64_t>(s[i]), want) << what << " length " << x.size() << " at " << i;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(in_place[i]), want) << what << " in place, at " << i;
  }
  std::fill(s.begin(), s.end(), 0.0);
  sine_cosine_run(k, x, s, c);
  for (std::size_t i = 0; i < x.size(); ++i) {
    ASSERT_EQ(std::bit_cast<std::uint64_t>(s[i]), std::bit_cast<std::uint64_t>(sine(x[i]))) << what << " at " << i;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(c[i]), std::bit_cast<std::uint64_t>(cosine(x[i]))) << what << " at " << i;
  }
}

// Runs of every length to 19 (so that each argument lands in a pair of
// vectors, a single vector, the last vector overlapping the one before, or
// the masked vector of a short run): each edge argument at every position
// among ordinary ones, and runs of edge arguments alone, all with the
// scalar member's bits, in place too.
TEST(Sine, RunsWithEdgeArgumentsAtEveryPositionGiveTheScalarBits) {
  const std::vector<double> edges = edge_arguments();
  std::mt19937_64 rng(0x51de5u);
  std::uniform_real_distribution<double> angle(-8.0 * std::numbers::pi, 8.0 * std::numbers::pi);
  std::vector<double> ordinary(19);
  for (double& v : ordinary) v = angle(rng);
  for (const SineKernel k : vector_members()) {
    SCOPED_TRACE(static_cast<int>(k));
    for (std::size_t n = 0; n <= 19; ++n) {
      const std::vector<double> plain(ordinary.begin(), ordinary.begin() + static_cast<std::ptrdiff_t>(n));
      ASSERT_NO_FATAL_FAILURE(expect_scalar_bits(k, plain, "ordinary"));
      for (std::size_t pos = 0; pos < n; ++pos) {
        for (const double e : edges) {
          std::vector<double> x = plain;
          x[pos] = e;
          ASSERT_NO_FATAL_FAILURE(expect_scalar_bits(k, x, "one edge"));
        }
      }
      for (std::size_t first = 0; first + n <= edges.size(); ++first) {
        const auto from = edges.begin() + static_cast<std::ptrdiff_t>(first);
        ASSERT_NO_FATAL_FAILURE(
            expect_scalar_bits(k, std::vector<double>(from, from + static_cast<std::ptrdiff_t>(n)), "edges"));
      }
    }
  }
}

// The arguments whose remainder after the first part of pi/2, |x| - k
// kHalfPi1, is nonzero but smaller than the second part's product k
// kHalfPi2 (only just below large multiples of pi/2), with the vector
// members' sums of the two checked against the scalar member's: each
// double within 8 ulps of k pi/2 for k every 37th quadrant to the bound,
// of both signs.
TEST(Sine, RemaindersBelowTheSecondPartGiveTheScalarBits) {
  const __float128 half_pi = acosq(static_cast<__float128>(0.0));
  const auto max_quadrant = static_cast<std::int64_t>(kSineReductionBound * 2.0 / std::numbers::pi);
  std::vector<double> x;
  for (std::int64_t k = 1; k <= max_quadrant; k += 37) {
    const auto m = static_cast<double>(k);
    double a = static_cast<double>(static_cast<__float128>(k) * half_pi);
    for (int step = 0; step < 8; ++step) a = std::nextafter(a, 0.0);
    for (int step = 0; step < 17; ++step, a = std::nextafter(a, kSineReductionBound)) {
      const double r1 = std::fma(-m, sine_parts::kHalfPi1, a);
      if (r1 == 0.0 || std::fabs(r1) >= m * sine_parts::kHalfPi2) continue;
      x.push_back(a);
      x.push_back(-a);
    }
  }
  ASSERT_GT(x.size(), 2000u);
  for (const SineKernel k : vector_members()) {
    SCOPED_TRACE(static_cast<int>(k));
    ASSERT_NO_FATAL_FAILURE(expect_scalar_bits(k, x, "small remainders"));
  }
}

// sine_lanes of `count` (4 or 8) arguments, from code compiled for AVX2
// and FMA as its callers are.
[[gnu::target("avx2,fma")]] void lanes_of(std::size_t count, const double* x, double* out) {
  if (count == 4) {
    sine_lanes<4>(x, out);
  } else {
    sine_lanes<8>(x, out);
  }
}

// The inline lanes of four and eight arguments give the scalar member's
// bits: over the million arguments, and with each edge argument at every
// lane among ordinary ones (the pair holding it goes to the run), in place
// too.
// Runs the caller knows to be reducible (the million arguments, all up to
// the bound, with the edge arguments up to it: signed zeros, subnormals,
// tiny remainders, the bound itself) give the scalar bits on every member
// without the tests of their vectors, at every length and offset and in
// place.
TEST(Sine, RunsWithinTheBoundGiveTheScalarBits) {
  std::vector<double> x = cases();
  for (const double e : edge_arguments()) {
    if (std::fabs(e) <= kSineReductionBound) x.insert(x.begin() + static_cast<std::ptrdiff_t>(x.size() % 61), e);
  }
  ASSERT_TRUE(std::all_of(x.begin(), x.end(), [](double v) { return std::fabs(v) <= kSineReductionBound; }));
  std::vector<double> want(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) want[i] = sine(x[i]);
  const auto want_bits = bits(want);
  std::vector<SineKernel> kernels = vector_members();
  kernels.insert(kernels.begin(), SineKernel::scalar);
  for (const SineKernel k : kernels) {
    SCOPED_TRACE(static_cast<int>(k));
    std::vector<double> got(x.size());
    {
      base::testing::AllocationScope scope(base::testing::Counted::ThisThread);
      sine_run_within(k, x, got);
      EXPECT_EQ(scope.allocations(), 0u);
    }
    EXPECT_EQ(bits(got), want_bits);
    for (std::size_t offset = 0; offset < 4; ++offset) {
      for (std::size_t n = 0; n <= 41; ++n) {
        std::vector<double> in(x.begin() + static_cast<std::ptrdiff_t>(offset),
                               x.begin() + static_cast<std::ptrdiff_t>(offset + n));
        sine_run_within(k, in, in);  // in place
        for (std::size_t i = 0; i < n; ++i) {
          ASSERT_EQ(std::bit_cast<std::uint64_t>(in[i]), want_bits[offset + i]) << offset << " " << n;
        }
      }
    }
  }
  std::vector<double> got(x.size());
  sine_run_within(x, got);
  EXPECT_EQ(bits(got), want_bits);
}

TEST(Sine, InlineLanesGiveTheScalarBits) {
  if (!(cpu::features().avx2 && cpu::features().fma)) GTEST_SKIP() << "no AVX2 with FMA";
  const std::vector<double>& x = cases();
  for (const std::size_t count : {std::size_t{4}, std::size_t{8}}) {
    SCOPED_TRACE(count);
    double out[8];
    for (std::size_t i = 0; i + count <= x.size(); i += count) {
      lanes_of(count, x.data() + i, out);
      for (std::size_t j = 0; j < count; ++j) {
        ASSERT_EQ(std::bit_cast<std::uint64_t>(out[j]), std::bit_cast<std::uint64_t>(sine(x[i + j]))) << x[i + j];
      }
    }
    std::mt19937_64 rng(0x1a9e5u);
    std::uniform_real_distribution<double> angle(-8.0 * std::numbers::pi, 8.0 * std::numbers::pi);
    for (std::size_t pos = 0; pos < count; ++pos) {
      for (const double e : edge_arguments()) {
        double in[8];
        for (double& v : in) v = angle(rng);
        in[pos] = e;
        double want[8];
        for (std::size_t j = 0; j < count; ++j) want[j] = sine(in[j]);
        lanes_of(count, in, out);
        lanes_of(count, in, in);
        for (std::size_t j = 0; j < count; ++j) {
          ASSERT_EQ(std::bit_cast<std::uint64_t>(out[j]), std::bit_cast<std::uint64_t>(want[j])) << e << " at " << pos;
          ASSERT_EQ(std::bit_cast<std::uint64_t>(in[j]), std::bit_cast<std::uint64_t>(want[j])) << e << " in place";
        }
      }
    }
  }
}

}  // namespace
}  // namespace qz::filter::elementary
