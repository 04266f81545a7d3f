/*
 * Checks how a transport position becomes a phase within one cycle, and that caching and batching
 * change no bits of it. The tests climb from the fraction of the beat origin, through the frames
 * and offset added to it, to the outputs that process writes. One cache or clock carries over
 * between calls within a test, so the order of those calls matters. The last test drives two
 * clocks over the same moving transports, one by process and one by process_run, and compares
 * outputs and the state left behind.
 */
#include "synth-core/kernels/clock/musical_clock.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>

namespace qz::synth {
namespace {

struct Transport {
  std::uint64_t frames = 0;
  double beat_origin = 0.0;
  double tempo = 120.0;
  double sample_rate = 48000.0;
  bool playing = true;
};

TEST(MusicalClock, OriginFractionIsExact) {
  MusicalClockCache cache;
  // 1e9 + 0.25 is exact in binary64, so the fraction must survive a billion whole beats unchanged.
  EXPECT_EQ(MusicalClock::phase_at(cache, Transport{0, 1e9 + 0.25}, 1.0f, 0.0f), 0.25);
  EXPECT_EQ(MusicalClock::phase_at(cache, Transport{0, 3.25}, 1.0f, 0.0f), 0.25);
  // A rate of 0 acts as 1/64 and 100 as 64.
  EXPECT_EQ(MusicalClock::phase_at(cache, Transport{0, 16.0}, 0.0f, 0.0f), 0.25);
  EXPECT_EQ(cache.rate, 1.0f / 64.0f);
  // Held to 64, the rate gives (0.25 / 64 + 0.5) x 64 = 32.25, whose fraction is 0.25.
  EXPECT_EQ(MusicalClock::phase_at(cache, Transport{0, 0.25 / 64 + 0.5}, 100.0f, 0.0f), 0.25);
  // beat x rate carries the product's rounding error: 0.1 x 3 is not 0.3.
  const double exact = std::fmod(std::fma(0.1, 3.0, -(0.1 * 3.0)) + std::fmod(0.1 * 3.0, 1.0), 1.0);
  EXPECT_EQ(MusicalClock::phase_at(cache, Transport{0, 0.1}, 3.0f, 0.0f), exact);
  // Negative positions must land in the unit interval too: -0.25 x 1.5 = -0.375 belongs at 0.625,
  // and -3 x 1.5 = -4.5 at 0.5.
  for (double position : {-0.25, -1e9 - 0.1, -3.0}) {
    const double p = MusicalClock::phase_at(cache, Transport{0, position}, 1.5f, 0.0f);
    EXPECT_GE(p, 0.0);
    EXPECT_LT(p, 1.0);
  }
}

TEST(MusicalClock, CacheHoldsWhileBeatAndRateAreBitEqual) {
  MusicalClockCache cache;
  MusicalClock::phase_at(cache, Transport{0, 2.5}, 1.0f, 0.0f);
  cache.phase = 0.125;  // a changed cache shows whether it was read
  EXPECT_EQ(MusicalClock::phase_at(cache, Transport{0, 2.5}, 1.0f, 0.0f), 0.125);
  // One float step up in rate is enough to miss the cache, so the planted 0.125 must give way to a
  // newly computed fraction.
  EXPECT_EQ(MusicalClock::phase_at(cache, Transport{0, 2.5}, std::nextafter(1.0f, 2.0f), 0.0f),
            musical_clock::origin_fraction(2.5, std::nextafter(1.0f, 2.0f)));
}

TEST(MusicalClock, FramesAndOffsetWrap) {
  // Frames 0, origin fraction 0.25, offset 0: 0.25.
  EXPECT_EQ(MusicalClock::wrapped_phase(Transport{}, 0.25, 1.0, 0.0f), 0.25);
  // 120 beats at tempo 120 with origin 0.5 and offset 0.75: 0.25.
  EXPECT_EQ(MusicalClock::wrapped_phase(Transport{48000 * 60}, 0.5, 1.0, 0.75f), 0.25);
  // A NaN offset acts as 0 and doesn't spread into the phase.
  EXPECT_EQ(MusicalClock::wrapped_phase(Transport{}, 0.25, 1.0, std::nanf("")), 0.25);
  EXPECT_EQ(MusicalClock::wrapped_phase(Transport{}, 0.25, 1.0, 2.0f), 0.25);  // a whole cycle
  // A sum that rounds to exactly 1 comes back as 0.
  EXPECT_EQ(MusicalClock::wrapped_phase(Transport{}, std::nextafter(1.0, 0.0), 1.0, 6e-17f), 0.0);
  // 12345 frames are 0.514375 beats, so the unwrapped phase is 0.5 - 3 x 0.514375 = -1.043125,
  // which belongs near 0.957. The checks here cover the range alone.
  const double negative = MusicalClock::wrapped_phase(Transport{12345}, 0.5, -3.0, 0.0f);
  EXPECT_GE(negative, 0.0);
  EXPECT_LT(negative, 1.0);
}

TEST(MusicalClock, GateRunningAndQuadrature) {
  MusicalClock clock;
  clock.quadrature = 1;
  std::array<float, 6> out{};
  // The controls are rate, offset and gate width; the NaN width falls back to 0.5.
  const std::array<float, 3> controls{1.0f, 0.0f, std::nanf("")};
  clock.process(Transport{0, 3.25}, controls, out);
  // The cosine is written as an expression because 6.283185307179586 x 0.25 isn't exactly a
  // quarter turn, so its result is a tiny nonzero number. The fifth output is 2 at tempo 120,
  // playing or stopped.
  EXPECT_EQ(out, (std::array<float, 6>{0.25f, 1.0f, 1.0f, static_cast<float>(std::cos(6.283185307179586 * 0.25)), 2.0f,
                                       1.0f}));
  EXPECT_EQ(clock.last_phase, 0.25);
  clock.process(Transport{0, 3.75}, controls, out);
  EXPECT_EQ(out[1], 0.0f);  // gate width 0.5: high in the first half only
  // Stopped: gate and running 0, the phase still follows the beat.
  Transport stopped{0, 3.125};
  stopped.playing = false;
  MusicalClock plain;
  // The 9s mark slots that process must leave alone: with quadrature not set, outputs 2 and 3 keep
  // them.
  std::array<float, 6> kept{9, 9, 9, 9, 9, 9};
  plain.process(stopped, controls, kept);
  EXPECT_EQ(kept, (std::array<float, 6>{0.125f, 0.0f, 9.0f, 9.0f, 2.0f, 0.0f}));
}

TEST(MusicalClock, UnitFractionIsTheLibraryRemainderMovedIntoTheUnitInterval) {
  const double inf = std::numeric_limits<double>::infinity();
  // The values cover both signs of zero, whole numbers, and magnitudes from 2^52 up, where a
  // double has no fraction bits left. 2^63 and beyond don't fit a signed 64-bit integer, so a
  // route through such a conversion would show here.
  const double values[] = {0.0,
                           -0.0,
                           0.5,
                           -0.5,
                           1.0,
                           -1.0,
                           1.5,
                           std::nextafter(2.0, 0.0),
                           2.0,
                           -2.0,
                           2.75,
                           -2.75,
                           12345.0625,
                           -12345.0625,
                           0x1p52 - 0.5,
                           -(0x1p52 - 0.5),
                           0x1p52,
                           -0x1p52,
                           0x1p53 + 2.0,
                           0x1p63,
                           -0x1p64,
                           1e300,
                           -1e300,
                           std::numeric_limits<double>::denorm_min(),
                           -std::numeric_limits<double>::denorm_min(),
                           inf,
                           -inf,
                           std::numeric_limits<double>::quiet_NaN()};
  for (const double x : values) {
    double expect = std::fmod(x, 1.0);
    // For the negative subnormal, adding 1 rounds to exactly 1.0, so the expected result there is
    // 1 itself.
    if (expect < 0.0) expect += 1.0;
    const double got = musical_clock::unit_fraction(x);
    // fmod of an infinity or a NaN is NaN, and NaN bit patterns may differ, so these are tested by
    // kind. The rest are compared by bits, which tells -0 from +0: fmod(-1, 1) is -0 and must stay
    // so.
    if (std::isnan(expect)) {
      EXPECT_TRUE(std::isnan(got)) << x;
    } else {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(expect)) << x;
    }
  }
}

// A run gives each epoch's outputs (and leaves the cache and last phase) as
// process does epoch by epoch, for transports that move: frames that count
// up from large values, a beat origin that changes within the run, tempos
// that are negative or not finite, the transport stopping.
TEST(MusicalClock, RunGivesTheBitsOfItsEpochs) {
  struct Case {
    std::array<float, 3> controls;
    std::uint8_t quadrature;
    std::uint64_t first_frame;
    double tempo;
  };
  const float nan = std::nanf("");
  // The controls include NaN and out-of-range values. The run that begins at 2^53 - 3 crosses the
  // point where consecutive frame counts stop being exact in binary64, and 2^63 lies above the
  // signed 64-bit range.
  const Case cases[] = {
      {{0.25f, 0.0f, 0.5f}, 0, 0, 120.0},
      {{2.0f, 0.3f, 0.1f}, 1, 48000 * 7 + 11, 97.5},
      {{nan, nan, nan}, 1, std::uint64_t{1} << 40, 133.0},
      {{100.0f, 1.5f, -1.0f}, 0, (std::uint64_t{1} << 53) - 3, 240.0},
      {{0.0f, 0.75f, 2.0f}, 0, std::uint64_t{1} << 63, 60.0},
      {{1.5f, 0.0f, 0.25f}, 1, 999, -97.3},
      {{1.0f, 0.0f, 0.5f}, 0, 5, std::numeric_limits<double>::infinity()},
      {{1.0f, 0.0f, 0.5f}, 1, 5, std::numeric_limits<double>::quiet_NaN()},
  };
  constexpr std::size_t kEpochs = 40;
  // Rows are two floats wider than the six outputs, so a write past a row's outputs shows up.
  constexpr std::size_t kWidth = 8;
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    std::array<Transport, kEpochs> transports;
    for (std::size_t e = 0; e < kEpochs; ++e) {
      // The origin jumps at epoch 17, while still playing, and the transport stops at epoch 30, so
      // each change is met separately inside one run.
      transports[e] = Transport{c.first_frame + e, e < 17 ? 3.25 : -1e9 - 0.1, c.tempo, 48000.0, e < 30};
    }
    MusicalClock one, run;
    one.quadrature = run.quadrature = c.quadrature;
    std::array<float, kEpochs * kWidth> rows;
    rows.fill(-7.0f);
    run.process_run([&](std::size_t e) { return transports[e]; }, c.controls, kEpochs, rows.data(), kWidth);
    for (std::size_t e = 0; e < kEpochs; ++e) {
      std::array<float, 6> expect;
      // The same -7 fill as in rows lets slots that neither path writes compare equal, as when
      // quadrature is 0.
      expect.fill(-7.0f);
      one.process(transports[e], c.controls, expect);
      for (std::size_t o = 0; o < 6; ++o) {
        // Comparing bits lets a NaN output match itself, which == would not, and tells -0 from +0.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(rows[e * kWidth + o]), std::bit_cast<std::uint32_t>(expect[o]))
            << "case " << k << " epoch " << e << " output " << o;
      }
      EXPECT_EQ(rows[e * kWidth + 6], -7.0f);
      EXPECT_EQ(rows[e * kWidth + 7], -7.0f);
    }
    // The state left behind must agree as well, or a later call would depend on which path came
    // before it.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(run.last_phase), std::bit_cast<std::uint64_t>(one.last_phase)) << k;
    EXPECT_EQ(run.cache, one.cache) << k;
  }
}

}  // namespace
}  // namespace qz::synth
