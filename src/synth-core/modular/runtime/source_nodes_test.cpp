#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "platform/cpu/cpu.hpp"
#include "synth-core/modular/runtime/filter_node.hpp"
#include "synth-core/modular/runtime/fm_node.hpp"
#include "synth-core/modular/runtime/multi_wave_node.hpp"
#include "synth-core/modular/runtime/output_limit.hpp"
#include "synth-core/modular/runtime/unison_node.hpp"
#include "synth-core/modular/runtime/wavefolder_node.hpp"

namespace qz::synth {
namespace {

// Drive 1, bias 0, threshold 1, mix 1, gain 1, offset 0.
constexpr std::array<float, 7> kPlainFold = {1, 0, 1, 1, 1, 0, 0};

float fold(WavefolderNode& node, float x) {
  const std::array<float, 6> in = {x, 0, 0, 0, 0, 0};
  std::array<float, 4> out{};
  WavefolderNode::process(node, in, kPlainFold, out);
  return out[1];
}

// The wrap is fmod's remainder bit for bit: inside the range, at and past
// the multiples of 4 (a zero keeps the argument's sign), where every value
// is a multiple, and for what is not finite; then a sweep over magnitudes.
TEST(WavefolderNode, WrapsExactlyAsFmod) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  std::vector<double> xs = {0.0,
                            -0.0,
                            std::numeric_limits<double>::denorm_min(),
                            3.9999999999999996,
                            -3.9999999999999996,
                            4.0,
                            -4.0,
                            -8.0,
                            4.000000000000001,
                            -5.25,
                            1e15 + 0.5,
                            0x1p53 + 2.0,
                            -0x1p53 - 6.0,
                            0x1p54 - 4.0,
                            -0x1p54,
                            1e300,
                            kInf,
                            -kInf,
                            std::numeric_limits<double>::quiet_NaN()};
  std::mt19937_64 rng(29);
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  for (int e = 0; e <= 60; ++e) {
    for (int k = 0; k < 200; ++k) xs.push_back(std::ldexp(mantissa(rng), e));
  }
  for (const double x : xs) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(WavefolderNode::wrap(x)), std::bit_cast<std::uint64_t>(std::fmod(x, 4.0)))
        << x;
  }
}

// The triangle of period 4 on each side of every corner, the bits of a
// negative zero kept.
TEST(WavefolderNode, FoldsOntoTheTriangleAtEveryCorner) {
  struct Case {
    double x, y;
  };
  constexpr Case kCases[] = {{-0.0, -0.0}, {0.5, 0.5},  {-1.0, -1.0}, {1.0, 1.0},   {2.5, -0.5}, {3.0, -1.0},
                             {-3.0, 1.0},  {-2.5, 0.5}, {-3.5, 0.5},  {3.5, -0.5},  {5.0, 1.0},  {-5.0, -1.0},
                             {6.0, 0.0},   {-6.0, 0.0}, {9.25, 0.75}, {-13.0, -1.0}};
  for (const Case& c : kCases) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(WavefolderNode::transfer(c.x)), std::bit_cast<std::uint64_t>(c.y)) << c.x;
  }
}

TEST(WavefolderNode, AveragesTheFoldOverEachStep) {
  WavefolderNode node;
  fold(node, 0.5f);
  EXPECT_FLOAT_EQ(fold(node, 1.5f), 0.75f);  // crosses the corner at 1
  WavefolderNode wide;
  fold(wide, 0.0f);
  EXPECT_NEAR(fold(wide, 3.0f), 0.5 / 3.0, 1e-7);  // a span of 2 or more: the antiderivative
  WavefolderNode steady;
  fold(steady, 2.5f);
  EXPECT_FLOAT_EQ(fold(steady, 2.5f), -0.5f);  // a constant input folds plainly
}

// Rising and falling steps across corners, short and long, and a reset
// that starts the segment at 0: each output is the mean of the triangle
// over the segment from the previous input.
TEST(WavefolderNode, EachStepAveragesTheTriangleOverItsSegment) {
  constexpr double kSteps[] = {0.5, 1.5, 0.2, -1.4, -3.2, -2.0, 2.9, 3.4, 1.1, 5.3, 1.5, 4.7, -0.6, 0.9, 7.9, 7.2};
  WavefolderNode node;
  double previous = 0.0;
  for (std::size_t i = 0; i < std::size(kSteps); ++i) {
    const bool reset = i == 10;
    if (reset) previous = 0.0;
    const double x = kSteps[i];
    const std::array<float, 6> in = {static_cast<float>(x), 0, 0, 0, 0, reset ? 1.0f : 0.0f};
    std::array<float, 4> out{};
    WavefolderNode::process(node, in, kPlainFold, out);
    const double mean = (WavefolderNode::antiderivative(x) - WavefolderNode::antiderivative(previous)) / (x - previous);
    EXPECT_NEAR(out[1], mean, 1e-6) << "step " << i;
    previous = static_cast<double>(static_cast<float>(x));
  }
}

TEST(WavefolderNode, PolarityTakesTheRightHandSlope) {
  for (const auto& [x, polarity] : {std::pair{0.5f, 1.0f}, {2.0f, -1.0f}, {1.0f, -1.0f}, {3.0f, 1.0f}}) {
    WavefolderNode node;
    const std::array<float, 6> in = {x, 0, 0, 0, 0, 0};
    std::array<float, 4> out{};
    WavefolderNode::process(node, in, kPlainFold, out);
    EXPECT_EQ(out[3], polarity) << x;
  }
}

// A wavefolder's run against its sample form, bit for bit in every output,
// over still and moving controls and runs of varied length: the input
// sweeps across the fold corners, slowly and by jumps of more than a
// period, with resets, repeated values, NaN, infinities and finite inputs
// too large to wrap without fmod, controls that leave their ranges, and
// a still set whose bias is -0 (signed zeros reach the fold).
TEST(WavefolderNode, RunMatchesTheSampleForm) {
  constexpr std::size_t kEpochs = 300;
  constexpr std::size_t kStride = 6;
  constexpr std::size_t kControls = 7;
  constexpr std::size_t kOutputs = 5;  // one slot more than the node writes
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> in(kEpochs * kStride), moving(kEpochs * kControls);
  const std::array<float, kControls> still = {3.0f, 0.25f, 0.7f, 0.8f, 1.5f, -0.1f, 0.0f};
  const std::array<float, kControls> signed_zero = {1.0f, -0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f};
  for (std::size_t e = 0; e < kEpochs; ++e) {
    const auto t = static_cast<float>(e);
    float* x = in.data() + e * kStride;
    const float odd[] = {nan, inf, -inf, 0.0f, -0.0f, 3e38f, -1e30f};
    if (e % 29 == 3) {
      x[0] = odd[e / 29 % 7];
    } else if (e % 17 == 4 || e % 29 == 4) {
      x[0] = in[(e - 1) * kStride];  // the previous input again
    } else {
      x[0] = e > 200 ? 9.0f * std::sin(1.3f * t) : 1.7f * std::sin(0.09f * t);
    }
    x[1] = e % 41 == 5 ? nan : 0.5f * std::sin(0.02f * t);
    x[2] = e % 9 == 2 ? 0.0f : -0.0f;
    x[3] = e > 150 ? -0.69f : 0.0f;
    x[4] = 0.1f * std::sin(0.05f * t);
    x[5] = e % 73 == 30 || e % 73 == 31 ? 1.0f : 0.0f;
    float* c = moving.data() + e * kControls;
    std::copy(still.begin(), still.end(), c);
    c[0] = 1.0f + 40.0f * (0.5f + 0.5f * std::sin(0.013f * t));
    c[2] = e % 37 == 11 ? nan : 0.5f + 0.45f * std::sin(0.03f * t);
    c[3] = 0.5f + 0.6f * std::sin(0.07f * t);
  }
  const std::array<std::size_t, 5> lengths = {1, 32, 7, 33, 64};
  const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
  const struct {
    const char* name;
    std::span<const float> controls;
    std::size_t c_stride;
  } kCases[] = {{"still", still, 0}, {"moving", moving, kControls}, {"bias -0", signed_zero, 0}};
  for (const auto& [name, controls, c_stride] : kCases) {
    SCOPED_TRACE(name);
    WavefolderNode ref;
    WavefolderNode run;
    std::vector<float> out(kEpochs * kOutputs, -7.0f);
    for (std::size_t first = 0, k = 0; first < kEpochs; ++k) {
      const std::size_t count = std::min(lengths[k % lengths.size()], kEpochs - first);
      const std::span<const float> c =
          c_stride == 0 ? controls : controls.subspan(first * kControls, count * kControls);
      WavefolderNode::process_run(run, std::span(in).subspan(first * kStride, count * kStride), kStride, c, c_stride,
                                  std::span(out).subspan(first * kOutputs, count * kOutputs), kOutputs);
      first += count;
    }
    std::array<float, 4> want{};
    for (std::size_t e = 0; e < kEpochs; ++e) {
      const std::span<const float> c = c_stride == 0 ? controls : controls.subspan(e * kControls, kControls);
      WavefolderNode::process(ref, std::span(in).subspan(e * kStride, kStride), c, want);
      for (std::size_t o = 0; o < want.size(); ++o) {
        ASSERT_EQ(bits(out[e * kOutputs + o]), bits(want[o])) << "epoch " << e << " output " << o;
      }
      ASSERT_EQ(out[e * kOutputs + 4], -7.0f) << "epoch " << e;
    }
    EXPECT_EQ(std::bit_cast<std::uint64_t>(run.previous_position), std::bit_cast<std::uint64_t>(ref.previous_position));
  }
}

TEST(SvfNode, KeyTrackingDoublesTheCutoffAnOctaveUp) {
  SvfNode node = SvfNode::make(48000.0f, 0);
  const std::array<float, 3> c = {1000.0f, 0.2f, 1.0f};
  const std::array<float, 3> in = {0.0f, 0.0f, 0.0f};
  SvfNode::process(node, c, in, 72.0f);
  EXPECT_FLOAT_EQ(node.svf.cutoff(), 2000.0f);
  SvfNode::process(node, c, in, 60.0f);
  EXPECT_FLOAT_EQ(node.svf.cutoff(), 1000.0f);
}

TEST(SvfNode, HighpassSettlesToZeroAndLowpassToTheInput) {
  SvfNode low = SvfNode::make(48000.0f, 0);
  SvfNode high = SvfNode::make(48000.0f, 2);
  const std::array<float, 3> c = {1000.0f, 0.2f, 0.0f};
  const std::array<float, 3> in = {0.5f, 0.0f, 0.0f};
  float l = 0, h = 0;
  for (int i = 0; i < 48000; ++i) {
    l = SvfNode::process(low, c, in, 60.0f);
    h = SvfNode::process(high, c, in, 60.0f);
  }
  EXPECT_NEAR(l, 0.5f, 1e-4f);
  EXPECT_NEAR(h, 0.0f, 1e-4f);
}

// The run form against process() epoch by epoch, bit for bit (outputs and
// the ratio cache), for each response: still and moving controls, a
// gliding note, a cutoff offset that moves, holds for a few epochs and
// turns NaN at the start and twice in a row (the cache keys on bits, so a
// NaN matching the key keeps the old ratio), and a port stride wider than
// the three inputs.
TEST(SvfNode, RunMatchesTheSampleForm) {
  constexpr std::size_t kEpochs = 70;
  constexpr std::size_t kStride = 4;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> in(kEpochs * kStride), moving(kEpochs * 3), notes(kEpochs);
  for (std::size_t e = 0; e < kEpochs; ++e) {
    const auto t = static_cast<float>(e);
    in[e * kStride] = std::sin(0.3f * t) + (e == 0 ? 1.0f : 0.0f);
    in[e * kStride + 1] =
        e == 0 || e % 23 == 5 || e % 23 == 6 ? nan : 12.0f * std::sin(0.05f * static_cast<float>(e / 3));
    in[e * kStride + 2] = e < 40 ? 0.1f : 0.02f * t - 0.5f;
    in[e * kStride + 3] = 99.0f;
    moving[e * 3] = 400.0f + 10.0f * t;
    moving[e * 3 + 1] = 0.3f;
    moving[e * 3 + 2] = e < 30 ? 1.0f : 0.5f;
    notes[e] = 60.0f + 0.1f * t;
  }
  const std::array<float, 3> still = {1500.0f, 0.6f, 1.0f};
  const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
  for (const std::uint8_t response : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{2}}) {
    for (const std::size_t c_stride : {std::size_t{0}, std::size_t{3}}) {
      const std::span<const float> c = c_stride == 0 ? std::span<const float>(still) : std::span<const float>(moving);
      SvfNode ref = SvfNode::make(48000.0f, response);
      ref.exponent = nan;  // the start key
      SvfNode run = ref;
      std::vector<float> out(kEpochs * 2, -7.0f);
      SvfNode::process_run(run, in, kStride, c, c_stride, notes, out, 2);
      for (std::size_t e = 0; e < kEpochs; ++e) {
        const float want =
            SvfNode::process(ref, c.subspan(e * c_stride, 3), std::span(in).subspan(e * kStride, 3), notes[e]);
        ASSERT_EQ(bits(out[e * 2]), bits(want)) << int{response} << " " << c_stride << " epoch " << e;
        ASSERT_EQ(out[e * 2 + 1], -7.0f);
      }
      EXPECT_EQ(bits(run.exponent), bits(ref.exponent));
      EXPECT_EQ(bits(run.ratio), bits(ref.ratio));
    }
  }
}

// A sync oscillator's run against its sample form, bit for bit in every
// output, for both filter laws, every waveform, with and without an
// external sync cable, over still and moving controls and runs of varied
// length: the inputs sweep the pitches and the sync inputs, with reset and
// sync edges, NaNs and a transposition that changes now and then.
TEST(SyncOscillatorNode, RunMatchesTheSampleForm) {
  constexpr std::size_t kEpochs = 400;
  constexpr std::size_t kStride = 12;
  constexpr std::size_t kControls = 15;
  constexpr std::size_t kOutputs = 10;  // one slot more than the node writes
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> in(kEpochs * kStride), moving(kEpochs * kControls);
  const std::array<float, kControls> still = {1.0f, 0.0f,  3.0f, 0.8f, 0.4f, 0.1f, 0.0f, 2.5f,
                                              0.0f, -7.0f, 0.3f, 1.0f, 0.2f, 0.7f, 0.5f};
  for (std::size_t e = 0; e < kEpochs; ++e) {
    const auto t = static_cast<float>(e);
    float* x = in.data() + e * kStride;
    x[0] = 220.0f + 180.0f * std::sin(0.01f * t);
    x[1] = static_cast<float>(e / 90) * 2.0f - 3.0f;
    x[2] = e % 97 == 13 ? nan : 400.0f * std::sin(0.2f * t);
    x[3] = 0.3f * std::sin(0.03f * t);
    x[4] = static_cast<float>(e / 50 % 3);
    x[5] = 900.0f * std::sin(0.07f * t) + (e > 300 ? 30000.0f : 0.0f);
    x[6] = 0.1f * t;
    x[7] = e % 61 == 7 ? nan : std::sin(0.05f * t);
    x[8] = e % 37 < 3 ? 1.0f : e % 89 == 40 ? nan : 0.0f;
    x[9] = e % 5 == 0 ? -0.25f : 0.2f * static_cast<float>(e % 6);
    x[10] = 2.0f * std::sin(0.011f * t);
    x[11] = e % 131 == 100 || e % 131 == 101 ? 1.0f : 0.0f;
    float* c = moving.data() + e * kControls;
    std::copy(still.begin(), still.end(), c);
    c[4] = 0.5f + 0.4f * std::sin(0.02f * t);
    c[9] = 0.5f * t - 100.0f;
    c[11] = static_cast<float>(e / 40 % 5);  // 4 holds to soft
    c[13] = e % 53 == 9 ? nan : 0.5f + 0.5f * std::sin(0.04f * t);
  }
  const std::array<std::size_t, 6> lengths = {1, 7, 32, 33, 64, 263};
  const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
  for (const bool cubic : {false, true}) {
    for (std::uint8_t waveform = 0; waveform < 4; ++waveform) {
      for (const bool external : {false, true}) {
        for (const std::size_t c_stride : {std::size_t{0}, kControls}) {
          SCOPED_TRACE(std::string(cubic ? "cubic" : "tent") + " waveform " + std::to_string(waveform) +
                       (external ? " external" : " internal") + (c_stride == 0 ? " still" : " moving"));
          SyncOscillatorNode ref = SyncOscillatorNode::make(48000.0f, waveform, cubic, still, external);
          SyncOscillatorNode run = ref;
          std::vector<float> out(kEpochs * kOutputs, -7.0f);
          for (std::size_t first = 0, k = 0; first < kEpochs; ++k) {
            const std::size_t count = std::min(lengths[k % lengths.size()], kEpochs - first);
            const std::span<const float> c =
                c_stride == 0 ? std::span<const float>(still)
                              : std::span<const float>(moving).subspan(first * kControls, count * kControls);
            SyncOscillatorNode::process_run(run, std::span(in).subspan(first * kStride, count * kStride), kStride, c,
                                            c_stride, std::span(out).subspan(first * kOutputs, count * kOutputs),
                                            kOutputs);
            first += count;
          }
          std::array<float, 9> want{};
          for (std::size_t e = 0; e < kEpochs; ++e) {
            const std::span<const float> c = c_stride == 0
                                                 ? std::span<const float>(still)
                                                 : std::span<const float>(moving).subspan(e * kControls, kControls);
            SyncOscillatorNode::process(ref, std::span(in).subspan(e * kStride, kStride), c, want);
            for (std::size_t o = 0; o < want.size(); ++o) {
              ASSERT_EQ(bits(out[e * kOutputs + o]), bits(want[o])) << "epoch " << e << " output " << o;
            }
            ASSERT_EQ(out[e * kOutputs + 9], -7.0f) << "epoch " << e;
          }
          EXPECT_TRUE(run.block.pair == ref.block.pair);
        }
      }
    }
  }
}

// The group step takes only the tent law's saw without an external cable.
TEST(SyncOscillatorNode, GroupsTheTentSawWithoutAnExternalCable) {
  if (!cpu::features().avx2 || !cpu::features().fma) GTEST_SKIP() << "no AVX2 and FMA";
  const std::array<float, 15> c = {1.0f, 0.0f, 0.0f, 1.0f, 0.5f, 0.0f, 0.0f, 2.5f,
                                   0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f};
  struct Case {
    std::uint8_t waveform;
    bool cubic;
    bool external;
    bool groups;
  };
  for (const Case& k : {Case{1, false, false, true}, Case{1, true, false, false}, Case{1, false, true, false},
                        Case{0, false, false, false}, Case{2, false, false, false}, Case{3, false, false, false}}) {
    const SyncOscillatorNode node = SyncOscillatorNode::make(48000.0f, k.waveform, k.cubic, c, k.external);
    EXPECT_EQ(SyncOscillatorNode::groups(node), k.groups) << int{k.waveform} << k.cubic << k.external;
  }
}

// Five saws (a group of four and one alone) in every sync mode, at two
// rates, stepped as a group over runs of varied lengths, now and then
// different between the nodes, against each node's own samples: every output bit for bit, the
// slot past the nine untouched, and the states alike; a run the step says
// lies within the output limit does (one node's level takes its audio past
// it). The inputs give the
// lanes' samples every way off the plain path: cycles and syncs, the
// following phase's and the read phase's wraps, offsets far outside a
// cycle, negative rates, resets, NaNs and transpositions that move.
TEST(SyncOscillatorNode, GroupMatchesEachNodesSamples) {
  if (!cpu::features().avx2 || !cpu::features().fma) GTEST_SKIP() << "no AVX2 and FMA";
  constexpr std::size_t kNodes = 5;
  constexpr std::size_t kEpochs = 700;
  constexpr std::size_t kStride = 12;
  constexpr std::size_t kWidth = 10;  // one slot more than the node writes
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::array<std::vector<float>, kNodes> in;
  std::array<std::array<float, 15>, kNodes> controls;
  std::vector<SyncOscillatorNode> group, alone;
  for (std::size_t k = 0; k < kNodes; ++k) {
    const auto kf = static_cast<float>(k);
    controls[k] = {1.0f, 0.0f, 3.0f, 0.8f, 0.4f, 0.1f, 0.0f, 2.5f, 0.0f, -7.0f, 0.3f, 0.0f, 0.2f, 0.7f, 0.5f};
    controls[k][3] = k == 2 ? 3.0e6f : 0.8f;  // level
    controls[k][7] = 2.5f - 0.3f * kf;        // following ratio
    controls[k][11] = kf;                     // sync mode (4 holds to soft)
    controls[k][14] = k == 0 ? 30.0f : 0.5f;  // phase modulation depth
    in[k].resize(kEpochs * kStride);
    for (std::size_t e = 0; e < kEpochs; ++e) {
      const auto t = static_cast<float>(e);
      float* x = in[k].data() + e * kStride;
      x[0] = 300.0f * (kf + 1.0f) + 90.0f * std::sin(0.01f * t + kf);
      x[1] = k == 2 ? static_cast<float>(e / 90) * 2.0f - 3.0f : 0.0f;
      x[2] = k == 3 && e % 97 == 13 ? nan : 50.0f * std::sin(0.2f * t);
      x[3] = 0.3f * std::sin(0.03f * t);
      x[4] = k == 1 ? static_cast<float>(e / 50 % 3) : 0.0f;
      x[5] = k == 4 ? 4000.0f * std::sin(0.007f * t) - 1500.0f : 0.0f;
      x[6] = 0.1f * t;
      x[7] = 0.5f + 0.5f * std::sin(0.05f * t);
      x[10] = k == 0 ? 2.0f * std::sin(0.011f * t) : 0.3f + 0.3f * std::sin(0.003f * t);
      x[11] = (k == 3 && (e % 131 == 100 || e % 131 == 101)) ? 1.0f : (k == 1 && e % 173 == 50 ? nan : 0.0f);
    }
    group.push_back(SyncOscillatorNode::make(k % 2 == 0 ? 48000.0f : 96000.0f, 1, false, controls[k], false));
    ASSERT_TRUE(SyncOscillatorNode::groups(group.back()));
  }
  alone = group;
  std::array<std::vector<float>, kNodes> out;
  for (std::vector<float>& o : out) o.assign(kEpochs * kWidth, -7.0f);
  const std::array<std::size_t, 7> lengths = {1, 7, 32, 33, 0, 20, 64};
  std::array<std::size_t, kNodes> first{};
  std::size_t said_within = 0;
  for (std::size_t call = 0; first != std::array<std::size_t, kNodes>{kEpochs, kEpochs, kEpochs, kEpochs, kEpochs};
       ++call) {
    std::vector<SyncOscillatorNode::Rows> rows;
    for (std::size_t k = 0; k < kNodes; ++k) {
      // Every fourth call the nodes' lengths differ.
      const std::size_t length = lengths[(call + (call % 4 == 3 ? k : 0)) % lengths.size()];
      const std::size_t count = std::min(length, kEpochs - first[k]);
      rows.push_back({&group[k], std::span<const float>(in[k]).subspan(first[k] * kStride), kStride, controls[k],
                      std::span<float>(out[k]).subspan(first[k] * kWidth), kWidth, count});
      first[k] += count;
    }
    std::array<bool, kNodes> within_flags{};
    SyncOscillatorNode::process_group(rows, within_flags);
    for (std::size_t k = 0; k < kNodes; ++k) {
      // A run said within the limit has only such outputs.
      if (!within_flags[k]) continue;
      ++said_within;
      for (std::size_t e = 0; e < rows[k].epochs; ++e) {
        for (std::size_t o = 0; o < 9; ++o) {
          ASSERT_LE(std::fabs(rows[k].out[e * kWidth + o]), 1000000.0f) << "node " << k << " call " << call;
        }
      }
    }
  }
  EXPECT_GT(said_within, 0u);
  const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
  for (std::size_t k = 0; k < kNodes; ++k) {
    SCOPED_TRACE("node " + std::to_string(k));
    std::array<float, 9> want{};
    for (std::size_t e = 0; e < kEpochs; ++e) {
      SyncOscillatorNode::process(alone[k], std::span<const float>(in[k]).subspan(e * kStride, kStride), controls[k],
                                  want);
      for (std::size_t o = 0; o < want.size(); ++o) {
        ASSERT_EQ(bits(out[k][e * kWidth + o]), bits(want[o])) << "epoch " << e << " output " << o;
      }
      ASSERT_EQ(out[k][e * kWidth + 9], -7.0f) << "epoch " << e;
    }
    const SyncOscillatorNode& g = group[k];
    const SyncOscillatorNode& a = alone[k];
    EXPECT_TRUE(g.block.pair == a.block.pair);
    const auto& gf = std::get<SyncTentFilter<1>>(g.block.filter);
    const auto& af = std::get<SyncTentFilter<1>>(a.block.filter);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(gf.rising[0]), std::bit_cast<std::uint64_t>(af.rising[0]));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(gf.following), std::bit_cast<std::uint64_t>(af.following));
    EXPECT_EQ(gf.primed, af.primed);
    EXPECT_EQ(g.leading_key, a.leading_key);
    EXPECT_EQ(bits(g.leading_ratio), bits(a.leading_ratio));
    EXPECT_EQ(g.following_key, a.following_key);
    EXPECT_EQ(bits(g.following_ratio), bits(a.following_ratio));
    EXPECT_EQ(g.reset_high, a.reset_high);
    EXPECT_EQ(g.reset_pending, a.reset_pending);
  }
}

// Rows wider than the node's twelve inputs, a different width for each
// lane, their spare slots NaN: the group reads each lane's ports from its
// own row and nothing past them, every output bit for bit as the node's
// own samples.
TEST(SyncOscillatorNode, GroupReadsEachLanesRowOfItsOwnWidth) {
  if (!cpu::features().avx2 || !cpu::features().fma) GTEST_SKIP() << "no AVX2 and FMA";
  constexpr std::size_t kEpochs = 300;
  constexpr std::size_t kOutputs = 9;
  const std::array<std::size_t, 4> strides = {13, 12, 20, 16};
  const std::array<float, 15> c = {1.0f, 0.0f, 0.0f, 0.5f, 0.5f, 0.0f, 0.0f, 2.5f,
                                   0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.5f};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::array<std::vector<float>, 4> in, out;
  std::vector<SyncOscillatorNode> group, alone;
  for (std::size_t k = 0; k < strides.size(); ++k) {
    const auto kf = static_cast<float>(k);
    in[k].assign(kEpochs * strides[k], nan);
    for (std::size_t e = 0; e < kEpochs; ++e) {
      const auto t = static_cast<float>(e);
      float* x = in[k].data() + e * strides[k];
      // Each port its own value in each lane, so that a port or a lane
      // read in another's place shows.
      for (std::size_t port = 0; port < 12; ++port) x[port] = 0.0f;
      x[0] = 220.0f * (kf + 1.0f) + 30.0f * std::sin(0.02f * t);
      x[1] = 0.01f * kf;
      x[2] = 5.0f + kf;
      x[4] = 0.02f * kf;
      x[5] = 7.0f * kf;
      x[10] = 0.4f * std::sin(0.005f * t + kf);
    }
    out[k].assign(kEpochs * kOutputs, -7.0f);
    group.push_back(SyncOscillatorNode::make(192000.0f, 1, false, c, false));
  }
  alone = group;
  for (std::size_t first = 0; first < kEpochs; first += 32) {
    const std::size_t count = std::min<std::size_t>(32, kEpochs - first);
    std::vector<SyncOscillatorNode::Rows> rows;
    for (std::size_t k = 0; k < strides.size(); ++k) {
      rows.push_back({&group[k], std::span<const float>(in[k]).subspan(first * strides[k], count * strides[k]),
                      strides[k], c, std::span<float>(out[k]).subspan(first * kOutputs, count * kOutputs), kOutputs,
                      count});
    }
    std::array<bool, 4> within{};
    SyncOscillatorNode::process_group(rows, within);
  }
  const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
  for (std::size_t k = 0; k < strides.size(); ++k) {
    SCOPED_TRACE("lane " + std::to_string(k));
    std::array<float, kOutputs> want{};
    for (std::size_t e = 0; e < kEpochs; ++e) {
      SyncOscillatorNode::process(alone[k], std::span<const float>(in[k]).subspan(e * strides[k], 12), c, want);
      for (std::size_t o = 0; o < kOutputs; ++o) {
        ASSERT_EQ(bits(out[k][e * kOutputs + o]), bits(want[o])) << "epoch " << e << " output " << o;
      }
    }
    EXPECT_TRUE(group[k].block.pair == alone[k].block.pair);
  }
}

// Frequencies that hold their bits for stretches (and then step), in every
// sync mode, the reverse mode turning the following phase back at each
// cycle, with resets and a read phase that moves every sample: the group
// reuses its rates only while they stand, and the outputs and states are
// each node's own, bit for bit. The phase modulation glides, or holds for
// stretches that start apart (the group reusing its offsets), one lane's
// then far outside the plain path's range for a stretch, another's NaN for
// one, and one lane's leaving its value and coming back inside runs.
TEST(SyncOscillatorNode, GroupMatchesEachNodesSamplesWhileFrequenciesOrModulationHold) {
  if (!cpu::features().avx2 || !cpu::features().fma) GTEST_SKIP() << "no AVX2 and FMA";
  for (const bool stepped : {false, true}) {
    SCOPED_TRACE(stepped ? "stepped modulation" : "gliding modulation");
    constexpr std::size_t kNodes = 4;
    constexpr std::size_t kEpochs = 900;
    constexpr std::size_t kStride = 12;
    constexpr std::size_t kOutputs = 9;
    std::array<std::vector<float>, kNodes> in, out;
    std::array<std::array<float, 15>, kNodes> controls;
    std::vector<SyncOscillatorNode> group, alone;
    for (std::size_t k = 0; k < kNodes; ++k) {
      const auto kf = static_cast<float>(k);
      controls[k] = {1.0f, 0.0f, 0.0f, 0.5f, 0.5f, 0.0f, 0.0f, 2.5f + 0.7f * kf,
                     0.0f, 0.0f, 0.0f, kf,   0.3f, 0.6f, 0.5f};
      in[k].assign(kEpochs * kStride, 0.0f);
      for (std::size_t e = 0; e < kEpochs; ++e) {
        const auto t = static_cast<float>(e);
        float* x = in[k].data() + e * kStride;
        // The frequency steps every 64 epochs in lanes 0 and 2 and holds in
        // the others; lane 3 adds a held linear offset to the follower.
        x[0] = 200.0f * (kf + 1.0f) + (k % 2 == 0 ? static_cast<float>(e / 64) * 25.0f : 0.0f);
        x[2] = k == 1 ? -3.0f : 0.0f;
        x[5] = k == 3 ? 700.0f : 0.0f;
        const std::size_t held = (e + 37 * k) / 300;
        if (!stepped) {
          x[10] = 0.8f * std::sin(0.004f * t + kf);
        } else if (k == 0 && e % 64 >= 20 && e % 64 < 24) {
          x[10] = -0.5f;  // away and back inside a run
        } else if (k == 1 && held == 1) {
          x[10] = 40.0f;
        } else if (k == 3 && held == 2) {
          x[10] = std::numeric_limits<float>::quiet_NaN();
        } else {
          x[10] = 0.8f * std::sin(0.2f * static_cast<float>(held) + kf);
        }
        x[11] = k == 2 && e % 211 == 150 ? 1.0f : 0.0f;
      }
      out[k].assign(kEpochs * kOutputs, -7.0f);
      group.push_back(SyncOscillatorNode::make(k % 2 == 0 ? 48000.0f : 192000.0f, 1, false, controls[k], false));
    }
    alone = group;
    for (std::size_t first = 0; first < kEpochs; first += 64) {
      const std::size_t count = std::min<std::size_t>(64, kEpochs - first);
      std::vector<SyncOscillatorNode::Rows> rows;
      for (std::size_t k = 0; k < kNodes; ++k) {
        rows.push_back({&group[k], std::span<const float>(in[k]).subspan(first * kStride, count * kStride), kStride,
                        controls[k], std::span<float>(out[k]).subspan(first * kOutputs, count * kOutputs), kOutputs,
                        count});
      }
      std::array<bool, kNodes> within{};
      SyncOscillatorNode::process_group(rows, within);
    }
    const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
    for (std::size_t k = 0; k < kNodes; ++k) {
      SCOPED_TRACE("lane " + std::to_string(k));
      std::array<float, kOutputs> want{};
      std::size_t turns = 0;
      for (std::size_t e = 0; e < kEpochs; ++e) {
        const std::int8_t before = alone[k].block.pair.polarity;
        SyncOscillatorNode::process(alone[k], std::span<const float>(in[k]).subspan(e * kStride, kStride), controls[k],
                                    want);
        turns += alone[k].block.pair.polarity != before ? 1 : 0;
        for (std::size_t o = 0; o < kOutputs; ++o) {
          ASSERT_EQ(bits(out[k][e * kOutputs + o]), bits(want[o])) << "epoch " << e << " output " << o;
        }
      }
      if (k == 2) {
        EXPECT_GT(turns, 2u);  // the reverse mode's lane turns
      }
      EXPECT_TRUE(group[k].block.pair == alone[k].block.pair);
      const auto& gf = std::get<SyncTentFilter<1>>(group[k].block.filter);
      const auto& af = std::get<SyncTentFilter<1>>(alone[k].block.filter);
      EXPECT_EQ(std::bit_cast<std::uint64_t>(gf.rising[0]), std::bit_cast<std::uint64_t>(af.rising[0]));
      EXPECT_EQ(std::bit_cast<std::uint64_t>(gf.following), std::bit_cast<std::uint64_t>(af.following));
    }
  }
}

// Batches of a full four lanes and of fewer, each lane's rows its own
// stride apart: lanes leave the path at their own epochs (a reset pulse, a
// NaN frequency, a transposition that moves) while a lane beside them stays
// on it, and every lane's outputs and state keep the bits of its node's own
// samples, the still lane's included.
TEST(SyncOscillatorNode, GroupKeepsEachLanesStateWhileOthersLeaveThePath) {
  if (!cpu::features().avx2 || !cpu::features().fma) GTEST_SKIP() << "no AVX2 and FMA";
  constexpr std::size_t kEpochs = 400;
  constexpr std::size_t kOutputs = 9;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
  for (const std::size_t nodes : {std::size_t{3}, std::size_t{4}, std::size_t{8}}) {
    SCOPED_TRACE("nodes " + std::to_string(nodes));
    std::vector<std::size_t> stride(nodes);
    std::vector<std::vector<float>> in(nodes), out(nodes);
    std::vector<std::array<float, 15>> controls(nodes);
    std::vector<SyncOscillatorNode> group;
    for (std::size_t k = 0; k < nodes; ++k) {
      const auto kf = static_cast<float>(k);
      stride[k] = 12 + k % 3;
      controls[k] = {1.0f, 0.0f,  3.0f, 0.8f, 0.4f, 0.1f, 0.0f, 1.5f + 0.2f * kf,
                     0.0f, -7.0f, 0.3f, 0.0f, 0.2f, 0.7f, 0.5f};
      in[k].assign(kEpochs * stride[k], nan);  // the spare slots NaN
      for (std::size_t e = 0; e < kEpochs; ++e) {
        float* x = in[k].data() + e * stride[k];
        std::fill_n(x, 12, 0.0f);
        x[0] = 220.0f * (kf + 1.0f);
        // Lane 0 of each batch stays on the path; the others leave it at
        // epochs of their own.
        const bool leaves = k % 4 != 0;
        x[1] = leaves && k % 4 == 1 && e >= 150 ? 2.0f : 0.0f;
        x[2] = leaves && k % 4 == 2 && e % 61 == 7 ? nan : 0.0f;
        x[10] = k % 4 == 0 ? 0.25f : 0.1f * std::sin(0.05f * static_cast<float>(e));
        x[11] = leaves && k % 4 == 3 && e % 89 == 40 ? 1.0f : 0.0f;
      }
      out[k].assign(kEpochs * kOutputs, -7.0f);
      group.push_back(SyncOscillatorNode::make(48000.0f, 1, false, controls[k], false));
    }
    std::vector<SyncOscillatorNode> alone = group;
    // Calls whose ends fall inside and across the lanes' events.
    for (std::size_t first = 0; first < kEpochs; first += 37) {
      const std::size_t count = std::min<std::size_t>(37, kEpochs - first);
      std::vector<SyncOscillatorNode::Rows> rows;
      for (std::size_t k = 0; k < nodes; ++k) {
        rows.push_back({&group[k], std::span<const float>(in[k]).subspan(first * stride[k], count * stride[k]),
                        stride[k], controls[k], std::span<float>(out[k]).subspan(first * kOutputs, count * kOutputs),
                        kOutputs, count});
      }
      std::array<bool, 8> within{};
      SyncOscillatorNode::process_group(rows, std::span<bool>(within).first(nodes));
    }
    for (std::size_t k = 0; k < nodes; ++k) {
      SCOPED_TRACE("lane " + std::to_string(k));
      std::array<float, kOutputs> want{};
      for (std::size_t e = 0; e < kEpochs; ++e) {
        SyncOscillatorNode::process(alone[k], std::span<const float>(in[k]).subspan(e * stride[k], 12), controls[k],
                                    want);
        for (std::size_t o = 0; o < kOutputs; ++o) {
          ASSERT_EQ(bits(out[k][e * kOutputs + o]), bits(want[o])) << "epoch " << e << " output " << o;
        }
      }
      EXPECT_TRUE(group[k].block.pair == alone[k].block.pair);
      const auto& gf = std::get<SyncTentFilter<1>>(group[k].block.filter);
      const auto& af = std::get<SyncTentFilter<1>>(alone[k].block.filter);
      EXPECT_EQ(std::bit_cast<std::uint64_t>(gf.rising[0]), std::bit_cast<std::uint64_t>(af.rising[0]));
      EXPECT_EQ(std::bit_cast<std::uint64_t>(gf.following), std::bit_cast<std::uint64_t>(af.following));
      EXPECT_EQ(gf.primed, af.primed);
      EXPECT_EQ(group[k].leading_key, alone[k].leading_key);
      EXPECT_EQ(bits(group[k].leading_ratio), bits(alone[k].leading_ratio));
      EXPECT_EQ(group[k].reset_high, alone[k].reset_high);
      EXPECT_EQ(group[k].reset_pending, alone[k].reset_pending);
    }
  }
}

TEST(StateVariableNode, MixedEqualsLowpassAndTwoOutputsGetTheFirstTwo) {
  StateVariableNode node = StateVariableNode::make(48000.0f);
  const std::array<float, 8> c = {1200.0f, 0.707f, 0.0f, 1.0f, 0.0f, 0.0f, std::nanf(""), 40.0f};
  const std::array<float, 4> in = {0.3f, 500.0f, 0.0f, 0.0f};  // +500 semitones is held at +192
  std::array<float, 2> out{};
  PerformanceContext32 context;
  context.values[1] = 60.0f;
  for (int i = 0; i < 10; ++i) StateVariableNode::process(node, in, c, context, out);
  EXPECT_EQ(out[0], out[1]);
  EXPECT_FLOAT_EQ(node.input_gain.value, 1.0f);            // NaN dB is unity
  EXPECT_FLOAT_EQ(node.output_gain.key, 24.0f);            // +40 dB is held at +24
  EXPECT_FLOAT_EQ(node.tracking.value, std::exp2(16.0f));  // 192 semitones
}

TEST(FmOperatorSource, RunsTheSineOfItsPhaseAtTheKey) {
  FmOperatorSource op = FmOperatorSource::make(0.25f);
  const std::array<float, 7> c = {1.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.25f, 0.0f};
  const std::array<float, 4> in = {12000.0f, 0.0f, 0.0f, 0.0f};
  EXPECT_FLOAT_EQ(FmOperatorSource::process(op, in, c, 48000.0f), 0.5f);  // sin(pi / 2) x level
  EXPECT_DOUBLE_EQ(op.phase, 0.5);
}

// Runs of distinct operators stepped together give each one's own bits,
// limited: phases that wrap forwards and backwards (through-zero
// frequencies), a frequency held to its bound, a NaN frequency, values past
// the output limit, values written rows apart, runs past one chunk and of
// unequal lengths (the epochs past the shortest step alone), common epochs
// not a multiple of four (the frequencies are transposed four epochs a
// pass), and groups of fewer than four.
TEST(FmOperatorSource, GroupedRunsGiveEachRunsOwnLimitedBits) {
  constexpr std::size_t kStride = 5;
  const std::vector<std::vector<std::size_t>> groups = {
      {32, 32, 32, 32}, {70, 33, 64, 45}, {35, 38, 35, 40}, {6, 7, 7, 7}, {1, 32, 17, 0}, {9, 9, 9}, {40}, {}};
  std::mt19937 random(7);
  std::uniform_real_distribution<float> spread(-1.0f, 1.0f);
  const auto rate_of = [](std::size_t j) { return j == 2 ? 44100.0f : 48000.0f; };
  const auto apart = [](std::size_t j) -> std::size_t { return j == 1 ? 3 : 1; };
  for (const std::vector<std::size_t>& lengths : groups) {
    SCOPED_TRACE(::testing::PrintToString(lengths));
    const std::size_t count = lengths.size();
    std::vector<std::vector<float>> inputs(count);
    std::vector<std::array<float, 7>> controls(count);
    std::vector<FmOperatorSource> grouped;
    for (std::size_t j = 0; j < count; ++j) {
      // Lane 3's level takes its values past the limit.
      const float level = j == 3 ? -3.0e6f : 0.25f + 0.5f * spread(random);
      controls[j] = {
          0.5f + static_cast<float>(j), 0.0f, 3.0f * static_cast<float>(j), level, 4.0f * spread(random), 0.0f, 0.0f};
      inputs[j].resize(std::max<std::size_t>(lengths[j], 1) * kStride);
      for (std::size_t e = 0; e < lengths[j]; ++e) {
        float* const row = inputs[j].data() + e * kStride;
        // Key frequencies up to past the bound, both signs.
        row[0] = (j == 1 ? 30000.0f : 9000.0f) * spread(random);
        row[2] = 100.0f * spread(random);
        row[3] = 3.0f * spread(random);
        if (j == 3 && e == 5) row[0] = std::numeric_limits<float>::quiet_NaN();
      }
      grouped.push_back(FmOperatorSource::make(0.9f * static_cast<float>(j) / 3.0f));
    }
    std::vector<FmOperatorSource> alone = grouped;
    std::vector<std::vector<float>> expected(count);
    for (std::size_t j = 0; j < count; ++j) {
      expected[j].resize(lengths[j]);
      FmOperatorSource::process_run(alone[j], inputs[j], kStride, controls[j], rate_of(j), expected[j]);
      for (float& x : expected[j]) x = output_limit::limited(x);
    }
    const auto run = [&](bool four_lanes) {
      std::vector<FmOperatorSource> sources = grouped;
      std::vector<std::vector<float>> out(count);
      std::vector<FmOperatorSource::Run> runs;
      for (std::size_t j = 0; j < count; ++j) {
        out[j].assign(std::max<std::size_t>(lengths[j], 1) * apart(j), -1.0f);
        runs.push_back({&sources[j], inputs[j], kStride, controls[j], rate_of(j), out[j], lengths[j], apart(j)});
      }
      FmOperatorSource::process_runs(runs, four_lanes);
      for (std::size_t j = 0; j < count; ++j) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(sources[j].phase), std::bit_cast<std::uint64_t>(alone[j].phase)) << j;
        for (std::size_t e = 0; e < lengths[j]; ++e) {
          ASSERT_EQ(std::bit_cast<std::uint32_t>(out[j][e * apart(j)]), std::bit_cast<std::uint32_t>(expected[j][e]))
              << "run " << j << " epoch " << e << (four_lanes ? " four lanes" : " alone");
        }
        // Between the rows nothing is written.
        for (std::size_t i = 0; i < out[j].size(); ++i) {
          if (i % apart(j) != 0) {
            ASSERT_EQ(out[j][i], -1.0f);
          }
        }
      }
    };
    run(false);
    if (cpu::features().avx2 && cpu::features().fma) run(true);
  }
}

TEST(UnisonAdapter, CentredVoicesReachBothSidesAndCountGainNormalises) {
  std::array<float, 11 + 12> c{};
  c[0] = 1.0f;  // ratio
  c[3] = 1.0f;  // level
  c[4] = 0.5f;
  c[7] = 0.0f;   // no detune
  c[8] = 0.0f;   // no spread
  c[10] = 1.0f;  // 1 / n
  for (std::size_t i = 0; i < 2; ++i) {
    c[11 + 6 * i] = 1.0f;
    c[13 + 6 * i] = 1.0f;
  }
  UnisonAdapter u = UnisonAdapter::make(2, 48000.0f, 1, c);
  const std::array<float, 6> in = {440.0f, 0, 0, 0, 0, 0};
  std::array<float, 4> out{};
  for (int i = 0; i < 100; ++i) UnisonAdapter::process(u, in, c, out);
  EXPECT_FLOAT_EQ(out[0], out[1]);
  EXPECT_FLOAT_EQ(out[0], out[2] + out[3]);
  EXPECT_DOUBLE_EQ(u.count_gain, 0.5);
}

// A frame that repeats the last one's inputs or controls reuses what they
// gave: it has the bits of the full computation, for every waveform, with
// per-oscillator settings that differ, while the inputs alone, the controls
// alone or both change.
TEST(UnisonAdapter, RepeatedFramesGiveTheFullComputationsBits) {
  constexpr std::size_t kOscillators = 5;
  std::array<float, 11 + 6 * kOscillators> c{};
  c[0] = 1.0f;
  c[3] = 0.8f;   // level
  c[4] = 0.3f;   // pulse width
  c[7] = 14.0f;  // outer detune
  c[8] = 0.7f;   // stereo spread
  c[10] = 0.5f;  // count-gain exponent
  for (std::size_t i = 0; i < kOscillators; ++i) {
    const float f = static_cast<float>(i);
    c[11 + 6 * i] = 1.0f + 0.5f * f;              // ratio
    c[12 + 6 * i] = -3.0f + 2.0f * f;             // fine
    c[13 + 6 * i] = (i % 2 == 0 ? 0.6f : -0.9f);  // level
    c[14 + 6 * i] = 0.1f * f - 0.2f;              // pan offset
    c[16 + 6 * i] = 0.05f * f;                    // pulse width offset
  }
  for (std::uint8_t waveform = 0; waveform < 4; ++waveform) {
    std::array<float, 11 + 6 * kOscillators> controls = c;
    UnisonAdapter steady = UnisonAdapter::make(kOscillators, 48000.0f, waveform, controls);
    UnisonAdapter full = steady;
    std::array<float, 6> in = {220.0f, 0, 0, 0, 0, 0};
    std::array<float, kOscillators + 2> a{}, b{};
    for (int frame = 0; frame < 600; ++frame) {
      if (frame == 200) {
        controls[7] = 30.0f;
        in[4] = 2.5f;  // detune offset
      }
      if (frame > 250 && frame < 300) controls[8] += 0.004f;  // the controls alone move
      if (frame == 400) {
        controls[13] = -1.5f;
        in[3] = 0.1f;  // pulse width offset
      }
      if (frame > 450 && frame < 500) in[0] += 0.5f;  // the inputs alone move
      UnisonAdapter::process(steady, in, controls, a);
      full.frame_size = 0;  // never a repeat: the full computation
      UnisonAdapter::process(full, in, controls, b);
      for (std::size_t k = 0; k < a.size(); ++k) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(a[k]), std::bit_cast<std::uint32_t>(b[k]))
            << "waveform " << int{waveform} << " frame " << frame << " output " << k;
      }
    }
    EXPECT_NE(a[0], 0.0f);
  }
}

// Note start reads the smoothers' targets, not their current values: each
// voice restarts at offset + start phase + position x span / 2, wrapped; a
// storage one smoother short of the last offset read is a broken invariant.
TEST(UnisonAdapter, RestartsItsPhasesFromTheSmoothersTargets) {
  constexpr std::size_t kVoices = 16;
  std::array<float, 11 + 6 * 20> c{};
  UnisonAdapter u = UnisonAdapter::make(kVoices, 48000.0f, 1, c);
  std::vector<OnePole32> smoothers(c.size(), OnePole32{0.9f, 0.0f, 0.5f});
  smoothers[5].target = 0.25f;  // note start phase
  smoothers[9].target = 0.5f;   // restart phase span
  for (std::size_t i = 0; i < 20; ++i) smoothers[15 + 6 * i].target = 0.01f * static_cast<float>(i);
  smoothers[15 + 6 * 3].target = -0.75f;  // wraps to 0.25 + ...
  UnisonAdapter::restart_from_targets(u, SmootherArray{smoothers});
  for (std::size_t i = 0; i < kVoices; ++i) {
    const double p = 2.0 * static_cast<double>(i) / (kVoices - 1) - 1.0;
    const double offset = static_cast<double>(smoothers[15 + 6 * i].target);
    float expect = static_cast<float>(offset + 0.25 + p * 0.5 * 0.5);
    expect = std::fmod(expect, 1.0f);
    if (expect < 0.0f) expect += 1.0f;
    EXPECT_EQ(u.voices[i].oscillator.phase, expect) << i;
    EXPECT_EQ(u.voices[i].oscillator.triangle_state, 1.0f - 4.0f * std::abs(expect - 0.5f)) << i;
  }
  // Sixteen oscillators need 16 + 6 x 15 smoothers, the last read at 105.
  smoothers.resize(16 + 6 * 15);
  UnisonAdapter::restart_from_targets(u, SmootherArray{smoothers});
  smoothers.pop_back();
  EXPECT_DEATH(UnisonAdapter::restart_from_targets(u, SmootherArray{smoothers}), "smoother 105 of 105");
}

}  // namespace
}  // namespace qz::synth
