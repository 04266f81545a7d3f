/*
 * Tests the pitch detector first, then the synth that follows its estimates. The detector is
 * checked for its derived sizes, for silence and a 110 Hz tone, and for the choice of harmonics.
 * The synth is checked through whole signals, through decide with hand-made estimates, and through
 * its bare waveform function. Small helpers build a stereo tone and run it frame by frame, which
 * gives the reference that block processing must match.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "base/testing/allocation_counter.hpp"
#include "fx-core/octave/detector.hpp"
#include "fx-core/octave/synth.hpp"
#include "fx-core/studio/signals_test_support.hpp"

namespace qz::fx {
namespace {

using testing::Signal;

TEST(OctaveDetector, SizesAtEachRate) {
  struct Case {
    float rate;
    std::uint64_t decimation;
    double analysis_rate;
    std::uint64_t window, hop, max_lag, guard;
    double cutoff;
  };
  // At 48 kHz the decimated rate is 3000 Hz: the window is 0.036 * 3000 = 108, and the hop 10.5
  // rounds to 11. At 44.1 kHz it is 3150 Hz, where the window 113.4 rounds down to 113 and the
  // guard 37.8 up to 38.
  const Case cases[] = {{48000.0f, 16, 3000, 108, 11, 138, 36, 840},
                        {44100.0f, 14, 3150, 113, 11, 145, 38, 882},
                        {96000.0f, 32, 3000, 108, 11, 138, 36, 840}};
  for (const Case& c : cases) {
    const OctaveDetector d(c.rate);
    EXPECT_EQ(d.decimation(), c.decimation) << c.rate;
    EXPECT_DOUBLE_EQ(d.analysis_rate(), c.analysis_rate) << c.rate;
    EXPECT_EQ(d.window(), c.window) << c.rate;
    EXPECT_EQ(d.hop(), c.hop) << c.rate;
    EXPECT_EQ(d.max_lag(), c.max_lag) << c.rate;
    EXPECT_EQ(d.guard(), c.guard) << c.rate;
    EXPECT_NEAR(d.lowpass_cutoff(), c.cutoff, 1e-9) << c.rate;
  }
}

TEST(OctaveDetector, SilenceAndAToneAtEveryRate) {
  OctaveDetector silent(48000.0f);
  for (int i = 0; i < 48000; ++i) {
    double l = 0.0;
    double r = 0.0;
    const PitchEstimate e = silent.push(l, r, 27.0);
    // Analyses do run during silence, so both no-pitch and no-analysis are accepted here.
    ASSERT_NE(e.state, PitchEstimate::kPitch);
  }
  for (const float rate : {44100.0f, 48000.0f, 96000.0f}) {
    OctaveDetector d(rate);
    PitchEstimate last;
    std::size_t analyses = 0;
    for (int i = 0; i < static_cast<int>(rate / 2); ++i) {
      double l = 0.5 * std::sin(2.0 * std::numbers::pi * 110.0 * i / rate);
      double r = l;
      const PitchEstimate e = d.push(l, r, 27.0);
      if (e.state != PitchEstimate::kNoAnalysis) {
        ++analyses;
        last = e;
      }
    }
    EXPECT_EQ(last.state, PitchEstimate::kPitch) << rate;
    EXPECT_NEAR(last.frequency, 110.0, 1.0) << rate;
    EXPECT_GT(last.clarity, 0.95) << rate;
    // One analysis falls every decimation times hop frames: at 48 kHz 24000 / (16 * 11) is about
    // 136.4. The tolerance of one covers the partial last hop.
    EXPECT_NEAR(static_cast<double>(analyses), rate / 2 / static_cast<double>(d.decimation() * d.hop()), 1.0);
  }
}

TEST(OctaveDetector, HarmonicCheck) {
  using octave::HarmonicCandidate;
  // 900 is a whole multiple too but is marked invalid, so it is passed over. 204 / 100 = 2.04 lies
  // within 0.05 of 2, and 0.97 clears the 0.965 bar.
  const std::array<HarmonicCandidate, 3> taken{{{false, 900, 1}, {true, 204, 0.97}, {true, 100, 1}}};
  const auto h = octave::find_harmonic(taken, 150, 100, 1.0);
  EXPECT_TRUE(h.found);
  EXPECT_EQ(h.frequency, 204.0);
  // Each candidate misses by one condition: 2.06 is 0.06 away from a whole multiple, and 0.96 is
  // under the strength bar.
  const std::array<HarmonicCandidate, 2> off{{{true, 206, 0.97}, {true, 204, 0.96}}};
  EXPECT_FALSE(octave::find_harmonic(off, 150, 100, 1.0).found);
  // A valid candidate at the bound stops the search.
  const std::array<HarmonicCandidate, 2> stop{{{true, 150, 1}, {true, 300, 1}}};
  EXPECT_FALSE(octave::find_harmonic(stop, 150, 100, 1.0).found);
}

// Dry 1, down-one 0.55, down-two 0.2, up 0, ... defaults.
std::array<double, OctaveSynth::kValues> synth_defaults() {
  return {1, 0.55, 0.2, 0, 0.28, 0.38, 18, 2400, 27, 350, 0.88, -48, 8, 100, 14};
}

// Starting from a copy of the input gives the output its length; each sample is then overwritten.
// The synth keeps its state afterwards, so callers can inspect it.
Signal run(OctaveSynth& s, const Signal& in) {
  Signal out = in;
  for (std::size_t i = 0; i < in.left.size(); ++i) {
    const auto y = s.process_frame(in.left[i], in.right[i]);
    out.left[i] = y.left;
    out.right[i] = y.right;
  }
  return out;
}

Signal tone(double hz, float rate, std::size_t frames) {
  Signal s{std::vector<float>(frames), std::vector<float>(frames)};
  for (std::size_t i = 0; i < frames; ++i) {
    s.left[i] = s.right[i] =
        static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
  }
  return s;
}

TEST(OctaveSynth, SilencePassesAndAToneIsTracked) {
  OctaveSynth quiet(48000.0f, synth_defaults());
  // An impulse of height zero serves as 4800 frames of silence.
  const Signal silence = testing::impulse(4800, 0.0f);
  EXPECT_TRUE(testing::same_bits(silence, run(quiet, silence)));
  EXPECT_EQ(quiet.tracked_frequency(), 0.0f);

  OctaveSynth s(48000.0f, synth_defaults());
  // Half a second leaves time for two agreeing estimates and for the glide to arrive at the
  // tracked pitch.
  const Signal out = run(s, tone(110, 48000, 24000));
  ASSERT_TRUE(testing::all_finite(out));
  EXPECT_NEAR(s.tracked_frequency(), 110.0f, 1.0f);
  EXPECT_NEAR(s.glided_frequency(), 110.0, 1.0);
  EXPECT_GT(s.envelope(), 0.3);
}

TEST(OctaveSynth, NoteDecisions) {
  OctaveSynth s(48000.0f, synth_defaults());
  // Feeding estimates by hand skips the detector, so each decision can be checked alone. The
  // second argument of decide is the signal level. The steps build on each other, so their order
  // matters.
  const auto estimate = [](double f) { return PitchEstimate{PitchEstimate::kPitch, f, 0.99}; };
  s.decide(estimate(110), 0.5);
  EXPECT_EQ(s.tracked_frequency(), 0.0f);  // a first note needs two agreeing estimates
  // 111 is close enough to the waiting 110 to confirm it, and the newer value is the one tracked.
  s.decide(estimate(111), 0.5);
  EXPECT_EQ(s.tracked_frequency(), 111.0f);
  // A jump from 111 to 165 needs confirming like a first note, and the old pitch holds until 166
  // agrees.
  s.decide(estimate(165), 0.5);
  EXPECT_EQ(s.tracked_frequency(), 111.0f);  // only the candidate
  s.decide(estimate(166), 0.5);
  EXPECT_EQ(s.tracked_frequency(), 166.0f);
  s.decide(PitchEstimate{}, 0.5);  // no analysis: kept
  EXPECT_EQ(s.tracked_frequency(), 166.0f);
  s.decide(estimate(400), 0.5);  // above tracking_high_hz
  EXPECT_EQ(s.tracked_frequency(), 0.0f);
  EXPECT_FALSE(s.has_candidate());
  s.decide(estimate(110), 0.5);
  // The first 110 only becomes a candidate. The second would confirm it at a normal level, so the
  // zero that follows comes from the low level.
  s.decide(estimate(110), 0.001);  // below the note floor
  EXPECT_EQ(s.tracked_frequency(), 0.0f);
}

TEST(OctaveSynth, VoiceColours) {
  for (const double x : {0.1, 0.25, 0.7}) {
    EXPECT_DOUBLE_EQ(octave::voice_wave(x, 55, 48000, 0.0), std::sin(2.0 * std::numbers::pi * x));
  }
  // At a quarter cycle the fundamental is 1, the third harmonic -1 at weight 1/4 and the fifth +1
  // at weight 1/10, giving 0.85. In the next check the fifth sits at 5 * 0.092 = 0.46 of the rate
  // and drops out, leaving 0.75.
  EXPECT_NEAR(octave::voice_wave(0.25, 55, 48000, 1.0), 1.0 - 0.25 + 0.1, 1e-12);
  // Near 0.46 of the rate the fifth has faded out.
  EXPECT_NEAR(octave::voice_wave(0.25, 0.092 * 48000, 48000, 1.0), 0.75, 1e-12);
  const double x = 0.13;
  const double s = std::sin(2.0 * std::numbers::pi * x);
  // Subtracting the fundamental leaves just the added harmonics, at a phase where neither is at
  // its peak.
  EXPECT_NEAR(octave::voice_wave(x, 55, 48000, 1.0) - s,
              std::sin(3.0 * 2.0 * std::numbers::pi * x) / 4.0 + std::sin(5.0 * 2.0 * std::numbers::pi * x) / 10.0,
              1e-12);
}

TEST(OctaveSynth, BlockMatchesFramesResetAndNothingAllocates) {
  for (const float rate : {44100.0f, 48000.0f, 96000.0f}) {
    auto v = synth_defaults();
    // The default level of this voice is 0, so without this its path would add nothing to the
    // comparison.
    v[3] = 0.3;  // the up voice too
    OctaveSynth a(rate, v);
    OctaveSynth b(rate, v);
    const Signal in = tone(98, rate, static_cast<std::size_t>(rate / 2));
    const Signal expected = run(a, in);
    ASSERT_TRUE(testing::all_finite(expected));
    Signal out = in;
    {
      // The scope surrounds the process call alone; the buffers and synths are allocated before it
      // opens.
      base::testing::AllocationScope scope;
      b.process({in.left, in.right}, {out.left, out.right});
      EXPECT_EQ(scope.allocations(), 0u);
    }
    EXPECT_TRUE(testing::same_bits(expected, out));
    b.reset();
    EXPECT_EQ(b.envelope(), 0.0);
    // Input and output are the same buffers here. Matching the first run shows both that
    // processing in place works and that reset restores the starting state.
    Signal again = in;
    b.process({again.left, again.right}, {again.left, again.right});
    EXPECT_TRUE(testing::same_bits(expected, again));
  }
}

}  // namespace
}  // namespace qz::fx
