// The reconstruction stages that run on render threads allocate nothing.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/testing/allocation_counter.hpp"
#include "dsp-core/enclosure/packed.hpp"
#include "synth-core/phase_reconstruction/control_channels.hpp"
#include "synth-core/phase_reconstruction/decimation.hpp"
#include "synth-core/phase_reconstruction/dense_alignment.hpp"
#include "synth-core/phase_reconstruction/kernel_weights.hpp"
#include "synth-core/phase_reconstruction/prefilter.hpp"
#include "synth-core/phase_reconstruction/affine_reader.hpp"
#include "synth-core/phase_reconstruction/amplitude.hpp"
#include "synth-core/phase_reconstruction/derivative_anchor.hpp"
#include "synth-core/phase_reconstruction/generator_return.hpp"
#include "synth-core/phase_reconstruction/panel_partition.hpp"
#include "synth-core/phase_reconstruction/panel_taylor.hpp"
#include "synth-core/phase_reconstruction/reconstructed_oscillator.hpp"
#include "dsp-core/periodic/affine_moments.hpp"
#include "synth-core/phase_reconstruction/taylor_series.hpp"
#include "synth-core/phase_reconstruction/wavetable_reads.hpp"

namespace qz::synth {
namespace {

using base::testing::AllocationScope;
using base::testing::Counted;
using dsp::RealInterval;

// One state is stepped with the oversampling setting changing on each call, so a switch between
// settings is covered as well as steady running. The plan and the state are made before the scope
// opens; what is counted is the 900 calls on this thread.
TEST(ReconstructionRender, GeneratorReturnAllocatesNothing) {
  const GeneratorReturnPlan plan = GeneratorReturnPlan::make();
  GeneratorReturn state;
  const double frame[] = {0.25, -0.5, 0.75, 1.0};
  double sum = 0.0;
  const AllocationScope scope(Counted::ThisThread);
  for (int f = 0; f < 300; ++f) {
    for (const std::uint8_t oversampling : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{2}}) {
      sum += GeneratorReturn::return_frame(state, plan, oversampling, frame);
    }
  }
  EXPECT_EQ(scope.allocations(), 0u);
  // Reading the sum also shows that the counted calls gave finite output.
  EXPECT_TRUE(std::isfinite(sum));
}

TEST(ReconstructionRender, StagesAllocateNothing) {
  // Prepared outside the counted region.
  const auto prefilter = PrefilterCoefficients::make();
  std::vector<SourceFrame> frames(32);
  for (std::size_t i = 0; i < 32; ++i) {
    for (std::size_t k = 0; k < 8; ++k) {
      frames[i].values[k] = 0.01 * static_cast<double>(i + k);
      // The enclosure of each lane is a point interval at the plain value, so both forms of the
      // input describe the same signal.
      frames[i].lanes[k] = RealInterval::point(frames[i].values[k]);
    }
  }
  auto shared = std::make_shared<DecimatorCoefficientTable>(1, dsp::Decimator::make());
  const DecimatorHandle handle = Decimator::new_handle(0, shared);
  const auto bounds = DecimatorBounds::new_boxed();
  // The result is placed on the heap here because the decimation writes into storage given by the
  // caller; making it later would be counted.
  auto result = std::make_unique<CertifiedDecimation>();
  std::array<RealInterval, 42> history{};
  ControlColumns columns;
  for (std::size_t j = 0; j < 6; ++j) {
    for (auto& c : columns.rows[j]) c = RealInterval::point(0.1 * static_cast<double>(j + 1));
  }
  const auto weights = dsp::interpolation::weight_table();
  std::array<double, 60> samples{};
  std::array<double, 32> out{};
  Series24 a{}, b{};
  for (std::size_t i = 0; i < 24; ++i) a[i] = b[i] = RealInterval::point(1.0 / static_cast<double>(i + 1));
  // Asked once and passed to both series stages, so they take the vector path where it is
  // available and the scalar path elsewhere.
  const bool vector = dsp::packed::vector_available();

  // Counting starts here. Anything a stage needs prepared must be built above this line, or its
  // allocation is charged to the stages.
  const AllocationScope scope(Counted::ThisThread);
  // The filtered values and enclosures feed both the dense alignment record and the certified
  // decimation, so this stage has to run first.
  const auto filtered = Prefilter::filter_block({}, prefilter, PrefilterBlock(frames.data(), 32), {});
  // Stands inside the counted region because the next two stages read the result, which must hold
  // a value by then.
  ASSERT_TRUE(filtered.has_value());
  const auto record = DenseAlignmentRecord::assemble(history, filtered->values, filtered->enclosures);
  Decimator::decimate_certified(handle, *bounds, filtered->values, filtered->enclosures, *result);
  const auto controls = ValidatedControls::build(columns);
  ChannelProducts products;
  const auto coefficients = ChannelView::of(controls->channels[0], products).taylor_coefficients({0.1, 0.2}, vector);
  interpolation::component_weights(weights.kernel_kind, weights, samples, 1, out);
  const Series24 product = taylor::multiply24(vector, a, b);
  const auto moments = taylor::power_moments({0.0, 0.0}, {0.5, 0.5}, {1.0, 1.0});
  EXPECT_EQ(scope.allocations(), 0u);
  EXPECT_TRUE(record.has_value() && result->ok && controls.has_value());
  // Comparing a value with itself fails just for NaN, so the first term is a NaN check. The two
  // series have positive terms 1 / (i + 1), so coefficient 3 of their product must be positive.
  EXPECT_TRUE(coefficients[0].upper == coefficients[0].upper && product[3].upper > 0.0 && moments[2].upper > 0.0);
}

// Steps a binary32-control state and a binary64-control state side by side. Making the plan and
// both states allocates, so it comes before the scope; the states are several kilobytes and sit in
// blocks of their own.
TEST(ReconstructionRender, ReconstructedStepsAllocateNothing) {
  PhasePlanHolder plan;
  plan.plain = std::make_shared<const ReconstructedPhasePlan>(ReconstructedPhasePlan::make());
  auto state = std::make_unique<ReconstructedPhaseState>(ReconstructedPhaseState::make(48000.0, 0.0, plan));
  auto twin = std::make_unique<ReconstructedPhaseState>(ReconstructedPhaseState::make(48000.0, 0.0, plan));
  double sum = 0.0;
  const AllocationScope scope(Counted::ThisThread);
  for (int n = 0; n < 256; ++n) {
    const double pm = 0.01 * static_cast<double>(n);
    // The rising frequency, 440 to 695 Hz, gives unequal increments and so the unwrapped
    // trajectory. The twin's steady 220 Hz gives the constant-increment ramp, so both trajectory
    // forms are counted.
    sum += ReconstructedFm::step(*state, {pm, 440.0f + static_cast<float>(n), 0.5f, 0.0f});
    sum += Fm64Source::step(*twin, {pm, 220.0, 0.5, 0.0});
  }
  state->clear_window();
  // Still inside the counted region: a checkpoint copy writes into the state already held and
  // leaves its plan references alone.
  twin->copy_checkpoint(*state);
  EXPECT_EQ(scope.allocations(), 0u);
  EXPECT_TRUE(std::isfinite(sum));
}

TEST(ReconstructionRender, PanelAnchorAndReaderStagesAllocateNothing) {
  std::array<ControlChannel, kControlSlots> channels{};
  std::array<ChannelProducts, kControlSlots> tables{};
  BernsteinCache cache;
  MixtureItem item;
  item.harmonic_count = 2;
  for (double& b : item.bounds) b = 0.25;
  AnchorContext context;
  for (std::size_t k = 0; k < kControlSlots; ++k) {
    for (std::size_t j = 0; j < 6; ++j) channels[k].coefficients[j] = RealInterval::point(0.1 / double(j + 1 + k));
    // The degree is worked out from the coefficients, so they must be filled in first, and the
    // view is made from the finished channel.
    channels[k].degree = ControlChannel::degree_of(channels[k].coefficients);
    context.views[k] = ChannelView::of(channels[k], tables[k]);
  }
  // The context holds plain pointers to the item and the cache, which must outlive each use of it.
  context.item = &item;
  context.bernstein = &cache;
  std::vector<dsp::PeriodicRow> rows(64);
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i].c[0] = 0.01 * double(i);
  const auto tree = dsp::MomentTree::build(rows, rows.size());
  // Called before the scope opens so that building the rule on first use cannot be charged to a
  // reader stage.
  static_cast<void>(dsp::AffineRule::build());  // the process-wide rule, built once
  std::array<RealInterval, 8> weights{};
  for (auto& w : weights) w = {0.01, 0.01};
  const std::array<TaylorFactorDescriptor, 2> d{{{{0.5, 0.5}, {0.25, 0.25}, 1}, {{1.0, 1.0}, {0.0, 0.0}, 2}}};
  // The anchor cache gets its storage here; the insert and the shift below work within it.
  auto anchors = std::make_unique<AnchorCache>();
  AnchorSeries series{};
  series[0] = {1.0, 1.0};

  const AllocationScope scope(Counted::ThisThread);
  const auto panel = PanelTaylor::prepare(context, 3, 0.0, 1.0, weights);
  // The panel is read by the component and reader stages that follow, so the test stops here if
  // preparing it failed.
  ASSERT_TRUE(panel.has_value());
  const auto component =
      PanelTaylor::complete_component(context, *panel, item, d, nullptr, SeriesSlice{panel->slots[0], nullptr});
  const auto reader_context = ReaderComponent::prepare_context(*panel);
  const auto wide = ReaderComponent::prepare_wide_context(*panel);
  // Passes an empty span of rows and is expected to give no value, so the refusal path is counted
  // too.
  const auto on_cell = ReaderComponent::evaluate(*panel, std::span<const dsp::PeriodicRow>(), 1, 0, d);
  // The insert has to come before the shift, which looks for an anchor for this item near the
  // requested point: stored at (0, 0), asked for at (0.1, 0.1).
  const bool stored = anchors->insert(item, 0.0, 0.0, series);
  const auto shifted = DerivativeAnchor::shift(*anchors, item, 0.1, 0.1);
  PhaseMixtureWork work;
  const ReaderEntry entry{rows, &*tree, {1.0, 1.0}};
  const auto read =
      ReaderMoments::integrate(std::span<const ReaderEntry>(&entry, 1), {true, 0.1, 0.7, 0.0}, 0, false, work, true);
  EXPECT_EQ(scope.allocations(), 0u);
  EXPECT_TRUE(component.has_value() && reader_context.has_value() && wide.has_value() && stored && shifted);
  EXPECT_FALSE(on_cell.has_value());
  // A declined read would make the zero count say little about integration, so the read must have
  // been carried out.
  EXPECT_TRUE(read.has_value() && !read->declined);
}

TEST(ReconstructionRender, PanelPartitionAllocatesNothing) {
  std::array<ControlChannel, kControlSlots> channels{};
  std::array<ChannelProducts, kControlSlots> tables{};
  BernsteinCache cache;
  AnchorContext anchors;
  for (std::size_t k = 0; k < kControlSlots; ++k) anchors.views[k] = ChannelView::of(channels[k], tables[k]);
  anchors.bernstein = &cache;
  auto b = std::make_shared<WavetableReconstruction>();
  WavetableReadLevel level;
  level.harmonic_count = 1;
  level.frame_count = 2;
  // Two constant frames of 64 samples, matching the frame count of 2 set above and the expected
  // count passed to the hulls.
  for (const double v : {0.25, 0.75})
    level.grid.frames.push_back(dsp::PeriodicTable::prepare(std::vector<double>(64, v), 64));
  b->levels.push_back(std::move(level));
  const std::vector<std::uint64_t> expected{2};
  auto hulls = WavetableReconstruction::frame_hulls(b, expected);
  ASSERT_TRUE(hulls.has_value());
  dsp::CardinalSpan span;
  for (std::size_t n = 0; n < dsp::kCardinalNodes; ++n) {
    // Time is measured from node 9, so t runs from -9 upwards. Each node has five values in a row;
    // slot 3 is a ramp that reads 0.2 at node 9 and 0.7 at node 10, while slots 2 and 4 stay
    // constant.
    const double t = static_cast<double>(n) - 9.0;
    span.samples[n * 5 + 2] = 0.5;
    span.samples[n * 5 + 3] = 0.2 + 0.5 * t;
    span.samples[n * 5 + 4] = 440.0;
  }
  PreparedMixture mixture;
  const WavetableReadContext reads{hulls->first->levels, hulls->second};
  // The mixture, anchors, span and reads are passed by address, so they are declared before the
  // context and live until the integration is done.
  PartitionContext context{&mixture, &anchors, {}, &span, &reads, 48000.0};
  context.controls = {1e-3, 0.5, 100000, 100000, 64, 20, 0};
  PhaseMixtureWork work;
  const AllocationScope scope(Counted::ThisThread);
  const auto r = PanelPartition::integrate_intervals(context, work);
  EXPECT_EQ(scope.allocations(), 0u);
  // A value here shows that the integration ran to a result, so the zero count does not come from
  // an early refusal.
  EXPECT_TRUE(r.has_value());
}

}  // namespace
}  // namespace qz::synth
