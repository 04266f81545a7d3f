/*
 * Pins down the numeric rules of node shapes, grain slot layouts, wavefolder settings and
 * parameter tallies. Most cases are tables of inputs with expected results worked out by hand, run
 * through the real function in a loop. The tally test instead builds a small patch and compares
 * whole counter records, so a stray addition to an unrelated counter fails too. Parameter and port
 * numbers come from the node catalogue at run time, which leaves the tests valid when a kind gains
 * a port.
 */
#include "synth-core/patch/shape.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "synth-core/patch/node_kind.hpp"
#include "synth-core/patch/patch.hpp"
#include "synth-core/patch/wavefolder.hpp"

namespace qz::synth {
namespace {

// Folds success and failure into one string so that a table row can state either outcome; the
// error text keeps its full prefix.
std::string shape(const NodeKind& kind) {
  auto v = NodeKind::validate_shape(kind);
  return v ? "ok" : message(v.error());
}

// Rows sit on or just past the limits, where an off-by-one shows: 16 oscillators pass while 0 and
// 17 fail. Kinds that share a limit also share its message, so spectral_morph expects the additive
// text.
TEST(NodeShape, CountsAndCombMinimum) {
  const std::string_view prefix = "invalid modular patch: ";
  const struct {
    NodeKind kind;
    std::string_view expected;
  } cases[] = {
      {NodeKind::unison(Waveform::saw, 16), "ok"},
      {NodeKind::unison(Waveform::saw, 0), "unison source requires 1..=16 oscillators"},
      {NodeKind::unison(Waveform::saw, 17), "unison source requires 1..=16 oscillators"},
      {NodeKind::additive(64), "ok"},
      {NodeKind::additive(65), "additive source requires 1..=64 partials"},
      {NodeKind::spectral_morph(65, {}, SpectralInterpolation::polar), "additive source requires 1..=64 partials"},
      {NodeKind::colored_noise(33), "colored noise requires 1..=32 spectrum sections"},
      {NodeKind::physical_noise(0), "colored noise requires 1..=32 spectrum sections"},
      {NodeKind::sample_hold_bank(33), "sample/hold bank requires 1..=32 channels"},
      {NodeKind::trigger_delay(0), "trigger delay requires 1..=32 channels"},
      {NodeKind::sequential_switch(17), "sequential switch requires 1..=16 channels"},
      {NodeKind::sequential_switch(16), "ok"},
      {NodeKind::control_sequencer(33), "control sequencer requires 1..=32 steps"},
      {NodeKind::function_generator(65, FunctionGeneratorMode::gated), "function generator requires 1..=64 segments"},
      {NodeKind::granular({}, 64), "ok"},
      {NodeKind::granular({}, 65), "granular source requires 1..=64 grains"},
      {NodeKind::comb_resonator(19, CombMode::feedback),
       "comb construction: comb construction minimum must be in 20..=1000 Hz"},
      {NodeKind::comb_resonator(1001, CombMode::feedback),
       "comb construction: comb construction minimum must be in 20..=1000 Hz"},
      {NodeKind::comb_resonator(20, CombMode::feedback), "ok"},
      {NodeKind::comb_resonator(1000, CombMode::decay_negative), "ok"},
      {NodeKind::oscillator(Waveform::sine), "ok"},
  };
  // The table leaves out the common error prefix, so it is put back here for the failing rows.
  for (const auto& c : cases) {
    EXPECT_EQ(shape(c.kind), c.expected == "ok" ? std::string("ok") : std::string(prefix) + std::string(c.expected))
        << c.kind.word() << " " << int(c.kind.count);
  }
  // Every kind's catalogue passes the port-list check at an admitted size.
  for (std::size_t code = 0; code < kNodeKinds; ++code) {
    NodeKind kind{static_cast<NodeKindCode>(code)};
    // One is the smallest count the counted kinds admit and 20 Hz the lowest comb minimum. Setting
    // both for each code lets a single loop reach the port-list check whatever the kind; kinds
    // without a count limit ignore the count.
    kind.count = 1;
    kind.minimum_frequency_hz = 20;
    EXPECT_EQ(shape(kind), "ok") << kind.word();
  }
}

TEST(GrainSlotLayout, Arithmetic) {
  const struct {
    std::uint64_t grains;
    // Values follow the member order of GrainSlotLayout, in which ring_mask comes before
    // ring_capacity.
    GrainSlotLayout expected;
  } cases[] = {
      {1, {1, 152, 0, 0, 0, 0, 0, 0}},
      {3, {3, 456, 0, 0, 0, 0, 0, 0}},
      {4, {4, 608, 4, 128, 632, 10112, 511, 512}},
      {5, {5, 760, 5, 160, 1270, 20320, 1023, 1024}},
      {64, {64, 9728, 64, 2048, 10112, 161792, 8191, 8192}},
  };
  // The rows 3 and 4 straddle the point where ordered storage begins. Five grains show the
  // rounding: 64 * 5 = 320 rises to 512, the block is 20480 bytes, and 20320 remain after the 160
  // ordered bytes, giving 1270 units and a ring of 1024.
  for (const auto& c : cases) EXPECT_EQ(GrainSlotLayout::for_grains(c.grains).value(), c.expected) << c.grains;
  EXPECT_EQ(GrainSlotLayout::for_grains(0).error(), dsp::StorageLayoutError::InvalidShape);
  EXPECT_EQ(GrainSlotLayout::for_grains(65).error(), dsp::StorageLayoutError::InvalidShape);
}

// An infinity counts as non-finite and takes the default, not the nearer bound: in the first row
// -inf becomes 0 although the second field's low bound is -8, while the finite 40 is cut to 32.
TEST(WavefolderSettings, ClampTakesDefaultsForNonFiniteValues) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    WavefolderSettings in;
    WavefolderSettings out;
  } cases[] = {
      {{40, -inf, 0, 1.5f, -5, 5}, {32, 0, 0.01f, 1, -4, 4}},
      {{-1, 9, 0.01f, -0.5f, 5, -5}, {0, 8, 0.01f, 0, 4, -4}},
      {{inf, nan, nan, nan, inf, -inf}, {2, 0, 1, 1, 1, 0}},
      {{nan, 1, 4.5f, 0.25f, 0.5f, 0.5f}, {2, 1, 4, 0.25f, 0.5f, 0.5f}},
  };
  for (const auto& c : cases) EXPECT_EQ(WavefolderSettings::clamp(c.in), c.out);
  // -0.0 stays -0.0 wherever 0 is inside the range.
  const WavefolderSettings zeros = WavefolderSettings::clamp({-0.0f, -0.0f, 1, -0.0f, -0.0f, -0.0f});
  // The third field is left out because its range starts at 0.01 and cannot hold a zero. Comparing
  // with 0.0f accepts either sign, so signbit has to check the sign separately.
  for (float v : {zeros.drive, zeros.bias, zeros.mix, zeros.gain, zeros.offset}) {
    EXPECT_EQ(v, 0.0f);
    EXPECT_TRUE(std::signbit(v));
  }
}

}  // namespace
}  // namespace qz::synth

namespace qz::synth {
namespace {

// Recomputes the port total independently of the tally code, for use in the expected values below.
std::uint64_t ports(const NodeKind& kind) { return kind.inputs().size() + kind.outputs().size(); }

TEST(ProgramSizeTally, NodeAndPatchParameterCounts) {
  const auto node = [](NodeId id, NodeKind kind) {
    NodeSpec n;
    n.id = id;
    n.kind = kind;
    return n;
  };
  // Each of the first two nodes switches on one of the two numerics settings, and each has the
  // kind that earns that setting's extra words. The plain node leaves both at their defaults and
  // so should add parameters but no value words.
  NodeSpec function = node(0, NodeKind::function_generator(3, FunctionGeneratorMode::gated));
  function.function_numerics = Numerics::binary64;
  NodeSpec ladder = node(1, NodeKind::ladder_filter(FilterSlope::lowpass));
  ladder.filter_numerics = Numerics::binary64;
  const NodeSpec plain = node(2, NodeKind::oscillator(Waveform::saw));
  const std::uint64_t pf = function.kind.parameters().size();
  const std::uint64_t pl = ladder.kind.parameters().size();
  const std::uint64_t po = plain.kind.parameters().size();
  // A nonzero product means that none of the three counts is zero; otherwise a dropped parameter
  // term could go unnoticed.
  ASSERT_GT(pf * pl * po, 0u);

  ProgramSizeTally tally;
  function.tally_parameters(tally);
  ladder.tally_parameters(tally);
  plain.tally_parameters(tally);
  // All three calls add to the same record, so this also shows that a tally accumulates rather
  // than overwrites.
  EXPECT_EQ(tally.counters[ProgramSizeTally::kParameters], pf + pl + po);
  EXPECT_EQ(tally.counters[ProgramSizeTally::kValueWords],
            pf + ports(function.kind) + 145 * 3 + pl + ports(ladder.kind) + 584);

  Patch patch;
  patch.nodes = {function, ladder, plain};
  // Default cables are enough, since the patch tally reads their number and not their ends.
  patch.cables = {Cable{}, Cable{}};
  const ParameterModulation to_drive{{0, 0}, {1, {ParameterCode::drive}}, {}, {}};
  const ParameterModulation to_cutoff{{0, 0}, {1, {ParameterCode::cutoff}}, {}, {}};
  patch.modulations = {to_drive, to_cutoff, to_drive};  // two distinct targets
  patch.macros = {MacroSpec{0, "a", {}, {MacroRoute{}, MacroRoute{}}}, MacroSpec{1, "b", {}, {MacroRoute{}}}};

  // Every precision legacy and polyphonic: the routes and 4 words per
  // distinct target.
  ProgramSizeTally legacy;
  patch.tally_parameters(legacy);
  ProgramSizeTally expected;
  expected.counters[ProgramSizeTally::kRoutes] = 3;
  expected.counters[ProgramSizeTally::kValueWords] = 4 * 2;
  // kParameters stays 0 here although the nodes have parameters: the patch tally leaves that
  // counter to NodeSpec::tally_parameters.
  EXPECT_EQ(legacy, expected);

  patch.signal_precision = Precision::binary64;
  patch.parameter_precision = Precision::binary64;
  patch.target_precision = Precision::binary64;
  patch.mapping_precision = Precision::binary64;
  patch.play_mode.monophonic = MonoConfig{};
  ProgramSizeTally wide;
  patch.tally_parameters(wide);
  const std::uint64_t all_ports = ports(function.kind) + ports(ladder.kind) + ports(plain.kind);
  const std::uint64_t all_parameters = pf + pl + po;
  // In order: signal, parameter and target precision, then mapping with 2 cables, 3 modulations, 3
  // macro routes and 2 targets (15 + 6 + 2 = 23), then 3 + 2 for modulated parameters, and the
  // constant 8. The expected route count of 3 carries over from the legacy case.
  expected.counters[ProgramSizeTally::kValueWords] =
      (1 + all_ports) + all_parameters + all_parameters + (3 * (2 + 3) + 2 * 3 + 2) + (3 + 2) + 4 * 2;
  expected.counters[ProgramSizeTally::kMonophonicStates] = 1;
  EXPECT_EQ(wide, expected);
}

// Each bound's limit against the plain rule (not finite: the default;
// below: the low bound; above: the high one), bit for bit, at the bounds
// and their neighbours, the signed zeros, the extremes and NaN.
TEST(WavefolderSettings, LimitGivesThePlainRulesBits) {
  // The reference tests for finiteness first, so infinities reach the fallback before either bound
  // is compared. A -0.0 against a low bound of 0 is not less than it and passes through with its
  // sign.
  const auto plain = [](float x, float low, float high, float fallback) {
    if (!std::isfinite(x)) return fallback;
    if (x < low) return low;
    if (x > high) return high;
    return x;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float low, high, fallback;
  } ranges[] = {{0.0f, 32.0f, 2.0f}, {-8.0f, 8.0f, 0.0f}, {0.01f, 4.0f, 1.0f},
                {0.0f, 1.0f, 1.0f},  {-4.0f, 4.0f, 1.0f}, {-4.0f, 4.0f, 0.0f}};
  for (const auto& r : ranges) {
    std::vector<float> xs = {0.0f,
                             -0.0f,
                             inf,
                             -inf,
                             std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::max(),
                             -std::numeric_limits<float>::max(),
                             std::numeric_limits<float>::denorm_min(),
                             0.5f,
                             -0.5f};
    for (const float b : {r.low, r.high}) {
      // The neighbours on both sides of a bound catch a comparison that is off by one
      // representable value.
      xs.insert(xs.end(), {b, -b, std::nextafter(b, inf), std::nextafter(b, -inf)});
    }
    for (const float x : xs) {
      // Comparing bits tells -0.0 from 0.0, which float equality would not.
      EXPECT_EQ(std::bit_cast<std::uint32_t>(wavefolder_detail::limit(x, r.low, r.high, r.fallback)),
                std::bit_cast<std::uint32_t>(plain(x, r.low, r.high, r.fallback)))
          << x << " in [" << r.low << ", " << r.high << "]";
    }
  }
}
}  // namespace
}  // namespace qz::synth
