// decibels_to_gain against the pow form it replaces, bit for bit: a sweep
// over the binary32 decibels a gain computer can hold (every 997th pattern
// up to 6000 dB either side; the whole range was checked offline), binary64
// values between them, and the edges where pow decides.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "fx-core/dynamics/decibels.hpp"

namespace qz::fx {
namespace {

float reference(double db) { return static_cast<float>(std::pow(10.0, db / 20.0)); }

bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

TEST(DecibelsToGain, GivesThePowFormsBits) {
  std::uint64_t checked = 0;
  for (std::uint32_t u = 0; u <= 0x45BB8000u; u += 997) {
    for (const std::uint32_t sign : {0u, 0x80000000u}) {
      const double db = std::bit_cast<float>(u | sign);
      ASSERT_TRUE(same_bits(decibels_to_gain(db), reference(db))) << db;
      ++checked;
    }
  }
  EXPECT_GT(checked, 2'000'000u);
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> wide(-7000.0, 7000.0);
  for (int i = 0; i < 200000; ++i) {
    const double db = wide(rng);
    ASSERT_TRUE(same_bits(decibels_to_gain(db), reference(db))) << db;
  }
  const double edges[] = {0.0,
                          -0.0,
                          6000.0,
                          -6000.0,
                          6000.5,
                          -6000.5,
                          1e9,
                          -1e9,
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN(),
                          -899.0,
                          770.0};
  for (const double db : edges) EXPECT_TRUE(same_bits(decibels_to_gain(db), reference(db))) << db;
}

}  // namespace
}  // namespace qz::fx
