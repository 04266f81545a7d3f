/*
 * Compares each half-band width, at each level up to the one probed for the processor, with a
 * plain scalar statement of the rule. The comparison is on bit patterns, so a changed order of
 * additions fails even when the values are nearly equal.
 */
#include "dsp-core/reconstruction/halfband.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

namespace qz::dsp {
namespace {

// The kernel rule written out lane by lane.
double lane(const DecimatorCoefficients& c, const std::vector<double>& x, const std::vector<double>& y, std::size_t j) {
  // Four separate sums are kept because a single running sum would round differently from the
  // kernels.
  std::array<double, 4> s{0.0, 0.0, 0.0, 0.0};
  for (std::size_t k = 0; k < 16; ++k) s[k % 4] = s[k % 4] + c.halfband[k] * (x[j + k] + x[j + 31 - k]);
  return 0.5 * y[j] + (((s[0] + s[1]) + s[2]) + s[3]);
}

template <std::size_t N, class F>
void check_every_level(const DecimatorCoefficients& c, F sum) {
  std::uint64_t seed = 0x9e3779b97f4a7c15u;
  const auto next = [&seed] {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    // The top 53 bits of the state, less 2^52, convert to double exactly; times 2^-40 they give
    // values from -4096 up to just below 4096.
    return static_cast<double>(static_cast<std::int64_t>(seed >> 11) - (std::int64_t{1} << 52)) * 0x1p-40;
  };
  for (int round = 0; round < 200; ++round) {
    std::vector<double> x(31 + N), y(N);
    for (double& v : x) v = next();
    for (double& v : y) v = next();
    const HalfbandWindow<N> w{x, std::span<const double, N>(y.data(), N)};
    // Stopping at the probed kind keeps unsupported instructions from running.
    for (std::uint8_t level = 0; level <= c.kernel_kind; ++level) {
      const auto got = sum(level, c, w);
      for (std::size_t j = 0; j < N; ++j) {
        ASSERT_EQ(std::bit_cast<std::uint64_t>(got[j]), std::bit_cast<std::uint64_t>(lane(c, x, y, j)))
            << N << " lanes, level " << int{level} << ", lane " << j;
      }
    }
  }
}

TEST(Halfband, EveryWidthAndLevelGivesTheRuleBitForBit) {
  const DecimatorCoefficients c = Decimator::make();
  check_every_level<16>(c, halfband::sum16);
  check_every_level<8>(c, halfband::sum8);
  check_every_level<4>(c, halfband::sum4);
  check_every_level<2>(c, halfband::sum2);
}

}  // namespace
}  // namespace qz::dsp
