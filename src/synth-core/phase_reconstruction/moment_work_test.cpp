// The work tally of a render: every attempted step's integration work,
// merged as the checked render path merges it, counts what the integration
// did.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "synth-core/engine/staged_work.hpp"
#include "synth-core/phase_reconstruction/moment_step.hpp"
#include "synth-core/phase_reconstruction/testing/bound_bank.hpp"
#include "synth-core/phase_reconstruction/work_tally.hpp"

namespace qz::synth {
namespace {

float sine_frame(double x) { return static_cast<float>(0.5 * std::sin(x)); }

// Held steps each take one affine attempt that charges, admits and
// completes all 32 intervals; the tally then holds the step count and 32
// intervals a step. Moving steps (the panel partition) and a step that
// fails for want of work budget add their records too, failed or not:
// field by field, the tally is the sum of every record the steps reported.
TEST(MomentWork, TheTallyOfARenderEqualsTheWorkItsStepsCounted) {
  testing::BoundBank bank{sine_frame};
  bank.context.controls = moment_integration_controls(false);
  const auto decimators = std::make_shared<const DecimatorCoefficientTable>(
      DecimatorCoefficientTable{ReconstructedPhasePlan::make().decimator});
  const auto prefilter = std::make_shared<const PrefilterCoefficients>(PrefilterCoefficients::make());
  MomentSourceState state = MomentSource::build_state(48000.0, 0.0, 0, decimators, prefilter);
  auto result = std::make_unique<MomentStepResult>();
  StagedWork tally;
  std::array<std::uint64_t, kStagedWorkCounters> summed{};
  std::uint64_t steps = 0;
  const auto attempt = [&](float frequency) {
    const auto r = moment_reconstruction::render(state, {0.0, frequency, 1.0f, 0.0f}, bank.context, *result);
    const PhaseMixtureWork& work = result->work;  // a failed step's too
    if (r) moment_reconstruction::commit(state, *result);
    StagedWork::merge_step(tally, work);
    ++steps;
    const PhaseMixtureWorkTally alone = PhaseMixtureWorkTally::of(work);
    for (std::size_t i = 0; i < kStagedWorkCounters; ++i) summed[i] += alone.counters[i];
    return r.has_value();
  };

  constexpr std::uint64_t kHeld = 48;
  for (std::uint64_t i = 0; i < kHeld; ++i) ASSERT_TRUE(attempt(480.0f)) << i;
  EXPECT_EQ(tally.counters[0], kHeld);
  EXPECT_EQ(tally.counters[1], 32 * kHeld);   // candidate panels: intervals charged
  EXPECT_EQ(tally.counters[2], 32 * kHeld);   // stable panels: intervals admitted
  EXPECT_EQ(tally.counters[3], 0u);           // no boundary panels
  EXPECT_EQ(tally.counters[12], kHeld);       // one affine attempt a step
  EXPECT_EQ(tally.counters[14], 32 * kHeld);  // intervals the affine path completed
  EXPECT_EQ(tally.counters[20], 32 * kHeld);  // ... through the reader cells

  for (int i = 1; i <= 3; ++i) ASSERT_TRUE(attempt(480.0f * std::exp2(static_cast<float>(i) / 40.0f))) << i;
  EXPECT_GT(tally.counters[21], 0u);  // the moving steps ran reader-polynomial completions
  bank.context.controls.work_budget = 1;
  EXPECT_FALSE(attempt(500.0f));
  EXPECT_GT(result->work.candidate_panels, 0u);  // the failed step's work is in the tally too
  EXPECT_EQ(tally.counters[0], steps);
  EXPECT_EQ(tally.counters, summed);
  EXPECT_FALSE(tally.overflow);
}

}  // namespace
}  // namespace qz::synth
