#include "filter-core/elementary/exponential.hpp"

#include "filter-core/elementary/exponential_avx2.hpp"

#include "platform/cpu/cpu.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace qz::filter::elementary {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMin = std::numeric_limits<double>::denorm_min();

bool has_avx2() { return cpu::features().avx2 && cpu::features().fma; }

// splitmix64: the same arguments on every run.
struct Arguments {
  std::uint64_t state = 0x9e3779b97f4a7c15ull;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  double unit() { return static_cast<double>(next() >> 11) * 0x1p-53; }
  double uniform(double lo, double hi) { return lo + (hi - lo) * unit(); }
  // Magnitudes spread evenly over the binades 2^lo .. 2^hi, either sign.
  double logarithmic(int lo, int hi) {
    const double m = std::ldexp(1.0 + unit(), static_cast<int>(next() % static_cast<std::uint64_t>(hi - lo)) + lo);
    return (next() & 1u) != 0 ? -m : m;
  }
};

// The error of `got` in units of the last place of the exact value (binary64
// spacing at the exact value, subnormal spacing below the normal range).
double ulps(double got, long double exact) {
  if (std::isinf(got) || std::isnan(got)) return kInf;
  int e = 0;
  std::frexp(static_cast<double>(exact), &e);
  const long double ulp = std::ldexp(1.0L, std::max(e - 53, -1074));
  return static_cast<double>(std::fabs(static_cast<long double>(got) - exact) / ulp);
}

struct Range {
  const char* name;
  double lo, hi;
  int count;
  bool logarithmic = false;  // lo and hi are then binade exponents
};

template <class Ours, class Exact>
void expect_within_one_ulp(const char* function, Ours ours, Exact exact, std::initializer_list<Range> ranges) {
  Arguments args;
  for (const Range& range : ranges) {
    double worst = 0.0, worst_at = 0.0;
    for (int n = 0; n < range.count; ++n) {
      const double x = range.logarithmic ? args.logarithmic(static_cast<int>(range.lo), static_cast<int>(range.hi))
                                         : args.uniform(range.lo, range.hi);
      const double e = ulps(ours(x), exact(static_cast<long double>(x)));
      if (!(e <= worst)) {
        worst = e;
        worst_at = x;
      }
    }
    EXPECT_LE(worst, 1.0) << function << " over " << range.name << ", worst at " << std::hexfloat << worst_at;
  }
}

// Over 10^6 arguments each: the ranges the ladder passes (-2|v| for its
// nodes, -2(M - m) for its stages), the whole finite range, the reduction's
// small arguments and the binades down to the subnormals, where expm1 and
// tanh must keep their relative accuracy.
TEST(Exponential, WithinOneUlpOfTheLongDoubleReference) {
  expect_within_one_ulp(
      "exp", [](double x) { return exp(x); }, [](long double x) { return std::exp(x); },
      {{"ladder", -80.0, 0.0, 400000},
       {"finite", -708.0, 709.78, 300000},
       {"subnormal results", -745.13, -708.0, 100000},
       {"small", -1.0, 1.0, 100000},
       {"tiny", -1074, -1, 100000, true}});
  expect_within_one_ulp(
      "expm1", [](double x) { return expm1(x); }, [](long double x) { return std::expm1(x); },
      {{"ladder", -80.0, 0.0, 400000},
       {"finite", -745.0, 709.78, 200000},
       {"reduction edges", -2.5, 2.5, 200000},
       {"tiny", -1074, -1, 200000, true}});
  expect_within_one_ulp(
      "tanh", [](double x) { return tanh(x); }, [](long double x) { return std::tanh(x); },
      {{"ladder", -40.0, 40.0, 500000},
       {"saturating", -400.0, 400.0, 100000},
       {"small", -1.0, 1.0, 200000},
       {"tiny", -1074, -1, 200000, true}});
}

// Zeros, infinities, NaN and the overflow and underflow edges give what the
// C library gives.
TEST(Exponential, SpecialValuesAsTheLibraryGivesThem) {
  // Arguments whose results are fixed: saturated, overflowed, underflowed or
  // equal to the argument to the last bit.
  const double arguments[] = {0.0,   -0.0,   kInf,  -kInf,  kMin,  -kMin,  1e-310, -1e-310, 1e-300,
                              1e-20, -1e-20, 1e300, -1e300, 710.0, -746.0, 709.79, -745.14, -745.13};
  for (double x : arguments) {
    const auto same = [&](const char* f, double got, double want) {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(want))
          << f << "(" << std::hexfloat << x << ") = " << got << ", library " << want;
    };
    same("exp", exp(x), std::exp(x));
    same("expm1", expm1(x), std::expm1(x));
    same("tanh", tanh(x), std::tanh(x));
  }
  EXPECT_TRUE(std::isnan(exp(kNaN)));
  EXPECT_TRUE(std::isnan(expm1(-kNaN)));
  EXPECT_TRUE(std::isnan(tanh(kNaN)));
}

std::vector<double> mixed_arguments() {
  std::vector<double> xs = {0.0,  -0.0,  kInf,    -kInf,    kNaN,    -kNaN,    kMin,  -kMin,
                            1.0,  -1.0,  0.34657, -0.34657, 0.34658, -0.34658, 38.8,  -38.8,
                            40.0, -40.0, 709.7,   710.0,    -745.1,  -746.0,   1e300, -1e300};
  Arguments args;
  for (int n = 0; n < 20000; ++n) xs.push_back(args.uniform(-800.0, 800.0));
  for (int n = 0; n < 20000; ++n) xs.push_back(args.uniform(-45.0, 45.0));
  for (int n = 0; n < 20000; ++n) xs.push_back(args.logarithmic(-1074, 10));
  // Around every k of the reduction from the lower clamp up (the kernels
  // treat k beyond 53 and 56 either way specially): k ln 2 and the midpoints
  // where k changes, either side, and for tanh their halves.
  for (int k = -1080; k <= 60; ++k) {
    const double at = k * 0x1.62e42fefa39efp-1, edge = (k + 0.5) * 0x1.62e42fefa39efp-1;
    for (double x : {at, std::nextafter(edge, -kInf), edge, std::nextafter(edge, kInf)}) {
      xs.push_back(x);
      xs.push_back(-0.5 * x);
    }
  }
  return xs;
}

template <class Member>
std::vector<std::uint64_t> lane_bits(const std::vector<double>& xs, Member member) {
  std::vector<std::uint64_t> bits;
  for (std::size_t i = 0; i + 4 <= xs.size(); i += 4) {
    for (double v : member(Lanes{xs[i], xs[i + 1], xs[i + 2], xs[i + 3]}))
      bits.push_back(std::bit_cast<std::uint64_t>(v));
  }
  return bits;
}

// Every lane of either member has the scalar function's bits, NaNs included.
TEST(Exponential, MembersGiveTheScalarBits) {
  const std::vector<double> xs = mixed_arguments();
  struct Function {
    const char* name;
    double (*scalar)(double) noexcept;
    Lanes (*lanes)(const Lanes&) noexcept;
    Lanes (*avx2)(const Lanes&) noexcept;
  };
  const Function functions[] = {{"exp", exp, exp_lanes, exp_lanes_avx2},
                                {"expm1", expm1, expm1_lanes, expm1_lanes_avx2},
                                {"tanh", tanh, tanh_lanes, tanh_lanes_avx2},
                                {"tanh of tanh_decay", [](double v) noexcept { return tanh_decay(v).tanh; },
                                 [](const Lanes& v) noexcept {
                                   Lanes t, d;
                                   tanh_decay_lanes(v, t, d);
                                   return t;
                                 },
                                 [](const Lanes& v) noexcept {
                                   Lanes t, d;
                                   tanh_decay_lanes_avx2(v, t, d);
                                   return t;
                                 }},
                                {"exp(-2|v|) of tanh_decay", [](double v) noexcept { return exp(-2.0 * std::fabs(v)); },
                                 [](const Lanes& v) noexcept {
                                   Lanes t, d;
                                   tanh_decay_lanes(v, t, d);
                                   return d;
                                 },
                                 [](const Lanes& v) noexcept {
                                   Lanes t, d;
                                   tanh_decay_lanes_avx2(v, t, d);
                                   return d;
                                 }}};
  for (const Function& f : functions) {
    std::vector<std::uint64_t> want;
    for (std::size_t i = 0; i + 4 <= xs.size(); i += 4) {
      for (std::size_t l = 0; l < 4; ++l) want.push_back(std::bit_cast<std::uint64_t>(f.scalar(xs[i + l])));
    }
    EXPECT_EQ(lane_bits(xs, f.lanes), want) << f.name;
    if (has_avx2()) {
      EXPECT_EQ(lane_bits(xs, f.avx2), want) << f.name;
    }
  }
}

// The shared-reduction kernel on registers: each lane by its mask takes
// tanh_decay of one argument or expm1 of the other, with those functions'
// bits, for every mix of the two kinds in one call.
[[gnu::target("avx2,fma")]] void mixed_kernel(const Lanes& v, const Lanes& a, const Lanes& mask, Lanes& first,
                                              Lanes& decay) {
  __m256d f, d;
  avx2::tanh_decay_or_expm1_of(_mm256_loadu_pd(v.data()), _mm256_loadu_pd(a.data()), _mm256_loadu_pd(mask.data()), f,
                               d);
  _mm256_storeu_pd(first.data(), f);
  _mm256_storeu_pd(decay.data(), d);
}

TEST(Exponential, SharedReductionKernelGivesEachFunctionsBits) {
  if (!has_avx2()) GTEST_SKIP() << "no AVX2 and FMA";
  const std::vector<double> xs = mixed_arguments();
  const double on = std::bit_cast<double>(~std::uint64_t{0});
  std::size_t mismatches = 0;
  for (std::size_t i = 0; i + 8 <= xs.size(); i += 4) {
    const unsigned pattern = static_cast<unsigned>(i / 4) % 16u;
    Lanes v, a, mask, first, decay;
    for (std::size_t l = 0; l < 4; ++l) {
      v[l] = xs[i + l];
      a[l] = xs[xs.size() - 1 - i - l];
      mask[l] = (pattern >> l) & 1u ? on : 0.0;
    }
    mixed_kernel(v, a, mask, first, decay);
    for (std::size_t l = 0; l < 4; ++l) {
      const auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
      if ((pattern >> l) & 1u) {
        const TanhDecay want = tanh_decay(v[l]);
        if (bits(first[l]) != bits(want.tanh) || bits(decay[l]) != bits(want.decay)) ++mismatches;
      } else if (bits(first[l]) != bits(expm1(a[l]))) {
        ++mismatches;
      }
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

[[gnu::target("avx2,fma")]] Lanes nonpositive_expm1(const Lanes& x) {
  Lanes y;
  _mm256_storeu_pd(y.data(), avx2::expm1_of_nonpositive(_mm256_loadu_pd(x.data())));
  return y;
}

// The kernel for arguments that are not positive has expm1's bits on every
// such argument, zeros, -inf, NaN and the subnormals included.
TEST(Exponential, NonpositiveExpm1GivesTheScalarBits) {
  if (!has_avx2()) GTEST_SKIP() << "no AVX2 and FMA";
  std::vector<double> xs;
  for (double x : mixed_arguments()) {
    if (!(x > 0.0)) xs.push_back(x);
  }
  while (xs.size() % 4 != 0) xs.push_back(-0.0);
  std::vector<std::uint64_t> want;
  for (double x : xs) want.push_back(std::bit_cast<std::uint64_t>(expm1(x)));
  EXPECT_EQ(lane_bits(xs, nonpositive_expm1), want);
}

}  // namespace
}  // namespace qz::filter::elementary
