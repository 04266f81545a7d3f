/*
 * Checks the table and weight kernels in two ways: against values computed in the test itself, and
 * bit for bit against the scalar member. A vector kind joins the run only when cpu::features()
 * reports its instruction set, so some processors exercise the scalar path alone. The random
 * generators have fixed seeds, so a failing round can be repeated.
 */
#include "synth-core/phase_reconstruction/table_kernels.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include "platform/cpu/cpu.hpp"
#include "synth-core/phase_reconstruction/kernel_weights.hpp"

namespace qz::synth {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A table with different coefficients in every segment, so a wrong row,
// fraction or coefficient order shows.
PeriodicTable scrambled_table() {
  PeriodicTable t{};
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (auto& row : t) {
    for (double& c : row) c = u(rng);
  }
  return t;
}

// Comparing bit patterns tells -0.0 from +0.0 and lets identical NaNs match, which == does not.
// Only a's length is used, so b must be at least as long.
bool same_bits(std::span<const double> a, std::span<const double> b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(b[i])) return false;
  }
  return true;
}

// Kind 0 is in the list on any processor. Calling a vector member without its feature would stop
// the test with an illegal instruction.
std::vector<std::uint8_t> table_kinds() {
  std::vector<std::uint8_t> kinds{0};
  if (cpu::features().avx2) kinds.push_back(1);
  if (cpu::features().avx512f) kinds.push_back(2);
  return kinds;
}

TEST(TableKernel, ReadsTheSegmentOfEachPhaseAtItsFraction) {
  const PeriodicTable t = scrambled_table();
  // phase, segment, fraction: the row and fraction each phase must read.
  struct Case {
    double phase;
    std::size_t segment;
    double s;
  };
  // The fractions are exact in binary, so results can be compared with ==. For example 3.125 keeps
  // 0.125, which is segment 128, and 0.75 + 0.5 / 1024 gives t = 768.5, which is segment 768 at
  // 0.5.
  const Case cases[] = {
      {0.0, 0, 0.0},
      {1.0, 0, 0.0},
      {kNan, 0, 0.0},
      {kInf, 0, 0.0},
      {-kInf, 0, 0.0},
      {0.5, 512, 0.0},
      {0.75 + 0.5 / 1024.0, 768, 0.5},
      {-0.25, 768, 0.0},
      {3.125, 128, 0.0},
      {-1e-300, 0, 0.0},
      {1023.5 / 1024.0, 1023, 0.5},
  };
  for (std::uint8_t kind : table_kinds()) {
    std::array<double, kSubSamples> phases{}, out{};
    // Eleven cases repeat over 32 lanes, so a case meets different vector positions: the first
    // fills lanes 0, 11 and 22, which are positions 0, 3 and 2 of their blocks of four.
    for (std::size_t j = 0; j < kSubSamples; ++j) phases[j] = cases[j % std::size(cases)].phase;
    interpolation::select_kernel(out, kind, t, phases);
    for (std::size_t j = 0; j < kSubSamples; ++j) {
      const Case& c = cases[j % std::size(cases)];
      const auto& k = t[c.segment];
      EXPECT_EQ(out[j], k[0] + c.s * (k[1] + c.s * (k[2] + c.s * k[3]))) << int(kind) << " phase " << c.phase;
    }
  }
}

TEST(TableKernel, EveryMemberGivesTheScalarBits) {
  const PeriodicTable t = scrambled_table();
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> wide(-1e6, 1e6), narrow(-2.0, 2.0);
  for (int round = 0; round < 200; ++round) {
    std::array<double, kSubSamples> phases{}, scalar{}, out{};
    // Every third lane gets a phase of up to a million in size, where floor removes a large whole
    // part; the others stay within two periods of zero on either side.
    for (std::size_t j = 0; j < kSubSamples; ++j) phases[j] = (j % 3 == 0) ? wide(rng) : narrow(rng);
    // The NaN moves from lane to lane: round 40 puts it in lane 8. The other lanes of its vector
    // must stay unaffected.
    if (round % 10 == 0) phases[round % kSubSamples] = kNan;
    interpolation::table_kernel_scalar(scalar, t, phases);
    for (std::uint8_t kind : table_kinds()) {
      interpolation::select_kernel(out, kind, t, phases);
      ASSERT_TRUE(same_bits(out, scalar)) << int(kind) << " round " << round;
    }
  }
}

TEST(ComponentWeights, EveryMemberGivesTheScalarBits) {
  const dsp::CardinalWeightTable table = dsp::interpolation::weight_table();
  std::vector<std::uint8_t> kinds{0};
  // Weight kind 1 needs AVX alone, while table kind 1 needs AVX2, so table_kinds() would not fit
  // here.
  if (cpu::features().avx) kinds.push_back(1);
  if (cpu::features().avx512f) kinds.push_back(2);
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> u(-100.0, 100.0);
  for (int round = 0; round < 50; ++round) {
    std::array<double, dsp::kCardinalNodes * 3> values{};
    for (double& v : values) v = u(rng);
    for (std::size_t c = 0; c < 3; ++c) {
      std::array<double, dsp::kCardinalPositions> scalar{}, out{};
      interpolation::component_weights(0, table, values, c, scalar);
      // The sum of the 20 weighted values, node after node, from +0.
      for (std::size_t j = 0; j < dsp::kCardinalPositions; ++j) {
        // This plain loop pins down the scalar member first; the bit comparison below then ties
        // the other kinds to the same sum.
        double w = 0.0;
        for (std::size_t i = 0; i < dsp::kCardinalNodes; ++i) w = table.weights[i][j] * values[c + 3 * i] + w;
        ASSERT_EQ(scalar[j], w);
      }
      for (std::uint8_t kind : kinds) {
        interpolation::component_weights(kind, table, values, c, out);
        ASSERT_TRUE(same_bits(out, scalar)) << int(kind);
      }
    }
  }
  // Zero-filled inputs are enough, since the component check fires before any value is read.
  // Component 3 is the smallest one it rejects.
  std::array<double, dsp::kCardinalNodes * 3> values{};
  std::array<double, dsp::kCardinalPositions> out{};
  if (cpu::features().avx) {
    EXPECT_DEATH(interpolation::component_weights_simd1(table, values, 3, out), "complete reconstruction component");
  }
  if (cpu::features().avx512f) {
    EXPECT_DEATH(interpolation::component_weights_simd2(table, values, 3, out), "complete reconstruction component");
  }
}

}  // namespace
}  // namespace qz::synth
