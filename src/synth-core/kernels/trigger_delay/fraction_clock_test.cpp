/*
 * Holds the clock to exact sample counts, first on cases worked by hand and then on a large set
 * from a Python script that does rational arithmetic. Both build a clock from the rate and pass it
 * to exact_product, and counts must match to the sample, with no tolerance.
 */
#include "synth-core/kernels/trigger_delay/fraction_clock.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace qz::synth {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(TriggerClock, WorkedCounts) {
  struct Case {
    float rate, time, offset;
    std::uint64_t samples;
  };
  // 44100 Hz x 1 ms is 44.1 samples and rounds up to 45, while 10 ms is exactly 441. 50000 + 20000
  // ms is cut to 60000, giving 2880000. At 8000 Hz the smallest subnormal time, 1e-45, is placed
  // at shift -149 - 11 + 160 = 0, the bottom of the 256 bits, and still counts as one sample.
  const Case cases[] = {
      {48000.0f, 1.0f, 0.0f, 48},
      {48000.0f, 0.5f, 0.0f, 24},
      {44100.0f, 1.0f, 0.0f, 45},
      {44100.0f, 10.0f, 0.0f, 441},
      {48000.0f, 100.0f, -150.0f, 0},
      {48000.0f, 50000.0f, 20000.0f, 2'880'000},
      {kNaN, 1.0f, 0.0f, 48},
      {1e9f, 1.0f, 0.0f, 1536},
      {48000.0f, 0.1f, 0.0f, 5},
      {48000.0f, 0.01f, 0.0f, 1},
      {48000.0f, 10.0f, -20.0f, 0},
      {48000.0f, 60000.0f, 60000.0f, 2'880'000},
      {48000.0f, 0.0f, 0.0f, 0},
      {48000.0f, 1.0f, kNaN, 48},
      {48000.0f, 1.0f, -1.0f, 0},
      {48000.0f, 1.0f, 1e30f, 2'880'000},
      {8000.0f, 1e-45f, 0.0f, 1},
      {1536000.0f, 60000.0f, 0.0f, 92'160'000},
      // Products reaching past the 256-bit accumulator are above every cap.
      {48000.0f, 0x1p80f, 0.0f, 2'880'000},
      {1536000.0f, 0x1p99f, -60000.0f, 92'160'000},
  };
  for (const Case& c : cases) {
    const TriggerClock clock = fraction::clock_for_rate(c.rate);
    EXPECT_EQ(fraction::exact_product(clock, c.time, c.offset), c.samples)
        << c.rate << " Hz, " << c.time << " ms + " << c.offset << " ms";
  }
  EXPECT_EQ(fraction::clock_for_rate(kNaN).rate, 48000.0f);
  EXPECT_EQ(fraction::clock_for_rate(1.0f).rate, 8000.0f);
  // rate x 60000 x 2^160 at 48000 Hz is 2880000000 x 2^160: bits 160 and up.
  const TriggerClock clock = fraction::clock_for_rate(48000.0f);
  // Bit 160 is bit 32 of word 2. 2880000000 is below 2^32, so it fits there and the top word is 0.
  EXPECT_EQ(clock.cap, (U256{0, 0, std::uint64_t{2880000000} << 32, std::uint64_t{2880000000} >> 32}));
}

// The three inputs are binary32 bit patterns, so no decimal conversion can alter them.
struct Reference {
  std::uint32_t rate, time, offset;
  std::uint64_t samples;
};

// Exact rational counts from Debian's Python over seeded random and boundary
// inputs; each seed is a test of its own so that they run side by side.
class TriggerClockReference : public ::testing::TestWithParam<int> {};

TEST_P(TriggerClockReference, AgreesWithExactRationalArithmetic) {
  constexpr int kCases = 260'000;
  const std::string command = "/usr/bin/python3 trigger_delay/testdata/exact_clock_reference.py " +
                              std::to_string(kCases) + " " + std::to_string(GetParam());
  // The script path is relative, so the test depends on its working directory.
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::vector<Reference> cases;
  // Packed as 4 + 4 + 4 + 8 bytes and copied field by field, since the struct may have padding
  // before samples.
  unsigned char record[20];
  while (std::fread(record, 1, sizeof record, pipe) == sizeof record) {
    Reference r;
    std::memcpy(&r.rate, record, 4);
    std::memcpy(&r.time, record + 4, 4);
    std::memcpy(&r.offset, record + 8, 4);
    std::memcpy(&r.samples, record + 12, 8);
    cases.push_back(r);
  }
  // pclose waits for the script and returns its status, so a script that fails midway fails the
  // test.
  ASSERT_EQ(pclose(pipe), 0);
  ASSERT_GT(cases.size(), static_cast<std::size_t>(kCases));
  std::size_t failures = 0;
  for (const Reference& r : cases) {
    const TriggerClock clock = fraction::clock_for_rate(std::bit_cast<float>(r.rate));
    const std::uint64_t got =
        fraction::exact_product(clock, std::bit_cast<float>(r.time), std::bit_cast<float>(r.offset));
    // Every mismatch is counted, but only the first ten are printed.
    if (got != r.samples && ++failures <= 10) {
      ADD_FAILURE() << std::hex << "rate 0x" << r.rate << " time 0x" << r.time << " offset 0x" << r.offset << std::dec
                    << ": " << got << " samples, expected " << r.samples;
    }
  }
  EXPECT_EQ(failures, 0u);
}

INSTANTIATE_TEST_SUITE_P(Seeds, TriggerClockReference, ::testing::Values(1, 2, 3, 4));

}  // namespace
}  // namespace qz::synth
