// The widening of the eight mixture sums, checked against GNU MPFR.
#include "synth-core/phase_reconstruction/integration/mixture/completion/candidates.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "dsp-core/testing/mpfr_reference.hpp"

namespace qz::synth {
namespace {

using dsp::RealInterval;
using dsp::testing::Big;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(CompletionWidening, EachSumGainsItsRadiusOutward) {
  completion::MixtureSums sums{};
  std::array<double, 8> radii{};
  for (std::size_t k = 0; k < 8; ++k) {
    sums[k] = {0.1 * static_cast<double>(k), 0.1 * static_cast<double>(k) + 1e-9};
    // The thirds have no exact binary form, so the additions have to round; entry 3 shows that a
    // negative zero is accepted as a radius.
    radii[k] = k == 3 ? -0.0 : 1.0 / 3.0 * static_cast<double>(k + 1) * 1e-7;
  }
  // The widening works in place, so the originals are kept for the exact comparison.
  const completion::MixtureSums before = sums;
  ASSERT_TRUE(completion::widen_by_radii(sums, radii));
  for (std::size_t k = 0; k < 8; ++k) {
    // The reference works beyond double precision, so a bound rounded inward by even one step
    // would show up here.
    EXPECT_TRUE(Big(sums[k].lower) <= Big(before[k].lower) - Big(radii[k])) << k;
    EXPECT_TRUE(Big(before[k].upper) + Big(radii[k]) <= Big(sums[k].upper)) << k;
    // Outward by at most a few units in the last place.
    EXPECT_LE(sums[k].upper - sums[k].lower, (before[k].upper - before[k].lower) + 2 * radii[k] + 1e-15) << k;
  }
}

TEST(CompletionWidening, BadRadiiAndUnboundedSumsFail) {
  struct Case {
    double radius;
    RealInterval sum;
    bool widened;
  };
  // The last row depends on outward rounding: rounded to nearest, the lowest finite double minus 1
  // would stay where it is and remain finite.
  const Case cases[] = {
      {0.0, {0.0, 0.0}, true},
      {-0.0, {1.0, 2.0}, true},
      {-1.0, {0.0, 0.0}, false},
      {kNaN, {0.0, 0.0}, false},
      {kInf, {0.0, 0.0}, false},
      {1.0, {0.0, kInf}, false},
      {1.0, {-1.7976931348623157e308, 0.0}, false},  // the lower bound overflows
  };
  for (const Case& c : cases) {
    completion::MixtureSums sums{};
    std::array<double, 8> radii{};
    // Only entry 5 carries the case. The other sums and radii are zero and widen without trouble,
    // so the result hangs on this entry alone.
    sums[5] = c.sum;
    radii[5] = c.radius;
    EXPECT_EQ(completion::widen_by_radii(sums, radii), c.widened) << c.radius << " " << c.sum.upper;
  }
}

}  // namespace
}  // namespace qz::synth
