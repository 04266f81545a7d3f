/*
 * Checks struck piano voices against values the tests work out themselves and against a second
 * copy of the same voice. A voice comes from `at_rest` inactive, starts to sound on a strike with
 * positive velocity, is released by a strike with zero velocity, and moves on by single frames, by
 * blocks, or side by side with other voices. The kernel tests copy one voice, run one copy through
 * the scalar frame-by-frame path as the reference and the other through a vector kernel or block
 * renderer, and demand the same bits. Both copies must get the same strikes at the same frame, or
 * the comparison means nothing. Kernels the machine does not offer are skipped, and the rotator
 * step is also tested alone, without a voice.
 */
#include "synth-core/instruments/piano/modal.hpp"
#include "synth-core/instruments/piano/rotator.hpp"

#include "base/testing/upper_halves.hpp"
#include "platform/cpu/cpu.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <initializer_list>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <random>
#include <vector>

namespace qz::synth {
namespace {

// The model goes through `clamp_params` first, so a test can change one field of a default model
// and leave the rest alone. The voice returned is silent until it is struck.
ModalVoice rest(float rate, PianoModel model = {}) {
  return ModalVoice::at_rest(rate, PianoModel::clamp_params(model));
}

// Frames until the voice ends, or `limit` when it is still active then.
std::size_t frames_until_silent(ModalVoice& voice, std::size_t limit) {
  // `active` is tested before each render, so the result is the number of frames rendered, and 0
  // for a voice that is already silent. A voice that ends in the very last frame allowed also
  // gives `limit`, so a caller that needs to know must look at `active` too.
  for (std::size_t i = 0; i < limit; ++i) {
    if (!voice.active) return i;
    voice.next_frame();
  }
  return limit;
}

TEST(ModalVoice, AtRestMatchesItsRate) {
  const ModalVoice voice = rest(48000.0f);
  EXPECT_FALSE(voice.active);
  EXPECT_EQ(voice.key, 60);
  EXPECT_EQ(voice.noise_state, 1u);
  // The one-pole form 1 - exp(-2 pi f / rate): for 420 Hz at 48000 the exponent is about -0.055
  // and the coefficient about 0.0535. `EXPECT_FLOAT_EQ` allows 4 units in the last place, so the
  // voice need not round in the same order as this line.
  EXPECT_FLOAT_EQ(voice.coefficient_420, 1.0f - std::exp(-2.0f * 3.14159265f * 420.0f / 48000.0f));
  EXPECT_FLOAT_EQ(voice.coefficient_75, 1.0f - std::exp(-2.0f * 3.14159265f * 75.0f / 48000.0f));
  // Here the constant is a time instead of a frequency: 0.0014 s at 48000 is 67.2 frames, which
  // gives a coefficient of about 0.0148.
  EXPECT_FLOAT_EQ(voice.hammer_coefficient, 1.0f - std::exp(-1.0f / (0.0014f * 48000.0f)));
  // Rendering changes a voice and `voice` is const, so the silent frame is taken from a copy.
  ModalVoice copy = voice;
  EXPECT_EQ(copy.next_frame().left, 0.0f);
}

TEST(ModalVoice, PartialCountFollowsKeyAndRate) {
  struct Case {
    std::uint8_t key;
    float rate;
    std::uint64_t partials;
  };
  // Counts checked against an independent binary64 evaluation of
  // f0 n sqrt(1 + B n^2) < 0.45 rate, none within 2 % of the guard.
  const Case cases[] = {{21, 48000, 20}, {60, 48000, 20}, {96, 48000, 10}, {108, 48000, 5}, {127, 48000, 1},
                        {69, 8000, 8},   {100, 8000, 1},  {108, 8000, 0},  {127, 8000, 0},  {84, 22050, 9}};
  // Key 108 has f0 near 4186 Hz. At 48000 the guard is 21600 Hz: partial 5 lies near 21025 Hz and
  // counts, partial 6 is above 25000 Hz and does not. At 8000 the guard is 3600 Hz, below f0
  // itself, so no partial is left. Key 21 is limited by the ceiling of 20 partials instead, since
  // 20 times 27.5 Hz is far below the guard.
  for (const auto& c : cases) {
    ModalVoice voice = rest(c.rate);
    voice.strike(c.key, 0.0f, 0.8f);
    EXPECT_EQ(voice.partial_count, c.partials) << int(c.key) << " at " << c.rate;
    // Slots above the count must hold level 0 and the identity rotation, sine 0 and cosine 1, so
    // that a step taken over them adds no sound and turns nothing.
    for (std::size_t i = c.partials; i < ModalVoice::kMaxPartials; ++i) {
      EXPECT_EQ(voice.level_a[i], 0.0f);
      EXPECT_EQ(voice.a_rot_sin[i], 0.0);
      EXPECT_EQ(voice.b_rot_cos[i], 1.0);
    }
  }
}

// The sines and cosines are compared exactly, so the expected values below depend on the precision
// and order of each operation: frequency in binary32, angle in binary64. A change to either in the
// voice's own calculation shows up here even if it is harmless to the ear.
TEST(ModalVoice, RotationsTurnByTwoPiTimesTheFrequencyOverTheRate) {
  // Without spread both strings run at the partial frequency itself.
  PianoModel narrow;
  narrow.stereo_width = 0.0f;
  struct Case {
    std::uint8_t key;
    float rate;
    std::uint64_t partials;
  };
  // Keys 84 (partial 11) and 94 (partial 15) are where B (n n) and (B n) n
  // round apart.
  const Case cases[] = {{69, 44100, 20}, {69, 48000, 20}, {69, 96000, 20}, {84, 48000, 19}, {94, 96000, 20}};
  for (const auto& c : cases) {
    ModalVoice voice = rest(c.rate, narrow);
    voice.strike(c.key, 0.0f, 0.8f);
    // The loop below runs over the voice's own count, so a wrong count, such as 0, would let it
    // pass without checking anything.
    ASSERT_EQ(voice.partial_count, c.partials) << int(c.key) << " at " << c.rate;
    const float w = static_cast<float>(c.key) / 127.0f;
    const float f0 = 440.0f * std::exp2((static_cast<float>(c.key) - 69.0f) / 12.0f);
    // For key 69, w is about 0.543 and the inharmonicity about 0.00016, so the first partial lies
    // near 440.04 Hz rather than at 440 Hz.
    const float inharmonicity = 0.000042f + 0.00046f * std::pow(w, 2.2f);
    for (std::size_t i = 0; i < voice.partial_count; ++i) {
      const float n = static_cast<float>(i + 1);
      // The brackets around n * n matter: they fix which of the two roundings named above is
      // expected.
      const float fn = f0 * n * std::sqrt(1.0f + inharmonicity * (n * n));
      // The frequency has already been rounded to binary32 when it is widened here. Calculating it
      // in binary64 from the start would give slightly different angles and fail the exact
      // comparison.
      const double angle = 2.0 * std::numbers::pi * static_cast<double>(fn) / static_cast<double>(c.rate);
      EXPECT_EQ(voice.a_rot_sin[i], std::sin(angle)) << int(c.key) << " at " << c.rate << " partial " << i;
      EXPECT_EQ(voice.a_rot_cos[i], std::cos(angle)) << int(c.key) << " at " << c.rate << " partial " << i;
      EXPECT_EQ(voice.b_rot_sin[i], std::sin(angle)) << int(c.key) << " at " << c.rate << " partial " << i;
    }
  }
}

// Key 127 has f0 near 12544 Hz, far above the 3600 Hz guard at this rate, so not even the first
// partial is kept.
TEST(ModalVoice, HighKeyAtLowRateSoundsOnlyTheHammerNoise) {
  ModalVoice voice = rest(8000.0f);
  voice.strike(127, 0.0f, 1.0f);
  ASSERT_EQ(voice.partial_count, 0u);
  const std::uint32_t length = voice.noise_length;
  ASSERT_GT(length, 1u);
  float energy = 0.0f;
  std::size_t frames = 0;
  // The bound of ten burst lengths keeps a voice that fails to end from hanging the test; the
  // frame count checked afterwards would then be wrong.
  while (voice.active && frames < 10 * length) {
    const StereoFrame f = voice.next_frame();
    // Squares are summed so that positive and negative samples cannot cancel to zero.
    energy += f.left * f.left + f.right * f.right;
    ++frames;
  }
  EXPECT_GT(energy, 0.0f);
  // With no partials the low-pass stays at 0, so the voice ends with the burst.
  EXPECT_EQ(frames, length);
  EXPECT_FALSE(voice.active);
  EXPECT_EQ(voice.next_frame().right, 0.0f);
}

TEST(ModalVoice, ZeroVelocityOnlyReleasesAnActiveVoice) {
  ModalVoice voice = rest(48000.0f);
  // On a silent voice neither a zero nor a NaN velocity may leave a trace: no sound, no pending
  // release and no advance of the strike counter, which feeds the noise seed.
  voice.strike(60, 0.0f, 0.0f);
  voice.strike(60, 0.0f, std::numeric_limits<float>::quiet_NaN());
  EXPECT_FALSE(voice.active);
  EXPECT_FALSE(voice.release);
  EXPECT_EQ(voice.strike_counter, 0u);

  voice.strike(60, 0.0f, 0.7f);
  // Some frames are rendered first, so that levels and noise state have moved on from their values
  // at the strike and a restart would be noticed.
  for (int i = 0; i < 64; ++i) voice.next_frame();
  const ModalVoice before = voice;
  // The key and pitch offset differ from the sounding note on purpose. A release must ignore both,
  // so the key stays 60 below.
  voice.strike(64, 300.0f, 0.0f);
  EXPECT_TRUE(voice.active);
  EXPECT_TRUE(voice.release);
  EXPECT_EQ(voice.key, 60);
  EXPECT_EQ(voice.strike_counter, before.strike_counter);
  // The release itself leaves the levels as they are; the damping takes effect in the frames
  // rendered afterwards.
  EXPECT_EQ(voice.level_a, before.level_a);
  EXPECT_EQ(voice.noise_state, before.noise_state);
}

TEST(ModalVoice, ReStrikeKeepsPhasesAndStopsAtTheLevelCaps) {
  ModalVoice voice = rest(48000.0f);
  voice.strike(40, 0.0f, 1.0f);
  // The phases must have moved away from their starting point, since otherwise keeping them and
  // resetting them would look the same.
  for (int i = 0; i < 1000; ++i) voice.next_frame();
  const auto a_sin = voice.a_sin;
  const auto b_cos = voice.b_cos;
  const float level_before = voice.level_a[0];
  // Set by hand, so that the strike below has a release to cancel.
  voice.release = true;
  voice.strike(40, 0.0f, 1.0f);
  EXPECT_FALSE(voice.release);
  EXPECT_EQ(voice.a_sin, a_sin);  // no phase reset, so no click
  EXPECT_EQ(voice.b_cos, b_cos);
  // A new strike adds to what is still sounding instead of starting again from zero, which is why
  // the levels need caps.
  EXPECT_GT(voice.level_a[0], level_before);

  // No frame is rendered between these strikes, so nothing decays and the levels have to run into
  // their caps.
  for (int i = 0; i < 20; ++i) voice.strike(40, 0.0f, 1.0f);
  // The binary32 caps, bit for bit.
  const float caps_a[] = {0.884f, 0.435914874f, 0.288262784f};
  const float caps_b[] = {0.675999939f, 0.333346665f, 0.220436245f};
  for (int n = 0; n < 3; ++n) {
    EXPECT_EQ(voice.level_a[n], caps_a[n]) << n;
    EXPECT_EQ(voice.level_b[n], caps_b[n]) << n;
  }
  // The cap of the first partial is the largest, so it bounds the others too; the factor 1.0001
  // leaves room for rounding.
  for (std::size_t n = 0; n < voice.partial_count; ++n) {
    EXPECT_LE(voice.level_a[n], 0.884f * 1.0001f);
  }
}

// Key 62 is the centre of the keyboard here: its two gains are equal at every spread, to the bit.
TEST(ModalVoice, StereoPlacementFollowsKeyAndSpread) {
  for (float spread : {0.0f, 0.5f, 1.0f}) {
    PianoModel model;
    model.stereo_width = spread;
    ModalVoice voice = rest(48000.0f, model);
    voice.strike(62, 0.0f, 0.5f);
    EXPECT_EQ(voice.left_gain, voice.right_gain) << spread;
  }
  PianoModel wide;
  wide.stereo_width = 1.0f;
  ModalVoice voice = rest(48000.0f, wide);
  voice.strike(0, 0.0f, 0.5f);
  // At the lowest key the left side is louder. The two squared gains, 1.34875 and 0.65125, add up
  // to 2, so the placement shifts power between the sides without changing its sum.
  EXPECT_EQ(voice.left_gain, std::sqrt(1.34875f));
  EXPECT_EQ(voice.right_gain, std::sqrt(0.65125f));
}

TEST(ModalVoice, EachStrikeSeedsItsOwnNoise) {
  ModalVoice voice = rest(48000.0f);
  voice.strike(60, 0.0f, 0.5f);
  const std::uint32_t first = voice.noise_state;
  // The seed mixes the key, 60, with the strike counter, which is already 1 for the first strike,
  // so the counter moves on before the seed is made. The products wrap modulo 2^32 in unsigned
  // arithmetic.
  EXPECT_EQ(first, (60u * 0x85EBCA6Bu) ^ (1u * 0xC2B2AE35u) ^ 0x9E3779B9u);
  // Same key and velocity, so only the counter, now 2, can make the seed differ.
  voice.strike(60, 0.0f, 0.5f);
  EXPECT_NE(voice.noise_state, first);
  EXPECT_EQ(voice.strike_counter, 2u);
  EXPECT_EQ(voice.noise_frame, 0u);
}

TEST(ModalVoice, ReleaseDampsAndEndsTheVoice) {
  ModalVoice held = rest(48000.0f);
  held.strike(60, 0.0f, 0.8f);
  // Copied after the strike, so the two voices differ in nothing but the release that follows.
  ModalVoice released = held;
  released.strike(60, 0.0f, 0.0f);
  EXPECT_TRUE(released.release);
  const std::size_t three_seconds = 3 * 48000;
  EXPECT_LT(frames_until_silent(released, three_seconds), three_seconds);
  // Ending clears the partials as well as `active`, so an ended voice has no levels left over.
  EXPECT_EQ(released.partial_count, 0u);
  EXPECT_EQ(released.level_a[0], 0.0f);
  EXPECT_EQ(frames_until_silent(held, three_seconds), three_seconds);
  // Needed beside the line above, because a voice that ends in the last of the frames also returns
  // the limit.
  EXPECT_TRUE(held.active);
}

// Each frame multiplies every phasor by a rotation, and rounding would let its length drift over
// these 480000 steps. The correction in the step must hold the length at 1, since the length
// scales the loudness of the partial.
TEST(ModalVoice, RotatorsKeepUnitMagnitudeOverLongRuns) {
  PianoModel long_decay;
  long_decay.decay = 1.0f;
  ModalVoice voice = rest(48000.0f, long_decay);
  voice.strike(30, 0.0f, 1.0f);
  for (int i = 0; i < 10 * 48000 && voice.active; ++i) voice.next_frame();
  // If the voice had ended early, its count would be 0 and the loop below would check nothing.
  ASSERT_TRUE(voice.active);
  for (std::size_t n = 0; n < voice.partial_count; ++n) {
    EXPECT_NEAR(voice.a_sin[n] * voice.a_sin[n] + voice.a_cos[n] * voice.a_cos[n], 1.0, 1e-12);
    EXPECT_NEAR(voice.b_sin[n] * voice.b_sin[n] + voice.b_cos[n] * voice.b_cos[n], 1.0, 1e-12);
  }
}

// The attribute allows AVX2 and FMA instructions in this function alone, so the rest of the test
// still runs on machines without them. The caller must check the processor first, because running
// it elsewhere is an illegal instruction.
[[gnu::target("avx2,fma")]] void advance_fused(rotator::D4& s, rotator::D4& c, const rotator::D4& rs,
                                               const rotator::D4& rc) noexcept {
  rotator::advance<true>(s, c, rs, rc);
}

// The fused correction must give the two-rounding bits for every squared
// magnitude, not only the near-unit ones a voice's phasors reach: tiny and
// huge ones, and those around 3, where 3 - x cancels.
TEST(RotatorStep, FusedCorrectionGivesTheUnfusedBits) {
  if (!cpu::features().avx2 || !cpu::features().fma) GTEST_SKIP() << "no AVX2 and FMA on this machine";
  // The fixed seed gives the same inputs on every run, so a failure can be repeated.
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::vector<std::array<double, 4>> inputs;  // s, c, rotation sine, rotation cosine
  for (int i = 0; i < 4000; ++i) {
    // Phasors near unit magnitude under a small rotation, as in a voice.
    const double phase = 3.2 * unit(random), turn = 0.1 * unit(random), off = 1.0 + 1e-6 * unit(random);
    // `off` scales sine and cosine alike, so the squared magnitude stays within about 2e-6 of 1,
    // while the rotation itself has unit length.
    inputs.push_back({off * std::sin(phase), off * std::cos(phase), std::sin(turn), std::cos(turn)});
  }
  // Each part is scaled by 2^(e/2), so the squared magnitude is of the order of 2^e. At e = 1000
  // the parts are below 2^500 and their squares below 2^1000, still finite. The rotation 0, 1
  // turns nothing, so the correction alone is tested.
  for (int e = -1000; e <= 1000; e += 7) {
    inputs.push_back({std::ldexp(unit(random), e / 2), std::ldexp(unit(random), e / 2), 0.0, 1.0});
  }
  const double root3 = std::sqrt(3.0);
  for (int k = -64; k <= 64; ++k) {
    // Between 1 and 2 neighbouring doubles are exactly one epsilon apart, so k walks through 129
    // adjacent values around the square root of 3, and the squared magnitude passes 3 in the
    // finest steps possible.
    const double s = root3 + k * std::numeric_limits<double>::epsilon();
    inputs.push_back({s, 0.0, 0.0, 1.0});
    // The same region reached with both parts in use, 1.5 + 1.5, so the sum of the squares is
    // rounded as well.
    inputs.push_back({std::sqrt(1.5) + k * std::numeric_limits<double>::epsilon(), std::sqrt(1.5), 0.0, 1.0});
  }
  inputs.push_back({0.0, 0.0, 0.0, 1.0});
  inputs.push_back({std::numeric_limits<double>::infinity(), 0.0, 0.0, 1.0});

  for (std::size_t i = 0; i + 4 <= inputs.size(); i += 4) {
    rotator::D4 s, c, rs, rc;
    // One step works on four phasors at once, so four unrelated inputs share a call, one in each
    // lane.
    for (std::size_t k = 0; k < 4; ++k) {
      s[k] = inputs[i + k][0];
      c[k] = inputs[i + k][1];
      rs[k] = inputs[i + k][2];
      rc[k] = inputs[i + k][3];
    }
    // `advance` overwrites its first two arguments, so each variant gets its own copy and `s` and
    // `c` stay available for the failure message.
    rotator::D4 want_s = s, want_c = c, got_s = s, got_c = c;
    rotator::advance<false>(want_s, want_c, rs, rc);
    advance_fused(got_s, got_c, rs, rc);
    for (std::size_t k = 0; k < 4; ++k) {
      // Bits are compared because == takes 0.0 and -0.0 for equal.
      ASSERT_EQ(std::bit_cast<std::uint64_t>(got_s[k]), std::bit_cast<std::uint64_t>(want_s[k]))
          << "s " << s[k] << " c " << c[k];
      ASSERT_EQ(std::bit_cast<std::uint64_t>(got_c[k]), std::bit_cast<std::uint64_t>(want_c[k]));
    }
  }
}

TEST(ModalVoice, NonFiniteInputsAreReplaced) {
  ModalVoice voice = rest(48000.0f);
  // Finite values out of range are clamped, key 200 to 127 and velocity 2 to 1, while a NaN pitch
  // offset becomes 0.
  voice.strike(200, std::numeric_limits<float>::quiet_NaN(), 2.0f);
  EXPECT_EQ(voice.key, 127);
  EXPECT_EQ(voice.pitch_offset, 0.0f);
  EXPECT_EQ(voice.velocity, 1.0f);
  // Infinity also becomes 0 instead of the nearest limit; only a finite offset such as -5000 below
  // is clamped, to -1200.
  voice.strike(60, std::numeric_limits<float>::infinity(), 0.5f);
  EXPECT_EQ(voice.pitch_offset, 0.0f);
  voice.strike(60, -5000.0f, 0.5f);
  EXPECT_EQ(voice.pitch_offset, -1200.0f);
  for (int i = 0; i < 4800; ++i) {
    const StereoFrame f = voice.next_frame();
    ASSERT_TRUE(std::isfinite(f.left) && std::isfinite(f.right));
  }
}

TEST(ModalVoice, EveryKernelVariantGivesTheScalarBits) {
  // Partial counts 0, 1, 5, 8, 9, 10 and 20 reach an empty update, a lone
  // partial, a group with a scalar tail, whole groups only and a tail of one partial.
  struct Case {
    std::uint8_t key;
    float rate;
  };
  const Case cases[] = {{127, 8000}, {127, 48000}, {108, 48000}, {69, 8000}, {84, 22050}, {96, 48000}, {40, 48000}};
  for (PartialKernel kernel : {PartialKernel::Sse2, PartialKernel::Avx2, PartialKernel::Avx512}) {
    if (!partial_kernel_available(kernel)) continue;
    for (const auto& c : cases) {
      ModalVoice reference = rest(c.rate);
      reference.strike(c.key, 13.0f, 0.9f);
      // Copied after the strike, so both voices start with the same phases, levels and noise seed.
      ModalVoice variant = reference;
      for (int frame = 0; frame < 3000; ++frame) {
        // Both voices are released before the same frame; one frame apart they would decay
        // differently and every later comparison would fail.
        if (frame == 1200) {
          reference.strike(c.key, 13.0f, 0.0f);  // into the damper decay
          variant.strike(c.key, 13.0f, 0.0f);
        }
        const StereoFrame want = reference.next_frame(PartialKernel::Scalar);
        const StereoFrame got = variant.next_frame(kernel);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(got.left), std::bit_cast<std::uint32_t>(want.left))
            << int(kernel) << " key " << int(c.key) << " frame " << frame;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(got.right), std::bit_cast<std::uint32_t>(want.right));
      }
      // The state is compared after the sound, since a difference too small to change a binary32
      // sample could still be present in the binary64 phasors.
      EXPECT_EQ(variant.a_sin, reference.a_sin);
      EXPECT_EQ(variant.level_b, reference.level_b);
    }
  }
  // Holds on every machine: the kernel picked by default must be one that the processor can run.
  EXPECT_TRUE(partial_kernel_available(best_partial_kernel()));
}

// The vector updates hand the partials past the last whole group to the
// scalar update; baseline code behind them must not find the upper halves of
// the vector registers in use (it runs many times slower behind them).
TEST(ModalVoice, VectorKernelsLeaveTheUpperHalvesClear) {
  using base::testing::upper_halves_in_use;
  if (!upper_halves_in_use().has_value()) GTEST_SKIP() << "the processor does not report the registers in use";
  // Partial counts with and without a scalar tail, as in the variant test.
  struct Case {
    std::uint8_t key;
    float rate;
  };
  const Case cases[] = {{127, 48000}, {108, 48000}, {69, 8000}, {96, 48000}, {40, 48000}};
  // SSE2 is left out because it works on 128-bit registers and has no upper halves to leave in
  // use.
  for (PartialKernel kernel : {PartialKernel::Avx2, PartialKernel::Avx512}) {
    if (!partial_kernel_available(kernel)) continue;
    for (const Case& c : cases) {
      ModalVoice voice = rest(c.rate);
      voice.strike(c.key, 13.0f, 0.9f);
      for (int frame = 0; frame < 4; ++frame) {
        (void)voice.next_frame(kernel);
        // The right side is an optional that holds false, so an empty answer fails as well as
        // true.
        ASSERT_EQ(upper_halves_in_use(), std::optional<bool>(false))
            << int(kernel) << " key " << int(c.key) << " frame " << frame;
      }
    }
  }
}

TEST(ModalVoice, KernelVariantsLeaveThePhasorsAboveTheCountAlone) {
  // A stolen voice re-struck higher keeps the phases of its old upper
  // partials; struck low again, those phases sound. Every variant must carry
  // them through untouched, as the scalar update does.
  for (PartialKernel kernel : {PartialKernel::Sse2, PartialKernel::Avx2, PartialKernel::Avx512}) {
    if (!partial_kernel_available(kernel)) continue;
    ModalVoice reference = rest(48000.0f);
    reference.strike(40, 0.0f, 1.0f);
    ModalVoice variant = reference;
    // An `ASSERT` inside the lambda leaves only the lambda. After a mismatch the test goes on with
    // the next strike and may report further failures.
    const auto run = [&](int frames) {
      for (int frame = 0; frame < frames; ++frame) {
        const StereoFrame want = reference.next_frame(PartialKernel::Scalar);
        const StereoFrame got = variant.next_frame(kernel);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(got.left), std::bit_cast<std::uint32_t>(want.left))
            << int(kernel) << " frame " << frame;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(got.right), std::bit_cast<std::uint32_t>(want.right));
      }
    };
    // All 20 partials run first, so the upper phasors hold phases that differ from their starting
    // values when the higher keys lay them aside.
    run(2000);
    for (std::uint8_t key : {std::uint8_t{120}, std::uint8_t{108}, std::uint8_t{96}}) {
      reference.strike(key, 0.0f, 1.0f);  // 2, 5 and 10 partials
      variant.strike(key, 0.0f, 1.0f);
      run(2000);
      // Whole arrays are compared, including the slots above the current count, which cannot be
      // heard at this point.
      EXPECT_EQ(variant.a_sin, reference.a_sin) << int(kernel) << " key " << int(key);
      EXPECT_EQ(variant.b_cos, reference.b_cos) << int(kernel) << " key " << int(key);
    }
    // Back to 20 partials: the phases that were laid aside sound again, so any change to them now
    // reaches the samples too.
    reference.strike(40, 0.0f, 1.0f);
    variant.strike(40, 0.0f, 1.0f);
    run(2000);
  }
}

// The state a block render must leave exactly as the frame-by-frame one.
void expect_same_state(const ModalVoice& got, const ModalVoice& want) {
  // The checks are `EXPECT`, so one call reports every field that differs and not just the first.
  EXPECT_EQ(got.active, want.active);
  EXPECT_EQ(got.a_sin, want.a_sin);
  EXPECT_EQ(got.a_cos, want.a_cos);
  EXPECT_EQ(got.b_sin, want.b_sin);
  EXPECT_EQ(got.b_cos, want.b_cos);
  EXPECT_EQ(got.level_a, want.level_a);
  EXPECT_EQ(got.level_b, want.level_b);
  EXPECT_EQ(got.amplitude, want.amplitude);
  // Compared as bits, so that a filter state of -0.0 does not pass for 0.0.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(got.lowpass_left), std::bit_cast<std::uint32_t>(want.lowpass_left));
  EXPECT_EQ(got.noise_state, want.noise_state);
  EXPECT_EQ(got.noise_frame, want.noise_frame);
}

TEST(ModalVoice, BlockRenderGivesTheFrameByFrameBitsAndState) {
  // The shortest damper ends each voice within a few thousand frames, so
  // every run reaches the frame where the voice ends inside a block.
  PianoModel model;
  model.damper_ms = PianoModel::kMinDamperMs;
  struct Case {
    std::uint8_t key;
    float rate;
    float velocity = 0.9f;
  };
  // Partial counts 0, 1, 5, 8, 9, 10 and 20, as above. The quiet strikes
  // start with every partial level below the silence threshold, so their
  // audibility is decided frame by frame from the first block on.
  const Case cases[] = {{127, 8000}, {127, 48000}, {108, 48000},        {69, 8000},         {84, 22050},
                        {96, 48000}, {40, 48000},  {40, 48000, 0.002f}, {96, 48000, 0.002f}};
  for (PartialKernel kernel :
       {PartialKernel::Scalar, PartialKernel::Sse2, PartialKernel::Avx2, PartialKernel::Avx512}) {
    if (!partial_kernel_available(kernel)) continue;
    for (std::size_t block : {std::size_t{1}, std::size_t{3}, std::size_t{4}, std::size_t{7}, ModalVoice::kBlockFrames,
                              ModalVoice::kBlockFrames + 5}) {
      for (const auto& c : cases) {
        ModalVoice reference = rest(c.rate, model);
        reference.strike(c.key, 13.0f, c.velocity);
        ModalVoice variant = reference;
        // `render_block` takes the kernel from this field, whereas the reference names the scalar
        // kernel in each `next_frame` call.
        variant.kernel = kernel;
        // Room for `kBlockFrames` is enough even for the largest size tried, because
        // `render_block` cuts longer requests to that length.
        float left[ModalVoice::kBlockFrames], right[ModalVoice::kBlockFrames];
        std::size_t frame = 0;
        bool released = false;
        while (variant.active && frame < 40000) {
          // Strikes fall between blocks, so the frame may step over 1200: with blocks of 7 it goes
          // from 1197 to 1204 and the release comes there. An equality test would miss it.
          if (!released && frame >= 1200) {
            reference.strike(c.key, 13.0f, 0.0f);  // into the damper decay
            variant.strike(c.key, 13.0f, 0.0f);
            released = true;
          }
          const std::size_t got = variant.render_block(left, right, block);
          // Short only when the voice ended inside the block.
          if (variant.active) {
            ASSERT_EQ(got, std::min(block, ModalVoice::kBlockFrames));
          }
          // `frame` advances by what was actually written, so it also stays right for the short
          // last block.
          for (std::size_t i = 0; i < got; ++i, ++frame) {
            const StereoFrame want = reference.next_frame(PartialKernel::Scalar);
            ASSERT_EQ(std::bit_cast<std::uint32_t>(left[i]), std::bit_cast<std::uint32_t>(want.left))
                << int(kernel) << " block " << block << " key " << int(c.key) << " frame " << frame;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(right[i]), std::bit_cast<std::uint32_t>(want.right));
          }
        }
        // The loop also stops at 40000 frames. This check, together with the comparison of
        // `active` below, makes a voice that never ends a failure.
        EXPECT_FALSE(reference.active) << int(kernel) << " key " << int(c.key);
        expect_same_state(variant, reference);
        // An ended voice writes nothing and says so with a count of 0.
        EXPECT_EQ(variant.render_block(left, right, block), 0u);
      }
    }
  }
}

TEST(ModalVoice, BlockRenderLeavesThePhasorsAboveTheCountAlone) {
  for (PartialKernel kernel : {PartialKernel::Sse2, PartialKernel::Avx2, PartialKernel::Avx512}) {
    if (!partial_kernel_available(kernel)) continue;
    ModalVoice reference = rest(48000.0f);
    reference.strike(40, 0.0f, 1.0f);
    ModalVoice variant = reference;
    variant.kernel = kernel;
    float left[ModalVoice::kBlockFrames], right[ModalVoice::kBlockFrames];
    const auto run = [&](std::size_t blocks) {
      for (std::size_t b = 0; b < blocks; ++b) {
        // 29 is a multiple of neither 4 nor 8, so every block leaves frames over after whole
        // groups. The voice must not end here, hence the full count.
        ASSERT_EQ(variant.render_block(left, right, 29), 29u);
        for (std::size_t i = 0; i < 29; ++i) {
          const StereoFrame want = reference.next_frame(PartialKernel::Scalar);
          ASSERT_EQ(std::bit_cast<std::uint32_t>(left[i]), std::bit_cast<std::uint32_t>(want.left))
              << int(kernel) << " block " << b << " frame " << i;
        }
      }
    };
    run(60);
    for (std::uint8_t key : {std::uint8_t{120}, std::uint8_t{108}, std::uint8_t{96}, std::uint8_t{40}}) {
      reference.strike(key, 0.0f, 1.0f);  // 2, 5, 10 and 20 partials
      variant.strike(key, 0.0f, 1.0f);
      run(60);
      expect_same_state(variant, reference);
    }
  }
}

TEST(ModalVoice, SideBySideRenderGivesEachVoiceItsFrameByFrameBitsAndState) {
  // Twenty voices, so that one variant fills two groups of eight and part of
  // a third: partial counts 0 to 20 side by side, strikes at different ages,
  // quiet strikes decided frame by frame, releases and re-strikes between
  // blocks, and the shortest damper so that voices end inside blocks.
  PianoModel model;
  model.damper_ms = PianoModel::kMinDamperMs;
  struct Case {
    std::uint8_t key;
    float rate;
    float velocity;
    std::size_t start;     // struck at the first block boundary from here
    std::size_t release;   // released likewise
    std::size_t restrike;  // after the release
  };
  // The frame counter stays below 7000, so an event at this value does not happen.
  constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();
  const Case cases[] = {
      {127, 8000, 0.9f, 0, 1200, kNever},     {127, 48000, 0.9f, 0, 1200, kNever},
      {108, 48000, 0.9f, 130, 900, 2500},     {69, 8000, 0.9f, 0, 1500, kNever},
      {84, 22050, 0.9f, 40, 2000, 3100},      {96, 48000, 0.9f, 0, 1200, kNever},
      {40, 48000, 0.9f, 0, 2600, 4000},       {40, 48000, 0.002f, 0, 1200, kNever},
      {96, 48000, 0.002f, 700, 1600, kNever}, {21, 48000, 1.0f, 300, 3000, kNever},
      {60, 48000, 0.5f, 0, 400, 1000},        {62, 44100, 0.7f, 1000, 1800, kNever},
      {72, 48000, 0.3f, 0, 5000, kNever},     {88, 48000, 0.8f, 2200, 2900, kNever},
      {100, 48000, 0.6f, 0, 800, 1700},       {115, 48000, 1.0f, 0, 600, kNever},
      {36, 96000, 0.9f, 500, 1500, kNever},   {50, 48000, 0.05f, 0, 3300, kNever},
      {79, 48000, 0.9f, 1800, 2400, 3000},    {45, 8000, 0.9f, 0, 700, 2000},
  };
  constexpr std::size_t kVoices = std::size(cases);
  // Scalar voices render alone, as the instrument's test covers. Three
  // frames fill no whole group of eight frames; 100 frames fill twelve and
  // take a voice redone alone through two blocks of its own; the last size
  // is cut to the longest block.
  for (PartialKernel kernel : {PartialKernel::Sse2, PartialKernel::Avx2, PartialKernel::Avx512}) {
    if (!partial_kernel_available(kernel)) continue;
    for (std::size_t block : {std::size_t{3}, std::size_t{100}, ModalVoice::kLaneBlockFrames + 3}) {
      std::vector<ModalVoice> reference, variant;
      for (const auto& c : cases) {
        reference.push_back(rest(c.rate, model));
        variant.push_back(reference.back());
        // Set after the copy, so the reference keeps the kernel it was made with.
        variant.back().kernel = kernel;
      }
      std::vector<std::array<float, ModalVoice::kLaneBlockFrames>> left(kVoices), right(kVoices);
      std::vector<VoiceRows> rows(kVoices);
      // 0 is not yet struck, 1 struck once, 2 struck again. Together with `released` this makes
      // each event happen once, although its condition stays true at all later boundaries.
      std::vector<int> struck(kVoices, 0);
      std::vector<bool> released(kVoices, false);
      for (std::size_t frame = 0; frame < 7000;) {
        for (std::size_t j = 0; j < kVoices; ++j) {
          const Case& c = cases[j];
          // Both copies go through one helper, so they cannot get different events.
          const auto event = [&](float velocity) {
            reference[j].strike(c.key, 13.0f, velocity);
            variant[j].strike(c.key, 13.0f, velocity);
          };
          // A start of 130 takes effect at frame 132 with blocks of 3 and at frame 200 with blocks
          // of 100. The three checks run in the order strike, release, re-strike, so events that
          // meet at one boundary still come in that order.
          if (struck[j] == 0 && frame >= c.start) {
            event(c.velocity);
            struck[j] = 1;
          }
          if (!released[j] && frame >= c.release) {
            event(0.0f);
            released[j] = true;
          }
          if (struck[j] == 1 && frame >= c.restrike) {
            event(c.velocity);
            struck[j] = 2;
          }
          // The count starts at 99, so a row that `render_voices` passes over, such as one with a
          // silent voice, does not pass for an honest 0. The pointers stay valid because neither
          // the voices nor the buffers are added to after this point.
          rows[j] = {&variant[j], left[j].data(), right[j].data(), 99};
        }
        render_voices(rows, block);
        const std::size_t frames = std::min(block, ModalVoice::kLaneBlockFrames);
        for (std::size_t j = 0; j < kVoices; ++j) {
          std::size_t want = 0;
          // The reference stops at its own end, so `want` is the number of frames the row must
          // report: 0 for a voice not yet struck, fewer than `frames` for one that ends inside the
          // block.
          for (; want < frames && reference[j].active; ++want) {
            const StereoFrame f = reference[j].next_frame(PartialKernel::Scalar);
            ASSERT_EQ(std::bit_cast<std::uint32_t>(left[j][want]), std::bit_cast<std::uint32_t>(f.left))
                << int(kernel) << " block " << block << " voice " << j << " frame " << frame + want;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(right[j][want]), std::bit_cast<std::uint32_t>(f.right))
                << int(kernel) << " block " << block << " voice " << j << " frame " << frame + want;
          }
          ASSERT_EQ(rows[j].written, want) << int(kernel) << " block " << block << " voice " << j;
        }
        // Advances by the length after the cut, not by the requested `block`, or the event times
        // would drift away from the frames rendered.
        frame += frames;
      }
      for (std::size_t j = 0; j < kVoices; ++j) {
        // Adds the kernel, block size and voice to failures reported from inside
        // `expect_same_state`, which does not know them.
        SCOPED_TRACE(testing::Message() << int(kernel) << " block " << block << " voice " << j);
        expect_same_state(variant[j], reference[j]);
        EXPECT_EQ(variant[j].noise_s3, reference[j].noise_s3);
        EXPECT_EQ(variant[j].lowpass_right, reference[j].lowpass_right);
      }
    }
  }
}

TEST(ModalVoice, HeldLevelsFlushInsteadOfGoingSubnormal) {
  // A held low note keeps sounding through its aftersound for seconds after
  // the prompt levels of its upper partials have decayed past 1e-38.
  for (PartialKernel kernel :
       {PartialKernel::Scalar, PartialKernel::Sse2, PartialKernel::Avx2, PartialKernel::Avx512}) {
    if (!partial_kernel_available(kernel)) continue;
    ModalVoice voice = rest(48000.0f);
    voice.strike(40, 0.0f, 1.0f);
    std::size_t flushed = 0;
    for (int frame = 0; frame < 4 * 48000; ++frame) {
      voice.next_frame(kernel);
      for (std::size_t i = 0; i < ModalVoice::kMaxPartials; ++i) {
        for (float level : {voice.level_a[i], voice.level_b[i]}) {
          // A level is either exactly zero or at least the smallest normal binary32 value, about
          // 1.18e-38. Arithmetic on the subnormal values between is much slower on many
          // processors.
          ASSERT_TRUE(level == 0.0f || level >= std::numeric_limits<float>::min())
              << int(kernel) << " partial " << i << " frame " << frame;
        }
      }
    }
    for (float level : voice.level_a) flushed += level == 0.0f ? 1 : 0;
    // The voice must still sound, since ending would also set its levels to zero and the flush
    // count would prove nothing.
    EXPECT_TRUE(voice.active);
    EXPECT_GT(flushed, 0u);
  }
}

TEST(ModalVoice, SideBySideRenderFlushesHeldLevelsAsTheFrameByFrameRenderDoes) {
  // Held low notes at a low rate with the shortest prompt sound: their upper
  // prompt levels pass below 1e-38 within two seconds while the aftersound
  // keeps every voice sounding. Different ages put the flush into different
  // frames of a block.
  PianoModel model;
  model.decay = 0.0f;
  for (PartialKernel kernel : {PartialKernel::Sse2, PartialKernel::Avx2, PartialKernel::Avx512}) {
    if (!partial_kernel_available(kernel)) continue;
    std::vector<ModalVoice> reference, variant;
    for (std::size_t j = 0; j < ModalVoice::kLaneVoices; ++j) {
      reference.push_back(rest(8000.0f, model));
      reference.back().strike(static_cast<std::uint8_t>(21 + 3 * j), 0.0f, 0.6f);
      // Voice j is 37 j frames old before the first shared block: 0, 37, 74 and so on.
      for (std::size_t f = 0; f < 37 * j; ++f) reference.back().next_frame(PartialKernel::Scalar);
      variant.push_back(reference.back());
      variant.back().kernel = kernel;
    }
    std::vector<std::array<float, ModalVoice::kLaneBlockFrames>> left(variant.size()), right(variant.size());
    std::vector<VoiceRows> rows(variant.size());
    // 16000 frames are two seconds at this rate.
    for (std::size_t frame = 0; frame < 16000; frame += ModalVoice::kLaneBlockFrames) {
      for (std::size_t j = 0; j < variant.size(); ++j) rows[j] = {&variant[j], left[j].data(), right[j].data(), 0};
      render_voices(rows, ModalVoice::kLaneBlockFrames);
      for (std::size_t j = 0; j < variant.size(); ++j) {
        // Every voice must fill every block; one that ended would no longer show a flush while
        // sounding.
        ASSERT_EQ(rows[j].written, ModalVoice::kLaneBlockFrames);
        for (std::size_t i = 0; i < ModalVoice::kLaneBlockFrames; ++i) {
          const StereoFrame want = reference[j].next_frame(PartialKernel::Scalar);
          ASSERT_EQ(std::bit_cast<std::uint32_t>(left[j][i]), std::bit_cast<std::uint32_t>(want.left))
              << int(kernel) << " voice " << j << " frame " << frame + i;
          ASSERT_EQ(std::bit_cast<std::uint32_t>(right[j][i]), std::bit_cast<std::uint32_t>(want.right));
        }
      }
    }
    std::size_t flushed = 0;
    for (std::size_t j = 0; j < variant.size(); ++j) {
      expect_same_state(variant[j], reference[j]);
      EXPECT_TRUE(variant[j].active);
      // Only slots below the count are looked at, as those above it hold level 0 from the strike
      // on and would be counted without any flush.
      for (std::size_t i = 0; i < variant[j].partial_count; ++i) flushed += variant[j].level_a[i] == 0.0f ? 1 : 0;
    }
    EXPECT_GT(flushed, 0u) << int(kernel);
  }
}

TEST(ModalVoice, HardResetSilencesAtOnce) {
  ModalVoice voice = rest(48000.0f);
  voice.strike(60, 0.0f, 1.0f);
  voice.next_frame();
  // Unlike a release, which lets the damper fade the note over later frames, this takes effect
  // before the next frame. It drops the noise burst as well as the partials, though the burst has
  // only just begun.
  voice.hard_reset();
  EXPECT_FALSE(voice.active);
  EXPECT_EQ(voice.partial_count, 0u);
  EXPECT_EQ(voice.noise_length, 0u);
  EXPECT_EQ(voice.next_frame().left, 0.0f);
}

}  // namespace
}  // namespace qz::synth
