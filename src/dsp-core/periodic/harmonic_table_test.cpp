/*
 * Tests the reservation accounting of the harmonic table and the Taylor bounds built on it. The
 * fixed cases cover refusals and simple values, and the random cases compare each bound with a
 * high-precision sum from both sides, so that a bound which is too small or needlessly loose
 * fails.
 */
#include "dsp-core/periodic/harmonic_table.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "dsp-core/testing/mpfr_reference.hpp"

// Reference: sum_i 2 (|re_i| + |im_i|) (2 pi (i + 1))^m / m! in GNU MPFR at
// 192 bits.

namespace qz::dsp {
namespace {

using testing::Big;
using testing::contains;
using testing::Inputs;
using Amplitude = std::pair<double, double>;

// Builds without a reservation, so no budget is involved; a refusal becomes a null pointer.
std::shared_ptr<const HarmonicTable> table_of(std::uint64_t count) {
  auto t = HarmonicTable::prepare(count, count * 384, std::nullopt);
  return t ? *t : nullptr;
}

TEST(HarmonicTable, ReservationMustMatchExactly) {
  const auto budget = SynthesisBudget::create({1 << 20, 16});
  auto exact = SynthesisBudget::reserve(budget, {384, 1});
  ASSERT_TRUE(exact);
  auto table = HarmonicTable::prepare(1, 384, std::move(*exact));
  ASSERT_TRUE(table);
  EXPECT_EQ(budget->retained(), (StorageSize{384, 1}));
  EXPECT_EQ((*table)->records.size(), 1u);
  EXPECT_TRUE(contains((*table)->records[0][0], Big(2.0) * testing::pi()));
  // The arrow goes through the optional to the shared pointer, so this drops the last reference
  // and leaves the optional engaged.
  table->reset();
  EXPECT_EQ(budget->retained(), (StorageSize{0, 0}));  // the last holder returns it

  auto offered = SynthesisBudget::reserve(budget, {384, 1});
  ASSERT_TRUE(offered);
  EXPECT_FALSE(HarmonicTable::prepare(1, 768, std::move(*offered)));
  EXPECT_EQ(budget->retained(), (StorageSize{0, 0}));  // released on refusal
  // The byte count is right here, and the second allocation alone causes the refusal.
  auto two = SynthesisBudget::reserve(budget, {384, 2});
  ASSERT_TRUE(two);
  EXPECT_FALSE(HarmonicTable::prepare(1, 384, std::move(*two)));
  EXPECT_EQ(budget->retained(), (StorageSize{0, 0}));
  // An empty table needs a reservation of zero bytes and zero allocations, not one allocation.
  auto none = SynthesisBudget::reserve(budget, {0, 0});
  ASSERT_TRUE(none);
  EXPECT_TRUE(HarmonicTable::prepare(0, 0, std::move(*none)));
  EXPECT_TRUE(HarmonicTable::prepare(2, 768, std::nullopt));
  EXPECT_FALSE(HarmonicTable::prepare(2, 700, std::nullopt));
}

TEST(TaylorCoefficients, FixedCases) {
  const auto table = table_of(4);
  // Negative zero compares equal to 0.0, so this entry still counts as zero.
  const std::vector<Amplitude> zero = {{0, -0.0}};
  const auto z = taylor::prepare_coefficients(zero, table, 1);
  ASSERT_TRUE(z);
  EXPECT_TRUE(z->all_zero);
  for (const double b : z->bounds) EXPECT_EQ(b, 0.0);
  const std::vector<Amplitude> one = {{1, 0}};
  const auto o = taylor::prepare_coefficients(one, table, 1);
  ASSERT_TRUE(o);
  EXPECT_FALSE(o->all_zero);
  // The bound lies strictly above 2 even though 2 * (1 + 0) is exact, because the doubled sum is
  // stepped outward.
  EXPECT_GT(o->bounds[0], 2.0);
  EXPECT_LT(o->bounds[0], 2.0 + 2e-15);
  Big term(2.0);
  for (std::size_t m = 1; m < 25; ++m) {
    term = term * Big(2.0) * testing::pi() / Big(static_cast<double>(m));
    EXPECT_TRUE(term < Big(o->bounds[m])) << m;
    EXPECT_TRUE(Big(o->bounds[m]) < term * Big(1 + 1e-13)) << m;
  }
  EXPECT_FALSE(taylor::prepare_coefficients({}, table, 0));
  EXPECT_FALSE(taylor::prepare_coefficients(one, table, 2));
  // Five amplitudes need five records, and this table has four.
  const std::vector<Amplitude> five(5, {1, 1});
  EXPECT_FALSE(taylor::prepare_coefficients(five, table, 5));
  const std::vector<Amplitude> nan = {{std::nan(""), 0}};
  EXPECT_FALSE(taylor::prepare_coefficients(nan, table, 1));
  // Order 0 sums to only 1.6e301, but the fourth harmonic's factor (8 pi)^m / m! reaches about 6e9
  // near m = 24 and pushes the bound past the double range.
  const std::vector<Amplitude> huge(4, {1e300, 1e300});
  EXPECT_FALSE(taylor::prepare_coefficients(huge, table, 4));  // the bounds overflow
}

TEST(TaylorCoefficients, BoundTheExactSums) {
  const auto table = table_of(16);
  Inputs in(0x7c01);
  const Big two_pi = Big(2.0) * testing::pi();
  for (int n = 0; n < 100000; ++n) {
    std::vector<Amplitude> amps(1 + in.index(n % 10 == 0 ? 16 : 4));
    // Most lists are short, while every tenth draws from a wider range of lengths, with the
    // 16-record table as the limit. Exact zeros are mixed in to reach the skipping path.
    for (auto& a : amps) {
      a = {in.index(5) == 0 ? 0.0 : in.scaled(30, true), in.index(5) == 0 ? 0.0 : in.scaled(30, true)};
    }
    const auto r = taylor::prepare_coefficients(amps, table, amps.size());
    ASSERT_TRUE(r);
    std::array<Big, 25> exact;
    for (auto& v : exact) v = Big(0.0);
    for (std::size_t i = 0; i < amps.size(); ++i) {
      Big t = Big(2.0) * (testing::abs(Big(amps[i].first)) + testing::abs(Big(amps[i].second)));
      const Big rate = two_pi * Big(static_cast<double>(i + 1));
      for (std::size_t m = 0; m < 25; ++m) {
        // The factor is applied before the addition, so order 0 adds t unscaled and order m has
        // gathered m factors.
        if (m > 0) t = t * rate / Big(static_cast<double>(m));
        exact[m] += t;
      }
    }
    for (std::size_t m = 0; m < 25; ++m) {
      ASSERT_TRUE(exact[m] <= Big(r->bounds[m])) << n << " " << m;
      // The relative slack limits overestimation; the absolute 1e-300 leaves room for sums too
      // small for a relative test.
      ASSERT_TRUE(Big(r->bounds[m]) <= exact[m] * Big(1 + 1e-12) + Big(1e-300)) << n << " " << m;
    }
  }
}

}  // namespace
}  // namespace qz::dsp
