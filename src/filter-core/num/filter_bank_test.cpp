#include "filter-core/num/filter_bank.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace qz::filter {
namespace {

TEST(FilterBank, NewBankTuning) {
  const FilterBank bank(48000.0f);
  EXPECT_EQ(bank.effective_cutoffs[0], 100.0f);
  EXPECT_EQ(bank.effective_cutoffs[13], 7500.0f);
  for (std::size_t i = 1; i <= 12; ++i) {
    EXPECT_EQ(bank.effective_cutoffs[i], FilterBank::kDefaults[i - 1]);
    EXPECT_EQ(bank.sections[i].band_gain, 1.0f / (0.64359426f * 7.0f));
    EXPECT_EQ(bank.sections[i].stage1.k(), 1.0f / (0.64359426f * 7.0f));
  }
  EXPECT_EQ(bank.sections[0].stage1.k(), 1.0f / 0.5411961f);
  EXPECT_EQ(bank.sections[13].stage2.k(), 1.0f / 1.306563f);
  EXPECT_EQ(FilterBank(NAN).sample_rate, 48000.0f);
}

TEST(FilterBank, OffsetSpacingAndClamps) {
  FilterBank bank(48000.0f);
  auto c = FilterBank::kDefaults;
  c[FilterBank::kPitchOffset] = 12;
  bank.update(c);
  EXPECT_EQ(bank.effective_cutoffs[0], 200.0f);
  EXPECT_EQ(bank.effective_cutoffs[7], 2000.0f);
  EXPECT_EQ(bank.effective_cutoffs[13], 15000.0f);
  c[FilterBank::kPitchOffset] = -192;
  bank.update(c);
  for (float f : bank.effective_cutoffs) EXPECT_EQ(f, 20.0f);
  c = FilterBank::kDefaults;
  c[FilterBank::kSpacing] = 2;
  bank.update(c);
  EXPECT_FLOAT_EQ(bank.effective_cutoffs[9], 4000.0f);  // centre 2000
  EXPECT_FLOAT_EQ(bank.effective_cutoffs[5], 250.0f);   // centre 500
  EXPECT_FLOAT_EQ(bank.effective_cutoffs[7], 1000.0f);
  const FilterBank slow(8000.0f);
  EXPECT_EQ(slow.effective_cutoffs[11], 3600.0f);
  EXPECT_EQ(slow.effective_cutoffs[12], 3600.0f);
}

TEST(FilterBank, WidthRetunesOnlyBandsAndUpdatesSkipEqualControls) {
  FilterBank bank(48000.0f);
  for (int i = 0; i < 50; ++i) bank.process(0.3f);
  const FilterBank before = bank;
  auto c = FilterBank::kDefaults;
  c[FilterBank::kWidth] = 14;
  bank.update(c);
  EXPECT_EQ(bank.sections[0].stage1.a1(), before.sections[0].stage1.a1());
  EXPECT_EQ(bank.sections[13].stage2.a2(), before.sections[13].stage2.a2());
  EXPECT_NE(bank.sections[4].stage1.a1(), before.sections[4].stage1.a1());
  for (std::size_t i = 0; i < FilterBank::kSections; ++i) EXPECT_EQ(bank.states(i), before.states(i));  // untouched

  // Marker: a damping no update would give; any retune of the section
  // writes k = 1/Q over it (and a1 with it).
  bank.sections[4].stage1.set_prewarped(bank.sections[4].stage1.g(), 0.375f);
  const float marked_a1 = bank.sections[4].stage1.a1();
  bank.update(c);  // an unchanged update does nothing
  EXPECT_EQ(bank.sections[4].stage1.k(), 0.375f);
  EXPECT_EQ(bank.sections[4].stage1.a1(), marked_a1);
  auto with_nan = c;
  with_nan[0] = NAN;  // NaN never equals; its clamped default does
  bank.update(with_nan);
  EXPECT_EQ(bank.sections[4].stage1.k(), 0.375f);
  EXPECT_EQ(bank.sections[4].stage1.a1(), marked_a1);
}

// Steady-state gain of one section for a unit sine at f (correlation over a
// whole number of periods).
double section_gain(FilterBank bank, std::size_t section, double f) {
  const double rate = 48000.0, w = 2 * 3.141592653589793 * f / rate;
  const int settle = 48000, measure = 4800;
  double re = 0.0, im = 0.0;
  for (int n = 0; n < settle + measure; ++n) {
    const double y = bank.process(static_cast<float>(std::sin(w * n)))[section];
    if (n >= settle) {
      re += y * std::cos(w * n);
      im += y * std::sin(w * n);
    }
  }
  return 2.0 * std::hypot(re, im) / measure;
}

// The fourth-order Butterworth magnitude through the trapezoidal (bilinear)
// frequency warping: r is the warped ratio of f to the cutoff.
double butterworth(double f, double cutoff, bool highpass) {
  const double r = std::tan(3.141592653589793 * f / 48000.0) / std::tan(3.141592653589793 * cutoff / 48000.0);
  const double x = highpass ? 1.0 / r : r;
  return 1.0 / std::sqrt(1.0 + std::pow(x, 8.0));
}

TEST(FilterBank, LowAndHighSectionsAreFourthOrderButterworth) {
  const FilterBank bank(48000.0f);
  for (double f : {50.0, 100.0, 141.0, 200.0}) {
    EXPECT_NEAR(section_gain(bank, 0, f), butterworth(f, 100.0, false), 2e-3) << f;
  }
  EXPECT_NEAR(section_gain(bank, 0, 100.0), std::sqrt(0.5), 2e-3);  // 3 dB down at the cutoff
  for (double f : {3750.0, 7500.0, 10000.0, 15000.0}) {
    EXPECT_NEAR(section_gain(bank, 13, f), butterworth(f, 7500.0, true), 2e-3) << f;
  }
}

TEST(FilterBank, ProcessIsBoundedAndBandsPassTheirCentres) {
  FilterBank bank(48000.0f);
  const auto silent = bank.process(NAN);
  for (float v : silent) EXPECT_EQ(v, 0.0f);
  // A band section is two identical stages with gain 1/Q: unity at the centre.
  double peak = 0.0;
  for (int n = 0; n < 48000; ++n) {
    const auto out = bank.process(static_cast<float>(std::sin(2 * 3.141592653589793 * 1000.0 * n / 48000.0)));
    if (n > 40000) peak = std::max(peak, static_cast<double>(std::abs(out[7])));
  }
  EXPECT_NEAR(peak, 1.0, 2e-3);
  for (int n = 0; n < 100; ++n) {
    for (float v : bank.process(n % 2 ? 1e9f : -1e9f)) ASSERT_LE(std::abs(v), 1e6f);
  }
  bank.reset_states();
  for (std::size_t i = 0; i < FilterBank::kSections; ++i) EXPECT_EQ(bank.states(i), BankSectionStates{});
  FilterBank copy(96000.0f);
  copy.copy_state(bank);
  EXPECT_EQ(copy.sample_rate, 48000.0f);
  EXPECT_EQ(copy.effective_cutoffs, bank.effective_cutoffs);
}

// The AVX member against the baseline, outputs and states bit for bit,
// through retunes of every control, overdrive, non-finite input and the
// decay into the state flush.
TEST(FilterBank, KernelsGiveTheSameBits) {
  if (FilterBank::best_kernel() != BankKernel::avx) GTEST_SKIP() << "no AVX on this processor";
  FilterBank base(44100.0f);
  FilterBank wide(44100.0f);
  FilterBank::Controls controls = FilterBank::kDefaults;
  for (int n = 0; n < 9000; ++n) {
    if (n % 300 == 0) {
      const auto step = static_cast<float>(n / 300);
      controls[FilterBank::kPitchOffset] = std::fmod(step * 5.0f, 24.0f) - 12.0f;
      controls[FilterBank::kWidth] = 0.5f + std::fmod(step * 3.0f, 30.0f);
      controls[FilterBank::kSpacing] = n % 600 == 0 ? 1.0f : 0.6f;
      controls[FilterBank::kLowCutoff] = 60.0f + step * 13.0f;
      controls[FilterBank::kHighCutoff] = 9000.0f - step * 170.0f;
      controls[static_cast<std::size_t>(n / 300) % 12] = 90.0f * (step + 1.0f);
      base.update(controls);
      wide.update(controls);
    }
    float x = static_cast<float>(0.9 * std::sin(0.021 * n) + 0.4 * std::sin(1.7 * n));
    if (n >= 5000) x = 0.0f;
    if (n == 2000) x = 3e8f;
    if (n == 2001) x = NAN;
    if (n == 2002) x = INFINITY;
    const FilterBank::Outputs a = base.process_on(BankKernel::sse2, x);
    const FilterBank::Outputs b = wide.process_on(BankKernel::avx, x);
    for (std::size_t i = 0; i < FilterBank::kSections; ++i) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(a[i]), std::bit_cast<std::uint32_t>(b[i])) << n << " " << i;
      const BankSectionStates sa = base.states(i);
      const BankSectionStates sb = wide.states(i);
      for (std::size_t j = 0; j < 2; ++j) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(sa.stage1[j]), std::bit_cast<std::uint32_t>(sb.stage1[j])) << n;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(sa.stage2[j]), std::bit_cast<std::uint32_t>(sb.stage2[j])) << n;
      }
    }
  }
}

// Runs of every length up to past a chunk, on each kernel the processor
// has, against the kernel's own step sample by sample: outputs (in lane
// order, the silent lanes zero) and states bit for bit, through retunes
// between runs, overdrive, non-finite input and the decay into the flush.
TEST(FilterBank, LaneRunsGiveTheStepsBits) {
  std::vector<BankKernel> kernels = {BankKernel::sse2};
  if (FilterBank::best_kernel() == BankKernel::avx) kernels.push_back(BankKernel::avx);
  const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
  for (const BankKernel kernel : kernels) {
    FilterBank stepped(48000.0f);
    FilterBank run(48000.0f);
    FilterBank::Controls controls = FilterBank::kDefaults;
    std::vector<float> input;
    std::vector<float> lanes;
    int n = 0;
    for (std::size_t length = 0; n < 7000; length = (length + 7) % 41) {
      const auto step = static_cast<float>(n / 250);
      controls[FilterBank::kPitchOffset] = std::fmod(step * 5.0f, 24.0f) - 12.0f;
      controls[FilterBank::kWidth] = 0.5f + std::fmod(step * 3.0f, 30.0f);
      controls[FilterBank::kSpacing] = n % 500 < 250 ? 1.0f : 0.6f;
      stepped.update(controls);
      run.update(controls);
      input.resize(length);
      for (std::size_t i = 0; i < length; ++i, ++n) {
        float x = static_cast<float>(0.9 * std::sin(0.021 * n) + 0.4 * std::sin(1.7 * n));
        if (n >= 4500) x = 0.0f;
        if (n == 1000) x = 3e8f;
        if (n == 1001) x = NAN;
        if (n == 1002) x = -INFINITY;
        if (n == 1003) x = INFINITY;
        if (n == 1004) x = -0.0f;
        if (n == 1005) x = -2e6f;
        input[i] = x;
      }
      lanes.assign(length * BankLanes::kLanes, -7.0f);
      run.process_lanes_on(kernel, input, lanes);
      for (std::size_t i = 0; i < length; ++i) {
        const FilterBank::Outputs want = stepped.process_on(kernel, input[i]);
        const float* got = lanes.data() + i * BankLanes::kLanes;
        for (std::size_t section = 0; section < FilterBank::kSections; ++section) {
          ASSERT_EQ(bits(got[BankLanes::lane_of(section)]), bits(want[section])) << n << " " << section;
        }
        ASSERT_EQ(bits(got[14]), 0u);
        ASSERT_EQ(bits(got[15]), 0u);
      }
      for (std::size_t i = 0; i < FilterBank::kSections; ++i) {
        const BankSectionStates a = run.states(i);
        const BankSectionStates b = stepped.states(i);
        for (std::size_t j = 0; j < 2; ++j) {
          ASSERT_EQ(bits(a.stage1[j]), bits(b.stage1[j])) << n;
          ASSERT_EQ(bits(a.stage2[j]), bits(b.stage2[j])) << n;
        }
      }
    }
  }
}

// FNV-1a over the bits of every output and state of a run that retunes,
// overdrives, feeds non-finite input and decays into the state flush: any
// change in the sections' arithmetic shows.
TEST(FilterBank, OutputBitsArePinned) {
  std::uint64_t h = 1469598103934665603ull;
  const auto add = [&h](float v) {
    const auto bits = std::bit_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) {
      h ^= (bits >> (8 * i)) & 0xffu;
      h *= 1099511628211ull;
    }
  };
  FilterBank bank(48000.0f);
  FilterBank::Controls controls = FilterBank::kDefaults;
  for (int n = 0; n < 12000; ++n) {
    if (n % 500 == 0) {
      controls[FilterBank::kPitchOffset] = static_cast<float>((n / 500) % 7) - 3.0f;
      controls[FilterBank::kWidth] = 0.5f + static_cast<float>((n / 500) % 5) * 3.0f;
      controls[FilterBank::kSpacing] = n % 1000 == 0 ? 1.0f : 1.7f;
      controls[4] = 400.0f + static_cast<float>(n % 3000);
      bank.update(controls);
    }
    float x = static_cast<float>(0.8 * std::sin(0.05 * n) + 0.3 * std::sin(0.9 * n));
    if (n >= 6000) x = 0.0f;  // decays until the tiny states flush
    if (n == 3000) x = 1e9f;
    if (n == 3001) x = NAN;
    if (n == 3002) x = -INFINITY;
    for (float v : bank.process(x)) add(v);
    for (std::size_t i = 0; i < FilterBank::kSections; ++i) {
      const BankSectionStates s = bank.states(i);
      for (float v : {s.stage1[0], s.stage1[1], s.stage2[0], s.stage2[1]}) add(v);
    }
  }
  EXPECT_EQ(h, 0xd8a51f85238602bbull);
}

}  // namespace
}  // namespace qz::filter
