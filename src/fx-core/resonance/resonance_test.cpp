/*
 * Checks the peak picker on hand-made spectra, the analyzer on a bin-centred tone, and the
 * suppressor both through injected peak sets and on whole signals. Calling take_analysis()
 * directly lets the notch bookkeeping be tested without waiting for a real analysis. The signal
 * tests then run the complete path, comparing outputs bit by bit where the arithmetic must be
 * identical.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "base/testing/allocation_counter.hpp"
#include "fx-core/resonance/analyzer.hpp"
#include "fx-core/resonance/peaks.hpp"
#include "fx-core/resonance/suppressor.hpp"
#include "fx-core/studio/signals_test_support.hpp"

namespace qz::fx {
namespace {

using resonance::PeakSettings;
using resonance::PeakSlots;
using testing::Signal;

// The bin width at 48 kHz with N = 2048 is 23.4375 Hz, so bin 128 lies at exactly 3000 Hz.
constexpr double kBin = 48000.0 / 2048.0;

// Holds the 2048 / 2 + 1 bins of a real spectrum at -60 dB, below the default floor of -48 dB, so
// only bins a test raises can become peaks. pick() rebuilds the sums on each call, so power may be
// edited freely in between.
struct Spectrum {
  std::vector<double> power = std::vector<double>(1025, 1e-6);
  std::vector<double> sums = std::vector<double>(1026);
  PeakSlots pick(const PeakSettings& s = {}) {
    resonance::running_sums(power, sums);
    return resonance::pick_peaks(power, sums, kBin, s);
  }
};

// Bins 300 to 500 lie at about 7 to 11.7 kHz, above the default upper limit of 5800 Hz, so tests
// that use them need this wider range.
PeakSettings wide() {
  PeakSettings s;
  s.low_hz = 90;
  s.high_hz = 12500;
  return s;
}

TEST(ResonancePeaks, FlatSpectrumAndOnePeak) {
  Spectrum flat;
  EXPECT_EQ(flat.pick(), PeakSlots{});

  Spectrum one;
  one.power[128] = 1e-2;  // -20 dB over -60 dB
  // The raw cut is 0.65 x (-20 + 60 - 9) = 20.15 dB, well over the limit of 10. Equal neighbours
  // put the parabola's vertex on the bin centre, which makes the frequency exact.
  const PeakSlots p = one.pick();
  EXPECT_DOUBLE_EQ(p[0].frequency, 128 * kBin);
  EXPECT_DOUBLE_EQ(p[0].cut_db, 10.0);  // limited to the maximum cut
  EXPECT_EQ(p[1], resonance::ResonancePeak{});
}

TEST(ResonancePeaks, FloorHalvesTheCutAndEdgesAreNotAnalysed) {
  Spectrum s;
  s.power = std::vector<double>(1025, 1e-12);
  s.power[128] = std::pow(10.0, 0.1 * -42.0);  // 6 dB over the floor
  PeakSettings settings;
  settings.max_cut_db = 18;
  const PeakSlots p = s.pick(settings);
  EXPECT_NEAR(p[0].cut_db, 9.0, 1e-9);  // 0.65 x (-42 + 120 - 9) = 44.85 -> 18, halved

  // Only the first and last bins are loud. Limits of 0 and 30000 Hz reach past both ends of the
  // spectrum, yet the search is held to bins 1 to 1023, and those next to the edges are not local
  // maxima.
  Spectrum edge;
  edge.power[1024] = 1.0;
  edge.power[0] = 1.0;
  PeakSettings all = wide();
  all.low_hz = 0;
  all.high_hz = 30000;
  EXPECT_EQ(edge.pick(all), PeakSlots{});
}

TEST(ResonancePeaks, SpacingAndTheShallowestLeftOut) {
  // The two bins are about 47 Hz apart, while the spacing at bin 202 is 4734 / (1.6 x 14), about
  // 211 Hz. Their cuts are 13.65 dB and 18 dB after limiting, so the later one wins.
  Spectrum close;
  close.power[200] = 1e-3;
  close.power[202] = 1e-2;  // later and deeper: clears the first
  PeakSettings s = wide();
  s.max_cut_db = 18;
  const PeakSlots p = close.pick(s);
  EXPECT_DOUBLE_EQ(p[0].frequency, 202 * kBin);
  for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(p[i].cut_db, 0.0);

  // Bin 300 gets 0.65 x (-40 + 60 - 9) = 7.15 dB, scaled by 8/12 to about 4.77, the smallest of
  // the five. The slots are full when bin 500 arrives, and it takes that place.
  Spectrum five;
  const std::array<std::size_t, 5> bins = {100, 200, 300, 400, 500};
  const std::array<double, 5> levels = {1e-3, 2e-3, 1e-4, 3e-3, 4e-3};
  for (std::size_t i = 0; i < 5; ++i) five.power[bins[i]] = levels[i];
  const PeakSlots q = five.pick(s);
  for (const auto& slot : q) {
    EXPECT_GT(slot.cut_db, 0.0);
    EXPECT_NE(slot.frequency, 300 * kBin);  // the shallowest
  }
}

TEST(ResonanceAnalyzer, PlansHopsAndTheLouderChannel) {
  const ResonancePlan p48 = ResonancePlan::for_rate(48000.0f);
  EXPECT_EQ(p48.decimation, 1u);
  EXPECT_EQ(p48.size, 2048u);
  const ResonancePlan p96 = ResonancePlan::for_rate(96000.0f);
  EXPECT_EQ(p96.decimation, 2u);
  EXPECT_EQ(p96.size, 2048u);
  const ResonancePlan p192 = ResonancePlan::for_rate(192000.0f);
  EXPECT_EQ(p192.decimation, 5u);
  EXPECT_DOUBLE_EQ(p192.analysis_rate, 38400.0);
  EXPECT_EQ(p192.size, 1024u);
  EXPECT_TRUE(ResonanceAnalyzer::storage(p48).has_value());

  // A tone at the centre of bin 128, left only and in both channels.
  std::array<double, 2> found{};
  // The tone makes 128 whole cycles in 2048 frames, so its power peaks exactly at bin 128. The
  // second pass must find the same power, because the channels are compared and not added.
  for (const bool both : {false, true}) {
    ResonanceAnalyzer a(p48);
    // One frame short of N, the countdown has not run out; the next frame starts the first copy.
    for (std::size_t i = 0; i < 2047; ++i) (void)a.push_frame(0, 0, wide());
    EXPECT_EQ(a.state(), ResonanceAnalyzer::State::idle);
    const ResonanceAnalysis none = a.push_frame(0, 0, wide());
    EXPECT_FALSE(none.complete);
    EXPECT_EQ(a.state(), ResonanceAnalyzer::State::copying);  // the first hop after N frames
    // Resetting in the middle of a copy must drop it and bring back the full wait of N frames, so
    // that the tone alone fills the block.
    a.reset();
    EXPECT_EQ(a.state(), ResonanceAnalyzer::State::idle);
    bool complete = false;
    for (std::size_t i = 0; i < 4096 && !complete; ++i) {
      const auto v =
          static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 128.0 * static_cast<double>(i) / 2048.0));
      complete = a.push_frame(v, both ? v : 0.0f, wide()).complete;
    }
    ASSERT_TRUE(complete);
    found[both ? 1 : 0] = a.power()[128];
  }
  EXPECT_NEAR(found[0], 0.25, 1e-4);  // the squared amplitude: the window's gain is undone by (2/N)^2
  EXPECT_NEAR(found[1], found[0], 1e-6);
}

// low, high, range, prominence, threshold, q, persistence, attack, release, mix, difference.
std::array<double, ResonanceSuppressor::kValues> suppressor_defaults() {
  // Positions follow the index enum of the suppressor; the tests below change single entries by
  // number, such as 6 for persistence.
  return {1400, 5800, 10, 9, -48, 14, 18, 7, 100, 1, 0};
}

TEST(ResonanceSuppressor, LimitsAndPersistence) {
  auto v = suppressor_defaults();
  v[0] = 6000;
  v[1] = 5000;
  ResonanceSuppressor limits(48000.0f, v);
  // The lower limit lies above the upper one, so it is pulled down to 5000 / 1.0595, about 4719.4
  // Hz, and the range never turns inside out.
  EXPECT_NEAR(limits.settings().low_hz, 5000 / 1.059463094359, 1e-9);

  ResonanceSuppressor s(48000.0f, suppressor_defaults());
  const PeakSlots peak{{{3000, 10}, {}, {}, {}}};
  // The first sighting claims a slot; the following calls match it by frequency and add one hop of
  // age each. The default persistence of 18 ms is passed only on the third call.
  s.take_analysis(peak);  // age 0
  EXPECT_EQ(s.slot(0).target_depth, 0.0);
  s.take_analysis(peak);  // 10.67 ms
  EXPECT_EQ(s.slot(0).target_depth, 0.0);
  EXPECT_NEAR(s.slot(0).age, 250.0 * 2048.0 / 48000.0, 1e-9);
  s.take_analysis(peak);  // 21.33 ms: engaged
  EXPECT_NEAR(s.slot(0).target_depth, 1.0 - std::pow(10.0, -0.5), 1e-12);
  EXPECT_NEAR(s.slot(0).target_depth, 0.684, 1e-3);
  // A single analysis without the peak ends the hold at once; there is no grace period.
  s.take_analysis(PeakSlots{});
  EXPECT_EQ(s.slot(0).target_depth, 0.0);
  EXPECT_FALSE(s.slot(0).active);
}

TEST(ResonanceSuppressor, AFifthPeakMarksTheWeakestIdleNotchForFastRelease) {
  auto v = suppressor_defaults();
  v[0] = 500;
  v[1] = 10000;
  v[6] = 0;  // no persistence
  ResonanceSuppressor s(48000.0f, v);
  // Peaks are assigned deepest first and these are already in that order, so slot i holds peak i.
  s.take_analysis(PeakSlots{{{1000, 10}, {2000, 8}, {4000, 6}, {8000, 4}}});
  for (std::size_t i = 0; i < 4; ++i) EXPECT_GT(s.slot(i).target_depth, 0.0) << i;
  // Notches open between analyses (the analyzer completes none this early).
  for (int i = 0; i < 480; ++i) (void)s.process_frame(0.0f, 0.0f);
  ASSERT_GT(s.slot(3).depth, 0.0002);
  // The old peaks are gone and a new one arrives: no slot is free, so the
  // shallowest idle notch is hurried out.
  s.take_analysis(PeakSlots{{{6000, 9}, {}, {}, {}}});
  EXPECT_FALSE(s.slot(0).release_fast);
  EXPECT_FALSE(s.slot(2).release_fast);
  EXPECT_TRUE(s.slot(3).release_fast);
  // Depths are compared as ratios over one frame, which measures the speed of release
  // independently of how deep each notch was.
  const double before = s.slot(3).depth;
  const double slow_before = s.slot(0).depth;
  (void)s.process_frame(0.0f, 0.0f);
  EXPECT_LT(s.slot(3).depth / before, s.slot(0).depth / slow_before);
}

TEST(ResonanceSuppressor, MixZeroAndDifferenceListen) {
  auto v = suppressor_defaults();
  v[6] = 0;  // no persistence
  v[9] = 0;  // mix 0
  ResonanceSuppressor dry(48000.0f, v);
  const Signal tone = testing::sine(24000, 3000, 48000);
  // With mix and listen both at zero the input frame is returned untouched, so even the bits must
  // match.
  EXPECT_TRUE(testing::same_bits(tone, [&] {
    Signal out = tone;
    dry.process({tone.left, tone.right}, {out.left, out.right});
    return out;
  }()));
  EXPECT_GT(dry.slot(0).depth, 0.5);  // the notches kept running

  v[9] = 1;
  ResonanceSuppressor plain(48000.0f, v);
  v[10] = 1;
  ResonanceSuppressor difference(48000.0f, v);
  Signal a = tone;
  Signal b = tone;
  plain.process({tone.left, tone.right}, {a.left, a.right});
  difference.process({tone.left, tone.right}, {b.left, b.right});
  for (std::size_t i = 0; i < tone.left.size(); ++i) {
    // The listen output is the removed part, so it must equal the input minus the plain output.
    ASSERT_NEAR(b.left[i], tone.left[i] - a.left[i], 1e-6f) << i;
  }
  // The notch takes the steady tone down by its depth.
  float peak = 0.0f;
  // Only the last 4000 frames are measured, after detection and attack have settled. A 10 dB cut
  // leaves about 0.316 of the tone at the notch centre, inside the factor 0.4.
  for (std::size_t i = 20000; i < a.left.size(); ++i) peak = std::max(peak, std::fabs(a.left[i]));
  EXPECT_LT(peak, 0.5f * 0.4f);
}

TEST(ResonanceSuppressor, BlockMatchesFramesResetAndNothingAllocates) {
  // 96 kHz adds the decimating path, which the two lower rates do not use.
  for (const float rate : {44100.0f, 48000.0f, 96000.0f}) {
    ResonanceSuppressor a(rate, suppressor_defaults());
    ResonanceSuppressor b(rate, suppressor_defaults());
    const Signal in = testing::sine(static_cast<std::size_t>(rate / 2), 2500, rate);
    Signal expected = in;
    for (std::size_t i = 0; i < in.left.size(); ++i) {
      const auto y = a.process_frame(in.left[i], in.right[i]);
      expected.left[i] = y.left;
      expected.right[i] = y.right;
    }
    ASSERT_TRUE(testing::all_finite(expected));
    Signal out = in;
    {
      // The scope encloses only the block call, since construction and the test signals do
      // allocate.
      base::testing::AllocationScope scope;
      b.process({in.left, in.right}, {out.left, out.right});
      EXPECT_EQ(scope.allocations(), 0u);
    }
    EXPECT_TRUE(testing::same_bits(expected, out));
    b.reset();
    EXPECT_EQ(b.slot(0).depth, 0.0);
    Signal again = in;
    // Input and output are the same buffers here, so this run checks both in-place processing and
    // that reset() restores the starting state.
    b.process({again.left, again.right}, {again.left, again.right});
    EXPECT_TRUE(testing::same_bits(expected, again));
    const Signal imp = testing::impulse(4096);
    Signal imp_out = imp;
    b.process({imp.left, imp.right}, {imp_out.left, imp_out.right});
    EXPECT_TRUE(testing::all_finite(imp_out));
  }
}

}  // namespace
}  // namespace qz::fx
