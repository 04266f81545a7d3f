#include "synth-core/kernels/phase/phase.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <type_traits>
#include <vector>

#include "base/testing/allocation_counter.hpp"
#include "platform/cpu/cpu.hpp"

namespace qz::synth {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(PhaseWrap, StoresWrappedSumAndReturnsOldPhase) {
  struct Case {
    double phase, increment, stored;
  };
  const Case cases[] = {
      {0.75, 0.5, 0.25}, {0.2, -0.5, 0.7}, {0.5, 3.25, 0.75}, {0.5, -3.25, 0.25},
      {0.5, 0.5, 0.0},   {1.5, 0.5, 0.0},  {0.0, -1.0, 0.0},  {0.25, 0.0, 0.25},
  };
  for (const Case& c : cases) {
    double p = c.phase;
    EXPECT_EQ(phase::wrap_add(p, c.increment), c.phase);
    EXPECT_DOUBLE_EQ(p, c.stored) << c.phase << " + " << c.increment;
    EXPECT_FALSE(std::signbit(p));
  }
  double p = 0.5;
  phase::wrap_add(p, kInf);
  EXPECT_TRUE(std::isnan(p));
}

TEST(PhaseWrap, RateFormDividesByWidenedRate) {
  double p = 0.0;
  EXPECT_EQ(phase::wrap_add_rate(p, 440.0, 48000.0f), 0.0);
  EXPECT_EQ(p, 440.0 / 48000.0);
}

TEST(PhaseState, FrequencySetters) {
  PhaseState s = PhaseState::make(48000.0f, 1, 0.0f);
  EXPECT_EQ(s.frequency, 440.0);
  s.set_frequency(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(s.frequency, 440.0);
  EXPECT_DOUBLE_EQ(s.leak, 0.25 * 440.0 / 48000.0);
  s.set_frequency(-5.0f);
  EXPECT_EQ(s.frequency, 0.0);
  EXPECT_EQ(s.increment, 0.0);
  EXPECT_EQ(s.leak, 1.0 / (0.15 * 48000.0));
  s.set_frequency(30000.0f);
  EXPECT_EQ(s.frequency, 21600.0);
  s.set_frequency_wide(10.0);
  EXPECT_DOUBLE_EQ(s.leak, 1.0 / 7200.0);
  s.set_frequency_wide(kNaN);
  EXPECT_EQ(s.frequency, 440.0);

  EXPECT_EQ(frequency_ceiling(48000.0), 21600.0);
  EXPECT_EQ(frequency_ceiling(44100.0), 19845.0);
  EXPECT_EQ(frequency_ceiling(8000.0), 3600.0);
  // The building rate is at least 8000 and a non-finite one is 8000.
  EXPECT_EQ(PhaseState::make(100.0f, 1, 0.0f).sample_rate, 8000.0);
  EXPECT_EQ(PhaseState::make(std::numeric_limits<float>::infinity(), 1, 0.0f).sample_rate, 8000.0);
}

TEST(PhaseState, PhaseAndTriangleValue) {
  PhaseState s = PhaseState::make(48000.0f, 1, 0.0f);
  struct Case {
    double set, phase, integrator;
  };
  const Case cases[] = {
      {1.25, 0.25, 0.0}, {-0.25, 0.75, 0.0}, {kInf, 0.0, -1.0}, {kNaN, 0.0, -1.0}, {0.5, 0.5, 1.0}, {0.625, 0.625, 0.5},
  };
  for (const Case& c : cases) {
    s.integrator_compensation = 3.0;
    s.set_phase_wide(c.set);
    EXPECT_NEAR(s.accumulator.phase(), c.phase, 1e-15) << c.set;
    EXPECT_NEAR(s.triangle_integrator, c.integrator, 1e-12) << c.set;
    EXPECT_EQ(s.integrator_compensation, 0.0);
  }
  s.set_phase(0.0f);
  EXPECT_EQ(s.triangle_integrator, -1.0);
}

TEST(PhaseState, EnteringTheTriangleSetsTheIntegratorOnce) {
  PhaseState s = PhaseState::make(48000.0f, 1, 0.25f);
  s.triangle_integrator = 0.7;
  s.set_waveform(3);
  EXPECT_NEAR(s.triangle_integrator, 0.0, 1e-15);
  s.triangle_integrator = 0.7;
  s.set_waveform(3);
  EXPECT_EQ(s.triangle_integrator, 0.7);
  EXPECT_EQ(s.waveform, 3);
}

TEST(PhaseAccumulator, OffsetFromIsWithinOneUlp) {
  PhaseAccumulator a{0.0, 0.0, 48000.0};
  a.set_phase(0.1);
  for (double x : {0.0, 0.05, 0.1, 0.3, 0.75, -0.2}) {
    const double expected = 0.1 - x;
    EXPECT_LE(std::fabs(a.offset_from(x) - expected),
              std::nextafter(std::fabs(expected), kInf) - std::fabs(expected) + 1e-300)
        << x;
  }
}

TEST(PhaseAccumulator, CrossingsForwardAndBackward) {
  PhaseAccumulator a{0.0, 0.0, 48000.0};
  a.set_phase(0.99);
  PhaseAdvance r = a.advance(960.0, 1.0);
  EXPECT_EQ(r.crossed, 1);
  EXPECT_EQ(r.direction, 1);
  EXPECT_NEAR(r.crossing_time, 0.5, 1e-9);
  EXPECT_NEAR(r.phase_before, 0.99, 1e-15);
  EXPECT_NEAR(r.phase_after, 0.01, 1e-15);

  a.set_phase(0.01);
  r = a.advance(-960.0, 1.0);
  EXPECT_EQ(r.crossed, 1);
  EXPECT_EQ(r.direction, -1);
  EXPECT_NEAR(r.crossing_time, 0.5, 1e-9);
  EXPECT_NEAR(r.phase_after, 0.99, 1e-15);

  a.set_phase(0.0);
  r = a.advance(-960.0, 1.0);
  EXPECT_EQ(r.crossed, 0);
  EXPECT_NEAR(r.phase_after, 0.98, 1e-15);

  // Landing exactly on the end wraps to 0 and crosses at the full duration.
  a.set_phase(0.5);
  r = a.advance(24000.0, 1.0);
  EXPECT_EQ(r.crossed, 1);
  EXPECT_EQ(r.crossing_time, 1.0);
  EXPECT_EQ(r.phase_after, 0.0);
  // A backward step landing exactly on 0 stays at 0.
  a.set_phase(0.5);
  r = a.advance(-24000.0, 1.0);
  EXPECT_EQ(r.crossed, 1);
  EXPECT_EQ(r.phase_after, 0.0);
  EXPECT_EQ(a.position_hi, 0.0);
}

TEST(PhaseAccumulator, LongRunsDoNotDrift) {
  // 440.25 Hz is dyadic, so the exact position after n samples is
  // (1761 n mod 192000) / 4: the accumulator must hit it exactly.
  PhaseState s = PhaseState::make(48000.0f, 0, 0.0f);
  s.set_frequency_wide(440.25);
  base::testing::AllocationScope scope;
  constexpr std::uint64_t kSamples = 2'000'000;
  for (std::uint64_t n = 0; n < kSamples; ++n) s.accumulator.advance(s.frequency, 1.0);
  EXPECT_EQ(scope.allocations(), 0u);
  const double exact = static_cast<double>((1761u * kSamples) % 192000u) / 4.0;
  EXPECT_EQ(s.accumulator.position_hi + s.accumulator.position_lo, exact);

  // An inexact frequency stays within a few ulps of the exact product.
  PhaseAccumulator a{0.0, 0.0, 44100.0};
  const double f = 261.6255653005986;
  for (std::uint64_t n = 0; n < kSamples; ++n) a.advance(f, 1.0);
  const long double exact_position = std::fmod(static_cast<long double>(f) * kSamples, 44100.0L);
  EXPECT_NEAR(static_cast<double>((a.position_hi + static_cast<long double>(a.position_lo)) - exact_position), 0.0,
              1e-9);
}

std::array<std::uint64_t, 5> bits(const PhaseAdvance& a) {
  return {a.crossed, std::bit_cast<std::uint64_t>(a.crossing_time), static_cast<std::uint64_t>(a.direction),
          std::bit_cast<std::uint64_t>(a.phase_before), std::bit_cast<std::uint64_t>(a.phase_after)};
}

std::array<std::uint64_t, 2> bits(const PhaseAccumulator& a) {
  return {std::bit_cast<std::uint64_t>(a.position_hi), std::bit_cast<std::uint64_t>(a.position_lo)};
}

// The oscillators' position-only step leaves exactly the position of the
// full advance, and the fused form of the advance gives the plain form's
// bits: every branch (forward and backward wraps, landing on the end or on
// 0, a backward step from 0, a low part that decides a tie).
TEST(PhaseAccumulator, PositionOnlyStepAndFusedFormMatchTheFullAdvance) {
  const double tiny = 1e-13;
  struct Case {
    double hi, lo, rate;
  };
  const Case cases[] = {
      {0.0, 0.0, 440.0},         {47990.0, 0.0, 440.0},      {24000.0, 0.0, 24000.0},   {24000.0, -tiny, 24000.0},
      {24000.0, tiny, 24000.0},  {0.0, 0.0, -440.0},         {100.0, 0.0, -440.0},      {24000.0, 0.0, -24000.0},
      {24000.0, tiny, -24000.0}, {24000.0, -tiny, -24000.0}, {12345.678, 1e-12, 0.0},   {47999.9, 3e-12, 0.2},
      {0.0, 0.0, -0.0},          {1.0, 0.0, 21600.0},        {47999.999999, 0.0, kNaN},
  };
  for (const Case& c : cases) {
    PhaseAccumulator full{c.hi, c.lo, 48000.0};
    PhaseAccumulator quick = full;
    (void)full.advance(c.rate, 1.0);
    quick.advance_one(c.rate);
    // The fused form reports and moves exactly as the plain one, over a
    // whole and a part of a sample (bits compared, NaN included).
    if (cpu::features().fma) {
      for (const double duration : {1.0, 0.3}) {
        PhaseAccumulator plain_part{c.hi, c.lo, 48000.0};
        PhaseAccumulator fused_part = plain_part;
        EXPECT_EQ(bits(phase::advance_as(fused_part, c.rate, duration, true)),
                  bits(phase::advance_as(plain_part, c.rate, duration, false)))
            << c.hi << " + " << c.lo << " at " << c.rate << " for " << duration;
        EXPECT_EQ(bits(fused_part), bits(plain_part));
      }
    }
    EXPECT_EQ(std::bit_cast<std::uint64_t>(quick.position_hi), std::bit_cast<std::uint64_t>(full.position_hi))
        << c.hi << " + " << c.lo << " at " << c.rate;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(quick.position_lo), std::bit_cast<std::uint64_t>(full.position_lo))
        << c.hi << " + " << c.lo << " at " << c.rate;
  }
}

// The form with fused multiply-add instructions renders every waveform with
// the plain form's bits, sample after sample: at the edges' corrections
// (pitches from sub-audio to the ceiling), across pulse widths, and through
// the triangle's integrator.
TEST(PhaseState, FusedAndPlainFormsRenderTheSameBits) {
  if (!cpu::features().fma) GTEST_SKIP() << "no fused multiply-add on this processor";
  struct Case {
    std::uint8_t waveform;
    double frequency, width;
    float phase;
  };
  const Case cases[] = {
      {0, 440.0, 0.5, 0.0f},    {0, 3.7, 0.5, 0.9f},    {1, 261.6255653005986, 0.5, 0.0f},
      {1, 21599.0, 0.5, 0.3f},  {1, 0.01, 0.5, 0.999f}, {2, 1000.0, 0.05, 0.0f},
      {2, 7919.0, 0.95, 0.5f},  {2, 55.0, 0.5, 0.25f},  {3, 440.0, 0.5, 0.0f},
      {3, 12000.5, 0.5, 0.75f}, {3, 30.0, 0.5, 0.1f},   {1, 0.0, 0.5, 0.4f},
  };
  for (const Case& c : cases) {
    PhaseState fused = PhaseState::make(96000.0f, c.waveform, c.phase);
    fused.set_frequency_wide(c.frequency);
    fused.pulse_width = c.width;
    PhaseState plain = fused;
    for (int n = 0; n < 20000; ++n) {
      const double a = phase::render_sample_as(fused, true);
      const double b = phase::render_sample_as(plain, false);
      ASSERT_EQ(std::bit_cast<std::uint64_t>(a), std::bit_cast<std::uint64_t>(b))
          << "waveform " << int{c.waveform} << " at " << c.frequency << " Hz, sample " << n;
    }
    EXPECT_EQ(std::bit_cast<std::uint64_t>(fused.triangle_integrator),
              std::bit_cast<std::uint64_t>(plain.triangle_integrator));
    EXPECT_EQ(bits(fused.accumulator), bits(plain.accumulator));
  }
  // A position gone NaN (a NaN rate) renders as the plain form does.
  PhaseState fused = PhaseState::make(48000.0f, 1, 0.0f);
  (void)fused.accumulator.advance(kNaN, 1.0);
  PhaseState plain = fused;
  EXPECT_EQ(std::bit_cast<std::uint64_t>(phase::render_sample_as(fused, true)),
            std::bit_cast<std::uint64_t>(phase::render_sample_as(plain, false)));
  EXPECT_EQ(bits(fused.accumulator), bits(plain.accumulator));
}

// Positions and cycle lengths no ordinary run reaches: signed zeros in
// either part, a low part as large as the high one or larger (a pair not
// renormalised), and cycle lengths that are not a binary32 rate or are
// below 1. Each waveform renders them with the plain form's bits.
TEST(PhaseState, FusedFormMatchesThePlainOneOnRawStates) {
  if (!cpu::features().fma) GTEST_SKIP() << "no fused multiply-add on this processor";
  struct Raw {
    double hi, lo, length, frequency;
  };
  const Raw raws[] = {
      {0.0, 0.0, 48000.0, 440.0},
      {-0.0, -0.0, 48000.0, 440.0},
      {0.0, -0.0, 48000.0, -0.0},
      {-0.0, 1e-300, 48000.0, 440.0},
      {24000.0, -0.0, 48000.0, 24000.0},
      {24000.0, 3e-12, 48000.0, 21600.0},
      {1e-13, 1e-12, 48000.0, 0.3},
      {47999.9999999, -2.5e-12, 48000.0, 1e-9},
      {36000.0, 4e-12, 48000.0, -440.0},
      {0.5, 0.25, 1.0, 0.01},
      {0.3, -0.0, 0.75, 0.1},
      {1000.0, 1e-14, 44100.000000000007, 6000.0},
      {5e-324, -5e-324, 96000.0, 1e-300},
      {12000.0, 0.0, 0x1p-1030, 0.0},
  };
  for (const Raw& r : raws) {
    for (std::uint8_t waveform = 0; waveform < 4; ++waveform) {
      PhaseState fused = PhaseState::make(48000.0f, waveform, 0.0f);
      fused.accumulator = PhaseAccumulator{r.hi, r.lo, r.length};
      fused.sample_rate = r.length;
      fused.frequency = r.frequency;
      fused.increment = r.frequency / r.length;
      fused.pulse_width = 0.3;
      PhaseState plain = fused;
      for (int n = 0; n < 64; ++n) {
        const double a = phase::render_sample_as(fused, true);
        const double b = phase::render_sample_as(plain, false);
        ASSERT_EQ(std::bit_cast<std::uint64_t>(a), std::bit_cast<std::uint64_t>(b))
            << r.hi << " + " << r.lo << " of " << r.length << ", waveform " << int{waveform} << ", sample " << n;
        ASSERT_EQ(bits(fused.accumulator), bits(plain.accumulator))
            << r.hi << " + " << r.lo << " of " << r.length << ", waveform " << int{waveform} << ", sample " << n;
      }
    }
  }
}

// Where the fused form tells from one offset that no edge is near, a
// position just either side of every distance that matters (one increment
// from each edge, the edges themselves, the width) renders each waveform
// with the plain form's bits.
TEST(PhaseState, FusedFormMatchesThePlainOneBesideTheEdges) {
  if (!cpu::features().fma) GTEST_SKIP() << "no fused multiply-add on this processor";
  const double l = 48000.0;
  for (const double f : {1.0, 440.0, 7919.0, 21600.0}) {
    for (const double width : {0.05, 0.3, 0.5, 0.95}) {
      const double w = width * l;
      for (const double at : {0.0, f, 2.0 * f, l - f, l - 2.0 * f, l, w, w - f, w + f, w - 2.0 * f, 0.5 * l}) {
        for (const double nudge : {-1e-6, -0x1p-30 * l, -1e-11, 0.0, 1e-11, 0x1p-30 * l, 1e-6}) {
          const double hi = at + nudge;
          if (!(hi >= 0.0 && hi < l)) continue;
          for (std::uint8_t waveform = 1; waveform < 4; ++waveform) {
            PhaseState fused = PhaseState::make(48000.0f, waveform, 0.0f);
            fused.set_frequency_wide(f);
            fused.accumulator.position_hi = hi;
            fused.pulse_width = width;
            PhaseState plain = fused;
            for (int n = 0; n < 3; ++n) {
              ASSERT_EQ(std::bit_cast<std::uint64_t>(phase::render_sample_as(fused, true)),
                        std::bit_cast<std::uint64_t>(phase::render_sample_as(plain, false)))
                  << "waveform " << int{waveform} << " at " << hi << " of " << l << ", " << f << " Hz, width " << width
                  << ", sample " << n;
            }
          }
        }
      }
    }
  }
}

// A run renders what the per-sample calls render, bit for bit, in both
// forms: held and moving pitches, widths that change, and samples whose
// state is not finite (a NaN width) or whose pitch is not (a NaN request,
// which means 440 Hz), then the run goes on; no allocation.
TEST(PhaseState, RunMatchesThePerSampleCalls) {
  struct Case {
    std::uint8_t waveform;
    float phase;
    std::size_t length;
    double (*frequency)(std::size_t);
    double (*width)(std::size_t);
  };
  const auto held = [](std::size_t) { return 261.6255653005986; };
  const auto sweep = [](std::size_t i) { return 20.0 * std::pow(1.03, static_cast<double>(i % 400)); };
  const auto steps = [](std::size_t i) {
    return i % 97 == 5 ? kNaN : (i % 3 == 0 ? 0.0 : 7919.0 + static_cast<double>(i));
  };
  const auto half = [](std::size_t) { return 0.5; };
  const auto moving = [](std::size_t i) { return 0.05 + 0.9 * static_cast<double>(i % 50) / 49.0; };
  const auto gaps = [](std::size_t i) { return i % 61 == 30 ? kNaN : 0.3; };
  const Case cases[] = {
      {1, 0.0f, 0, held, half},     {1, 0.7f, 1, held, half},      {0, 0.2f, 7, sweep, half},
      {0, 0.9f, 600, sweep, half},  {1, 0.0f, 600, sweep, half},   {1, 0.4f, 600, steps, half},
      {2, 0.0f, 600, held, moving}, {2, 0.5f, 600, steps, gaps},   {3, 0.0f, 600, sweep, half},
      {3, 0.3f, 600, steps, gaps},  {2, 0.1f, 600, sweep, moving},
  };
  for (const bool fused : {false, true}) {
    if (fused && !cpu::features().fma) continue;
    for (const Case& c : cases) {
      std::array<double, 600> frequencies{};
      std::array<double, 600> widths{};
      std::array<double, 600> run{};
      for (std::size_t i = 0; i < c.length; ++i) {
        frequencies[i] = c.frequency(i);
        widths[i] = c.width(i);
      }
      PhaseState by_run = PhaseState::make(48000.0f, c.waveform, c.phase);
      PhaseState by_sample = by_run;
      {
        base::testing::AllocationScope scope;
        phase::render_run_as(by_run, std::span(frequencies).first(c.length), std::span(widths).first(c.length),
                             std::span(run).first(c.length), fused);
        EXPECT_EQ(scope.allocations(), 0u);
      }
      for (std::size_t i = 0; i < c.length; ++i) {
        by_sample.set_frequency_wide(frequencies[i]);
        by_sample.pulse_width = widths[i];
        const double one = phase::render_sample_as(by_sample, fused);
        ASSERT_EQ(std::bit_cast<std::uint64_t>(run[i]), std::bit_cast<std::uint64_t>(one))
            << "waveform " << int{c.waveform} << ", sample " << i << (fused ? ", fused" : ", plain");
      }
      EXPECT_EQ(bits(by_run.accumulator), bits(by_sample.accumulator));
      EXPECT_EQ(std::bit_cast<std::uint64_t>(by_run.triangle_integrator),
                std::bit_cast<std::uint64_t>(by_sample.triangle_integrator));
      EXPECT_EQ(std::bit_cast<std::uint64_t>(by_run.integrator_compensation),
                std::bit_cast<std::uint64_t>(by_sample.integrator_compensation));
    }
  }
}

// Every field of a state, as bits (a NaN equals itself).
std::array<std::uint64_t, 11> state_bits(const PhaseState& s) {
  const auto b = [](double x) { return std::bit_cast<std::uint64_t>(x); };
  return {b(s.sample_rate),
          b(s.accumulator.position_hi),
          b(s.accumulator.position_lo),
          b(s.accumulator.cycle_length),
          b(s.frequency),
          b(s.increment),
          b(s.pulse_width),
          b(s.triangle_integrator),
          b(s.integrator_compensation),
          b(s.leak),
          s.waveform};
}

// Runs side by side render what each renders alone, bit for bit, in both
// forms: groups of saws (the vector lanes) held, swept and stepped, at
// zero, below it, past the ceiling, with NaN widths, started beside the
// edges and from raw states (a pair not renormalised, a cycle below 1, no
// rate); the same for groups of sines; two saws or three sines beside
// spare lanes; saws beside other waveforms; lanes of unequal lengths; more
// runs than lanes; no allocation.
TEST(PhaseState, RunsSideBySideMatchEachRunAlone) {
  struct Lane {
    std::uint8_t waveform;
    float phase;
    std::size_t length;
    double (*frequency)(std::size_t);
    double (*width)(std::size_t);
    void (*prepare)(PhaseState&);
  };
  const auto held = [](std::size_t) { return 261.6255653005986; };
  const auto high = [](std::size_t) { return 7919.0; };
  const auto sweep = [](std::size_t i) { return 20.0 * std::pow(1.03, static_cast<double>(i % 400)); };
  const auto steps = [](std::size_t i) {
    return i % 97 == 5 ? kNaN : (i % 3 == 0 ? 0.0 : 7919.0 + static_cast<double>(i));
  };
  const auto zero = [](std::size_t) { return 0.0; };
  const auto past = [](std::size_t) { return 1e9; };
  const auto half = [](std::size_t) { return 0.5; };
  const auto gaps = [](std::size_t i) { return i % 61 == 30 ? kNaN : 0.3; };
  const auto as_made = [](PhaseState&) {};
  const auto before_end = [](PhaseState& s) { s.accumulator.position_hi = s.accumulator.cycle_length - 1e-7; };
  const auto at_zero = [](PhaseState& s) { s.accumulator.position_hi = -0.0; };
  const auto loose = [](PhaseState& s) { s.accumulator = PhaseAccumulator{0.5, 0.25, 48000.0}; };
  const auto short_cycle = [](PhaseState& s) {
    s.accumulator = PhaseAccumulator{0.3, -0.0, 0.75};
    s.sample_rate = 0.75;
  };
  const auto above_ceiling = [](PhaseState& s) {
    s.frequency = 30000.0;
    s.increment = 30000.0 / s.sample_rate;
  };
  const auto odd_wave = [](PhaseState& s) { s.waveform = 7; };
  // An increment of half the step: the ramp looks clear of the end when
  // the step passes it.
  const auto half_increment = [](PhaseState& s) {
    s.sample_rate = 96000.0;
    s.increment = s.frequency / s.sample_rate;
  };
  const auto lower_loose = [](PhaseState& s) { s.accumulator = PhaseAccumulator{1e-13, 1e-12, 48000.0}; };
  // No rate at all: every frequency is clamped to 0, whose increment 0 / 0
  // is NaN.
  const auto no_rate = [](PhaseState& s) { s.sample_rate = 0.0; };
  const auto below_zero = [](std::size_t i) { return i % 3 == 0 ? -300.0 : (i % 3 == 1 ? -0.5 : -0.0); };
  using Lanes = std::vector<Lane>;
  const Lanes groups[] = {
      {{1, 0.0f, 600, held, half, as_made},
       {1, 0.3f, 600, high, half, as_made},
       {1, 0.9f, 600, sweep, gaps, as_made},
       {1, 0.5f, 600, steps, half, as_made}},
      {{1, 0.0f, 600, zero, half, at_zero},
       {1, 0.0f, 600, past, half, before_end},
       {1, 0.1f, 600, high, half, above_ceiling},
       {7, 0.2f, 600, held, half, odd_wave}},
      {{1, 0.0f, 64, held, half, loose},
       {1, 0.0f, 64, high, half, short_cycle},
       {1, 0.6f, 33, high, half, before_end},
       {1, 0.4f, 1, held, half, as_made}},
      {{1, 0.0f, 600, high, half, half_increment},
       {1, 0.0f, 64, held, half, lower_loose},
       {1, 0.95f, 600, high, half, half_increment},
       {1, 0.4f, 600, held, half, half_increment}},
      {{1, 0.0f, 100, below_zero, half, as_made},
       {1, 0.0f, 100, high, half, no_rate},
       {1, 0.2f, 100, sweep, half, as_made},
       {1, 0.7f, 100, below_zero, half, as_made}},
      {{1, 0.0f, 600, held, half, as_made},
       {2, 0.3f, 600, high, gaps, as_made},
       {3, 0.9f, 300, sweep, half, as_made},
       {1, 0.5f, 600, steps, half, as_made}},
      {{1, 0.0f, 200, held, half, as_made}, {0, 0.3f, 200, sweep, half, as_made}, {1, 0.5f, 0, high, half, as_made}},
      {{1, 0.0f, 600, high, half, as_made}, {3, 0.3f, 599, steps, gaps, as_made}},
      {{1, 0.0f, 600, sweep, half, as_made},
       {1, 0.1f, 600, held, half, as_made},
       {1, 0.2f, 600, high, half, as_made},
       {1, 0.3f, 600, steps, half, as_made},
       {1, 0.4f, 500, held, half, as_made},
       {1, 0.5f, 600, high, gaps, as_made}},
      {{0, 0.7f, 100, sweep, half, as_made}},
      {{1, 0.0f, 200, steps, half, as_made}, {1, 0.6f, 150, sweep, gaps, before_end}},
      {{0, 0.0f, 150, steps, half, as_made}, {0, 0.6f, 150, held, half, as_made}, {0, 0.1f, 149, high, half, as_made}},
      {{0, 0.0f, 600, held, half, as_made},
       {0, 0.3f, 600, sweep, gaps, as_made},
       {0, 0.6f, 600, steps, half, as_made},
       {0, 0.9f, 500, high, half, as_made}},
      {{0, 0.0f, 200, below_zero, half, before_end},
       {0, 0.0f, 200, past, half, at_zero},
       {0, 0.0f, 64, held, half, loose},
       {0, 0.2f, 200, high, half, half_increment}},
  };
  for (const bool fused : {false, true}) {
    if (fused && !cpu::features().fma) continue;
    for (std::size_t g = 0; g < std::size(groups); ++g) {
      const Lanes& lanes = groups[g];
      std::vector<std::array<double, 600>> frequencies(lanes.size()), widths(lanes.size()), together(lanes.size()),
          alone(lanes.size());
      std::vector<PhaseState> side_by_side, by_itself;
      std::vector<PhaseRun> runs;
      for (std::size_t k = 0; k < lanes.size(); ++k) {
        const Lane& lane = lanes[k];
        for (std::size_t i = 0; i < lane.length; ++i) {
          frequencies[k][i] = lane.frequency(i);
          widths[k][i] = lane.width(i);
        }
        PhaseState state = PhaseState::make(48000.0f, lane.waveform, lane.phase);
        lane.prepare(state);
        side_by_side.push_back(state);
        by_itself.push_back(state);
      }
      for (std::size_t k = 0; k < lanes.size(); ++k) {
        const std::size_t n = lanes[k].length;
        runs.push_back({&side_by_side[k], std::span<const double>(frequencies[k]).first(n),
                        std::span<const double>(widths[k]).first(n), std::span(together[k]).first(n)});
        phase::render_run_as(by_itself[k], std::span(frequencies[k]).first(n), std::span(widths[k]).first(n),
                             std::span(alone[k]).first(n), fused);
      }
      {
        base::testing::AllocationScope scope;
        phase::render_runs_as(runs, fused);
        EXPECT_EQ(scope.allocations(), 0u);
      }
      for (std::size_t k = 0; k < lanes.size(); ++k) {
        for (std::size_t i = 0; i < lanes[k].length; ++i) {
          ASSERT_EQ(std::bit_cast<std::uint64_t>(together[k][i]), std::bit_cast<std::uint64_t>(alone[k][i]))
              << "group " << g << ", lane " << k << ", sample " << i << (fused ? ", fused" : ", plain");
        }
        EXPECT_EQ(state_bits(side_by_side[k]), state_bits(by_itself[k])) << "group " << g << ", lane " << k;
      }
    }
  }
}

// The shortcut gives the library fmod's bits on both sides of each of its
// bounds, for signed zeros, subnormals, large values and non-finite ones.
TEST(PhaseFraction, MatchesTheLibraryFmodBitForBit) {
  const double below_one = std::nextafter(1.0, 0.0), below_two = std::nextafter(2.0, 0.0);
  const double cases[] = {0.0,       -0.0,       1e-310,     -1e-310, 0.25,  -0.25,
                          below_one, -below_one, 1.0,        -1.0,    1.5,   -1.5,
                          below_two, -below_two, 2.0,        -2.0,    2.75,  -2.75,
                          1e300,     -1e300,     123456.789, kInf,    -kInf, std::numeric_limits<double>::quiet_NaN()};
  const auto bits = [](auto x) {
    return std::bit_cast<std::conditional_t<sizeof(x) == 8, std::uint64_t, std::uint32_t>>(x);
  };
  for (const double x : cases) {
    SCOPED_TRACE(x);
    const double want = std::fmod(x, 1.0), got = phase::fraction(x);
    if (std::isnan(want)) {
      EXPECT_TRUE(std::isnan(got));
    } else {
      EXPECT_EQ(bits(got), bits(want));
    }
    const auto xf = static_cast<float>(x);
    const float want_f = std::fmod(xf, 1.0f), got_f = phase::fraction(xf);
    if (std::isnan(want_f)) {
      EXPECT_TRUE(std::isnan(got_f));
    } else {
      EXPECT_EQ(bits(got_f), bits(want_f));
    }
  }
}

TEST(PhaseAccumulatorDeathTest, NegativeDurationStops) {
  PhaseAccumulator a{0.0, 0.0, 48000.0};
  EXPECT_DEATH(a.advance(1.0, -1.0), "duration");
}

}  // namespace
}  // namespace qz::synth
