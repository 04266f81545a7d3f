// Wavetable banks: the exact layout, the band-limited mip levels and the
// reads across frames and levels.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

#include "synth-core/modular/compile/wavetable_bank.hpp"

namespace qz::synth {
namespace {

using dsp::StorageLayoutError;

// One cycle of N samples: a DC offset plus unit sines at the given bins.
std::vector<float> partials(std::size_t n, double dc, const std::vector<std::size_t>& bins) {
  std::vector<float> frame(n);
  for (std::size_t i = 0; i < n; ++i) {
    double s = dc;
    for (const std::size_t k : bins) {
      s += 0.25 * std::cos(2.0 * std::numbers::pi * static_cast<double>(k * i) / static_cast<double>(n));
    }
    frame[i] = static_cast<float>(s);
  }
  return frame;
}

// |X[k]| / N of a table, by a direct sum in binary64.
double magnitude(const std::vector<float>& table, std::size_t k) {
  std::complex<double> sum = 0;
  const double n = static_cast<double>(table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    sum += static_cast<double>(table[i]) * std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(k * i) / n);
  }
  return std::abs(sum) / n;
}

TEST(WavetableBank, LayoutCountsLevelsFramesAndTables) {
  struct Case {
    std::size_t frames, size;
    std::uint64_t levels;
  };
  for (const Case c : {Case{1, 256, 7}, Case{3, 2048, 10}, Case{32, 2048, 10}, Case{16, 4096, 11}}) {
    const WavetableSpec bank{1, std::vector<std::vector<float>>(c.frames, std::vector<float>(c.size, 0.0f))};
    auto layout = WavetableBank::layout(bank);
    ASSERT_TRUE(layout) << c.frames << " x " << c.size;
    EXPECT_EQ(layout->levels, c.levels);
    const std::uint64_t f = c.frames;
    EXPECT_EQ(layout->size.allocations, c.levels * (f + 1) + 1);
    EXPECT_EQ(layout->size.bytes,
              c.levels * sizeof(WavetableLevel) + c.levels * (f * sizeof(std::vector<float>) + f * 4 * c.size));
  }
  // A 256-sample bank of one frame: 7 levels in 15 allocations.
  EXPECT_EQ(WavetableBank::layout({1, {std::vector<float>(256)}})->size.allocations, 15u);
}

TEST(WavetableBank, LayoutRefusesShapesOutsideTheBankRules) {
  std::vector<float> loud(256, 0.0f);
  loud[3] = 4.0f;
  EXPECT_TRUE(WavetableBank::layout({1, {loud}}));  // exactly 4 passes
  loud[3] = 4.0001f;
  std::vector<float> nan(256, 0.0f);
  nan[0] = std::nanf("");
  const std::vector<WavetableSpec> refused = {
      {1, {}},
      {1, std::vector<std::vector<float>>(33, std::vector<float>(256))},
      {1, {std::vector<float>(3000)}},
      {1, {std::vector<float>(128)}},
      {1, {std::vector<float>(8192)}},
      {1, std::vector<std::vector<float>>(32, std::vector<float>(4096))},  // 131072 samples
      {1, {std::vector<float>(256), std::vector<float>(512)}},
      {1, {loud}},
      {1, {nan}},
  };
  for (const WavetableSpec& bank : refused) {
    auto layout = WavetableBank::layout(bank);
    ASSERT_FALSE(layout) << bank.frames.size();
    EXPECT_EQ(layout.error(), StorageLayoutError::InvalidShape);
  }
}

TEST(WavetableBank, EachLevelKeepsTheHarmonicsUpToItsLimitWithoutDc) {
  const std::size_t n = 256;
  const WavetableSpec spec{7, {partials(n, 0.75, {1, 3, 31, 32, 63, 64, 127, 128}), partials(n, -1.0, {2})}};
  const WavetableBank bank = WavetableBank::make(spec);
  ASSERT_EQ(bank.levels().size(), 7u);
  EXPECT_EQ(bank.id(), 7u);
  const std::size_t limits[] = {127, 63, 31, 15, 7, 3, 1};
  for (std::size_t g = 0; g < 7; ++g) {
    const WavetableLevel& level = bank.levels()[g];
    EXPECT_EQ(level.highest_harmonic, static_cast<float>(limits[g]));
    ASSERT_EQ(level.frames.size(), 2u);
    for (const auto& table : level.frames) ASSERT_EQ(table.size(), n);
    const std::vector<float>& table = level.frames[0];
    EXPECT_NEAR(magnitude(table, 0), 0.0, 1e-6) << g;  // no DC at any level
    for (const std::size_t k : {1u, 3u, 31u, 32u, 63u, 64u, 127u, 128u}) {
      // A cosine of amplitude 0.25 shows 0.125 at its bin (0.25 at the
      // Nyquist bin, which no level keeps).
      const double want = k <= limits[g] ? 0.125 : 0.0;
      EXPECT_NEAR(magnitude(table, k), want, 1e-6) << "level " << g << ", bin " << k;
    }
    EXPECT_NEAR(magnitude(level.frames[1], 2), limits[g] >= 2 ? 0.125 : 0.0, 1e-6) << g;
  }
}

TEST(WavetableBank, FrameReadsInterpolateSamplesAndFrames) {
  std::vector<float> ramp(256);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 256.0f;
  const std::vector<std::vector<float>> frames = {ramp, std::vector<float>(256, 1.0f), std::vector<float>(256, -1.0f)};
  // On a sample the Catmull-Rom read gives the sample; between two samples
  // of a straight line, the line.
  EXPECT_EQ(WavetableBank::read_frames(frames, 10.0 / 256.0, 0.0f), ramp[10]);
  EXPECT_FLOAT_EQ(WavetableBank::read_frames(frames, 10.5 / 256.0, 0.0f), 10.5f / 256.0f);
  // Phases wrap, negative ones from the top.
  EXPECT_EQ(WavetableBank::read_frames(frames, 3.0 + 20.0 / 256.0, 0.0f), ramp[20]);
  EXPECT_EQ(WavetableBank::read_frames(frames, -1.0 + 20.0 / 256.0, 0.0f), ramp[20]);
  // Position 0.75 lies halfway between frames 1 and 2; 1 and beyond, and
  // not-a-number, clamp.
  EXPECT_EQ(WavetableBank::read_frames(frames, 0.3, 0.75f), 0.0f);
  EXPECT_EQ(WavetableBank::read_frames(frames, 0.3, 1.0f), -1.0f);
  EXPECT_EQ(WavetableBank::read_frames(frames, 0.3, 7.0f), -1.0f);
  EXPECT_EQ(WavetableBank::read_frames(frames, 0.3, std::nanf("")), WavetableBank::read_frames(frames, 0.3, 0.0f));
}

TEST(WavetableBank, ReadsChooseAndCrossfadeMipLevels) {
  const WavetableBank bank = WavetableBank::make({1, {partials(256, 0.0, {1, 2, 5, 20, 90})}});
  const auto& levels = bank.levels();
  const float rate = 48000.0f;
  const float limit = 0.45f * rate;
  const double phase = 0.137;
  const auto at = [&](std::size_t g) { return WavetableBank::read_frames(levels[g].frames, phase, 0.0f); };
  // Below the first fade: level 0 alone.
  EXPECT_EQ(bank.read(phase, 0.0f, limit / 127.0f * 0.25f, rate), at(0));
  // Inside level 0's fade, which ends at limit / 127.
  const float lower = limit / 127.0f * 0.5f;
  const float upper = limit / 127.0f;
  const float f = lower + 0.25f * (upper - lower);
  const float w = (f - lower) / (upper - lower);
  EXPECT_EQ(bank.read(phase, 0.0f, f, rate), at(0) + (at(1) - at(0)) * w);
  // Beyond 0.45 x rate over the last level's harmonic: the last level alone.
  EXPECT_EQ(bank.read(phase, 0.0f, limit * 1.5f, rate), at(6));
  // The sign of the frequency does not matter; broken inputs give 0.
  EXPECT_EQ(bank.read(phase, 0.0f, -f, rate), bank.read(phase, 0.0f, f, rate));
  EXPECT_EQ(bank.read(std::nan(""), 0.0f, f, rate), 0.0f);
  EXPECT_EQ(bank.read(phase, 0.0f, f, 0.0f), 0.0f);
  EXPECT_EQ(bank.read(phase, 0.0f, f, std::nanf("")), 0.0f);
  EXPECT_EQ(bank.read(phase, 0.0f, std::nanf(""), rate), at(0));
}

// The plain reads, one table at a time: a Catmull-Rom read in binary64
// whose taps wrap through the mask, the frames mixed, then the levels.
float plain_table_read(const std::vector<float>& frame, double phase) {
  double u = std::fmod(phase, 1.0);
  if (u < 0) u += 1.0;
  const std::size_t mask = frame.size() - 1;
  const double y = static_cast<double>(frame.size()) * u;
  const double cell = std::floor(y);
  const double t = y - cell;
  const auto k = static_cast<std::size_t>(cell);
  const double a = frame[(k - 1) & mask];
  const double b = frame[k & mask];
  const double c = frame[(k + 1) & mask];
  const double d = frame[(k + 2) & mask];
  return static_cast<float>(b + 0.5 * t * (c - a) + t * t * (a - 2.5 * b + 2.0 * c - 0.5 * d) +
                            t * t * t * (1.5 * (b - c) + 0.5 * (d - a)));
}

float plain_frames_read(const std::vector<std::vector<float>>& frames, double phase, float position) {
  if (!std::isfinite(position)) position = 0.0f;
  position = std::clamp(position, 0.0f, 1.0f);
  const double x = static_cast<double>(position) * static_cast<double>(frames.size() - 1);
  const auto i = static_cast<std::size_t>(std::floor(x));
  const std::size_t j = std::min(i + 1, frames.size() - 1);
  const float first = plain_table_read(frames[i], phase);
  const float second = plain_table_read(frames[j], phase);
  return first + (second - first) * static_cast<float>(x - static_cast<double>(i));
}

float plain_read(const WavetableBank& bank, double phase, float position, float frequency, float rate) {
  if (!std::isfinite(phase) || !std::isfinite(rate) || !(rate > 0.0f)) return 0.0f;
  const auto& levels = bank.levels();
  float f = std::fabs(frequency);
  if (!std::isfinite(f)) f = 0.0f;
  const float limit = 0.45f * rate;
  std::size_t g = 0;
  while (g + 1 < levels.size() && levels[g].highest_harmonic * f > limit) ++g;
  const float here = plain_frames_read(levels[g].frames, phase, position);
  if (g + 1 == levels.size()) return here;
  const float lower = g > 0 ? limit / levels[g - 1].highest_harmonic : limit / levels[g].highest_harmonic * 0.5f;
  const float upper = limit / levels[g].highest_harmonic;
  const float span = upper - lower;
  const float w = span > 0.0f ? std::clamp((f - lower) / span, 0.0f, 1.0f) : 0.0f;
  const float next = plain_frames_read(levels[g + 1].frames, phase, position);
  return here + (next - here) * w;
}

TEST(WavetableBank, ReadsKeepTheBitsOfThePlainTableReads) {
  // Three frames of rich, unrelated content, so that every tap, frame and
  // level weighs in the result.
  std::vector<std::vector<float>> frames;
  for (std::size_t j = 0; j < 3; ++j) {
    std::vector<float> frame(256);
    for (std::size_t i = 0; i < frame.size(); ++i) {
      const double x = static_cast<double>(i * (j + 3) % 251) / 251.0;
      frame[i] = static_cast<float>(std::sin(17.0 * x + static_cast<double>(j)) * 0.9 + 0.31 * x - 0.2);
    }
    frames.push_back(std::move(frame));
  }
  const WavetableBank bank = WavetableBank::make({1, frames});
  const double n = 256.0;
  const double phases[] = {0.0,
                           -0.0,
                           0.37,
                           1.0 / n,
                           1.5 / n,
                           2.25 / n,  // the first cells wrap their left tap
                           253.5 / n,
                           254.0 / n,
                           254.75 / n,
                           255.5 / n,  // the last ones their right taps
                           std::nextafter(1.0, 0.0),
                           -1e-300,  // the largest fraction; one that rounds up to 1
                           1.0,
                           2.0 + 31.3 / n,
                           -0.61,
                           -3.0 - 200.2 / n,
                           1e6 + 0.123,
                           -1e9 - 0.5};
  const float positions[] = {0.0f, -0.0f, 0.1f, 0.5f, 0.77f, 1.0f, 1.5f, -2.0f, std::nanf("")};
  const float rate = 48000.0f;
  // Below the first fade, inside the fades of the first and a middle level,
  // on a level boundary, beyond the last level, negative and not a number.
  const float limit = 0.45f * rate;
  const float frequencies[] = {20.0f,        limit / 127.0f * 0.7f, limit / 31.0f * 0.9f, limit / 63.0f,
                               limit * 1.5f, -limit / 15.0f * 0.8f, std::nanf(""),        0.0f};
  // A -0 sample between falling neighbours reads as -0 only while the
  // fraction of a zero phase is +0; the next frame weighs 0 at position 0.
  std::vector<float> edge(256, 0.0f);
  edge[0] = -0.0f;
  edge[1] = -2.0f;
  edge[2] = -8.0f;
  edge[255] = -1.0f;
  const std::vector<std::vector<float>> signed_zero = {edge, std::vector<float>(256, -1.0f)};
  for (const double phase : {0.0, -0.0, 1.0, -1.0}) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(WavetableBank::read_frames(signed_zero, phase, 0.0f)),
              std::bit_cast<std::uint32_t>(plain_frames_read(signed_zero, phase, 0.0f)))
        << phase;
  }
  for (const double phase : phases) {
    for (const float position : positions) {
      EXPECT_EQ(std::bit_cast<std::uint32_t>(WavetableBank::read_frames(bank.levels()[2].frames, phase, position)),
                std::bit_cast<std::uint32_t>(plain_frames_read(bank.levels()[2].frames, phase, position)))
          << phase << " " << position;
      for (const float f : frequencies) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(bank.read(phase, position, f, rate)),
                  std::bit_cast<std::uint32_t>(plain_read(bank, phase, position, f, rate)))
            << phase << " " << position << " " << f;
      }
    }
  }
}

TEST(WavetableBank, RunReadsKeepTheBitsOfTheSingleReads) {
  std::vector<std::vector<float>> frames;
  for (std::size_t j = 0; j < 3; ++j) {
    std::vector<float> frame(256);
    for (std::size_t i = 0; i < frame.size(); ++i) {
      const double x = static_cast<double>(i * (j + 5) % 253) / 253.0;
      frame[i] = static_cast<float>(std::cos(13.0 * x - static_cast<double>(j)) * 0.8 - 0.27 * x + 0.1);
    }
    frames.push_back(std::move(frame));
  }
  const WavetableBank bank = WavetableBank::make({1, frames});
  const double n = 256.0;
  const double inf = std::numeric_limits<double>::infinity();
  // Plain phases in groups of four, with the wrapping cells, phases outside
  // [0, 1) and broken ones, one a group and at every place of a group; 63
  // reads, so that a run ends inside a group.
  std::vector<double> phases;
  for (std::size_t i = 0; i < 63; ++i) phases.push_back(std::fmod(0.0371 * static_cast<double>(i) + 0.001, 1.0));
  const double special[] = {
      0.0, -0.0,    0.5 / n,        2.25 / n, 253.5 / n,    254.75 / n, 255.5 / n, std::nextafter(1.0, 0.0),
      1.0, -1e-300, 2.0 + 31.3 / n, -0.61,    std::nan(""), inf,        -inf};
  for (std::size_t i = 0; i < std::size(special); ++i) phases[4 * i + i % 4] = special[i];
  std::vector<float> frame_mixes(phases.size());
  std::vector<float> level_mixes(phases.size());
  for (std::size_t i = 0; i < phases.size(); ++i) {
    frame_mixes[i] = static_cast<float>(i % 7) / 6.0f;
    level_mixes[i] = static_cast<float>(i % 5) / 4.0f * 0.9f;
  }
  std::vector<WavetableKernel> kernels = {WavetableKernel::scalar};
  if (best_wavetable_kernel() != WavetableKernel::scalar) kernels.push_back(WavetableKernel::avx2);
  if (best_wavetable_kernel() == WavetableKernel::avx512) kernels.push_back(WavetableKernel::avx512);
  const float limit = 0.45f * 48000.0f;
  // Four tables of taps of far-apart magnitudes and both signs side by
  // side, from the smallest binary32 values to the bank's limit, where a
  // changed rounding of the interpolation would show.
  std::vector<std::vector<float>> extremes;
  for (std::size_t j = 0; j < 4; ++j) {
    const float magnitudes[] = {4.0f, 1e-45f, -3.9999998f, 1.1754944e-38f, -1e-30f, 0.3333333f, -2.5f, 7e-8f};
    std::vector<float> table(256);
    for (std::size_t i = 0; i < table.size(); ++i) {
      table[i] = magnitudes[(i * (j + 3) + i / 8) % 8] * (i % 3 == j % 3 ? -1.0f : 1.0f);
    }
    extremes.push_back(std::move(table));
  }
  WavetableSelection extreme;
  extreme.tables = {extremes[0].data(), extremes[1].data(), extremes[2].data(), extremes[3].data()};
  extreme.length = 256;
  extreme.fades = true;
  // Inside a fade between two frames, on one frame, beyond the last level
  // (no fade), the silent selection of no rate, and the extreme taps.
  const WavetableSelection selections[] = {
      bank.select(0.3f, limit / 63.0f * 0.8f, 48000.0f), bank.select(1.0f, limit / 127.0f * 0.7f, 48000.0f),
      bank.select(0.61f, limit * 2.0f, 48000.0f), bank.select(0.3f, 440.0f, 0.0f), extreme};
  ASSERT_TRUE(selections[0].fades && !selections[2].fades && selections[3].length == 0);
  for (const WavetableKernel kernel : kernels) {
    for (std::size_t k = 0; k < std::size(selections); ++k) {
      for (const std::size_t reads : {std::size_t{1}, std::size_t{4}, std::size_t{7}, std::size_t{12}, phases.size()}) {
        std::vector<float> out(reads, 99.0f);
        WavetableBank::read_run(kernel, selections[k], {phases, frame_mixes, level_mixes}, 0.8f, out);
        for (std::size_t i = 0; i < reads; ++i) {
          WavetableSelection one = selections[k];
          one.frame_mix = frame_mixes[i];
          one.level_mix = level_mixes[i];
          EXPECT_EQ(std::bit_cast<std::uint32_t>(out[i]),
                    std::bit_cast<std::uint32_t>(WavetableBank::read_selected(one, phases[i]) * 0.8f))
              << "kernel " << static_cast<int>(kernel) << ", selection " << k << ", read " << i << " of " << reads;
        }
      }
    }
  }
}

TEST(WavetableBank, MomentTreesCoverEveryFrameOfEveryReconstructionLevel) {
  const WavetableSpec spec{1, {partials(256, 0.0, {1, 3}), partials(256, 0.5, {2})}};
  const auto plan = WavetableStoragePlan::plan_banks(spec).value();
  const auto storage = WavetableStoragePlan::build(plan, {});
  auto trees = WavetableBank::moment_trees(plan.levels, storage->levels);
  ASSERT_TRUE(trees);
  ASSERT_EQ(trees->size(), 7u);
  for (std::size_t g = 0; g < 7; ++g) {
    ASSERT_EQ((*trees)[g].size(), 2u);
    for (const FrameMoments& m : (*trees)[g]) {
      EXPECT_EQ(m.tree.top, plan.levels[g].points);
      // The waveforms stay within their amplitude: 0.25 per cosine.
      EXPECT_LE(m.bounds.lower, m.bounds.upper);
      EXPECT_GE(m.bounds.lower, -0.51);
      EXPECT_LE(m.bounds.upper, 0.51);
    }
  }
  // The first frame carries cosines 1 and 3 at 0.25 each: its peak 0.5 lies
  // inside the hull.
  EXPECT_GE((*trees)[0][0].bounds.upper, 0.5);
  // A geometry of another level count gives none.
  EXPECT_FALSE(WavetableBank::moment_trees(std::span(plan.levels).first(6), storage->levels));
}

TEST(WavetableBanks, IndexValidatesInIdentityOrderAndCountsPayloadBytes) {
  const std::vector<WavetableSpec> specs = {{9, {std::vector<float>(256)}},
                                            {2, {std::vector<float>(512), std::vector<float>(512)}}};
  auto banks = WavetableBanks::index(specs);
  ASSERT_TRUE(banks);
  ASSERT_EQ(banks->size(), 2u);
  EXPECT_EQ((*banks)[0]->id(), 2u);
  EXPECT_EQ((*banks)[1]->id(), 9u);
  // 8 levels x 2 frames x 512 samples, then 7 levels x 256 samples.
  EXPECT_EQ(WavetableBanks::payload_bytes(*banks), 4u * (8 * 2 * 512 + 7 * 256));
  const std::vector<WavetableSpec> twice = {specs[0], specs[0]};
  auto refused = WavetableBanks::index(twice);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "duplicate wavetable identity");
}

}  // namespace
}  // namespace qz::synth
