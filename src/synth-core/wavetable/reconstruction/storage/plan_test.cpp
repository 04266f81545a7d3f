// The reconstruction storage of a wavetable bank: the planned ladder and
// its exact size, the resynthesised tables, the harmonic template and its
// rounding bound (checked against GNU MPFR), and the admission texts.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "dsp-core/testing/mpfr_reference.hpp"
#include "synth-core/wavetable/reconstruction/storage/plan.hpp"

namespace qz::synth {
namespace {

using dsp::RealInterval;
using dsp::StorageLayoutError;
using dsp::testing::Big;
using dsp::testing::contains;

// Each frame mixes harmonic 1 at 0.5 with harmonic f + 2 at 0.25, so frames differ from one
// another and no sample exceeds 0.75, well inside the +/-4 a bank may hold. The identity is fixed
// at 3.
WavetableSpec bank_of(std::size_t frames, std::size_t n) {
  WavetableSpec bank{3, {}};
  for (std::size_t f = 0; f < frames; ++f) {
    std::vector<float> frame(n);
    for (std::size_t i = 0; i < n; ++i) {
      const double x = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
      frame[i] = static_cast<float>(0.5 * std::sin(x) + 0.25 * std::cos(static_cast<double>(f + 2) * x));
    }
    bank.frames.push_back(std::move(frame));
  }
  return bank;
}

TEST(WavetableStoragePlan, LaddersHalveTheHarmonicLimitDownToOne) {
  const WavetableSpec small = bank_of(1, 256);
  auto plan = WavetableStoragePlan::plan_banks(small);
  ASSERT_TRUE(plan);
  // The finest level keeps 256 / 2 - 1 = 127 harmonics and each next one (a - 1) / 2. The points
  // follow as 32 (a + 1), so 127 gives 32 x 128 = 4096 and 1 gives 64.
  const std::uint64_t harmonics[] = {127, 63, 31, 15, 7, 3, 1};
  const std::uint64_t points[] = {4096, 2048, 1024, 512, 256, 128, 64};
  ASSERT_EQ(plan->level_count, 7u);
  ASSERT_EQ(plan->levels.size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(plan->levels[i], (WavetableMipLevel{1, 16, points[i], 64 * points[i], harmonics[i], points[i]})) << i;
  }
  EXPECT_EQ(plan->level_array_bytes, 7u * 24);
  // The plan points at the caller's bank instead of holding a copy, so the bank has to outlive
  // every use of that pointer.
  EXPECT_EQ(plan->bank, &small);

  const WavetableSpec large = bank_of(2, 4096);
  auto wide = WavetableStoragePlan::plan_banks(large);
  ASSERT_TRUE(wide);
  // 4096 samples start the ladder at 2047, and halving down to 1 takes eleven levels; the finest
  // table has 32 x 2048 = 65536 points.
  ASSERT_EQ(wide->level_count, 11u);
  EXPECT_EQ(wide->levels.front().harmonics, 2047u);
  EXPECT_EQ(wide->levels.front().points, 65536u);
  EXPECT_EQ(wide->levels.back().harmonics, 1u);
}

TEST(WavetableStoragePlan, StorageIsTheSumOfEveryLevelsTablesHandlesAndTheLevelArray) {
  for (const std::uint64_t f : {1u, 3u, 32u}) {
    const WavetableSpec bank = bank_of(f, 256);
    const auto plan = WavetableStoragePlan::plan_banks(bank).value();
    // The seven point counts 4096 to 64 add up to 8128, at 64 bytes a point. The allocations are f
    // tables and one handle vector per level, plus the level array. One frame therefore needs
    // 520192 + 112 + 168 = 520472 bytes in 15 allocations.
    EXPECT_EQ(plan.storage, (dsp::StorageSize{f * 64 * 8128 + 7 * 16 * f + 7 * 24, 7 * (f + 1) + 1})) << f;
  }
}

TEST(WavetableStoragePlan, InvalidBanksAreInvalidShapes) {
  // One bank per broken rule: no frames, a size that is not a power of two, frames of unequal
  // size, and samples beyond +/-4. The plan reports the same error for all four.
  const std::vector<WavetableSpec> refused = {
      {1, {}},
      {1, {std::vector<float>(300)}},
      {1, {std::vector<float>(256), std::vector<float>(255)}},
      {1, {std::vector<float>(256, 5.0f)}},
  };
  for (const WavetableSpec& bank : refused) {
    auto plan = WavetableStoragePlan::plan_banks(bank);
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error(), StorageLayoutError::InvalidShape);
  }
}

TEST(WavetableStorage, LevelsResynthesiseTheKeptHarmonicsAtSixteenPointsPerSample) {
  // Harmonic 1 and harmonic 5 (kept down to the level with a = 7), a DC
  // offset and the Nyquist bin, which no level keeps.
  const std::size_t n = 256;
  WavetableSpec bank{9, {std::vector<float>(n)}};
  for (std::size_t i = 0; i < n; ++i) {
    const double x = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
    // The last term alternates in sign from sample to sample, which is the Nyquist harmonic 128 of
    // a 256-point frame; the finest level stops at 127.
    bank.frames[0][i] = static_cast<float>(0.5 + 0.5 * std::sin(x) + 0.25 * std::cos(5 * x) + (i % 2 ? -0.125 : 0.125));
  }
  const auto plan = WavetableStoragePlan::plan_banks(bank).value();
  const auto storage = WavetableStoragePlan::build(plan, {});
  EXPECT_EQ(storage->identity, 9u);
  EXPECT_EQ(storage->simd_level, dsp::SimdLevel::detect());
  ASSERT_EQ(storage->levels.size(), 7u);
  for (std::size_t g = 0; g < 7; ++g) {
    const auto& level = storage->levels[g];
    EXPECT_EQ(level.harmonics, plan.levels[g].harmonics);
    ASSERT_EQ(level.tables.frames.size(), 1u);
    ASSERT_EQ(level.tables.frames[0].rows.size(), plan.levels[g].points);
    // Column 0 of each row is the sample at its cell start.
    const std::size_t p = plan.levels[g].points;
    // The stride visits the same sixteen phases at every level, whatever its size; the smallest
    // table has 64 points and is read at every fourth.
    for (std::size_t j = 0; j < p; j += p / 16) {
      const double x = 2.0 * std::numbers::pi * static_cast<double>(j) / static_cast<double>(p);
      const double want = 0.5 * std::sin(x) + (level.harmonics >= 5 ? 0.25 * std::cos(5 * x) : 0.0);
      // The bank stores floats, and rounding a sample between 1 and 2 can already be off by about
      // 6e-8, so the double tables are compared with a tolerance just above that.
      EXPECT_NEAR(level.tables.frames[0].rows[j].c[0], want, 1e-7) << g << ", " << j;
    }
  }
}

TEST(WavetableStorage, DcAndNyquistAloneGiveSilentTables) {
  WavetableSpec bank{1, {std::vector<float>(256)}};
  // The alternation of 1.25 and 0.25 is a constant 0.75 plus a Nyquist part of 0.5, both exact in
  // float, so no rounding noise reaches the kept harmonics and the tolerance can be tight.
  for (std::size_t i = 0; i < 256; ++i) bank.frames[0][i] = i % 2 ? 0.25f : 1.25f;
  const auto plan = WavetableStoragePlan::plan_banks(bank).value();
  const auto storage = WavetableStoragePlan::build(plan, {});
  for (const auto& level : storage->levels) {
    for (const auto& row : level.tables.frames[0].rows) {
      for (const double c : row.c) EXPECT_NEAR(c, 0.0, 1e-15);
    }
  }
}

TEST(WavetableStorage, TheLeaseOfTheExactSizeStaysChargedWhileTheStorageLives) {
  const WavetableSpec bank = bank_of(2, 256);
  const auto plan = WavetableStoragePlan::plan_banks(bank).value();
  // The limits of 2^30 bytes and 2^20 allocations leave ample room for this plan, which needs
  // 1040776 bytes in 22 allocations.
  auto budget = dsp::SynthesisBudget::create({1u << 30, 1u << 20});
  {
    auto lease = dsp::SynthesisBudget::reserve(budget, plan.storage).value();
    const auto storage = WavetableStoragePlan::build(plan, std::move(lease));
    const auto again = storage.retain();
    // The lease has moved into the storage, and a second handle to it adds no second charge. The
    // inner scope then ends both handles, which must bring the budget back to zero.
    EXPECT_EQ(budget->retained(), plan.storage);
  }
  EXPECT_EQ(budget->retained(), dsp::StorageSize{});
}

TEST(WavetableStorageDeathTest, ALeaseOfAnotherSizeStops) {
  const WavetableSpec bank = bank_of(1, 256);
  const auto plan = WavetableStoragePlan::plan_banks(bank).value();
  auto budget = dsp::SynthesisBudget::create({1u << 30, 1u << 20});
  // The reservation is made inside the death statement, so it lives in the child process. It is
  // one byte short with the right number of allocations, which shows that the byte count alone has
  // to match.
  EXPECT_DEATH(
      {
        auto lease = dsp::SynthesisBudget::reserve(budget, {plan.storage.bytes - 1, plan.storage.allocations}).value();
        (void)WavetableStoragePlan::build(plan, std::move(lease));
      },
      "wavetable storage lease");
}

// R(x) as the chain defines it in exact arithmetic, for a point x >= 0.
Big exact_chain(double x) {
  // u is the largest relative error of one rounding to nearest in binary64, and eta is the
  // smallest subnormal, which covers results too small for a relative bound.
  const Big u = Big(0x1p-53);
  const Big eta = Big(std::numeric_limits<double>::denorm_min());
  const Big x2 = Big(2.0) * Big(x);
  const Big e1 = x2 * u + eta;
  const Big s = x2 + e1;
  const Big e2 = s * u + eta;
  const Big y = Big(x) + (s + e2);
  const Big e3 = y * u + eta;
  // The result is the sum of three error terms, for 2x, for s and for y. At x = 1 they are about
  // 2u, 2u and 3u, so R(1) is close to 7 x 2^-53; at x = 0 only the eta terms remain, and R(0) is
  // small but not zero.
  return (e1 + e2) + e3;
}

TEST(ChainedRoundoffBound, EnclosesTheExactChainAndWidensOnlyByRounding) {
  // Zero leaves only the eta terms, 1e-300 puts the result among the subnormals, and 1e200 checks
  // that large inputs do not overflow.
  for (const double x : {0.0, 1e-300, 0.1, 1.0, 3.75, 12345.678, 1e200}) {
    const RealInterval r = interval::chained_roundoff_bound(RealInterval::point(x));
    EXPECT_TRUE(contains(r, exact_chain(x))) << x;
    // About 5 x 2^-53 of x, so a few dozen ulps wide at most.
    EXPECT_LE(r.upper - r.lower, 64 * std::ldexp(std::max(std::abs(r.upper), 0x1p-1022), -52)) << x;
  }
  // A NaN endpoint has to widen to infinity, so that a bound derived from it fails the finiteness
  // test instead of passing as a number.
  EXPECT_EQ(interval::chained_roundoff_bound({std::nan(""), 1.0}).upper, std::numeric_limits<double>::infinity());
}

TEST(HarmonicTemplate, CertifiesEveryTableWithAFiniteBoundAboveItsParts) {
  const WavetableSpec bank = bank_of(2, 256);
  const auto plan = WavetableStoragePlan::plan_banks(bank).value();
  const auto storage = WavetableStoragePlan::build(plan, {});
  auto made = HarmonicTemplate::build(storage);
  ASSERT_TRUE(made);
  ASSERT_EQ(made->levels.size(), 7u);
  double c = 0;
  double d = 0;
  for (std::size_t g = 0; g < 7; ++g) {
    EXPECT_EQ(made->levels[g].harmonics, plan.levels[g].harmonics);
    ASSERT_EQ(made->levels[g].certificates.size(), 2u);
    for (const auto& certificate : made->levels[g].certificates) {
      EXPECT_EQ(certificate.coefficients.size(), plan.levels[g].harmonics);
      // The template holds one bound for all tables, so the largest error and the largest
      // amplitude are gathered over every level and frame, even when they come from different
      // tables.
      c = std::max(c, certificate.total_error);
      d = std::max(d, certificate.amplitude_bound);
    }
  }
  EXPECT_TRUE(std::isfinite(made->bound));
  // t = c + R(c + d) + R(c + d + R(c + d)) in exact arithmetic at least.
  const Big g = Big(c) + Big(d);
  const Big h = exact_chain((Big(c) + Big(d)).to_double());
  // The third term of t cannot be negative, so c + R(c + d) alone is a valid lower limit for the
  // bound.
  EXPECT_TRUE(Big(c) + h <= Big(made->bound));
  EXPECT_TRUE(Big(made->bound) <= g + g);  // and no more than a rounding term's worth above c
  EXPECT_EQ(made->storage, storage);
}

TEST(PreparedWavetable, FromBankValidatesThenBuildsTheStorageWithoutALease) {
  const WavetableSpec bank = bank_of(2, 512);
  auto prepared = PreparedWavetable::from_bank(bank);
  ASSERT_TRUE(prepared);
  // 512 samples give the ladder 255, 127, and so on down to 1, which is eight levels.
  EXPECT_EQ(prepared->storage->levels.size(), 8u);
  EXPECT_TRUE(prepared->storage->lease.empty());
  EXPECT_EQ(prepared->storage->identity, 3u);
  // Unlike the plan, which answers with a single error kind, this path has to tell the caller
  // which rule failed, so the exact texts are compared.
  const std::vector<std::pair<WavetableSpec, std::string>> refused = {
      {{1, {}}, "expected 1..=32 wavetable frames"},
      {{1, {std::vector<float>(300)}}, "wavetable frame size must be a power of two in 256..=4096"},
      {{1, {std::vector<float>(256, 4.5f)}}, "wavetable frames must have equal sizes and finite samples in +/-4"},
  };
  for (const auto& [spec, text] : refused) {
    auto failed = PreparedWavetable::from_bank(spec);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), text);
  }
}

TEST(AssetAdmission, MixtureTextsNameTheVariant) {
  EXPECT_EQ(asset_admission::mixture_error(MixturePreparationError::TaylorPreparation),
            "wavetable mixture preparation: TaylorPreparation");
  EXPECT_EQ(asset_admission::harmonic_error(), "wavetable mixture preparation: HarmonicPreparation");
  EXPECT_EQ("invalid modular patch: " + asset_admission::mixture_error(MixturePreparationError::TaylorPreparation),
            "invalid modular patch: wavetable mixture preparation: TaylorPreparation");
  const char* names[] = {"InvalidRate",       "UnsupportedArithmetic", "HarmonicPreparation",
                         "TaylorPreparation", "ReaderPreparation",     "NonfiniteBounds"};
  // The array follows the enumerator values 0 to 5, so reordering the enum or renaming an entry
  // breaks this check.
  for (std::uint8_t i = 0; i < 6; ++i) EXPECT_EQ(name(static_cast<MixturePreparationError>(i)), names[i]);
}

}  // namespace
}  // namespace qz::synth
