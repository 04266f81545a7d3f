/*
 * Checks the generator at its all-zero fixed point and against the reference sequence, first as
 * raw output and then as the uniform value.
 */
#include "synth-core/modular/nodes/noise_rng.hpp"

#include <gtest/gtest.h>

namespace qz::synth {
namespace {

// Xors, shifts and rotations of zeros stay zero, so each output is 0 and w is 0 * 2^-23 - 1.
TEST(NoiseRng, AllZeroStateStaysAtZeroAndGivesMinusOne) {
  NoiseRng rng;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(rng.next_shaped().uniform, -1.0f);
    EXPECT_EQ(rng.state, (std::array<std::uint64_t, 4>{}));
  }
}

TEST(NoiseRng, SeededStepsGiveThePublishedSequenceInTheirTop24Bits) {
  // The reference outputs of xoshiro256++ from the state {1, 2, 3, 4}.
  constexpr std::uint64_t kReference[] = {41943041ull,
                                          58720359ull,
                                          3588806011781223ull,
                                          3591011842654386ull,
                                          9228616714210784205ull,
                                          9973669472204895162ull,
                                          14011001112246962877ull,
                                          12406186145184390807ull,
                                          15849039046786891736ull,
                                          10450023813501588000ull};
  NoiseRng raw{{1, 2, 3, 4}, {}};
  for (std::uint64_t r : kReference) EXPECT_EQ(raw.next(), r);

  // A second generator from the same state shows that next_shaped takes exactly one step a call.
  NoiseRng rng{{1, 2, 3, 4}, {}};
  for (std::uint64_t r : kReference) {
    const float w = rng.next_shaped().uniform;
    EXPECT_EQ(w, static_cast<float>(static_cast<double>(r >> 40) / 8388608.0 - 1.0));
    // The lower bound is reached: 41943041 is below 2^40, so its top 24 bits are 0.
    EXPECT_GE(w, -1.0f);
    EXPECT_LT(w, 1.0f);
  }
}

}  // namespace
}  // namespace qz::synth
