/*
 * Checks the phase law and the wave laws against hand-worked steps, numeric integration and slower
 * definitions of the same results. The phase tests place a pair, step it once or many times and
 * read the returned step; the wave tests mostly build a path by hand, so that they do not depend
 * on the phase law. Where two forms must agree exactly, doubles are compared by their bits,
 * because == would equate the two zeros and reject equal NaNs.
 */
#include "synth-core/kernels/sync/sync_laws.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/cpu/cpu.hpp"

namespace qz::synth {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Phases are given in cycles; polarity and sample rate keep their defaults, +1 and 48000, on which
// the numbers in the tests below rest.
SyncPhasePair pair_at(double leading, double following) {
  SyncPhasePair p;
  p.leading.set_phase(leading);
  p.following.set_phase(following);
  return p;
}

TEST(SyncPhaseLaw, FreeModeStillReportsTheCycle) {
  SyncPhasePair p = pair_at(0.99, 0.5);
  // The braces read target, strength, mode, then source, external fraction, leading Hz, following
  // Hz. At 960 Hz the leading phase moves 0.02 a sample, so from 0.99 it reaches 1 halfway
  // through; 4800 Hz moves the following phase by 0.1.
  const PhaseLawStep s = sync_phase_law::step(p, {0.1, 1.0, 0}, {2, 0.0, 960.0, 4800.0});
  EXPECT_EQ(s.cycle, 1);
  EXPECT_NEAR(s.cycle_fraction, 0.5, 1e-9);
  EXPECT_EQ(s.sync, 0);
  EXPECT_EQ(s.segment_count, 1);
  EXPECT_NEAR(s.following_after, 0.6, 1e-12);
  // Compared exactly: without a sync the path is one segment over the whole sample, starting from
  // the step's own entry phase.
  EXPECT_EQ(s.path[0], (PhaseSegment{0.0, 1.0, s.following_before, 0.1}));
}

TEST(SyncPhaseLaw, HardReverseAndSoft) {
  // Hard sync at 0.25 to 0.1: a quarter sample, exactly 0.1, three quarters.
  SyncPhasePair hard = pair_at(0.0, 0.5);
  // Starting backwards shows that hard sync also turns the direction forward again.
  hard.polarity = -1;
  PhaseLawStep s = sync_phase_law::step(hard, {0.1, 1.0, 1}, {1, 0.25, 100.0, 4800.0});
  EXPECT_EQ(s.sync, 1);
  EXPECT_EQ(s.following_after_event, 0.1);
  // Running backwards for a quarter sample: 0.5 - 0.25 * 0.1.
  EXPECT_NEAR(s.following_at_event, 0.475, 1e-12);
  EXPECT_EQ(s.polarity_after, 1);
  // The remaining three quarters of the sample run forward from the target at 0.1 per sample.
  EXPECT_NEAR(s.following_after, 0.1 + 0.075, 1e-12);
  EXPECT_EQ(s.segment_count, 2);
  EXPECT_EQ(s.path[1].start, 0.25);
  EXPECT_EQ(s.path[1].rate, 0.1);

  SyncPhasePair rev = pair_at(0.0, 0.5);
  s = sync_phase_law::step(rev, {0.0, 1.0, 2}, {1, 0.5, 100.0, 4800.0});
  EXPECT_EQ(s.polarity_after, -1);
  EXPECT_EQ(s.path[0].rate, 0.1);
  EXPECT_EQ(s.path[1].rate, -0.1);
  EXPECT_NEAR(s.following_after, 0.5, 1e-12);  // up 0.05, then back 0.05
  // The same pair is stepped again, so it enters with polarity -1 and the second event flips it
  // back to 1.
  s = sync_phase_law::step(rev, {0.0, 1.0, 2}, {1, 0.5, 100.0, 4800.0});
  EXPECT_EQ(s.polarity_after, 1);

  // Soft pull with strength 0.5 from 0.9 toward 0.1 goes the short way, to 0.
  SyncPhasePair soft = pair_at(0.0, 0.9);
  // The short way from 0.9 to 0.1 is +0.2 through the wrap; half of it lands on 1, which wraps to
  // 0. A following frequency of 0 keeps the phase still, so only the pull moves it.
  s = sync_phase_law::step(soft, {0.1, 0.5, 3}, {1, 0.0, 100.0, 0.0});
  EXPECT_EQ(s.following_after_event, 0.0);
  SyncPhasePair none = pair_at(0.0, 0.9);
  s = sync_phase_law::step(none, {0.1, 0.0, 3}, {1, 0.0, 100.0, 0.0});
  EXPECT_EQ(s.sync, 0);  // strength 0 counts as free
}

TEST(SyncPhaseLaw, EventFractionsAndFrequencies) {
  // A fraction above 1, below 0 or NaN is no event at all, rather than one moved to the nearest
  // end.
  for (double bad : {1.5, -0.1, kNaN}) {
    SyncPhasePair p = pair_at(0.0, 0.3);
    EXPECT_EQ(sync_phase_law::step(p, {0.0, 1.0, 1}, {1, bad, 100.0, 100.0}).sync, 0) << bad;
  }
  SyncPhasePair p = pair_at(0.0, 0.3);
  // Negative zero is not below zero, so it counts as an event at the very start of the sample.
  const PhaseLawStep s = sync_phase_law::step(p, {0.2, 1.0, 1}, {1, -0.0, 100.0, 0.0});
  EXPECT_EQ(s.sync, 1);
  EXPECT_EQ(sync_wave_law::value_at(0.5, 0.0, s, 1), 2 * 0.2 - 1);  // after a fraction-zero event
  // 30000 Hz is held to 21600 Hz at 48000 Hz; NaN plays 440 Hz.
  SyncPhasePair fast = pair_at(0.0, 0.0);
  // The path's rate shows the frequency in force: 21600 / 48000 = 0.45 cycles per sample.
  EXPECT_EQ(sync_phase_law::step(fast, {}, {0, 0.0, 0.0, 30000.0}).path[0].rate, 21600.0 / 48000.0);
  SyncPhasePair nan = pair_at(0.0, 0.0);
  EXPECT_EQ(sync_phase_law::step(nan, {}, {0, 0.0, 0.0, kNaN}).path[0].rate, 440.0 / 48000.0);
}

TEST(SyncPhaseLaw, WrapKeepsTheSignOfZeroAndFoldsTheRest) {
  struct Case {
    double phase, wrapped;
  };
  // Two cases turn on rounding and sign. Adding 1 to -1e-300 rounds to exactly 1, which must fold
  // to 0 to stay inside [0, 1); -3.0 leaves the remainder -0.0, which is not below zero and so
  // keeps its sign.
  for (const Case c : {Case{-0.0, -0.0}, Case{0.0, 0.0}, Case{0.5, 0.5}, Case{0.9999999999999999, 0.9999999999999999},
                       Case{1.0, 0.0}, Case{1.75, 0.75}, Case{-0.25, 0.75}, Case{-1e-300, 0.0}, Case{-3.0, -0.0},
                       Case{7.25, 0.25}, Case{kNaN, 0.0}, Case{-std::numeric_limits<double>::infinity(), 0.0}}) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(sync_phase_law::wrap(c.phase)), std::bit_cast<std::uint64_t>(c.wrapped))
        << c.phase;
  }
}

TEST(SyncWaveLaw, Breakpoints) {
  // The saw jumps where the phase reaches 1, at (1 - 0.95) / 0.1 = 0.5; the count of 3 includes
  // both ends of the segment.
  const SyncBreakpoints saw = sync_wave_law::breakpoints(0.5, 1, {0.0, 1.0, 0.95, 0.1}, 0.95);
  ASSERT_EQ(saw.count, 3u);
  EXPECT_NEAR(saw.times[1], 0.5, 1e-12);
  // The pulse drops at its width, at (0.3 - 0.25) / 0.1 = 0.5.
  const SyncBreakpoints pulse = sync_wave_law::breakpoints(0.3, 2, {0.0, 1.0, 0.25, 0.1}, 0.25);
  ASSERT_EQ(pulse.count, 3u);
  EXPECT_NEAR(pulse.times[1], 0.5, 1e-12);
  // A phase that stands still crosses no edge, which leaves just the two ends.
  EXPECT_EQ(sync_wave_law::breakpoints(0.3, 3, {0.0, 1.0, 0.25, 0.0}, 0.25).count, 2u);
}

// A double's bits, every NaN as one (the forms' phase reads of a NaN
// position may give NaNs of either sign).
std::uint64_t bits(double d) { return std::isnan(d) ? 0x7FF8000000000000u : std::bit_cast<std::uint64_t>(d); }

// Every field of a step, the doubles by their bits.
std::vector<std::uint64_t> fields(const PhaseLawStep& s) {
  // Adding 2 keeps a direction of -1 from wrapping round in the unsigned type. A field added to
  // PhaseLawStep is compared only once it is listed here.
  std::vector<std::uint64_t> out{s.cycle,
                                 static_cast<std::uint64_t>(s.cycle_direction + 2),
                                 s.sync,
                                 static_cast<std::uint64_t>(s.polarity_before + 2),
                                 static_cast<std::uint64_t>(s.polarity_after + 2),
                                 s.segment_count,
                                 static_cast<std::uint64_t>(s.path_polarity + 2)};
  for (double d : {s.cycle_fraction, s.sync_fraction, s.following_at_event, s.following_after_event, s.leading_before,
                   s.leading_after, s.following_before, s.following_after}) {
    out.push_back(bits(d));
  }
  for (const PhaseSegment& g : s.path) {
    for (double d : {g.start, g.end, g.start_phase, g.rate}) out.push_back(bits(d));
  }
  return out;
}

// The law's fused form steps with the plain form's bits through every mode
// and drive: internal cycles both ways, external fractions at and inside the
// ends, out of range and NaN, NaN and out-of-range controls. The pairs start
// inside the cycle, at its ends, past them, non-finite, and with a cycle of
// no length (whose reads are NaN).
TEST(SyncPhaseLaw, FusedAndPlainFormsStepTheSameBits) {
  // Without the instructions the fused form could not run at all.
  if (!cpu::features().fma) GTEST_SKIP() << "no fused multiply-add on this processor";
  const std::array<double, 7> fractions{0.0, -0.0, 0.37, 1.0, 1.5, -0.1, kNaN};
  const std::array<double, 5> targets{0.1, 0.9, -0.3, 7.25, kNaN};
  const std::array<double, 5> strengths{1.0, 0.0, 0.35, 2.0, kNaN};
  // The first entries, 1900 here and 4100 below, carry the second start exactly onto 48000 in one
  // step; reordering the tables would lose that case.
  const std::array<double, 6> leading{1900.0, -1300.0, 30000.0, 0.0, 23.5, kNaN};
  const std::array<double, 5> following{4100.0, -7300.0, 0.0, 21600.0, kNaN};
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Start {
    PhaseAccumulator leading, following;
    float sample_rate;
  };
  // Each accumulator holds a position in two parts and the cycle's length, so 14400 of 48000 is
  // phase 0.3.
  const std::array<Start, 9> starts{{
      {{14400.0, 0.0, 48000.0}, {28800.0, 0.0, 48000.0}, 48000.0f},
      {{46100.0, 0.0, 48000.0}, {43900.0, 0.0, 48000.0}, 48000.0f},  // the first step ends on the cycle
      {{0.0, 0.0, 48000.0}, {0.0, -0.0, 48000.0}, 48000.0f},
      {{48000.0, 0.0, 48000.0}, {47999.99, 1e-12, 48000.0}, 48000.0f},
      {{-0.0, 1e-300, 48000.0}, {48000.0, -1e-12, 48000.0}, 48000.0f},
      {{150000.0, 0.0, 48000.0}, {-7.5, 0.0, 48000.0}, 48000.0f},
      {{kInf, 0.0, 48000.0}, {100.0, kNaN, 48000.0}, 48000.0f},
      {{100.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, 0.0f},
      {{1e300, 0.0, 48000.0}, {2e300, 0.0, 48000.0}, 48000.0f},
  }};
  for (std::size_t k = 0; k < starts.size(); ++k) {
    SyncPhasePair fused;
    fused.leading = starts[k].leading;
    fused.following = starts[k].following;
    fused.sample_rate = starts[k].sample_rate;
    SyncPhasePair plain = fused;
    const int steps = k == 0 ? 4000 : 600;
    for (int n = 0; n < steps; ++n) {
      // The strides and sizes differ, so the controls repeat after different numbers of steps (15
      // for the targets, 35 for the strengths) and keep meeting in new combinations.
      const auto pick = [n](std::size_t size, int stride) { return static_cast<std::size_t>(n / stride) % size; };
      const SyncLaw law{targets[pick(5, 3)], strengths[pick(5, 7)], static_cast<std::uint8_t>(n % 4)};
      const SyncDrive drive{static_cast<std::uint8_t>(n / 11 % 3), fractions[pick(7, 1)], leading[pick(6, 13)],
                            following[pick(5, 17)]};
      const PhaseLawStep a = sync_phase_law::step_as(fused, law, drive, true);
      const PhaseLawStep b = sync_phase_law::step_as(plain, law, drive, false);
      ASSERT_EQ(fields(a), fields(b)) << "start " << k << " at " << n;
      // The state carried to the next step is compared by raw bits, so here even a NaN's sign must
      // match, unlike in fields.
      for (const auto& [x, y] :
           {std::pair{fused.leading, plain.leading}, std::pair{fused.following, plain.following}}) {
        ASSERT_EQ(std::bit_cast<std::uint64_t>(x.position_hi), std::bit_cast<std::uint64_t>(y.position_hi))
            << "start " << k << " at " << n;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(x.position_lo), std::bit_cast<std::uint64_t>(y.position_lo))
            << "start " << k << " at " << n;
      }
      ASSERT_EQ(fused.polarity, plain.polarity);
    }
  }
}

// Every edge's time divided out and kept inside the segment, sorted: the
// break points by their definition.
SyncBreakpoints every_edge(double width, std::uint8_t waveform, const PhaseSegment& seg, double p0) {
  std::vector<double> times{seg.start, seg.end};
  if (seg.rate != 0.0 && waveform != 0) {
    // The second edge lies at the width for waveform 2 and at half a cycle for waveform 3;
    // waveform 1 uses only the first two entries, its wrap at 0 or 1.
    const double x = waveform == 2 ? width : 0.5;
    // The copies one cycle down and up catch an edge met after a wrap in either direction.
    const std::array<double, 5> edged{0.0, 1.0, x - 1.0, x, x + 1.0};
    for (std::size_t k = 0; k < (waveform == 1 ? 2u : 5u); ++k) {
      const double time = (edged[k] - p0) / seg.rate + seg.start;
      // The strict bounds drop an edge that falls on an end, which is in the list already. With
      // both ends and at most five edges, the seven places in times suffice.
      if (time > seg.start && time < seg.end) times.push_back(time);
    }
  }
  std::sort(times.begin(), times.end());
  SyncBreakpoints out;
  for (double t : times) out.times[out.count++] = t;
  return out;
}

TEST(SyncWaveLaw, BreakpointsKeepEveryEdgeInside) {
  const std::array<double, 9> phases{0.0, 1e-300, 0.05, 0.3, 0.5, 0.7, 0.95, 0.9999999999999999, 1.2};
  // The two smallest rates are the least subnormal of each sign: dividing by them overflows to
  // infinity, or gives 0 for an edge at the phase itself, and neither may add a point.
  const std::array<double, 7> rates{0.45, 0.1, 1e-9, 5e-324, -5e-324, -0.2, -0.45};
  const std::array<PhaseSegment, 3> spans{{{0.0, 1.0, 0.0, 0.0}, {0.0, 0.4, 0.0, 0.0}, {0.4, 1.0, 0.0, 0.0}}};
  for (std::uint8_t waveform = 1; waveform < 4; ++waveform) {
    for (double p0 : phases) {
      for (double rate : rates) {
        for (PhaseSegment seg : spans) {
          seg.rate = rate;
          // The pulse's width at the phase itself puts an edge at the start.
          for (double width : {0.3, p0}) {
            const SyncBreakpoints got = sync_wave_law::breakpoints(width, waveform, seg, p0);
            const SyncBreakpoints want = every_edge(width, waveform, seg, p0);
            ASSERT_EQ(got.count, want.count) << int(waveform) << " " << p0 << " " << rate << " " << seg.start;
            for (std::size_t k = 0; k < got.count; ++k) {
              // Equal bits, not just close values: the break points must round as the plain
              // division does.
              ASSERT_EQ(std::bit_cast<std::uint64_t>(got.times[k]), std::bit_cast<std::uint64_t>(want.times[k]));
            }
          }
        }
      }
    }
  }
}

TEST(SyncWaveLaw, IntegralsAreExact) {
  // The saw from 0.95 at rate 0.1: a wrap at 0.5; its integral is that of
  // 2 phase - 1 on both sides, which the pieces give exactly.
  PhaseLawStep s;
  // A default step has a segment count of 1, so filling the first segment is enough.
  s.path[0] = {0.0, 1.0, 0.95, 0.1};
  const double plain = sync_wave_law::weighted_integral(0.5, 0.0, 1, s, 1.0, 0.0);
  // The areas on either side of the wrap cancel, so both sums come to 0.
  EXPECT_NEAR(plain, (0.5 * (0.9 + 1.0) - 0.5) + (0.5 * (0.0 + 0.1) - 0.5), 1e-15);
  // Against the weight t, numerically.
  double numeric = 0.0;
  constexpr int kSteps = 200000;
  // The midpoint rule's error falls with the square of the step, which leaves it well inside the
  // tolerance of 1e-9.
  for (int i = 0; i < kSteps; ++i) {
    const double t = (i + 0.5) / kSteps;
    numeric += t * sync_wave_law::waveform_value(3, sync_phase_law::wrap(0.95 + 0.1 * t), 0.5) / kSteps;
  }
  EXPECT_NEAR(sync_wave_law::weighted_integral(0.5, 0.0, 3, s, 0.0, 1.0), numeric, 1e-9);
  // The sine's closed form against the same numeric rule, short and long arcs.
  for (double rate : {0.001, 0.3}) {
    PhaseLawStep sine;
    sine.path[0] = {0.0, 1.0, 0.2, rate};
    double expected = 0.0;
    for (int i = 0; i < kSteps; ++i) {
      const double t = (i + 0.5) / kSteps;
      expected += (1.0 - t) * std::sin(6.283185307179586 * (0.2 + rate * t)) / kSteps;
    }
    // The weight b = 1, c = -1 is 1 - t, the falling half of the tent.
    EXPECT_NEAR(sync_wave_law::weighted_integral(0.5, 0.0, 0, sine, 1.0, -1.0), expected, 1e-9) << rate;
  }
  PhaseLawStep empty;
  empty.path[0] = {0.5, 0.5, 0.0, 0.0};
  // The empty segment is skipped, so the sum's initial negative zero comes back; only the sign bit
  // can tell it from 0.
  EXPECT_TRUE(std::signbit(sync_wave_law::weighted_integral(0.5, 0.0, 1, empty, 1.0, 0.0)));
}

TEST(SyncWaveLaw, TentSample) {
  PhaseLawStep still;
  still.path[0] = {0.0, 1.0, 0.1, 0.0};
  // Read only when there is no history, where it stands for the phase the waveform is assumed to
  // have held.
  still.following_before = 0.1;
  const SyncHistory history{still, 0.5, 0.0};
  EXPECT_EQ(sync_wave_law::tent_sample(history, 0.5, 0.0, still, 2), 1.0);
  EXPECT_EQ(sync_wave_law::tent_sample(std::nullopt, 0.5, 0.0, still, 2), 1.0);
  // A saw running fast never leaves [-1, 1].
  SyncPhasePair p = pair_at(0.0, 0.0);
  std::optional<SyncHistory> previous;
  for (int n = 0; n < 2000; ++n) {
    // The following phase moves 0.1875 a sample and is thrown to 0.3 at each leading cycle, so
    // wraps and sync jumps both occur.
    const PhaseLawStep s = sync_phase_law::step(p, {0.3, 1.0, 1}, {2, 0.0, 700.0, 9000.0});
    const double v = sync_wave_law::tent_sample(previous, 0.5, 0.0, s, 1);
    ASSERT_LE(std::fabs(v), 1.0);
    // The next sample's rising half needs exactly this step with the controls it was rendered
    // with.
    previous = SyncHistory{s, 0.5, 0.0};
  }
}

}  // namespace
}  // namespace qz::synth
