#include "synth-core/modular/runtime/partial_kernels.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "filter-core/elementary/sine.hpp"
#include "platform/cpu/cpu.hpp"

namespace qz::synth::partial_kernels {
namespace {

std::vector<PartialKernel> kernels() {
  std::vector<PartialKernel> k = {PartialKernel::scalar};
  if (cpu::features().avx2) k.push_back(PartialKernel::avx2);
  if (cpu::features().avx512f) k.push_back(PartialKernel::avx512);
  return k;
}

std::vector<std::uint64_t> bits(const std::vector<double>& v) {
  std::vector<std::uint64_t> out;
  for (const double x : v) out.push_back(std::bit_cast<std::uint64_t>(x));
  return out;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Key frequencies over a lag: plain ones, then ones that step a partial by
// a cycle or more, backwards, or to a NaN or an infinity, so that runs of
// each length leave the in-range steps at each sample; and still ones
// (every sample the same), zeros of both signs among them.
struct Frequencies {
  const char* name;
  std::vector<double> values;
};

std::vector<Frequencies> frequencies() {
  std::vector<double> plain;
  for (int e = 0; e < 40; ++e) plain.push_back(110.0 * (1.0 + 0.01 * e));
  // A quarter cycle a sample at ratio 1: sums that land on 1 exactly.
  std::vector<Frequencies> out = {{"plain", plain},
                                  {"quarter", std::vector<double>(40, 12000.0)},
                                  {"still", std::vector<double>(40, 261.625)},
                                  {"still fast", std::vector<double>(40, 30000.0)},
                                  {"still backwards", std::vector<double>(40, -440.0)},
                                  {"still zero", std::vector<double>(40, 0.0)},
                                  {"still negative zero", std::vector<double>(40, -0.0)}};
  const std::pair<const char*, double> odd[] = {{"fast", 30000.0}, {"backwards", -440.0}, {"nan", kNaN}, {"inf", kInf}};
  for (const auto& [name, value] : odd) {
    for (const std::size_t at : {std::size_t{0}, std::size_t{6}, std::size_t{31}}) {
      std::vector<double> f = plain;
      f[at] = value;
      out.push_back({name, f});
    }
  }
  return out;
}

// Starting phases and ratios: ones that keep every step in [0, 1), then
// with phases outside [0, 1) and ratios that step by a cycle or more,
// backwards and by NaN; then in-range ones with ratios of -0 (whose steps
// keep a phase of -0) and subnormal cycles.
struct Lanes {
  std::vector<double> start, ratio;
};
const Lanes kLanes[] = {
    {{0.0, 0.25, 0.5, 0.75, std::nextafter(1.0, 0.0), -0.0, 0.7}, {1.0, 2.0, 0.5, 3.5, 1.0, 64.0, 7.25, 0.0}},
    {{0.0, -0.0, 0.25, std::nextafter(1.0, 0.0), 0.7, 0.5, 1.5, -0.25, 0.125, kNaN},
     {1.0, 2.0, 3.5, 64.0, 0.0, 7.25, 1e6, -3.0, 0.5, kNaN}},
    {{-0.0, 0.5, 0.0, std::nextafter(1.0, 0.0)}, {-0.0, 1.0, 0.0, 2.0, 3.5}},
    {{0.0, -0.0, 0.3}, {1e-310, 1.0, 3.0, 0.5}},
};

// Phases and ratios for `lanes` partials, rotated so that each value meets
// the others in every lane.
Lanes lanes_of(const Lanes& from, std::size_t lanes, std::size_t samples) {
  Lanes out{std::vector<double>(lanes), std::vector<double>(lanes)};
  for (std::size_t i = 0; i < lanes; ++i) {
    out.start[i] = from.start[(i + samples) % from.start.size()];
    out.ratio[i] = from.ratio[(3 * i + lanes) % from.ratio.size()];
  }
  return out;
}

// Lane counts that reach each member's vector body, the padded remainder
// and the vectors stepped side by side.
std::vector<std::size_t> lane_counts(std::size_t up_to) {
  std::vector<std::size_t> out;
  for (std::size_t lanes = 0; lanes <= up_to; ++lanes) out.push_back(lanes);
  for (const std::size_t lanes : {31, 32, 33, 47, 64}) out.push_back(lanes);
  return out;
}

// Every member steps lagging phases to the scalar member's bits, over lane
// counts that reach the vector body and the padded remainder.
TEST(PartialKernels, EveryMemberStepsPhasesToTheScalarBits) {
  for (const Lanes& table : kLanes) {
    for (const Frequencies& f : frequencies()) {
      for (const std::size_t samples : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{32}}) {
        for (const std::size_t lanes : lane_counts(17)) {
          const Lanes l = lanes_of(table, lanes, samples);
          std::vector<double> want = l.start;
          step_phases(PartialKernel::scalar, want, l.ratio, std::span(f.values).first(samples), 48000.0);
          for (const PartialKernel k : kernels()) {
            std::vector<double> got = l.start;
            step_phases(k, got, l.ratio, std::span(f.values).first(samples), 48000.0);
            ASSERT_EQ(bits(got), bits(want))
                << static_cast<int>(k) << " " << f.name << " " << samples << " samples, " << lanes << " lanes";
          }
        }
      }
    }
  }
}

// The scalar member against the steps written out, on a lag that wraps.
TEST(PartialKernels, ScalarPhaseStepsWrapEachSample) {
  std::vector<double> phases = {0.9, 0.0}, ratios = {1.0, 3.0};
  const std::vector<double> frequency = {4800.0, 24000.0, 4800.0};
  step_phases(PartialKernel::scalar, phases, ratios, frequency, 48000.0);
  EXPECT_NEAR(phases[0], 0.6, 1e-12);  // 0.9, 0, 0.5, 0.6
  EXPECT_NEAR(phases[1], 0.1, 1e-12);  // 0, 0.3, 0.8, 0.1
}

// Every member compares runs of every length to 80 words (the four-vector
// body, single vectors and the tail) with a difference at each word or
// none; signed zeros differ, NaNs of the same bits do not.
TEST(PartialKernels, EveryMemberComparesWordsAsBytes) {
  for (std::size_t n = 0; n <= 80; ++n) {
    std::vector<float> a(n + 1);
    for (std::size_t i = 0; i < n; ++i)
      a[i] = i % 5 == 3 ? std::numeric_limits<float>::quiet_NaN() : 0.5f * static_cast<float>(i);
    a[n] = 1.0f;  // past the run: never read as a difference
    for (std::size_t at = 0; at <= n; ++at) {
      std::vector<float> b = a;
      if (at < n) b[at] = a[at] == 0.0f ? -0.0f : -a[at];
      b[n] = 2.0f;
      for (const PartialKernel k : kernels()) {
        EXPECT_EQ(same_words(k, a.data(), b.data(), n), at == n) << static_cast<int>(k) << " " << n << " " << at;
      }
    }
  }
}

// Every member compares under a mask over runs of every length to 40 words
// with a difference at each word or none: a word whose mask is clear never
// differs, one whose mask keeps only the sign differs only in the sign.
TEST(PartialKernels, EveryMemberComparesMaskedWordsAsBytes) {
  for (std::size_t n = 0; n <= 40; ++n) {
    std::vector<float> a(n + 1);
    std::vector<std::uint32_t> mask(n + 1);
    for (std::size_t i = 0; i < n; ++i) {
      a[i] = i % 5 == 3 ? std::numeric_limits<float>::quiet_NaN() : 0.5f * static_cast<float>(i) + 0.25f;
      mask[i] = i % 3 == 1 ? 0u : i % 7 == 2 ? 0x8000'0000u : ~0u;
    }
    a[n] = 1.0f;  // past the run: never read as a difference
    mask[n] = ~0u;
    for (std::size_t at = 0; at <= n; ++at) {
      for (const bool sign : {true, false}) {
        std::vector<float> b = a;
        if (at < n) b[at] = sign ? -a[at] : std::bit_cast<float>(std::bit_cast<std::uint32_t>(a[at]) ^ 1u);
        b[n] = 2.0f;
        const bool same = at == n || mask[at] == 0u || (mask[at] == 0x8000'0000u && !sign);
        for (const PartialKernel k : kernels()) {
          EXPECT_EQ(same_masked_words(k, a.data(), b.data(), mask.data(), n), same)
              << static_cast<int>(k) << " " << n << " " << at << " " << sign;
        }
      }
    }
  }
}

// Recording the steps gives the same phases, and each partial's row of
// cycles and phases before the steps holds the scalar member's bits over
// the run and nothing past it.
TEST(PartialKernels, EveryMemberRecordsPhaseStepsToTheScalarBits) {
  constexpr std::size_t kStride = kMaxRecorded + 3;
  for (const Lanes& table : kLanes) {
    for (const Frequencies& f : frequencies()) {
      for (const std::size_t samples : {std::size_t{0}, std::size_t{3}, std::size_t{9}, kMaxRecorded}) {
        for (const std::size_t lanes : lane_counts(9)) {
          const Lanes l = lanes_of(table, lanes, samples);
          const std::vector<double>& phases = l.start;
          const std::vector<double>& ratios = l.ratio;
          const std::span<const double> run = std::span(f.values).first(samples);
          std::vector<double> want = phases, want_cycles(lanes * kStride, 9.0), want_before(lanes * kStride, 9.0);
          step_phases_recorded(PartialKernel::scalar, want, ratios, run, 48000.0,
                               {want_cycles.data(), want_before.data(), kStride});
          std::vector<double> unrecorded = phases;
          step_phases(PartialKernel::scalar, unrecorded, ratios, run, 48000.0);
          ASSERT_EQ(bits(want), bits(unrecorded));
          for (const PartialKernel k : kernels()) {
            std::vector<double> got = phases, cycles(lanes * kStride, 9.0), before(lanes * kStride, 9.0);
            step_phases_recorded(k, got, ratios, run, 48000.0, {cycles.data(), before.data(), kStride});
            const std::string where = std::to_string(static_cast<int>(k)) + " " + f.name + " " +
                                      std::to_string(samples) + " samples, " + std::to_string(lanes) + " lanes";
            ASSERT_EQ(bits(got), bits(want)) << where;
            ASSERT_EQ(bits(cycles), bits(want_cycles)) << where;
            ASSERT_EQ(bits(before), bits(want_before)) << where;
          }
          // The best member with the run's bounds taken once.
          std::vector<double> got = phases, cycles(lanes * kStride, 9.0), before(lanes * kStride, 9.0);
          step_phases_recorded(got, ratios, run, frequency_bounds(run), 48000.0,
                               {cycles.data(), before.data(), kStride});
          ASSERT_EQ(bits(got), bits(want)) << f.name << " " << samples << " samples, " << lanes << " lanes";
          ASSERT_EQ(bits(cycles), bits(want_cycles));
        }
      }
    }
  }
}

// Stepping to fades and angles gives the recorded steps' phases, and rows
// that hold fades_and_angles' bits of the recorded cycles and phases with
// each partial's ratio and offset, and nothing past the run.
TEST(PartialKernels, EveryMemberStepsPhasesToTheFadesAndAnglesOfTheRecord) {
  constexpr std::size_t kStride = kMaxRecorded + 3;
  const double offsets[] = {0.0, -0.0, 0.15, 0.9, -0.35, kNaN};
  std::vector<double> modulation(kMaxRecorded);
  for (std::size_t e = 0; e < kMaxRecorded; ++e) modulation[e] = e == 5 ? -0.0 : 0.3 - 0.07 * static_cast<double>(e);
  for (const Lanes& table : kLanes) {
    for (const Frequencies& f : frequencies()) {
      for (const std::size_t samples : {std::size_t{0}, std::size_t{3}, std::size_t{9}, kMaxRecorded}) {
        for (const std::size_t lanes : lane_counts(9)) {
          const Lanes l = lanes_of(table, lanes, samples);
          std::vector<double> offset(lanes);
          for (std::size_t i = 0; i < lanes; ++i) offset[i] = offsets[(i + samples) % std::size(offsets)];
          const PartialRun run{std::span(f.values).first(samples), std::span(modulation).first(samples), 48000.0};
          std::vector<double> want = l.start, cycles(lanes * kStride), before(lanes * kStride);
          step_phases_recorded(PartialKernel::scalar, want, l.ratio, run.frequency, run.rate,
                               {cycles.data(), before.data(), kStride});
          std::vector<double> want_fade(lanes * kStride, 9.0), want_angle(lanes * kStride, 9.0);
          for (std::size_t i = 0; i < lanes; ++i) {
            const PartialEpochs in{std::span(cycles).subspan(i * kStride, samples),
                                   std::span(before).subspan(i * kStride, samples), run.modulation, l.ratio[i],
                                   offset[i]};
            fades_and_angles(PartialKernel::scalar, in, std::span(want_fade).subspan(i * kStride, samples),
                             std::span(want_angle).subspan(i * kStride, samples));
          }
          const std::string where =
              std::string(f.name) + " " + std::to_string(samples) + " samples, " + std::to_string(lanes) + " lanes";
          const auto check = [&](const std::vector<double>& got, const std::vector<double>& fade,
                                 const std::vector<double>& angle, const std::string& member) {
            ASSERT_EQ(bits(got), bits(want)) << member << " " << where;
            ASSERT_EQ(bits(fade), bits(want_fade)) << member << " " << where;
            ASSERT_EQ(bits(angle), bits(want_angle)) << member << " " << where;
          };
          // Asked for one fade a partial, a run of one finite frequency
          // other than 0 gives it and leaves the fade rows alone.
          const bool still =
              samples > 0 && std::isfinite(f.values[0]) && f.values[0] != 0.0 &&
              std::all_of(run.frequency.begin(), run.frequency.end(), [&](double x) { return x == f.values[0]; });
          for (const PartialKernel k : kernels()) {
            const std::string member = std::to_string(static_cast<int>(k));
            std::vector<double> got = l.start, fade(lanes * kStride, 9.0), angle(lanes * kStride, 9.0);
            EXPECT_FALSE(step_phases_angles(k, got, l.ratio, offset, run, {fade.data(), angle.data(), kStride}));
            check(got, fade, angle, member);
            std::vector<double> steady(lanes + 1, 9.0);  // (one past the partials, left alone)
            got = l.start;
            std::fill(fade.begin(), fade.end(), 9.0);
            std::fill(angle.begin(), angle.end(), 9.0);
            const bool once =
                step_phases_angles(k, got, l.ratio, offset, run, {fade.data(), angle.data(), kStride, steady.data()});
            ASSERT_EQ(once, still) << member << " " << where;
            if (!once) {
              check(got, fade, angle, member + " steady");
              continue;
            }
            ASSERT_EQ(bits(got), bits(want)) << member << " " << where;
            ASSERT_EQ(bits(angle), bits(want_angle)) << member << " " << where;
            ASSERT_EQ(bits(fade), bits(std::vector<double>(lanes * kStride, 9.0))) << member << " " << where;
            ASSERT_EQ(steady[lanes], 9.0) << member << " " << where;
            for (std::size_t i = 0; i < lanes; ++i) {
              for (std::size_t e = 0; e < samples; ++e) {
                ASSERT_EQ(bits({steady[i]}), bits({want_fade[i * kStride + e]}))
                    << member << " " << where << ", partial " << i << ", epoch " << e;
              }
            }
          }
          // The best member with the run's bounds taken once.
          std::vector<double> got = l.start, fade(lanes * kStride, 9.0), angle(lanes * kStride, 9.0);
          step_phases_angles(got, l.ratio, offset, run, frequency_bounds(run.frequency),
                             {fade.data(), angle.data(), kStride});
          check(got, fade, angle, "best");
        }
      }
    }
  }
}

// Cycles per sample about the fade's corners, backwards, NaN and infinite.
const std::vector<double> kCycles = {
    0.0, 0.3, 0.4, std::nextafter(0.4, 1.0), 0.42, -0.43, 0.449999, 0.45, -0.45, 0.5, kNaN, kInf, -0.41, 0.01};

// Every member gives the scalar fades, angles and sums over runs of every
// length to 17 and of 32; sums start at -0 (which an added +0 would turn)
// and meet zero fades of both signs, with NaN sines behind some of them;
// the moving fades and angles meet gains of -0 and NaN.
TEST(PartialKernels, EveryMemberGivesTheScalarTerms) {
  for (std::size_t n = 0; n <= 32; n += n < 17 ? 1 : 15) {
    std::vector<double> cycles(n), phase(n), modulation(n), envelope(n), sines(n), fade(n), sum(n), gains(n),
        cosines(n), cosine_gains(n), ratios(n), offsets(n), moving_gains(n);
    for (std::size_t e = 0; e < n; ++e) {
      cycles[e] = kCycles[(e + n) % kCycles.size()];
      phase[e] = 0.0625 * static_cast<double>(e % 16);
      modulation[e] = 0.3 - 0.07 * static_cast<double>(e);
      envelope[e] = 1.0 - 0.03 * static_cast<double>(e);
      sines[e] = e % 7 == 2 ? kNaN : std::sin(0.9 * static_cast<double>(e));
      fade[e] = e % 3 == 2 ? (e % 2 == 0 ? 0.0 : -0.0) : 0.25 * static_cast<double>(e % 5);
      sum[e] = e % 4 == 0 ? -0.0 : 0.1 * static_cast<double>(e);
      gains[e] = e % 6 == 1 ? -0.0 : 0.2 - 0.05 * static_cast<double>(e);
      cosines[e] = std::cos(0.9 * static_cast<double>(e));
      cosine_gains[e] = 0.03 * static_cast<double>(e % 9);
      ratios[e] = 3.0 - 0.125 * static_cast<double>(e);
      offsets[e] = 0.15 * static_cast<double>(e % 3) - 0.1;
      moving_gains[e] = e % 5 == 3 ? kNaN : gains[e];
    }
    const MovingEpochs moving{cycles, phase, ratios, offsets, modulation, moving_gains};
    std::vector<double> want_moving_fade(n), want_moving_angle(n);
    moving_fades_and_angles(PartialKernel::scalar, moving, want_moving_fade, want_moving_angle);
    const PartialEpochs in{cycles, phase, modulation, 3.0, 0.15};
    std::vector<double> want_fade(n), want_angle(n), want_sum = sum, want_gained = sum, want_cartesian = sum;
    fades_and_angles(PartialKernel::scalar, in, want_fade, want_angle);
    add_terms(PartialKernel::scalar, want_sum, envelope, sines, fade, -0.5);
    // One envelope factor for every epoch: add_terms over it filled in.
    std::vector<double> want_steady = sum;
    add_terms(PartialKernel::scalar, want_steady, std::vector<double>(n, 0.7), sines, fade, -0.5);
    add_gained_terms(PartialKernel::scalar, want_gained, envelope, sines, fade, gains);
    const CartesianTerms cartesian{envelope, sines, cosines, fade, gains, cosine_gains};
    add_cartesian_terms(PartialKernel::scalar, want_cartesian, cartesian);
    for (const PartialKernel k : kernels()) {
      std::vector<double> got_fade(n), got_angle(n), got_sum = sum, got_gained = sum, got_cartesian = sum,
                                                     got_steady = sum;
      fades_and_angles(k, in, got_fade, got_angle);
      add_terms(k, got_sum, envelope, sines, fade, -0.5);
      add_steady_terms(k, got_steady, 0.7, sines, fade, -0.5);
      add_gained_terms(k, got_gained, envelope, sines, fade, gains);
      add_cartesian_terms(k, got_cartesian, cartesian);
      EXPECT_EQ(bits(got_fade), bits(want_fade)) << static_cast<int>(k) << " " << n;
      EXPECT_EQ(bits(got_angle), bits(want_angle)) << static_cast<int>(k) << " " << n;
      EXPECT_EQ(bits(got_sum), bits(want_sum)) << static_cast<int>(k) << " " << n;
      EXPECT_EQ(bits(got_steady), bits(want_steady)) << static_cast<int>(k) << " " << n;
      EXPECT_EQ(bits(got_gained), bits(want_gained)) << static_cast<int>(k) << " " << n;
      EXPECT_EQ(bits(got_cartesian), bits(want_cartesian)) << static_cast<int>(k) << " " << n;
      std::vector<double> got_moving_fade(n), got_moving_angle(n);
      moving_fades_and_angles(k, moving, got_moving_fade, got_moving_angle);
      EXPECT_EQ(bits(got_moving_fade), bits(want_moving_fade)) << static_cast<int>(k) << " " << n;
      EXPECT_EQ(bits(got_moving_angle), bits(want_moving_angle)) << static_cast<int>(k) << " " << n;
    }
  }
}

// Every member adds the terms of partials of each form (envelope rows or
// one factor, one level or gain rows) as the single-partial kernels add
// them one partial after the other, over runs of every length to 17 and of
// 32, from sums of -0 and past zero fades of both signs and NaN sines.
TEST(PartialKernels, EveryMemberAddsPartialTermsAsTheKernelsInTurn) {
  for (std::size_t n = 0; n <= 32; n += n < 17 ? 1 : 15) {
    constexpr std::size_t kRows = 3;
    std::vector<std::vector<double>> envelope(kRows), sines(kRows), fade(kRows), gains(kRows);
    std::vector<double> sum(n);
    for (std::size_t r = 0; r < kRows; ++r) {
      for (std::size_t e = 0; e < n; ++e) {
        const double x = static_cast<double>(e + 5 * r);
        envelope[r].push_back(1.0 - 0.03 * x);
        sines[r].push_back((e + r) % 7 == 2 ? kNaN : std::sin(0.9 * x));
        fade[r].push_back((e + r) % 3 == 2 ? ((e + r) % 2 == 0 ? 0.0 : -0.0) : 0.25 * static_cast<double>(e % 5));
        gains[r].push_back((e + r) % 6 == 1 ? -0.0 : 0.2 - 0.05 * x);
      }
    }
    for (std::size_t e = 0; e < n; ++e) sum[e] = e % 4 == 0 ? -0.0 : 0.1 * static_cast<double>(e);
    // Partial j reads rows j % kRows: envelope rows or a factor, a level or
    // gain rows, in every mix, and fade rows or (where `one_fade` is not
    // NaN) one fade at every epoch, 0 among them.
    struct Form {
      bool envelope_row, gain_row;
      double factor, level, one_fade;
    };
    const Form forms[] = {
        {true, false, 0.0, -0.5, kNaN}, {false, false, 0.7, 0.25, kNaN}, {true, true, 0.0, 0.0, kNaN},
        {false, true, -1.5, 0.0, kNaN}, {true, false, 0.0, 0.0, kNaN},   {false, false, 1.0, -0.0, kNaN},
        {true, true, 0.0, 0.0, kNaN},   {false, false, 0.3, 2.0, kNaN},  {false, false, 0.6, 0.5, 1.0},
        {true, false, 0.0, -0.5, 0.25}, {false, false, 0.7, 0.25, 0.0},  {true, true, 0.0, 0.0, 0.5},
        {false, true, -1.5, 0.0, 0.0},  {true, false, 0.0, 1.5, -0.0}};
    std::vector<PartialTerms> partials;
    std::vector<double> want = sum;
    std::vector<std::vector<double>> one_fades;
    one_fades.reserve(std::size(forms));
    for (std::size_t j = 0; j < std::size(forms); ++j) {
      const Form& f = forms[j];
      const std::size_t r = j % kRows;
      const bool one = !std::isnan(f.one_fade);
      one_fades.emplace_back(n, f.one_fade);
      const std::vector<double>& fades = one ? one_fades.back() : fade[r];
      partials.push_back({f.envelope_row ? envelope[r].data() : nullptr, f.gain_row ? gains[r].data() : nullptr,
                          sines[r].data(), one ? nullptr : fade[r].data(), f.factor, f.level, f.one_fade});
      if (f.gain_row && f.envelope_row) {
        add_gained_terms(PartialKernel::scalar, want, envelope[r], sines[r], fades, gains[r]);
      } else if (f.gain_row) {
        add_gained_terms(PartialKernel::scalar, want, std::vector<double>(n, f.factor), sines[r], fades, gains[r]);
      } else if (f.envelope_row) {
        add_terms(PartialKernel::scalar, want, envelope[r], sines[r], fades, f.level);
      } else {
        add_steady_terms(PartialKernel::scalar, want, f.factor, sines[r], fades, f.level);
      }
    }
    for (const PartialKernel k : kernels()) {
      std::vector<double> got = sum;
      add_partial_terms(k, got, partials);
      EXPECT_EQ(bits(got), bits(want)) << static_cast<int>(k) << " " << n;
    }
    std::vector<double> got = sum;
    add_partial_terms(got, partials);
    EXPECT_EQ(bits(got), bits(want)) << "best " << n;
  }
}

// The one pass over a still run gives the bits of the kernels it stands
// for: step_phases_angles with one fade a partial, the sines of each
// sounding partial's angles, and add_partial_terms in partial order (with
// envelope rows or one factor, one factor each, or one factor of 1 each,
// with fades of 1 and below); it takes exactly the runs it names (a
// vector member, one finite frequency other than 0, a length that is a
// multiple of four up to kMaxRecorded, phases and cycles in [0, 1)) and
// touches nothing on the others. Over every lane count to 9 and those that
// fill and pass a vector group.
TEST(PartialKernels, StillPartialsGiveTheKernelsBits) {
  constexpr std::size_t kStride = kMaxRecorded;
  // Kinds of partial at 261.625 Hz over 48 kHz (ratio 75 and 81 fade at
  // their corners, 90 is faded out), partial i of a run the kind (i + lanes)
  // mod 10. The faded-out and silent ones take NaN offsets, which would
  // turn the sums to NaN if their terms were added; a huge offset takes the
  // sine's scalar lanes.
  struct Kind {
    double ratio, level, offset;
  };
  const Kind kinds[] = {{1.0, 0.4, 0.0},   {2.0, -0.0, kNaN}, {0.5, 0.1, 0.15},  {75.0, 0.25, -0.35}, {90.0, 0.3, kNaN},
                        {64.0, 0.0, kNaN}, {0.0, 1.0, 3e5},   {7.25, -0.3, 0.9}, {81.0, -0.3, -0.0},  {3.5, 0.05, 0.7}};
  const double starts[] = {0.0, 0.25, 0.5, 0.75, std::nextafter(1.0, 0.0), -0.0, 0.7};
  // A modulation that moves, and one of zeros of both signs (whose angles
  // skip the product with the ratio).
  std::vector<double> modulation(kMaxRecorded + 4), envelope(kStride * 5), zeros(kMaxRecorded + 4, 0.0);
  for (std::size_t e = 0; e < modulation.size(); ++e)
    modulation[e] = e == 5 ? -0.0 : 0.3 - 0.07 * static_cast<double>(e);
  for (std::size_t e = 1; e < zeros.size(); e += 3) zeros[e] = -0.0;
  for (std::size_t e = 0; e < envelope.size(); ++e) envelope[e] = 1.0 - 0.004 * static_cast<double>(e);
  struct Case {
    const char* name;
    double frequency;
    bool still;        // one finite frequency, not 0
    double out_start;  // NaN, or a phase out of range given to partial 2
  };
  const Case cases[] = {{"still", 261.625, true, kNaN},
                        {"still fast", 30000.0, true, kNaN},
                        {"still backwards", -440.0, true, kNaN},
                        {"still zero", 0.0, false, kNaN},
                        {"nan", kNaN, false, kNaN},
                        {"phase past one", 261.625, true, 1.25},
                        {"negative phase", 261.625, true, -0.25}};
  // How the partials' envelope factors come.
  enum class Envelopes { rows_and_factors, factors, ones };
  const bool vector_member = cpu::features().avx2;
  std::size_t taken = 0;
  for (const std::vector<double>* modulations : {&modulation, &zeros}) {
    for (const Envelopes envelopes : {Envelopes::rows_and_factors, Envelopes::factors, Envelopes::ones}) {
      for (const Case& c : cases) {
        for (const std::size_t epochs : {std::size_t{0}, std::size_t{3}, std::size_t{4}, std::size_t{6},
                                         std::size_t{12}, kMaxRecorded, kMaxRecorded + 4}) {
          for (const std::size_t lanes : lane_counts(9)) {
            const std::vector<double> frequency(epochs, c.frequency);
            const PartialRun run{frequency, std::span(*modulations).first(epochs), 48000.0};
            std::vector<double> start(lanes), ratio(lanes), offset(lanes);
            std::vector<SoundingTerms> terms(lanes);
            for (std::size_t i = 0; i < lanes; ++i) {
              const Kind& kind = kinds[(i + lanes) % std::size(kinds)];
              start[i] = i == 2 && !std::isnan(c.out_start) ? c.out_start : starts[(i + epochs) % std::size(starts)];
              ratio[i] = kind.ratio;
              offset[i] = kind.offset;
              const bool row = envelopes == Envelopes::rows_and_factors && i % 3 != 1;
              const double factor = envelopes == Envelopes::ones ? 1.0 : 0.5 + 0.1 * static_cast<double>(i);
              terms[i] = {row ? envelope.data() + (i % 5) * kStride : nullptr, factor, kind.level};
            }
            std::vector<double> sum(epochs);
            for (std::size_t e = 0; e < epochs; ++e) sum[e] = e % 4 == 0 ? -0.0 : 0.1 * static_cast<double>(e);
            const bool in_range =
                std::all_of(start.begin(), start.end(), [](double p) { return p >= 0.0 && p < 1.0; }) &&
                std::all_of(ratio.begin(), ratio.end(), [&](double r) {
                  const double u = c.frequency * r / 48000.0;
                  return u >= 0.0 && u < 1.0;
                });
            const bool takes =
                vector_member && c.still && epochs > 0 && epochs % 4 == 0 && epochs <= kMaxRecorded && in_range;
            const std::string where = std::string(c.name) + " " + std::to_string(epochs) + " epochs, " +
                                      std::to_string(lanes) + " lanes, envelopes " +
                                      std::to_string(static_cast<int>(envelopes)) +
                                      (modulations == &zeros ? ", unmodulated" : "");
            std::vector<double> got = start, got_sum = sum;
            ASSERT_EQ(add_still_partials(got, ratio, offset, run, frequency_bounds(run.frequency), terms, got_sum),
                      takes)
                << where;
            if (!takes) {
              EXPECT_EQ(bits(got), bits(start)) << where;
              EXPECT_EQ(bits(got_sum), bits(sum)) << where;
              continue;
            }
            std::vector<double> want = start, fade(lanes * kStride), angle(lanes * kStride), steady(lanes + 1);
            ASSERT_TRUE(step_phases_angles(PartialKernel::scalar, want, ratio, offset, run,
                                           {fade.data(), angle.data(), kStride, steady.data()}))
                << where;
            std::vector<PartialTerms> partials;
            for (std::size_t i = 0; i < lanes; ++i) {
              if (terms[i].level == 0.0 || steady[i] == 0.0) continue;
              const std::span<double> row = std::span(angle).subspan(i * kStride, epochs);
              for (double& x : row) x = filter::elementary::sine(x);
              partials.push_back(
                  {terms[i].envelope, nullptr, row.data(), nullptr, terms[i].factor, terms[i].level, steady[i]});
            }
            std::vector<double> want_sum = sum;
            add_partial_terms(PartialKernel::scalar, want_sum, partials);
            ASSERT_EQ(bits(got), bits(want)) << where;
            ASSERT_EQ(bits(got_sum), bits(want_sum)) << where;
            ++taken;
          }
        }
      }
    }
  }
  if (vector_member) {
    EXPECT_GT(taken, 240u);
  }
}

// Without modulation a still run's angles leave out the ratio's product
// with it, which turns an angle of -0 (a phase and an offset of -0) to +0:
// a lone partial there gives the sign of its sine's zero to sums of -0 as
// the kernels it stands for do.
TEST(PartialKernels, UnmodulatedStillRunsKeepTheSignOfAZeroAngle) {
  if (!cpu::features().avx2) GTEST_SKIP() << "no vector member";
  const std::vector<double> frequency(4, 261.625), modulation(4, 0.0), ratio = {2.0}, offset = {-0.0};
  const PartialRun run{frequency, modulation, 48000.0};
  const std::vector<SoundingTerms> terms = {{nullptr, 1.0, 0.5}};
  std::vector<double> got = {-0.0}, got_sum(4, -0.0);
  ASSERT_TRUE(add_still_partials(got, ratio, offset, run, frequency_bounds(frequency), terms, got_sum));
  std::vector<double> want = {-0.0}, fade(4), angle(4), steady(2), want_sum(4, -0.0);
  ASSERT_TRUE(step_phases_angles(PartialKernel::scalar, want, ratio, offset, run,
                                 {fade.data(), angle.data(), 4, steady.data()}));
  for (double& x : angle) x = filter::elementary::sine(x);
  const std::vector<PartialTerms> partials = {{nullptr, nullptr, angle.data(), nullptr, 1.0, 0.5, steady[0]}};
  add_partial_terms(PartialKernel::scalar, want_sum, partials);
  EXPECT_EQ(bits(got), bits(want));
  EXPECT_EQ(bits(got_sum), bits(want_sum));
  EXPECT_FALSE(std::signbit(want_sum[0]));
}

// The still pass takes its sines without testing each vector only where
// its ratios, offsets and modulation bound every angle within the sine's
// reduction: angles past that bound (a huge offset, or a huge or NaN
// modulation times a ratio) or near it take the sine's scalar lanes, and
// every case gives the bits of the kernels it stands for, with no NaN
// elsewhere in the run to send it to the tested sines anyway.
TEST(PartialKernels, StillRunsWithAnglesPastTheSineBoundGiveTheKernelsBits) {
  if (!cpu::features().avx2 || !cpu::features().fma) GTEST_SKIP() << "no vector member";
  struct Case {
    const char* name;
    double offset;      // partial 1's
    double modulation;  // the amplitude of the run's modulation
  };
  const Case cases[] = {{"small", 0.35, 0.0},
                        {"offset at the bound taken untested", 0x1p16, 0.0},
                        {"offset past it", 0x1p16 + 1.0, 0.0},
                        {"angles past the reduction", 3e5, 0.0},
                        {"angles far past it", 1e14, 0.0},
                        {"angles past the rounding of the quadrant", 1e300, 0.0},
                        {"negative angles past the reduction", -2.5e5, 0.3},
                        {"modulation at the bound", 0.35, 4.0},
                        {"modulation past it", 0.35, 4.5},
                        {"huge modulation", 0.35, 1e6},
                        {"modulation far past the reduction", 0.35, 1e13},
                        {"NaN modulation", 0.35, kNaN}};
  constexpr std::size_t kEpochs = 16, kTerms = 6;
  const std::vector<double> frequency(kEpochs, 261.625);
  for (const Case& c : cases) {
    std::vector<double> modulation(kEpochs);
    for (std::size_t e = 0; e < kEpochs; ++e) modulation[e] = e % 3 == 1 ? c.modulation : -0.5 * c.modulation;
    const PartialRun run{frequency, modulation, 48000.0};
    const std::vector<double> start = {0.0, 0.25, 0.5, 0.75, 0.9, -0.0}, ratio = {1.0, 2.0, 3.5, 5.0, 7.25, 11.0};
    std::vector<double> offset = {0.0, c.offset, 0.15, 0.7, -0.35, 0.9};
    std::vector<SoundingTerms> terms(kTerms);
    for (std::size_t i = 0; i < kTerms; ++i) terms[i] = {nullptr, 0.5 + 0.1 * static_cast<double>(i), 0.3};
    std::vector<double> got = start, got_sum(kEpochs, 0.0);
    ASSERT_TRUE(add_still_partials(got, ratio, offset, run, frequency_bounds(frequency), terms, got_sum)) << c.name;
    std::vector<double> want = start, fade(kTerms * kEpochs), angle(kTerms * kEpochs), steady(kTerms + 1);
    ASSERT_TRUE(step_phases_angles(PartialKernel::scalar, want, ratio, offset, run,
                                   {fade.data(), angle.data(), kEpochs, steady.data()}));
    std::vector<PartialTerms> partials;
    for (std::size_t i = 0; i < kTerms; ++i) {
      const std::span<double> row = std::span(angle).subspan(i * kEpochs, kEpochs);
      for (double& x : row) x = filter::elementary::sine(x);
      partials.push_back({nullptr, nullptr, row.data(), nullptr, terms[i].factor, terms[i].level, steady[i]});
    }
    std::vector<double> want_sum(kEpochs, 0.0);
    add_partial_terms(PartialKernel::scalar, want_sum, partials);
    EXPECT_EQ(bits(got), bits(want)) << c.name;
    EXPECT_EQ(bits(got_sum), bits(want_sum)) << c.name;
  }
}

// The scalar fade at its corners.
TEST(PartialKernels, FadeFallsFromOneToZeroBetweenItsCorners) {
  const std::vector<double> cycles = {0.4, -0.425, 0.45, kNaN}, zero(4, 0.0);
  std::vector<double> fade(4), angle(4);
  fades_and_angles(PartialKernel::scalar, {cycles, zero, zero, 1.0, 0.0}, fade, angle);
  EXPECT_EQ(fade[0], 1.0);
  EXPECT_NEAR(fade[1], 0.5, 1e-12);
  EXPECT_EQ(fade[2], 0.0);
  EXPECT_EQ(fade[3], 1.0);
}

}  // namespace
}  // namespace qz::synth::partial_kernels
