/*
 * Drives the two-way crossover, the three-band split and the multiband compressor with sines and
 * constants at 48 kHz and compares the results with closed-form values or with a second instance
 * fed the same input. The crossover tests come first because the compressor tests lean on them:
 * with its gain held at one, the compressor must equal a bare split. Filters and glides start from
 * rest, so many loops run long enough to settle before anything is measured.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "fx-core/multiband/band_split.hpp"
#include "fx-core/multiband/compressor.hpp"
#include "fx-core/octave/crossover.hpp"

namespace qz::fx {
namespace {

double sine(double amp, double freq, int i, double rate = 48000.0) {
  return amp * std::sin(2.0 * std::numbers::pi * freq * i / rate);
}

TEST(CrossoverPair, SplitsIntoTheFirstStagesAllPass) {
  CrossoverPair pair(48000.0f);
  pair.tune(1200.0);
  filter::SvfCoefficients first(48000.0f);
  first.set_cutoff_q(1200.0, CrossoverPair::kButterworthQ);
  for (int i = 0; i < 4000; ++i) {
    const double x = sine(0.5, 700, i) + sine(0.3, 3100, i);
    const BandPair b = pair.split(x);
    const auto t = first.step(x);
    // Expanding the high band in split gives x - 2k v1 - low, so adding low back leaves the first
    // stage's all-pass. The separate first filter supplies v1 and k for that expected value.
    ASSERT_NEAR(b.low + b.high, x - 2.0 * first.k() * t.v1, 1e-12) << i;
  }
  CrossoverPair dc(48000.0f);
  dc.tune(300.0);
  BandPair b{};
  for (int i = 0; i < 20000; ++i) b = dc.split(0.25);
  EXPECT_NEAR(b.low, 0.25, 1e-12);
  EXPECT_NEAR(b.high, 0.0, 1e-12);
  // Silence after a signal decays to exact zeros.
  for (int i = 0; i < 2000000 && (b.low != 0.0 || b.high != 0.0); ++i) b = dc.split(0.0);
  EXPECT_EQ(b.low, 0.0);
  EXPECT_EQ(b.high, 0.0);
}

TEST(BandSplit, LimitsWorkedNumbers) {
  const CrossoverLimits a = BandSplit::limits(48000.0f, 5000.0, 2800.0);
  EXPECT_EQ(a.high, 2800.0);
  // A low edge above the high one is pulled down to the high edge over 2^(1/6), a sixth of an
  // octave below: 2800 / 1.12246 is about 2494.5 Hz.
  EXPECT_EQ(a.low, 2800.0 / 1.122462048309373);
  // The high edge has two ceilings. 3600 is 0.45 of the 8000 Hz rate; the same share of 48000
  // would be 21600, so there the fixed 20000 applies.
  EXPECT_EQ(BandSplit::limits(8000.0f, 100.0, 9000.0).high, 3600.0);
  EXPECT_EQ(BandSplit::limits(48000.0f, 100.0, 30000.0).high, 20000.0);
  const CrossoverLimits nan = BandSplit::limits(48000.0f, std::nan(""), INFINITY);
  EXPECT_EQ(nan.low, 180.0);
  EXPECT_EQ(nan.high, 2800.0);
}

// The sum of the three bands is an all-pass: a sine keeps its amplitude.
TEST(BandSplit, DcGoesLowAndTheSumKeepsEveryAmplitude) {
  BandSplit dc(48000.0f, {180.0, 2800.0});
  ThreeBands t{};
  for (int i = 0; i < 40000; ++i) t = dc.process(0.5);
  EXPECT_NEAR(t.low, 0.5, 1e-9);
  EXPECT_NEAR(t.mid, 0.0, 1e-9);
  EXPECT_NEAR(t.high, 0.0, 1e-9);
  for (double freq : {50.0, 180.0, 700.0, 2800.0, 9000.0}) {
    BandSplit s(48000.0f, {180.0, 2800.0});
    double in = 0.0, out = 0.0;
    // The first second lets the filters settle. The second one holds whole cycles of each test
    // frequency, so the ratio of the squared sums is the squared amplitude ratio, whatever the
    // phase shift.
    for (int i = 0; i < 96000; ++i) {
      const double x = sine(1.0, freq, i);
      const ThreeBands b = s.process(x);
      if (i >= 48000) {
        in += x * x;
        out += (b.low + b.mid + b.high) * (b.low + b.mid + b.high);
      }
    }
    EXPECT_NEAR(std::sqrt(out / in), 1.0, 1e-4) << freq;
  }
}

// Five shared values come first, then nine for each of three bands, 32 in all. Value j of band b
// therefore sits at 5 + 9b + j; the tests use j = 0 for threshold, 1 for ratio, 5 for cap and 6
// for makeup.
std::vector<double> defaults() {
  return {180, 2800, 1, 1,  0, -24, 2.5, 24,  160, 6, 12, 0, 0.8, 18, -22,  2,
          12,  110,  6, 12, 0, 0.8, 12,  -26, 2.5, 4, 75, 6, 12,  0,  0.65, 6};
}

TEST(MultibandCompressor, NoCapIsTheCrossoverSumAndSoloMutesTheOthers) {
  std::vector<double> v = defaults();
  for (std::size_t b = 0; b < 3; ++b) v[5 + b * 9 + 5] = 0.0;  // caps 0
  // With these thresholds the signal would be compressed hard, so an unchanged output shows that a
  // cap of 0 dB alone holds the gain at one.
  for (std::size_t b = 0; b < 3; ++b) v[5 + b * 9] = -80.0;    // thresholds far below
  MultibandCompressor m(48000.0f, v);
  BandSplit l(48000.0f, {180.0, 2800.0});
  for (int i = 0; i < 5000; ++i) {
    const auto x = static_cast<float>(sine(0.8, 400, i) + sine(0.1, 5000, i));
    const Stereo<float> y = m.process_frame(x, x);
    const ThreeBands t = l.process(static_cast<double>(x));
    ASSERT_EQ(y.left, static_cast<float>(t.low + t.mid + t.high)) << i;
  }
  v[4] = 2.0;
  m.update_controls(v);
  EXPECT_EQ(m.solo(), 2u);
  // Solo 2 selects band index 1. The enables glide as frames are processed, so 100 ms of silence
  // is run before reading them; the soloed band never leaves 1.0.
  for (int i = 0; i < 4800; ++i) (void)m.process_frame(0.0f, 0.0f);
  EXPECT_LT(m.enable(0), 1e-9);
  EXPECT_EQ(m.enable(1), 1.0);
  EXPECT_LT(m.enable(2), 1e-9);
  v[4] = 0.0;
  m.update_controls(v);
  for (int i = 0; i < 4800; ++i) (void)m.process_frame(0.0f, 0.0f);
  EXPECT_GT(m.enable(0), 1.0 - 1e-9);
}

TEST(MultibandCompressor, FloorCrossoverClampAndRepeatedUpdates) {
  std::vector<double> v = defaults();
  v[5 + 6] = 6.0;   // low makeup
  v[5 + 5] = 12.0;  // low cap
  v[0] = 5000.0;
  v[1] = 30000.0;
  MultibandCompressor m(48000.0f, v);
  // The floor joins makeup and cap: 6 - 12 = -6 dB, a gain of about 0.501.
  EXPECT_FLOAT_EQ(m.band(0).floor_gain, std::pow(10.0f, -6.0f / 20.0f));
  EXPECT_EQ(m.crossover().high, 20000.0);
  EXPECT_EQ(m.crossover().low, 5000.0);
  MultibandCompressor twin(48000.0f, v);
  for (int i = 0; i < 3000; ++i) {
    m.update_controls(v);
    const auto x = static_cast<float>(sine(0.9, 120, i));
    const Stereo<float> a = m.process_frame(x, -x);
    const Stereo<float> b = twin.process_frame(x, -x);
    ASSERT_EQ(a.left, b.left);
    ASSERT_EQ(a.right, b.right);
  }
}

// A loud low band through one compressing band: each gain stays at or
// above the floor and the output follows band x (1 + mix (g - 1)).
TEST(MultibandCompressor, LoudLowBandIsTurnedDownNoFurtherThanItsCap) {
  std::vector<double> v = defaults();
  v[2] = 0.5;    // mix
  v[5] = -40.0;  // low threshold
  v[6] = 20.0;   // low ratio
  v[10] = 6.0;   // low cap
  MultibandCompressor m(48000.0f, v);
  double peak = 0.0;
  for (int i = 0; i < 96000; ++i) {
    const Stereo<float> y = m.process_frame(static_cast<float>(sine(0.9, 60, i)), 0.0f);
    if (i > 72000) peak = std::max(peak, static_cast<double>(std::fabs(y.left)));
  }
  // Fully capped: the gain is 10^(-6/20), half of it mixed in.
  const double g = std::pow(10.0, -6.0 / 20.0);
  // 60 Hz lies well under the 180 Hz crossover, so the low band carries nearly all of the sine.
  // With g about 0.501 the expected peak is 0.9 * 0.7506, or about 0.676.
  EXPECT_NEAR(peak, 0.9 * (1.0 + 0.5 * (g - 1.0)), 0.02);
}

}  // namespace
}  // namespace qz::fx
