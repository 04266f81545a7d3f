/*
 * Checks the reconstructed phase source from its control window up to its rendered sound. The
 * first tests push controls into a history and compare the window, the unwrapped trajectory and
 * the 32 sub-sample values with directly computed sums. The next ones step whole states and
 * compare scalar, vector and wide forms bit for bit, then cover a window refill and a checkpoint
 * copy. The last two render long notes, drop the first 512 samples and measure pitch and folded
 * power from a spectrum. Tests that need no particular kernel share one plan, built on first use.
 */
#include "synth-core/phase_reconstruction/reconstructed_oscillator.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "fft-core/prepared/prepared_fft.hpp"
#include "platform/cpu/cpu.hpp"
#include "synth-core/kernels/phase/phase.hpp"

namespace qz::synth {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kTwoPi = 6.283185307179586;

// Fixes both kernel kinds so that runs can be compared across them. The plan goes into the counted
// reference and the shared backing stays empty, which lets a test read the reference count
// directly.
PhasePlanHolder plain_plan(std::uint8_t table_kernel, std::uint8_t interpolation_kernel) {
  PhasePlanHolder h;
  h.plain = std::make_shared<const ReconstructedPhasePlan>(
      ReconstructedPhasePlan::make_with_kinds(table_kernel, interpolation_kernel));
  return h;
}

const PhasePlanHolder& default_plan() {
  // A function-local static: the tables are built on the first call and the returned reference
  // stays valid for the rest of the run.
  static const PhasePlanHolder h = [] {
    PhasePlanHolder p;
    p.plain = std::make_shared<const ReconstructedPhasePlan>(ReconstructedPhasePlan::make());
    return p;
  }();
  return h;
}

TEST(ReconstructionHistory, FirstSampleFillsTheWindowAsIfAlwaysRunning) {
  ReconstructionHistory h;
  h.phase = 0.001;
  const double d = ReconstructionHistory::push(h, 48000.0f, {0.5, 440.0f, 0.75f, 0.0f});
  EXPECT_EQ(d, 440.0 / 48000.0);
  EXPECT_TRUE(h.filled);
  // The sum is about 0.0102 cycles, below 1, so it can be compared without a wrap.
  EXPECT_EQ(h.phase, 0.001 + d);
  for (std::size_t k = 0; k < kReconstructionWindow; ++k) {
    const ReconstructionControl& c = h.window[k];
    // Entry 19 keeps the phase from before the advance, 0.001, and entry k lies 19 - k increments
    // earlier. With d about 0.0091667, entry 18 comes to -0.0081667 and wraps to about 0.9918333.
    EXPECT_EQ(c.phase, phase::wrap(0.001 - static_cast<double>(19 - k) * d)) << k;
    EXPECT_GE(c.phase, 0.0);
    EXPECT_LT(c.phase, 1.0);
    EXPECT_EQ(c.increment, d);
    EXPECT_EQ(c.frequency, 440.0);
    EXPECT_EQ(c.phase_modulation, 0.5);
    EXPECT_EQ(c.level, 0.75);
  }
  // Every sub-sample phase is the exact ramp from entry 9.
  const reconstruction::Trajectory t = reconstruction::fm_trajectory(h);
  ASSERT_TRUE(t.constant_increment);
  std::array<double, 3 * kSubSamples> v{};
  reconstruction::sub_sample_values(default_plan().get(), t, v);
  for (std::size_t j = 0; j < kSubSamples; ++j) {
    // Instant j lies (j + 1) / 32 of the way from entry 9 to entry 10, so j = 31 lands a whole
    // increment past entry 9. The equality is exact, so the order of the operations here matters;
    // the factor 0.03125 is 1/32 and has no rounding of its own.
    EXPECT_EQ(v[j], (static_cast<double>(j + 1) * d) * 0.03125 + h.window[9].phase) << j;
    EXPECT_EQ(v[kSubSamples + j], 0.5);
    EXPECT_EQ(v[2 * kSubSamples + j], 0.75);
  }
}

TEST(ReconstructionHistory, SanitisesEveryControl) {
  struct Case {
    ReconstructionInput in;
    ReconstructionControl expected;  // phase and increment not compared
  };
  // The two braces order their fields differently: inputs are modulation, frequency, level,
  // fourth; expected records are modulation, level, fourth, frequency. Finite values out of range
  // are held to the nearest limit, while a non-finite one takes its default: an infinite level
  // gives 1, not 4.
  const Case cases[] = {
      {{1e9, 440.0f, 1.0f, 0.0f}, {64000000.0, 1.0, 0.0, 440.0, 0, 0}},
      {{-1e9, 440.0f, 1.0f, 0.0f}, {-64000000.0, 1.0, 0.0, 440.0, 0, 0}},
      {{kNan, 440.0f, 1.0f, 0.0f}, {0.0, 1.0, 0.0, 440.0, 0, 0}},
      {{0.0, std::numeric_limits<float>::quiet_NaN(), 1.0f, 0.0f}, {0.0, 1.0, 0.0, 440.0, 0, 0}},
      {{0.0, 1e6f, 1.0f, 0.0f}, {0.0, 1.0, 0.0, static_cast<double>(0.45f * 48000.0f), 0, 0}},
      {{0.0, -1e6f, 1.0f, 0.0f}, {0.0, 1.0, 0.0, static_cast<double>(-0.45f * 48000.0f), 0, 0}},
      {{0.0, 440.0f, std::numeric_limits<float>::infinity(), 2.0f}, {0.0, 1.0, 1.0, 440.0, 0, 0}},
      {{0.0, 440.0f, 9.0f, -1.0f}, {0.0, 4.0, 0.0, 440.0, 0, 0}},
      {{0.0, 440.0f, -1.0f, 0.25f}, {0.0, 0.0, 0.25, 440.0, 0, 0}},
  };
  for (const Case& c : cases) {
    ReconstructionHistory h;
    ReconstructionHistory::push(h, 48000.0f, c.in);
    // Each case starts from a new history, and its one push leaves the record in the newest entry.
    const ReconstructionControl& r = h.window[19];
    EXPECT_EQ(r.phase_modulation, c.expected.phase_modulation);
    EXPECT_EQ(r.level, c.expected.level);
    EXPECT_EQ(r.fourth, c.expected.fourth);
    EXPECT_EQ(r.frequency, c.expected.frequency);
    EXPECT_EQ(r.increment, c.expected.frequency / 48000.0);
  }
}

TEST(ReconstructionHistory, SlidesAndUnwrapsAroundEntryNine) {
  ReconstructionHistory h;
  h.phase = 0.95;
  // 4800 Hz is an increment of 0.1, so the running phase goes from 0.95 across the wrap to about
  // 0.05. The next push records that 0.05 with increment 0.2, which makes the increments in the
  // window unequal.
  ReconstructionHistory::push(h, 48000.0f, {0.0, 4800.0f, 1.0f, 0.0f});
  const ReconstructionHistory before = h;
  ReconstructionHistory::push(h, 48000.0f, {0.0, 9600.0f, 1.0f, 0.0f});
  for (std::size_t k = 0; k < 19; ++k) EXPECT_EQ(h.window[k], before.window[k + 1]) << k;
  EXPECT_EQ(h.window[19].phase, before.phase);
  EXPECT_EQ(h.window[19].increment, 0.2);
  EXPECT_EQ(h.phase, phase::wrap(before.phase + 0.2));
  // Unequal increments: phases count back and forth from entry 9 by the
  // increments, across the wrap.
  const reconstruction::Trajectory t = reconstruction::fm_trajectory(h);
  ASSERT_FALSE(t.constant_increment);
  EXPECT_EQ(t.values[27], h.window[9].phase);
  // An entry's increment covers the step from it to the following entry, so going back subtracts
  // the entry's own increment and going forward adds the previous one's.
  for (std::size_t k = 0; k < 9; ++k) EXPECT_EQ(t.values[3 * k], t.values[3 * (k + 1)] - h.window[k].increment);
  for (std::size_t k = 10; k < 20; ++k) EXPECT_EQ(t.values[3 * k], t.values[3 * (k - 1)] + h.window[k - 1].increment);
  // Components are interleaved by three, so 57 and 54 are the phases of entries 19 and 18. Stored
  // they read about 0.05 and 0.95, a step of -0.9; unwrapped they differ by entry 18's increment,
  // 0.1, not by the newest 0.2.
  EXPECT_NEAR(t.values[57] - t.values[54], 0.1, 1e-12);  // no jump of one cycle
}

TEST(ReconstructedPhaseState, ConstructionSanitisesRateAndPhase) {
  struct Case {
    double rate;
    double start;
    float rate32;
    double phase;
  };
  // The rate is held to its limits (100 becomes 8000) and the phase wraps in both directions: 1.25
  // gives 0.25 and -0.25 gives 0.75.
  const Case cases[] = {{48000.0, 0.25, 48000.0f, 0.25},
                        {kNan, kNan, 48000.0f, 0.0},
                        {100.0, 1.25, 8000.0f, 0.25},
                        {1e9, -0.25, 1536000.0f, 0.75},
                        {44100.0, 3.0, 44100.0f, 0.0}};
  for (const Case& c : cases) {
    const ReconstructedPhaseState s = ReconstructedPhaseState::make(c.rate, c.start, default_plan());
    EXPECT_EQ(s.sample_rate, c.rate32);
    EXPECT_EQ(s.history.phase, c.phase);
    EXPECT_FALSE(s.history.filled);
    EXPECT_EQ(s.decimator, DecimatorState<double>{});
  }
  // Each state holds the plan twice: its own and its decimator's.
  const PhasePlanHolder plan = plain_plan(0, 0);
  // Taken after the local holder has its reference, so the difference counts just what the new
  // state adds.
  const auto count = plan.plain.use_count();
  const ReconstructedPhaseState s = ReconstructedPhaseState::make(48000.0, 0.0, plan);
  EXPECT_EQ(plan.plain.use_count(), count + 2);
}

// The output of one modulated run, for comparing kernels and forms.
std::vector<double> fm_run(const PhasePlanHolder& plan, bool wide, std::size_t samples) {
  ReconstructedPhaseState s = ReconstructedPhaseState::make(48000.0, 0.1, plan);
  std::vector<double> out(samples);
  for (std::size_t n = 0; n < samples; ++n) {
    const double t = static_cast<double>(n);
    // Frequency and level are rounded to binary32 for both forms, so the wide form receives the
    // same values exactly widened. The fourth control does differ, 0.7 against 0.7f, but the FM
    // trajectory carries just phase, phase modulation and level.
    const float f = static_cast<float>(300.0 + 200.0 * std::sin(t * 0.003));
    const double pm = 3.0 * std::sin(t * 0.17);
    const float level = static_cast<float>(0.5 + 0.25 * std::sin(t * 0.01));
    out[n] = wide ? Fm64Source::step(s, {pm, static_cast<double>(f), static_cast<double>(level), 0.7})
                  : ReconstructedFm::step(s, {pm, f, level, 0.7f});
  }
  return out;
}

TEST(ReconstructedFm, KernelsAndTheWideFormGiveTheSameBits) {
  const std::vector<double> reference = fm_run(plain_plan(0, 0), false, 2000);
  for (double y : reference) ASSERT_TRUE(std::isfinite(y));
  std::vector<std::pair<std::uint8_t, std::uint8_t>> kinds;
  // A kernel kind may be run only where the processor has its instructions. Without AVX2 and
  // AVX-512F the list stays empty and the test compares the scalar and wide forms alone.
  if (cpu::features().avx2) kinds.emplace_back(1, 1);
  if (cpu::features().avx512f) kinds.emplace_back(2, 2);
  for (auto [table, weights] : kinds) {
    const std::vector<double> out = fm_run(plain_plan(table, weights), false, 2000);
    for (std::size_t n = 0; n < out.size(); ++n) {
      // Comparing bit patterns also tells +0 from -0, which a floating-point comparison would
      // treat as equal.
      ASSERT_EQ(std::bit_cast<std::uint64_t>(out[n]), std::bit_cast<std::uint64_t>(reference[n])) << n;
    }
  }
  // Binary32 controls widened exactly: the native form gives the same bits.
  const std::vector<double> wide = fm_run(plain_plan(0, 0), true, 2000);
  for (std::size_t n = 0; n < wide.size(); ++n) ASSERT_EQ(wide[n], reference[n]) << n;
}

TEST(ReconstructedFm, NoteStartRefillsTheWindow) {
  ReconstructedPhaseState s = ReconstructedPhaseState::make(48000.0, 0.0, default_plan());
  for (int n = 0; n < 50; ++n) ReconstructedFm::step(s, {0.0, 440.0f, 1.0f, 0.0f});
  // Without this the next step would slide the window and leave 19 entries at 440 Hz; cleared,
  // that step fills all 20 with 880 Hz.
  s.clear_window();
  ReconstructedFm::step(s, {0.0, 880.0f, 1.0f, 0.0f});
  for (const ReconstructionControl& c : s.history.window) EXPECT_EQ(c.frequency, 880.0);
  // The twin starts at another phase and with an empty window, so equality afterwards must come
  // from the copy.
  ReconstructedPhaseState twin = ReconstructedPhaseState::make(48000.0, 0.5, default_plan());
  twin.copy_checkpoint(s);
  EXPECT_EQ(twin.history, s.history);
  EXPECT_EQ(twin.decimator, s.decimator);
  EXPECT_EQ(ReconstructedFm::step(twin, {0.0, 880.0f, 1.0f, 0.0f}),
            ReconstructedFm::step(s, {0.0, 880.0f, 1.0f, 0.0f}));
}

// Power spectrum of a windowed stretch, bins 0 .. n/2: Hann for peak
// reading, or the 4-term Blackman-Harris window, whose side lobes (-92 dB)
// stay below the folded partials being measured.
std::vector<double> power_spectrum(std::span<const double> x, bool blackman_harris = false) {
  const std::size_t n = x.size();
  std::vector<double> re(n), im(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    const double a = kTwoPi * static_cast<double>(i) / static_cast<double>(n);
    const double w = blackman_harris
                         ? 0.35875 - 0.48829 * std::cos(a) + 0.14128 * std::cos(2 * a) - 0.01168 * std::cos(3 * a)
                         : 0.5 - 0.5 * std::cos(a);
    re[i] = x[i] * w;
  }
  const fft::PreparedFft<double> fft(n);
  fft.forward_whole(re, im);
  // The spectrum of a real signal is mirrored about n / 2, so these bins hold all its information.
  // The powers are left unscaled because the callers use just ratios and the position of a peak.
  std::vector<double> p(n / 2 + 1);
  for (std::size_t i = 0; i <= n / 2; ++i) p[i] = re[i] * re[i] + im[i] * im[i];
  return p;
}

// The frequency of the strongest bin, refined by a parabola through the
// logarithms of it and its neighbours (exact for a Gaussian lobe, within a
// few thousandths of a bin for Hann).
double peak_frequency(std::span<const double> p, double bin_hz) {
  std::size_t k = 1;
  // The search leaves out the first and last bins so that both neighbours of the peak exist.
  for (std::size_t i = 1; i + 1 < p.size(); ++i) {
    if (p[i] > p[k]) k = i;
  }
  const double a = std::log(p[k - 1]), b = std::log(p[k]), c = std::log(p[k + 1]);
  // The offset is the vertex of the parabola in bins from k. Logarithms 0, 2, 1 give 0.5 x (0 - 1)
  // / (0 - 4 + 1), about 0.17 of a bin towards the higher neighbour.
  return (static_cast<double>(k) + 0.5 * (a - c) / (a - 2.0 * b + c)) * bin_hz;
}

TEST(ReconstructedFm, HeldNoteIsInTune) {
  // A bin is 48000 / 65536, about 0.73 Hz wide, while one cent at 440 Hz is about 0.25 Hz. The
  // strongest bin alone could not settle the one-cent limit, hence the refined peak.
  constexpr std::size_t kN = 65536;
  for (double key : {440.0, 1318.5102276514797, 3520.0}) {
    ReconstructedPhaseState s = ReconstructedPhaseState::make(48000.0, 0.0, default_plan());
    std::vector<double> y(kN + 512);
    for (double& v : y) v = ReconstructedFm::step(s, {0.0, static_cast<float>(key), 1.0f, 0.0f});
    double peak = 0.0;
    for (std::size_t n = 512; n < y.size(); ++n) {
      ASSERT_TRUE(std::isfinite(y[n]));
      peak = std::max(peak, std::abs(y[n]));
    }
    EXPECT_NEAR(peak, 1.0, 1e-3) << key;
    const auto p = power_spectrum(std::span<const double>(y).subspan(512, kN));
    const double f = peak_frequency(p, 48000.0 / static_cast<double>(kN));
    // Measured against the key rounded to binary32, since that is the frequency the step receives.
    const double cents = 1200.0 * std::log2(f / static_cast<double>(static_cast<float>(key)));
    EXPECT_LT(std::abs(cents), 1.0) << key << " Hz reads " << f;
  }
}

// Share of the in-band power (up to 0.45 x rate) that lies away from the
// note's harmonics: the partials folded back from above the Nyquist limit.
double aliased_share(std::span<const double> p, double bin_hz, double f0) {
  double total = 0.0, aliased = 0.0;
  for (std::size_t i = 2; i < p.size(); ++i) {
    const double f = static_cast<double>(i) * bin_hz;
    // The band edge is fixed for 48 kHz, so the bins passed in must come from a signal at that
    // rate.
    if (f > 0.45 * 48000.0) break;
    total += p[i];
    const double h = std::round(f / f0);
    // Eight bins of margin keep the window's main lobe around a harmonic out of the aliased sum.
    // For f0 = 1760 Hz, harmonic 28 at 49280 Hz folds to 1280 Hz, 480 Hz from the nearest
    // harmonic, and is counted. Zero hertz counts as a harmonic too.
    if (std::abs(f - h * f0) > 8.0 * bin_hz) aliased += p[i];
  }
  return aliased / total;
}

TEST(ReconstructedFm, FoldsBackFarLessThanNaiveSampling) {
  constexpr std::size_t kN = 16384;
  constexpr double kRate = 48000.0;
  constexpr double kIndex = 12.0;  // sidebands well past the Nyquist limit
  const double f0 = static_cast<double>(static_cast<float>(1760.0));
  ReconstructedPhaseState s = ReconstructedPhaseState::make(kRate, 0.0, default_plan());
  std::vector<double> naive(kN + 512), reconstructed(kN + 512);
  double modulator = 0.0, carrier = 0.0;
  for (std::size_t n = 0; n < naive.size(); ++n) {
    // Modulator and carrier run at the same frequency, so true sidebands fall on multiples of f0
    // and folded ones show up between them. Both sources get the same modulation; the ten-sample
    // lag does not affect a power spectrum.
    const double pm = kIndex * std::sin(kTwoPi * modulator);
    naive[n] = std::sin(kTwoPi * carrier + pm);
    reconstructed[n] = ReconstructedFm::step(s, {pm, static_cast<float>(f0), 1.0f, 0.0f});
    ASSERT_TRUE(std::isfinite(reconstructed[n]));
    phase::wrap_add(modulator, f0 / kRate);
    phase::wrap_add(carrier, f0 / kRate);
  }
  const double bin = kRate / static_cast<double>(kN);
  const double a_naive = aliased_share(power_spectrum(std::span<const double>(naive).subspan(512, kN), true), bin, f0);
  const double a_rec =
      aliased_share(power_spectrum(std::span<const double>(reconstructed).subspan(512, kN), true), bin, f0);
  const double db_naive = 10.0 * std::log10(a_naive), db_rec = 10.0 * std::log10(a_rec);
  std::printf("aliased share of in-band power, FM 1760 Hz index 12 at 48 kHz: naive %.1f dB, reconstructed %.1f dB\n",
              db_naive, db_rec);
  RecordProperty("aliased_db_naive", std::to_string(db_naive));
  RecordProperty("aliased_db_reconstructed", std::to_string(db_rec));
  // Confirms first that naive sampling does fold audibly here; without that the low figure for the
  // reconstructed source would prove little.
  EXPECT_GT(db_naive, -30.0);
  EXPECT_LT(db_rec, -80.0);
  EXPECT_LT(db_rec, db_naive - 50.0);
}

}  // namespace
}  // namespace qz::synth
