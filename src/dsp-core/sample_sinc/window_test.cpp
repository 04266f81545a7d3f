#include "dsp-core/sample_sinc/window.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include <bit>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

namespace qz::dsp::sample_sinc {
namespace {

std::vector<float> ramp(std::size_t n) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<float>(i) * 0.01f - 0.3f;
  return v;
}

TEST(SincPlan, RowsBandsAndStarts) {
  struct Case {
    double position, rate;
    std::size_t row, band;
    double row_fraction, band_fraction;
    std::int64_t start;
  };
  const Case cases[] = {
      {31.0, 1.0, 0, 0, 0.0, 0.0, 0},
      {30.5, 1.0, 256, 0, 0.0, 0.0, -1},
      {10.0 + 511.0 / 512.0, 1.0, 511, 0, 0.0, 0.0, -21},
      {1.5, 1.5, 256, 16, 0.0, 0.0, -30},
      {2.0, 0.5, 0, 0, 0.0, 0.0, -29},
      {2.0, 3.0, 0, 31, 0.0, 1.0, -29},
      {2.0, std::nan(""), 0, 0, 0.0, 0.0, -29},
      {-1.25, 1.0, 384, 0, 0.0, 0.0, -33},
  };
  for (const auto& c : cases) {
    const SincReadPlan p = plan(c.position, c.rate);
    EXPECT_EQ(p.row, c.row) << c.position;
    EXPECT_EQ(p.band, c.band) << c.rate;
    EXPECT_EQ(p.row_fraction, c.row_fraction) << c.position;
    EXPECT_EQ(p.band_fraction, c.band_fraction) << c.rate;
    EXPECT_EQ(p.window_start, c.start) << c.position;
  }
  const SincReadPlan near_end = plan(0.9999, 1.0);
  EXPECT_EQ(near_end.row, 511u);
  EXPECT_NEAR(near_end.row_fraction, 0.9999 * 512 - 511, 1e-9);
}

TEST(SincPlan, HugePositionsFold) {
  EXPECT_EQ(fold_position(1e300, 100, false), 164.0);
  EXPECT_EQ(fold_position(-1e300, 100, false), -64.0);
  EXPECT_EQ(fold_position(1e6, 100, false), 1e6);  // not huge: unchanged
  const double looped = fold_position(0x1p70, 48, true);
  EXPECT_GE(looped, 0.0);
  EXPECT_LT(looped, 48.0);
  EXPECT_EQ(looped, std::fmod(0x1p70, 48.0));
}

TEST(SincRead, DirectReadsMatchTheKernelOnTheSourceItself) {
  const auto src = ramp(200);
  const SincKernels& k = SincKernels::ordered();
  const SincReadPlan p = plan(31.0, 1.0);
  const SincPair direct =
      k.one_lane({k.table->row(p.band, p.row), p.row_fraction, p.band_fraction}, src.data(), src.data());
  EXPECT_EQ(window_at(k, src, src, 31.0, 1.0, false), direct);
}

TEST(SincRead, LoopedGatherWrapsShortSources) {
  const auto src = ramp(16);
  alignas(16) float scratch[128];
  const SincChannels ch = gather_window(src, src, -33, true, std::span<float, 128>(scratch));
  for (std::size_t k = 0; k < 64; ++k) EXPECT_EQ(ch.first[k], src[(15 + k) % 16]) << k;
  // A looped read at -1.25 reads exactly that window.
  const SincKernels& kernels = SincKernels::ordered();
  const SincReadPlan p = plan(-1.25, 1.0);
  const SincPair expected =
      kernels.one_lane({kernels.table->row(p.band, p.row), p.row_fraction, p.band_fraction}, ch.first, ch.second);
  EXPECT_EQ(window_at(kernels, src, src, -1.25, 1.0, true), expected);
}

TEST(SincRead, ClampedEdgesAndHugePositions) {
  const auto src = ramp(100);
  alignas(16) float scratch[128];
  const SincChannels ch = gather_window(src, src, -10, false, std::span<float, 128>(scratch));
  for (std::size_t k = 0; k < 10; ++k) EXPECT_EQ(ch.first[k], src[0]);
  for (std::size_t k = 10; k < 64; ++k) EXPECT_EQ(ch.first[k], src[k - 10]);
  const SincChannels tail =
      gather_window(src, src, std::numeric_limits<std::int64_t>::max() - 3, false, std::span<float, 128>(scratch));
  for (std::size_t k = 0; k < 64; ++k) EXPECT_EQ(tail.first[k], src[99]);
  // 1e300 reads 64 past the end: every tap the last sample, gain about 1.
  EXPECT_NEAR(window_at(SincKernels::ordered(), src, src, 1e300, 1.0, false).first, src[99], 1e-6);
}

// Windows of clamped sources, against each tap's index clamped to the
// source: starts before, across, inside and past sources of one sample,
// a few samples, one window and more, down to the 64-bit ends.
TEST(SincRead, ClampedWindowsTakeEachTapsClampedSample) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (const std::size_t length : {1u, 5u, 63u, 64u, 65u, 200u}) {
    const auto first = ramp(length);
    std::vector<float> second(length);
    for (std::size_t i = 0; i < length; ++i) second[i] = -first[i] - 7.0f;
    const auto n = static_cast<std::int64_t>(length);
    for (const std::int64_t start : {kMin, kMin + 1, std::int64_t{-1000}, std::int64_t{-64}, std::int64_t{-63},
                                     std::int64_t{-10}, std::int64_t{-1}, std::int64_t{0}, std::int64_t{1}, n - 64,
                                     n - 63, n - 2, n - 1, n, n + 5, kMax - 63, kMax - 3, kMax}) {
      SCOPED_TRACE(testing::Message() << "length " << length << " start " << start);
      alignas(16) float scratch[128];
      const SincChannels ch = gather_window(first, second, start, false, std::span<float, 128>(scratch));
      for (std::size_t k = 0; k < kTaps; ++k) {
        // The tap's index start + k, saturated, then clamped to the source.
        const std::int64_t at =
            start > kMax - static_cast<std::int64_t>(k) ? kMax : start + static_cast<std::int64_t>(k);
        const auto i = static_cast<std::size_t>(std::clamp<std::int64_t>(at, 0, n - 1));
        ASSERT_EQ(std::bit_cast<std::uint32_t>(ch.first[k]), std::bit_cast<std::uint32_t>(first[i])) << "tap " << k;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(ch.second[k]), std::bit_cast<std::uint32_t>(second[i])) << "tap " << k;
      }
    }
  }
}

TEST(SincRead, BatchesAgreeWithSingleReadsOfTheSameKernelSet) {
  const auto left = ramp(300);
  auto right = ramp(300);
  for (auto& v : right) v = -v;
  std::vector<SincReadLane> lanes;
  const double positions[] = {0.25, 31.0, 100.7, 250.125, 299.9, -5.5, 150.0, 1e300};
  const double rates[] = {1.0, 1.5, 0.5, 2.0, 3.0, 1.2, std::nan(""), 1.0};
  for (std::size_t i = 0; i < 8; ++i) lanes.push_back({left, right, positions[i], rates[i]});
  for (const SincKernels* k : {&SincKernels::ordered(), &SincKernels::balanced()}) {
    for (bool looped : {false, true}) {
      const auto four = read_batch4(*k, std::span<const SincReadLane, 4>(lanes.data(), 4), looped);
      const auto eight = read_batch8(*k, std::span<const SincReadLane, 8>(lanes.data(), 8), looped);
      for (std::size_t i = 0; i < 8; ++i) {
        const SincPair single = window_at(*k, left, right, positions[i], rates[i], looped);
        EXPECT_EQ(eight[i], single) << i;
        if (i < 4) {
          EXPECT_EQ(four[i], single) << i;
        }
      }
    }
  }
}

// Lanes that share their rate with the lane before them (runs of one
// rate, NaN runs, zeros of both signs) read as each lane alone reads.
TEST(SincRead, BatchLanesSharingARateAgreeWithSingleReads) {
  const auto left = ramp(300);
  auto right = ramp(300);
  for (auto& v : right) v = -v;
  const double nan = std::nan("");
  const std::array<std::array<double, 8>, 4> patterns{{
      {1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5},
      {1.25, 1.25, nan, nan, 0.0, -0.0, 2.5, 2.5},
      {0.5, 0.5, 1.75, 1.75, 1.75, 3.0, 3.0, 1.0},
      {1.0 + 0x1p-52, 1.0, 1.0, 1.96875, 1.96875, 1.0 + 0x1p-52, 31.5 / 32.0 + 1.0, 31.5 / 32.0 + 1.0},
  }};
  for (const auto& rates : patterns) {
    std::vector<SincReadLane> lanes;
    for (std::size_t i = 0; i < 8; ++i) lanes.push_back({left, right, 40.3 + 21.7 * static_cast<double>(i), rates[i]});
    for (bool looped : {false, true}) {
      const auto four =
          read_batch4(SincKernels::ordered(), std::span<const SincReadLane, 4>(lanes.data() + 4, 4), looped);
      const auto eight = read_batch8(SincKernels::ordered(), std::span<const SincReadLane, 8>(lanes.data(), 8), looped);
      for (std::size_t i = 0; i < 8; ++i) {
        const SincPair single = window_at(SincKernels::ordered(), left, right, lanes[i].position, rates[i], looped);
        EXPECT_EQ(eight[i], single) << i;
        if (i >= 4) {
          EXPECT_EQ(four[i - 4], single) << i;
        }
      }
    }
  }
}

// Reads of one source at one rate give each lane the bits of its single
// read: windows inside the source (the first and the last start), windows
// past either edge, zeros of both signs, huge and non-finite positions,
// and sources too short for any window to lie inside.
TEST(SincRead, BatchesAtOneRateAgreeWithSingleReads) {
  const double nan = std::nan("");
  const std::array<std::array<double, 8>, 4> patterns{{
      {31.0, 31.5, 236.0 + 511.0 / 512.0, 236.999999, 237.0, 30.999, 0.0, -0.0},
      {150.25, -5.5, 299.9, 0x1p53, 1e300, -1e300, nan, INFINITY},
      {40.3, 40.3 + 0x1p-40, 41.0 - 0x1p-45, 100.0, 100.5, 101.0, 101.5, 102.0},
      {3.75, 12.0, 64.0 + 1.0 / 1024.0, -INFINITY, 0x1p63, 1e18, 268.5, 1.0 / 3.0},
  }};
  for (const std::size_t frames : {std::size_t{300}, std::size_t{64}, std::size_t{40}}) {
    const auto left = ramp(frames);
    auto right = ramp(frames);
    for (auto& v : right) v = -v;
    for (const SincKernels* k : {&SincKernels::ordered(), &SincKernels::balanced()}) {
      for (const double rate : {1.0, 1.5, 0.25, 3.0, nan}) {
        for (bool looped : {false, true}) {
          for (const auto& positions : patterns) {
            const auto eight = read_batch8_at_rate(*k, left, right, positions, rate, looped);
            const auto four =
                read_batch4_at_rate(*k, left, right, std::span<const double, 4>(positions.data() + 4, 4), rate, looped);
            for (std::size_t i = 0; i < 8; ++i) {
              const SincPair single = window_at(*k, left, right, positions[i], rate, looped);
              ASSERT_EQ(std::bit_cast<std::uint64_t>(eight[i]), std::bit_cast<std::uint64_t>(single))
                  << frames << " frames, rate " << rate << ", lane " << i;
              if (i >= 4) {
                ASSERT_EQ(std::bit_cast<std::uint64_t>(four[i - 4]), std::bit_cast<std::uint64_t>(single))
                    << frames << " frames, rate " << rate << ", lane " << i;
              }
            }
          }
        }
      }
    }
  }
}

// Runs of one rate of any length (eight lanes at a time, then four, then
// one by one) give each position the bits of its single read.
TEST(SincRead, RunsAtOneRateAgreeWithSingleReads) {
  const double nan = std::nan("");
  const std::array<double, 20> positions{31.0,      31.5,  236.999999, 237.0, 30.999,         -0.0,  150.25, -5.5,
                                         299.9,     1e300, nan,        40.3,  40.3 + 0x1p-40, 100.5, 101.0,  3.75,
                                         -INFINITY, 268.5, 64.5,       0.0};
  const auto left = ramp(300);
  auto right = ramp(300);
  for (auto& v : right) v = -v;
  for (const SincKernels* k : {&SincKernels::ordered(), &SincKernels::balanced()}) {
    for (const double rate : {1.0, 1.5, 0.25}) {
      for (bool looped : {false, true}) {
        for (const std::size_t n : {0u, 1u, 3u, 4u, 7u, 8u, 13u, 20u}) {
          std::array<SincPair, 21> out;
          out.fill({7.0f, 7.0f});
          read_run_at_rate(*k, left, right, std::span<const double>(positions).first(n), rate, looped, out);
          for (std::size_t i = 0; i < n; ++i) {
            const SincPair single = window_at(*k, left, right, positions[i], rate, looped);
            ASSERT_EQ(std::bit_cast<std::uint64_t>(out[i]), std::bit_cast<std::uint64_t>(single))
                << "run of " << n << ", rate " << rate << ", lane " << i;
          }
          EXPECT_EQ(out[n], (SincPair{7.0f, 7.0f})) << "nothing past the run";
        }
      }
    }
  }
}

// Runs whose windows all lie inside the source, which widen their samples
// once: runs of a voice's frames at rates below, at and above 1, backwards,
// spread over exactly the widest span widened and one sample more (then
// read as before), from the first window to the last, with one position
// past either edge or NaN among them (read as before), and of every tail
// length. Each read has the bits of its single read, in both reductions.
TEST(SincRead, RunsInsideTheSourceAgreeWithSingleReads) {
  const std::size_t frames = 700;
  std::vector<float> left(frames), right(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    left[i] = static_cast<float>((i * 37) % 101) * 0.013f - 0.61f;
    right[i] = static_cast<float>((i * 53) % 89) * -0.021f + 0.77f;
  }
  // Samples a binary32 widening must carry exactly: zeros of both signs,
  // subnormals, the largest values.
  left[100] = -0.0f;
  right[101] = 0x1p-149f;
  left[102] = -0x1.fffffcp-127f;
  right[103] = 3.4028235e38f;
  left[104] = -3.4028235e38f;
  const double last = static_cast<double>(frames - 64 + 31);  // the last start's position
  const double nan = std::nan("");
  // `count` positions from `first`, `step` apart, the last one `final`
  // when that is not NaN.
  struct Case {
    const char* name;
    double first;
    double step;
    std::size_t count;
    double final;
  };
  const Case cases[] = {
      {"quarter rate", 40.3, 0.25, 64, nan},
      {"unit rate", 31.0, 1.0, 64, nan},
      {"rate 1.37", 57.9, 1.37, 64, nan},
      {"rate 2", 80.5, 2.0, 64, nan},
      {"backwards", 600.75, -0.91, 37, nan},
      {"widest span", 90.0, 3.0, 64, 282.0},  // windows from 59 to 251 + 63: 256 samples
      {"one sample past", 90.0, 3.0, 64, 283.0},
      {"from the first window on", 31.0, 3.0, 64, nan},
      {"up to the last window", last - 63.0 * 0.6, 0.6, 64, last + 0.999},
      {"first and last windows", 31.0, last - 31.0, 2, nan},
      {"tails", 200.125, 0.77, 13, nan},
  };
  for (const SincKernels* k : {&SincKernels::ordered(), &SincKernels::balanced()}) {
    for (const Case& c : cases) {
      for (const double rate : {1.0, 1.7}) {
        for (const bool looped : {false, true}) {
          for (const int edit : {0, 1, 2, 3}) {
            std::vector<double> positions(c.count);
            for (std::size_t i = 0; i < c.count; ++i) positions[i] = c.first + c.step * static_cast<double>(i);
            if (!std::isnan(c.final)) positions[c.count - 1] = c.final;
            // 1, 2, 3: one position just before the first window, just past
            // the last, or NaN, at a lane of the second batch.
            const std::size_t at = std::min<std::size_t>(c.count - 1, 9);
            if (edit == 1) positions[at] = 30.999;
            if (edit == 2) positions[at] = last + 1.0;
            if (edit == 3) positions[at] = nan;
            for (const std::size_t n : {c.count, c.count - c.count / 3, std::size_t{5}}) {
              if (n > c.count) continue;
              std::vector<SincPair> out(n + 1, SincPair{7.0f, 7.0f});
              read_run_at_rate(*k, left, right, std::span<const double>(positions).first(n), rate, looped, out);
              for (std::size_t i = 0; i < n; ++i) {
                const SincPair single = window_at(*k, left, right, positions[i], rate, looped);
                ASSERT_EQ(std::bit_cast<std::uint64_t>(out[i]), std::bit_cast<std::uint64_t>(single))
                    << c.name << ", edit " << edit << ", run of " << n << ", rate " << rate << ", read " << i;
              }
              EXPECT_EQ(out[n], (SincPair{7.0f, 7.0f})) << "nothing past the run";
            }
          }
        }
      }
    }
  }
}

// Runs whose windows start before the source, by up to a window and just
// past it, then move inside it: each read has the bits of its single
// (gathered) read, clamped or looped, for sources of exactly a window and
// longer, read as mono (one array twice) and as stereo with channel 1
// longer than channel 0.
TEST(SincRead, RunsStartingBeforeTheSourceAgreeWithSingleReads) {
  std::vector<double> positions(203);
  for (std::size_t i = 0; i < positions.size(); ++i) positions[i] = -34.0 + 0.37 * static_cast<double>(i);
  for (const std::size_t frames : {std::size_t{64}, std::size_t{65}, std::size_t{200}}) {
    std::vector<float> left(frames), right(frames + 5);
    for (std::size_t i = 0; i < right.size(); ++i) {
      if (i < frames) left[i] = static_cast<float>((i * 37) % 101) * 0.01f - 0.5f;
      right[i] = static_cast<float>((i * 53) % 89) * -0.02f + 0.7f;
    }
    for (const bool mono : {true, false}) {
      const std::span<const float> second = mono ? std::span<const float>(left) : std::span<const float>(right);
      for (const double rate : {1.0, 1.5}) {
        for (const bool looped : {false, true}) {
          std::vector<SincPair> out(positions.size());
          read_run_at_rate(SincKernels::ordered(), left, second, positions, rate, looped, out);
          for (std::size_t i = 0; i < positions.size(); ++i) {
            const SincPair single = window_at(SincKernels::ordered(), left, second, positions[i], rate, looped);
            ASSERT_EQ(std::bit_cast<std::uint64_t>(out[i]), std::bit_cast<std::uint64_t>(single))
                << frames << " frames, mono " << mono << ", rate " << rate << ", looped " << looped << ", read " << i;
          }
        }
      }
    }
  }
}

TEST(SincRead, NonFinitePositionsStayInsideTheSource) {
  const auto src = ramp(100);
  const SincPair nan = window_at(SincKernels::ordered(), src, src, std::nan(""), 1.0, false);
  EXPECT_TRUE(std::isnan(nan.first));
  const SincReadPlan p = plan(std::nan(""), 1.0);
  EXPECT_EQ(p.window_start, -31);
  EXPECT_EQ(p.row, 0u);
  // Infinite positions are not folded; the read clamps to the edges and does
  // not touch memory outside the source.
  window_at(SincKernels::ordered(), src, src, INFINITY, 1.0, true);
  window_at(SincKernels::ordered(), src, src, -INFINITY, 1.0, false);
}

TEST(SincReadDeathTest, ShortSecondChannelIsARangeFailure) {
  const auto left = ramp(200);
  const auto right = ramp(50);
  EXPECT_DEATH(window_at(SincKernels::ordered(), left, right, 100.0, 1.0, false), "channel 1 is shorter");
  const std::vector<float> empty;
  EXPECT_DEATH(window_at(SincKernels::ordered(), empty, empty, 1.0, 1.0, true), "remainder by zero");
  EXPECT_DEATH(window_at(SincKernels::ordered(), empty, empty, 1.0, 1.0, false), "index out of range");
  const std::array<double, 4> inside{100.0, 100.5, 101.0, 101.5};
  EXPECT_DEATH(read_batch4_at_rate(SincKernels::ordered(), left, right, inside, 1.0, false), "channel 1 is shorter");
}

}  // namespace
}  // namespace qz::dsp::sample_sinc
