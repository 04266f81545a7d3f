/*
 * Checks the panel partition of a whole step against moments known in closed form. One fixture
 * supplies a bank of two constant frames, trajectory samples and budgets wide enough to finish;
 * its mixture stays at its default, so panels are settled by boundary reads. The tests compare
 * enclosures and work counts with the exact values, or change one control or sample and pin down
 * where the run stops. Each run gets its own work record, because counts already in a record are
 * charged to the next run that uses it.
 */
#include "synth-core/phase_reconstruction/panel_partition.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

#include "dsp-core/testing/mpfr_reference.hpp"
#include "synth-core/phase_reconstruction/wavetable_reads.hpp"

// Reference in GNU MPFR at 192 bits: two constant frames f0 and f1 blended
// by a position linear in the step, at a constant level L, give the moment
// k of interval i as L (A / 8 + B (k + 1) / 72), with A the blend at the
// interval's start and B its slope over the interval (the integrals of B_k
// and of s B_k over [0, 1]).

namespace qz::synth {
namespace {

using dsp::RealInterval;
using dsp::testing::Big;
using dsp::testing::contains;

constexpr double kF0 = 0.25, kF1 = 0.75, kLevel = 0.5, kP0 = 0.2, kSlope = 0.5;

// The members point at one another (context at mixture, anchors and span, anchors at the cache),
// so a fixture must stay where it was built: a copy would still point into the first one. The
// tests pass it by reference.
struct PartitionFixture {
  std::array<ControlChannel, kControlSlots> channels{};
  std::array<ChannelProducts, kControlSlots> tables{};
  BernsteinCache cache{};
  AnchorContext anchors{};
  PreparedMixture mixture{};
  std::shared_ptr<const WavetableReconstruction> bank;
  WavetableReconstruction::FrameHulls hulls;
  dsp::CardinalSpan span{};
  WavetableReadContext reads{};
  PartitionContext context{};

  PartitionFixture() {
    for (std::size_t k = 0; k < kControlSlots; ++k) {
      // The degree is set before the view is taken, so the view starts from a finished channel.
      channels[k].degree = ControlChannel::degree_of(channels[k].coefficients);
      anchors.views[k] = ChannelView::of(channels[k], tables[k]);
    }
    anchors.bernstein = &cache;
    auto b = std::make_shared<WavetableReconstruction>();
    WavetableReadLevel level;
    level.harmonic_count = 1;
    level.frame_count = 2;
    for (const double f : {kF0, kF1})
      level.grid.frames.push_back(dsp::PeriodicTable::prepare(std::vector<double>(64, f), 64));
    b->levels.push_back(std::move(level));
    // One expected frame count for the one level, equal to its frame_count of 2.
    const std::vector<std::uint64_t> expected{2};
    auto h = WavetableReconstruction::frame_hulls(b, expected);
    EXPECT_TRUE(h.has_value());
    bank = h->first;
    hulls = std::move(h->second);
    // Components: phase, phase modulation, level, position, frequency.
    for (std::size_t n = 0; n < dsp::kCardinalNodes; ++n) {
      // Node 9 is the start of the step (t = 0) and node 10 its end. Each node holds five values
      // in the order above; the one at offset 1 keeps its default.
      const double t = static_cast<double>(n) - 9.0;
      span.samples[n * 5 + 0] = 0.1 + 0.01 * t;
      span.samples[n * 5 + 2] = kLevel;
      span.samples[n * 5 + 3] = kP0 + kSlope * t;
      span.samples[n * 5 + 4] = 440.0;
    }
    context.mixture = &mixture;
    context.anchors = &anchors;
    context.span = &span;
    // The bank pointer is null until the hulls have been built, so the reads can be set up only
    // after that.
    reads = {bank->levels, hulls};
    context.reads = &reads;
    context.sample_rate = 48000.0;
    context.controls.tolerance = 1e-3;
    // Must lie strictly between 0 and 1; the failure cases below show both ends refused before a
    // panel is counted.
    context.controls.boundary_fraction = 0.5;
    context.controls.work_budget = 100000;
    context.controls.component_budget = 100000;
    context.controls.boundary_budget = 64;
    context.controls.depth_limit = 20;
  }
};

// For interval 0 and k = 0 the blend starts at 0.35 and rises by 0.5 * 0.5 / 32 = 0.0078125, so
// the moment is 0.5 * (0.35 / 8 + 0.0078125 / 72), about 0.02193.
Big exact_moment(std::uint64_t i, std::size_t k) {
  const Big a = Big(kF0) + (Big(kF1) - Big(kF0)) * (Big(kP0) + Big(kSlope) * Big(static_cast<double>(i)) / Big(32.0));
  const Big b = (Big(kF1) - Big(kF0)) * Big(kSlope) / Big(32.0);
  return Big(kLevel) * (a / Big(8.0) + b * Big(static_cast<double>(k + 1)) / Big(72.0));
}

TEST(PanelPartition, BoundaryPanelsEncloseTheExactMomentsOfEveryInterval) {
  PartitionFixture f;
  PhaseMixtureWork work;
  const auto r = PanelPartition::integrate_intervals(f.context, work);
  ASSERT_TRUE(r.has_value()) << debug_value(r.error());
  std::uint64_t panels = 0;
  for (std::uint64_t i = 0; i < 32; ++i) {
    const IntervalIntegral& v = r->intervals[i];
    panels += v.candidate_panels;
    EXPECT_GT(v.candidate_panels, 1u);  // the blend varies too much for one panel
    for (std::size_t k = 0; k < 8; ++k) {
      EXPECT_TRUE(contains(v.moments[k], exact_moment(i, k))) << i << " " << k;
      EXPECT_LE(v.error_bounds[k], f.context.controls.tolerance);
      // The reported output is exactly the midpoint of the enclosure, so this compares for
      // equality rather than closeness.
      EXPECT_EQ(v.phase_output[k], dsp::interval::midpoint_radius(v.moments[k].lower, v.moments[k].upper).midpoint);
    }
  }
  // The record started empty, so the intervals' counts add up to the whole total. With earlier
  // spending they need not, as the next test shows.
  EXPECT_EQ(panels, r->candidate_panels);
  EXPECT_EQ(work.candidate_panels, r->candidate_panels);
  EXPECT_EQ(work.boundary_panels, work.candidate_panels);  // no mixture cell: every panel is a boundary panel
  EXPECT_EQ(work.reader_hull_calls, work.candidate_panels);
  EXPECT_EQ(work.stable_panels, 0u);
  // Depth first, left half first: every unadmitted panel costs one more
  // candidate than the admitted ones, so admitted = (candidates + 32) / 2.
  EXPECT_EQ(work.boundary_admitted_panels * 2, work.candidate_panels + 32);
}

TEST(PanelPartition, CandidatesSpentBeforeThePartitionAreSpreadOverTheIntervals) {
  PartitionFixture f;
  PhaseMixtureWork fresh, spent;
  spent.candidate_panels = 70;  // a share of 2 for each interval
  const auto a = PanelPartition::integrate_intervals(f.context, fresh);
  const auto b = PanelPartition::integrate_intervals(f.context, spent);
  ASSERT_TRUE(a.has_value() && b.has_value());
  for (std::size_t i = 0; i < 32; ++i) {
    EXPECT_EQ(b->intervals[i].candidate_panels, a->intervals[i].candidate_panels + 2);
    // The share is bookkeeping only: the panels tried and the moments found do not depend on it.
    EXPECT_EQ(b->intervals[i].moments, a->intervals[i].moments);
  }
  // The shares cover 2 * 32 = 64 of the 70 panels. The remaining 6 belong to no interval but still
  // count in the step's total.
  EXPECT_EQ(b->candidate_panels, a->candidate_panels + 70);
}

struct FailureCase {
  const char* name;
  // A plain function pointer, so the lambdas below cannot capture; whatever a case needs goes
  // through the fixture.
  void (*edit)(PartitionFixture&);
  PhaseMixtureFailure failure;
  std::uint64_t interval;
  // The failing panel in the interval's own coordinate, where the whole interval is [0, 1].
  double begin, end;
  std::uint32_t candidates;  // work.candidate_panels at the failure
};

TEST(PanelPartition, FailuresNameTheIntervalAndPanel) {
  // A panel is counted when it is taken up, so a descent along the left edge to depth d counts d +
  // 1. The NaN case goes from depth 0 to 20 and counts 21. With a boundary budget of 1, [0, 1],
  // [0, 0.5] and [0, 0.25] make 3, then depths 2 to 20 from 0.25 add 19, which gives 22.
  const FailureCase cases[] = {
      {"zero boundary share", [](PartitionFixture& f) { f.context.controls.boundary_fraction = 0.0; },
       PhaseMixtureFailure::AccuracyNotMet, 0, 0.0, 1.0, 0},
      {"boundary fraction one", [](PartitionFixture& f) { f.context.controls.boundary_fraction = 1.0; },
       PhaseMixtureFailure::AccuracyNotMet, 0, 0.0, 1.0, 0},
      {"no work budget", [](PartitionFixture& f) { f.context.controls.work_budget = 0; },
       PhaseMixtureFailure::WorkBudgetExceeded, 0, 0.0, 1.0, 0},
      {"one panel of work", [](PartitionFixture& f) { f.context.controls.work_budget = 1; },
       PhaseMixtureFailure::WorkBudgetExceeded, 0, 0.0, 0.5, 1},
      {"no component budget", [](PartitionFixture& f) { f.context.controls.component_budget = 0; },
       PhaseMixtureFailure::ComponentBudgetExceeded, 0, 0.0, 1.0, 1},
      {"depth limit", [](PartitionFixture& f) { f.context.controls.depth_limit = 1; }, PhaseMixtureFailure::DepthLimit,
       0, 0.0, 0.5, 2},
      // [0, 0.25] takes the whole budget; [0.25, 0.5] is halved to the limit.
      {"boundary budget", [](PartitionFixture& f) { f.context.controls.boundary_budget = 1; },
       PhaseMixtureFailure::BoundaryBudgetExceeded, 0, 0.25, 0.25 + 0x1p-20, 22},
      {"non-finite level",
       [](PartitionFixture& f) { f.span.samples[9 * 5 + 2] = std::numeric_limits<double>::quiet_NaN(); },
       PhaseMixtureFailure::NonfiniteEnclosure, 0, 0.0, 0x1p-20, 21},
      {"tolerance below the reads",
       [](PartitionFixture& f) {
         // No outward-rounded read is this narrow, so [0, 1], [0, 0.5], [0, 0.25] and [0, 0.125]
         // all fail, and the last one is at the depth limit.
         f.context.controls.tolerance = 1e-300;
         f.context.controls.depth_limit = 3;
       },
       PhaseMixtureFailure::DepthLimit, 0, 0.0, 0.125, 4},
  };
  for (const FailureCase& c : cases) {
    PartitionFixture f;
    c.edit(f);
    PhaseMixtureWork work;
    const auto r = PanelPartition::integrate_intervals(f.context, work);
    ASSERT_FALSE(r.has_value()) << c.name;
    const PhaseMixtureIntegrationError& e = r.error();
    EXPECT_EQ(e.failure, c.failure) << c.name << ": " << debug_value(e);
    EXPECT_EQ(e.interval_index, c.interval) << c.name;
    EXPECT_EQ(e.begin, c.begin) << c.name;
    EXPECT_EQ(e.end, c.end) << c.name;
    EXPECT_EQ(e.work.candidate_panels, c.candidates) << c.name;
    // The error's copy equals the caller's record, so nothing is counted after the failure.
    EXPECT_EQ(e.work, work) << c.name;
  }
}

TEST(PanelPartition, AnErrorInALaterIntervalEndsTheStep) {
  PartitionFixture f;
  // A budget that the first intervals fit into but not all 32.
  PhaseMixtureWork probe;
  ASSERT_TRUE(PanelPartition::integrate_intervals(f.context, probe).has_value());
  f.context.controls.work_budget = probe.candidate_panels / 4;
  PhaseMixtureWork work;
  const auto r = PanelPartition::integrate_intervals(f.context, work);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().failure, PhaseMixtureFailure::WorkBudgetExceeded);
  EXPECT_GT(r.error().interval_index, 0u);
  EXPECT_LT(r.error().interval_index, 31u);
  // The panel that would go over the budget is refused before it is counted, so the count stops
  // exactly at the budget.
  EXPECT_EQ(r.error().work.candidate_panels, f.context.controls.work_budget);
}

TEST(PanelPartition, AStepOverValidatedControlsIntegratesThroughItsOwnTables) {
  PartitionFixture f;
  ValidatedControls controls;
  controls.channels[1].coefficients[0] = {kLevel, kLevel};  // seeded from the controls, not from the fixture
  const ColumnZeroCells cells{};
  const MixtureItem item{};
  PhaseMixtureWork direct, stepped;
  const auto a = PanelPartition::integrate_intervals(f.context, direct);
  const auto b = AnchorContext::integrate_step(controls, cells, item, 0, f.context, stepped);
  ASSERT_TRUE(a.has_value() && b.has_value());
  // The two runs use different channels, zero here and the controls' own there, yet must agree in
  // every count as well as in the moments.
  EXPECT_EQ(direct, stepped);
  for (std::size_t i = 0; i < 32; ++i) EXPECT_EQ(a->intervals[i], b->intervals[i]);
  // The boundary reads ignore the channels, so only the shared budgets
  // tell the runs apart: both fail the same way.
  f.context.controls.work_budget = 5;
  PhaseMixtureWork w1, w2;
  const auto c = PanelPartition::integrate_intervals(f.context, w1);
  const auto d = AnchorContext::integrate_step(controls, cells, item, 0, f.context, w2);
  ASSERT_FALSE(c.has_value() || d.has_value());
  // Compares the whole error, including the interval, the panel ends and the copied work record.
  EXPECT_EQ(c.error(), d.error());
}

}  // namespace
}  // namespace qz::synth
