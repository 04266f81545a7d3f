#include "filter-core/elementary/library_double.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "platform/cpu/cpu.hpp"

namespace qz::filter::elementary {
namespace {

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// Arguments for a sweep of [lo, hi]: every `stride`th bit pattern (none for
// a stride of 0 or a negative lo), `count`
// uniform draws, and every pattern within `near` of each edge (the lanes'
// branch points and table steps).
std::vector<double> arguments(double lo, double hi, std::uint64_t stride, std::size_t count,
                              const std::vector<double>& edges, std::uint64_t near) {
  std::vector<double> x;
  if (stride != 0 && lo >= 0.0) {
    for (std::uint64_t b = bits(lo); b <= bits(hi); b += stride) x.push_back(std::bit_cast<double>(b));
  }
  std::mt19937_64 random(0x5eed);
  std::uniform_real_distribution<double> uniform(lo, hi);
  for (std::size_t i = 0; i < count; ++i) x.push_back(uniform(random));
  for (const double e : edges) {
    const double m = std::abs(e);
    for (std::uint64_t b = bits(m) - near; b <= bits(m) + near; ++b) {
      const double v = std::copysign(std::bit_cast<double>(b), e);
      if (v >= lo && v <= hi) x.push_back(v);
    }
  }
  x.push_back(lo);
  x.push_back(hi);
  return x;
}

// The lane member against the library, four arguments a call (the last
// repeated), each lane checked.
template <class Lanes, class Library>
void expect_library_bits(const std::vector<double>& x, Lanes lanes, Library library) {
  std::array<double, 4> in;
  std::array<double, 4> out;
  std::size_t failures = 0;
  for (std::size_t first = 0; first < x.size(); first += 4) {
    for (std::size_t i = 0; i < 4; ++i) in[i] = x[std::min(first + i, x.size() - 1)];
    lanes(in.data(), out.data());
    for (std::size_t i = 0; i < 4; ++i) {
      if (bits(out[i]) != bits(library(in[i])) && ++failures <= 5) {
        ADD_FAILURE() << std::hexfloat << "x " << in[i] << ": lanes " << out[i] << ", library " << library(in[i]);
      }
    }
  }
  EXPECT_EQ(failures, 0u);
}

TEST(LibraryDouble, TanLanesGiveTheLibrarysBitsOverTheCoveredRange) {
  if (!cpu::features().avx2 || !cpu::features().fma) GTEST_SKIP() << "no AVX2 with FMA";
  // (1.259e-8, 1.5]: near the three forms' bounds, every table row's step
  // (w = (i + 15.5) / 256, and pi/2 less it for the reduced arguments) and
  // the range's end; a stride of patterns and uniform draws in each form's
  // part of the range.
  std::vector<double> edges = {0x1.4b096cp-27, 0x1.f212dp-5, 0x1.92f1a8p-1, 1.5};
  for (int i = 0; i < 186; ++i) {
    const double w = (i + 15.5) / 256.0;
    edges.push_back(w);
    edges.push_back(0x1.921fb54442d18p0 - w);
  }
  expect_library_bits(arguments(std::nextafter(0x1.4b096cp-27, 1.0), 1.5, 1ull << 34, 0, edges, 300), tan_lanes_fma,
                      [](double x) { return std::tan(x); });
  for (const auto& [lo, hi] : {std::pair{0x1.4b096cp-27, 0x1.f212dp-5}, std::pair{0x1.f212dp-5, 0x1.92f1a8p-1},
                               std::pair{0x1.92f1a8p-1, 1.5}}) {
    expect_library_bits(arguments(std::max(lo, std::nextafter(0x1.4b096cp-27, 1.0)), hi, 0, 1'500'000, {}, 0),
                        tan_lanes_fma, [](double x) { return std::tan(x); });
  }
}

TEST(LibraryDouble, Exp2LanesGiveTheLibrarysBitsOverTheCoveredRange) {
  if (!cpu::features().avx2) GTEST_SKIP() << "no AVX2";
  // |x| < 512 of either sign: near 0, the tiny bound 2^-54, the table's
  // steps around +-1 and +-16 (every 1/256: the rounding of k/128), and
  // the range's ends; uniform draws over the whole range and over the
  // +-16 that semitone ratios reach.
  std::vector<double> edges = {0x1p-54, -0x1p-54, std::nextafter(512.0, 0.0), -std::nextafter(512.0, 0.0)};
  for (int k = -16 * 256; k <= 16 * 256; k += 1) {
    if (k % 128 == 0 || std::abs(k) < 512) edges.push_back(k / 256.0);
  }
  edges.push_back(0x1p-1022);
  const double top = std::nextafter(512.0, 0.0);
  expect_library_bits(arguments(-top, top, 0, 1'000'000, edges, 200), exp2_lanes_avx2,
                      [](double x) { return std::exp2(x); });
  expect_library_bits(arguments(-16.0, 16.0, 0, 2'000'000, {}, 0), exp2_lanes_avx2,
                      [](double x) { return std::exp2(x); });
  expect_library_bits(arguments(0.0, 0x1p-50, 1ull << 40, 0, {}, 0), exp2_lanes_avx2,
                      [](double x) { return std::exp2(x); });
}

TEST(LibraryDouble, SinLanesGiveTheLibrarysBitsOverTheCoveredRange) {
  if (!cpu::features().avx2 || !cpu::features().fma) GTEST_SKIP() << "no AVX2 with FMA";
  const double pi = 0x1.921fb54442d18p1;
  const double half_pi = 0x1.921fb54442d18p0;
  // [0, pi] and -0: near the forms' bounds (2^-26, 0.126 of x and of x - pi,
  // 0.8555, 2.4263, pi), every table row's step (the rounding of 128 |z| for
  // z = x, pi/2 - x and x - pi), subnormals and zero; a stride of patterns
  // over the whole range and uniform draws in each form's part of it.
  std::vector<double> edges = {0x1p-26, 0.126, pi - 0.126, 0x1.b6p-1, 0x1.368fdp1, pi, 0x1p-1074, 0x1p-1022};
  for (int i = 0; i < 110; ++i) {
    const double z = (i + 0.5) / 128.0;
    edges.push_back(z);
    edges.push_back(half_pi - z);
    edges.push_back(half_pi + z);
    edges.push_back(pi - z);
  }
  const auto library = [](double x) { return std::sin(x); };
  expect_library_bits(arguments(0.0, pi, 1ull << 37, 0, edges, 400), sin_lanes_fma, library);
  expect_library_bits({-0.0, 0.0, -0.0, 0x1p-30}, sin_lanes_fma, library);
  for (const auto& [lo, hi] :
       {std::pair{0.0, 0x1p-26}, std::pair{0x1p-26, 0.126}, std::pair{0.126, 0x1.b6p-1},
        std::pair{0x1.b6p-1, 0x1.368fdp1}, std::pair{0x1.368fdp1, pi - 0.126}, std::pair{pi - 0.126, pi}}) {
    expect_library_bits(arguments(lo, hi, 0, 2'500'000, {}, 0), sin_lanes_fma, library);
  }
}

// Vectors whose lanes take different forms: every assignment of the six
// parts of [0, pi] to the four lanes, with draws inside each part.
TEST(LibraryDouble, SinLanesMixingFormsGiveTheLibrarysBits) {
  if (!cpu::features().avx2 || !cpu::features().fma) GTEST_SKIP() << "no AVX2 with FMA";
  const double pi = 0x1.921fb54442d18p1;
  const std::array<std::pair<double, double>, 6> parts = {
      std::pair{0.0, 0x1p-26},           std::pair{0x1p-26, 0.126},          std::pair{0.126, 0x1.b6p-1},
      std::pair{0x1.b6p-1, 0x1.368fdp1}, std::pair{0x1.368fdp1, pi - 0.126}, std::pair{pi - 0.126, pi}};
  std::mt19937_64 random(0xf0f0);
  std::vector<double> x;
  for (std::size_t forms = 0; forms < 6 * 6 * 6 * 6; ++forms) {
    for (int draw = 0; draw < 50; ++draw) {
      for (std::size_t lane = 0, f = forms; lane < 4; ++lane, f /= 6) {
        const auto [lo, hi] = parts[f % 6];
        x.push_back(std::uniform_real_distribution<double>(lo, hi)(random));
      }
    }
  }
  expect_library_bits(x, sin_lanes_fma, [](double v) { return std::sin(v); });
}

// The pair's lanes against the library's sincos, cos and sin: near the
// forms' bounds (2^-27, 2^-26, 0.126, 0.8555, 2.4263), at every table row's
// step about each multiple k pi/2 up to 16 (the rounding of 128 |a| for the
// remainders a, the series' 0.126 about them) and the reduction's quotient
// steps (k + 1/2) pi/2; a stride of patterns over [0, 16), uniform draws of
// either sign (lanes of different forms side by side), all negated too.
TEST(LibraryDouble, SinCosLanesGiveTheLibrarysBitsOverTheCoveredRange) {
  if (!cpu::features().avx2 || !cpu::features().fma) GTEST_SKIP() << "no AVX2 with FMA";
  const double half_pi = 0x1.921fb54442d18p0;
  const double top = std::nextafter(16.0, 0.0);
  std::vector<double> edges = {0x1p-27, 0x1p-26, 0.126, 0x1.b6p-1, 0x1.368fdp1, top, 0x1p-1074, 0x1p-1022};
  for (int k = 0; k <= 10; ++k) {
    edges.push_back((k + 0.5) * half_pi);
    for (const double z : {0.126, -0.126}) edges.push_back(k * half_pi + z);
    for (int i = 0; i < 110; ++i) {
      const double z = (i + 0.5) / 128.0;
      edges.push_back(k * half_pi + z);
      edges.push_back(k * half_pi - z);
    }
  }
  std::vector<double> x = arguments(0.0, top, 1ull << 38, 0, edges, 100);
  const std::vector<double> drawn = arguments(-top, top, 0, 10'000'000, {}, 0);
  x.insert(x.end(), drawn.begin(), drawn.end());
  for (std::size_t i = 0, n = x.size(); i < n; ++i) x.push_back(-x[i]);
  x.insert(x.end(), {0.0, -0.0, 0x1p-30, -0x1p-30});
  const auto sine_lanes = [](const double* in, double* out) {
    std::array<double, 4> cosine;
    sincos_lanes_fma(in, out, cosine.data());
  };
  const auto cosine_lanes = [](const double* in, double* out) {
    std::array<double, 4> sine;
    sincos_lanes_fma(in, sine.data(), out);
  };
  const auto pair = [](double v) {
    std::pair<double, double> sc;
    ::sincos(v, &sc.first, &sc.second);
    return sc;
  };
  expect_library_bits(x, sine_lanes, [&](double v) { return pair(v).first; });
  expect_library_bits(x, cosine_lanes, [&](double v) { return pair(v).second; });
  expect_library_bits(x, cosine_lanes, [](double v) { return std::cos(v); });
  // sin itself agrees outside (0.8555, 2.4263), and inside it but for a few
  // arguments (one is pi/2 + 13.5/128).
  std::vector<double> outside;
  std::copy_if(x.begin(), x.end(), std::back_inserter(outside),
               [](double v) { return std::abs(v) < 0x1.b6p-1 || std::abs(v) >= 0x1.368fdp1; });
  expect_library_bits(outside, sine_lanes, [](double v) { return std::sin(v); });
  // (volatile: the compiler would fold the library's sin into the exact one)
  volatile double differing_bits = 0x1.921fb54442d18p0 + 13.5 / 128.0;
  const double differing = differing_bits;
  const std::array<double, 4> in = {differing, -differing, differing, differing};
  std::array<double, 4> sine;
  std::array<double, 4> cosine;
  sincos_lanes_fma(in.data(), sine.data(), cosine.data());
  EXPECT_EQ(bits(sine[0]), bits(pair(differing).first));
  EXPECT_EQ(bits(sine[1]), bits(pair(-differing).first));
  EXPECT_NE(bits(pair(differing).first), bits(std::sin(differing)));
}

// The runs over lengths that leave tails, with arguments the lanes do not
// cover mixed in: every output is the library's (NaN for NaN).
TEST(LibraryDouble, RunsGiveTheLibrarysValueForEveryArgument) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> x = {0.3,
                                 1.2,
                                 0.0,
                                 -0.0,
                                 1e-5,
                                 1e-9,
                                 1.5,
                                 std::nextafter(1.5, 2.0),
                                 2.0,
                                 -0.7,
                                 0.785,
                                 inf,
                                 -inf,
                                 nan,
                                 100.0,
                                 -3.0,
                                 0.0608,
                                 0.787,
                                 16.0,
                                 -16.0,
                                 511.9,
                                 -511.9,
                                 512.0,
                                 -1075.5,
                                 1e-30,
                                 0.5,
                                 1e-320,
                                 -1e-17,
                                 1.4137,
                                 0.0625,
                                 -0.0625,
                                 1023.9,
                                 0x1.921fb54442d18p1,
                                 std::nextafter(0x1.921fb54442d18p1, 4.0),
                                 2.5,
                                 3.1,
                                 0.9,
                                 -2.5,
                                 std::nextafter(16.0, 0.0),
                                 -std::nextafter(16.0, 0.0),
                                 6.2,
                                 -12.5};
  struct Case {
    const char* name;
    void (*run)(std::span<const double>, std::span<double>) noexcept;
    double (*library)(double);
  };
  const Case cases[] = {
      {"tan", library_tan_run, [](double v) { return std::tan(v); }},
      {"exp2", library_exp2_run, [](double v) { return std::exp2(v); }},
      {"sin", library_sin_run, [](double v) { return std::sin(v); }},
  };
  for (const Case& c : cases) {
    for (const std::size_t n :
         {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{4}, x.size() - 1, x.size()}) {
      std::vector<double> y(n, -1.0);
      c.run(std::span(x).first(n), y);
      for (std::size_t i = 0; i < n; ++i) {
        const double want = c.library(x[i]);
        if (std::isnan(want)) {
          EXPECT_TRUE(std::isnan(y[i])) << c.name << " " << x[i];
        } else {
          EXPECT_EQ(bits(y[i]), bits(want)) << c.name << " " << x[i] << " of " << n;
        }
      }
    }
  }
  for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{4}, x.size() - 1, x.size()}) {
    std::vector<double> sine(n, -1.0);
    std::vector<double> cosine(n, -1.0);
    library_sincos_run(std::span(x).first(n), sine, cosine);
    for (std::size_t i = 0; i < n; ++i) {
      double want_sine = 0.0;
      double want_cosine = 0.0;
      ::sincos(x[i], &want_sine, &want_cosine);
      if (std::isnan(want_sine)) {
        EXPECT_TRUE(std::isnan(sine[i]) && std::isnan(cosine[i])) << "sincos " << x[i];
      } else {
        EXPECT_EQ(bits(sine[i]), bits(want_sine)) << "sincos " << x[i] << " of " << n;
        EXPECT_EQ(bits(cosine[i]), bits(want_cosine)) << "sincos " << x[i] << " of " << n;
      }
    }
  }
}

}  // namespace
}  // namespace qz::filter::elementary
