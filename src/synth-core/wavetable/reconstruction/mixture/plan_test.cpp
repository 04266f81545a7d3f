// A reconstruction bound to a rate: its geometry, the fade entries of its
// levels, the frame view, and the classification of reads against it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "synth-core/wavetable/reconstruction/mixture/classify.hpp"
#include "synth-core/wavetable/reconstruction/mixture/plan.hpp"

namespace qz::synth {
namespace {

using dsp::RealInterval;

// Five frames of 256 samples: 7 levels with limits 127 .. 1. The Taylor
// records carry a few coefficients and small bounds.
dsp::SharedBacking<WavetableReconstruction> reconstruction(std::size_t frames = 5) {
  // The five sine frames are computed once and shared by the tests; each call works on its own
  // copy, because the resize below changes the frame count.
  static const WavetableSpec bank = [] {
    WavetableSpec b{2, {}};
    for (int f = 0; f < 5; ++f) {
      std::vector<float> frame(256);
      for (std::size_t i = 0; i < 256; ++i) {
        // Frame f holds f + 1 whole cycles, so no two of the frames are alike.
        frame[i] = static_cast<float>(
            std::sin(2.0 * std::numbers::pi * static_cast<double>(static_cast<std::size_t>(f + 1) * i) / 256.0));
      }
      b.frames.push_back(std::move(frame));
    }
    return b;
  }();
  WavetableSpec spec = bank;
  // Keeps the first frames of the bank. A count above five would append empty frames, so callers
  // stay at five or fewer.
  spec.frames.resize(frames);
  const auto plan = WavetableStoragePlan::plan_banks(spec).value();
  WavetableReconstruction r;
  r.storage = WavetableStoragePlan::build(plan, {});
  for (const WavetableMipLevel& level : plan.levels) {
    TaylorLevel t{{}, level.harmonics};
    for (std::size_t j = 0; j < frames; ++j)
      t.records.push_back({{{0.5, 0.0}, {0.0, 0.25 * static_cast<double>(j)}}, 0.01, 0.02});
    r.taylor_levels.push_back(std::move(t));
  }
  // The bounds are set by hand instead of through certify_bounds, so they need not agree with the
  // records. The last level gets zero because it has no coarser level to jump to.
  r.level_jump_bounds.assign(plan.levels.size(), 0.125);
  r.level_jump_bounds.back() = 0.0;
  r.template_bound = 1e-12;
  r.taylor_bound_b = 0.02;
  r.frame_step_bound = 0.5;
  return dsp::SharedBacking<WavetableReconstruction>::from_reservation({}, std::move(r));
}

// Dividing by 0.45 undoes the factor that bind_rate applies, so a test can name the cutoff it
// wants. Rounding may move it slightly, which is why tests read plan.cutoff back when the exact
// value matters.
MixturePlan bound(double cutoff, std::size_t frames = 5) {
  const auto geometry = MixtureGeometry::make(reconstruction(frames), cutoff / 0.45).value();
  return MixturePlan::bind_rate(geometry, {}).value();
}

// The first bounds are 0.5, 0.25, 0.125 and 0, giving 0.5. The second bounds are not-a-number,
// 0.75, 0 and 0, giving 0.75, since a comparison with not-a-number is false and leaves the running
// maximum alone.
TEST(WavetableReconstruction, BoundsAreMaximaThatSkipNotANumber) {
  const WavetableSpec bank{1, {std::vector<float>(256, 0.0f), std::vector<float>(256, 0.0f)}};
  const auto plan = WavetableStoragePlan::plan_banks(bank).value();
  const auto harmonic = HarmonicTemplate::build(WavetableStoragePlan::build(plan, {})).value();
  WavetableReconstruction r;
  r.storage = harmonic.storage;
  // Two levels of two frames: frames differ by 0.25 in one coefficient,
  // the levels by 0.5 in another.
  r.taylor_levels = {{{{{{1.0, 0.0}}, 0.5, std::nan("")}, {{{1.25, 0.0}}, 0.25, 0.75}}, 3},
                     {{{{{1.0, 0.5}}, 0.125, 0.0}, {{{1.25, 0.5}}, 0.0, 0.0}}, 1}};
  ASSERT_TRUE(WavetableReconstruction::certify_bounds(r, harmonic));
  EXPECT_EQ(r.taylor_bound_a, 0.5);
  EXPECT_EQ(r.taylor_bound_b, 0.75);
  // The distance is an upper bound that may be rounded up, so the test accepts a narrow band from
  // the exact value upwards.
  EXPECT_GE(r.frame_step_bound, 0.5);  // 2 x 0.25
  EXPECT_LT(r.frame_step_bound, 0.5000001);
  ASSERT_EQ(r.level_jump_bounds.size(), 2u);
  EXPECT_GE(r.level_jump_bounds[0], 1.0);  // 2 x 0.5
  EXPECT_LT(r.level_jump_bounds[0], 1.0000001);
  EXPECT_EQ(r.level_jump_bounds[1], 0.0);
  EXPECT_EQ(r.template_bound, harmonic.bound);
  EXPECT_GE(r.certificate_core_bound, 0.0);
  // Unlike not-a-number, infinity compares greater than the running maximum, so it survives into
  // the bound and the final check refuses it.
  r.taylor_levels[1].records[1].first_bound = std::numeric_limits<double>::infinity();
  auto refused = WavetableReconstruction::certify_bounds(r, harmonic);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), MixturePreparationError::NonfiniteBounds);
}

TEST(MixtureGeometry, RatesMustBePositiveAndFinite) {
  const auto r = reconstruction();
  // Negative zero is not greater than zero, so it is refused like plain zero.
  for (const double rate : {0.0, -0.0, -48000.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
    auto g = MixtureGeometry::make(r, rate);
    ASSERT_FALSE(g) << rate;
    EXPECT_EQ(g.error(), MixturePreparationError::InvalidRate);
  }
  // The smallest denormal is still positive and finite. The geometry checks the rate alone; the
  // cutoff is computed only when the rate is bound.
  auto tiny = MixtureGeometry::make(r, std::numeric_limits<double>::denorm_min());
  ASSERT_TRUE(tiny);
  // Seven levels of 32 bytes make 224.
  auto g = MixtureGeometry::make(r, 48000.0 * 32).value();
  EXPECT_EQ(g.level_count, 7u);
  EXPECT_EQ(g.bytes, 224u);
  EXPECT_EQ(g.reconstruction.strong_count(), 3u);  // r, tiny and g
}

#if defined(__SSE__)
TEST(MixtureGeometry, FlushToZeroIsUnsupportedArithmetic) {
  const auto r = reconstruction();
  // Made while the default environment still holds, so that the binding below fails for its own
  // check and not for want of a geometry.
  const auto geometry = MixtureGeometry::make(r, 48000.0).value();
  const unsigned saved = _mm_getcsr();
  _mm_setcsr(saved | 0x8000u);  // flush-to-zero
  auto g = MixtureGeometry::make(r, 48000.0);
  auto p = MixturePlan::bind_rate(geometry, {});
  // Starts from the saved value again, so flush-to-zero is off and this bit is tested alone.
  _mm_setcsr(saved | 0x0040u);  // denormals-are-zero
  auto daz = MixtureGeometry::make(r, 48000.0);
  _mm_setcsr(saved | 0x0001u);  // a raised flag is ignored
  auto flagged = MixtureGeometry::make(r, 48000.0);
  // The register is restored before the first ASSERT, because a failing ASSERT returns at once and
  // would leave later tests running in the altered mode.
  _mm_setcsr(saved);
  ASSERT_FALSE(g);
  EXPECT_EQ(g.error(), MixturePreparationError::UnsupportedArithmetic);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error(), MixturePreparationError::UnsupportedArithmetic);
  EXPECT_FALSE(daz);
  EXPECT_TRUE(flagged);
}
#endif

TEST(MixturePlan, LevelsFadeFromTheHalfCutoffOverTheFinestLimitOn) {
  const double rate = 48000.0;
  const MixturePlan plan = bound(0.45 * rate);
  const double c = plan.cutoff;
  EXPECT_EQ(c, 0.45 * rate);
  ASSERT_EQ(plan.levels.size(), 7u);
  // The expected values repeat the order of operations in level_entries, so exact equality holds.
  // With c = 21600, level 0 fades from about 85.04 to 170.08, and level 1 runs on from there to
  // 342.86.
  EXPECT_EQ(plan.levels[0], (MixtureLevel{127, c / 127.0 * 0.5, c / 127.0 - c / 127.0 * 0.5, 0.125}));
  EXPECT_EQ(plan.levels[1], (MixtureLevel{63, c / 127.0, c / 63.0 - c / 127.0, 0.125}));
  EXPECT_EQ(plan.levels[2], (MixtureLevel{31, c / 63.0, c / 31.0 - c / 63.0, 0.125}));
  EXPECT_EQ(plan.levels[6].jump_bound, 0.0);
}

TEST(MixturePlan, BindingTakesALeaseOfExactlyTheGeometrysBytes) {
  const auto geometry = MixtureGeometry::make(reconstruction(), 48000.0).value();
  auto budget = dsp::SynthesisBudget::create({1u << 20, 64});
  {
    // 224 bytes in one allocation is what a geometry of seven levels asks for; bind_rate compares
    // both numbers.
    auto lease = dsp::SynthesisBudget::reserve(budget, {224, 1}).value();
    const MixturePlan plan = MixturePlan::bind_rate(geometry, std::move(lease)).value();
    EXPECT_EQ(budget->retained(), (dsp::StorageSize{224, 1}));
  }
  // The plan owned the lease, so leaving the scope returned the bytes to the budget.
  EXPECT_EQ(budget->retained(), dsp::StorageSize{});
  // A non-finite jump bound refuses the binding and releases the lease.
  auto broken = reconstruction();
  WavetableReconstruction copy;
  copy.storage = broken->storage;
  copy.taylor_levels = broken->taylor_levels;
  copy.level_jump_bounds = broken->level_jump_bounds;
  // MixtureGeometry::make looks at the rate and the number of levels, so it accepts this value.
  // The binding copies it into entry 2 and refuses it there.
  copy.level_jump_bounds[2] = std::numeric_limits<double>::infinity();
  const auto shared = dsp::SharedBacking<WavetableReconstruction>::from_reservation({}, std::move(copy));
  const auto bad = MixtureGeometry::make(shared, 48000.0).value();
  auto refused = MixturePlan::bind_rate(bad, dsp::SynthesisBudget::reserve(budget, {224, 1}).value());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), MixturePreparationError::NonfiniteBounds);
  EXPECT_EQ(budget->retained(), dsp::StorageSize{});
}

TEST(MixturePlanDeathTest, ALeaseOfAnotherSizeStops) {
  const auto geometry = MixtureGeometry::make(reconstruction(), 48000.0).value();
  auto budget = dsp::SynthesisBudget::create({1u << 20, 64});
  // One byte over the 224 needed is a broken precondition and stops the program instead of
  // returning an error.
  EXPECT_DEATH((void)MixturePlan::bind_rate(geometry, dsp::SynthesisBudget::reserve(budget, {225, 1}).value()),
               "rate binding geometry lease mismatch");
}

TEST(MixturePlan, FrameViewsStopAtTheLastFrameAndLevel) {
  const MixturePlan plan = bound(20000.0);
  const auto& storage = plan.reconstruction->storage;
  // Comparing addresses shows that the view points into the shared storage and is not a copy.
  // Indices end at frame 4 and level 6.
  EXPECT_EQ(MixturePlan::frame_table(plan, 0, 4), &storage->levels[0].tables.frames[4]);
  EXPECT_EQ(MixturePlan::frame_table(plan, 6, 0), &storage->levels[6].tables.frames[0]);
  EXPECT_EQ(MixturePlan::frame_table(plan, 0, 5), nullptr);
  EXPECT_EQ(MixturePlan::frame_table(plan, 7, 0), nullptr);
}

// Classification with cutoff 400: level 0 fades over [400/254, 400/127],
// about [1.575, 3.150].
class Classify : public ::testing::Test {
 protected:
  // Built anew for each test. Classes made from it keep a pointer to this plan, so they must not
  // outlive the fixture.
  const MixturePlan plan = bound(400.0);
  std::optional<MixtureClass> point(double h, double m) const {
    // A point is passed as intervals of zero width together with its flag and value.
    return MixtureClass::classify(plan, h, h, m, m, m, m, true, h, true, m);
  }
  std::optional<MixtureClass> intervals(double a, double b, double lo, double hi) const {
    // Both frequency intervals get the same range. With the flags off, the trailing zeros are only
    // fillers.
    return MixtureClass::classify(plan, a, b, lo, hi, lo, hi, false, 0, false, 0);
  }
};

TEST_F(Classify, APointPositionBlendsTheTwoFramesAroundIt) {
  // Five frames span four cells, so 0.6 lies at 2.4: frame 2 weighs 0.6 and frame 3 weighs 0.4.
  // Frequency 1.0 is below the first fade, which starts near 1.575, so no second level doubles the
  // count.
  const auto k = point(0.6, 1.0);
  ASSERT_TRUE(k);
  ASSERT_EQ(k->count, 2u);
  EXPECT_EQ(k->combinations[0].frame, 2u);
  EXPECT_EQ(k->combinations[1].frame, 3u);
  EXPECT_NEAR(k->combinations[0].frame_intercept.lower, 0.6, 1e-15);
  EXPECT_NEAR(k->combinations[1].frame_intercept.lower, 0.4, 1e-15);
  EXPECT_EQ(k->combinations[0].level, 0u);
  EXPECT_EQ(k->point_position, 1);
  EXPECT_EQ(k->point_frequency, 1);
  // A single-frame table always reads frame 0 with weight 1.
  const MixturePlan single = bound(400.0, 1);
  // With five frames the range 0.2 to 0.9 would cross several cells and be refused; with one frame
  // there is no cell to leave.
  const auto one = MixtureClass::classify(single, 0.2, 0.9, 1.0, 1.0, 1.0, 1.0, false, 0, true, 1.0);
  ASSERT_TRUE(one);
  ASSERT_EQ(one->count, 1u);
  EXPECT_EQ(one->combinations[0].frame, 0u);
  EXPECT_EQ(one->combinations[0].frame_intercept, (RealInterval{1.0, 1.0}));
}

TEST_F(Classify, PositionIntervalsStayWithinOneFrameCell) {
  // Scaled by four the interval is 2.2 to 2.8, inside the cell of frames 2 and 3. The weights are
  // 3 - 4p and 4p - 2, which add up to 1; at p = 0.6 they are 0.6 and 0.4.
  const auto k = intervals(0.55, 0.7, 1.0, 1.0);
  ASSERT_TRUE(k);
  ASSERT_EQ(k->count, 2u);
  const MixtureCombination& first = k->combinations[0];
  const MixtureCombination& second = k->combinations[1];
  EXPECT_EQ(first.frame, 2u);
  EXPECT_EQ(first.frame_slope, (RealInterval{-4.0, -4.0}));
  EXPECT_EQ(first.frame_intercept, (RealInterval{3.0, 3.0}));
  EXPECT_EQ(second.frame, 3u);
  EXPECT_EQ(second.frame_slope, (RealInterval{4.0, 4.0}));
  EXPECT_EQ(second.frame_intercept, (RealInterval{-2.0, -2.0}));
  // This interval scales to 1.6 to 2.4 and crosses frame 2, where the weights change their slope.
  // The next one starts below zero, where the position is held at frame 0, and runs into the
  // cells.
  EXPECT_FALSE(intervals(0.4, 0.6, 1.0, 1.0));
  EXPECT_FALSE(intervals(-0.1, 0.5, 1.0, 1.0));
  const auto low = intervals(-0.5, 0.0, 1.0, 1.0);
  ASSERT_TRUE(low);
  EXPECT_EQ(low->combinations[0].frame, 0u);
  const auto high = intervals(1.0, 1.5, 1.0, 1.0);
  ASSERT_TRUE(high);
  EXPECT_EQ(high->combinations[0].frame, 4u);
  EXPECT_FALSE(intervals(0.1, 0.2, std::nan(""), 1.0));
}

TEST_F(Classify, PointFrequenciesFadeBetweenNeighbouringLevels) {
  const auto below = point(0.0, 1.0);
  ASSERT_TRUE(below);
  ASSERT_EQ(below->count, 1u);
  EXPECT_EQ(below->combinations[0].level, 0u);
  // The sign of the frequency does not matter for the fade. The magnitude 2.5 gives the coarser
  // level a weight of (2.5 - 1.5748) / 1.5748, about 0.5875.
  const auto inside = point(0.0, -2.5);
  ASSERT_TRUE(inside);
  ASSERT_EQ(inside->count, 2u);
  const double s = plan.levels[0].fade_start;
  const double w = plan.levels[0].fade_width;
  EXPECT_NEAR(inside->combinations[1].level_intercept.lower, (2.5 - s) / w, 1e-15);
  EXPECT_EQ(inside->combinations[1].level, 1u);
  // Exactly at the end of the first fade, level 1 serves the read alone: level 0 has faded out and
  // the fade to level 2 is just starting.
  const auto beyond = point(0.0, plan.cutoff / 127.0);
  ASSERT_TRUE(beyond);
  ASSERT_EQ(beyond->count, 1u);
  EXPECT_EQ(beyond->combinations[0].level, 1u);
  // The last level never fades.
  const auto last = point(0.0, 1000.0);
  ASSERT_TRUE(last);
  ASSERT_EQ(last->count, 1u);
  EXPECT_EQ(last->combinations[0].level, 6u);
  EXPECT_EQ(last->level, 6u);
}

TEST_F(Classify, FrequencyIntervalsInsideAFadeWeighTheLevelsAffinely) {
  const double s = plan.levels[0].fade_start;
  const double w = plan.levels[0].fade_width;
  // The mirrored interval must give the same magnitudes and weights. Since the weights are affine
  // in the signed frequency, the sign of the slope has to turn over with it.
  for (const auto& [lo, hi, sigma] : {std::tuple{2.0, 3.0, 1.0}, std::tuple{-3.0, -2.0, -1.0}}) {
    const auto k = intervals(0.0, 0.0, lo, hi);  // frame 0 alone
    ASSERT_TRUE(k) << lo;
    ASSERT_EQ(k->count, 2u);
    EXPECT_EQ(k->frequency_magnitude, (RealInterval{2.0, 3.0}));
    const MixtureCombination& finer = k->combinations[0];
    const MixtureCombination& coarser = k->combinations[1];
    EXPECT_EQ(finer.level, 0u);
    EXPECT_EQ(coarser.level, 1u);
    // At x = 2.5 sigma the weights are 1 - (2.5 - s) / w and (2.5 - s) / w.
    const double x = 2.5 * sigma;
    const double want = (2.5 - s) / w;
    EXPECT_NEAR(coarser.level_slope.lower * x + coarser.level_intercept.lower, want, 1e-12);
    EXPECT_NEAR(finer.level_slope.lower * x + finer.level_intercept.lower, 1.0 - want, 1e-12);
    EXPECT_LE(coarser.level_slope.lower, coarser.level_slope.upper);
  }
  EXPECT_FALSE(intervals(0.1, 0.1, -2.0, 3.0));  // contains zero
  EXPECT_FALSE(intervals(0.1, 0.1, 1.0, 2.0));   // crosses the fade's start
  EXPECT_FALSE(intervals(0.1, 0.1, 1.0, 5.0));   // crosses a level boundary
  const auto before = intervals(0.0, 0.0, 0.5, 1.5);
  ASSERT_TRUE(before);
  EXPECT_EQ(before->count, 1u);
  EXPECT_EQ(before->combinations[0].level, 0u);
  // Both ends of the frequency and both frames: four combinations, levels
  // outer and frames inner.
  const auto four = MixtureClass::classify(plan, 0.6, 0.6, 2.0, 3.0, 2.0, 3.0, true, 0.6, false, 0);
  ASSERT_TRUE(four);
  ASSERT_EQ(four->count, 4u);
  EXPECT_EQ(four->combinations[0].level, 0u);
  EXPECT_EQ(four->combinations[0].frame, 2u);
  EXPECT_EQ(four->combinations[1].frame, 3u);
  EXPECT_EQ(four->combinations[3].level, 1u);
}

TEST_F(Classify, ErrorBoundsAreCheckedForFiniteness) {
  const auto k = point(0.5, 1.0);
  ASSERT_TRUE(k);
  EXPECT_TRUE(MixtureClass::error_bound_finite(plan, *k, 0.0, 0.0, 0.0));
  EXPECT_FALSE(MixtureClass::error_bound_finite(plan, *k, -1.0, 0.0, 0.0));
  EXPECT_FALSE(MixtureClass::error_bound_finite(plan, *k, 0.0, std::nan(""), 0.0));
  // This plan is built with the same numbers but is another object. A class is valid only with the
  // plan it was made from, so the bound is refused.
  const MixturePlan other = bound(400.0);
  EXPECT_FALSE(MixtureClass::error_bound_finite(other, *k, 0.0, 0.0, 0.0));
  // Positions 0.1 to 0.2 scale to 0.4 to 0.8, between frames 0 and 1, and the frequencies lie
  // inside the first fade, so frame and level blending are both in play.
  const auto faded = intervals(0.1, 0.2, 2.0, 3.0);
  ASSERT_TRUE(faded);
  EXPECT_TRUE(MixtureClass::error_bound_finite(plan, *faded, 1.0, 1.0, 1.0));
  // A spread of frames that overflows the bound.
  EXPECT_FALSE(MixtureClass::error_bound_finite(plan, *faded, 1.0, 1e308, 1.0));
}

}  // namespace
}  // namespace qz::synth
