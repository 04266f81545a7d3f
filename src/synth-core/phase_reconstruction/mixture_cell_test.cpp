#include "synth-core/phase_reconstruction/mixture_cell.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "base/testing/allocation_counter.hpp"
#include "dsp-core/testing/mpfr_reference.hpp"
#include "synth-core/phase_reconstruction/panel_partition.hpp"
#include "synth-core/wavetable/reconstruction/mixture/classify.hpp"

// The cell of a panel is the read classification of the bound plan, level
// for component and frame for item; its variation bound is checked against
// the exact sum of its terms in GNU MPFR at 192 bits.

namespace qz::synth {
namespace {

using dsp::RealInterval;
using dsp::testing::Big;

// Five frames of 256 samples; small Taylor bounds in every record.
MixturePlan plan_of_five_frames() {
  WavetableSpec bank{2, {}};
  for (int f = 0; f < 5; ++f) {
    std::vector<float> frame(256);
    for (std::size_t i = 0; i < 256; ++i) {
      frame[i] = static_cast<float>(
          std::sin(2.0 * std::numbers::pi * static_cast<double>(static_cast<std::size_t>(f + 1) * i) / 256.0));
    }
    bank.frames.push_back(std::move(frame));
  }
  const auto storage = WavetableStoragePlan::plan_banks(bank).value();
  WavetableReconstruction r;
  r.storage = WavetableStoragePlan::build(storage, {});
  for (const WavetableMipLevel& level : storage.levels) {
    TaylorLevel t{{}, level.harmonics};
    for (std::size_t j = 0; j < 5; ++j) t.records.push_back({{{0.5, 0.0}}, 0.01, 0.02});
    r.taylor_levels.push_back(std::move(t));
  }
  r.level_jump_bounds.assign(storage.levels.size(), 0.125);
  r.level_jump_bounds.back() = 0.0;
  r.template_bound = 1e-12;
  r.taylor_bound_b = 0.02;
  r.frame_step_bound = 0.5;
  const auto geometry =
      MixtureGeometry::make(dsp::SharedBacking<WavetableReconstruction>::from_reservation({}, std::move(r)),
                            400.0 / 0.45)
          .value();
  return MixturePlan::bind_rate(geometry, {}).value();
}

class MixtureCellTest : public ::testing::Test {
 protected:
  const MixturePlan plan = plan_of_five_frames();
  PreparedMixture mixture{&plan, {}, 0.0, 0.0, 1.0};
};

TEST_F(MixtureCellTest, EntriesAreTheReadsLevelsAndFramesWithTheirWeights) {
  const RealInterval position{0.55, 0.7}, blend{2.0, 3.0};
  const auto cell = MixtureCell::lookup(mixture, position, blend, blend, {}, {});
  const auto k = MixtureClass::classify(plan, 0.55, 0.7, 2.0, 3.0, 2.0, 3.0, false, 0.0, false, 0.0);
  ASSERT_TRUE(cell && k);
  ASSERT_EQ(cell->count, k->count);
  EXPECT_EQ(cell->level, k->level);
  for (std::uint64_t i = 0; i < cell->count; ++i) {
    const MixtureCellEntry& e = cell->entries[i];
    const MixtureCombination& c = k->combinations[i];
    EXPECT_EQ(e.component, c.level);
    EXPECT_EQ(e.item, c.frame);
    EXPECT_EQ(e.weights[0].slope, c.frame_slope);
    EXPECT_EQ(e.weights[0].offset, c.frame_intercept);
    EXPECT_EQ(e.weights[0].selector, 0);  // the frame weight follows the position
    EXPECT_EQ(e.weights[1].slope, c.level_slope);
    EXPECT_EQ(e.weights[1].offset, c.level_intercept);
    EXPECT_EQ(e.weights[1].selector, 1);  // the level weight follows the blend coordinate
  }
  // Refused: outside [0, 1], across a frame boundary, and without a plan.
  EXPECT_FALSE(MixtureCell::lookup(mixture, {0.9, 1.1}, blend, blend, {}, {}));
  EXPECT_FALSE(MixtureCell::lookup(mixture, {1.5, 1.5}, blend, blend, {true, 1.5}, {}));
  EXPECT_FALSE(MixtureCell::lookup(mixture, {-0.25, 0.0}, blend, blend, {}, {}));
  EXPECT_FALSE(MixtureCell::lookup(mixture, {0.2, 0.3}, blend, blend, {}, {}));
  const PreparedMixture empty{};
  EXPECT_FALSE(MixtureCell::lookup(empty, position, blend, blend, {}, {}));
}

TEST_F(MixtureCellTest, VariationBoundCoversTheExactSumOfItsTerms) {
  const RealInterval blend{2.0, 3.0};
  const auto cell = MixtureCell::lookup(mixture, {0.55, 0.7}, blend, blend, {}, {});
  ASSERT_TRUE(cell);
  const double a = 0.125, b = 1e-3, c = 0.01;
  const auto v = MixtureCell::variation_bound(mixture, *cell, a, b, c);
  ASSERT_TRUE(v);
  // template + b_B a + (frames - 1) b x frame step + c / fade width x jump.
  const Big exact = Big(1e-12) + Big(0.02) * Big(a) + Big(0.5) * Big(4.0) * Big(b) +
                    Big(0.125) * Big(c) / Big(plan.levels[0].fade_width);
  EXPECT_TRUE(exact <= Big(*v));
  EXPECT_TRUE(Big(*v) <= exact * Big(1.0 + 1e-9));
  // Panels classify by intervals, so a point channel keeps its terms too.
  const auto point = MixtureCell::lookup(mixture, {0.6, 0.6}, blend, blend, {true, 0.6}, {});
  ASSERT_TRUE(point);
  EXPECT_EQ(MixtureCell::variation_bound(mixture, *point, a, b, c), v);
  // Margins must be finite and not negative.
  EXPECT_FALSE(MixtureCell::variation_bound(mixture, *cell, -1.0, b, c));
  EXPECT_FALSE(MixtureCell::variation_bound(mixture, *cell, a, std::nan(""), c));
  EXPECT_FALSE(MixtureCell::variation_bound(mixture, *cell, a, 1e308, c));
}

TEST(PreparedMixture, ReaderFindsAnItemOnlyInsideTheMixture) {
  const std::array<PreparedMixtureItem, 2> items{};
  const std::array<PreparedMixtureComponent, 1> components{{{items}}};
  const PreparedMixture mixture{nullptr, components, 0.0, 0.0, 0.0};
  EXPECT_EQ(PreparedMixture::reader(mixture, 0, 1), &items[1]);
  EXPECT_EQ(PreparedMixture::reader(mixture, 0, 2), nullptr);
  EXPECT_EQ(PreparedMixture::reader(mixture, 1, 0), nullptr);
}

// A stable panel over the plan's cells: constant controls at position 0
// and blend 1 (frame 0 of level 0 alone). Without read context a panel the
// completions decline cannot be read as a boundary panel either, so each
// case ends at the first panel and its counts show the route it took.
struct StableFixture {
  MixturePlan plan = plan_of_five_frames();
  std::array<PreparedMixtureItem, 5> items{};
  std::array<PreparedMixtureComponent, 7> components{};
  PreparedMixture mixture{&plan, components, 0.0, 0.0, 1.0};
  std::array<ControlChannel, kControlSlots> channels{};
  std::array<ChannelProducts, kControlSlots> tables{};
  BernsteinCache cache{};
  AnchorContext anchors{};
  PartitionContext context{};

  explicit StableFixture(double position, double position_slope = 0.0) {
    for (auto& c : components) c.items = items;
    channels[1].coefficients[0] = {0.5, 0.5};
    channels[2].coefficients[0] = {1.0, 1.0};
    channels[3].coefficients[0] = {position, position};
    channels[3].coefficients[1] = {position_slope, position_slope};
    for (std::size_t k = 0; k < kControlSlots; ++k) {
      channels[k].degree = ControlChannel::degree_of(channels[k].coefficients);
      anchors.views[k] = ChannelView::of(channels[k], tables[k]);
    }
    anchors.bernstein = &cache;
    context.mixture = &mixture;
    context.anchors = &anchors;
    context.controls = {1e-3, 0.5, 1000, 1000, 64, 0, 0};
  }

  Result<IntervalIntegral, PhaseMixtureIntegrationError> run(PhaseMixtureWork& work, GeometryWork* geometry = nullptr) {
    StepScratch scratch = StepScratch::build(context);
    return PanelPartition::integrate_interval(context, 0, work, scratch, geometry);
  }
};

TEST(PanelPartitionStable, SilentComponentsGoStraightToTheLastCompletion) {
  StableFixture f(0.0);
  PhaseMixtureWork work;
  const auto r = f.run(work);
  // With no component left the derivative-anchor completion has nothing
  // to expand: the panel's moments are zero widened by its rounding bound.
  ASSERT_TRUE(r.has_value()) << debug_value(r.error());
  for (std::size_t k = 0; k < 8; ++k) {
    EXPECT_EQ(r->moments[k].lower, -r->moments[k].upper) << k;
    EXPECT_GT(r->moments[k].upper, 0.0) << k;
    EXPECT_LE(r->error_bounds[k], f.context.controls.tolerance) << k;
  }
  EXPECT_EQ(work.candidate_panels, 1u);
  EXPECT_EQ(work.stable_panels, 1u);
  EXPECT_EQ(work.zero_components, 1u);  // one entry, b_0 = 0, no budget spent
  EXPECT_EQ(work.component_attempts, 0u);
  EXPECT_EQ(work.derivative_anchor_fallbacks, 0u);
  EXPECT_EQ(work.derivative_anchor_builds, 0u);
  EXPECT_EQ(work.reader_polynomial_fallbacks, 0u);  // not offered without a component
  EXPECT_EQ(work.boundary_panels, 0u);
  EXPECT_EQ(work.reader_hull_calls, 0u);
}

TEST(PanelPartitionStable, WithGeometryWorkTheSilentPanelIsOfferedToTheGeometryFirst) {
  StableFixture f(0.0);
  PhaseMixtureWork work;
  GeometryWork geometry;
  const auto r = f.run(work, &geometry);
  EXPECT_EQ(geometry.attempts, 1u);
  EXPECT_EQ(work.stable_panels, 1u);
  EXPECT_EQ(work.zero_components, 1u);
  // The geometry declines a cell without components; the decline is
  // counted and the panel moves on to the last completion, which takes it.
  ASSERT_TRUE(r.has_value()) << debug_value(r.error());
  EXPECT_EQ(geometry.declines, 1u);
  EXPECT_EQ(geometry.completed_components, 0u);
  EXPECT_EQ(work.derivative_anchor_fallbacks, 0u);
  EXPECT_EQ(work.reader_hull_calls, 0u);
}

TEST(PanelPartitionStable, AnAudibleComponentNeedsTheComponentBudget) {
  StableFixture f(0.0);
  for (auto& item : f.items) item.item.bounds.fill(1.0);
  f.context.controls.component_budget = 0;
  PhaseMixtureWork work;
  const auto r = f.run(work);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().failure, PhaseMixtureFailure::ComponentBudgetExceeded);
  EXPECT_EQ(r.error().end, 1.0);
  EXPECT_EQ(work.stable_panels, 1u);
  EXPECT_EQ(work.component_attempts, 0u);
  EXPECT_EQ(work.taylor_preflight_refinements, 0u);
}

TEST(PanelPartitionStable, APositionLeavingTheTableMakesABoundaryPanel) {
  // Over interval 0 (t from -1/2 to -1/2 + 1/32) the position runs from
  // 0.995 to about 1.0106.
  StableFixture f(1.245, 0.5);
  PhaseMixtureWork work;
  const auto r = f.run(work);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().failure, PhaseMixtureFailure::NonfiniteEnclosure);
  EXPECT_EQ(work.stable_panels, 0u);
  EXPECT_EQ(work.boundary_panels, 1u);
  EXPECT_EQ(work.reader_hull_calls, 1u);
}

TEST(PanelPartitionStable, ReaderPolynomialsEncloseTheExactMomentsOfEveryInterval) {
  // One linear table cell under a phase 0.34 + 0.02 t at amplitude 1.5: the
  // signal of interval i is a + b s with s the interval's coordinate.
  StableFixture f(0.0);
  std::vector<dsp::PeriodicRow> table(16);
  table[5].c[0] = 0.3;
  table[5].c[1] = -0.7;
  for (auto& item : f.items) {
    item.cells = table;
    item.item.harmonic_count = 1;
    for (std::size_t k = 0; k < 25; ++k) item.item.bounds[k] = 1.0 / static_cast<double>(k + 1);
  }
  f.channels[0].coefficients[0] = {0.34, 0.34};
  f.channels[0].coefficients[1] = {0.02, 0.02};
  f.channels[1].coefficients[0] = {1.5, 1.5};
  for (std::size_t k = 0; k < kControlSlots; ++k) {
    f.channels[k].degree = ControlChannel::degree_of(f.channels[k].coefficients);
    f.anchors.views[k] = ChannelView::of(f.channels[k], f.tables[k]);
  }
  f.context.controls.depth_limit = 8;
  PhaseMixtureWork work;
  std::optional<Result<StepIntegral, PhaseMixtureIntegrationError>> run;
  {
    const base::testing::AllocationScope scope(base::testing::Counted::ThisThread);
    run.emplace(PanelPartition::integrate_intervals(f.context, work));
    EXPECT_EQ(scope.allocations(), 0u);
  }
  const auto& r = *run;
  ASSERT_TRUE(r.has_value()) << debug_value(r.error());
  for (std::uint64_t i = 0; i < 32; ++i) {
    const Big p = Big(0.34) + Big(0.02) * (Big(static_cast<double>(i)) / Big(32.0) - Big(0.5));
    const Big a = Big(1.5) * (Big(0.3) - Big(0.7) * (Big(16.0) * p - Big(5.0)));
    const Big b = Big(1.5) * (Big(0.0) - Big(0.7) * Big(16.0) * Big(0.02) / Big(32.0));
    for (std::size_t k = 0; k < 8; ++k) {
      const Big exact = a / Big(8.0) + b * Big(static_cast<double>(k + 1)) / Big(72.0);
      EXPECT_TRUE(dsp::testing::contains(r->intervals[i].moments[k], exact)) << i << " " << k;
    }
  }
  EXPECT_EQ(work.boundary_panels, 0u);
  EXPECT_EQ(work.reader_hull_calls, 0u);
  EXPECT_EQ(work.stable_panels, work.candidate_panels);
  EXPECT_GE(work.taylor_completion_attempts, 32u);
  EXPECT_EQ(work.component_attempts, work.taylor_completion_attempts);
}

}  // namespace
}  // namespace qz::synth
