/*
 * Checks the wave blocks in three ways: the kernel integrals alone, single samples with values
 * worked by hand, and long runs against a reference fed the same input. The later long runs share
 * one pair of generators for controls and drive. Their tent references keep the whole previous
 * step, so what a block carries over in its filter must amount to the same. Resets fall inside
 * these runs, where a stale history would show in the next sample.
 */
#include "synth-core/kernels/sync/wave_block.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "base/testing/allocation_counter.hpp"
#include "platform/cpu/cpu.hpp"

namespace qz::synth {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(SyncMoments, CubicPiecesOfAConstantSample) {
  // One constant sample gives 1/24, 11/24, 11/24 and 1/24 of its value.
  const Moments m = moments::linear_piece(0.0, 1.0, 1.0, 0.0, kCubicKernel);
  // Each piece is integrated over all of [0, 1]: the first gives 1/6 - 1/4 + 1/6 - 1/24 = 1/24,
  // the second 2/3 - 1/3 + 1/8 = 11/24. The four add up to 1, so a constant waveform keeps its
  // level.
  EXPECT_NEAR(m[0], 1.0 / 24, 1e-15);
  EXPECT_NEAR(m[1], 11.0 / 24, 1e-15);
  EXPECT_NEAR(m[2], 11.0 / 24, 1e-15);
  EXPECT_NEAR(m[3], 1.0 / 24, 1e-15);
  // The sine piece against a numeric rule, on short and long arcs.
  for (double rate : {0.01, 0.4}) {
    // The piece covers t from 0.2 to 0.9, and 0.3 is the phase at its middle, t = 0.55. At rate
    // 0.4 it spans 0.28 of a cycle, at 0.01 only 0.007.
    const Moments s = moments::sine_piece(0.2, 0.9, 0.3, rate, kCubicKernel);
    for (std::size_t j = 0; j < 4; ++j) {
      double expected = 0.0;
      constexpr int kSteps = 100000;
      for (int i = 0; i < kSteps; ++i) {
        // Midpoint rule: t is the centre of strip i, each 0.7 / kSteps wide.
        const double t = 0.2 + 0.7 * (i + 0.5) / kSteps;
        const auto& c = kCubicKernel[j];
        const double k = c[0] + t * (c[1] + t * (c[2] + t * c[3]));
        expected += k * std::sin(6.283185307179586 * (0.3 + (t - 0.55) * rate)) * 0.7 / kSteps;
      }
      EXPECT_NEAR(s[j], expected, 1e-9) << rate << " row " << j;
    }
  }
}

// Waveform 1 is the saw, 2 x phase - 1, so a phase held at 0.25 gives -0.5. A cubic filter that
// began with nothing owed would climb towards -0.5 over the first outputs instead of starting
// there.
TEST(SyncWaveBlock, CubicPrimingContinuesAConstantWaveform) {
  SyncWaveBlock block = SyncWaveBlock::make(48000.0f, SyncFilterKind::Cubic, 1, 0.0, 0.25);
  const WaveControls controls{0.5, 0.0, {}};
  const SyncDrive still{0, 0.0, 0.0, 0.0};
  for (int n = 0; n < 10; ++n) {
    const SyncWaveSample s = SyncAdapter::render_wave(block, controls, still);
    ASSERT_NEAR(s.filtered, -0.5, 1e-15) << n;
    // 2 x 0.25 - 1 is exact in binary; the filtered value is a sum of rounded integrals and needs
    // the tolerance.
    ASSERT_EQ(s.naive, -0.5);
  }
}

// Waveform 2 is the pulse, +1 while the phase is below the width. Zero rates hold the phase at
// 0.1. An unprimed tent takes 0.5 x the value at the starting phase as its rising half, so the
// first sample is already at full level.
TEST(SyncWaveBlock, TentFirstSampleAndControls) {
  SyncWaveBlock block = SyncWaveBlock::make(48000.0f, SyncFilterKind::Triangle, 2, 0.0, 0.1);
  const SyncDrive still{0, 0.0, 0.0, 0.0};
  // Width NaN is 0.5: phase 0.1 is high, 0.5 from each half of the kernel.
  EXPECT_EQ(SyncAdapter::render_wave(block, {kNaN, 0.0, {}}, still).filtered, 1.0);
  struct Case {
    double width, offset, naive;  // a pulse at phase 0.1 + offset
  };
  // Offsets wrap into one cycle: 1.25 reads phase 0.35, below the width, and -0.25 reads 0.85,
  // above it. A NaN offset reads as 0.
  for (const Case c : {Case{0.01, 0.0, -1.0}, Case{0.99, 0.8, 1.0}, Case{0.5, 1.25, 1.0}, Case{0.5, -0.25, -1.0},
                       Case{0.5, kNaN, 1.0}, Case{0.12, 0.0, 1.0}}) {
    OscillatorPhase::reset(block, 0.0, 0.1);
    // 0.01 is held to 0.05 (phase 0.1 is then low), 0.99 to 0.95 (0.9 high).
    EXPECT_EQ(SyncAdapter::render_wave(block, {c.width, c.offset, {}}, still).naive, c.naive)
        << c.width << " " << c.offset;
  }
  // A hard sync at fraction 0 reads the naive value at the target.
  OscillatorPhase::reset(block, 0.0, 0.7);
  // The tent sample reads the waveform from the block each time, so this switches it to the saw
  // without a rebuild.
  block.waveform = 1;
  const SyncWaveSample s = SyncAdapter::render_wave(block, {0.5, 0.0, {0.1, 1.0, 1}}, {1, 0.0, 0.0, 0.0});
  EXPECT_EQ(s.naive, 2 * 0.1 - 1);
  // The last sample left the phase at 0.1. The edge at 0.5 comes after the instant the naive value
  // is read, so the result is -0.8 again, not the -0.4 of target 0.3.
  const SyncWaveSample t = SyncAdapter::render_wave(block, {0.5, 0.0, {0.3, 1.0, 1}}, {1, 0.5, 0.0, 0.0});
  EXPECT_EQ(t.naive, 2 * 0.1 - 1);  // elsewhere: the phase before the sample
}

TEST(SyncWaveBlock, MultiWaveEqualsFourSyncOscillators) {
  for (SyncFilterKind law : {SyncFilterKind::Triangle, SyncFilterKind::Cubic}) {
    MultiWaveBlock multi = MultiWaveBlock::make(48000.0f, law, 0.3, 0.6);
    std::array<SyncWaveBlock, 4> single{};
    for (std::uint8_t w = 0; w < 4; ++w) single[w] = SyncWaveBlock::make(48000.0f, law, w, 0.3, 0.6);
    // Opened after the blocks are built, so only rendering is counted.
    base::testing::AllocationScope scope;
    for (int n = 0; n < 500; ++n) {
      const WaveControls c{0.3, 0.1, {0.2, 0.7, static_cast<std::uint8_t>(n % 4)}};
      const SyncDrive d{2, 0.0, 900.0, 3100.0};
      const MultiWaveSample m = MultiWaveAdapter::render_wave(multi, c, d);
      // w is both the single block's waveform code and the index into the multi-wave arrays, so
      // their order is checked too.
      for (std::uint8_t w = 0; w < 4; ++w) {
        const SyncWaveSample s = SyncAdapter::render_wave(single[w], c, d);
        ASSERT_EQ(s.filtered, m.filtered[w]) << int(w) << " at " << n;
        ASSERT_EQ(s.naive, m.naive[w]);
        ASSERT_LE(std::fabs(s.filtered), 1.0);
      }
    }
    EXPECT_EQ(scope.allocations(), 0u);
  }
}

// Moving controls and drives for the tent tests: the width and offset
// change between samples, every sync mode turns up, internal cycles come
// first and then external edges at fractions including 0 and 1.
WaveControls moving_controls(int n) {
  // The width runs from 0.2 to 0.699, inside its limits, and the offset from -0.3 to 0.72, so
  // negative offsets have to wrap. A sync mode lasts five samples and the four repeat every 20.
  return {0.2 + 0.001 * (n % 500),
          (n % 7) * 0.17 - 0.3,
          {0.05 * (n % 11), 0.3 + 0.1 * (n % 8), static_cast<std::uint8_t>(n / 5 % 4)}};
}

SyncDrive moving_drive(int n) {
  const std::array<double, 4> fractions{0.0, 0.37, 1.0, 0.81};
  // The last value climbs from -3100 to 3683 and changes sign between n = 182 and 183. From 400
  // on, every third sample has an edge; within 60 samples the edges meet every pairing of sync
  // mode and fraction.
  return n < 400 ? SyncDrive{2, 0.0, 1900.0 + n, -3100.0 + 17.0 * n}
                 : SyncDrive{static_cast<std::uint8_t>(n % 3 == 0 ? 1 : 0), fractions[static_cast<std::size_t>(n % 4)],
                             500.0, 7300.0};
}

// The tent block in both forms against the plain phase law, tent_sample
// with its history and value_at, bit for bit, over every waveform, sync
// mode and drive, with the width and offset moving between samples, a
// reset, and a checkpoint twin taking over halfway.
TEST(SyncWaveBlock, TentBlockGivesTentSampleBits) {
  for (bool fused : {false, true}) {
    // A processor without FMA cannot execute the fused form.
    if (fused && !cpu::features().fma) continue;
    for (std::uint8_t w = 0; w < 4; ++w) {
      SyncWaveBlock block = SyncWaveBlock::make(48000.0f, SyncFilterKind::Triangle, w, 0.3, 0.6);
      SyncWaveBlock twin = SyncWaveBlock::make(48000.0f, SyncFilterKind::Triangle, w, 0.0, 0.0);
      // A second pair that only the plain phase law advances; it must equal the block's pair after
      // every sample.
      SyncPhasePair law = block.pair;
      std::optional<SyncHistory> history;
      base::testing::AllocationScope scope;
      for (int n = 0; n < 1200; ++n) {
        if (n == 700) {
          // The reference restarts with the block: same pair, empty history, so both treat sample
          // 700 as a first sample.
          OscillatorPhase::reset(block, 0.9, 0.2);
          law = block.pair;
          history.reset();
        }
        // Copied before sample 900 is rendered; the twin runs alone from there. It was built at
        // phases 0 and 0, so it can match only if the pair and the kept rising integral both came
        // across.
        if (n == 900) sync_filter::copy_checkpoint_state(twin, block);
        SyncWaveBlock& b = n >= 900 ? twin : block;
        const WaveControls c = moving_controls(n);
        const SyncDrive d = moving_drive(n);
        const SyncWaveSample s = SyncAdapter::render_wave_as(b, c, d, fused);
        // The reference takes the plain form (false) even when the block is fused, so both forms
        // must give the same step.
        ASSERT_TRUE(s.step == sync_phase_law::step_as(law, c.law, d, false)) << int(w) << " at " << n;
        ASSERT_TRUE(b.pair == law);
        const double kept_width = std::min(0.95, std::max(0.05, c.pulse_width));
        const double kept_offset = sync_phase_law::wrap(c.phase_offset);
        const double expected = sync_wave_law::tent_sample(history, kept_width, kept_offset, s.step, w);
        // Bit patterns tell 0.0 from -0.0, which == takes as equal.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(s.filtered), std::bit_cast<std::uint64_t>(expected))
            << int(w) << " at " << n;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(s.naive),
                  std::bit_cast<std::uint64_t>(sync_wave_law::value_at(kept_width, kept_offset, s.step, w)))
            << int(w) << " at " << n;
        // Stored with the width and offset this step was read with, because the next sample's
        // rising half belongs to those controls and not to its own. The block does the same by
        // computing that integral now and keeping it.
        history = SyncHistory{s.step, kept_width, kept_offset};
      }
      EXPECT_EQ(scope.allocations(), 0u);
    }
  }
}

// render_outputs against render_wave on a twin, field by field and bit for
// bit, for both laws and every waveform, over the moving controls and drives
// with a reset on the way.
TEST(SyncWaveBlock, OutputsAreTheSampleFields) {
  const auto bits = [](double d) { return std::bit_cast<std::uint64_t>(d); };
  for (SyncFilterKind law : {SyncFilterKind::Triangle, SyncFilterKind::Cubic}) {
    for (std::uint8_t w = 0; w < 4; ++w) {
      SyncWaveBlock whole = SyncWaveBlock::make(48000.0f, law, w, 0.3, 0.6);
      // Copied before the first sample, so the two start equal and each advances only through its
      // own entry point.
      SyncWaveBlock lean = whole;
      for (int n = 0; n < 1200; ++n) {
        if (n == 700) {
          OscillatorPhase::reset(whole, 0.9, 0.2);
          OscillatorPhase::reset(lean, 0.9, 0.2);
        }
        const WaveControls c = moving_controls(n);
        const SyncDrive d = moving_drive(n);
        const SyncWaveSample s = SyncAdapter::render_wave(whole, c, d);
        const SyncWaveOutputs o = SyncAdapter::render_outputs(lean, c, d);
        const std::array<double, 7> expected{s.filtered,
                                             s.naive,
                                             s.step.leading_after,
                                             s.step.following_after,
                                             s.step.following_after_event,
                                             s.step.cycle_fraction,
                                             s.step.sync_fraction};
        const std::array<double, 7> got{
            o.filtered,       o.naive,        o.leading_after, o.following_after, o.following_after_event,
            o.cycle_fraction, o.sync_fraction};
        for (std::size_t k = 0; k < expected.size(); ++k) {
          ASSERT_EQ(bits(got[k]), bits(expected[k])) << int(w) << " field " << k << " at " << n;
        }
        ASSERT_EQ(o.cycle, s.step.cycle) << n;
        ASSERT_EQ(o.sync, s.step.sync) << n;
        ASSERT_EQ(o.polarity_after, s.step.polarity_after) << n;
      }
      // The state left behind must agree too, not only the outputs.
      EXPECT_TRUE(lean.pair == whole.pair);
    }
  }
}

// The multi-wave tent block against tent_sample with one shared history,
// bit for bit for all four waveforms, with the same moving controls, a reset
// and a checkpoint twin taking over halfway.
TEST(SyncWaveBlock, MultiWaveTentGivesTentSampleBits) {
  MultiWaveBlock block = MultiWaveBlock::make(48000.0f, SyncFilterKind::Triangle, 0.3, 0.6);
  MultiWaveBlock twin = MultiWaveBlock::make(48000.0f, SyncFilterKind::Triangle, 0.0, 0.0);
  std::optional<SyncHistory> history;
  base::testing::AllocationScope scope;
  for (int n = 0; n < 1200; ++n) {
    if (n == 700) {
      MultiWavePhase::reset(block, 0.9, 0.2);
      history.reset();
    }
    if (n == 900) SyncFilterLaw::copy_checkpoint(twin, block);
    MultiWaveBlock& b = n >= 900 ? twin : block;
    const WaveControls c = moving_controls(n);
    // The reference below uses the step this call returns, so the integrals are tested here and
    // not the phase law.
    const MultiWaveSample m = MultiWaveAdapter::render_wave(b, c, moving_drive(n));
    const double kept_width = std::min(0.95, std::max(0.05, c.pulse_width));
    const double kept_offset = sync_phase_law::wrap(c.phase_offset);
    for (std::uint8_t w = 0; w < 4; ++w) {
      const double expected = sync_wave_law::tent_sample(history, kept_width, kept_offset, m.step, w);
      ASSERT_EQ(std::bit_cast<std::uint64_t>(m.filtered[w]), std::bit_cast<std::uint64_t>(expected))
          << int(w) << " at " << n;
      ASSERT_EQ(std::bit_cast<std::uint64_t>(m.naive[w]),
                std::bit_cast<std::uint64_t>(sync_wave_law::value_at(kept_width, kept_offset, m.step, w)))
          << int(w) << " at " << n;
    }
    // Replaced only after all four waveforms have used it, since they share one previous step.
    history = SyncHistory{m.step, kept_width, kept_offset};
  }
  EXPECT_EQ(scope.allocations(), 0u);
}

TEST(SyncWaveBlock, ResetsKeepTheLawAndTwinsMustShareIt) {
  SyncWaveBlock cubic = SyncWaveBlock::make(48000.0f, SyncFilterKind::Cubic, 0, 0.0, 0.0);
  // Primes the filter, so that the reset has something to clear.
  SyncAdapter::render_wave(cubic, {}, {2, 0.0, 500.0, 700.0});
  OscillatorPhase::reset(cubic, kNaN, 1.25);
  ASSERT_TRUE(std::holds_alternative<SyncCubicFilter<1>>(cubic.filter));
  EXPECT_EQ(std::get<SyncCubicFilter<1>>(cubic.filter).primed, 0);
  // A NaN phase becomes 0, and 1.25 wraps to 0.25. Positions are stored as cycles x sample rate,
  // here 12000.
  EXPECT_EQ(cubic.pair.leading.position_hi, 0.0);
  EXPECT_EQ(cubic.pair.following.position_hi, 0.25 * 48000.0);
  SyncWaveBlock tent = SyncWaveBlock::make(48000.0f, SyncFilterKind::Triangle, 0, 0.0, 0.0);
  SyncAdapter::render_wave(tent, {}, {});
  OscillatorPhase::reset(tent, 0.0, 0.0);
  EXPECT_EQ(std::get<SyncTentFilter<1>>(tent.filter).primed, 0);

  // The twin shares only the filter law; its rate, waveform and phases differ, and the copy
  // replaces them.
  SyncWaveBlock twin = SyncWaveBlock::make(44100.0f, SyncFilterKind::Cubic, 3, 0.5, 0.5);
  sync_filter::copy_checkpoint_state(twin, cubic);
  EXPECT_EQ(twin.pair, cubic.pair);
  EXPECT_EQ(twin.waveform, 0);
  // The two filters are different alternatives of the variant, so the copy ends the process.
  // EXPECT_DEATH runs it in a child process and matches the message there.
  EXPECT_DEATH(sync_filter::copy_checkpoint_state(tent, cubic),
               "internal error: entered unreachable code: checkpoint construction law");
}

}  // namespace
}  // namespace qz::synth
