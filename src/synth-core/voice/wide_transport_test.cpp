#include "synth-core/voice/wide_transport.hpp"

#include "synth-core/voice/wide_input.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <vector>

namespace qz::synth {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

InputTerm term(std::uint32_t signal, double scale = 1.0, double offset = 0.0, std::uint16_t delay = 0,
               std::uint64_t line = 0) {
  return {static_cast<float>(scale), static_cast<float>(offset), signal, delay, line, scale, offset};
}

// One port per case, reading the terms given (or its default when none).
struct GatherCase {
  const char* name;
  std::vector<double> signals;
  std::vector<InputTerm> terms;
  Unconnected unconnected = Unconnected::zero;
  double expected = 0.0;
};

TEST(WideGather, SumsAreClampedAndNonFiniteSumsAreZero) {
  const std::vector<GatherCase> cases = {
      {"two terms", {0.25, 3.0}, {term(0, 2.0, 0.5), term(1, -1.0)}, Unconnected::zero, 2.0 * 0.25 + 0.5 - 3.0},
      {"2e6 is held to 1e6", {2e6}, {term(0)}, Unconnected::zero, 1e6},
      {"-3e6 is held to -1e6", {1.5e6}, {term(0, -2.0)}, Unconnected::zero, -1e6},
      {"terms of 1e6 and 1e6", {1e6}, {term(0), term(0)}, Unconnected::zero, 1e6},
      {"infinity", {kInf}, {term(0)}, Unconnected::zero, 0.0},
      {"NaN", {kNaN}, {term(0, 1.0, 1.0)}, Unconnected::zero, 0.0},
      {"infinities cancelling", {kInf}, {term(0), term(0, -1.0)}, Unconnected::zero, 0.0},
      {"frequency default", {}, {}, Unconnected::note_frequency, 261.5},
      {"gate default", {}, {}, Unconnected::note_gate, 1.0},
      {"one", {}, {}, Unconnected::one, 1.0},
      {"zero", {}, {}, Unconnected::zero, 0.0},
  };
  for (const GatherCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<InputPort> ports = {{0, static_cast<std::uint32_t>(c.terms.size()), c.unconnected, 0, 0}};
    for (const bool native : {false, true}) {
      std::vector<double> out(1, -7.0);
      wide::gather_inputs(ports, c.terms, c.signals, {261.5, 1.0}, native, out);
      EXPECT_EQ(out[0], c.expected);
    }
    // The binary32 gatherers follow the same rules.
    std::vector<float> signals32(c.signals.begin(), c.signals.end());
    std::vector<float> out32(1, -7.0f);
    state::gather_inputs(ports, c.terms, signals32, {261.5f, 1.0f}, out32);
    EXPECT_EQ(out32[0], static_cast<float>(c.expected));
  }
}

TEST(WideGather, ARunGathersEachEpochAsTheSingleGathererDoes) {
  // One node with a port of every kind; epochs of signals that move
  // (signed zeros, a tie-breaking product, values past the clamp and not
  // finite among them).
  const std::size_t width = 4;
  const std::vector<InputTerm> terms = {term(0), term(1, 1.0 / 3.0, 0.1), term(2, -1.0), term(3, 3.0, -0.5),
                                        term(0, 0.0, 2.0)};
  const std::vector<InputPort> ports = {
      {0, 1, Unconnected::zero, 0, 0},           {1, 1, Unconnected::zero, 0, 0},      {0, 0, Unconnected::zero, 0, 0},
      {0, 0, Unconnected::note_frequency, 0, 0}, {0, 0, Unconnected::note_gate, 0, 0}, {0, 0, Unconnected::one, 0, 0},
      {0, 0, Unconnected::earlier_input, 1, 0},  {2, 3, Unconnected::zero, 0, 0},      {0, 5, Unconnected::zero, 0, 0}};
  const std::vector<double> signals = {-0.0, 0.1,    1e300, 0.2,   //
                                       0.3,  -0.0,   kNaN,  7e5,   //
                                       kInf, 1e-310, 0.7,   -2e6,  //
                                       2.5,  -kInf,  -0.0,  0.0,   //
                                       1e6,  0.6,    -0.3,  kNaN,  //
                                       -1.0, 3e-5,   5e5,   1e-300};
  // Six epochs: the fills' four-row passes and their tail.
  const std::vector<InputDefaults<double>> defaults = {{261.5, 1.0}, {262.0, 0.0}, {0.0, 1.0},
                                                       {-0.0, 1.0},  {kInf, 0.0},  {440.0, 1.0}};
  const std::size_t n = ports.size(), epochs = defaults.size();
  for (const bool native : {false, true}) {
    SCOPED_TRACE(native ? "native" : "legacy");
    std::vector<double> run(epochs * n, -7.0);
    wide::gather_run(ports, terms, signals, width, defaults, native, run);
    for (std::size_t e = 0; e < epochs; ++e) {
      std::vector<double> one(n, -7.0);
      wide::gather_inputs(ports, terms, std::span(signals).subspan(e * width, width), defaults[e], native, one);
      for (std::size_t p = 0; p < n; ++p) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(run[e * n + p]), std::bit_cast<std::uint64_t>(one[p]))
            << "epoch " << e << " port " << p;
      }
    }
  }
  // The binary32 lane likewise.
  const std::vector<float> signals32(signals.begin(), signals.end());
  std::vector<InputDefaults<float>> defaults32;
  for (const InputDefaults<double>& d : defaults) {
    defaults32.push_back({static_cast<float>(d.frequency), static_cast<float>(d.gate)});
  }
  std::vector<float> run32(epochs * n, -7.0f);
  state::gather_run(ports, terms, signals32, width, defaults32, run32);
  for (std::size_t e = 0; e < epochs; ++e) {
    std::vector<float> one(n, -7.0f);
    state::gather_inputs(ports, terms, std::span(signals32).subspan(e * width, width), defaults32[e], one);
    for (std::size_t p = 0; p < n; ++p) {
      EXPECT_EQ(std::bit_cast<std::uint32_t>(run32[e * n + p]), std::bit_cast<std::uint32_t>(one[p]))
          << "epoch " << e << " port " << p;
    }
  }
}

// A node's kept rows, run after run, hold in each run's epochs the rows the
// run gatherer gives: the constants written once, the note defaults per
// epoch, into every row, or kept from the run before, the cables (signed
// zeros, values past the clamp and not finite among them, runs of four and
// their tails, two ports reading adjacent signals) and the repeats of
// earlier ports, chained ones too. Runs of up to 32 epochs take the
// cables' eight- and four-epoch passes and their tails (summed cables of
// two, three and four terms as well); every member gives the same rows.
TEST(WideGather, KeptRunRowsHoldWhatTheRunGathererGives) {
  const std::size_t width = 3;
  const std::vector<InputTerm> terms = {term(0),
                                        term(1, 1.0 / 3.0, 0.1),
                                        term(2, -4e5),
                                        term(0, 2.0),
                                        term(1, -1.0, 0.5),
                                        term(0, 3.0, -0.0),
                                        term(1, -3.0, 0.75),
                                        term(2, 5e5)};
  const std::vector<InputPort> ports = {
      {0, 1, Unconnected::zero, 0, 0},           {0, 0, Unconnected::one, 0, 0},
      {0, 0, Unconnected::note_frequency, 0, 0}, {0, 0, Unconnected::note_gate, 0, 0},
      {1, 1, Unconnected::zero, 0, 0},           {0, 0, Unconnected::earlier_input, 0, 0},
      {0, 0, Unconnected::earlier_input, 1, 0},  {0, 0, Unconnected::earlier_input, 2, 0},
      {0, 0, Unconnected::earlier_input, 5, 0},  {0, 0, Unconnected::earlier_input, 10, 0},
      {2, 1, Unconnected::zero, 0, 0},           {3, 2, Unconnected::one, 0, 0},
      {0, 0, Unconnected::zero, 0, 0},           {0, 0, Unconnected::earlier_input, 9, 0},
      {0, 0, Unconnected::earlier_input, 3, 0},  {5, 1, Unconnected::zero, 0, 0},
      {6, 1, Unconnected::zero, 0, 0},           {7, 1, Unconnected::zero, 0, 0},
      {5, 3, Unconnected::zero, 0, 0},           {1, 4, Unconnected::zero, 0, 0}};
  const float specials[] = {-0.0f,
                            0.0f,
                            0.25f,
                            -3.0f,
                            7.5f,
                            std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(),
                            2e6f,
                            -1e-40f,
                            1.0f,
                            -2.5f};
  constexpr std::size_t kRows = 32;
  const std::size_t n = ports.size();
  using state::NoteRows;
  struct Run {
    std::size_t epochs;
    bool uniform;  // every epoch's defaults the first one's
    InputDefaults<float> first;
    state::KeptRun notes;
  };
  const Run runs[] = {
      {6, false, {261.5f, 1.0f}, {NoteRows::per_epoch, NoteRows::per_epoch}},
      {4, true, {440.0f, 1.0f}, {NoteRows::uniform, NoteRows::uniform}},
      {7, true, {440.0f, 1.0f}, {NoteRows::kept, NoteRows::kept}},
      {5, true, {440.0f, 0.0f}, {NoteRows::kept, NoteRows::uniform}},
      {8, true, {-0.0f, 0.0f}, {NoteRows::uniform, NoteRows::kept}},
      {3, false, {110.0f, 0.0f}, {NoteRows::per_epoch, NoteRows::per_epoch}},
      {32, false, {55.0f, 1.0f}, {NoteRows::per_epoch, NoteRows::per_epoch}},
      {17, true, {55.0f, 1.0f}, {NoteRows::uniform, NoteRows::uniform}},
      {12, true, {55.0f, 1.0f}, {NoteRows::kept, NoteRows::kept}},
      {9, false, {330.0f, 0.0f}, {NoteRows::per_epoch, NoteRows::per_epoch}},
      {31, true, {330.0f, 0.0f}, {NoteRows::uniform, NoteRows::uniform}},
  };
  for (const wide::GatherKernel kernel : {wide::GatherKernel::baseline, wide::GatherKernel::fma}) {
    if (kernel == wide::GatherKernel::fma && wide::best_gather_kernel() != kernel) continue;
    SCOPED_TRACE(kernel == wide::GatherKernel::fma ? "fma" : "baseline");
    std::vector<float> kept(kRows * n, -7.0f);
    state::fill_constant_rows(ports, kept);
    std::size_t k = 0;
    for (const Run& r : runs) {
      SCOPED_TRACE(r.epochs);
      std::vector<float> signals(r.epochs * width);
      for (float& x : signals) x = specials[k++ % std::size(specials)];
      std::vector<InputDefaults<float>> defaults(r.epochs, r.first);
      for (std::size_t e = 1; e < r.epochs && !r.uniform; ++e) {
        defaults[e] = {r.first.frequency * static_cast<float>(e + 1), static_cast<float>(e % 2)};
      }
      state::gather_kept_run(kernel, ports, terms, signals, width, defaults, r.notes, kept);
      std::vector<float> run(r.epochs * n, -7.0f);
      state::gather_run(ports, terms, signals, width, defaults, run);
      for (std::size_t i = 0; i < run.size(); ++i) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(kept[i]), std::bit_cast<std::uint32_t>(run[i]))
            << "epoch " << i / n << " port " << i % n;
      }
    }
  }
}

// A port of one cable without an offset takes the native law's value: the
// term's exact product and its zero offset summed as a double-double, then
// rounded once and clamped. Signed zeros, subnormal and overflowing
// products and values that are not finite among them.
TEST(WideGather, OneCableWithoutAnOffsetTakesTheDoubleDoubleSumsValue) {
  const double values[] = {0.0,    -0.0,  1.0,    -1.0, 0.1,   1.0 / 3.0, 7e5, -2e6, 1e-310, -5e-324,
                           1e-160, 1e300, -1e300, kInf, -kInf, kNaN,      0.7, 3e-5, 2.5,    0x1.fffffffffffffp0};
  const double scales[] = {1.0, -1.0, 0.0, -0.0, 0.1, 1.0 / 3.0, 3.0, 1e-160, 1e300, -7e-5, 0x1.0000000000001p0};
  for (const double scale : scales) {
    for (const double offset : {0.0, -0.0}) {
      const std::vector<InputTerm> terms = {term(0, scale, offset)};
      const std::vector<InputPort> ports = {{0, 1, Unconnected::zero, 0, 0}};
      std::vector<double> signals(std::begin(values), std::end(values));
      std::vector<double> run(signals.size(), -7.0);
      const std::vector<InputDefaults<double>> defaults(signals.size());
      wide::gather_run(ports, terms, signals, 1, defaults, true, run);
      for (std::size_t i = 0; i < signals.size(); ++i) {
        CompensatedSum sum = WideInput::product(signals[i], scale);
        sum.add_value(offset);
        const double total = sum.sum + sum.compensation;
        const double expected = std::isfinite(total) ? std::clamp(total, -1000000.0, 1000000.0) : 0.0;
        std::vector<double> one(1, -7.0);
        wide::gather_inputs(ports, terms, std::span(signals).subspan(i, 1), {}, true, one);
        SCOPED_TRACE(testing::Message() << signals[i] << " x " << scale << " + " << offset);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(one[0]), std::bit_cast<std::uint64_t>(expected));
        EXPECT_EQ(std::bit_cast<std::uint64_t>(run[i]), std::bit_cast<std::uint64_t>(expected));
      }
    }
  }
}

// The native law's value spelled out: each term's exact product, the
// first one as the sum and later ones added as a pair, each offset added
// after its product, the pair rounded once and clamped.
double native_reference(std::span<const InputTerm> terms, std::span<const double> signals) {
  CompensatedSum sum;
  for (std::size_t t = 0; t < terms.size(); ++t) {
    const CompensatedSum product = WideInput::product(signals[terms[t].signal], terms[t].scale64);
    if (t == 0) {
      sum = product;
    } else {
      sum.add_value(product.sum);
      if (product.compensation != 0) sum.add_value(product.compensation);
    }
    sum.add_value(terms[t].offset64);
  }
  const double total = sum.sum + sum.compensation;
  return std::isfinite(total) ? std::clamp(total, -1000000.0, 1000000.0) : 0.0;
}

// Every member of every binary64 gatherer against the spelled-out sum, bit
// for bit, over ports of two to four cables: every pairing of the edge
// values, scales and offsets below (signed zeros, subnormals, cancelling
// and inexact products, products either side of 2^-960 and past the
// largest double, values that are not finite), then longer ports drawn
// from them and from values of scattered magnitudes.
TEST(WideGather, EveryMemberGivesTheNativeDoubleDoubleSumsBits) {
  // Times 0x1p-479 and 0x1p-480 this one's product falls either side of
  // 2^-960; kOdd times kTie rounds to an odd significand near 2^-1000
  // whose error, rounded to the subnormal grid, is half an ulp of it.
  constexpr double kSmall = 0x1.5555555555555p-481;
  constexpr double kOdd = 0x1.0000002000001p+0, kTie = 0x1.0000003fffffcp-1000;
  const double values[] = {
      kSmall,  kOdd,   0.0,   -0.0, 1.0,  -1.0, 0.1,     1.0 / 3.0,           -2.0 / 3.0,           1e-310,
      -5e-324, 1e-160, 1e300, kInf, kNaN, 7e5,  0x1p-60, 0x1.0000000000001p0, -0x1.fffffffffffffp-1};
  const double scales[] = {1.0,      -1.0,     0.0, -0.0, 0.1, -1.0 / 3.0, 1e-160, 1e300, 0x1.0000000000001p0,
                           0x1p-479, 0x1p-480, kTie};
  const double offsets[] = {0.0, -0.0, 0.5, -1e-17, 1e-300, -0.1};
  const std::vector<double> signals(std::begin(values), std::end(values));
  const std::uint32_t count = static_cast<std::uint32_t>(signals.size());
  const std::vector<double> ring(1, 0.0);
  const HistoryView<double> history{ring, 0, 0, false, 0};
  const wide::GatherKernel kernels[] = {wide::GatherKernel::baseline, wide::GatherKernel::fma};
  std::size_t mismatches = 0;
  const auto check = [&](const std::vector<InputTerm>& terms, std::span<const double> from) {
    const std::vector<InputPort> ports = {{0, static_cast<std::uint32_t>(terms.size()), Unconnected::zero, 0, 0}};
    const std::uint64_t expected = std::bit_cast<std::uint64_t>(native_reference(terms, from));
    for (const wide::GatherKernel kernel : kernels) {
      if (kernel == wide::GatherKernel::fma && wide::best_gather_kernel() != kernel) continue;
      double one = -7.0, timed = -7.0, run = -7.0;
      const InputDefaults<double> defaults{};
      wide::gather_inputs(kernel, ports, terms, from, defaults, true, std::span(&one, 1));
      wide::gather_timed_inputs(kernel, ports, terms, from, defaults, true, history, std::span(&timed, 1));
      wide::gather_run(kernel, ports, terms, from, from.size(), std::span(&defaults, 1), true, std::span(&run, 1));
      for (const double got : {one, timed, run}) {
        if (std::bit_cast<std::uint64_t>(got) != expected && ++mismatches <= 5) {
          ADD_FAILURE() << "member " << static_cast<int>(kernel) << " gives " << got << ", the sum "
                        << std::bit_cast<double>(expected) << ", over " << terms.size() << " terms, first "
                        << from[terms[0].signal] << " x " << terms[0].scale64 << " + " << terms[0].offset64;
        }
      }
    }
  };
  for (std::uint32_t a = 0; a < count; ++a) {
    for (std::uint32_t b = 0; b < count; ++b) {
      for (const double sa : scales) {
        for (const double sb : scales) {
          for (const double oa : offsets) {
            for (const double ob : offsets) check({term(a, sa, oa), term(b, sb, ob)}, signals);
          }
        }
      }
    }
  }
  std::mt19937_64 random(29);
  std::vector<double> scattered(8);
  for (int draw = 0; draw < 100000; ++draw) {
    const bool edges = draw % 2 == 0;
    for (double& v : scattered) {
      const double mantissa = std::uniform_real_distribution<double>(-1.0, 1.0)(random);
      v = std::ldexp(mantissa, static_cast<int>(random() % 80) - 40);
    }
    const std::span<const double> from = edges ? std::span<const double>(signals) : std::span<const double>(scattered);
    std::vector<InputTerm> terms(2 + random() % 3);
    for (InputTerm& t : terms) {
      const double scale = edges ? scales[random() % std::size(scales)] : scattered[random() % scattered.size()];
      const double offset = random() % 2 == 0 ? offsets[random() % std::size(offsets)] : scattered[random() % 8];
      t = term(static_cast<std::uint32_t>(random() % from.size()), scale, offset);
    }
    check(terms, from);
  }
  EXPECT_EQ(mismatches, 0u);
}

TEST(WideGather, AnEarlierInputDefaultTakesThatInputsGatheredValue) {
  const std::vector<double> signals = {0.75};
  const std::vector<InputTerm> terms = {term(0, 4.0)};
  const std::vector<InputPort> ports = {
      {0, 1, Unconnected::zero, 0, 0}, {1, 0, Unconnected::one, 0, 0}, {1, 0, Unconnected::earlier_input, 0, 0}};
  std::vector<double> out(3, -7.0);
  wide::gather_inputs(ports, terms, signals, {440.0, 0.0}, true, out);
  EXPECT_EQ(out, (std::vector<double>{3.0, 1.0, 3.0}));
}

TEST(WideGather, TheNativeLawKeepsBinary64MappingsAndTheLegacyLawRoundsThem) {
  const std::vector<double> signals = {3.0, 1.0};
  const std::vector<InputTerm> terms = {term(0, 0.1), term(1, 0.0, 0.7)};
  const std::vector<InputPort> ports = {{0, 2, Unconnected::zero, 0, 0}};
  std::vector<double> out(1);
  wide::gather_inputs(ports, terms, signals, {}, true, out);
  EXPECT_EQ(out[0], 1.0);  // 0.1 x 3 + 0.7 summed exactly, then rounded once
  wide::gather_inputs(ports, terms, signals, {}, false, out);
  EXPECT_EQ(out[0], (-0.0 + static_cast<double>(0.1f) * 3.0 + 0.0) + (0.0 * 1.0 + static_cast<double>(0.7f)));
}

// A ring of length 4: line 0 at slots 0..3 holds what its source was in
// the last four epochs, the note-gate line at slots 4..7.
TEST(WideGather, DelayedTermsAndTheDelayedGateReadTheirEpochsBack) {
  std::vector<double> ring = {10.0, 11.0, 12.0, 13.0, 0.0, 1.0, 1.0, 0.0};
  const std::vector<double> signals = {99.0};
  const std::vector<InputTerm> terms = {term(0, 1.0, 0.0, 3, 0), term(0, 1.0, 0.0, 0, 0)};
  const std::vector<InputPort> ports = {{0, 1, Unconnected::zero, 0, 0},
                                        {1, 1, Unconnected::zero, 0, 0},
                                        {2, 0, Unconnected::note_gate, 0, 2},
                                        {2, 0, Unconnected::note_gate, 0, 0}};
  for (std::uint64_t pos = 0; pos < 4; ++pos) {
    SCOPED_TRACE(pos);
    const HistoryView<double> history{ring, pos, 3, true, 4};
    std::vector<double> out(4);
    wide::gather_timed_inputs(ports, terms, signals, {440.0, 0.5}, true, history, out);
    EXPECT_EQ(out[0], ring[(pos - 3) & 3]);  // three epochs back
    EXPECT_EQ(out[1], 99.0);                 // delay 0: the live signal
    EXPECT_EQ(out[2], ring[4 + ((pos - 2) & 3)]);
    EXPECT_EQ(out[3], 0.5);  // no delay of its own: the live gate

    const std::vector<float> ring32(ring.begin(), ring.end());
    const std::vector<float> signals32 = {99.0f};
    std::vector<float> out32(4);
    TimingState::gather_inputs(ports, terms, signals32, {440.0f, 0.5f}, {ring32, pos, 3, true, 4}, out32);
    EXPECT_EQ(out32, (std::vector<float>{static_cast<float>(out[0]), 99.0f, static_cast<float>(out[2]), 0.5f}));
  }
}

}  // namespace
}  // namespace qz::synth
