#include "synth-core/kernels/clock/musical_clock.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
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
  EXPECT_EQ(MusicalClock::phase_at(cache, Transport{0, 1e9 + 0.25}, 1.0f, 0.0f), 0.25);
  EXPECT_EQ(MusicalClock::phase_at(cache, Transport{0, 3.25}, 1.0f, 0.0f), 0.25);
  // A rate of 0 acts as 1/64 and 100 as 64.
  EXPECT_EQ(MusicalClock::phase_at(cache, Transport{0, 16.0}, 0.0f, 0.0f), 0.25);
  EXPECT_EQ(cache.rate, 1.0f / 64.0f);
  EXPECT_EQ(MusicalClock::phase_at(cache, Transport{0, 0.25 / 64 + 0.5}, 100.0f, 0.0f), 0.25);
  // beat x rate carries the product's rounding error: 0.1 x 3 is not 0.3.
  const double exact = std::fmod(std::fma(0.1, 3.0, -(0.1 * 3.0)) + std::fmod(0.1 * 3.0, 1.0), 1.0);
  EXPECT_EQ(MusicalClock::phase_at(cache, Transport{0, 0.1}, 3.0f, 0.0f), exact);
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
  EXPECT_EQ(MusicalClock::phase_at(cache, Transport{0, 2.5}, std::nextafter(1.0f, 2.0f), 0.0f),
            musical_clock::origin_fraction(2.5, std::nextafter(1.0f, 2.0f)));
}

TEST(MusicalClock, FramesAndOffsetWrap) {
  // Frames 0, origin fraction 0.25, offset 0: 0.25.
  EXPECT_EQ(MusicalClock::wrapped_phase(Transport{}, 0.25, 1.0, 0.0f), 0.25);
  // 120 beats at tempo 120 with origin 0.5 and offset 0.75: 0.25.
  EXPECT_EQ(MusicalClock::wrapped_phase(Transport{48000 * 60}, 0.5, 1.0, 0.75f), 0.25);
  EXPECT_EQ(MusicalClock::wrapped_phase(Transport{}, 0.25, 1.0, std::nanf("")), 0.25);
  EXPECT_EQ(MusicalClock::wrapped_phase(Transport{}, 0.25, 1.0, 2.0f), 0.25);  // a whole cycle
  // A sum that rounds to exactly 1 comes back as 0.
  EXPECT_EQ(MusicalClock::wrapped_phase(Transport{}, std::nextafter(1.0, 0.0), 1.0, 6e-17f), 0.0);
  const double negative = MusicalClock::wrapped_phase(Transport{12345}, 0.5, -3.0, 0.0f);
  EXPECT_GE(negative, 0.0);
  EXPECT_LT(negative, 1.0);
}

TEST(MusicalClock, GateRunningAndQuadrature) {
  MusicalClock clock;
  clock.quadrature = 1;
  std::array<float, 6> out{};
  const std::array<float, 3> controls{1.0f, 0.0f, std::nanf("")};
  clock.process(Transport{0, 3.25}, controls, out);
  EXPECT_EQ(out, (std::array<float, 6>{0.25f, 1.0f, 1.0f, static_cast<float>(std::cos(6.283185307179586 * 0.25)), 2.0f,
                                       1.0f}));
  EXPECT_EQ(clock.last_phase, 0.25);
  clock.process(Transport{0, 3.75}, controls, out);
  EXPECT_EQ(out[1], 0.0f);  // gate width 0.5: high in the first half only
  // Stopped: gate and running 0, the phase still follows the beat.
  Transport stopped{0, 3.125};
  stopped.playing = false;
  MusicalClock plain;
  std::array<float, 6> kept{9, 9, 9, 9, 9, 9};
  plain.process(stopped, controls, kept);
  EXPECT_EQ(kept, (std::array<float, 6>{0.125f, 0.0f, 9.0f, 9.0f, 2.0f, 0.0f}));
}

}  // namespace
}  // namespace qz::synth
