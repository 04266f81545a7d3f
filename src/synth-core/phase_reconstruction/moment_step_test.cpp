// The moment reconstruction step over a real bound bank: a held note and a
// pitch sweep render finite, enclosed and in tune; the same state and
// inputs give the same bits; failures leave the state as it was; the step
// and its commit allocate nothing.
#include "synth-core/phase_reconstruction/moment_step.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "base/testing/allocation_counter.hpp"
#include "synth-core/phase_reconstruction/testing/bound_bank.hpp"

namespace qz::synth {
namespace {

float sine_frame(double x) { return static_cast<float>(0.5 * std::sin(x)); }

struct Source {
  testing::BoundBank bank{sine_frame};
  std::shared_ptr<const DecimatorCoefficientTable> decimators = std::make_shared<const DecimatorCoefficientTable>(
      DecimatorCoefficientTable{ReconstructedPhasePlan::make().decimator});
  std::shared_ptr<const PrefilterCoefficients> prefilter =
      std::make_shared<const PrefilterCoefficients>(PrefilterCoefficients::make());
  MomentSourceState state = MomentSource::build_state(48000.0, 0.0, 0, decimators, prefilter);
  std::unique_ptr<MomentStepResult> result = std::make_unique<MomentStepResult>();

  Source() { bank.context.controls = moment_integration_controls(false); }

  // One committed sample; false (the state untouched) on a failure.
  bool step(float frequency, float level = 1.0f) {
    const auto r = moment_reconstruction::render(state, {0.0, frequency, level, 0.0f}, bank.context, *result);
    if (!r) return false;
    moment_reconstruction::commit(state, *result);
    return true;
  }
};

// The frequency from the upward zero crossings of `y` (linear between
// samples), first to last.
double crossing_frequency(const std::vector<double>& y, double rate) {
  double first = -1, last = -1;
  int cycles = -1;
  for (std::size_t i = 1; i < y.size(); ++i) {
    if (y[i - 1] < 0.0 && y[i] >= 0.0) {
      const double t = static_cast<double>(i - 1) + y[i - 1] / (y[i - 1] - y[i]);
      if (first < 0) first = t;
      last = t;
      ++cycles;
    }
  }
  return cycles > 0 ? rate * cycles / (last - first) : 0.0;
}

TEST(MomentReconstruction, AHeldNoteIsFiniteEnclosedAndInTune) {
  Source s;
  std::vector<double> y;
  for (int i = 0; i < 2400; ++i) {
    ASSERT_TRUE(s.step(480.0f)) << i;
    const MomentStepResult& r = *s.result;
    ASSERT_TRUE(std::isfinite(r.value) && std::isfinite(r.radius));
    EXPECT_LE(r.lower_out, r.value);
    EXPECT_GE(r.upper_out, r.value);
    EXPECT_GE(r.radius, 0.0);
    EXPECT_LE(r.radius, 1e-3);
    if (i >= 400) y.push_back(r.value);  // past the window and the decimator's delay
  }
  const double f = crossing_frequency(y, 48000.0);
  EXPECT_LT(std::fabs(1200.0 * std::log2(f / 480.0)), 1.0) << f;
  double peak = 0;
  for (double v : y) peak = std::max(peak, std::fabs(v));
  EXPECT_GT(peak, 0.3);
  EXPECT_LT(peak, 0.7);
}

TEST(MomentReconstruction, APitchSweepRendersEveryStepAndIdenticalStatesGiveIdenticalBits) {
  Source a, b;
  // Past the window at a held 200 Hz, then a sweep up a fifth: every step
  // leaves the affine carrier for the panel partition.
  for (int i = 0; i < 64; ++i) {
    const float f = i < 40 ? 200.0f : 200.0f * std::exp2(static_cast<float>(i - 40) / 40.0f);
    ASSERT_TRUE(a.step(f)) << i;
    ASSERT_TRUE(b.step(f)) << i;
    ASSERT_EQ(a.result->value, b.result->value) << i;
    ASSERT_EQ(a.result->lower, b.result->lower) << i;
    ASSERT_EQ(a.result->upper, b.result->upper) << i;
    ASSERT_EQ(a.result->work, b.result->work) << i;
    ASSERT_TRUE(std::isfinite(a.result->value));
    ASSERT_LE(a.result->lower_out, a.result->value);
    ASSERT_GE(a.result->upper_out, a.result->value);
    if (i > 40) {
      // Panels the table reader declines are completed from derivative
      // anchors: one panel per interval, no bisection towards the cells'
      // edges.
      EXPECT_EQ(a.result->work.candidate_panels, 32u) << i;
      EXPECT_EQ(a.result->work.derivative_anchor_fallbacks, 0u) << i;
    }
  }
}

TEST(MomentReconstruction, AFailedStepReportsItsStageAndLeavesTheStateAsItWas) {
  Source s;
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(s.step(480.0f));
  const ReconstructionHistory window = s.state.window;
  const PrefilterHistory history = s.state.prefilter_history;
  const DecimatorState<double> point = *s.state.decimator.state;
  s.bank.context.controls.work_budget = 0;  // the integration cannot charge one panel
  const auto r = moment_reconstruction::render(s.state, {0.0, 480.0f, 1.0f, 0.0f}, s.bank.context, *s.result);
  ASSERT_FALSE(r);
  const auto* integration = std::get_if<PhaseMixtureIntegrationError>(&r.error().value);
  ASSERT_NE(integration, nullptr) << debug_value(r.error());
  EXPECT_EQ(integration->failure, PhaseMixtureFailure::WorkBudgetExceeded);
  EXPECT_EQ(s.state.window, window);
  EXPECT_EQ(s.state.prefilter_history, history);
  EXPECT_EQ(*s.state.decimator.state, point);
  // With its budget back the source carries on from where it was.
  s.bank.context.controls = moment_integration_controls(false);
  EXPECT_TRUE(s.step(480.0f));
}

TEST(MomentReconstruction, StepsAndCommitsAllocateNothing) {
  Source s;
  ASSERT_TRUE(s.step(480.0f));
  base::testing::AllocationScope scope(base::testing::Counted::ThisThread);
  // Held steps take the affine carrier, moving ones the panel partition.
  for (int i = 0; i < 64; ++i) {
    const float f = i < 60 ? 300.0f : 300.0f + static_cast<float>(i);
    ASSERT_TRUE(s.step(f, 0.5f)) << i;
  }
  EXPECT_EQ(scope.allocations(), 0u);
  EXPECT_EQ(scope.frees(), 0u);
}

TEST(MomentSource, BuildStateHoldsTheRateAndWrapsTheStartPhase) {
  const auto decimators = std::make_shared<const DecimatorCoefficientTable>(
      DecimatorCoefficientTable{ReconstructedPhasePlan::make().decimator});
  const auto prefilter = std::make_shared<const PrefilterCoefficients>(PrefilterCoefficients::make());
  struct Case {
    double rate, phase;
    float want_rate;
    double want_phase;
  };
  const Case cases[] = {{48000.0, 1.25, 48000.0f, 0.25},
                        {NAN, NAN, 48000.0f, 0.0},
                        {100.0, -0.25, 8000.0f, 0.75},
                        {1e7, 0.5, 1536000.0f, 0.5}};
  for (const Case& c : cases) {
    const MomentSourceState s = MomentSource::build_state(c.rate, c.phase, 0, decimators, prefilter);
    EXPECT_EQ(s.sample_rate, c.want_rate);
    EXPECT_EQ(s.window.phase, c.want_phase);
    EXPECT_FALSE(s.window.filled);
    ASSERT_TRUE(s.dense && s.alignment && s.decimator.state);
    EXPECT_EQ(*s.alignment, AlignmentHistory{});
  }
}

}  // namespace
}  // namespace qz::synth
