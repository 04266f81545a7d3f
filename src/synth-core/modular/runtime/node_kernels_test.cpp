// Worked numbers of the dispatch's own kernels, its output limit, and the
// utility, slew and key tuning kernels.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/cpu/cpu.hpp"
#include "synth-core/modular/runtime/control_sanitisers.hpp"
#include "synth-core/modular/runtime/filter_node.hpp"
#include "synth-core/modular/runtime/node_dispatch.hpp"
#include "synth-core/modular/runtime/tuning.hpp"
#include "synth-core/modular/runtime/utility_node.hpp"

namespace qz::synth {
namespace {

constexpr float kNaN32 = std::numeric_limits<float>::quiet_NaN();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

template <class K>
NodeStorageRow row_of(NodeFamily family, K kernel, std::vector<float> c, std::vector<double> c64 = {}) {
  NodeStorageRow row;
  row.state.family = family;
  row.state.kernel = std::move(kernel);
  row.parameters.values32 = std::move(c);
  row.parameters.values64 = std::move(c64);
  return row;
}

std::vector<float> render(NodeStorageRow& row, std::vector<float> in, std::size_t outputs) {
  std::vector<float> out(outputs, 123.0f);
  EXPECT_FALSE(runtime::render_node(row, in, false, {}, false, 48000.0f, out, nullptr).failed);
  return out;
}

UtilityNode utility(NodeKind kind, std::span<const float> c = {}) { return UtilityNode::make(kind, c); }

TEST(NodeDispatchLimits, OutputsAreFiniteAndBounded) {
  const struct {
    float value;
    float expected;
  } cases[] = {{2500000.0f, 1000000.0f},
               {-2500000.0f, -1000000.0f},
               {kNaN32, 0.0f},
               {std::numeric_limits<float>::infinity(), 0.0f},
               {12.5f, 12.5f}};
  const NodeKind constant = NodeKind::plain(NodeKindCode::constant);
  for (const auto& c : cases) {
    NodeStorageRow row = row_of(NodeFamily::stateless, utility(constant), {c.value});
    EXPECT_EQ(render(row, {}, 1)[0], c.expected) << c.value;
    // The binary64 entry limits again, in binary64.
    NodeStorageRow wide = row_of(NodeFamily::stateless, utility(constant), {c.value}, {c.value});
    std::vector<double> out(1);
    EXPECT_FALSE(wide_dispatch::render_node(wide, {}, false, {}, false, 48000.0f, out, {}, {}, nullptr, true).failed);
    EXPECT_EQ(out[0], static_cast<double>(c.expected)) << c.value;
  }
}

TEST(NodeDispatchFrontEnds, OscillatorPulseWidthIsClampedAndNaNIsCentred) {
  const std::vector<float> c = {1.0f, 0.0f, 0.0f, 1.0f, 0.7f, 0.0f, 0.0f};
  const struct {
    float pulse_input;
    float expected;
  } cases[] = {{0.5f, 0.95f}, {kNaN32, 0.5f}, {-1.0f, 0.05f}, {-0.3f, 0.4f}};
  for (const auto& k : cases) {
    OscillatorNodeState s;
    s.oscillator = Oscillator::make(48000.0f, 2);
    NodeStorageRow row = row_of(NodeFamily::oscillator, s, c);
    render(row, {220.0f, 0.0f, 0.0f, k.pulse_input}, 1);
    EXPECT_FLOAT_EQ(std::get<OscillatorNodeState>(row.state.kernel).oscillator.pulse_width, k.expected);
  }
}

TEST(NodeDispatchFrontEnds, LfoRateIsSanitisedBeforeTheStep) {
  const struct {
    float rate;
    float increment;
  } cases[] = {{kNaN32, 1.0f / 48000.0f}, {100.0f, 40.0f / 48000.0f}, {-3.0f, 0.0f}};
  for (const auto& k : cases) {
    NodeStorageRow row = row_of(NodeFamily::lfo, LfoNodeState{2, 48000.0f, 0.25f, 0.0f, 0}, {k.rate, 2.0f, 0.5f});
    // sin(2 pi x 0.25) x depth + offset.
    EXPECT_FLOAT_EQ(render(row, {}, 1)[0], 2.5f);
    EXPECT_EQ(std::get<LfoNodeState>(row.state.kernel).increment, k.increment);
  }
  LfoNodeState triangle{2, 48000.0f, 0.9f, 0.2f, 1};
  EXPECT_FLOAT_EQ(Lfo::step(triangle), 1.0f - 4.0f * 0.4f);
  EXPECT_FLOAT_EQ(triangle.phase, 0.9f + 0.2f - 1.0f);
}

TEST(NodeDispatchFrontEnds, LfoNodeSanitisesRateAndSampleRate) {
  EXPECT_EQ(LfoNode::make(kNaN32, 0, 4.0f, false).sample_rate, 8000.0f);
  EXPECT_EQ(LfoNode::make(4000.0f, 0, 4.0f, false).increment, 4.0f / 8000.0f);
  EXPECT_EQ(LfoNode::make(96000.0f, 1, kNaN32, false).increment, 1.0f / 96000.0f);
  EXPECT_EQ(LfoNode::make(96000.0f, 1, 100.0f, false).increment, 40.0f / 96000.0f);
  LfoNodeState twin;
  LfoNode::copy_checkpoint(twin, LfoNodeState{2, 48000.0f, 0.3f, 0.01f, 1});
  EXPECT_EQ(twin, (LfoNodeState{2, 48000.0f, 0.3f, 0.01f, 1}));
  LfoNodeState accurate_twin = LfoNode::make(48000.0f, 1, 2.0f, true);
  EXPECT_DEATH(LfoNode::copy_checkpoint(accurate_twin, twin), "checkpoint LFO phase law");
}

// The accurate form counts whole Hz per sample in an accumulator one sample
// rate long, so its cycles close exactly where the binary32 phase drifts;
// its rate is sanitised like the binary32 one.
TEST(NodeDispatchFrontEnds, AccurateLfoKeepsItsPhaseExact) {
  const LfoNodeState built = LfoNode::make(kNaN32, 1, 100.0f, true);
  EXPECT_EQ(built.form, LfoNodeState::kAccurate);
  EXPECT_EQ(built.accurate.accumulator.cycle_length, 8000.0);
  EXPECT_EQ(built.accurate.rate, 40.0f);
  EXPECT_EQ(built.accurate.shape, 1);
  EXPECT_EQ(LfoNode::make(48000.0f, 0, kNaN32, true).accurate.rate, 1.0f);

  // 3 Hz at 48 kHz: a triangle at -1 at each cycle's start, +1 halfway.
  NodeStorageRow row = row_of(NodeFamily::lfo, LfoNode::make(48000.0f, 1, 3.0f, true), {3.0f, 1.0f, 0.0f});
  NodeStorageRow narrow = row_of(NodeFamily::lfo, LfoNode::make(48000.0f, 1, 3.0f, false), {3.0f, 1.0f, 0.0f});
  float drift = 0.0f;
  for (int cycle = 0; cycle < 100; ++cycle) {
    for (int n = 0; n < 16000; ++n) {
      const float v = render(row, {}, 1)[0];
      const float w = render(narrow, {}, 1)[0];
      if (n == 0) {
        ASSERT_EQ(v, -1.0f) << cycle;
        drift = std::max(drift, std::abs(w + 1.0f));
      }
      if (n == 8000) {
        ASSERT_EQ(v, 1.0f) << cycle;
      }
    }
  }
  EXPECT_GT(drift, 0.0f);  // what the accurate form is for
  // A rate of 0 holds the phase; restart returns it to 0.
  for (int n = 0; n < 4000; ++n) render(row, {}, 1);
  std::vector<float> hold = {0.0f, 1.0f, 0.0f};
  NodeStorageRow still = row_of(NodeFamily::lfo, std::get<LfoNodeState>(row.state.kernel), hold);
  EXPECT_EQ(render(still, {}, 1)[0], render(still, {}, 1)[0]);
  Lfo::restart(std::get<LfoNodeState>(still.state.kernel));
  EXPECT_EQ(render(still, {}, 1)[0], -1.0f);
}

TEST(NodeDispatchFrontEnds, WhiteNoiseStepsItsWord) {
  NodeStorageRow row = row_of(NodeFamily::noise, WhiteNoiseState{1}, {0.5f});
  EXPECT_EQ(render(row, {}, 1)[0], static_cast<float>(-0.9998741149902344 * 0.5));
  EXPECT_EQ(std::get<WhiteNoiseState>(row.state.kernel).word, 270369u);
}

TEST(NodeDispatchFrontEnds, SampleHoldTakesOnRisingGatesOnly) {
  NodeStorageRow row = row_of(NodeFamily::sample_hold, SampleHoldState{}, {});
  EXPECT_EQ(render(row, {3.0f, 1.0f}, 1)[0], 3.0f);
  EXPECT_EQ(render(row, {4.0f, 1.0f}, 1)[0], 3.0f);    // still held high
  EXPECT_EQ(render(row, {5.0f, kNaN32}, 1)[0], 3.0f);  // a NaN gate is low
  EXPECT_FALSE(std::get<SampleHoldState>(row.state.kernel).previous_gate);
  EXPECT_EQ(render(row, {6.0f, 0.5f}, 1)[0], 6.0f);
}

TEST(NodeDispatchFrontEnds, UnitDelayWritesZeros) {
  NodeStorageRow row = row_of(NodeFamily::unit_delay, UnitDelayState{7.0f}, {});
  EXPECT_EQ(render(row, {5.0f}, 1), std::vector<float>{0.0f});
  EXPECT_EQ(std::get<UnitDelayState>(row.state.kernel).delayed, 7.0f);
}

TEST(NodeDispatchWide, SlewAndUtilityNeverNarrowWithEitherControlWidth) {
  // Empty scratch spans: the binary32 route would stop on its span check.
  for (const bool wide_controls : {false, true}) {
    const std::vector<float> c = {1.0f, 1.0f, 0.0f, 0.0f};
    std::vector<double> c64;
    if (wide_controls) c64 = {0.1, 0.2, 0.3, 0.4};
    NodeStorageRow mixer = row_of(NodeFamily::stateless, utility(NodeKind::plain(NodeKindCode::mixer)), c, c64);
    std::vector<double> in = {1.0, 2.0, 3.0, 4.0};
    std::vector<double> out(1);
    wide_dispatch::render_node(mixer, in, false, {}, false, 48000.0f, out, {}, {}, nullptr, false);
    EXPECT_EQ(out[0], wide_controls ? ((1.0 * 0.1 + 2.0 * 0.2) + 3.0 * 0.3) + 4.0 * 0.4 : 3.0);

    const std::vector<float> sc = {1000.0f, 1000.0f, 0.0f, 0.0f, 1.0f, 0.0f};
    std::vector<double> sc64;
    if (wide_controls) sc64 = {1000.0, 1000.0, 0.0, 0.0, 1.0, 0.0};
    NodeStorageRow slew = row_of(NodeFamily::slew, SlewAdapter::make(48000.0f, 0, sc), sc, sc64);
    std::vector<double> slew_in = {1.0, 0.0, 1.0, 0.0, 0.0, 0.0};
    std::vector<double> slew_out(5);
    wide_dispatch::render_node(slew, slew_in, false, {}, false, 48000.0f, slew_out, {}, {}, nullptr, false);
    EXPECT_EQ(slew_out[1], 1.0);  // bypass: the value is the target
  }
}

TEST(NodeDispatchWide, OtherFamiliesRenderInBinary32BetweenRoundings) {
  NodeStorageRow row = row_of(NodeFamily::sample_hold, SampleHoldState{}, {});
  std::vector<double> in = {0.1, 1.0};
  std::vector<double> out(1);
  std::vector<float> scratch_in(2), scratch_out(1);
  for (const bool checked : {true, false}) {
    row.state.kernel = SampleHoldState{};
    wide_dispatch::render_node(row, in, false, {}, false, 48000.0f, out, scratch_in, scratch_out, nullptr, checked);
    EXPECT_EQ(out[0], static_cast<double>(0.1f));
  }
}

// The native oscillator: numerics 2 and 3 differ only in the rounding of
// the sample before the level; the pulse width is held to the binary32
// bounds widened (0.949999988079071 above).
TEST(NodeDispatchWide, NativeOscillatorNumericsAndPulseWidth) {
  const std::vector<float> c32 = {1.0f, 0.0f, 0.0f, 0.5f, 0.5f, 0.0f, 0.0f};
  const std::vector<double> c64 = {1.0, 0.0, 0.0, 0.5, 0.5, 0.0, 0.0};
  const auto oscillator = [](OscillatorNumerics numerics, std::uint8_t waveform) {
    OscillatorNodeState s;
    s.numerics = numerics;
    s.phase = PhaseState::make(48000.0f, waveform, 0.1f);
    return s;
  };
  std::vector<double> samples[2];
  for (const OscillatorNumerics numerics : {OscillatorNumerics::wide_narrow, OscillatorNumerics::wide}) {
    NodeStorageRow row = row_of(NodeFamily::oscillator, oscillator(numerics, 0), c32, c64);
    std::vector<double>& got = samples[numerics == OscillatorNumerics::wide ? 1 : 0];
    for (int i = 0; i < 64; ++i) {
      std::vector<double> out(1);
      // No scratch: a native node never takes the binary32 route.
      wide_dispatch::render_node(row, std::vector<double>{261.6, 0.0, 0.0, 0.0}, false, {}, false, 48000.0f, out, {},
                                 {}, nullptr, false);
      got.push_back(out[0]);
    }
  }
  for (std::size_t i = 0; i < samples[0].size(); ++i) {
    EXPECT_EQ(samples[0][i], static_cast<double>(static_cast<float>(samples[1][i] / 0.5)) * 0.5) << i;
  }
  NodeStorageRow pulse = row_of(NodeFamily::oscillator, oscillator(OscillatorNumerics::wide, 2), c32, c64);
  std::vector<double> out(1);
  wide_dispatch::render_node(pulse, std::vector<double>{261.6, 0.0, 0.0, 0.7}, false, {}, false, 48000.0f, out, {}, {},
                             nullptr, false);
  EXPECT_EQ(std::get<OscillatorNodeState>(pulse.state.kernel).phase.pulse_width, 0.949999988079071);
}

// The band-limited binary64 waveforms at phases away from their edges.
TEST(PhaseStateRender, WaveformsAwayFromTheirEdges) {
  const struct {
    std::uint8_t waveform;
    double phase;
    double expected;
  } cases[] = {{0, 0.25, 1.0}, {0, 0.75, -1.0}, {0, 0.5, 0.0},  {1, 0.25, -0.5},
               {1, 0.75, 0.5}, {2, 0.25, 1.0},  {2, 0.75, -1.0}};
  for (const auto& c : cases) {
    PhaseState s = PhaseState::make(48000.0f, c.waveform, 0.0f);
    s.set_phase_wide(c.phase);
    s.set_frequency_wide(480.0);
    EXPECT_NEAR(s.render_sample(), c.expected, 1e-12) << int(c.waveform) << " at " << c.phase;
    EXPECT_NEAR(s.accumulator.phase(), c.phase + 0.01, 1e-12);  // one sample of 480 Hz at 48 kHz
  }
}

// The precise filters follow the binary32 ones, without their roundings.
TEST(PreciseFilters, FollowTheBinary32FiltersClosely) {
  const std::vector<float> svf_c = {900.0f, 2.0f, 0.5f, 1.0f, 0.5f, 0.25f, 3.0f, -2.0f};
  const std::vector<float> ladder_c = {700.0f, 0.6f, 0.5f, 6.0f, 0.8f, 0.3f, 18.0f, -3.0f};
  const std::vector<double> svf_c64(svf_c.begin(), svf_c.end());
  const std::vector<double> ladder_c64(ladder_c.begin(), ladder_c.end());
  StateVariableNode svf = StateVariableNode::make(48000.0f);
  PreciseSvfNode precise_svf = PreciseSvfNode::make(48000.0f);
  LadderNode ladder = LadderNode::make(48000.0f, 0);
  PreciseLadderNode precise_ladder = PreciseLadderNode::make(48000.0f, 0);
  PerformanceContext32 context32{};
  PerformanceContext64 context64{};
  context32.values[1] = 72.0f;
  context64.values[1] = 72.0;
  double worst_svf = 0, worst_ladder = 0, level = 0;
  for (int i = 0; i < 2000; ++i) {
    const float x = std::sin(0.05f * static_cast<float>(i)) + (i % 97 == 0 ? 1.0f : 0.0f);
    const std::vector<float> in = {x, 1.0f, 0.1f, 0.5f};
    const std::vector<double> in64(in.begin(), in.end());
    std::vector<float> out32(7), ladder32(8);
    std::vector<double> out64(7), ladder64(8);
    StateVariableNode::process(svf, in, svf_c, context32, out32);
    PreciseSvfNode::process(precise_svf, svf_c64, in64, context64, out64);
    LadderNode::process(ladder, in, ladder_c, context32, ladder32);
    PreciseLadderNode::process(precise_ladder, ladder_c64, in64, context64, ladder64);
    for (std::size_t k = 0; k < 7; ++k) worst_svf = std::max(worst_svf, std::abs(out64[k] - out32[k]));
    for (std::size_t k = 0; k < 8; ++k) worst_ladder = std::max(worst_ladder, std::abs(ladder64[k] - ladder32[k]));
    level = std::max(level, std::abs(out64[1]));
  }
  EXPECT_GT(level, 0.1);
  EXPECT_LT(worst_svf, 1e-4);
  EXPECT_LT(worst_ladder, 1e-4);
}

// A group step of precise ladder nodes leaves each node and its outputs as
// its own step does, with every output wired or only the first few (a full
// chunk of four lanes, then a chunk of one).
TEST(PreciseFilters, LadderGroupStepsGiveEachNodesOwnOutputs) {
  const std::size_t widths[] = {8, 3, 8, 0, 1};
  constexpr std::size_t kLanes = std::size(widths);
  std::vector<PreciseLadderNode> grouped, alone;
  std::vector<std::vector<double>> controls, inputs, outs;
  std::vector<PerformanceContext64> contexts(kLanes);
  for (std::size_t j = 0; j < kLanes; ++j) {
    grouped.push_back(PreciseLadderNode::make(48000.0f, static_cast<std::uint8_t>(j % 3)));
    alone.push_back(grouped.back());
    const double v = static_cast<double>(j);
    controls.push_back({300.0 + 200.0 * v, 0.9, 0.5, 6.0 + v, 0.8, 0.5, 9.0 + 3.0 * v, -3.0 - v});
    inputs.push_back(std::vector<double>(4));
    outs.push_back(std::vector<double>(widths[j], kNaN));
    contexts[j].values[1] = 48.0 + 5.0 * v;
  }
  for (int n = 0; n < 400; ++n) {
    std::vector<PreciseLadderNode::Lane> lanes;
    for (std::size_t j = 0; j < kLanes; ++j) {
      const double t = static_cast<double>(n) * (0.03 + 0.01 * static_cast<double>(j));
      inputs[j] = {std::sin(t) + (n % 61 == 0 ? 2.0 : 0.0), 12.0 * std::sin(0.1 * t), 0.05, 0.1};
      lanes.push_back({&grouped[j], controls[j], inputs[j], &contexts[j], outs[j]});
    }
    PreciseLadderNode::process_group(lanes);
    for (std::size_t j = 0; j < kLanes; ++j) {
      std::vector<double> want(8);
      PreciseLadderNode::process(alone[j], controls[j], inputs[j], contexts[j], want);
      for (std::size_t k = 0; k < widths[j]; ++k) {
        ASSERT_EQ(std::bit_cast<std::uint64_t>(outs[j][k]), std::bit_cast<std::uint64_t>(want[k]))
            << "sample " << n << " lane " << j << " output " << k;
      }
      ASSERT_EQ(grouped[j].ladder.states(), alone[j].ladder.states()) << n << " " << j;
    }
  }
}

// The binary32 ladder nodes' group step, as the precise one above: each
// node and its eight outputs as its own step leaves them, bit for bit. The
// lanes' output tap slopes differ (one of them NaN) in some stretches and
// are one slope in others, so that a slope's blend shared by the lanes
// whose slope has its bits is shown to be that lane's own. The lanes'
// cutoffs move together, one at a time or not at all, so that the group's
// key tracking and retuning take every lane, one or none.
TEST(LadderNodes, GroupStepsGiveEachNodesOwnOutputs) {
  // Six lanes solve together, eleven as eight and three.
  for (const std::size_t lane_count : {std::size_t{6}, std::size_t{11}}) {
    SCOPED_TRACE(std::to_string(lane_count) + " lanes");
    std::vector<LadderNode> grouped, alone;
    std::vector<std::vector<float>> controls, inputs, outs;
    std::vector<PerformanceContext32> contexts(lane_count);
    for (std::size_t j = 0; j < lane_count; ++j) {
      grouped.push_back(LadderNode::make(48000.0f, static_cast<std::uint8_t>(j % 3)));
      alone.push_back(grouped.back());
      const float v = static_cast<float>(j);
      controls.push_back({300.0f + 200.0f * v, 0.9f, 0.5f, 6.0f + v, 0.8f, 0.5f, 24.0f, -3.0f - v});
      inputs.push_back(std::vector<float>(4));
      outs.push_back(std::vector<float>(8, kNaN32));
      contexts[j].values[1] = 48.0f + 5.0f * v;
    }
    for (int n = 0; n < 600; ++n) {
      std::vector<LadderNode::Lane> lanes;
      for (std::size_t j = 0; j < lane_count; ++j) {
        const float v = static_cast<float>(j);
        // Stretches of one slope for every lane, of a slope each, of a slope
        // that moves every sample.
        switch ((n / 100) % 3) {
          case 0: controls[j][6] = 24.0f; break;
          case 1: controls[j][6] = j == 3 ? kNaN32 : 6.0f + 3.5f * v; break;
          default: controls[j][6] = 6.0f + static_cast<float>(n % 19) + (j % 2 == 0 ? 0.0f : 0.25f); break;
        }
        const float t = static_cast<float>(n) * (0.03f + 0.01f * v);
        // The key tracking moves every lane's cutoff in some stretches, one
        // lane's at a time in others and none in others still, where the
        // requests repeat.
        const int tracking = (n / 50) % 4;
        const bool retunes = tracking < 2 || (tracking == 2 && j == static_cast<std::size_t>(n) % lane_count);
        const float held = inputs[j][1];
        inputs[j] = {std::sin(t) + (n % 61 == 0 ? 2.0f : 0.0f), retunes ? 12.0f * std::sin(0.1f * t) : held, 0.05f,
                     0.1f};
        lanes.push_back({&grouped[j], inputs[j], controls[j], &contexts[j], outs[j]});
      }
      LadderNode::process_group(lanes);
      for (std::size_t j = 0; j < lane_count; ++j) {
        std::vector<float> want(8);
        LadderNode::process(alone[j], inputs[j], controls[j], contexts[j], want);
        for (std::size_t k = 0; k < 8; ++k) {
          ASSERT_EQ(std::bit_cast<std::uint32_t>(outs[j][k]), std::bit_cast<std::uint32_t>(want[k]))
              << "sample " << n << " lane " << j << " output " << k;
        }
        ASSERT_EQ(grouped[j].ladder.states(), alone[j].ladder.states()) << n << " " << j;
      }
    }
  }
}

// The ladder nodes' run step against their group step epoch by epoch: each
// node's outputs and filter, bit for bit. The lanes' runs end at different
// epochs (one after a single epoch, others past a run's sixteen), one lane
// in some cases has no saturation (its filter stepped alone), and in the
// middle of the runs one lane's resonance input, every lane's key tracking
// and one lane's note change while the others' requests repeat.
TEST(LadderNodes, RunStepsGiveEachEpochsGroupStep) {
  struct Case {
    std::vector<std::size_t> epochs;
    std::size_t unsaturated;  // a lane index, or past the lanes for none
  };
  const Case cases[] = {
      {{40, 17, 40, 1, 33, 40, 40, 25}, 9},
      {{40, 17, 40, 1, 33, 40, 40, 25}, 2},
      {{23, 23, 9}, 9},
      {{5, 37}, 0},
      {{30}, 9},
  };
  constexpr std::size_t kStride = 5;
  constexpr std::size_t kWidth = 10;
  for (const Case& test : cases) {
    const std::size_t lane_count = test.epochs.size();
    SCOPED_TRACE(std::to_string(lane_count) + " lanes, unsaturated " + std::to_string(test.unsaturated));
    std::vector<LadderNode> run_nodes, epoch_nodes;
    std::vector<std::vector<float>> controls, inputs, run_outs, epoch_outs;
    std::vector<std::vector<PerformanceContext32>> contexts(lane_count);
    for (std::size_t j = 0; j < lane_count; ++j) {
      run_nodes.push_back(LadderNode::make(48000.0f, static_cast<std::uint8_t>(j % 3)));
      epoch_nodes.push_back(run_nodes.back());
      const float v = static_cast<float>(j);
      // Slopes of each lane's own, between the taps' and on them, and gains
      // of each lane's own.
      const float slope = j % 4 == 0 ? 18.0f : 6.0f + 2.75f * v;
      controls.push_back({400.0f + 150.0f * v, j == 5 ? -0.0f : 0.8f, 0.5f, 4.0f + v,
                          j == test.unsaturated ? 0.0f : 0.9f, 0.4f, slope, -2.0f - 1.5f * v});
      const std::size_t epochs = test.epochs[j];
      inputs.push_back(std::vector<float>(epochs * kStride));
      contexts[j].resize(epochs);
      for (std::size_t e = 0; e < epochs; ++e) {
        const float t = static_cast<float>(e) * (0.2f + 0.03f * v);
        float* in = inputs[j].data() + e * kStride;
        in[0] = std::sin(t) + (e == 7 ? 3.0f : 0.0f);
        in[1] = e >= 20 && e < 24 ? 0.5f * static_cast<float>(e) : 1.0f;  // every lane's tracking moves
        in[2] = j == 1 && e >= 10 ? 0.3f : 0.05f;                         // one lane's resonance moves
        in[3] = 0.1f;
        in[4] = kNaN32;                                                    // not a port the node reads
        contexts[j][e].values[1] = j == 0 && e >= 12 ? 55.0f : 48.0f + v;  // one lane's note moves
        // One lane's resonance holds a NaN, another's goes -0 and +0 (equal
        // values, other bits) in stretches.
        if (j == 4 && e >= 26 && e < 29) in[2] = kNaN32;
        if (j == 5 && e >= 14 && e < 30) in[2] = e < 18 || (e >= 22 && e < 26) ? -0.0f : 0.0f;
      }
      run_outs.push_back(std::vector<float>(epochs * kWidth, kNaN32));
      epoch_outs.push_back(std::vector<float>(epochs * kWidth, kNaN32));
    }
    // Two runs of the same lanes after one another: the second starts from
    // the filters the first leaves.
    for (int pass = 0; pass < 2; ++pass) {
      // The second run opens on lane 2's held request but for its
      // compensation: only the last value of the request differs.
      if (pass == 1 && lane_count > 2) controls[2][5] = 0.45f;
      std::vector<LadderNode::RunLane> run_lanes;
      for (std::size_t j = 0; j < lane_count; ++j) {
        run_lanes.push_back(
            {&run_nodes[j], inputs[j], kStride, controls[j], contexts[j], run_outs[j], kWidth, 8, test.epochs[j]});
      }
      LadderNode::process_run(run_lanes);
      const std::size_t most = *std::max_element(test.epochs.begin(), test.epochs.end());
      for (std::size_t e = 0; e < most; ++e) {
        std::vector<LadderNode::Lane> lanes;
        for (std::size_t j = 0; j < lane_count; ++j) {
          if (e >= test.epochs[j]) continue;
          lanes.push_back({&epoch_nodes[j], std::span<const float>(inputs[j]).subspan(e * kStride, kStride),
                           controls[j], &contexts[j][e], std::span<float>(epoch_outs[j]).subspan(e * kWidth, 8)});
        }
        LadderNode::process_group(lanes);
      }
      for (std::size_t j = 0; j < lane_count; ++j) {
        for (std::size_t k = 0; k < run_outs[j].size(); ++k) {
          ASSERT_EQ(std::bit_cast<std::uint32_t>(run_outs[j][k]), std::bit_cast<std::uint32_t>(epoch_outs[j][k]))
              << "pass " << pass << " lane " << j << " epoch " << k / kWidth << " output " << k % kWidth;
        }
        const filter::LadderFilter& a = run_nodes[j].ladder;
        const filter::LadderFilter& b = epoch_nodes[j].ladder;
        ASSERT_EQ(a.states(), b.states()) << j;
        ASSERT_EQ(a.stage_outputs(), b.stage_outputs()) << j;
        ASSERT_EQ(a.g(), b.g()) << j;
        ASSERT_EQ(a.k(), b.k()) << j;
        ASSERT_EQ(a.input_gain(), b.input_gain()) << j;
        ASSERT_EQ(a.last_residual(), b.last_residual()) << j;
        ASSERT_EQ(a.last_iterations(), b.last_iterations()) << j;
        ASSERT_EQ(a.non_convergence_count(), b.non_convergence_count()) << j;
        ASSERT_EQ(a.guard_count(), b.guard_count()) << j;
        ASSERT_EQ(run_nodes[j].last_request, epoch_nodes[j].last_request) << j;
        // The requests each filter holds, by their bits (-0 is not +0).
        const auto held_bits = [](const filter::LadderFilter& f) {
          const auto& p = std::get<filter::LadderParameters<float>>(f.parameters());
          return std::array{std::bit_cast<std::uint32_t>(p.cutoff), std::bit_cast<std::uint32_t>(p.resonance),
                            std::bit_cast<std::uint32_t>(p.drive), std::bit_cast<std::uint32_t>(p.saturation),
                            std::bit_cast<std::uint32_t>(p.compensation)};
        };
        ASSERT_EQ(held_bits(a), held_bits(b)) << j;
        ASSERT_EQ(run_nodes[j].tracking, epoch_nodes[j].tracking) << j;
        ASSERT_EQ(run_nodes[j].output_gain, epoch_nodes[j].output_gain) << j;
      }
    }
  }
}

// A ladder node asks its filter again only for a request with other bits:
// through stretches of repeated requests, a drive of -0 then +0 (equal
// values, other bits) and a NaN resonance, each node's filter and outputs
// stay those of a filter asked every sample, bit for bit.
template <class T, class Node, class Context>
void check_node_matches_a_filter_asked_every_sample() {
  constexpr T nan = std::numeric_limits<T>::quiet_NaN();
  struct Request {
    T cutoff, resonance, drive, saturation;
  };
  const Request requests[] = {{700, T(0.6), 6, T(0.8)}, {700, T(0.6), 6, T(0.8)}, {2400, T(1.1), 0, 1},
                              {2400, T(1.1), -T(0), 1}, {2400, T(1.1), T(0), 1},  {2400, nan, T(0), 1},
                              {2400, T(0.2), T(0), 1},  {300, T(0.9), 24, 0},     {300, T(0.9), 24, T(0.4)}};
  Node node = Node::make(48000.0f, 0);
  filter::LadderFilter want = filter::LadderFilter::new_f32(48000.0f);
  Context context{};
  context.values[1] = T(60);
  const auto bits = [](const auto& values) {
    std::vector<std::uint64_t> b;
    for (const double v : values) b.push_back(std::bit_cast<std::uint64_t>(v));
    return b;
  };
  for (int n = 0; n < 900; ++n) {
    const Request& r = requests[static_cast<std::size_t>(n / 100)];
    // No key tracking and no pitch input, so the cutoff asked for is c[0];
    // resonance and drive -0 plus their inputs, which are the inputs' bits.
    const std::vector<T> c = {r.cutoff, -T(0), 0, -T(0), r.saturation, T(0.3), 24, 0};
    const std::vector<T> in = {T(0.8) * std::sin(T(0.07) * T(n)), 0, r.resonance, r.drive};
    std::vector<T> out(8);
    if constexpr (std::is_same_v<Node, LadderNode>) {
      LadderNode::process(node, in, c, context, out);
    } else {
      PreciseLadderNode::process(node, c, in, context, out);
    }
    want.set_params_as<T>(c[0], c[1] + in[2], c[3] + in[3], c[4], c[5]);
    const filter::LadderOutputs<T> taps = want.step_taps_as<T>(in[0]);
    const std::vector<T> outputs = {taps.lp1, taps.lp2, taps.lp3, taps.lp4, taps.hp4, taps.bp2, taps.bp4};
    for (std::size_t k = 0; k < outputs.size(); ++k) {
      ASSERT_EQ(std::bit_cast<std::uint64_t>(static_cast<double>(out[k + 1])),
                std::bit_cast<std::uint64_t>(static_cast<double>(outputs[k])))
          << "sample " << n << " output " << k + 1;
    }
    ASSERT_EQ(bits(node.ladder.states()), bits(want.states())) << n;
    ASSERT_EQ(bits(node.ladder.stage_outputs()), bits(want.stage_outputs())) << n;
    ASSERT_EQ(bits(std::array{node.ladder.g(), node.ladder.k(), node.ladder.input_gain()}),
              bits(std::array{want.g(), want.k(), want.input_gain()}))
        << n;
    const auto& kept = std::get<filter::LadderParameters<T>>(node.ladder.parameters());
    const auto& asked = std::get<filter::LadderParameters<T>>(want.parameters());
    ASSERT_EQ(
        bits(std::array<double, 5>{kept.cutoff, kept.resonance, kept.drive, kept.saturation, kept.compensation}),
        bits(std::array<double, 5>{asked.cutoff, asked.resonance, asked.drive, asked.saturation, asked.compensation}))
        << n;
  }
}

TEST(LadderNodes, RepeatedRequestsLeaveTheFilterAsAskingEverySample) {
  check_node_matches_a_filter_asked_every_sample<float, LadderNode, PerformanceContext32>();
  check_node_matches_a_filter_asked_every_sample<double, PreciseLadderNode, PerformanceContext64>();
}

TEST(KeyTuning, WorkedNumbersInBothWidths) {
  const struct {
    float ratio, transpose, fine, note, transpose_in, fm;
    double expected;
  } cases[] = {
      {1, 12, 0, 220, 0, 0, 440},    {1, 0, 1200, 220, 0, 0, 440}, {1, 300, 0, 1, 0, 0, 65536},
      {1, 0, 0, 220, 0, -500, -280}, {2, -12, 0, 220, 12, 0, 440},
  };
  for (const auto& k : cases) {
    const std::vector<float> c = {k.ratio, k.transpose, k.fine};
    const std::vector<float> in = {k.note, k.transpose_in, k.fm};
    const std::vector<double> in64(in.begin(), in.end());
    const std::vector<double> c64(c.begin(), c.end());
    TuningCache narrow_cache;
    EXPECT_FLOAT_EQ(tuning::key_frequency(narrow_cache, in, c), static_cast<float>(k.expected));
    WideTuningCache a, b, d;
    EXPECT_DOUBLE_EQ(Binary64Tuning::frequency(a, in, c), k.expected);
    EXPECT_DOUBLE_EQ(Binary64Tuning::frequency_wide_inputs(b, in64, c), k.expected);
    EXPECT_DOUBLE_EQ(Binary64Tuning::frequency_wide(d, in64, c64), k.expected);
  }
  // The ratio is reused while the offset stays the same bits.
  TuningCache cache;
  const std::vector<float> c = {1, 12, 0};
  tuning::key_frequency(cache, std::vector<float>{220, 0, 0}, c);
  cache.ratio = 3.0f;
  EXPECT_EQ(tuning::key_frequency(cache, std::vector<float>{220, 0, 0}, c), 660.0f);
  TuningCache nan_cache;
  EXPECT_TRUE(std::isnan(tuning::key_frequency(nan_cache, std::vector<float>{220, kNaN32, 0}, c)));
}

// The binary64 run forms over epochs whose offset now moves, now holds
// (the cached ratio reused), goes NaN or past the clamp, with linear FM,
// inputs among other ports: each member gives every epoch the epoch form's
// bits and leaves the cache as the epoch form does, in both control widths.
TEST(KeyTuning, RunFormsGiveTheEpochFormsBits) {
  constexpr std::size_t kStride = 5, kEpochs = 40;
  const double odd[] = {kNaN, 1.0e9, -250.0, 0.0};
  std::vector<double> inputs(kEpochs * kStride, 9.0);
  for (std::size_t e = 0; e < kEpochs; ++e) {
    double* in = inputs.data() + e * kStride;
    in[0] = e % 13 == 12 ? odd[e / 13 % 4] : 110.0 * (1.0 + 0.01 * static_cast<double>(e % 7));
    const double step = 5.3 * std::sin(1.3 * static_cast<double>(e / 2)) + 0.01 * static_cast<double>(e);
    in[1] = e % 9 == 8 ? odd[e / 9 % 4] : (e / 4 % 3 == 0 ? 0.0 : step);
    in[2] = e % 11 == 10 ? odd[e / 11 % 4] : 3.5 * std::sin(0.3 * static_cast<double>(e));
  }
  const std::vector<std::vector<float>> controls = {{1.0f, 0.0f, 0.0f}, {2.0f, -7.0f, 13.0f}, {0.5f, 180.0f, -35.0f}};
  std::vector<TuningRun> members = {TuningRun::baseline};
  if (cpu::features().avx2 && cpu::features().fma) members.push_back(TuningRun::fma);
  for (const std::vector<float>& c32 : controls) {
    const std::vector<double> c64(c32.begin(), c32.end());
    WideTuningCache epoch_cache;
    std::vector<double> expect(kEpochs);
    for (std::size_t e = 0; e < kEpochs; ++e) {
      expect[e] = Binary64Tuning::frequency_wide(epoch_cache,
                                                 std::span<const double>(inputs).subspan(e * kStride, kStride), c64);
    }
    const auto check = [&](const std::vector<double>& out, const WideTuningCache& cache) {
      for (std::size_t e = 0; e < kEpochs; ++e) {
        ASSERT_EQ(std::bit_cast<std::uint64_t>(out[e]), std::bit_cast<std::uint64_t>(expect[e])) << "epoch " << e;
      }
      EXPECT_EQ(cache, epoch_cache);
    };
    for (const TuningRun member : members) {
      SCOPED_TRACE(member == TuningRun::fma ? "fma member" : "baseline member");
      WideTuningCache cache;
      std::vector<double> out(kEpochs);
      Binary64Tuning::frequency_wide_run(member, cache, inputs, kStride, c64, out);
      check(out, cache);
    }
    // The forms without a member, binary64 and binary32 controls, in two
    // runs that share the cache.
    WideTuningCache wide, narrow;
    std::vector<double> out_wide(kEpochs), out_narrow(kEpochs);
    for (const std::size_t first : {std::size_t{0}, std::size_t{17}}) {
      const std::size_t count = first == 0 ? 17 : kEpochs - 17;
      const std::span<const double> in = std::span<const double>(inputs).subspan(first * kStride, count * kStride);
      Binary64Tuning::frequency_wide_run(wide, in, kStride, c64, std::span(out_wide).subspan(first, count));
      Binary64Tuning::frequency_wide_inputs_run(narrow, in, kStride, c32, std::span(out_narrow).subspan(first, count));
    }
    check(out_wide, wide);
    check(out_narrow, narrow);
  }
}

// The binary32 run form against key_frequency epoch by epoch: offsets held
// for stretches longer and shorter than eight epochs, changed inside and at
// the edges of eight-epoch groups, NaN, infinite and negative zero inputs on
// each port, three strides, and runs split so that a later one starts from
// the cache the earlier left. Also inputs that stand still for stretches
// (every port at once), broken by a value of other bits on one port: a
// signed zero, another NaN, a moved note, while a port after them moves;
// among the splits, runs that stand still to their end and runs whose
// inputs move in their last epochs.
TEST(KeyTuning, Binary32RunGivesTheEpochFormsBits) {
  constexpr std::size_t kEpochs = 90;
  const float odd[] = {kNaN32, std::numeric_limits<float>::infinity(), -1.0e30f, -0.0f};
  const std::vector<std::vector<float>> controls = {{1.0f, 0.0f, 0.0f}, {2.0f, -7.0f, 13.0f}, {0.5f, 250.0f, -35.0f}};
  for (const std::size_t stride : {std::size_t{3}, std::size_t{4}, std::size_t{7}}) {
    for (const bool still : {false, true}) {
      std::vector<float> inputs(kEpochs * stride, 9.0f);
      for (std::size_t e = 0; e < kEpochs; ++e) {
        float* in = inputs.data() + e * stride;
        if (still) {
          in[0] = e == 33 || e == 34 ? 220.0f : 110.0f;
          in[1] = e >= 70 && e < 75 ? std::bit_cast<float>(std::bit_cast<std::uint32_t>(kNaN32) ^ 1u) : 0.5f;
          in[2] = e >= 50 && e < 61 ? 3.0f : (e >= 85 ? -0.0f : 0.0f);
          // A port past the three moves every epoch; the three still stand.
          if (stride > 3) in[3] = static_cast<float>(e);
          continue;
        }
        in[0] = e % 29 == 28 ? odd[e / 29 % 4] : 110.0f + static_cast<float>(e % 5);
        // Held for 20 epochs, then for 3 at a time, with a lone odd value.
        const std::size_t hold = e < 40 ? e / 20 : e / 3;
        in[1] = e == 61 ? odd[e % 4] : 0.25f * static_cast<float>(hold % 4);
        in[2] = e % 17 == 16 ? odd[e / 17 % 4] : 1.5f * static_cast<float>(e % 3);
      }
      for (const std::vector<float>& c : controls) {
        TuningCache epoch_cache;
        std::vector<float> expect(kEpochs);
        for (std::size_t e = 0; e < kEpochs; ++e) {
          expect[e] = tuning::key_frequency(epoch_cache, std::span<const float>(inputs).subspan(e * stride, stride), c);
        }
        for (const std::size_t split :
             {std::size_t{0}, std::size_t{9}, std::size_t{31}, std::size_t{35}, std::size_t{41}}) {
          SCOPED_TRACE("stride " + std::to_string(stride) + " split " + std::to_string(split) +
                       (still ? " still" : ""));
          TuningCache cache;
          std::vector<float> out(kEpochs, -3.0f);
          tuning::key_frequencies(cache, std::span<const float>(inputs).first(split * stride), stride, c,
                                  std::span(out).first(split));
          tuning::key_frequencies(cache, std::span<const float>(inputs).subspan(split * stride), stride, c,
                                  std::span(out).subspan(split));
          for (std::size_t e = 0; e < kEpochs; ++e) {
            ASSERT_EQ(std::bit_cast<std::uint32_t>(out[e]), std::bit_cast<std::uint32_t>(expect[e])) << "epoch " << e;
          }
          EXPECT_EQ(cache, epoch_cache);
        }
      }
    }
  }
}

// Still inputs with one epoch apart, at every epoch of a run (the passes
// over still inputs test several epochs at a time, so a lone change must
// be found wherever it falls in a pass), in each of the three inputs (the
// first two by a single bit); the fourth input moves every epoch.
TEST(KeyTuning, Binary32RunFindsALoneChangeAtEveryEpoch) {
  constexpr std::size_t kEpochs = 45;
  const std::vector<float> c = {2.0f, -7.0f, 13.0f};
  for (const std::size_t stride : {std::size_t{4}, std::size_t{5}}) {
    for (std::size_t input = 0; input < 3; ++input) {
      for (std::size_t apart = 1; apart < kEpochs; ++apart) {
        std::vector<float> inputs(kEpochs * stride, 0.0f);
        for (std::size_t e = 0; e < kEpochs; ++e) {
          float* in = inputs.data() + e * stride;
          in[0] = 110.0f, in[1] = 0.5f, in[2] = 0.0f, in[3] = static_cast<float>(e);
        }
        float& x = inputs[apart * stride + input];
        x = input == 2 ? 0.25f : std::bit_cast<float>(std::bit_cast<std::uint32_t>(x) ^ 1u);
        TuningCache epoch_cache;
        std::vector<float> expect(kEpochs);
        for (std::size_t e = 0; e < kEpochs; ++e) {
          expect[e] = tuning::key_frequency(epoch_cache, std::span<const float>(inputs).subspan(e * stride, stride), c);
        }
        for (const std::size_t length : {kEpochs, apart + 1, std::min(kEpochs, apart + 8)}) {
          SCOPED_TRACE("stride " + std::to_string(stride) + " input " + std::to_string(input) + " apart at " +
                       std::to_string(apart) + " of " + std::to_string(length));
          TuningCache cache;
          std::vector<float> out(length, -3.0f);
          tuning::key_frequencies(cache, std::span<const float>(inputs).first(length * stride), stride, c, out);
          for (std::size_t e = 0; e < length; ++e) {
            ASSERT_EQ(std::bit_cast<std::uint32_t>(out[e]), std::bit_cast<std::uint32_t>(expect[e])) << "epoch " << e;
          }
        }
      }
    }
  }
}

// Runs that stand still but for one epoch, at every place a run of each
// length has (the first, within the vector passes, in the pass that takes
// the run's last four epochs, the last), broken on each of the three ports
// by a moved value, a -0 for +0 or a NaN of other bits, against the epoch
// form; and the same runs with only the port past the three changed, which
// keeps them still.
TEST(KeyTuning, Binary32StillRunsBrokenAnywhereGiveTheEpochFormsBits) {
  const std::vector<float> c = {2.0f, -7.0f, 13.0f};
  const float nan_a = kNaN32, nan_b = std::bit_cast<float>(std::bit_cast<std::uint32_t>(kNaN32) ^ 1u);
  const struct {
    std::size_t port;
    float from, to;
  } breaks[] = {{0, 110.0f, 220.0f}, {1, 0.0f, -0.0f}, {2, nan_a, nan_b}, {3, 1.0f, 2.0f}};
  for (const std::size_t stride : {std::size_t{4}, std::size_t{6}}) {
    for (const std::size_t length : {5, 6, 7, 8, 9, 10, 12, 13, 31, 128}) {
      for (const auto& b : breaks) {
        for (std::size_t at = 0; at <= length; ++at) {
          SCOPED_TRACE(::testing::Message()
                       << "stride " << stride << " length " << length << " port " << b.port << " epoch " << at);
          std::vector<float> inputs(length * stride, 0.5f);
          for (std::size_t e = 0; e < length; ++e) {
            float* in = inputs.data() + e * stride;
            in[0] = 110.0f;
            in[1] = 0.0f;
            in[2] = nan_a;
            in[3] = 1.0f;
            in[b.port] = e == at ? b.to : b.from;  // (at == length breaks nothing)
          }
          TuningCache epoch_cache, cache;
          std::vector<float> expect(length), out(length, -3.0f);
          for (std::size_t e = 0; e < length; ++e) {
            expect[e] =
                tuning::key_frequency(epoch_cache, std::span<const float>(inputs).subspan(e * stride, stride), c);
          }
          tuning::key_frequencies(cache, inputs, stride, c, out);
          for (std::size_t e = 0; e < length; ++e) {
            ASSERT_EQ(std::bit_cast<std::uint32_t>(out[e]), std::bit_cast<std::uint32_t>(expect[e])) << "epoch " << e;
          }
          ASSERT_EQ(cache, epoch_cache);
        }
      }
    }
  }
}

TEST(UtilityKernels, VcaMathAndOutputWorkedNumbers) {
  const PerformanceContext32 ctx{};
  const auto run = [&ctx](NodeKind kind, std::vector<float> in, std::vector<float> c, std::size_t outputs) {
    UtilityNode node = UtilityNode::make(kind, c);
    std::vector<float> out(outputs);
    UtilityNode::process(node, in, c, ctx, out);
    return out;
  };
  const NodeKind vca = NodeKind::plain(NodeKindCode::vca);
  EXPECT_FLOAT_EQ(run(vca, {0.8f, 0.5f}, {2.0f, 0.0f, 0.0f}, 1)[0], 2.0f * 0.5f * 0.8f);
  EXPECT_NEAR(run(vca, {1.0f, 0.5f}, {1.0f, 0.0f, 8.0f}, 1)[0], std::expm1(4.0) / std::expm1(8.0), 1e-7);
  EXPECT_NEAR(std::expm1(4.0) / std::expm1(8.0), 0.01799, 1e-5);
  EXPECT_EQ(run(vca, {0.8f, 1.5f}, {2.0f, 0.0f, 3.0f}, 1)[0], 1.6f);
  EXPECT_EQ(run(vca, {0.8f, -0.2f}, {2.0f, 0.0f, 3.0f}, 1)[0], 0.0f);
  EXPECT_EQ(run(vca, {0.8f, kNaN32}, {2.0f, 0.0f, 3.0f}, 1)[0], 0.0f);

  EXPECT_EQ(run(NodeKind::math(MathOperation::clamp), {3.0f, -2.0f}, {1.0f, 0.0f}, 1)[0], 2.0f);
  EXPECT_EQ(run(NodeKind::math(MathOperation::minimum), {kNaN32, -2.0f}, {1.0f, 0.0f}, 1)[0], -2.0f);
  EXPECT_EQ(run(NodeKind::math(MathOperation::maximum), {kNaN32, -2.0f}, {1.0f, 0.0f}, 1)[0], -2.0f);
  EXPECT_EQ(run(NodeKind::math(MathOperation::subtract), {3.0f, 1.0f}, {2.0f, 0.5f}, 1)[0], 4.5f);

  const std::vector<float> left_only = run(NodeKind::plain(NodeKindCode::output), {1.0f, 1.0f}, {0.5f, -1.0f}, 2);
  EXPECT_FLOAT_EQ(left_only[0], 0.5f * std::sqrt(2.0f));
  EXPECT_EQ(left_only[1], 0.0f);

  PerformanceContext32 perf{nullptr, {1, 2, 3, 4, 5, 6, 7, 8}};
  UtilityNode p = UtilityNode::make(NodeKind::plain(NodeKindCode::performance), {});
  std::vector<float> out(8);
  UtilityNode::process(p, {}, {}, perf, out);
  EXPECT_EQ(out, (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(UtilityKernels, CheckpointCopiesTheVcaResponseAndTheMathOperation) {
  const std::vector<float> c = {1.0f, 0.0f, 5.0f};
  UtilityNode twin = UtilityNode::make(NodeKind::plain(NodeKindCode::vca), std::vector<float>{1, 0, 0});
  UtilityNode::copy_checkpoint(twin, UtilityNode::make(NodeKind::plain(NodeKindCode::vca), c));
  EXPECT_EQ(twin.response.amount, 5.0f);
  EXPECT_EQ(twin.response.coefficient, std::expm1(5.0));
  UtilityNode math = UtilityNode::make(NodeKind::math(MathOperation::add), {});
  UtilityNode::copy_checkpoint(math, UtilityNode::make(NodeKind::math(MathOperation::absolute), {}));
  EXPECT_EQ(math.operation, MathOperation::absolute);
}

TEST(SlewNode, BypassHoldResetAndMotionOutputs) {
  // Linear law, 1 unit per second both ways, reset value 0.25, gain 2,
  // offset 1.
  const std::vector<float> c = {1.0f, 1.0f, 0.25f, 0.0f, 2.0f, 1.0f};
  SlewAdapter s = SlewAdapter::make(48000.0f, 0, c);
  std::vector<float> out(5);
  const auto step = [&](float target, float reset, float bypass, float hold) {
    SlewAdapter::process(s, std::vector<float>{target, reset, bypass, hold, 0.0f, 0.0f}, c, out);
  };
  step(0.8f, 0.0f, 1.0f, 0.0f);
  EXPECT_EQ(out[1], 0.8f);
  EXPECT_EQ(out[0], 2.0f * 0.8f + 1.0f);
  step(0.0f, 0.0f, 0.0f, 1.0f);
  EXPECT_EQ(out[1], 0.8f);
  EXPECT_EQ((std::vector<float>{out[2], out[3], out[4]}), (std::vector<float>{0, 0, 0}));
  step(0.0f, 1.0f, 0.0f, 0.0f);
  EXPECT_EQ(out[1], 0.25f);
  step(1.0f, 0.0f, 0.0f, 0.0f);
  EXPECT_GT(out[1], 0.25f);
  EXPECT_EQ((std::vector<float>{out[2], out[3], out[4]}), (std::vector<float>{1, 0, 1}));

  EXPECT_EQ(SlewAdapter::restart(s, c), 0.25);
  EXPECT_EQ(s.slew.compensation, 0.0);
  EXPECT_EQ(s.slew.gate_memory, 0);
  EXPECT_EQ(SlewAdapter::restart_wide(s, std::vector<double>{1.0, 1.0, -0.5}), -0.5);
}

TEST(ControlSanitisers, VcaAmountChangesOnlyWhenItsBitsDo) {
  UtilityAmount a = UtilityAmount::make(9.0f);
  EXPECT_EQ(a.amount, 8.0f);
  EXPECT_EQ(a.coefficient, std::expm1(8.0));
  EXPECT_FALSE(utility::set_amount(a, 8.0f));
  EXPECT_TRUE(utility::set_amount(a, kNaN32));
  EXPECT_EQ(a, UtilityAmount{});
  EXPECT_FALSE(utility::set_amount(a, kNaN32));
  EXPECT_TRUE(utility::set_amount(a, 2.0f));
  EXPECT_EQ(a.coefficient, std::expm1(2.0));
  EXPECT_EQ(UtilityAmount::make(kNaN32), UtilityAmount{});
}

TEST(ControlSanitisers, SlewTimesByLaw) {
  EXPECT_EQ(Slew::clamp_times({-1.0f, kNaN32, kNaN32}, 0), (SlewTimes{0.0f, 36.0f, 0.0f}));
  EXPECT_EQ(Slew::clamp_times({0.0f, kNaN32, 3.0e6f}, 1), (SlewTimes{0.01f, 250.0f, 1000000.0f}));
}

TEST(ControlSanitisers, UnisonSettingsTakeDefaultsAndRanges) {
  UnisonSettings s;
  s.detune = kNaN32;
  EXPECT_EQ(unison::sanitise_settings(s).detune, 15.0f);
  s.detune = 5000.0f;
  s.pulse_width = 1.0f;
  s.spread = std::numeric_limits<float>::infinity();
  const UnisonSettings clean = unison::sanitise_settings(s);
  EXPECT_EQ(clean.detune, 2400.0f);
  EXPECT_EQ(clean.pulse_width, 0.95f);
  EXPECT_EQ(clean.spread, 0.6f);
  UnisonOscillatorSettings v;
  v.pulse_width_offset = 0.5f;
  v.ratio = kNaN32;
  v.level = -9.0f;
  const UnisonOscillatorSettings clean_voice = unison::sanitise_voice_settings(v);
  EXPECT_EQ(clean_voice.pulse_width_offset, 0.45f);
  EXPECT_EQ(clean_voice.ratio, 1.0f);
  EXPECT_EQ(clean_voice.level, -4.0f);
}

}  // namespace
}  // namespace qz::synth
