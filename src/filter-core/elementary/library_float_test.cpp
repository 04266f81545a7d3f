#include "filter-core/elementary/library_float.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/cpu/cpu.hpp"

namespace qz::filter::elementary {
namespace {

std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }

// Bit patterns [lo, hi] with a stride, and every pattern within `near`
// of each of the edges (the lanes' branch points).
std::vector<std::uint32_t> patterns(std::uint32_t lo, std::uint32_t hi, std::uint32_t stride,
                                    std::initializer_list<std::uint32_t> edges, std::uint32_t near) {
  std::vector<std::uint32_t> p;
  for (std::uint64_t b = lo; b <= hi; b += stride) p.push_back(static_cast<std::uint32_t>(b));
  for (const std::uint32_t e : edges) {
    for (std::uint32_t b = e - near; b <= e + near; ++b) {
      if (b >= lo && b <= hi) p.push_back(b);
    }
  }
  p.push_back(hi);
  return p;
}

// The lane member against the library over bit patterns (a multiple of
// eight lanes, the last few repeated), each lane checked.
template <class Lanes, class Library>
void expect_library_bits(const std::vector<std::uint32_t>& p, Lanes lanes, Library library) {
  std::array<float, 8> x;
  std::array<float, 8> y;
  std::size_t failures = 0;
  for (std::size_t first = 0; first < p.size(); first += 8) {
    for (std::size_t i = 0; i < 8; ++i) x[i] = std::bit_cast<float>(p[std::min(first + i, p.size() - 1)]);
    lanes(x.data(), y.data());
    for (std::size_t i = 0; i < 8; ++i) {
      if (bits(y[i]) != bits(library(x[i])) && ++failures <= 5) {
        ADD_FAILURE() << std::hexfloat << "x " << x[i] << ": lanes " << y[i] << ", library " << library(x[i]);
      }
    }
  }
  EXPECT_EQ(failures, 0u);
}

TEST(LibraryFloat, TanLanesGiveTheLibrarysBitsOverTheCoveredRange) {
  if (!cpu::features().avx2) GTEST_SKIP() << "no AVX2";
  // [2^-13, 1.5]: every 5th pattern, and every one near the reduction's
  // start (pi/4), the fold's start (0.6744) and the covered range's ends.
  const std::vector<std::uint32_t> p =
      patterns(0x39000000u, 0x3fc00000u, 5, {0x39000000u, 0x3f2ca13fu, 0x3f490fdau, 0x3fc00000u}, 40'000);
  expect_library_bits(p, tan_lanes_avx2, [](float x) { return std::tan(x); });
}

TEST(LibraryFloat, TanLanesMixingReducedAndPlainArgumentsGiveTheLibrarysBits) {
  if (!cpu::features().avx2) GTEST_SKIP() << "no AVX2";
  // Groups of eight with no lane above pi/4, one lane above it in each
  // position, all but one above it and all above it: the reduction is
  // skipped only when no lane needs it, and a lane's result never depends
  // on its neighbours.
  const std::uint32_t quarter_pi = 0x3f490fdau;
  const std::array<std::uint32_t, 4> plain{0x39000000u, 0x3e000000u, 0x3f2ca13fu, quarter_pi};
  const std::array<std::uint32_t, 4> reduced{quarter_pi + 1, 0x3f800000u, 0x3fa00000u, 0x3fc00000u};
  std::vector<std::uint32_t> p;
  for (std::size_t k = 0; k < plain.size(); ++k) {
    for (std::size_t i = 0; i < 8; ++i) p.push_back(plain[(k + i) % plain.size()]);
    for (std::size_t odd = 0; odd < 8; ++odd) {
      for (std::size_t i = 0; i < 8; ++i) p.push_back(i == odd ? reduced[k] : plain[(k + i) % plain.size()]);
      for (std::size_t i = 0; i < 8; ++i) p.push_back(i == odd ? plain[k] : reduced[(k + i) % reduced.size()]);
    }
    for (std::size_t i = 0; i < 8; ++i) p.push_back(reduced[(k + i) % reduced.size()]);
  }
  expect_library_bits(p, tan_lanes_avx2, [](float x) { return std::tan(x); });
}

TEST(LibraryFloat, Exp2LanesGiveTheLibrarysBitsOverTheCoveredRange) {
  if (!cpu::features().avx2 || !cpu::features().fma) GTEST_SKIP() << "no AVX2 with FMA";
  // |x| < 128 of either sign: every 37th pattern, every one near 0 and
  // near the table's steps at +-1/64, and the range's ends.
  for (const std::uint32_t sign : {0u, 0x80000000u}) {
    const std::vector<std::uint32_t> p =
        patterns(sign, sign | 0x42ffffffu, 37, {sign | 0x3c800000u, sign | 0x3f800000u, sign | 0x42ffffffu}, 20'000);
    expect_library_bits(p, exp2_lanes_avx2, [](float x) { return std::exp2(x); });
  }
}

// Every argument from 2^-12 up to 120 in magnitude, of either sign (every
// quadrant boundary among them), and below 2^-12, where the library returns
// the argument itself, every 97th pattern and every one near 0 (the
// subnormals, -0) and near 2^-12.
TEST(LibraryFloat, SinLanesGiveTheLibrarysBitsOverTheCoveredRange) {
  if (!cpu::features().avx2 || !cpu::features().fma) GTEST_SKIP() << "no AVX2 with FMA";
  constexpr std::uint32_t kTiny = 0x39800000u;
  constexpr std::uint32_t kEnd = 0x42f00000u;  // 120, the first pattern the lanes leave to the library
  const auto library = [](float x) { return std::sin(x); };
  for (const std::uint32_t sign : {0u, 0x80000000u}) {
    std::array<float, 8> x;
    std::array<float, 8> y;
    std::size_t failures = 0;
    for (std::uint32_t first = kTiny; first < kEnd; first += 8) {
      for (std::uint32_t i = 0; i < 8; ++i) x[i] = std::bit_cast<float>(sign | (first + i));
      sin_lanes_avx2(x.data(), y.data());
      for (std::size_t i = 0; i < 8; ++i) {
        if (bits(y[i]) != bits(library(x[i])) && ++failures <= 5) {
          ADD_FAILURE() << std::hexfloat << "x " << x[i] << ": lanes " << y[i] << ", library " << library(x[i]);
        }
      }
    }
    EXPECT_EQ(failures, 0u);
    std::vector<std::uint32_t> p = patterns(0, kTiny - 1, 97, {20'000u, kTiny - 1}, 20'000);
    for (std::uint32_t& b : p) b |= sign;
    expect_library_bits(p, sin_lanes_avx2, library);
  }
}

// The runs over lengths that leave tails, with arguments the lanes do not
// cover mixed in: every output is the library's (NaN for NaN).
TEST(LibraryFloat, RunsGiveTheLibrarysValueForEveryArgument) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> x = {0.3f,    1.2f,       0.0f,   -0.0f,   1e-5f,  0x1p-13f, 1.5f,      1.5000001f,
                                2.0f,    -0.7f,      0.785f, inf,     -inf,   nan,      100.0f,    -3.0f,
                                0.6745f, 0.01f,      127.9f, -127.9f, 128.0f, -149.5f,  -160.0f,   1e-30f,
                                0.5f,    119.99999f, 120.0f, -120.0f, 1e30f,  0x1p-12f, -0x1p-149f};
  struct Case {
    const char* name;
    void (*run)(std::span<const float>, std::span<float>) noexcept;
    float (*library)(float);
  };
  const Case cases[] = {
      {"tan", library_tan_run, [](float v) { return std::tan(v); }},
      {"exp2", library_exp2_run, [](float v) { return std::exp2(v); }},
      {"sin", library_sin_run, [](float v) { return std::sin(v); }},
  };
  for (const Case& c : cases) {
    for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{8}, x.size()}) {
      std::vector<float> y(n, -1.0f);
      c.run(std::span(x).first(n), y);
      for (std::size_t i = 0; i < n; ++i) {
        const float want = c.library(x[i]);
        if (std::isnan(want)) {
          EXPECT_TRUE(std::isnan(y[i])) << c.name << " " << x[i];
        } else {
          EXPECT_EQ(bits(y[i]), bits(want)) << c.name << " " << x[i] << " of " << n;
        }
      }
    }
  }
}

}  // namespace
}  // namespace qz::filter::elementary
