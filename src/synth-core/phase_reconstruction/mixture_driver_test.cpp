// The mixture step from a trajectory: its checks, the panel path through
// the driver enclosing the exact moments (GNU MPFR at 192 bits), the affine
// carrier over a bound plan of a real bank, and the invalid-step rule.
#include "synth-core/phase_reconstruction/mixture_driver.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "dsp-core/periodic/harmonic_table.hpp"
#include "dsp-core/testing/mpfr_reference.hpp"
#include "synth-core/phase_reconstruction/testing/bound_bank.hpp"
#include "synth-core/phase_reconstruction/wavetable_reads.hpp"
#include "synth-core/wavetable/reconstruction/mixture/plan.hpp"

namespace qz::synth {
namespace {

using dsp::RealInterval;
using dsp::testing::Big;
using dsp::testing::contains;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Harmonics 1, 3 and 7 mix sines, a cosine and a shifted sine, so both the real and the imaginary
// parts of the coefficients matter in the exact moments.
float rich_frame(double x) {
  return static_cast<float>(0.5 * std::sin(x) + 0.2 * std::cos(3.0 * x) + 0.1 * std::sin(7.0 * x + 0.4));
}

// The budgets are wide enough for the successful steps below to finish. The tests over a real bank
// tighten the tolerance to 1e-6 themselves.
MixtureIntegrationControls integration_controls() {
  MixtureIntegrationControls c;
  c.tolerance = 1e-3;
  c.boundary_fraction = 0.5;
  c.work_budget = 100000;
  c.component_budget = 100000;
  c.boundary_budget = 64;
  c.depth_limit = 20;
  return c;
}

// Records 0 .. 19 at nodes -9 .. 10: phase, modulation, level, position,
// frequency, each affine in the node.
ChannelSamples trajectory(double phase0, double rate, double level, double position0, double position_slope,
                          double frequency) {
  ChannelSamples s;
  s.affine = true;
  // The slope has to agree with the phase difference between neighbouring records, which is rate.
  s.slope = rate;
  for (std::size_t n = 0; n < kChannelNodes; ++n) {
    // Record 9 is at t = 0 and holds phase0 and position0 unchanged; record 10 is at t = 1, the
    // end of the step.
    const double t = static_cast<double>(n) - 9.0;
    s.rows[n] = {phase0 + rate * t, 0.0, level, position0 + position_slope * t, frequency};
  }
  return s;
}

// Two constant frames blended by the position: the panel path (the mixture
// has no plan, so every panel is a boundary panel).
constexpr double kF0 = 0.25, kF1 = 0.75, kLevel = 0.5, kP0 = 0.2, kSlope = 0.5;

// A mixture of one item over two constant frames, with everything it refers to held in the same
// object. The context points at the sibling members mixture and reads, so an instance must not be
// copied or moved and then used through the copied context.
struct ConstantFrames {
  std::shared_ptr<const WavetableReconstruction> bank;
  WavetableReconstruction::FrameHulls hulls;
  WavetableReadContext reads{};
  std::array<PreparedMixtureItem, 1> items{};
  std::array<PreparedMixtureComponent, 1> components{};
  PreparedMixture mixture{};
  MixtureStepContext context{};

  ConstantFrames() {
    auto b = std::make_shared<WavetableReconstruction>();
    WavetableReadLevel level;
    level.harmonic_count = 1;
    level.frame_count = 2;
    for (const double f : {kF0, kF1}) {
      // All 64 samples of a frame are equal, so the value read does not depend on the phase. Only
      // the blend between the frames moves, which gives the moments a closed form.
      level.grid.frames.push_back(dsp::PeriodicTable::prepare(std::vector<double>(64, f), 64));
    }
    b->levels.push_back(std::move(level));
    const std::vector<std::uint64_t> expected{2};
    auto h = WavetableReconstruction::frame_hulls(b, expected).value();
    bank = h.first;
    hulls = std::move(h.second);
    // Built from the members rather than the constructor's locals, so bank and hulls have to be
    // assigned first.
    reads = {bank->levels, hulls};
    items[0].item.harmonic_count = 1;
    items[0].cells = bank->levels[0].grid.frames[0].rows;
    components[0].items = items;
    mixture.components = components;
    // The flag byte 0 keeps the vector kernels off.
    context = {&mixture, integration_controls(), 0, &reads, 48000.0};
  }
};

// Within interval i the signal is kLevel * (a + b s) for s from 0 to 1. A degree 7 Bernstein
// polynomial integrates to 1/8, and s times the k-th one to (k + 1)/72. For i = 0 and k = 0, a =
// 0.35 and b = 0.0078125, so the moment is about 0.021929. The position runs from 0.2 to 0.7 and
// so stays between the two frames.
Big exact_constant_moment(std::uint64_t i, std::size_t k) {
  const Big a = Big(kF0) + (Big(kF1) - Big(kF0)) * (Big(kP0) + Big(kSlope) * Big(static_cast<double>(i)) / Big(32.0));
  const Big b = (Big(kF1) - Big(kF0)) * Big(kSlope) / Big(32.0);
  return Big(kLevel) * (a / Big(8.0) + b * Big(static_cast<double>(k + 1)) / Big(72.0));
}

TEST(MixtureIntegrator, APanelStepThroughTheDriverEnclosesTheExactMoments) {
  ConstantFrames f;
  PhaseMixtureWork work;
  work.candidate_panels = 77;  // zeroed at entry
  const auto r = MixtureIntegrator::integrate(f.context, trajectory(0.1, 0.01, kLevel, kP0, kSlope, 440.0), work);
  ASSERT_TRUE(r.has_value()) << debug_value(r.error());
  for (std::uint64_t i = 0; i < 32; ++i) {
    for (std::size_t k = 0; k < 8; ++k) {
      EXPECT_TRUE(contains(r->intervals[i].moments[k], exact_constant_moment(i, k))) << i << " " << k;
      // Containment alone would accept an interval of any width; this line also holds the reported
      // error to the tolerance.
      EXPECT_LE(r->intervals[i].error_bounds[k], f.context.controls.tolerance);
    }
  }
  EXPECT_EQ(work.candidate_panels, r->candidate_panels);
  EXPECT_EQ(work.boundary_panels, work.candidate_panels);
  EXPECT_EQ(work.affine_attempts, 0u);  // no cell: the carrier declined before counting
  // The same step again gives the same bits.
  PhaseMixtureWork again;
  const auto s = MixtureIntegrator::integrate(f.context, trajectory(0.1, 0.01, kLevel, kP0, kSlope, 440.0), again);
  ASSERT_TRUE(s.has_value());
  for (std::size_t i = 0; i < 32; ++i) EXPECT_EQ(r->intervals[i], s->intervals[i]);
  // The first record entered with 77 candidate panels and this one with zero, so equality also
  // shows that the incoming counts have no influence.
  EXPECT_EQ(work, again);
}

// The first two cases are refused by Trajectory::prepare, the last two pass it and are refused
// inside drive_step. Both routes must end in the same error.
TEST(MixtureIntegrator, StepsThatCannotBeValidatedAreInvalidTrajectoriesWithZeroWork) {
  ConstantFrames f;
  struct Case {
    const char* what;
    ChannelSamples samples;
    double item_bound;
  };
  ChannelSamples nan_value = trajectory(0.1, 0.01, kLevel, kP0, kSlope, 440.0);
  // Record 4 lies before the step's start, yet its level is checked like the others.
  nan_value.rows[4][2] = kNaN;
  ChannelSamples nan_slope = trajectory(0.1, 0.01, kLevel, kP0, kSlope, 440.0);
  nan_slope.slope = kNaN;
  const ChannelSamples good = trajectory(0.1, 0.01, kLevel, kP0, kSlope, 440.0);
  const Case cases[] = {
      {"a value", nan_value, 0.0},
      {"the slope", nan_slope, 0.0},
      {"a negative item bound", good, -1.0},
      {"a NaN item bound", good, kNaN},
  };
  for (const Case& c : cases) {
    // The item is changed in place; the context's mixture refers to it, so the next call sees the
    // new bound.
    f.items[0].item.bounds[3] = c.item_bound;
    PhaseMixtureWork work;
    // A nonzero count on entry shows that the record is cleared on the failing paths too.
    work.stable_panels = 5;
    const auto r = MixtureIntegrator::integrate(f.context, c.samples, work);
    ASSERT_FALSE(r.has_value()) << c.what;
    EXPECT_EQ(r.error(), (PhaseMixtureIntegrationError{PhaseMixtureFailure::InvalidTrajectory, 0, 0.0, 1.0, {}}))
        << c.what;
    EXPECT_EQ(work, PhaseMixtureWork{}) << c.what;
  }
  // With the fixture's own item valid again, the refusal below can come only from the item passed
  // as an argument.
  f.items[0].item.bounds[3] = 0.0;
  const auto prepared = Trajectory::prepare(good);
  ASSERT_TRUE(prepared.has_value());
  PhaseMixtureWork work;
  EXPECT_TRUE(std::holds_alternative<mixture::InvalidStep>(
      mixture::drive_step(*prepared, PreparedMixtureItem{{1, {kNaN}}, {}}, f.context, work)));
}

// The exact moment k of interval i of L x T(phase) for a linear phase: T
// the frame's trigonometric polynomial from its Taylor record, the Bernstein
// basis of degree 7 expanded into powers of s and each power integrated
// against e^(i w s) by its series.
Big exact_affine_moment(const TaylorRecord& record, double level, double phase0, double rate, std::uint64_t i,
                        std::size_t k) {
  const Big two_pi = Big(2.0) * dsp::testing::pi();
  // Multiplies up the binomial coefficient. Each partial product is itself a binomial coefficient,
  // so the divisions are exact: C(7, 3) goes 5, 15, 35.
  const auto choose = [](std::size_t n, std::size_t r) {
    double c = 1.0;
    for (std::size_t j = 1; j <= r; ++j) c = c * static_cast<double>(n - r + j) / static_cast<double>(j);
    return c;
  };
  Big total = 0.0;
  for (std::size_t h = 1; h <= record.coefficients.size(); ++h) {
    const auto [cre, cim] = record.coefficients[h - 1];
    if (cre == 0.0 && cim == 0.0) continue;
    const Big hh(static_cast<double>(h));
    // The phase of harmonic h at the start of interval i, in turns.
    const Big turns = hh * (Big(phase0) + Big(rate) * Big(static_cast<double>(i)) / Big(32.0));
    // The angle in radians that harmonic h advances over one interval. For h = 1 and a rate of
    // 0.01 it is about 0.00196.
    const Big w = two_pi * hh * Big(rate) / Big(32.0);
    // sum_m b_m I_m(w), I_m(w) = sum_n (i w)^n / (n! (m + n + 1)).
    Big ire = 0.0, iim = 0.0;
    for (std::size_t j = 0; j + k <= 7; ++j) {
      const std::size_t m = k + j;
      // Expands the factor (1 - s)^(7 - k), whose terms alternate in sign. For k = 6 the basis
      // polynomial becomes 7 s^6 - 7 s^7.
      const Big b = Big(choose(7, k) * choose(7 - k, j) * (j % 2 == 0 ? 1.0 : -1.0));
      Big term = 1.0;  // w^n / n!
      // For harmonic 7 at a rate of 0.01, w is about 0.0137, so the terms become negligible long
      // before the 60th.
      for (std::size_t n = 0; n < 60; ++n) {
        const Big part = term / Big(static_cast<double>(m + n + 1));
        // The powers of i repeat as 1, i, -1, -i, so n modulo 4 selects the real or imaginary sum
        // and the sign.
        switch (n % 4) {
          case 0: ire += b * part; break;
          case 1: iim += b * part; break;
          case 2: ire += -(b * part); break;
          default: iim += -(b * part); break;
        }
        // Updated after its use, so that term holds w^n / n! at the top of each pass.
        term = term * w / Big(static_cast<double>(n + 1));
      }
    }
    const Big er = dsp::testing::cos_turns(turns), ei = dsp::testing::sin_turns(turns);
    // Turns the coefficient to the phase at the interval's start; the series above covers only the
    // movement from there.
    const Big zr = Big(cre) * er - Big(cim) * ei, zi = Big(cre) * ei + Big(cim) * er;
    // The record holds positive harmonics only. Twice the real part accounts for the conjugate
    // negative ones.
    total += Big(2.0) * (zr * ire - zi * iim);
  }
  return Big(level) * total;
}

TEST(MixtureIntegrator, AConstantFrequencyStepOverARealBankTakesTheAffineCarrier) {
  testing::BoundBank b(rich_frame);
  b.context.controls = integration_controls();
  b.context.controls.tolerance = 1e-6;
  PhaseMixtureWork work;
  const double phase0 = 0.1, rate = 0.01, level = 0.5;
  // Level, position and frequency are constant and the modulation is zero, so the phase alone
  // moves, and it moves linearly.
  const auto r = MixtureIntegrator::integrate(b.context, trajectory(phase0, rate, level, 0.3, 0.0, 480.0), work);
  ASSERT_TRUE(r.has_value()) << debug_value(r.error());
  EXPECT_EQ(work.affine_attempts, 1u);
  // One stable panel for each of the 32 intervals, none of them subdivided.
  EXPECT_EQ(work.stable_panels, 32u);
  EXPECT_EQ(work.boundary_panels, 0u);
  const TaylorRecord& record = b.reconstruction->taylor_levels[0].records[0];
  // The first, a middle and the last interval are compared, which would show a phase that drifts
  // across the step.
  for (const std::uint64_t i : {0u, 13u, 31u}) {
    for (std::size_t k = 0; k < 8; ++k) {
      EXPECT_TRUE(contains(r->intervals[i].moments[k], exact_affine_moment(record, level, phase0, rate, i, k)))
          << i << " " << k << " [" << r->intervals[i].moments[k].lower << ", " << r->intervals[i].moments[k].upper
          << "]";
      EXPECT_LE(r->intervals[i].error_bounds[k], b.context.controls.tolerance);
    }
  }
}

// The same linear phase read without the affine flag: the carrier
// declines and the panel partition completes every panel from derivative
// anchors, built once for the step, still enclosing the exact moments.
TEST(MixtureIntegrator, AMovingStepOverARealBankCompletesItsPanelsFromDerivativeAnchors) {
  testing::BoundBank b(rich_frame);
  b.context.controls = integration_controls();
  b.context.controls.tolerance = 1e-6;
  const TaylorRecord& record = b.reconstruction->taylor_levels[0].records[0];
  for (const double rate : {0.01, 0.0173}) {
    SCOPED_TRACE(rate);
    const double phase0 = 0.1, level = 0.5;
    ChannelSamples s = trajectory(phase0, rate, level, 0.3, 0.0, 480.0);
    // Only the flag changes. The samples still describe the same linear phase, so the exact
    // moments of the affine case apply here too.
    s.affine = false;
    PhaseMixtureWork work;
    const auto r = MixtureIntegrator::integrate(b.context, s, work);
    ASSERT_TRUE(r.has_value()) << debug_value(r.error());
    EXPECT_EQ(work.affine_attempts, 0u);
    EXPECT_GT(work.derivative_anchor_completion_attempts, 0u);
    // Each completion attempt is matched by one shift of an anchor, while the builds below stay
    // few.
    EXPECT_EQ(work.derivative_anchor_shifts, work.derivative_anchor_completion_attempts);
    EXPECT_EQ(work.derivative_anchor_fallbacks, 0u);
    // A carrier cell holds at most four entries; building anchors anew in each interval would give
    // at least 32.
    EXPECT_LE(work.derivative_anchor_builds, 4u);  // once for the step's items
    EXPECT_EQ(work.boundary_panels, 0u);
    for (const std::uint64_t i : {0u, 7u, 13u, 31u}) {
      for (std::size_t k = 0; k < 8; ++k) {
        EXPECT_TRUE(contains(r->intervals[i].moments[k], exact_affine_moment(record, level, phase0, rate, i, k)))
            << i << " " << k << " [" << r->intervals[i].moments[k].lower << ", " << r->intervals[i].moments[k].upper
            << "]";
        EXPECT_LE(r->intervals[i].error_bounds[k], b.context.controls.tolerance);
      }
    }
  }
}

TEST(MixtureIntegrator, AnEmptyMixtureGivesZeroMoments) {
  PreparedMixture empty{};
  // The null read context is not reached, because an empty mixture returns before drive_step.
  const MixtureStepContext context{&empty, integration_controls(), 0, nullptr, 48000.0};
  PhaseMixtureWork work;
  const auto r = MixtureIntegrator::integrate(context, trajectory(0.1, 0.01, 0.5, 0.3, 0.0, 480.0), work);
  ASSERT_TRUE(r.has_value());
  // A default IntervalIntegral stands for zero moments with zero error bounds.
  for (const IntervalIntegral& i : r->intervals) EXPECT_EQ(i, IntervalIntegral{});
  EXPECT_EQ(work, PhaseMixtureWork{});
}

TEST(Trajectory, ColumnsAreThePhaseFrequencyLevelAndPosition) {
  const auto t = Trajectory::prepare(trajectory(0.1, 0.01, 0.5, 0.3, 0.0, 440.0)).value();
  const auto c = Trajectory::columns(t).value();
  // Over the centred step coordinate the phase is 0.1 + 0.01 (t + 1/2); the
  // other columns are constant.
  EXPECT_TRUE(contains(c.rows[0][0], Big(0.1) + Big(0.01) / Big(2.0)));
  EXPECT_TRUE(contains(c.rows[1][0], Big(0.01)));
  // The column order differs from the record order: frequency is channel 4 of a record but column
  // 1 here, with level and position following.
  EXPECT_TRUE(contains(c.rows[0][1], Big(440.0)));
  EXPECT_TRUE(contains(c.rows[0][2], Big(0.5)));
  EXPECT_TRUE(contains(c.rows[0][3], Big(0.3)));
  // The constant columns must have exactly zero higher coefficients, not merely small enclosures
  // around zero. The phase column is left out because its linear coefficient is 0.01.
  for (std::size_t j = 1; j < kChannelNodes; ++j) {
    for (std::size_t k = 1; k < 4; ++k) EXPECT_EQ(c.rows[j][k], (RealInterval{0.0, 0.0})) << j << " " << k;
  }
  ChannelSamples broken = trajectory(0.1, 0.01, 0.5, 0.3, 0.0, 440.0);
  // Record 0 is at node -9, far outside the step, and still makes the whole trajectory invalid.
  broken.rows[0][4] = INFINITY;
  EXPECT_FALSE(Trajectory::prepare(broken).has_value());
}

}  // namespace
}  // namespace qz::synth
