#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "base/testing/allocation_counter.hpp"
#include "synth-core/engine/transport_clock.hpp"
#include "synth-core/modular/compile/wavetable_bank.hpp"
#include "synth-core/modular/runtime/node_dispatch.hpp"
#include "synth-core/modular/runtime/output_limit.hpp"
#include "synth-core/modular/runtime/wavetable_node.hpp"

namespace qz::synth {
namespace {

constexpr float kRate = 48000.0f;
constexpr std::size_t kTable = 256;

// One frame of sines at the given harmonics, each of amplitude 1.
std::vector<float> harmonics(std::initializer_list<std::size_t> ks) {
  std::vector<float> frame(kTable);
  for (std::size_t i = 0; i < kTable; ++i) {
    double s = 0.0;
    for (const std::size_t k : ks) {
      s += std::sin(2.0 * std::numbers::pi * static_cast<double>(k * i) / static_cast<double>(kTable));
    }
    frame[i] = static_cast<float>(s * 0.5);
  }
  return frame;
}

// Ratio 1, no transpose or fine tune, level 1, frame position 0, start
// phase 0, no restart, phase modulation index 1.
std::array<float, 8> controls(float position = 0.0f) { return {1, 0, 0, 1, position, 0, 0, 1}; }

// A node row as the voice builds it, bound to `bank`.
NodeStorageRow row_of(const WavetableBank& bank, std::span<const float> c) {
  NodeStorageRow row;
  row.parameters.values32.assign(c.begin(), c.end());
  row.state.family = NodeFamily::wavetable;
  WavetableSource source = WavetableSource::make(c[5]);
  source.bank = &bank;
  row.state.kernel = std::move(source);
  return row;
}

std::vector<float> render(NodeStorageRow& row, std::array<float, 5> in, std::size_t samples) {
  std::vector<float> out(samples);
  std::array<float, 1> one{};
  const PerformanceContext32 context{};
  for (float& x : out) {
    runtime::render_node(row, in, false, context, false, kRate, one, nullptr);
    x = one[0];
  }
  return out;
}

// Frequency from the first and last rising zero crossings, interpolated.
double zero_crossing_hz(const std::vector<float>& x) {
  double first = -1.0, last = -1.0;
  int periods = -1;
  for (std::size_t i = 1; i < x.size(); ++i) {
    if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
      const double t = static_cast<double>(i - 1) + static_cast<double>(-x[i - 1] / (x[i] - x[i - 1]));
      if (first < 0.0) first = t;
      last = t;
      ++periods;
    }
  }
  return periods > 0 ? static_cast<double>(periods) * static_cast<double>(kRate) / (last - first) : 0.0;
}

// Magnitude of the DFT of `x` at `hz` (x spans whole periods of it).
double magnitude_at(const std::vector<float>& x, double hz) {
  double re = 0.0, im = 0.0;
  for (std::size_t n = 0; n < x.size(); ++n) {
    const double w = 2.0 * std::numbers::pi * hz * static_cast<double>(n) / static_cast<double>(kRate);
    re += static_cast<double>(x[n]) * std::cos(w);
    im += static_cast<double>(x[n]) * std::sin(w);
  }
  return 2.0 * std::hypot(re, im) / static_cast<double>(x.size());
}

double cents(double hz, double expected) { return 1200.0 * std::log2(hz / expected); }

TEST(WavetableSource, PlaysTheKeyThroughItsTuning) {
  const WavetableBank bank = WavetableBank::make({1, {harmonics({1})}});
  const struct {
    float ratio, transpose, fine;
    std::array<float, 5> in;  // frequency, transpose, linear FM, phase modulation, position
    double expected_hz;
  } cases[] = {
      {1, 0, 0, {440, 0, 0, 0, 0}, 440.0},
      {2, 0, 0, {440, 0, 0, 0, 0}, 880.0},
      {1, 12, 0, {440, 0, 0, 0, 0}, 880.0},
      {1, 0, -1200, {440, 0, 0, 0, 0}, 220.0},
      {1, 0, 0, {440, -12, 0, 0, 0}, 220.0},
      {1, 0, 0, {440, 0, 60, 0, 0}, 500.0},
      {1, 0, 0, {261.625565f, 0, 0, 0, 0}, 261.625565},
  };
  for (const auto& k : cases) {
    std::array<float, 8> c = controls();
    c[0] = k.ratio;
    c[1] = k.transpose;
    c[2] = k.fine;
    NodeStorageRow row = row_of(bank, c);
    const std::vector<float> out = render(row, k.in, 48000);
    EXPECT_NEAR(cents(zero_crossing_hz(out), k.expected_hz), 0.0, 0.05) << k.expected_hz;
  }
}

TEST(WavetableSource, PhaseStartsWrappedAndAdvancesWithinTheFrequencyLimit) {
  EXPECT_DOUBLE_EQ(WavetableSource::make(1.25f).phase, 0.25);
  EXPECT_DOUBLE_EQ(WavetableSource::make(-0.25f).phase, 0.75);
  EXPECT_DOUBLE_EQ(WavetableSource::make(std::nanf("")).phase, 0.0);

  const WavetableBank bank = WavetableBank::make({1, {harmonics({1})}});
  const std::array<float, 8> c = controls();
  const struct {
    float hz;
    double next_phase;
  } cases[] = {{12000.0f, 0.25}, {30000.0f, 0.45}, {-30000.0f, 0.55}, {std::nanf(""), 0.0}};
  for (const auto& k : cases) {
    WavetableSource s = WavetableSource::make(0.0f);
    s.bank = &bank;
    const std::array<float, 5> in = {k.hz, 0, 0, 0, 0};
    WavetableSource::process(s, in, c, kRate);
    EXPECT_NEAR(s.phase, k.next_phase, 1e-12) << k.hz;
  }
}

TEST(WavetableSource, ReadsAtThePhasePlusItsModulationTimesTheLevel) {
  const WavetableBank bank = WavetableBank::make({1, {harmonics({1})}});
  std::array<float, 8> c = controls();
  c[3] = 0.5f;  // level; the table's sine has amplitude 0.5
  const struct {
    float start;
    float phase_modulation;  // radians at index 1
    float index;
    float expected;
  } cases[] = {
      {0.25f, 0.0f, 1.0f, 0.25f},                                     // 0.5 sin(pi / 2) x level
      {0.0f, static_cast<float>(std::numbers::pi / 2), 1.0f, 0.25f},  // a quarter cycle ahead
      {0.0f, static_cast<float>(std::numbers::pi / 4), 2.0f, 0.25f},  // the index scales it
      {0.75f, static_cast<float>(std::numbers::pi), 1.0f, 0.25f},     // three quarters plus a half
      {0.0f, static_cast<float>(std::numbers::pi / 2), 0.0f, 0.0f},   // index 0: no modulation
  };
  for (const auto& k : cases) {
    c[5] = k.start;
    c[7] = k.index;
    WavetableSource s = WavetableSource::make(k.start);
    s.bank = &bank;
    const std::array<float, 5> in = {0, 0, 0, k.phase_modulation, 0};
    EXPECT_NEAR(WavetableSource::process(s, in, c, kRate), k.expected, 1e-4) << k.start << " " << k.index;
  }
}

TEST(WavetableSource, FramePositionAndItsInputSweepTheSpectrum) {
  // Frame 0 holds the fundamental, frame 1 the third harmonic.
  const WavetableBank bank = WavetableBank::make({1, {harmonics({1}), harmonics({3})}});
  const struct {
    float position;
    float offset;  // the position input
    double first, third;
  } cases[] = {
      {0.0f, 0.0f, 0.5, 0.0},     {0.5f, 0.0f, 0.25, 0.25}, {1.0f, 0.0f, 0.0, 0.5},
      {0.25f, 0.25f, 0.25, 0.25}, {0.5f, 2.0f, 0.0, 0.5},  // held to the last frame
      {0.5f, -2.0f, 0.5, 0.0},
  };
  for (const auto& k : cases) {
    NodeStorageRow row = row_of(bank, controls(k.position));
    const std::vector<float> out = render(row, {480, 0, 0, 0, k.offset}, 4800);  // 48 whole periods
    EXPECT_NEAR(magnitude_at(out, 480.0), k.first, 2e-3) << k.position << " " << k.offset;
    EXPECT_NEAR(magnitude_at(out, 1440.0), k.third, 2e-3) << k.position << " " << k.offset;
  }
}

TEST(WavetableSource, StartNoteRestartsThePhase) {
  const WavetableBank bank = WavetableBank::make({1, {harmonics({1})}});
  WavetableSource s = WavetableSource::make(0.0f);
  s.bank = &bank;
  const std::array<float, 5> in = {1000, 0, 0, 0, 0};
  for (int n = 0; n < 7; ++n) WavetableSource::process(s, in, controls(), kRate);
  WavetableSource::start_note(s, 1.5);
  EXPECT_DOUBLE_EQ(s.phase, 0.5);
  WavetableSource::start_note(s, std::numeric_limits<double>::infinity());
  EXPECT_DOUBLE_EQ(s.phase, 0.0);
}

TEST(WavetableSource, RendersThroughTheDispatchWithoutAllocating) {
  const WavetableBank bank = WavetableBank::make({1, {harmonics({1, 2}), harmonics({5, 9})}});
  NodeStorageRow row = row_of(bank, controls(0.3f));
  std::array<float, 1> out{};
  const PerformanceContext32 context{};
  std::size_t allocations = 0;
  float peak = 0.0f;
  {
    base::testing::AllocationScope scope(base::testing::Counted::ThisThread);
    for (int n = 0; n < 4800; ++n) {
      // A high sweeping key, phase and position modulation, and now and then
      // an input far outside every range.
      const float far = n % 97 == 96 ? 3.0e6f : 0.0f;
      const std::array<float, 5> in = {200.0f + 4.0f * static_cast<float>(n), far, 0.0f,
                                       std::sin(static_cast<float>(n) * 0.01f),
                                       0.001f * static_cast<float>(n % 700) + far};
      runtime::render_node(row, in, false, context, false, kRate, out, nullptr);
      peak = std::max(peak, std::abs(out[0]));
    }
    allocations = scope.allocations();
  }
  EXPECT_EQ(allocations, 0u);
  EXPECT_TRUE(std::isfinite(peak));
  EXPECT_GT(peak, 0.1f);
  EXPECT_LE(peak, 2.0f);
}

TEST(WavetableSource, RunsGiveTheBitsOfTheSampleForm) {
  // Three frames, whose last is a power of two, and four, whose last is not
  // (frame picks take binary32 lanes only for the first).
  const WavetableBank three = WavetableBank::make({1, {harmonics({1, 2, 7}), harmonics({3, 5}), harmonics({4, 11})}});
  const WavetableBank four =
      WavetableBank::make({2, {harmonics({1, 2, 7}), harmonics({3, 5}), harmonics({4, 11}), harmonics({6, 13})}});
  // Epoch n's inputs: frequency, transpose, linear FM, phase modulation,
  // position offset.
  using Inputs = std::array<float, 5> (*)(std::size_t);
  const struct {
    const char* name;
    Inputs inputs;
  } cases[] = {
      {"held",
       [](std::size_t) {
         return std::array<float, 5>{330, 0, 0, 0, 0};
       }},
      {"vibrato",
       [](std::size_t n) {
         return std::array<float, 5>{330, 0.3f * std::sin(0.2f * static_cast<float>(n)), 0, 0, 0};
       }},
      {"sweeping position",
       [](std::size_t n) {
         return std::array<float, 5>{330, 0, 0, 0, 0.037f * static_cast<float>(n)};
       }},
      // Across the last pair of frames into the last frame alone, which
      // keeps the upper frame.
      {"into the last frame",
       [](std::size_t n) {
         return std::array<float, 5>{330, 0, 0, 0, 0.2f + 0.02f * static_cast<float>(n)};
       }},
      {"phase modulation",
       [](std::size_t n) {
         return std::array<float, 5>{330, 0, 0, 9.0f * std::sin(0.7f * static_cast<float>(n)), 0};
       }},
      // A key that crosses mip levels and runs backwards through zero.
      {"leaping key",
       [](std::size_t n) {
         return std::array<float, 5>{n % 8 < 4 ? 90.0f : 9000.0f, 0, 0, 0, 0.2f};
       }},
      {"through zero",
       [](std::size_t n) {
         return std::array<float, 5>{100, 0, -400.0f + 50.0f * static_cast<float>(n), 0, 0};
       }},
      // Backwards fast enough to wrap below zero within a few epochs, and
      // forwards as fast now and then.
      {"wrapping backwards",
       [](std::size_t n) {
         return std::array<float, 5>{100, 0, n % 23 < 17 ? -6100.0f : 5900.0f, 0, 0};
       }},
      {"broken inputs",
       [](std::size_t n) {
         const float nan = n % 3 == 0 ? std::nanf("") : 0.5f;
         return std::array<float, 5>{330, 0, 0, n % 5 == 0 ? nan : 0.0f, nan};
       }},
      // Positions below the first frame, infinite, not a number and
      // negative zero (the control is 0.4): for 40 epochs all on the first
      // pair of frames, then past the last frame too.
      {"positions out of range",
       [](std::size_t n) {
         constexpr float inf = std::numeric_limits<float>::infinity();
         const float low[] = {-0.4f, -5.0f, inf, 0.05f, -inf, std::nanf(""), -0.4f - 0.0f, 0.0999f};
         const float high[] = {0.7f, 3.0f, inf, 0.6f};
         return std::array<float, 5>{330, 0, 0, 0, n < 40 ? low[n % 8] : high[n % 4]};
       }},
      // A transpose held, then not a number (which the cache keeps too).
      {"transpose into not a number",
       [](std::size_t n) {
         return std::array<float, 5>{330, n < 40 ? 0.5f : std::nanf(""), 0, 0, 0};
       }},
      // Keys beyond the frequency bounds, held there, then not a number.
      {"keys past the bounds",
       [](std::size_t n) {
         const float keys[] = {30000.0f, 30000.0f, 25000.0f, -30000.0f, -1e30f, std::nanf(""), 21600.0f};
         return std::array<float, 5>{n < 40 ? keys[n % 7] : keys[n / 10 % 7], 0, 0, 0, 0.3f};
       }},
  };
  std::array<float, 8> c = controls(0.4f);
  c[3] = 0.8f;
  c[7] = 0.6f;
  std::vector<WavetableKernel> kernels = {WavetableKernel::scalar};
  if (best_wavetable_kernel() != WavetableKernel::scalar) kernels.push_back(WavetableKernel::avx2);
  if (best_wavetable_kernel() == WavetableKernel::avx512) kernels.push_back(WavetableKernel::avx512);
  // Every kernel with each bank.
  std::vector<std::pair<WavetableKernel, const WavetableBank*>> variants;
  for (const WavetableKernel kernel : kernels) {
    for (const WavetableBank* bank : {&three, &four}) variants.emplace_back(kernel, bank);
  }
  for (const auto& k : cases) {
    for (const std::size_t epochs : {1u, 6u, 32u, 70u}) {
      // In one call, or in calls of 5 or 32 epochs, each going on from the
      // state the last one left.
      for (const auto& [kernel, bank] : variants) {
        for (const std::size_t call : {epochs, std::size_t{5}, std::size_t{32}}) {
          // A wider stride than the node's five inputs, as the graph gathers them.
          constexpr std::size_t kStride = 7;
          std::vector<float> in(epochs * kStride, -5.0f);
          std::vector<float> sample(epochs);
          WavetableSource one = WavetableSource::make(0.3f);
          one.bank = bank;
          for (std::size_t e = 0; e < epochs; ++e) {
            const std::array<float, 5> x = k.inputs(e);
            std::copy(x.begin(), x.end(), in.begin() + static_cast<std::ptrdiff_t>(e * kStride));
            sample[e] = WavetableSource::process(one, x, c, kRate);
          }
          WavetableSource run = WavetableSource::make(0.3f);
          run.bank = bank;
          std::vector<float> out(epochs);
          {
            base::testing::AllocationScope scope(base::testing::Counted::ThisThread);
            for (std::size_t from = 0; from < epochs; from += call) {
              const std::size_t count = std::min(call, epochs - from);
              WavetableSource::process_run(kernel, run, std::span<const float>(in).subspan(from * kStride), kStride, c,
                                           kRate, std::span(out).subspan(from, count));
            }
            EXPECT_EQ(scope.allocations(), 0u) << k.name;
          }
          const int kind = static_cast<int>(kernel);
          for (std::size_t e = 0; e < epochs; ++e) {
            EXPECT_EQ(std::bit_cast<std::uint32_t>(out[e]), std::bit_cast<std::uint32_t>(sample[e]))
                << k.name << ", kernel " << kind << ", " << bank->levels()[0].frames.size() << " frames, calls of "
                << call << ", epoch " << e << " of " << epochs;
          }
          EXPECT_EQ(std::bit_cast<std::uint64_t>(run.phase), std::bit_cast<std::uint64_t>(one.phase)) << k.name;
          EXPECT_EQ(run.tuning.offset_bits, one.tuning.offset_bits) << k.name;
          EXPECT_EQ(std::bit_cast<std::uint32_t>(run.tuning.ratio), std::bit_cast<std::uint32_t>(one.tuning.ratio))
              << k.name;
        }
      }
    }
  }
}

// A run takes up the last run's choice of tables only in the same bank at
// the same rate: a source rebound to another bank, run at another rate or
// given a twin's state by the checkpoint copy reads as the sample form does.
TEST(WavetableSource, RunsChooseAgainInAnotherBankOrAtAnotherRate) {
  const WavetableBank first = WavetableBank::make({1, {harmonics({1, 2, 7}), harmonics({3, 5})}});
  const WavetableBank second = WavetableBank::make({2, {harmonics({4, 11}), harmonics({6}), harmonics({2, 9})}});
  const struct {
    const char* name;
    const WavetableBank* banks[2];  // before and after the change
    float rates[2];
    bool copied;  // the second half renders a twin given the state
  } cases[] = {
      {"another bank", {&first, &second}, {kRate, kRate}, false},
      {"another rate", {&first, &first}, {kRate, 44100.0f}, false},
      {"checkpoint copy", {&first, &first}, {kRate, kRate}, true},
  };
  std::array<float, 8> c = controls(0.4f);
  c[3] = 0.8f;
  std::vector<WavetableKernel> kernels = {WavetableKernel::scalar};
  if (best_wavetable_kernel() != WavetableKernel::scalar) kernels.push_back(WavetableKernel::avx2);
  if (best_wavetable_kernel() == WavetableKernel::avx512) kernels.push_back(WavetableKernel::avx512);
  constexpr std::size_t kHalf = 64;
  const std::array<float, 5> x = {2500, 0, 0, 0, 0.01f};
  std::vector<float> in;
  for (std::size_t e = 0; e < kHalf; ++e) in.insert(in.end(), x.begin(), x.end());
  for (const auto& k : cases) {
    for (const WavetableKernel kernel : kernels) {
      WavetableSource one = WavetableSource::make(0.3f);
      WavetableSource run = WavetableSource::make(0.3f);
      // The twin has run in the other bank and keeps that choice.
      WavetableSource twin = WavetableSource::make(0.9f);
      twin.bank = &second;
      std::vector<float> out(kHalf);
      WavetableSource::process_run(kernel, twin, in, 5, c, kRate, out);
      for (int half = 0; half < 2; ++half) {
        one.bank = k.banks[half];
        run.bank = k.banks[half];
        if (half == 1 && k.copied) twin = run;
        WavetableSource& target = half == 1 && k.copied ? twin : run;
        for (std::size_t from = 0; from < kHalf; from += 32) {
          WavetableSource::process_run(kernel, target, std::span<const float>(in).subspan(from * 5), 5, c,
                                       k.rates[half], std::span(out).subspan(from, 32));
        }
        for (std::size_t e = 0; e < kHalf; ++e) {
          EXPECT_EQ(std::bit_cast<std::uint32_t>(out[e]),
                    std::bit_cast<std::uint32_t>(WavetableSource::process(one, x, c, k.rates[half])))
              << k.name << ", kernel " << static_cast<int>(kernel) << ", half " << half << ", epoch " << e;
        }
      }
    }
  }
}

// A run through the dispatch writes each epoch's limited sample into the
// node's output of its row, as the node rendered epoch by epoch does, and
// nothing else in the rows: within the limit, and with a level that takes
// the samples past it.
TEST(WavetableSource, RunsThroughTheDispatchGiveTheEpochsLimitedBits) {
  const WavetableBank bank = WavetableBank::make({1, {harmonics({1, 2}), harmonics({5, 9})}});
  const TransportClock transport = TransportClock::make(kRate);
  for (const float level : {0.8f, 4.0e6f}) {
    std::array<float, 8> c = controls(0.3f);
    c[3] = level;
    for (const std::size_t epochs : {1u, 7u, 32u, 45u}) {
      SCOPED_TRACE("level " + std::to_string(level) + ", " + std::to_string(epochs) + " epochs");
      constexpr std::size_t kStride = 6;
      constexpr std::size_t kWidth = 4;
      constexpr std::size_t kOutput = 2;
      std::vector<float> in(epochs * kStride, 0.0f);
      std::vector<PerformanceContext32> contexts(epochs);
      for (std::size_t e = 0; e < epochs; ++e) {
        in[e * kStride] = 330.0f + 40.0f * static_cast<float>(e);
        in[e * kStride + 3] = std::sin(0.3f * static_cast<float>(e));
        contexts[e].transport = &transport;
      }
      NodeStorageRow run = row_of(bank, c);
      NodeStorageRow step = row_of(bank, c);
      std::vector<float> rows(epochs * kWidth, -7.0f);
      runtime::render_run(run, epochs, in, kStride, contexts, false, kRate, rows, kWidth, kOutput, 1);
      bool past = false;
      for (std::size_t e = 0; e < epochs; ++e) {
        std::array<float, 1> one{};
        runtime::render_node(step, std::span<const float>(in).subspan(e * kStride, 5), false, contexts[e], false, kRate,
                             one, nullptr);
        past = past || std::abs(one[0]) == kNodeOutputLimit;
        for (std::size_t i = 0; i < kWidth; ++i) {
          const float expect = i == kOutput ? one[0] : -7.0f;
          EXPECT_EQ(std::bit_cast<std::uint32_t>(rows[e * kWidth + i]), std::bit_cast<std::uint32_t>(expect))
              << "epoch " << e << ", slot " << i;
        }
      }
      if (epochs >= 32) {
        EXPECT_EQ(past, level > 1.0e6f);
      }
    }
  }
}

}  // namespace
}  // namespace qz::synth
