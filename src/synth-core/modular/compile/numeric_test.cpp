/*
 * Pins down the numeric helpers at the inputs where rounding, sign of zero, NaN, infinity and
 * table ends decide the result. Expected values are mostly exact binary fractions compared with
 * ==, so a result that is off by one bit fails. Two tests rerun the scalar or interval routine on
 * the same element and require the array version to agree with it. The tests share no state and
 * can run in any order.
 */
#include "synth-core/modular/compile/numeric.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace qz::synth {
namespace {

// total returns (sum + compensation) x 2^-512. Adding first and scaling afterwards would round
// twice when the result is subnormal, which is what the later cases detect.
TEST(CompensatedSum, TotalIsRoundedOnceIncludingSubnormals) {
  EXPECT_EQ(CompensatedSum::total({0x1p512, 0}), 1.0);
  // 3 x 2^-1025 is below the smallest normal double, 2^-1022, yet still a multiple of 2^-1074, so
  // the expected value is exact.
  EXPECT_EQ(CompensatedSum::total({3 * 0x1p-513, 0}), 3 * 0x1p-1025);
  // 2^-60 is under half a unit in the last place of 1 (2^-53), so the compensation leaves no trace
  // here.
  EXPECT_EQ(CompensatedSum::total({1, 0x1p-60}), 0x1p-512);
  // Scaled, the compensation is 2^460 / 2^512 = 2^-52, exactly the last bit of 1.0, so it has to
  // survive.
  EXPECT_EQ(CompensatedSum::total({0x1p512, 0x1p460}), (0x1p512 + 0x1p460) * 0x1p-512);
  // Subnormal ties: 2.5 units of 2^-1074 go to 2 (even); a positive
  // compensation below the last bit of the sum breaks the tie upwards.
  EXPECT_EQ(CompensatedSum::total({2.5 * 0x1p-562, 0}), 2 * 0x1p-1074);
  // The last bit of 2.5 x 2^-562 is worth 2^-613, so a plain addition would lose 2^-640 and the
  // tie would again go to 2.
  EXPECT_EQ(CompensatedSum::total({2.5 * 0x1p-562, 0x1p-640}), 3 * 0x1p-1074);
  // The mirrored case: a negative compensation pushes the tie away from zero, to -3 units.
  EXPECT_EQ(CompensatedSum::total({-2.5 * 0x1p-562, -0x1p-640}), -3 * 0x1p-1074);
  EXPECT_TRUE(std::isnan(CompensatedSum::total({std::nan(""), 0})));
}

TEST(AssetIdentity, NumbersCompareByTheirBits) {
  SampleSpec a;
  a.id = 1;
  a.pcm = {0.0f, 0.5f};
  SampleSpec b = a;
  EXPECT_TRUE(identical(a, b));
  // 0.0f == -0.0f holds in float comparison, so a memberwise == would still call these identical.
  b.pcm[0] = -0.0f;
  EXPECT_FALSE(identical(a, b));
  // The opposite trap: NaN never equals itself under ==, but both samples now hold the same bit
  // pattern. The samples therefore match again, and the reduction change below is the sole
  // difference.
  a.pcm[0] = b.pcm[0] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(identical(a, b));
  b.reduction = SampleReduction::balanced_f64;
  EXPECT_FALSE(identical(a, b));

  const SpectrumSpec s{2, {{{1, 1, 0}}}};
  SpectrumSpec t = s;
  EXPECT_TRUE(identical(s, t));
  t.frames[0][0].phase = -0.0f;
  EXPECT_FALSE(identical(s, t));
  // The first frame matches s again, so the extra empty frame alone must make the specs differ.
  t.frames = {{{1, 1, 0}}, {}};
  EXPECT_FALSE(identical(s, t));

  const WavetableSpec w{3, {{0, 1}}};
  EXPECT_TRUE(identical(w, WavetableSpec{3, {{0, 1}}}));
  // The extra sample is zero and the common prefix matches, so this fails unless lengths are
  // compared too.
  EXPECT_FALSE(identical(w, WavetableSpec{3, {{0, 1, 0}}}));
  EXPECT_FALSE(identical(w, WavetableSpec{4, {{0, 1}}}));
}

// route_bounds returns a half-open index pair [first, last) into a table sorted by key pair, first
// component before second. A missing key gives an empty range at the place where it would be
// inserted.
TEST(RouteBounds, LowerAndUpperBoundsOfAKeyRun) {
  const std::vector<RouteKeys> table = {{1, 1}, {2, 0}, {2, 5}, {2, 5}, {2, 5}, {3, 0}, {9, 9}};
  const auto bounds = [&](RouteKeys probe) {
    return route_bounds(std::span<const RouteKeys>(table), probe, [](RouteKeys k) { return k; });
  };
  // The three copies of {2, 5} sit at indices 2, 3 and 4, hence 2 and 5.
  EXPECT_EQ(bounds({2, 5}), std::make_pair(std::size_t{2}, std::size_t{5}));
  EXPECT_EQ(bounds({0, 0}), std::make_pair(std::size_t{0}, std::size_t{0}));
  EXPECT_EQ(bounds({10, 0}), std::make_pair(std::size_t{7}, std::size_t{7}));
  // {2, 4} sorts after {2, 0} at index 1 and before {2, 5} at index 2, so both bounds are 2.
  EXPECT_EQ(bounds({2, 4}), std::make_pair(std::size_t{2}, std::size_t{2}));
  const std::vector<RouteKeys> one = {{4, 4}};
  EXPECT_EQ(route_bounds(std::span<const RouteKeys>(one), {4, 4}, [](RouteKeys k) { return k; }),
            std::make_pair(std::size_t{0}, std::size_t{1}));
  EXPECT_EQ(route_bounds(std::span<const RouteKeys>(), {4, 4}, [](RouteKeys k) { return k; }),
            std::make_pair(std::size_t{0}, std::size_t{0}));
}

TEST(Conversions, ElementWiseTables) {
  const double inf = std::numeric_limits<double>::infinity();
  // Values beyond the limit are clamped to 1e6, NaN becomes 0, and values in range pass unchanged.
  EXPECT_EQ(convert::bounded_signals<3>({2e6f, std::nanf(""), -5.5f}), (std::array<float, 3>{1e6f, 0, -5.5f}));
  // A finite value too large for float saturates at the largest float, while infinities and NaN
  // turn into 0 instead of saturating.
  const auto narrow = convert::to_binary32<3>({1e39, -inf, std::nan("")});
  EXPECT_EQ(narrow[0], std::numeric_limits<float>::max());
  EXPECT_EQ(narrow[1], 0.0f);
  EXPECT_EQ(narrow[2], 0.0f);
  // Widening is exact, so the result is the double nearest to nothing but the float itself: it
  // equals 0.1f, not the double 0.1.
  EXPECT_EQ(convert::widened<2>({0.1f, -0.0f})[0], static_cast<double>(0.1f));
  EXPECT_TRUE(std::signbit(convert::widened<2>({0.1f, -0.0f})[1]));
  const auto q = convert::over_5040<1, 3>({{{5040, 0, -2520}}});
  EXPECT_EQ(q[0], (std::array<double, 3>{1.0, 0.0, -0.5}));
}

TEST(Conversions, PeriodicTableValuesAndMidpointBases) {
  // Segment i holds i + s (so the value is 1024 x frac(x)) except segment
  // 3, a cubic 1 + s^3.
  std::vector<convert::CubicSegment> table(convert::kPeriodicSegments);
  // Coefficients run from the constant term upwards. For x = 0.25 the position is 256.0, so
  // segment 256 at s = 0 gives 256.
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = {static_cast<double>(i), 1, 0, 0};
  table[3] = {1, 0, 0, 1};
  std::array<double, convert::kTablePhases> x{};
  x[0] = 0.25;
  x[1] = -0.25;                                           // wraps to 0.75
  x[2] = 3.5 / 1024;                                      // segment 3 at s = 0.5
  x[3] = std::numeric_limits<double>::infinity();
  x[4] = std::nan("");
  // -2^-60 - floor(-2^-60) is 1 - 2^-60, which rounds to 1.0. Scaled by 1024 that would index one
  // past the last segment, so it has to wrap to segment 0.
  x[5] = -0x1p-60;                                        // frac rounds to 1: segment 0
  const auto v = convert::periodic_table_values(std::span<const convert::CubicSegment, 1024>(table.data(), 1024), x);
  EXPECT_EQ(v[0], 256.0);
  EXPECT_EQ(v[1], 768.0);
  EXPECT_EQ(v[2], 1.125);
  EXPECT_EQ(v[3], 0.0);
  EXPECT_EQ(v[4], 0.0);
  EXPECT_EQ(v[5], 0.0);
  EXPECT_EQ(v[6], 0.0);  // position 0

  // Equal endpoints are accepted: the ordering required of a basis is not strict.
  const auto b = convert::midpoint_bases<2>({{{-1, 1}, {0.5, 0.5}}});
  EXPECT_EQ(b[1], (dsp::RealInterval{0.5, 0.5}));
}

// Four elements each: element i is the routine of element i alone, so a
// non-finite element spoils nothing but its own result.
TEST(Conversions, ReexpansionsAndProjectionsMapEachElementAlone) {
  const double nan = std::nan("");
  const std::array<cubic::Cubic, 4> cubics = {{{0, 0, 0, 1}, {1, 1, 0, 0}, {nan, 1, 2, 3}, {2, -1, 0.5, 0.25}}};
  const auto r = convert::reexpanded<4>(cubics, 1.0, 2.0);
  EXPECT_EQ(r[0], (cubic::Cubic{1, 6, 12, 8}));  // (1 + 2u)^3
  EXPECT_EQ(r[1], (cubic::Cubic{2, 2, 0, 0}));   // 1 + (1 + 2u)
  EXPECT_TRUE(std::isnan(r[2][0]));
  // The derivative at 1 is 1 + 4 + 9 = 14, times the scale 2 gives 28. The NaN constant term does
  // not enter it, so the damage stays in coefficient 0.
  EXPECT_EQ(r[2][1], (1 + 2 * 2 + 3 * 3) * 2.0);
  EXPECT_EQ(r[3], cubic::reexpand(cubics[3], 1.0, 2.0));
  // Scale 0 keeps only the value at the origin.
  EXPECT_EQ(convert::reexpanded<4>(cubics, 1.0, 0.0)[3], (cubic::Cubic{1.75, 0, 0, 0}));

  const std::array<std::array<double, 4>, 4> records = {{{1, 0, 0, 0}, {0, 0, 0, 1}, {nan, 0, 0, 0}, {0.5, -1, 2, 3}}};
  const auto m = convert::moment_terms<4>(records, 1.0, 1.0, 1.0);
  EXPECT_EQ(m[0], std::make_pair(2.0, 2.0));
  EXPECT_EQ(m[1], std::make_pair(0.4, 2.0));  // (1 / 5) x 2
  EXPECT_TRUE(std::isnan(m[2].first));
  // Exact equality with the scalar routine, so the array version may not reorder its arithmetic in
  // a way that changes rounding.
  EXPECT_EQ(m[3], midpoint_basis::moment_term(records[3], 1.0, 1.0, 1.0));

  const std::array<double, 7> ones = {1, 1, 1, 1, 1, 1, 1};
  const auto pt = [](double v) { return dsp::RealInterval::point(v); };
  const std::array<std::array<dsp::RealInterval, 4>, 4> bases = {{{pt(1), pt(2), pt(3), pt(4)},
                                                                  {pt(0), pt(0), pt(0), pt(0)},
                                                                  {pt(nan), pt(1), pt(1), pt(1)},
                                                                  {pt(-1), pt(0.5), pt(2), pt(-3)}}};
  const auto b = convert::bilinear_projections<4>(bases, ones);
  // Enclosures (outward rounded) of 3 + 1 and ((4 + 2) + 4) x 2.
  const auto encloses = [](const dsp::RealInterval& x, double v) { return x.lower <= v && v <= x.upper; };
  EXPECT_TRUE(encloses(b[0].inner, 4) && encloses(b[0].value, 20));
  // Containing 20 would also be true of the whole line, so the width is limited as well: 1e-13 is
  // about 28 units in the last place of 20.
  EXPECT_LT(b[0].value.upper - b[0].value.lower, 1e-13);
  EXPECT_TRUE(encloses(b[1].value, 0));
  // The NaN is in entry 0, which feeds the inner sum (the 1 in 3 + 1 above). The enclosure then
  // widens to the whole line, which still makes no false claim.
  EXPECT_EQ(b[2].inner, dsp::RealInterval::whole());
  EXPECT_TRUE(std::isfinite(b[3].value.lower) && std::isfinite(b[3].value.upper));
  for (std::size_t i = 0; i < 4; ++i) {
    const series_terms::Bilinear direct = series_terms::bilinear(bases[i], ones);
    EXPECT_EQ(b[i].value, direct.value) << i;
    EXPECT_EQ(b[i].inner, direct.inner) << i;
  }
}

// Covers reversed endpoints and a NaN endpoint. Both must end the process with the same message,
// since EXPECT_DEATH matches the text written to stderr.
TEST(ConversionsDeathTest, AMidpointBasisNeedsFiniteOrderedEndpoints) {
  EXPECT_DEATH((void)convert::midpoint_bases<1>({{{1, -1}}}), "fixed midpoint basis has finite ordered endpoints");
  EXPECT_DEATH((void)convert::midpoint_bases<1>({{{0, std::nan("")}}}), "fixed midpoint basis has finite ordered endpoints");
}

TEST(Conversions, PointsAndCoefficientEnclosures) {
  const double inf = std::numeric_limits<double>::infinity();
  // A point is not widened, even at infinity; NaN has no position, so it maps to the whole line.
  const auto p = convert::points<3>({0.5, std::nan(""), -inf});
  EXPECT_EQ(p[0], (dsp::RealInterval{0.5, 0.5}));
  EXPECT_EQ(p[1], dsp::RealInterval::whole());
  EXPECT_EQ(p[2], (dsp::RealInterval{-inf, -inf}));

  // 2^62 + 1 needs 63 significant bits and a double has 53, so conversion yields 2^62.
  constexpr std::int64_t kHuge = (std::int64_t{1} << 62) + 1;  // rounds when converted
  const auto e = convert::enclosures_over_5040<1, 4>({{{0, 5040, 1, kHuge}}});
  EXPECT_EQ(e[0][0], (dsp::RealInterval{0, 0}));
  // Outward rounding widens even an exact quotient, by one step each side.
  EXPECT_EQ(e[0][1], (dsp::RealInterval{dsp::interval::step_down(1.0), dsp::interval::step_up(1.0)}));
  // Starts at 1 because the zero numerator keeps an exact point enclosure, checked above.
  for (std::size_t c = 1; c < 4; ++c) {
    EXPECT_LT(e[0][c].lower, e[0][c].upper);
  }
  // 1/5040 and (2^62 + 1)/5040 lie inside their enclosures: the bounds
  // times 5040 in long double, whose 11 extra bits are far finer than the
  // widening, fall on either side of the numerator.
  EXPECT_LT(static_cast<long double>(e[0][2].lower) * 5040, 1.0L);
  EXPECT_GT(static_cast<long double>(e[0][2].upper) * 5040, 1.0L);
  // Near 2^62 / 5040 adjacent doubles are 1/8 apart, worth 630 in the numerator, so one outward
  // step more than covers the 1 lost in conversion.
  EXPECT_LE(static_cast<long double>(e[0][3].lower) * 5040, static_cast<long double>(kHuge));
  EXPECT_GE(static_cast<long double>(e[0][3].upper) * 5040, static_cast<long double>(kHuge));
}

}  // namespace
}  // namespace qz::synth
