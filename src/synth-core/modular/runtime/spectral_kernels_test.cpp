#include "synth-core/modular/runtime/spectral_kernels.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "filter-core/elementary/sine.hpp"
#include "platform/cpu/cpu.hpp"

namespace qz::synth::spectral_kernels {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kRate = 48000.0;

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

PreparedPartial partial(float ratio, float level, double phase_fraction, double phase_step) {
  const double turn = 2.0 * std::numbers::pi * phase_fraction;
  return {static_cast<double>(level) * std::cos(turn),
          static_cast<double>(level) * std::sin(turn),
          phase_fraction,
          phase_step,
          ratio,
          level,
          0.0f};
}

// Two frames of eight partials: plain ones, a silent one in either frame
// or both, ratios that reach the fade near the Nyquist frequency or step
// backwards, and a NaN level.
const std::vector<PreparedPartial> kFirst = {
    partial(1.0f, 0.8f, 0.1, 0.05),  partial(2.0f, 0.0f, -0.3, 0.2),
    partial(3.5f, 0.4f, 0.0, -0.45), partial(40.0f, 0.3f, 0.7, 0.01),
    partial(0.5f, 0.0f, 0.25, 0.0),  partial(-2.0f, 0.6f, -0.9, 0.3),
    partial(100.0f, 0.2f, 0.5, 0.5), partial(7.0f, std::numeric_limits<float>::quiet_NaN(), 0.3, 0.1)};
const std::vector<PreparedPartial> kSecond = {partial(1.25f, 0.5f, 0.2, 0.0),  partial(2.5f, 0.2f, 0.1, 0.1),
                                              partial(3.0f, 0.0f, 0.4, 0.0),   partial(44.0f, 0.35f, -0.1, 0.2),
                                              partial(0.75f, 0.0f, 0.6, 0.1),  partial(-1.0f, 0.1f, 0.2, -0.2),
                                              partial(90.0f, 0.25f, 0.0, 0.0), partial(6.0f, 0.5f, 0.8, 0.4)};

// Frames whose ratios all step forwards and stay below the fade through
// the plain runs, the last one reaching it only in the second frame.
const std::vector<PreparedPartial> kTameFirst = {partial(1.0f, 0.8f, 0.1, 0.05),  partial(2.0f, 0.1f, -0.3, 0.2),
                                                 partial(3.0f, 0.4f, 0.0, -0.45), partial(4.5f, 0.3f, 0.7, 0.01),
                                                 partial(6.0f, 0.0f, 0.25, 0.0),  partial(8.0f, 0.6f, -0.9, 0.3),
                                                 partial(10.0f, 0.2f, 0.5, 0.5),  partial(12.0f, 0.5f, 0.3, 0.1)};
const std::vector<PreparedPartial> kTameSecond = {partial(1.25f, 0.5f, 0.2, 0.0),  partial(2.5f, 0.2f, 0.1, 0.1),
                                                  partial(3.0f, 0.0f, 0.4, 0.0),   partial(4.0f, 0.35f, -0.1, 0.2),
                                                  partial(6.5f, 0.0f, 0.6, 0.1),   partial(7.5f, 0.1f, 0.2, -0.2),
                                                  partial(10.5f, 0.25f, 0.0, 0.0), partial(12.5f, 0.5f, 0.8, 0.4)};

// Tame frames whose levels keep one sign in both frames, for each partial
// its cosine levels, its sine levels or both too, so that no blend of them
// comes to 0.
const std::vector<PreparedPartial> kLoudFirst = {partial(1.0f, 0.8f, 0.1, 0.05),  partial(2.0f, 0.1f, 0.3, 0.2),
                                                 partial(3.0f, 0.4f, 0.6, -0.45), partial(4.5f, 0.3f, 0.8, 0.01),
                                                 partial(6.0f, 0.2f, 0.05, 0.0),  partial(8.0f, 0.6f, 0.45, 0.3),
                                                 partial(10.0f, 0.2f, -0.2, 0.5), partial(12.0f, 0.5f, 0.25, 0.1)};
const std::vector<PreparedPartial> kLoudSecond = {partial(1.25f, 0.5f, 0.2, 0.0),   partial(2.5f, 0.2f, 0.35, 0.1),
                                                  partial(3.0f, 0.3f, 0.7, 0.0),    partial(4.0f, 0.35f, 0.9, 0.2),
                                                  partial(6.5f, 0.1f, 0.15, 0.1),   partial(7.5f, 0.1f, 0.55, -0.2),
                                                  partial(10.5f, 0.25f, 0.05, 0.0), partial(12.5f, 0.5f, 0.3, 0.4)};

// Runs of epochs: morphs that stand on either frame or move, key
// frequencies that step partials into the fade and onto its corners, by a
// cycle or more,
// backwards, to NaN or infinity, and phase modulation.
struct Epochs {
  const char* name;
  std::vector<double> fraction, frequency, modulation;
};

std::vector<Epochs> runs() {
  std::vector<Epochs> out;
  const auto make = [](const char* name, auto fraction, auto frequency, double modulation = kNaN) {
    Epochs r{name, {}, {}, {}};
    for (std::size_t e = 0; e < 32; ++e) {
      r.fraction.push_back(fraction(e));
      r.frequency.push_back(frequency(e));
      r.modulation.push_back(std::isnan(modulation) ? 0.4 * std::sin(0.3 * static_cast<double>(e)) : modulation);
    }
    return r;
  };
  const auto moving = [](std::size_t e) {
    return e % 9 == 4 ? 0.0 : e % 11 == 6 ? 1.0 : 0.03 * static_cast<double>(e);
  };
  const auto plain = [](std::size_t e) { return 220.0 * (1.0 + 0.01 * static_cast<double>(e)); };
  out.push_back(make(
      "first frame", [](std::size_t) { return 0.0; }, plain));
  out.push_back(make(
      "second frame", [](std::size_t) { return 1.0; }, plain));
  out.push_back(make("moving", moving, plain));
  // Partial 3 (ratio 40 to 44) crosses the fade's corners.
  out.push_back(make("fade", moving, [](std::size_t e) { return 420.0 + 6.0 * static_cast<double>(e); }));
  // Partial 0 (ratio 1 on the first frame) at the fade's corners exactly.
  out.push_back(make(
      "corners", [](std::size_t) { return 0.0; },
      [](std::size_t e) { return e % 3 == 0   ? 19200.0
                                 : e % 3 == 1 ? 21600.0
                                              : 20400.0; }));
  out.push_back(make("fast", moving, [](std::size_t e) { return e % 5 == 2 ? 30000.0 : 440.0; }));
  out.push_back(make("backwards", moving, [](std::size_t e) { return e % 7 == 3 ? -880.0 : 330.0; }));
  out.push_back(make(
      "nan", [](std::size_t e) { return e == 9 ? kNaN : 0.5; }, [](std::size_t e) { return e == 13 ? kNaN : 261.0; }));
  out.push_back(make("inf", moving, [](std::size_t e) { return e == 17 ? kInf : 261.0; }));
  // The last tame partial below the fade on the first frame (ratio 12),
  // within it on the second (12.5).
  out.push_back(make("near the fade", moving, [](std::size_t) { return 1570.0; }));
  // No phase modulation, of either zero's sign, on plain and blending runs.
  out.push_back(make("still", moving, plain, 0.0));
  out.push_back(make(
      "still blends", [](std::size_t e) { return 0.2 + 0.02 * static_cast<double>(e); }, plain, 0.0));
  out.push_back(make(
      "still -0", [](std::size_t e) { return 0.2 + 0.02 * static_cast<double>(e); }, plain, -0.0));
  return out;
}

// Starting phases: in [0, 1), -0, outside it and NaN.
const std::vector<double> kPhases = {0.0, 0.5, -0.0, std::nextafter(1.0, 0.0), 1.5, -0.25, 0.9, kNaN};
const std::vector<double> kTamePhases = {0.0, 0.5, -0.0, std::nextafter(1.0, 0.0), 0.25, 0.9};

// The two frames of a group and the phases its lanes start from.
struct Bank {
  const char* name;
  const std::vector<PreparedPartial>& first;
  const std::vector<PreparedPartial>& second;
  const std::vector<double>& phases;
};
const Bank kBanks[] = {{"", kFirst, kSecond, kPhases},
                       {"tame ", kTameFirst, kTameSecond, kTamePhases},
                       {"loud ", kLoudFirst, kLoudSecond, kTamePhases}};

struct Result {
  std::vector<double> phases, angle, fade, gain, cosine_gain;
  Fades fades = Fades::any;  // as the epoch-major member reports
};

// Rows with a stride past the run (a single epoch in rows of one), filled
// with a marker that the kernel must leave in place past each row.
Result render(PartialKernel kernel, const Bank& bank, const Epochs& r, std::size_t lanes, std::size_t epochs,
              bool cartesian) {
  constexpr std::size_t kStride = 35;
  Result out{std::vector<double>(lanes), std::vector<double>(lanes * kStride, 7.0),
             std::vector<double>(lanes * kStride, 7.0), std::vector<double>(lanes * kStride, 7.0),
             std::vector<double>(lanes * kStride, 7.0)};
  std::vector<double> multiplier(lanes), gain(lanes), offset(lanes);
  for (std::size_t i = 0; i < lanes; ++i) {
    out.phases[i] = bank.phases[(i + epochs) % bank.phases.size()];
    multiplier[i] = i % 3 == 2 ? 0.5 : 1.0;
    gain[i] = i % 4 == 1 ? -0.75 : 1.0;
    offset[i] = 0.125 * static_cast<double>(i);
  }
  const MorphEpochs run{std::span(r.fraction).first(epochs), std::span(r.frequency).first(epochs),
                        std::span(r.modulation).first(epochs), kRate, cartesian};
  const MorphPartials group{std::span(bank.first).first(lanes), std::span(bank.second).first(lanes), multiplier, gain,
                            offset};
  morph_terms(kernel, run, group, out.phases,
              {out.angle.data(), out.fade.data(), out.gain.data(), out.cosine_gain.data(), epochs == 1 ? 1 : kStride});
  return out;
}

// The same through the epoch-major rows, turned back into rows of the
// group's lanes, the epochs' checks found by the call or (`checked`) once
// before it; a marker past the epochs must stay in place. With
// `unless_ones` the fade rows of a report of fades of 1 are left alone or
// written as 1, and read as 1.
Result render_major(PartialKernel kernel, const Bank& bank, const Epochs& r, std::size_t lanes, std::size_t epochs,
                    bool cartesian, bool checked, bool unless_ones = false) {
  Result rows = render(kernel, bank, r, lanes, epochs, cartesian);
  const std::size_t stride = epochs == 1 ? 1 : 35;
  std::vector<double> phases(lanes);
  std::vector<double> multiplier(lanes), gain(lanes), offset(lanes);
  for (std::size_t i = 0; i < lanes; ++i) {
    phases[i] = bank.phases[(i + epochs) % bank.phases.size()];
    multiplier[i] = i % 3 == 2 ? 0.5 : 1.0;
    gain[i] = i % 4 == 1 ? -0.75 : 1.0;
    offset[i] = 0.125 * static_cast<double>(i);
  }
  const std::size_t size = kMaxGroup * epochs;
  std::vector<double> angle(size + kMaxGroup, 7.0), fade = angle, gains = angle, cosine_gain = angle;
  MorphEpochs run{std::span(r.fraction).first(epochs), std::span(r.frequency).first(epochs),
                  std::span(r.modulation).first(epochs), kRate, cartesian};
  const EpochChecks checks = check_epochs(run.fraction, run.frequency, run.modulation);
  if (checked) run.checked = &checks;
  const Fades fades = morph_terms_major(
      kernel, run, {std::span(bank.first).first(lanes), std::span(bank.second).first(lanes), multiplier, gain, offset},
      phases, {angle.data(), fade.data(), gains.data(), cosine_gain.data(), unless_ones});
  Result out{phases, rows.angle, rows.fade, rows.gain, rows.cosine_gain, fades};
  for (std::size_t i = 0; i < lanes; ++i) {
    for (std::size_t e = 0; e < epochs; ++e) {
      if (unless_ones && fades == Fades::ones) {
        EXPECT_TRUE(fade[e * kMaxGroup + i] == 7.0 || fade[e * kMaxGroup + i] == 1.0)
            << "a fade left alone or 1 at " << e << ", " << i;
        fade[e * kMaxGroup + i] = 1.0;
      }
      out.angle[i * stride + e] = angle[e * kMaxGroup + i];
      out.fade[i * stride + e] = fade[e * kMaxGroup + i];
      out.gain[i * stride + e] = gains[e * kMaxGroup + i];
      if (cartesian) out.cosine_gain[i * stride + e] = cosine_gain[e * kMaxGroup + i];
      const std::uint64_t f = std::bit_cast<std::uint64_t>(fade[e * kMaxGroup + i]);
      const std::uint64_t one = std::bit_cast<std::uint64_t>(1.0);
      if (fades == Fades::unit) {
        EXPECT_TRUE(f == 0 || f == one) << "a fade of 0 or 1 at " << e << ", " << i;
      }
      if (fades == Fades::ones) {
        EXPECT_EQ(f, one) << "a fade of 1 at " << e << ", " << i;
      }
    }
  }
  for (const std::vector<double>* v : {&angle, &fade, &gains, &cosine_gain}) {
    for (std::size_t at = size; at < v->size(); ++at) EXPECT_EQ((*v)[at], 7.0) << "past the rows at " << at;
  }
  return out;
}

// Every member gives the scalar member's phases and rows, bit for bit, for
// every group size (the vector bodies and their padded lanes) over runs of
// every length to 32 (four-epoch blocks and their tails), polar and
// cartesian, in rows and in the epoch-major layout (with the epochs
// checked by the call or before it), and writes nothing past the rows; the
// tame frames and phases keep whole runs of partials below the fade, or
// bring one into it, where the AVX2 member reports fades of 0 or 1 only, or of 1 only.
TEST(SpectralKernels, EveryMemberGivesTheScalarTerms) {
  std::size_t unit_runs = 0, whole_runs = 0;
  for (const Bank& bank : kBanks) {
    for (const Epochs& r : runs()) {
      for (const bool cartesian : {false, true}) {
        for (std::size_t epochs = 0; epochs <= 32; ++epochs) {
          for (std::size_t lanes = 1; lanes <= kMaxGroup; ++lanes) {
            const Result want = render(PartialKernel::scalar, bank, r, lanes, epochs, cartesian);
            for (const PartialKernel k : kernels()) {
              // 0: rows, 1: epoch-major, 2: epoch-major with the epochs checked before,
              // 3: epoch-major with fades of 1 left unwritten.
              for (const int form : {0, 1, 2, 3}) {
                const Result got = form > 0 ? render_major(k, bank, r, lanes, epochs, cartesian, form == 2, form == 3)
                                            : render(k, bank, r, lanes, epochs, cartesian);
                const std::string where = std::to_string(static_cast<int>(k)) + " " + bank.name + r.name +
                                          (cartesian ? " cartesian " : " polar ") + std::to_string(epochs) +
                                          " epochs, " + std::to_string(lanes) + " lanes" +
                                          (form == 1   ? ", epoch-major"
                                           : form == 2 ? ", epoch-major checked"
                                           : form == 3 ? ", epoch-major unless ones"
                                                       : "");
                ASSERT_EQ(bits(got.phases), bits(want.phases)) << where;
                ASSERT_EQ(bits(got.angle), bits(want.angle)) << where;
                ASSERT_EQ(bits(got.fade), bits(want.fade)) << where;
                ASSERT_EQ(bits(got.gain), bits(want.gain)) << where;
                ASSERT_EQ(bits(got.cosine_gain), bits(want.cosine_gain)) << where;
                if (k == PartialKernel::avx2 && got.fades == Fades::unit) ++unit_runs;
                if (k == PartialKernel::avx2 && got.fades == Fades::ones) ++whole_runs;
              }
            }
          }
        }
      }
    }
  }
  if (cpu::features().avx2) {
    EXPECT_GT(unit_runs, 0u);
    EXPECT_GT(whole_runs, 0u);
  }
}

// A tame run without phase modulation whose angles come to zeros: from a
// phase of -0, with an offset and a frame phase of -0, the angle's phase
// term is -0, and adding the modulation term (+0 for a positive ratio)
// makes the angle +0. Every member gives the scalar member's bits, on the
// first frame, the second and blends of both, polar and cartesian.
TEST(SpectralKernels, EveryMemberKeepsTheSignsOfZeroAngles) {
  const std::vector<PreparedPartial> first(kMaxGroup, partial(1.0f, 0.5f, -0.0, 0.0));
  const std::vector<PreparedPartial> second(kMaxGroup, partial(2.0f, 0.25f, -0.0, 0.0));
  const std::vector<double> multiplier(kMaxGroup, 1.0), gain(kMaxGroup, 1.0), offset(kMaxGroup, -0.0);
  for (const double w : {0.0, 1.0, 0.5}) {
    for (const bool cartesian : {false, true}) {
      const std::vector<double> fraction(4, w), frequency(4, 0.0), modulation(4, 0.0);
      const MorphEpochs run{fraction, frequency, modulation, kRate, cartesian};
      const MorphPartials group{first, second, multiplier, gain, offset};
      const std::vector<double> start = {-0.0, 0.0, -0.0, -0.0, 0.0, -0.0, 0.0, 0.0};
      std::vector<double> want_phases = start, want(kMaxGroup * 4), fade(want.size()), gains(want.size()),
                          cosine_gain(want.size());
      morph_terms_major(PartialKernel::scalar, run, group, want_phases,
                        {want.data(), fade.data(), gains.data(), cosine_gain.data()});
      for (std::size_t i = 0; i < kMaxGroup; ++i) ASSERT_EQ(std::bit_cast<std::uint64_t>(want[i]), 0u) << i;
      for (const PartialKernel k : kernels()) {
        std::vector<double> phases = start, angle(want.size());
        morph_terms_major(k, run, group, phases, {angle.data(), fade.data(), gains.data(), cosine_gain.data()});
        EXPECT_EQ(bits(angle), bits(want)) << static_cast<int>(k) << " " << w << (cartesian ? " cartesian" : " polar");
        EXPECT_EQ(bits(phases), bits(want_phases)) << static_cast<int>(k);
      }
    }
  }
}

// A tame polar run without phase modulation over frames and offsets whose
// phase fractions, steps and offsets lie at the bound of 2^14 in magnitude
// or past it (by an ulp, far past, or NaN) in one lane: a member that
// reports its angles within the sine's reduction bound has written none
// past it (nor NaN), the AVX2 member reports so wherever every value lies
// within 2^14, and no member reports so for a value past it or for a
// cartesian run. Every member still gives the scalar member's bits.
TEST(SpectralKernels, EveryMemberReportsAnglesWithinTheSineBoundOnlyWhereTheyAre) {
  struct Case {
    const char* name;
    double fraction, step, offset;
    bool within;
  };
  const double past = std::nextafter(0x1p14, kInf);
  const Case cases[] = {{"small", 0.3, 0.1, 0.125, true},         {"at the bound", -0x1p14, 0x1p14, -0x1p14, true},
                        {"fraction past", past, 0.0, 0.0, false}, {"step past", 0.0, -past, 0.0, false},
                        {"offset past", 0.0, 0.0, past, false},   {"offset far past", 0.0, 0.0, 0x1p40, false},
                        {"offset NaN", 0.0, 0.0, kNaN, false},    {"fraction NaN", kNaN, 0.0, 0.0, false}};
  for (const Case& c : cases) {
    for (const bool cartesian : {false, true}) {
      for (const double w : {0.0, 1.0, 0.5}) {
        std::vector<PreparedPartial> first = kLoudFirst, second = kLoudSecond;
        first[5] = partial(8.0f, 0.6f, c.fraction, c.step);
        second[5] = partial(7.5f, 0.1f, c.fraction, 0.0);
        std::vector<double> multiplier(kMaxGroup, 1.0), gain(kMaxGroup, 1.0), offset(kMaxGroup, 0.25);
        offset[5] = c.offset;
        const std::vector<double> fraction(8, w), frequency(8, 220.0), modulation(8, 0.0);
        const MorphEpochs run{fraction, frequency, modulation, kRate, cartesian};
        const MorphPartials group{first, second, multiplier, gain, offset};
        const std::vector<double> start = {0.0, 0.5, 0.25, 0.75, 0.1, 0.9, 0.3, 0.6};
        std::vector<double> want_phases = start, want(kMaxGroup * 8), fade(want.size()), gains(want.size()),
                            cosine_gain(want.size());
        morph_terms_major(PartialKernel::scalar, run, group, want_phases,
                          {want.data(), fade.data(), gains.data(), cosine_gain.data()});
        for (const PartialKernel k : kernels()) {
          const std::string where = std::to_string(static_cast<int>(k)) + " " + c.name +
                                    (cartesian ? " cartesian " : " polar ") + std::to_string(w);
          std::vector<double> phases = start, angle(want.size());
          bool within = !(k == PartialKernel::avx2 && c.within && !cartesian);
          morph_terms_major(k, run, group, phases,
                            {angle.data(), fade.data(), gains.data(), cosine_gain.data(), false, &within});
          EXPECT_EQ(bits(angle), bits(want)) << where;
          EXPECT_EQ(bits(phases), bits(want_phases)) << where;
          EXPECT_EQ(within, k == PartialKernel::avx2 && c.within && !cartesian) << where;
          if (!within) continue;
          for (const double x : angle) {
            ASSERT_LE(std::abs(x), filter::elementary::kSineReductionBound) << where;
          }
        }
      }
    }
  }
}

// A tame group with one partial whose levels have opposite signs in the
// two frames (each level, or both the cosine and the sine levels), so that
// their blend comes to 0 at a fraction of 0.75 exactly: runs whose
// fractions end there, pass over it or stay short of it. Every member
// drops the epochs at 0.75 as the scalar member does, and keeps the rest.
TEST(SpectralKernels, EveryMemberDropsBlendsThatComeToZero) {
  std::vector<PreparedPartial> first = kLoudFirst, second = kLoudSecond;
  first[5] = {0.75, -0.75, 0.1, 0.0, 8.0f, 0.75f, 0.0f};
  second[5] = {-0.25, 0.25, 0.2, 0.0, 7.5f, -0.25f, 0.0f};
  const std::vector<double> multiplier(kMaxGroup, 1.0), gain(kMaxGroup, 0.5), offset(kMaxGroup, 0.125);
  const std::vector<std::vector<double>> fractions = {
      {0.5, 0.75, 0.25, 0.75}, {0.5, 0.75, 0.8, 0.6}, {0.5, 0.7, 0.8, 0.6}, {0.25, 0.5, 0.7, 0.6}};
  for (const std::vector<double>& fraction : fractions) {
    for (const bool cartesian : {false, true}) {
      const std::vector<double> frequency(4, 220.0), modulation(4, 0.0);
      const MorphEpochs run{fraction, frequency, modulation, kRate, cartesian};
      const MorphPartials group{first, second, multiplier, gain, offset};
      const auto render_with = [&](PartialKernel k, std::vector<double>& fade) {
        std::vector<double> phases(kMaxGroup, 0.25), angle(kMaxGroup * 4), gains(angle.size()),
            cosine_gain(angle.size());
        morph_terms_major(k, run, group, phases, {angle.data(), fade.data(), gains.data(), cosine_gain.data()});
        return bits(angle);
      };
      std::vector<double> want_fade(kMaxGroup * 4);
      const std::vector<std::uint64_t> want = render_with(PartialKernel::scalar, want_fade);
      for (std::size_t e = 0; e < 4; ++e) EXPECT_EQ(want_fade[e * kMaxGroup + 5], fraction[e] == 0.75 ? 0.0 : 1.0);
      for (const PartialKernel k : kernels()) {
        const std::string where = std::to_string(static_cast<int>(k)) + (cartesian ? " cartesian " : " polar ") +
                                  std::to_string(fraction[1]) + " " + std::to_string(fraction[2]);
        std::vector<double> fade(kMaxGroup * 4, 7.0);
        EXPECT_EQ(render_with(k, fade), want) << where;
        EXPECT_EQ(bits(fade), bits(want_fade)) << where;
      }
    }
  }
}

// The scalar member against the terms written out: a blend between the
// frames, a phase that wraps, a partial faded out past the Nyquist
// frequency and a silent one, each with its angle and fade.
TEST(SpectralKernels, ScalarTermsBlendTheFramesAndDropSilentEpochs) {
  const std::vector<PreparedPartial> first = {partial(1.0f, 0.5f, 0.1, 0.2), partial(200.0f, 1.0f, 0.0, 0.0),
                                              partial(1.0f, 0.0f, 0.0, 0.0)};
  const std::vector<PreparedPartial> second = {partial(3.0f, 1.0f, 0.3, 0.0), partial(200.0f, 1.0f, 0.0, 0.0),
                                               partial(1.0f, 0.0f, 0.0, 0.0)};
  const std::vector<double> fraction = {0.5, 0.0}, frequency = {9600.0, 9600.0}, modulation = {0.1, 0.0};
  const std::vector<double> multiplier = {1.0, 1.0, 1.0}, gain = {2.0, 1.0, 1.0}, offset = {0.25, 0.0, 0.0};
  std::vector<double> phases = {0.8, 0.0, 0.0}, angle(6), fade(6), gains(6), cosine_gains(6);
  morph_terms(PartialKernel::scalar, {fraction, frequency, modulation, kRate, false},
              {first, second, multiplier, gain, offset}, phases,
              {angle.data(), fade.data(), gains.data(), cosine_gains.data(), 2});
  // Partial 0 at w 0.5: ratio 2, 0.4 cycles a sample (fade 1), level 0.75
  // times 2, frame phase 0.1 + 0.5 x 0.2; then at w 0: ratio 1.
  constexpr double kTurn = 2.0 * std::numbers::pi;
  EXPECT_NEAR(angle[0], 2.0 * 0.1 + kTurn * (0.8 + (0.2 + 0.25)), 1e-12);
  EXPECT_EQ(fade[0], 1.0);
  EXPECT_NEAR(gains[0], 1.5, 1e-12);
  EXPECT_NEAR(angle[1], kTurn * (0.2 + (0.1 + 0.25)), 1e-9);  // 0.8 + 0.4 wrapped
  EXPECT_NEAR(gains[1], 1.0, 1e-12);
  EXPECT_NEAR(phases[0], 0.4, 1e-12);
  // Partial 1 steps 40 cycles a sample: faded out, angle 0. Partial 2 is
  // silent in both frames.
  for (const std::size_t at : {2u, 3u, 4u, 5u}) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(fade[at]), 0u) << at;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(angle[at]), 0u) << at;
  }
  EXPECT_NEAR(phases[2], 0.4, 1e-12);
}

// Every member adds a group's terms to the bits of the partial kernels'
// terms added partial after partial, over group sizes to kMaxGroup and
// runs of every length to 32, from rows and from the epoch-major layout
// (whose lanes past the group hold other terms that must not count), whose
// steady factors give the bits of the same factors at every epoch; sums
// start at -0 (which an added +0 would turn), fades of both signed zeros
// hide NaN sines, and a NaN fade counts; without the zero fades, blocks of
// terms that all count; with fades of only 0 and 1, or only 1, marked as
// such, the same bits without the fades' products (and tests).
TEST(SpectralKernels, EveryMemberAddsTheTermsOfEachPartialInTurn) {
  for (const int form : {0, 1, 2, 3}) {
    const bool gaps = form == 0 || form == 2, unit = form >= 2;
    constexpr std::size_t kStride = 33;
    std::vector<double> envelope(kMaxGroup * kStride), sines(envelope.size()), cosines(envelope.size()),
        fade(envelope.size()), gain(envelope.size()), cosine_gain(envelope.size());
    for (std::size_t at = 0; at < envelope.size(); ++at) {
      const double x = static_cast<double>(at);
      envelope[at] = 1.0 - 0.003 * x;
      const bool hole = gaps && (at % 7 == 2 || at % 11 == 5);
      sines[at] = hole && at % 7 == 2 ? kNaN : std::sin(0.9 * x);
      cosines[at] = hole && at % 11 == 5 ? kNaN : std::cos(0.9 * x);
      fade[at] = hole       ? (at % 2 == 0 ? 0.0 : -0.0)
                 : unit     ? 1.0
                 : at == 40 ? kNaN
                            : 0.25 * static_cast<double>(at % 5 + (gaps ? 0 : 1));
      gain[at] = at % 6 == 1 ? -0.0 : 0.2 - 0.05 * x;
      cosine_gain[at] = 0.03 * static_cast<double>(at % 9);
    }
    const TermRows rows{envelope.data(), sines.data(),       cosines.data(), fade.data(),
                        gain.data(),     cosine_gain.data(), kStride};
    std::vector<std::vector<double>> major;
    for (const std::vector<double>* v : {&envelope, &sines, &cosines, &fade, &gain, &cosine_gain}) {
      std::vector<double>& m = major.emplace_back(kMaxGroup * 32);
      for (std::size_t e = 0; e < 32; ++e) {
        for (std::size_t i = 0; i < kMaxGroup; ++i) m[e * kMaxGroup + i] = (*v)[i * kStride + e];
      }
    }
    MajorTerms terms{major[0].data(), major[1].data(), major[2].data(),
                     major[3].data(), major[4].data(), major[5].data()};
    terms.fades = form == 3 ? Fades::ones : form == 2 ? Fades::unit : Fades::any;
    // Steady factors, and the same spread over every epoch; with them no
    // envelope is read.
    const std::vector<double> steady = {0.75, -0.5, 1.0, 0.0, 2.5, kNaN, 0.125, -0.0};
    std::vector<double> spread(kMaxGroup * 32);
    for (std::size_t at = 0; at < spread.size(); ++at) spread[at] = steady[at % kMaxGroup];
    MajorTerms spread_terms = terms, steady_terms = terms;
    spread_terms.envelope = spread.data();
    steady_terms.envelope = nullptr;
    steady_terms.steady = steady.data();
    for (const bool cartesian : {false, true}) {
      for (std::size_t epochs = 0; epochs <= 32; ++epochs) {
        for (std::size_t count = 1; count <= kMaxGroup; ++count) {
          std::vector<double> start(epochs);
          for (std::size_t e = 0; e < epochs; ++e) start[e] = e % 4 == 0 ? -0.0 : 0.1 * static_cast<double>(e);
          std::vector<double> want = start;
          for (std::size_t i = 0; i < count; ++i) {
            const auto row = [&](const std::vector<double>& v) { return std::span(v).subspan(i * kStride, epochs); };
            if (cartesian) {
              partial_kernels::add_cartesian_terms(
                  PartialKernel::scalar, want,
                  {row(envelope), row(sines), row(cosines), row(fade), row(gain), row(cosine_gain)});
            } else {
              partial_kernels::add_gained_terms(PartialKernel::scalar, want, row(envelope), row(sines), row(fade),
                                                row(gain));
            }
          }
          for (const PartialKernel k : kernels()) {
            std::vector<double> got = start;
            add_morph_terms(k, got, rows, count, cartesian);
            ASSERT_EQ(bits(got), bits(want))
                << form << " " << static_cast<int>(k) << (cartesian ? " cartesian " : " polar ") << epochs
                << " epochs, " << count << " partials";
            std::vector<double> from_major = start;
            add_major_terms(k, from_major, terms, count, cartesian);
            ASSERT_EQ(bits(from_major), bits(want))
                << form << " " << static_cast<int>(k) << (cartesian ? " cartesian " : " polar ") << epochs
                << " epochs, " << count << " partials, epoch-major";
            std::vector<double> want_steady = start, got_steady = start;
            add_major_terms(PartialKernel::scalar, want_steady, spread_terms, count, cartesian);
            add_major_terms(k, got_steady, steady_terms, count, cartesian);
            ASSERT_EQ(bits(got_steady), bits(want_steady))
                << form << " " << static_cast<int>(k) << (cartesian ? " cartesian " : " polar ") << epochs
                << " epochs, " << count << " partials, steady";
          }
        }
      }
    }
  }
}

// A whole group's rows for live_sines: angles, gains and envelope factors
// per epoch-major lane, fades as each form of add_major_terms reads them.
struct LiveRows {
  std::vector<double> angle, envelope, gain, cosine_gain, fade;
  std::vector<double> steady;
};

LiveRows live_rows(std::uint32_t silent, Fades fades) {
  LiveRows r;
  for (std::size_t e = 0; e < 32; ++e) {
    for (std::size_t j = 0; j < kMaxGroup; ++j) {
      const double x = static_cast<double>(e * kMaxGroup + j);
      const bool quiet = (silent >> j & 1u) != 0;
      // Live lanes reach the sine's library path (past its bound, NaN);
      // quiet lanes' angles take both signs of zero and both quadrants.
      r.angle.push_back(!quiet && x == 17 ? 0x1p30 : !quiet && x == 42 ? kNaN : (e % 3 == 0 ? -0.7 : 2.9) * x);
      r.envelope.push_back(quiet ? (e % 5 == 1 ? -0.0 : 0.0) : 1.0 - 0.01 * x);
      r.gain.push_back(j % 4 == 1 ? -0.5 - 0.001 * x : 0.25 + 0.002 * x);
      r.cosine_gain.push_back(0.03 * static_cast<double>(e % 9) - 0.1);
      r.fade.push_back(fades == Fades::ones   ? 1.0
                       : fades == Fades::unit ? (e % 4 == 3 ? 0.0 : 1.0)
                       : x == 61              ? kNaN
                                              : 0.125 * static_cast<double>(e % 9));
    }
  }
  for (std::size_t j = 0; j < kMaxGroup; ++j)
    r.steady.push_back((silent >> j & 1u) != 0 ? 0.0 : 0.5 + 0.25 * static_cast<double>(j));
  return r;
}

// live_sines gives the sums that the sine of every angle and add_major_terms
// give, bit for bit, for every member, every form of fades, steady factors
// or rows, polar and cartesian, over runs of every length to 32, for sets
// of two, three, four and no live lanes: the live lanes' sines are the
// sine's bits (past its bound and NaN too) and the silent ones +0. It
// refuses, writing nothing, a silent lane whose factor is not 0 at one
// epoch, whose angle or gains are infinite or NaN at one (a cosine gain
// only when cartesian), sums with a -0, and fewer than four silent lanes.
TEST(SpectralKernels, EveryMemberTakesTheLiveLanesSinesAlone) {
  // Each case's change to a silent lane (6 but where it says) at one epoch
  // (none past the run; the factor's to the steady factor too), and
  // whether the kernel refuses it, polar and cartesian.
  struct Case {
    const char* name;
    std::uint32_t silent;
    void (*change)(LiveRows&);
    std::size_t epoch;
    bool steady_too, polar_refuses, cartesian_refuses;
    bool negative_zero_sum = false;
  };
  constexpr std::size_t kNone = 32;
  const Case cases[] = {
      {"two live", 0b11101110, nullptr, kNone, false, false, false},
      {"three live", 0b01011011, nullptr, kNone, false, false, false},
      {"four live", 0b11001100, nullptr, kNone, false, false, false},
      {"none live", 0xff, nullptr, kNone, false, false, false},
      {"three silent", 0b01000110, nullptr, kNone, false, false, false},
      {"a factor", 0b11101110,
       [](LiveRows& r) {
         r.envelope[9 * kMaxGroup + 6] = 0x1p-1074;
         r.steady[6] = 0x1p-1074;
       },
       9, true, true, true},
      {"a NaN factor", 0b11101110,
       [](LiveRows& r) {
         r.envelope[31 * kMaxGroup + 6] = kNaN;
         r.steady[6] = kNaN;
       },
       31, true, true, true},
      {"an infinite angle", 0b11101110, [](LiveRows& r) { r.angle[31 * kMaxGroup + 6] = -kInf; }, 31, false, true,
       true},
      {"a NaN angle", 0b11101110, [](LiveRows& r) { r.angle[3 * kMaxGroup + 6] = kNaN; }, 3, false, true, true},
      {"an infinite angle in the low half", 0b11101110, [](LiveRows& r) { r.angle[7 * kMaxGroup + 1] = kInf; }, 7,
       false, true, true},
      {"an infinite gain in the low half", 0b11101110, [](LiveRows& r) { r.gain[12 * kMaxGroup + 3] = -kInf; }, 12,
       false, true, true},
      {"an infinite gain", 0b11101110, [](LiveRows& r) { r.gain[3 * kMaxGroup + 6] = kInf; }, 3, false, true, true},
      {"a NaN gain", 0b11101110, [](LiveRows& r) { r.gain[5 * kMaxGroup + 6] = -kNaN; }, 5, false, true, true},
      {"an infinite cosine gain", 0b11101110, [](LiveRows& r) { r.cosine_gain[6] = kInf; }, 0, false, false, true},
      {"a -0 sum", 0b11101110, nullptr, 0, false, true, true, true},
  };
  const std::uint64_t marker = std::bit_cast<std::uint64_t>(7.0);
  std::size_t taken = 0;
  for (const Case& c : cases) {
    for (const Fades fades : {Fades::ones, Fades::unit, Fades::any}) {
      LiveRows r = live_rows(c.silent, fades);
      if (c.change != nullptr) c.change(r);
      for (const bool cartesian : {false, true}) {
        for (const bool steady : {false, true}) {
          for (std::size_t epochs = 0; epochs <= 32; ++epochs) {
            const std::size_t size = kMaxGroup * epochs;
            std::vector<double> start(epochs);
            for (std::size_t e = 0; e < epochs; ++e) start[e] = e % 4 == 0 ? 0.0 : 0.1 * static_cast<double>(e);
            // In a vector of four sums or past the last one.
            if (c.negative_zero_sum && epochs > 0) start[epochs % 2 == 0 ? 0 : epochs - 1] = -0.0;
            std::vector<double> sines(size), cosines(size);
            filter::elementary::sine_cosine_run(std::span(r.angle).first(size), sines, cosines);
            if (!cartesian) filter::elementary::sine_run(std::span(r.angle).first(size), sines);
            const MajorTerms all{r.envelope.data(),
                                 sines.data(),
                                 cosines.data(),
                                 r.fade.data(),
                                 r.gain.data(),
                                 r.cosine_gain.data(),
                                 steady ? r.steady.data() : nullptr,
                                 fades};
            std::vector<double> want = start;
            add_major_terms(PartialKernel::scalar, want, all, kMaxGroup, cartesian);
            for (const PartialKernel k : kernels()) {
              const std::string where = std::string(c.name) + " " + std::to_string(static_cast<int>(fades)) + " " +
                                        std::to_string(static_cast<int>(k)) + (cartesian ? " cartesian " : " polar ") +
                                        (steady ? "steady " : "") + std::to_string(epochs) + " epochs";
              std::vector<double> live(size + kMaxGroup, 7.0), live_cosines(size + kMaxGroup, 7.0);
              const bool took = live_sines(k, start,
                                           {r.angle.data(), r.envelope.data(), steady ? r.steady.data() : nullptr,
                                            r.gain.data(), r.cosine_gain.data(), live.data(), live_cosines.data()},
                                           c.silent, cartesian);
              const bool few = std::popcount(c.silent) < 4;
              const bool expected = !few && !((cartesian ? c.cartesian_refuses : c.polar_refuses) &&
                                              (epochs > c.epoch || (steady && c.steady_too && epochs > 0)));
              ASSERT_EQ(took, expected) << where;
              if (!took) {
                for (std::size_t at = 0; at < live.size(); ++at) {
                  ASSERT_EQ(std::bit_cast<std::uint64_t>(live[at]), marker) << where << ", nothing written at " << at;
                  ASSERT_EQ(std::bit_cast<std::uint64_t>(live_cosines[at]), marker) << where;
                }
                continue;
              }
              ++taken;
              for (std::size_t at = 0; at < size; ++at) {
                const bool quiet = (c.silent >> (at % kMaxGroup) & 1u) != 0;
                ASSERT_EQ(std::bit_cast<std::uint64_t>(live[at]), quiet ? 0u : std::bit_cast<std::uint64_t>(sines[at]))
                    << where << ", sine " << at;
                if (cartesian) {
                  ASSERT_EQ(std::bit_cast<std::uint64_t>(live_cosines[at]),
                            quiet ? 0u : std::bit_cast<std::uint64_t>(cosines[at]))
                      << where << ", cosine " << at;
                }
              }
              for (std::size_t at = size; at < live.size(); ++at) {
                ASSERT_EQ(std::bit_cast<std::uint64_t>(live[at]), marker) << where << ", past the rows at " << at;
              }
              MajorTerms live_terms = all;
              live_terms.sines = live.data();
              live_terms.cosines = live_cosines.data();
              std::vector<double> got = start;
              add_major_terms(k, got, live_terms, kMaxGroup, cartesian);
              ASSERT_EQ(bits(got), bits(want)) << where;
            }
          }
        }
      }
    }
  }
  EXPECT_GT(taken, 0u);
}

// Every member reads a bank's frames as frame_at reads them, for banks of
// 1, 2, 5 and 64 frames and runs of every length to 32 (four-epoch blocks
// and their tails) over inputs a few floats apart: inputs that take the
// morph past either end, onto frames and between them, infinite and NaN,
// and scans that reverse, narrow or break the position.
TEST(SpectralKernels, EveryMemberFindsTheFramesAsFrameAt) {
  constexpr std::size_t kStride = 3;
  constexpr float kInfF = std::numeric_limits<float>::infinity();
  constexpr float kNaNF = std::numeric_limits<float>::quiet_NaN();
  const float inputs[] = {0.0f,    -0.0f,  0.25f, 0.5f,  0.75f, 1.0f,     1.5f,  -0.5f, 0.1f,  0.3333333f, 0.999f,
                          kInfF,   -kInfF, kNaNF, 0.62f, 0.01f, 1.0e-30f, 0.49f, 0.51f, 0.2f,  0.8f,       0.875f,
                          0.0625f, 0.4f,   0.6f,  0.9f,  0.05f, 0.95f,    0.35f, 0.65f, 0.15f, 0.45f};
  std::vector<float> rows(32 * kStride, 9.0f);
  for (std::size_t e = 0; e < 32; ++e) rows[e * kStride] = inputs[e];
  struct Scan {
    double base, depth, first, last;
  };
  const Scan scans[] = {{0.0, 1.0, 0.0, 1.0},  {0.5, 0.5, 0.2, 0.9},  {0.0, 1.0, 1.0, 0.0},
                        {0.1, 2.0, -0.5, 1.5}, {0.0, 1.0, kInf, 0.0}, {0.0, 1.0, 0.0, kNaN}};
  for (const std::size_t count : {1u, 2u, 5u, 64u}) {
    SpectrumSpec spec{1, {}};
    for (std::size_t f = 0; f < count; ++f) spec.frames.push_back({{1.0f + static_cast<float>(f), 1.0f, 0.0f}});
    const PreparedSpectrum bank = PreparedSpectrum::make(spec);
    for (const Scan& s : scans) {
      for (std::size_t epochs = 0; epochs <= 32; ++epochs) {
        for (const PartialKernel k : kernels()) {
          std::vector<double> fraction(epochs, 7.0);
          std::vector<std::uint8_t> index(epochs, 99);
          frame_positions(k, rows.data(), kStride, {s.base, s.depth, s.first, s.last, count}, fraction, index);
          for (std::size_t e = 0; e < epochs; ++e) {
            const double morph = std::clamp(s.base + s.depth * static_cast<double>(inputs[e]), 0.0, 1.0);
            const PreparedSpectrum::FramePair pair = bank.frame_at(s.last * morph + s.first * (1.0 - morph));
            const std::string where = std::to_string(static_cast<int>(k)) + ", " + std::to_string(count) +
                                      " frames, epoch " + std::to_string(e) + " of " + std::to_string(epochs);
            ASSERT_LT(index[e], count) << where;
            EXPECT_EQ(bank.frames()[index[e]].data(), pair.first.data()) << where;
            EXPECT_EQ(std::bit_cast<std::uint64_t>(fraction[e]), std::bit_cast<std::uint64_t>(pair.fraction)) << where;
          }
        }
      }
    }
  }
}

// Stage lanes: curves that rise, fall and overshoot either end of the
// clamp, spans of both signs, amounts of 0 (both signs, one over a level
// past binary32's range, whose product with the amount would be NaN), 1,
// between and NaN, and a NaN coefficient.
StageLanes stage_lanes() {
  StageLanes l;
  const double c1[] = {0.999, 1.001, 0.98, 1.0, 0.95, kNaN, 0.9999, 1.05};
  const double c2[] = {0.001, -0.002, 0.03, 0.01, 0.0, 0.0, 1e-5, -0.06};
  const double accumulator[] = {0.0, 0.97, 0.5, 0.0, 1.2, 0.3, -0.1, 0.99};
  const double amount[] = {1.0, 0.5, 0.0, -0.0, kNaN, 0.25, 1.0, 0.75};
  for (std::size_t i = 0; i < kMaxGroup; ++i) {
    l.accumulator[i] = accumulator[i];
    l.compensation[i] = i % 2 == 0 ? 0.0 : 1e-18 * static_cast<double>(i);
    l.c1[i] = c1[i];
    l.c2[i] = c2[i];
    l.start[i] = 0.1 * static_cast<double>(i % 3);
    l.span[i] = i % 4 == 3 ? -0.6 : 0.8;
    l.amount[i] = amount[i];
    l.level[i] = 9.0;
  }
  l.start[2] = 1e300;
  return l;
}

// Every member steps the stages to the scalar member's bits, with every
// lane count over runs of every length, in rows and in the epoch-major
// layout, and writes nothing past the rows or the lanes.
TEST(SpectralKernels, EveryMemberStepsStagesToTheScalarBits) {
  constexpr std::size_t kStride = 35;
  for (std::size_t epochs = 1; epochs <= 32; ++epochs) {
    for (std::size_t lanes = 1; lanes <= kMaxGroup; ++lanes) {
      StageLanes want = stage_lanes();
      std::vector<double> want_rows(lanes * kStride, 7.0);
      step_stages(PartialKernel::scalar, want, lanes, epochs, want_rows.data(), kStride);
      for (const PartialKernel k : kernels()) {
        StageLanes got = stage_lanes();
        std::vector<double> rows(lanes * kStride, 7.0);
        step_stages(k, got, lanes, epochs, rows.data(), kStride);
        const std::string where = std::to_string(static_cast<int>(k)) + " " + std::to_string(epochs) + " epochs, " +
                                  std::to_string(lanes) + " lanes";
        ASSERT_EQ(bits(rows), bits(want_rows)) << where;
        StageLanes major_lanes = stage_lanes();
        std::vector<double> major(kMaxGroup * (epochs + 1), 7.0), want_major = major;
        step_stages_major(k, major_lanes, lanes, epochs, major.data());
        for (std::size_t i = 0; i < lanes; ++i) {
          for (std::size_t e = 0; e < epochs; ++e) want_major[e * kMaxGroup + i] = want_rows[i * kStride + e];
        }
        ASSERT_EQ(bits(major), bits(want_major)) << where << ", epoch-major";
        for (std::size_t i = 0; i < lanes; ++i) {
          for (const StageLanes* l : {&got, &major_lanes}) {
            ASSERT_EQ(std::bit_cast<std::uint64_t>(l->accumulator[i]),
                      std::bit_cast<std::uint64_t>(want.accumulator[i]))
                << where;
            ASSERT_EQ(std::bit_cast<std::uint64_t>(l->compensation[i]),
                      std::bit_cast<std::uint64_t>(want.compensation[i]))
                << where;
            ASSERT_EQ(std::bit_cast<std::uint64_t>(l->level[i]), std::bit_cast<std::uint64_t>(want.level[i])) << where;
          }
        }
      }
    }
  }
}

// Every member spreads the stage lanes' factors to the lanes named (in
// order, out of order, a whole group in its own order and reversed, or
// none) and the fixed factors to the rest, as the stage lanes' rows and
// the fixed values give them, over runs of every length; the lanes keep
// the stepped states, and nothing past the run's epochs is written.
TEST(SpectralKernels, EveryMemberSpreadsStagesAndFixedFactorsOverTheGroup) {
  const std::vector<std::vector<std::uint8_t>> maps = {{},
                                                       {3},
                                                       {0, 1, 2, 3},
                                                       {1, 4, 6},
                                                       {5, 2, 7, 0, 1},
                                                       {0, 1, 2, 3, 4, 5, 6, 7},
                                                       {7, 6, 5, 4, 3, 2, 1, 0},
                                                       {0, 1, 2, 3, 4, 5, 6}};
  const std::vector<double> fixed = {0.25, -0.0, 1.0, kNaN, 0.5, 0.125, 2.0, -3.0};
  for (const std::vector<std::uint8_t>& to : maps) {
    for (std::size_t epochs = 1; epochs <= 32; ++epochs) {
      StageLanes want_lanes = stage_lanes();
      std::vector<double> rows(kMaxGroup * epochs);
      if (!to.empty()) step_stages(PartialKernel::scalar, want_lanes, to.size(), epochs, rows.data(), epochs);
      std::vector<double> want(kMaxGroup * (epochs + 1), 7.0);
      for (std::size_t e = 0; e < epochs; ++e) {
        std::copy(fixed.begin(), fixed.end(), want.begin() + static_cast<std::ptrdiff_t>(e * kMaxGroup));
        for (std::size_t l = 0; l < to.size(); ++l) want[e * kMaxGroup + to[l]] = rows[l * epochs + e];
      }
      for (const PartialKernel k : kernels()) {
        StageLanes got_lanes = stage_lanes();
        std::vector<double> got(kMaxGroup * (epochs + 1), 7.0);
        spread_stages(k, got_lanes, to, epochs, fixed.data(), got.data());
        const std::string where = std::to_string(static_cast<int>(k)) + " " + std::to_string(epochs) + " epochs, " +
                                  std::to_string(to.size()) + " lanes";
        ASSERT_EQ(bits(got), bits(want)) << where;
        for (std::size_t l = 0; l < to.size(); ++l) {
          ASSERT_EQ(std::bit_cast<std::uint64_t>(got_lanes.accumulator[l]),
                    std::bit_cast<std::uint64_t>(want_lanes.accumulator[l]))
              << where;
          ASSERT_EQ(std::bit_cast<std::uint64_t>(got_lanes.compensation[l]),
                    std::bit_cast<std::uint64_t>(want_lanes.compensation[l]))
              << where;
          ASSERT_EQ(std::bit_cast<std::uint64_t>(got_lanes.level[l]), std::bit_cast<std::uint64_t>(want_lanes.level[l]))
              << where;
        }
      }
    }
  }
}

// The scalar member against one stage written out: the compensated steps,
// the clamp at the top, and the factor of a binary32 level.
TEST(SpectralKernels, ScalarStagesStepTheCompensatedRecurrence) {
  StageLanes l;
  l.c1[0] = 0.0;
  l.c2[0] = 0.25;
  l.accumulator[0] = 0.5;
  l.start[0] = 0.1;
  l.span[0] = 0.8;
  l.amount[0] = 0.5;
  std::vector<double> rows(3);
  step_stages(PartialKernel::scalar, l, 1, 3, rows.data(), 3);
  // t steps by c2: 0.75, 1.0, 1.25 (clamped to 1), levels 0.7, 0.9, 0.9.
  const auto factor = [](double level) { return 0.5 + 0.5 * static_cast<double>(static_cast<float>(level)); };
  EXPECT_EQ(rows[0], factor(0.75 * 0.8 + 0.1));
  EXPECT_EQ(rows[1], factor(0.9));
  EXPECT_EQ(rows[2], factor(0.9));
  EXPECT_EQ(l.accumulator[0], 1.25);
  EXPECT_EQ(l.level[0], 1.0 * 0.8 + 0.1);
}

}  // namespace
}  // namespace qz::synth::spectral_kernels
