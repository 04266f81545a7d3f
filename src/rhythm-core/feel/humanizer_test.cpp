/*
 * Checks the humanizer from its controls through its noise to the final offsets. A local copy of
 * the bit mixer recomputes the noise and must agree exactly; the offsets are then tied back to
 * that noise and held to their limits over many event indices.
 */
#include "rhythm-core/feel/humanizer.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace qz::rhythm {
namespace {

// The noise as written out step by step, independent of the shared helpers.
double reference_noise(std::uint64_t z) {
  z ^= z >> 30;
  z *= 0xBF58476D1CE4E5B9ULL;
  z ^= z >> 27;
  z *= 0x94D049BB133111EBULL;
  // Folds a last z ^= z >> 31 and a drop to 53 bits into one step, since 31 + 11 = 42. A double
  // holds 53 bits exactly, so the scaling gives [0, 1) without rounding.
  const std::uint64_t u = (z >> 11) ^ (z >> 42);
  return static_cast<double>(u) * 0x1.0p-53;
}

TEST(Humanizer, Construction) {
  const auto h = Humanizer::make(7, 0.5f, 480, 1.0f);
  ASSERT_TRUE(h.has_value());
  // 480 ticks * 0.0125 * scale 1 = 6.
  EXPECT_DOUBLE_EQ(h->span, 6.0);
  EXPECT_EQ(Humanizer::make(7, 1.5f, 480, 1.0f).error(), HumanizeError::InvalidAmount);
  EXPECT_EQ(Humanizer::make(7, -0.1f, 480, 1.0f).error(), HumanizeError::InvalidAmount);
  // All three controls are bad here, which fixes the order of checks: the amount is reported
  // first. NaN must be refused although it compares false with both limits.
  EXPECT_EQ(Humanizer::make(7, std::numeric_limits<float>::quiet_NaN(), 0, 9.0f).error(), HumanizeError::InvalidAmount);
  EXPECT_EQ(Humanizer::make(7, 1.0f, 480, 2.5f).error(), HumanizeError::InvalidScale);
  EXPECT_EQ(Humanizer::make(7, 1.0f, 0, 2.0f).error(), HumanizeError::InvalidResolution);
  EXPECT_EQ(debug_value(HumanizeError::InvalidResolution), "InvalidResolution");
}

TEST(Humanizer, NoiseMatchesTheFinaliser) {
  for (std::uint64_t index = 0; index < 200; ++index) {
    const std::uint64_t seed = 0x1234567890ABCDEFULL;
    const std::uint64_t domain = 0x54494D45;
    // The product wraps modulo 2^64, and index 0 leaves the seed unchanged.
    const std::uint64_t base = seed ^ (index * 0x9E3779B97F4A7C15ULL);
    const double a = reference_noise(base ^ std::rotl(domain, 23));
    const double b = reference_noise(base ^ std::rotl(domain ^ 0x44524157ULL, 23));
    const auto [centred, uniform] = Humanizer::noise_pair(seed, index, domain);
    EXPECT_EQ(uniform, a);
    // Two uniform draws added and shifted by one give the triangular shape centred on zero.
    EXPECT_EQ(centred, a + b - 1.0);
    EXPECT_GT(centred, -1.0);
    EXPECT_LT(centred, 1.0);
  }
}

TEST(Humanizer, OffsetsAreDeterministicAndBounded) {
  const Humanizer h = *Humanizer::make(99, 1.0f, 480, 2.0f);  // span 12
  for (std::uint64_t index = 0; index < 500; ++index) {
    const std::int64_t t = Humanizer::timing_offset(h, index, false);
    EXPECT_EQ(t, Humanizer::timing_offset(h, index, false));
    EXPECT_LE(std::abs(t), 12);
    const double noise = Humanizer::noise_pair(99, index, kTimeDomain).first;
    // At full amount the offset is the noise times the span, with halves rounded away from zero.
    EXPECT_EQ(t, static_cast<std::int64_t>(std::round(noise * 12.0)));
    EXPECT_EQ(Humanizer::timing_offset(h, index, true), 0);

    const std::uint8_t low = Humanizer::velocity_offset(h, 1, 127, index, 3, false);
    EXPECT_GE(low, 1);
    const std::uint8_t high = Humanizer::velocity_offset(h, 127, 127, index, 3, false);
    EXPECT_LE(high, 127);
    // Even with a cap of 127 the velocity moves by at most 31.
    EXPECT_GE(high, 127 - 31);
    const std::uint8_t narrow = Humanizer::velocity_offset(h, 100, 127, index, 3, true);
    EXPECT_LE(std::abs(int{narrow} - 100), 12);
    const std::uint8_t capped = Humanizer::velocity_offset(h, 100, 2, index, 3, false);
    EXPECT_LE(std::abs(int{capped} - 100), 2);
  }
  const Humanizer silent = *Humanizer::make(99, 0.0f, 480, 2.0f);
  EXPECT_EQ(Humanizer::timing_offset(silent, 4, false), 0);
  EXPECT_EQ(Humanizer::velocity_offset(silent, 90, 20, 4, 0, false), 90);
  // Velocity 0 stays 0 even though this humanizer runs at full amount.
  EXPECT_EQ(Humanizer::velocity_offset(h, 0, 20, 4, 0, false), 0);
}

}  // namespace
}  // namespace qz::rhythm
