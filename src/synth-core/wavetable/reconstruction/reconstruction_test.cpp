// The reconstruction tables of a wavetable bank: their plans, the build
// inside exact leases and without them, the Taylor bounds (checked against
// GNU MPFR) and the failures each step gives.
#include "synth-core/wavetable/reconstruction/reconstruction.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "dsp-core/memory/storage_size.hpp"
#include "dsp-core/testing/mpfr_reference.hpp"

namespace qz::synth {
namespace {

using dsp::StorageLayoutError;
using dsp::StorageSize;
using dsp::testing::Big;

// Frame f holds the fundamental, harmonic 3 f + 5 (5, 8 and 11 for three frames) and a weak
// harmonic 60. The moving middle harmonic makes neighbouring frames differ, so their step is above
// 0. With n = 256 the levels limited to 127 and 63 keep harmonic 60, and those from 31 down drop
// it.
WavetableSpec bank_of(std::size_t frames, std::size_t n) {
  WavetableSpec bank{7, {}};
  for (std::size_t f = 0; f < frames; ++f) {
    std::vector<float> frame(n);
    for (std::size_t i = 0; i < n; ++i) {
      const double x = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
      frame[i] = static_cast<float>(0.6 * std::sin(x) + 0.3 * std::cos(static_cast<double>(3 * f + 5) * x) +
                                    0.05 * std::sin(60.0 * x + 0.4));
    }
    bank.frames.push_back(std::move(frame));
  }
  return bank;
}

// The storage plan only points at `bank`, and the build reads through that pointer within the same
// expression, so the bank has to live no longer than this call. The empty lease skips the size
// check.
dsp::SharedBacking<WavetableStorage> storage_of(const WavetableSpec& bank) {
  return WavetableStoragePlan::build(WavetableStoragePlan::plan_banks(bank).value(), {});
}

StorageSize plus(StorageSize a, StorageSize b) { return StorageSize::plus(a, b).value(); }

TEST(WavetableReconstruction, FromStorageBuildsEveryTableOverTheStoragesOwnTables) {
  const WavetableSpec bank = bank_of(3, 256);
  const auto storage = storage_of(bank);
  const auto r = WavetableReconstruction::from_storage(storage);
  ASSERT_TRUE(r) << name(r.error());
  // The limits start at 256 / 2 - 1 = 127 and halve by a shift down to 1, finest level first.
  const std::uint64_t harmonics[] = {127, 63, 31, 15, 7, 3, 1};
  ASSERT_EQ((*r)->taylor_levels.size(), 7u);
  ASSERT_EQ((*r)->levels.size(), 7u);
  ASSERT_EQ((*r)->hulls.size(), 7u);
  ASSERT_EQ((*r)->trees.size(), 7u);
  EXPECT_EQ((*r)->storage, storage);
  ASSERT_TRUE((*r)->harmonic_work);
  EXPECT_EQ((*r)->harmonic_work->count, 127u);
  for (std::size_t l = 0; l < 7; ++l) {
    EXPECT_EQ((*r)->taylor_levels[l].harmonics, harmonics[l]);
    ASSERT_EQ((*r)->taylor_levels[l].records.size(), 3u);
    EXPECT_EQ(&(*r)->levels[l].tables(), &storage->levels[l].tables) << "the reads use the storage, not a copy";
    EXPECT_EQ((*r)->levels[l].frame_count, 3u);
    EXPECT_EQ((*r)->levels[l].harmonic_count, harmonics[l]);
    for (std::size_t f = 0; f < 3; ++f) {
      EXPECT_EQ((*r)->taylor_levels[l].records[f].coefficients.size(), harmonics[l]);
      // A full binary tree with 4 (a + 1) leaves has 8 (a + 1) - 1 nodes: 1023 for a = 127 and 15
      // for a = 1.
      EXPECT_EQ((*r)->trees[l][f].nodes.size(), 8 * (harmonics[l] + 1) - 1);
      EXPECT_TRUE(std::isfinite((*r)->hulls[l][f].lower) && (*r)->hulls[l][f].lower <= (*r)->hulls[l][f].upper);
    }
  }
  // The shared bounds: a frame step and level jumps exist for this bank.
  EXPECT_GT((*r)->frame_step_bound, 0.0);
  EXPECT_GT((*r)->level_jump_bounds.front(), 0.0);
  EXPECT_EQ((*r)->level_jump_bounds.back(), 0.0);
  EXPECT_GT((*r)->certificate_core_bound, 0.0);
  EXPECT_GT((*r)->template_bound, 0.0);
}

// First bound: sum_k 2 (|re| + |im|); second: the same weighted by 2 pi k,
// the largest first derivative in the phase (in turns).
TEST(WavetableReconstruction, TaylorBoundsEncloseTheExactAmplitudeAndSlopeSums) {
  const WavetableSpec bank = bank_of(2, 256);
  const auto r = WavetableReconstruction::from_storage(storage_of(bank)).value();
  double largest_a = 0;
  double largest_b = 0;
  for (const TaylorLevel& level : r->taylor_levels) {
    for (const TaylorRecord& record : level.records) {
      Big amplitude = 0.0;
      Big slope = 0.0;
      for (std::size_t k = 0; k < record.coefficients.size(); ++k) {
        const auto [re, im] = record.coefficients[k];
        // |re| + |im| is at least the modulus of the coefficient and the 2 counts its mirror at
        // -k, so this bounds the harmonic's amplitude. For re = 3 and im = 4 it gives 14 where the
        // exact amplitude is 10.
        const Big a = Big(2.0) * (dsp::testing::abs(Big(re)) + dsp::testing::abs(Big(im)));
        amplitude += a;
        // Slot k holds harmonic k + 1; weighted by k alone, the fundamental would add no slope.
        slope += a * Big(2.0) * dsp::testing::pi() * Big(static_cast<double>(k + 1));
      }
      EXPECT_TRUE(amplitude <= Big(record.first_bound));
      EXPECT_TRUE(slope <= Big(record.second_bound));
      // Not loose: within a part in 10^12 of the exact sums.
      EXPECT_TRUE(Big(record.first_bound) <= amplitude * Big(1.0 + 1e-12) + Big(1e-300));
      // The added 1e-300 leaves room for a bound rounded up from a sum of exactly 0, where the
      // relative margin alone would allow nothing.
      EXPECT_TRUE(Big(record.second_bound) <= slope * Big(1.0 + 1e-12) + Big(1e-300));
      largest_a = std::max(largest_a, record.first_bound);
      largest_b = std::max(largest_b, record.second_bound);
    }
  }
  EXPECT_EQ(r->taylor_bound_a, largest_a);
  EXPECT_EQ(r->taylor_bound_b, largest_b);
}

TEST(WavetableReconstruction, AFrameOfOnlyDcAndNyquistHasZeroTablesAndZeroTaylorBounds) {
  WavetableSpec bank{1, {std::vector<float>(256)}};
  // The samples alternate between 0.75 and 0.25, both exact in float: the mean 0.5 is bin 0 and
  // the alternation is bin 128. The finest level keeps bins 1 to 127, so nothing of the frame
  // remains and exact zeros are expected below.
  for (std::size_t i = 0; i < 256; ++i) bank.frames[0][i] = 0.5f + (i % 2 == 0 ? 0.25f : -0.25f);
  const auto r = WavetableReconstruction::from_storage(storage_of(bank));
  ASSERT_TRUE(r);
  for (const TaylorLevel& level : (*r)->taylor_levels) {
    EXPECT_EQ(level.records[0].first_bound, 0.0);
    EXPECT_EQ(level.records[0].second_bound, 0.0);
  }
  EXPECT_EQ((*r)->taylor_bound_a, 0.0);
  EXPECT_EQ((*r)->frame_step_bound, 0.0);
}

TEST(WavetableReconstructionPlan, ShapesOutsideTheTablesRulesAreRefused) {
  using S = ReconstructionShape;
  // The Taylor plan needs a level and a limit in 1 to 2047, while the reader plan needs a + 1 to
  // be a power of two. So a limit of 0 passes the readers alone (0 + 1 = 1) and a limit of 2
  // passes Taylor alone. Both refuse a level without frames.
  struct Case {
    std::vector<S> levels;
    bool taylor;   // the Taylor plan accepts it
    bool readers;  // the reader plan accepts it
  };
  const Case cases[] = {
      {{{4, 2047}, {4, 1}}, true, true}, {{{4, 1}}, true, true},  {{{4, 2048}}, false, false},
      {{{4, 2}}, true, false},  // 2 + 1 is not a power of two
      {{{0, 7}}, false, false},          {{{4, 0}}, false, true}, {{}, false, true},
  };
  for (const Case& c : cases) {
    const auto taylor = TaylorTablesPlan::plan(c.levels);
    const auto readers = ReaderTablesPlan::plan(c.levels);
    EXPECT_EQ(taylor.has_value(), c.taylor) << c.levels.size();
    EXPECT_EQ(readers.has_value(), c.readers) << c.levels.size();
    if (!taylor) {
      EXPECT_EQ(taylor.error(), StorageLayoutError::InvalidShape);
    }
    if (!readers) {
      EXPECT_EQ(readers.error(), StorageLayoutError::InvalidShape);
    }
    EXPECT_EQ(WavetableReconstructionPlan::plan(c.levels).has_value(), c.taylor && c.readers);
  }
  // The limit 1023 is in range, so only the size can fail: 16 bytes a coefficient times 2^62
  // frames is already 2^66, beyond 64 bits.
  const std::vector<S> huge{{std::uint64_t{1} << 62, 1023}};
  EXPECT_EQ(TaylorTablesPlan::plan(huge).error(), StorageLayoutError::CapacityOverflow);
}

TEST(WavetableReconstructionPlan, SizesCountEveryArray) {
  const std::vector<ReconstructionShape> levels{{3, 7}, {3, 3}};
  const auto plan = WavetableReconstructionPlan::plan(levels).value();
  EXPECT_EQ(plan.taylor.work_records, 7u);
  EXPECT_EQ(plan.taylor.work, (StorageSize{7 * 384, 1}));
  // The level array, per level the frame records and per frame the coefficients.
  EXPECT_EQ(plan.taylor.coefficients.allocations, 1u + 2 * (1 + 3));
  EXPECT_EQ(plan.taylor.coefficients.bytes, 2 * sizeof(TaylorLevel) + 6 * sizeof(TaylorRecord) + 3 * 16 * (7 + 3));
  EXPECT_EQ(plan.readers.size.allocations, 1u + 2 * (1 + 3));
  // The limits 7 and 3 give trees of 8 * 8 - 1 = 63 and 8 * 4 - 1 = 31 nodes, one tree per frame:
  // 3 * 94 = 282 nodes.
  EXPECT_EQ(plan.readers.size.bytes, 2 * sizeof(std::vector<dsp::MomentTree>) + 6 * sizeof(dsp::MomentTree) +
                                         3 * sizeof(dsp::BernsteinMoments) * (63 + 31));
  EXPECT_EQ(plan.enclosures.size.allocations, 1u + 2);
  EXPECT_EQ(plan.level_count, 2u);
  StorageSize rest = plus(plus(plan.taylor.coefficients, plan.enclosures.size), plan.readers.size);
  // The work table stays out of the rest because its own lease pays for it. The last 16 bytes are
  // one 8-byte entry for each of the two levels.
  rest = plus(rest, {2 * 8, 1});
  EXPECT_EQ(plan.rest, rest);
}

struct Budgeted {
  std::shared_ptr<dsp::SynthesisBudget> budget = dsp::SynthesisBudget::create({std::uint64_t{1} << 32, 1u << 20});
  WavetableSpec bank = bank_of(2, 256);
  // Members are initialized in declaration order and this plan reads `bank`, as the next one reads
  // this, so the order must stay. The plan keeps the address of this object's `bank`; a copied
  // Budgeted would still point at the original's.
  WavetableStoragePlan storage_plan = WavetableStoragePlan::plan_banks(bank).value();
  WavetableReconstructionPlan plan =
      WavetableReconstructionPlan::plan(WavetableReconstructionPlan::shapes(storage_plan.levels)).value();

  dsp::SynthesisReservation reserve(StorageSize size) { return dsp::SynthesisBudget::reserve(budget, size).value(); }
};

TEST(WavetableReconstruction, BuildsInExactLeasesThatReturnWhenTheLastHolderGoes) {
  Budgeted b;
  const StorageSize total = plus(plus(b.storage_plan.storage, b.plan.taylor.work), b.plan.rest);
  {
    auto storage = WavetableStoragePlan::build(b.storage_plan, b.reserve(b.storage_plan.storage));
    // The template retains the storage too, so it must also be gone before the storage lease
    // returns to the budget at the end of the scope.
    const auto harmonic = HarmonicTemplate::build(storage).value();
    auto r = WavetableReconstruction::build(harmonic, b.plan, b.reserve(b.plan.taylor.work), b.reserve(b.plan.rest));
    ASSERT_TRUE(r) << name(r.error());
    EXPECT_EQ(b.budget->retained(), total);
    EXPECT_EQ((*r)->rest_lease.size(), b.plan.rest);
    storage.release();
    EXPECT_EQ(b.budget->retained(), total) << "the reconstruction holds its storage";
  }
  EXPECT_EQ(b.budget->retained(), StorageSize{});
}

TEST(WavetableReconstruction, LeasesOfAnotherSizeFailAndGoBackToTheBudget) {
  Budgeted b;
  // Built outside the budget, so the retained size counts just the two leases under test and must
  // read 0 after a failure.
  const auto storage = WavetableStoragePlan::build(b.storage_plan, {});
  const auto harmonic = HarmonicTemplate::build(storage).value();
  const StorageSize one_more{b.plan.rest.bytes + 1, b.plan.rest.allocations};
  const StorageSize work_short{b.plan.taylor.work.bytes - 1, 1};
  struct Case {
    StorageSize taylor;
    StorageSize rest;
  };
  // A lease must match in bytes and in allocations: one byte too many, one too few, and the right
  // bytes in two allocations each fail. In the first case the Taylor lease is exact and still goes
  // back.
  for (const Case& c : {Case{b.plan.taylor.work, one_more}, Case{work_short, b.plan.rest},
                        Case{{b.plan.taylor.work.bytes, 2}, b.plan.rest}}) {
    const auto r = WavetableReconstruction::build(harmonic, b.plan, b.reserve(c.taylor), b.reserve(c.rest));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), MixturePreparationError::TaylorPreparation);
    EXPECT_EQ(b.budget->retained(), StorageSize{});
  }
}

TEST(WavetableReconstruction, PlansThatDoNotMatchTheTemplateAreRefusedByTheirStep) {
  Budgeted b;
  const auto storage = WavetableStoragePlan::build(b.storage_plan, {});
  const auto harmonic = HarmonicTemplate::build(storage).value();
  // Each copy changes only a count that is compared with the template and leaves the planned sizes
  // alone, so the mismatch is what fails, not the lease. The template has 7 levels of 2 frames;
  // the copies claim 8 levels, 3 frames, 1 frame and 6 reader levels.
  WavetableReconstructionPlan levels = b.plan;
  levels.level_count += 1;
  WavetableReconstructionPlan taylor = b.plan;
  taylor.taylor.levels[2].frames = 3;
  WavetableReconstructionPlan enclosures = b.plan;
  enclosures.enclosures.levels[1].frames = 1;
  WavetableReconstructionPlan readers = b.plan;
  readers.readers.levels.pop_back();
  struct Case {
    const WavetableReconstructionPlan* plan;
    MixturePreparationError error;
  };
  for (const Case& c : {Case{&levels, MixturePreparationError::TaylorPreparation},
                        Case{&taylor, MixturePreparationError::TaylorPreparation},
                        Case{&enclosures, MixturePreparationError::ReaderPreparation},
                        Case{&readers, MixturePreparationError::ReaderPreparation}}) {
    // The empty rest lease is tied to no budget and skips its size check. The Taylor lease is a
    // real one, so its return shows for the reader failures as well.
    const auto r = WavetableReconstruction::build(harmonic, *c.plan, b.reserve(c.plan->taylor.work), {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(b.budget->retained(), StorageSize{});
  }
  EXPECT_TRUE(WavetableReconstruction::build(harmonic, b.plan, {}, {}));
  EXPECT_EQ(asset_admission::mixture_error(MixturePreparationError::TaylorPreparation),
            "wavetable mixture preparation: TaylorPreparation");
}

}  // namespace
}  // namespace qz::synth
