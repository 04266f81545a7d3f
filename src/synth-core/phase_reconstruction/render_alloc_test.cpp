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
#include "synth-core/phase_reconstruction/reconstructed_oscillator.hpp"
#include "synth-core/phase_reconstruction/taylor_series.hpp"
#include "synth-core/phase_reconstruction/wavetable_reads.hpp"

namespace qz::synth {
namespace {

using base::testing::AllocationScope;
using base::testing::Counted;
using dsp::RealInterval;

TEST(ReconstructionRender, StagesAllocateNothing) {
  // Prepared outside the counted region.
  const auto prefilter = PrefilterCoefficients::make();
  std::vector<SourceFrame> frames(32);
  for (std::size_t i = 0; i < 32; ++i) {
    for (std::size_t k = 0; k < 8; ++k) {
      frames[i].values[k] = 0.01 * static_cast<double>(i + k);
      frames[i].lanes[k] = RealInterval::point(frames[i].values[k]);
    }
  }
  auto shared = std::make_shared<DecimatorCoefficientTable>(1, dsp::Decimator::make());
  const DecimatorHandle handle = Decimator::new_handle(0, shared);
  const auto bounds = DecimatorBounds::new_boxed();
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
  const bool vector = dsp::packed::vector_available();

  const AllocationScope scope(Counted::ThisThread);
  const auto filtered = Prefilter::filter_block({}, prefilter, PrefilterBlock(frames.data(), 32), {});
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
  EXPECT_TRUE(coefficients[0].upper == coefficients[0].upper && product[3].upper > 0.0 && moments[2].upper > 0.0);
}

TEST(ReconstructionRender, ReconstructedStepsAllocateNothing) {
  PhasePlanHolder plan;
  plan.plain = std::make_shared<const ReconstructedPhasePlan>(ReconstructedPhasePlan::make());
  auto state = std::make_unique<ReconstructedPhaseState>(ReconstructedPhaseState::make(48000.0, 0.0, plan));
  auto twin = std::make_unique<ReconstructedPhaseState>(ReconstructedPhaseState::make(48000.0, 0.0, plan));
  double sum = 0.0;
  const AllocationScope scope(Counted::ThisThread);
  for (int n = 0; n < 256; ++n) {
    const double pm = 0.01 * static_cast<double>(n);
    sum += ReconstructedFm::step(*state, {pm, 440.0f + static_cast<float>(n), 0.5f, 0.0f});
    sum += Fm64Source::step(*twin, {pm, 220.0, 0.5, 0.0});
  }
  state->clear_window();
  twin->copy_checkpoint(*state);
  EXPECT_EQ(scope.allocations(), 0u);
  EXPECT_TRUE(std::isfinite(sum));
}

}  // namespace
}  // namespace qz::synth
