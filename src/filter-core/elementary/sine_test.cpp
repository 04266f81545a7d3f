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

}  // namespace
}  // namespace qz::filter::elementary
