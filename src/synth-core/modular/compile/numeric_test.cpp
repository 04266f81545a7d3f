#include "synth-core/modular/compile/numeric.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace qz::synth {
namespace {

TEST(CompensatedSum, TotalIsRoundedOnceIncludingSubnormals) {
  EXPECT_EQ(CompensatedSum::total({0x1p512, 0}), 1.0);
  EXPECT_EQ(CompensatedSum::total({3 * 0x1p-513, 0}), 3 * 0x1p-1025);
  EXPECT_EQ(CompensatedSum::total({1, 0x1p-60}), 0x1p-512);
  EXPECT_EQ(CompensatedSum::total({0x1p512, 0x1p460}), (0x1p512 + 0x1p460) * 0x1p-512);
  // Subnormal ties: 2.5 units of 2^-1074 go to 2 (even); a positive
  // compensation below the last bit of the sum breaks the tie upwards.
  EXPECT_EQ(CompensatedSum::total({2.5 * 0x1p-562, 0}), 2 * 0x1p-1074);
  EXPECT_EQ(CompensatedSum::total({2.5 * 0x1p-562, 0x1p-640}), 3 * 0x1p-1074);
  EXPECT_EQ(CompensatedSum::total({-2.5 * 0x1p-562, -0x1p-640}), -3 * 0x1p-1074);
  EXPECT_TRUE(std::isnan(CompensatedSum::total({std::nan(""), 0})));
}

TEST(AssetIdentity, NumbersCompareByTheirBits) {
  SampleSpec a;
  a.id = 1;
  a.pcm = {0.0f, 0.5f};
  SampleSpec b = a;
  EXPECT_TRUE(identical(a, b));
  b.pcm[0] = -0.0f;
  EXPECT_FALSE(identical(a, b));
  a.pcm[0] = b.pcm[0] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(identical(a, b));
  b.reduction = SampleReduction::balanced_f64;
  EXPECT_FALSE(identical(a, b));

  const SpectrumSpec s{2, {{{1, 1, 0}}}};
  SpectrumSpec t = s;
  EXPECT_TRUE(identical(s, t));
  t.frames[0][0].phase = -0.0f;
  EXPECT_FALSE(identical(s, t));
  t.frames = {{{1, 1, 0}}, {}};
  EXPECT_FALSE(identical(s, t));

  const WavetableSpec w{3, {{0, 1}}};
  EXPECT_TRUE(identical(w, WavetableSpec{3, {{0, 1}}}));
  EXPECT_FALSE(identical(w, WavetableSpec{3, {{0, 1, 0}}}));
  EXPECT_FALSE(identical(w, WavetableSpec{4, {{0, 1}}}));
}

TEST(RouteBounds, LowerAndUpperBoundsOfAKeyRun) {
  const std::vector<RouteKeys> table = {{1, 1}, {2, 0}, {2, 5}, {2, 5}, {2, 5}, {3, 0}, {9, 9}};
  const auto bounds = [&](RouteKeys probe) {
    return route_bounds(std::span<const RouteKeys>(table), probe, [](RouteKeys k) { return k; });
  };
  EXPECT_EQ(bounds({2, 5}), std::make_pair(std::size_t{2}, std::size_t{5}));
  EXPECT_EQ(bounds({0, 0}), std::make_pair(std::size_t{0}, std::size_t{0}));
  EXPECT_EQ(bounds({10, 0}), std::make_pair(std::size_t{7}, std::size_t{7}));
  EXPECT_EQ(bounds({2, 4}), std::make_pair(std::size_t{2}, std::size_t{2}));
  const std::vector<RouteKeys> one = {{4, 4}};
  EXPECT_EQ(route_bounds(std::span<const RouteKeys>(one), {4, 4}, [](RouteKeys k) { return k; }),
            std::make_pair(std::size_t{0}, std::size_t{1}));
  EXPECT_EQ(route_bounds(std::span<const RouteKeys>(), {4, 4}, [](RouteKeys k) { return k; }),
            std::make_pair(std::size_t{0}, std::size_t{0}));
}

TEST(Conversions, ElementWiseTables) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(convert::bounded_signals<3>({2e6f, std::nanf(""), -5.5f}), (std::array<float, 3>{1e6f, 0, -5.5f}));
  const auto narrow = convert::to_binary32<3>({1e39, -inf, std::nan("")});
  EXPECT_EQ(narrow[0], std::numeric_limits<float>::max());
  EXPECT_EQ(narrow[1], 0.0f);
  EXPECT_EQ(narrow[2], 0.0f);
  EXPECT_EQ(convert::widened<2>({0.1f, -0.0f})[0], static_cast<double>(0.1f));
  EXPECT_TRUE(std::signbit(convert::widened<2>({0.1f, -0.0f})[1]));
  const auto q = convert::over_5040<1, 3>({{{5040, 0, -2520}}});
  EXPECT_EQ(q[0], (std::array<double, 3>{1.0, 0.0, -0.5}));
}

TEST(Conversions, PointsAndCoefficientEnclosures) {
  const double inf = std::numeric_limits<double>::infinity();
  const auto p = convert::points<3>({0.5, std::nan(""), -inf});
  EXPECT_EQ(p[0], (dsp::RealInterval{0.5, 0.5}));
  EXPECT_EQ(p[1], dsp::RealInterval::whole());
  EXPECT_EQ(p[2], (dsp::RealInterval{-inf, -inf}));

  constexpr std::int64_t kHuge = (std::int64_t{1} << 62) + 1;  // rounds when converted
  const auto e = convert::enclosures_over_5040<1, 4>({{{0, 5040, 1, kHuge}}});
  EXPECT_EQ(e[0][0], (dsp::RealInterval{0, 0}));
  // Outward rounding widens even an exact quotient, by one step each side.
  EXPECT_EQ(e[0][1], (dsp::RealInterval{dsp::interval::step_down(1.0), dsp::interval::step_up(1.0)}));
  for (std::size_t c = 1; c < 4; ++c) {
    EXPECT_LT(e[0][c].lower, e[0][c].upper);
  }
  // 1/5040 and (2^62 + 1)/5040 lie inside their enclosures: the bounds
  // times 5040 in long double, whose 11 extra bits are far finer than the
  // widening, fall on either side of the numerator.
  EXPECT_LT(static_cast<long double>(e[0][2].lower) * 5040, 1.0L);
  EXPECT_GT(static_cast<long double>(e[0][2].upper) * 5040, 1.0L);
  EXPECT_LE(static_cast<long double>(e[0][3].lower) * 5040, static_cast<long double>(kHuge));
  EXPECT_GE(static_cast<long double>(e[0][3].upper) * 5040, static_cast<long double>(kHuge));
}

}  // namespace
}  // namespace qz::synth
