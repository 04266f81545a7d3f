/*
 * Checks both noise cascade designs and their coefficient kernels by properties and by twins
 * rather than by stored output. The design tests run once per design, reaching the concrete type
 * through `std::visit`, and judge unity gain, slope and resets from the coefficients, the
 * histories and the output. The twin tests start two filters from equal state, drive one through
 * the vector or run path and the other through the scalar or single-sample path, and compare bits.
 * Twins must receive the same settings and samples in the same order, since each section carries
 * history.
 */
#include "synth-core/kernels/noise/noise_shaper.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <bit>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "base/seeded.hpp"
#include "platform/cpu/cpu.hpp"

namespace qz::synth {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(Noise, SeedStateIsSplitMix64) {
  EXPECT_EQ(noise::seed_state(0), (std::array<std::uint64_t, 4>{0xE220A8397B1DCDAFull, 0x6E789E6AA1B965F4ull,
                                                                0x06C45D188009454Full, 0xF88BB8A8724C81ECull}));
  EXPECT_EQ(noise::seed_state(12345), noise::seed_state(12345));
  EXPECT_NE(noise::seed_state(1), noise::seed_state(2));
}

// A NaN field falls back to its default, and the upper corner is capped below half the sample
// rate: at 8000 Hz, 20000 becomes 3600, which is 0.45 of the rate. Reversed corners are exchanged,
// a tilt of 9 is limited to 6 and a pivot of 0 is raised to 1. Section counts clamp to 1..32, so 0
// gives 1 and 40 gives 32.
TEST(Noise, ShelfSanitising) {
  EXPECT_EQ(noise_shelf::sanitise({kNaN, kNaN, kNaN, kNaN}, 48000.0),
            (NoiseShelf{-3.0102999210357666f, 20, 20000, 1000}));
  EXPECT_EQ(noise_shelf::sanitise({0, 20, 20000, 1000}, 8000.0).high, 3600.0f);
  const NoiseShelf swapped = noise_shelf::sanitise({9, 5000, 100, 0}, 48000.0);
  EXPECT_EQ(swapped, (NoiseShelf{6, 100, 5000, 1}));
  EXPECT_EQ(TiltShelves::make(48000.0f, 0, {}).count, 1u);
  EXPECT_EQ(PhysicalNoiseFilter::design(48000.0f, 40, {}).count, 32u);
}

// The cascade's response at a frequency.
double gain(const NoiseShaper& shaper, double hz) {
  // Multiplies the sections' transfer functions at z = e^(jw), with `z1` standing for one sample
  // of delay. Only coefficients are read, so measuring leaves the histories alone.
  std::complex<double> h = 1.0;
  std::visit(
      [&](const auto& d) {
        const double w = 2.0 * 3.141592653589793 * hz / d.sample_rate;
        const std::complex<double> z1 = std::polar(1.0, -w);
        for (std::size_t i = 0; i < d.count; ++i) {
          const auto& s = d.sections[i];
          if constexpr (std::is_same_v<std::decay_t<decltype(s)>, TiltSection>) {
            h *= (s.b0 + s.b1 * z1) / (1.0 + s.a1 * z1);
          } else {
            h *= (s.b0 + s.b1 * z1 + s.b2 * z1 * z1) / (1.0 + s.a1 * z1 + s.a2 * z1 * z1);
          }
        }
      },
      shaper.design);
  return std::abs(h);
}

// The parameter is the `physical` argument of `NoiseShaper::make`: false builds `TiltShelves`,
// true `PhysicalNoiseFilter`.
class NoiseDesigns : public ::testing::TestWithParam<bool> {};

TEST_P(NoiseDesigns, UnityAtThePivotAndTheTiltPerOctave) {
  for (float tilt : {-3.0103f, 6.0f, -6.0f, 1.5f}) {
    const NoiseShaper n = NoiseShaper::make(48000.0f, 16, {tilt, 20, 20000, 1000}, GetParam());
    EXPECT_NEAR(gain(n, 1000.0), 1.0, 1e-9) << tilt;
    // 1000 to 2000 Hz is one octave, so the gain ratio in decibels is the slope itself. The
    // tolerance is wide because a finite row of shelves only approximates a straight line.
    const double per_octave = 20.0 * std::log10(gain(n, 2000.0) / gain(n, 1000.0));
    EXPECT_NEAR(per_octave, tilt, 0.25) << tilt;
  }
}

TEST_P(NoiseDesigns, FlatTiltPassesTheInput) {
  NoiseShaper n = NoiseShaper::make(48000.0f, 8, {0, 20, 20000, 1000}, GetParam());
  // Equality is exact on purpose: with zero tilt the shelf ratio is e^0 = 1, so each section's
  // numerator equals its denominator and cancels it.
  for (float x : {0.25f, -0.5f, 1.0f, 0.0f}) EXPECT_EQ(n.process(x), static_cast<double>(x));
  std::visit(
      [](const auto& d) {
        for (std::size_t i = 0; i < d.count; ++i) {
          EXPECT_EQ(d.sections[i].b0, 1.0);
          EXPECT_EQ(d.sections[i].b1, d.sections[i].a1);
        }
      },
      n.design);
}

TEST_P(NoiseDesigns, NonFiniteInputsAndOverflow) {
  NoiseShaper n = NoiseShaper::make(48000.0f, 4, {}, GetParam());
  n.process(0.5f);
  NoiseShaper fresh = NoiseShaper::make(48000.0f, 4, {}, GetParam());
  fresh.process(0.5f);
  // The twin has taken the same 0.5 first, so equal outputs show that a NaN counts as a 0 input
  // and does not disturb the history.
  EXPECT_EQ(n.process(kNaN), fresh.process(0.0f));
  // A cascade driven into overflow returns 0 and restarts from cleared states.
  std::visit([](auto& d) { d.sections[1].b0 = std::numeric_limits<double>::infinity(); }, n.design);
  EXPECT_EQ(n.process(1e6f), 0.0);
  std::visit(
      [](const auto& d) {
        // Walks all 32 slots, not just the 4 in use.
        for (const auto& s : d.sections) {
          if constexpr (std::is_same_v<std::decay_t<decltype(s)>, TiltSection>) {
            EXPECT_EQ(s.z, 0.0);
          } else {
            EXPECT_EQ(s.s1, 0.0);
            EXPECT_EQ(s.s2, 0.0);
          }
        }
      },
      n.design);
}

TEST_P(NoiseDesigns, TiltOnlyRetuneKeepsGeometryAndPoles) {
  NoiseShaper n = NoiseShaper::make(48000.0f, 12, {}, GetParam());
  const NoiseShaper before = n;
  n.retune({-1.0f, 20, 20000, 1000});
  std::visit(
      [&](const auto& d) {
        using D = std::decay_t<decltype(d)>;
        const D& b = std::get<D>(before.design);
        EXPECT_EQ(d.geometry, b.geometry);
        if constexpr (std::is_same_v<D, PhysicalNoiseFilter>) {
          EXPECT_EQ(d.poles, b.poles);
        }
        // Guards against a retune that does nothing, which would pass the equalities above. No
        // sample has been processed, so the difference must lie in the coefficients and not in the
        // histories.
        EXPECT_NE(d.sections, b.sections);
      },
      n.design);
}

INSTANTIATE_TEST_SUITE_P(Designs, NoiseDesigns, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "Physical" : "Tilt"; });

// Every coefficient kernel the processor offers gives the scalar bits.
class NoiseKernels : public ::testing::TestWithParam<NoiseKernel> {};

TEST_P(NoiseKernels, MatchTheScalarRetunerBitForBit) {
  const cpu::Features& f = cpu::features();
  // Running a kernel without its processor feature would fault on an illegal instruction, hence
  // the skip before anything is retuned.
  if ((GetParam() == NoiseKernel::Avx4 && !f.avx) || (GetParam() == NoiseKernel::Avx512x8 && !f.avx512f)) {
    GTEST_SKIP() << "the processor lacks this kernel's instructions";
  }
  for (std::uint64_t seed = 0; seed < 200; ++seed) {
    // The top 53 bits scaled by 2^-53 give a double in [0, 1). Each seed owns 16 consecutive
    // inputs, so the draws k = 0..4 never overlap between seeds.
    const auto draw = [seed](std::uint64_t k) {
      return static_cast<double>(base::mix64(seed * 16 + k) >> 11) * 0x1p-53;
    };
    // A draw of 0.5 gives 17 sections. Counts that are not multiples of 4 or 8 also exercise the
    // remainder the vector kernels leave to the scalar retuner.
    const auto count = static_cast<std::uint8_t>(1 + static_cast<int>(draw(0) * 32));
    const float rate = seed % 3 == 0 ? 44100.0f : seed % 3 == 1 ? 48000.0f : 96000.0f;
    const NoiseShelf shelf{static_cast<float>(draw(1) * 12 - 6), static_cast<float>(10 + draw(2) * 2000),
                           static_cast<float>(2000 + draw(3) * 18000), static_cast<float>(50 + draw(4) * 8000)};
    PhysicalNoiseFilter scalar = PhysicalNoiseFilter::design(rate, count, shelf);
    PhysicalNoiseFilter vector = scalar;
    // Set after the copy, so the two differ only in `kernel` and every later difference comes from
    // the retunes.
    scalar.kernel = NoiseKernel::Scalar;
    vector.kernel = GetParam();
    // A corner change recomputes the poles, a tilt change only the zeros.
    for (const NoiseShelf next : {NoiseShelf{shelf.tilt, shelf.low * 1.5f, shelf.high, shelf.pivot},
                                  NoiseShelf{-shelf.tilt, shelf.low * 1.5f, shelf.high, shelf.pivot},
                                  NoiseShelf{0.0f, shelf.low * 1.5f, shelf.high, shelf.pivot}}) {
      scalar.retune(next);
      vector.retune(next);
      // Comparing bytes tells -0.0 from 0.0, which `==` would not, and covers the slots beyond
      // `count` too.
      ASSERT_EQ(std::memcmp(&scalar.poles, &vector.poles, sizeof scalar.poles), 0) << "seed " << seed;
      ASSERT_EQ(std::memcmp(&scalar.sections, &vector.sections, sizeof scalar.sections), 0) << "seed " << seed;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, NoiseKernels, ::testing::Values(NoiseKernel::Avx4, NoiseKernel::Avx512x8),
                         [](const auto& p) { return p.param == NoiseKernel::Avx4 ? "Avx4" : "Avx512x8"; });

// A run gives the bits and leaves the histories of its samples one by one:
// every section count (the lanes' partly filled last vector among them),
// runs shorter than the lanes, across the longest stretch and past it,
// inputs that go NaN, infinite and past the input limit, and a history
// driven into overflow mid-run, which resets the cascade at that sample.
TEST_P(NoiseDesigns, RunMatchesItsSamples) {
  // 64 is the longest stretch the AVX2 cascades take at once; 65 leaves one sample over, and 130
  // needs two full stretches and 2 more.
  const std::size_t lengths[] = {1, 2, 3, 17, 31, 64, 65, 130};
  for (const std::uint8_t count : std::initializer_list<std::uint8_t>{1, 3, 4, 5, 8, 13, 17, 32}) {
    NoiseShaper run = NoiseShaper::make(48000.0f, count, {4.0f, 40, 12000, 700}, GetParam());
    NoiseShaper one = run;
    std::vector<float> x;
    std::vector<double> y;
    // Not restarted per length: input and histories carry on from one run to the next, so an
    // earlier divergence would show later.
    std::uint64_t n = 0;
    for (const std::size_t length : lengths) {
      SCOPED_TRACE("count " + std::to_string(count) + ", run of " + std::to_string(length));
      x.resize(length);
      // A filler value, so that an output the run fails to write shows as a mismatch.
      y.assign(length, -7.0);
      for (float& v : x) {
        const std::uint64_t r = base::mix64(n++);
        // The ordinary case keeps 24 bits, which a float holds exactly, and maps them to [-1, 1):
        // 2^22 becomes 0.5 - 1 = -0.5.
        v = r % 97 == 0   ? kNaN
            : r % 89 == 0 ? std::numeric_limits<float>::infinity()
            : r % 83 == 0 ? -3.0e6f
                          : static_cast<float>(r >> 40) * 0x1p-23f - 1.0f;
      }
      if (length == 65) {
        // The last section's history overflows: the cascade resets early in the run.
        for (NoiseShaper* s : {&run, &one}) {
          std::visit(
              [count](auto& d) {
                if constexpr (std::is_same_v<std::decay_t<decltype(d)>, PhysicalNoiseFilter>) {
                  d.sections[count - 1u].s2 = std::numeric_limits<double>::infinity();
                } else {
                  d.sections[count - 1u].z = std::numeric_limits<double>::infinity();
                }
              },
              s->design);
        }
      }
      run.process_run(x.data(), y.data(), length);
      bool reset = false;
      for (std::size_t i = 0; i < length; ++i) {
        const double expect = one.process(x[i]);
        // Compared as integers because a NaN is unequal to itself and 0.0 equals -0.0 as doubles.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(y[i]), std::bit_cast<std::uint64_t>(expect)) << "sample " << i;
        // A reset outputs 0, so a zero here is the sign that the planted infinity took effect.
        reset = reset || (expect == 0.0 && length == 65);
      }
      if (length == 65) {
        EXPECT_TRUE(reset);
      }
      std::visit(
          [&](const auto& d) {
            const auto& e = std::get<std::decay_t<decltype(d)>>(one.design);
            EXPECT_EQ(std::memcmp(&d.sections, &e.sections, sizeof d.sections), 0);
          },
          run.design);
    }
  }
}

TEST(NoiseShaper, CheckpointTwins) {
  NoiseShaper a = NoiseShaper::make(48000.0f, 6, {}, true);
  a.process(0.3f);
  // Built with another rate, count and shelf, so the equal output below requires the checkpoint to
  // carry settings as well as histories.
  NoiseShaper twin = NoiseShaper::make(44100.0f, 2, {1, 30, 3000, 500}, true);
  twin.copy_checkpoint(a);
  EXPECT_EQ(std::get<PhysicalNoiseFilter>(twin.design).sections, std::get<PhysicalNoiseFilter>(a.design).sections);
  EXPECT_EQ(twin.process(0.1f), a.process(0.1f));
  NoiseShaper tilt = NoiseShaper::make(48000.0f, 6, {}, false);
  // A checkpoint does not cross designs: copying a physical filter into a tilt shaper must end the
  // process with this message. The death test runs the copy in a child process.
  EXPECT_DEATH(tilt.copy_checkpoint(a), "checkpoint construction law");
}

}  // namespace
}  // namespace qz::synth
