#include "dsp-core/sample_sinc/sum.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <iterator>
#include <vector>

#include "base/seeded_draws.hpp"
#include "dsp-core/sample_sinc/kernels.hpp"

namespace qz::dsp::sample_sinc {
namespace {

struct Fixture {
  std::vector<SincLane> lanes;
  std::vector<SincChannels> channels;
  std::vector<float> samples;
};

// Random table positions, fractions (with exact 0 and 1 among them) and samples.
Fixture random_lanes(std::size_t count, std::uint64_t seed) {
  const SincTable& t = coefficients::table();
  base::SeededDraws draws(seed);
  auto next = [&] { return draws.bits(); };
  auto unit = [&] { return draws.unit(); };
  Fixture f;
  f.samples.resize(count * 128);
  for (auto& v : f.samples) v = static_cast<float>(unit() * 2.0 - 1.0);
  for (std::size_t i = 0; i < count; ++i) {
    SincLane lane;
    lane.window = t.row(next() % 32, next() % 512);
    lane.phase_fraction = i % 7 == 0 ? 0.0 : unit();
    const auto pick = i % 5;
    lane.band_fraction = pick == 0 ? 0.0 : pick == 1 ? 1.0 : unit();
    f.lanes.push_back(lane);
    f.channels.push_back({f.samples.data() + i * 128, f.samples.data() + i * 128 + 64});
  }
  return f;
}

std::uint64_t bits(const SincPair& p) {
  return (std::uint64_t{std::bit_cast<std::uint32_t>(p.first)} << 32) | std::bit_cast<std::uint32_t>(p.second);
}

class SincVariants : public ::testing::TestWithParam<std::tuple<SincReduction, SincVariant>> {};

// Every width of every variant the machine offers gives the scalar bits,
// the eight-lane sums of widened samples too.
TEST_P(SincVariants, MatchScalarBitForBit) {
  const auto [reduction, variant] = GetParam();
  const auto kernels = SincKernels::for_variant(reduction, variant);
  if (!kernels) GTEST_SKIP() << "variant not available on this machine";
  const auto reference = *SincKernels::for_variant(reduction, SincVariant::Scalar);
  const Fixture f = random_lanes(800, 0x51c);
  const std::vector<double> widened(f.samples.begin(), f.samples.end());
  std::vector<SincWidenedChannels> wide;
  for (const SincChannels& c : f.channels) {
    wide.push_back({widened.data() + (c.first - f.samples.data()), widened.data() + (c.second - f.samples.data())});
  }
  for (std::size_t i = 0; i + 8 <= f.lanes.size(); i += 8) {
    SincPair ref[8], one[8], four[8], eight[8];
    for (std::size_t j = 0; j < 8; ++j) {
      ref[j] = reference.one_lane(f.lanes[i + j], f.channels[i + j].first, f.channels[i + j].second);
      one[j] = kernels->one_lane(f.lanes[i + j], f.channels[i + j].first, f.channels[i + j].second);
    }
    kernels->four_lanes(four, &f.lanes[i], &f.channels[i]);
    kernels->four_lanes(four + 4, &f.lanes[i + 4], &f.channels[i + 4]);
    kernels->eight_lanes(eight, &f.lanes[i], &f.channels[i]);
    SincPair eight_widened[8];
    kernels->eight_lanes_widened(eight_widened, &f.lanes[i], &wide[i]);
    for (std::size_t j = 0; j < 8; ++j) {
      ASSERT_EQ(bits(one[j]), bits(ref[j])) << "lane " << i + j;
      ASSERT_EQ(bits(four[j]), bits(ref[j])) << "lane " << i + j;
      ASSERT_EQ(bits(eight[j]), bits(ref[j])) << "lane " << i + j;
      ASSERT_EQ(bits(eight_widened[j]), bits(ref[j])) << "lane " << i + j;
    }
  }
}

// Groups of four lanes that all weight by their first band, all by both
// bands, or each its own way (the wide kernels treat the three apart),
// side by side in every order within one eight-lane call.
TEST_P(SincVariants, GroupsOfOneBandCountMatchScalar) {
  const auto [reduction, variant] = GetParam();
  const auto kernels = SincKernels::for_variant(reduction, variant);
  if (!kernels) GTEST_SKIP() << "variant not available on this machine";
  const auto reference = *SincKernels::for_variant(reduction, SincVariant::Scalar);
  Fixture f = random_lanes(96, 0x9a7);
  base::SeededDraws draws(0x9a8);
  // Group g of four lanes takes pattern (g + g / 3) % 3 (0: first band
  // only, 1: both bands, 2: mixed), so the groups run 0 1 2 1 2 0 2 0 1:
  // every pattern follows every other one somewhere.
  for (std::size_t i = 0; i < f.lanes.size(); ++i) {
    const std::size_t pattern = (i / 4 + i / 12) % 3;
    const bool first_only = pattern == 0 || (pattern == 2 && i % 2 == 0);
    f.lanes[i].band_fraction = first_only ? 0.0 : (i % 3 == 0 ? 1.0 : draws.unit());
  }
  for (std::size_t i = 0; i + 8 <= f.lanes.size(); i += 4) {
    SincPair four[4], eight[8];
    kernels->four_lanes(four, &f.lanes[i], &f.channels[i]);
    kernels->eight_lanes(eight, &f.lanes[i], &f.channels[i]);
    for (std::size_t j = 0; j < 8; ++j) {
      const SincPair ref = reference.one_lane(f.lanes[i + j], f.channels[i + j].first, f.channels[i + j].second);
      if (j < 4) {
        ASSERT_EQ(bits(four[j]), bits(ref)) << "lane " << i + j;
      }
      ASSERT_EQ(bits(eight[j]), bits(ref)) << "lane " << i + j;
    }
  }
}

// The widened sums of every variant give its binary32 sums' bits over the
// same samples widened: random samples and lanes, then samples a widening
// must carry exactly (zeros of both signs, subnormals, the largest finite
// values, infinities and NaN), in lanes of both band counts.
TEST_P(SincVariants, WidenedSamplesMatchTheirBinary32Sums) {
  const auto [reduction, variant] = GetParam();
  const auto kernels = SincKernels::for_variant(reduction, variant);
  if (!kernels) GTEST_SKIP() << "variant not available on this machine";
  Fixture f = random_lanes(96, 0x3d1);
  // Groups of four lanes of the first band alone, of both bands, and mixed,
  // as in GroupsOfOneBandCountMatchScalar.
  for (std::size_t i = 0; i < f.lanes.size(); ++i) {
    const std::size_t pattern = (i / 4 + i / 12) % 3;
    if (pattern == 0 || (pattern == 2 && i % 2 == 0)) f.lanes[i].band_fraction = 0.0;
    if (pattern == 1 && f.lanes[i].band_fraction == 0.0) f.lanes[i].band_fraction = 0.5;
  }
  const float specials[] = {-0.0f,         0.0f,           0x1p-149f, -0x1.fffffcp-127f, 0x1p-126f,
                            3.4028235e38f, -3.4028235e38f, INFINITY,  -INFINITY,         std::nanf("")};
  for (std::size_t round = 0; round < 2; ++round) {
    if (round == 1) {
      // Every 17th sample special, all in the last two groups.
      for (std::size_t i = 0; i < f.samples.size(); i += 17) f.samples[i] = specials[(i / 17) % std::size(specials)];
      for (std::size_t i = 80 * 128; i < f.samples.size(); i += 3) f.samples[i] = specials[i % std::size(specials)];
    }
    const std::vector<double> widened(f.samples.begin(), f.samples.end());
    std::vector<SincWidenedChannels> wide;
    for (const SincChannels& c : f.channels) {
      wide.push_back({widened.data() + (c.first - f.samples.data()), widened.data() + (c.second - f.samples.data())});
    }
    for (std::size_t i = 0; i + 8 <= f.lanes.size(); i += 4) {
      SincPair four[4], eight[8], four_widened[4], eight_widened[8];
      kernels->four_lanes(four, &f.lanes[i], &f.channels[i]);
      kernels->eight_lanes(eight, &f.lanes[i], &f.channels[i]);
      kernels->four_lanes_widened(four_widened, &f.lanes[i], &wide[i]);
      kernels->eight_lanes_widened(eight_widened, &f.lanes[i], &wide[i]);
      for (std::size_t j = 0; j < 8; ++j) {
        if (j < 4) {
          ASSERT_EQ(bits(four_widened[j]), bits(four[j])) << "round " << round << ", lane " << i + j;
        }
        ASSERT_EQ(bits(eight_widened[j]), bits(eight[j])) << "round " << round << ", lane " << i + j;
      }
    }
  }
}

// Each variant's widening gives every value exactly, for every count that
// reaches its vector body and its tail, and writes nothing past the count.
TEST_P(SincVariants, WideningIsExactAndStopsAtTheCount) {
  const auto [reduction, variant] = GetParam();
  const auto kernels = SincKernels::for_variant(reduction, variant);
  if (!kernels) GTEST_SKIP() << "variant not available on this machine";
  const float values[] = {-0.0f,  0.0f,          0x1p-149f,      -0x1.fffffcp-127f, 0.1f,      -2.5f,
                          1e-30f, 3.4028235e38f, -3.4028235e38f, INFINITY,          -INFINITY, std::nanf("")};
  std::vector<float> from(19);
  for (std::size_t i = 0; i < from.size(); ++i) from[i] = values[(i * 5) % std::size(values)];
  for (std::size_t count = 0; count <= from.size(); ++count) {
    std::vector<double> to(from.size() + 1, 7.0);
    kernels->widen_samples(from.data(), count, to.data());
    for (std::size_t i = 0; i < count; ++i) {
      ASSERT_EQ(std::bit_cast<std::uint64_t>(to[i]), std::bit_cast<std::uint64_t>(static_cast<double>(from[i])))
          << "count " << count << ", value " << i;
    }
    for (std::size_t i = count; i < to.size(); ++i) ASSERT_EQ(to[i], 7.0) << "count " << count << ", past " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(All, SincVariants,
                         ::testing::Combine(::testing::Values(SincReduction::Ordered, SincReduction::Balanced),
                                            ::testing::Values(SincVariant::Scalar, SincVariant::Sse2,
                                                              SincVariant::Avx)));

TEST(SincSums, FractionsSelectRowsAndBands) {
  const SincTable& t = coefficients::table();
  std::vector<float> impulse(64, 0.0f);
  for (auto reduction : {SincReduction::Ordered, SincReduction::Balanced}) {
    const auto k = *SincKernels::for_variant(reduction, SincVariant::Scalar);
    for (std::size_t tap : {0u, 31u, 63u}) {
      std::fill(impulse.begin(), impulse.end(), 0.0f);
      impulse[tap] = 1.0f;
      const float* w = t.row(3, 100);
      // phi = 0, beta = 0: exactly row g of band h.
      EXPECT_EQ(k.one_lane({w, 0.0, 0.0}, impulse.data(), impulse.data()).first, w[tap]);
      // beta = 1: band h + 1 alone.
      EXPECT_EQ(k.one_lane({w, 0.0, 1.0}, impulse.data(), impulse.data()).first, w[kBandStride + tap]);
      // phi = 1: row g + 1.
      EXPECT_EQ(k.one_lane({w, 1.0, 0.0}, impulse.data(), impulse.data()).second, w[kTaps + tap]);
    }
  }
}

TEST(SincSums, ZeroAndConstantSamples) {
  const SincTable& t = coefficients::table();
  std::vector<float> zeros(64, 0.0f), negzeros(64, -0.0f), ones(64, 0.5f);
  for (auto reduction : {SincReduction::Ordered, SincReduction::Balanced}) {
    for (auto variant : {SincVariant::Scalar, SincVariant::Sse2, SincVariant::Avx}) {
      const auto k = SincKernels::for_variant(reduction, variant);
      if (!k) continue;
      // Both bands, and the first band alone (a band fraction of 0).
      for (const SincLane lane : {SincLane{t.row(5, 200), 0.3, 0.6}, SincLane{t.row(5, 200), 0.3, 0.0}}) {
        const SincPair z = k->one_lane(lane, zeros.data(), negzeros.data());
        EXPECT_EQ(std::bit_cast<std::uint32_t>(z.first), 0u);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(z.second), 0u);
        const SincLane four[4] = {lane, lane, lane, lane};
        const SincChannels zero_channels[4] = {{zeros.data(), negzeros.data()},
                                               {negzeros.data(), zeros.data()},
                                               {negzeros.data(), negzeros.data()},
                                               {zeros.data(), zeros.data()}};
        SincPair zs[4];
        k->four_lanes(zs, four, zero_channels);
        for (const SincPair& p : zs) {
          EXPECT_EQ(std::bit_cast<std::uint32_t>(p.first), 0u);
          EXPECT_EQ(std::bit_cast<std::uint32_t>(p.second), 0u);
        }
        EXPECT_NEAR(k->one_lane(lane, ones.data(), ones.data()).first, 0.5f, 1e-6f);
      }
    }
  }
}

TEST(SincKernelSelection, NamesFollowTheMachine) {
  const bool avx = SincKernels::usable(SincVariant::Avx);
  EXPECT_EQ(SincKernels::ordered().kernel_name, avx ? "avx" : "sse2");
  EXPECT_EQ(SincKernels::ordered().wide_kernel_name, avx ? "avx" : "sse2");
  EXPECT_EQ(SincKernels::balanced().kernel_name, avx ? "avx-balanced" : "sse2-balanced");
}

}  // namespace
}  // namespace qz::dsp::sample_sinc
