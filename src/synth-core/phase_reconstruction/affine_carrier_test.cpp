/*
 * Checks the carrier at three levels: the harmonic series alone, `finish` alone, and the whole
 * `integrate` path. The first test rebuilds the moments in multi-precision arithmetic and asks
 * that each interval checked contain the exact value and be narrow. The others mostly read the
 * work counters, which show which route ran and whether a call stopped before or after charging
 * work. They keep two outcomes apart: a refusal is an error in the result, while a decline is a
 * successful result holding an empty optional.
 */
#include "synth-core/phase_reconstruction/affine_carrier.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp-core/testing/mpfr_reference.hpp"

// References in GNU MPFR at 192 bits: moment k of interval n is the integral
// over s in [0, 1] of sum_h 2 Re(z_h e^(2 pi i h (phi0 + F (n + s) / 32)))
// B_k(s), with e^(i w s) expanded to 80 terms and the Bernstein integrals
// of s^j taken exactly: C(7, k) (j + k)! (7 - k)! / (j + 8)!.

namespace qz::synth {
namespace {

using dsp::RealInterval;
using dsp::testing::Big;
using dsp::testing::contains;
using dsp::testing::Inputs;

// The product starts at 2, so 0 and 1 both give 1. The kernel's last term needs 87!, which is why
// this is done in `Big`.
Big factorial(long n) {
  Big r = 1.0;
  for (long i = 2; i <= n; ++i) r = r * Big(static_cast<double>(i));
  return r;
}

// The integral of e^(i w s) B_k(s) over [0, 1], real and imaginary parts.
std::pair<Big, Big> kernel(std::size_t k, const Big& w) {
  Big re = 0.0, im = 0.0, power = 1.0;  // power = w^j / j!
  // This is C(7, k). In the j = 0 term its factorials cancel to 7! / 8!, so with w = 0 the kernel
  // is 1/8 for every k.
  const Big c7 = factorial(7) / (factorial(static_cast<long>(k)) * factorial(static_cast<long>(7 - k)));
  for (long j = 0; j < 80; ++j) {
    if (j > 0) power = power * w / Big(static_cast<double>(j));
    const Big b = c7 * factorial(j + static_cast<long>(k)) * factorial(7 - static_cast<long>(k)) / factorial(j + 8);
    const Big t = power * b;
    // The factor i^j runs through 1, i, -1, -i, so even terms go to the real part and odd ones to
    // the imaginary part, with the sign changing every second step.
    switch (j % 4) {
      case 0: re = re + t; break;
      case 1: im = im + t; break;
      case 2: re = re - t; break;
      default: im = im - t; break;
    }
  }
  return {re, im};
}

TEST(AffineCarrier, HarmonicMomentsEncloseTheExactIntegrals) {
  Inputs in(2024);
  std::vector<std::pair<double, double>> first(6), second(3);
  for (auto& [re, im] : first) re = in.uniform(-0.3, 0.3), im = in.uniform(-0.3, 0.3);
  for (auto& [re, im] : second) re = in.uniform(-0.3, 0.3), im = in.uniform(-0.3, 0.3);
  // The amplitudes are point intervals with values exact in binary, so the reference below can use
  // plain 0.75 and 0.5.
  const std::array<CarrierComponent, 2> components{{{first, {0.75, 0.75}}, {second, {0.5, 0.5}}}};
  // The reference uses just the start phase and the rate from this summary; the component
  // amplitudes already carry the scale.
  const CarrierSummary carrier{{0.123, 0.123}, 3.7, 1.0, 0.25, 0.5};
  PhaseMixtureWork work;
  const auto r = AffineCarrier::harmonic_series(1.0, 1e-6, carrier, components, 0, 32, work);
  ASSERT_TRUE(r.has_value());
  ASSERT_TRUE(r->has_value());
  // The tables hold 6 and 3 harmonics, but equal harmonics share an angle and are counted once: 6,
  // not 9.
  EXPECT_EQ(work.affine_harmonics, 6u);
  EXPECT_GT(work.affine_series_terms, 6u);
  const Big two_pi = Big(2.0) * dsp::testing::pi();
  // Interval 31 matters most here: the rotation is carried from one interval to the next, so its
  // error has had the longest way to grow.
  for (std::uint64_t n : {0u, 1u, 17u, 31u}) {
    for (std::size_t k = 0; k < 8; ++k) {
      Big exact = 0.0;
      for (std::size_t h = 1; h <= 6; ++h) {
        Big zr = Big(0.75) * Big(first[h - 1].first), zi = Big(0.75) * Big(first[h - 1].second);
        if (h <= 3) {
          zr = zr + Big(0.5) * Big(second[h - 1].first);
          zi = zi + Big(0.5) * Big(second[h - 1].second);
        }
        const Big hb(static_cast<double>(h));
        // This is the angle at the interval's start, s = 0. For h = 1 and n = 17 it is 0.123 + 3.7
        // * 17 / 32 = 2.088625 cycles. The motion inside the interval is left to the kernel.
        const Big angle = two_pi * hb * (Big(0.123) + Big(3.7) * Big(static_cast<double>(n)) / Big(32.0));
        const Big wr = zr * dsp::testing::cos(angle) - zi * dsp::testing::sin(angle);
        const Big wi = zr * dsp::testing::sin(angle) + zi * dsp::testing::cos(angle);
        const auto [kr, ki] = kernel(k, two_pi * hb * Big(3.7) / Big(32.0));
        // Twice the real part of the rotated coefficient times the kernel, which accounts for the
        // conjugate harmonic as well.
        exact = exact + Big(2.0) * (wr * kr - wi * ki);
      }
      const RealInterval m = (**r)[n][k];
      EXPECT_TRUE(contains(m, exact)) << n << " " << k << " [" << m.lower << ", " << m.upper << "]";
      EXPECT_LT(m.upper - m.lower, 1e-6) << n << " " << k;  // the kernels are cut at tolerance / 16
    }
  }
}

TEST(AffineCarrier, ZeroHarmonicsCostNothingAndFinishChecksTheTolerance) {
  std::vector<std::pair<double, double>> silent(4, {0.0, 0.0});
  const std::array<CarrierComponent, 1> components{{{silent, {1.0, 1.0}}}};
  PhaseMixtureWork work;
  const auto r = AffineCarrier::harmonic_series(1.0, 1e-6, {{0.0, 0.0}, 1.0, 1.0, 0, 0}, components, 2, 5, work);
  ASSERT_TRUE(r.has_value() && r->has_value());
  EXPECT_EQ(work.affine_harmonics, 0u);
  EXPECT_EQ(work.affine_series_terms, 0u);
  // The loop covers all 32 rows though just 2, 3 and 4 were asked for, so rows outside the range
  // must be zero too.
  for (const auto& interval : **r) {
    for (const RealInterval& m : interval) EXPECT_EQ(m, (RealInterval{0.0, 0.0}));
  }
  // A planted value: it shows that `finish` copies this counter from the work record instead of
  // counting panels itself.
  work.candidate_panels = 9;
  const auto done = AffineCarrier::finish(**r, 2, 5, 1e-9, 1e-6, work);
  ASSERT_TRUE(done.has_value() && done->has_value());
  EXPECT_EQ((*done)->candidate_panels, 9u);
  EXPECT_EQ(work.affine_admitted_intervals, 3u);
  // Interval 1 lies before the range and must keep its default record.
  EXPECT_EQ((*done)->intervals[1], IntervalIntegral{});
  EXPECT_EQ((*done)->intervals[2].candidate_panels, 1u);
  // The moments are exactly zero, so the whole radius comes from the widening by rho = 1e-9.
  EXPECT_GE((*done)->intervals[2].error_bounds[0], 1e-9);
  // A widening past the tolerance declines the whole attempt.
  const auto wide = AffineCarrier::finish(**r, 2, 5, 1e-3, 1e-6, work);
  ASSERT_TRUE(wide.has_value());
  EXPECT_FALSE(wide->has_value());
  // A tolerance too small for the series declines.
  const auto tiny = AffineCarrier::harmonic_series(1.0, 0.0, {{0.0, 0.0}, 1.0, 1.0, 0, 0}, components, 0, 32, work);
  ASSERT_TRUE(tiny.has_value());
  EXPECT_FALSE(tiny->has_value());
}

}  // namespace
}  // namespace qz::synth

namespace qz::synth {
namespace {

// A step that the affine path accepts, which the tests below then spoil in one respect at a time.
// Entries made by `entry` hold pointers and spans into the fixture, so it must outlive them.
struct CarrierFixture {
  MixtureItem item{}, silent{};
  std::vector<std::pair<double, double>> harmonics{{0.25, -0.125}, {0.0625, 0.03125}};
  // 64 rows is a power of two, as the reader's cell walk requires. At rate 5.5 an interval
  // advances 5.5 / 32 * 64 = 11 cells.
  std::vector<dsp::PeriodicRow> table = std::vector<dsp::PeriodicRow>(64);
  CarrierContext context{};
  AffineTrajectory trajectory{};

  CarrierFixture() {
    item.harmonic_count = 2;
    item.bounds.fill(0.5);
    silent.bounds.fill(0.0);
    for (std::size_t i = 0; i < table.size(); ++i) table[i].c[0] = 0.01 * static_cast<double>(i % 7);
    context.controls.tolerance = 1e-6;
    context.controls.boundary_fraction = 0.25;
    context.controls.boundary_budget = 4;
    context.controls.work_budget = 1000;
    context.controls.component_budget = 100;
    context.magnitude_bound = 1.0;
    context.error_coefficient = 1e-12;
    trajectory.affine = true;
    trajectory.rate = 5.5;
    // Identical records keep amplitude, position and blend constant over the step.
    for (auto& r : trajectory.records) r = {0.2, 0.0, 0.8, 0.5, 0.25};
  }
  CarrierCellEntry entry(bool with_table) const {
    CarrierCellEntry e;
    e.item = &item;
    e.harmonics = harmonics;
    if (with_table) e.reader = table;
    // Both slopes are zero, so the weights do not move. The component's amplitude is 0.8 * 1 * 0.5
    // = 0.4.
    e.weights = {WeightRecord{{0, 0}, {1, 1}, 0}, WeightRecord{{0, 0}, {0.5, 0.5}, 1}};
    return e;
  }
};

TEST(AffineCarrier, IntegratesThroughTheReaderOrTheHarmonics) {
  for (const bool with_table : {true, false}) {
    CarrierFixture f;
    const std::array<CarrierCellEntry, 1> cell{f.entry(with_table)};
    PhaseMixtureWork work;
    const auto r =
        AffineCarrier::integrate(f.context, f.trajectory, std::span<const CarrierCellEntry>(cell), 1e-12, 0, 32, work);
    ASSERT_TRUE(r.has_value());
    ASSERT_TRUE(r->has_value()) << with_table;
    EXPECT_EQ(work.affine_attempts, 1u);
    EXPECT_EQ(work.candidate_panels, 32u);
    EXPECT_EQ(work.stable_panels, 32u);
    EXPECT_EQ(work.affine_component_attempts, 1u);
    EXPECT_EQ(work.affine_admitted_intervals, 32u);
    EXPECT_EQ(work.reader_affine_admitted_intervals, with_table ? 32u : 0u);
    // The route shows in the counters: with a table the reader admits all 32 intervals and no
    // harmonic is summed; without one the two harmonics are.
    EXPECT_EQ(work.affine_harmonics, with_table ? 0u : 2u);
    for (const IntervalIntegral& i : (*r)->intervals) {
      EXPECT_EQ(i.candidate_panels, 1u);
      for (double e : i.error_bounds) EXPECT_LE(e, 1e-6);
    }
  }
}

TEST(AffineCarrier, RefusalsAndDeclines) {
  CarrierFixture f;
  const std::array<CarrierCellEntry, 1> cell{f.entry(false)};
  const std::span<const CarrierCellEntry> view(cell);
  PhaseMixtureWork work;
  // An empty range and one reaching past the 32 intervals. Both are errors that name the first
  // interval passed in.
  for (const auto& [a, c] : {std::pair{4u, 4u}, std::pair{0u, 33u}}) {
    const auto r = AffineCarrier::integrate(f.context, f.trajectory, view, 0.0, a, c, work);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().failure, PhaseMixtureFailure::InvalidInterval);
    EXPECT_EQ(r.error().interval_index, a);
  }
  // The range is checked before any counter moves.
  EXPECT_EQ(work, PhaseMixtureWork{});
  const auto declined = [&](const CarrierFixture& fx, std::span<const CarrierCellEntry> cells) {
    PhaseMixtureWork w;
    const auto r = AffineCarrier::integrate(fx.context, fx.trajectory, cells, 0.0, 0, 32, w);
    // An attempt count of zero shows that these cases decline before the attempt is charged.
    return r.has_value() && !r->has_value() && w.affine_attempts == 0;
  };
  CarrierFixture moved;
  // Constancy is tested exactly, so even the smallest change in one amplitude record declines.
  moved.trajectory.records[13][2] = std::nextafter(0.8, 1.0);  // one unit in the last place
  EXPECT_TRUE(declined(moved, view));
  CarrierFixture not_affine;
  not_affine.trajectory.affine = false;
  EXPECT_TRUE(declined(not_affine, view));
  CarrierCellEntry quiet = f.entry(false);
  // The entry keeps its harmonics; replacing the item alone makes it silent.
  quiet.item = &f.silent;
  EXPECT_TRUE(declined(f, std::span<const CarrierCellEntry>(&quiet, 1)));
  CarrierCellEntry sliding = f.entry(false);
  sliding.weights[0].slope = {0.5, 0.5};
  EXPECT_TRUE(declined(f, std::span<const CarrierCellEntry>(&sliding, 1)));
  PhaseMixtureWork w;
  EXPECT_FALSE(AffineCarrier::integrate(f.context, f.trajectory, std::nullopt, 0.0, 0, 32, w)->has_value());
  // A work budget of 0 fails at the first interval charged.
  CarrierFixture broke;
  broke.context.controls.work_budget = 0;
  PhaseMixtureWork w0;
  // Starting at 3 shows that the error reports the range's own first interval and not 0.
  const auto r = AffineCarrier::integrate(broke.context, broke.trajectory, view, 0.0, 3, 32, w0);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().failure, PhaseMixtureFailure::WorkBudgetExceeded);
  EXPECT_EQ(r.error().interval_index, 3u);
  // A silent entry beside a sounding one is counted, not charged.
  const std::array<CarrierCellEntry, 2> mixed{quiet, f.entry(false)};
  PhaseMixtureWork wm;
  const auto ok =
      AffineCarrier::integrate(f.context, f.trajectory, std::span<const CarrierCellEntry>(mixed), 0.0, 0, 32, wm);
  ASSERT_TRUE(ok.has_value() && ok->has_value());
  EXPECT_EQ(wm.zero_components, 1u);
  EXPECT_EQ(wm.component_attempts, 1u);
}

}  // namespace
}  // namespace qz::synth
