// The studio kinds inside a graph: each compiles, reports the latency of the
// plan, lines up with a dry branch, runs without allocating and matches its
// frame path block by block.
#include "fx-core/graph/studio/studio.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/testing/allocation_counter.hpp"
#include "fx-core/graph/latency/plan.hpp"
#include "fx-core/graph/runtime/kinds/kind.hpp"
#include "fx-core/graph/runtime/runtime.hpp"

namespace qz::fx {
namespace {

using base::testing::AllocationScope;
using Params = std::map<ParameterName, double>;

// A studio kind this build runs, its latency by the plan's rules, and
// values that make it pass its input unchanged (delayed by its latency),
// where it has such values.
struct StudioCase {
  EffectKind kind;
  // In frames at 48000 Hz, the rate the tests compile their graphs for.
  std::uint64_t latency;
  Params transparent;
  // False leaves the case out of the dry branch test, which needs an output equal to the delayed
  // input.
  bool exact = true;
};

std::vector<StudioCase> cases() {
  // The expander has one entry per lookahead mode because its latency depends on the mode: 96, 240
  // and 480 frames are 2, 5 and 10 ms at 48 kHz. Where mix is set to 0, only the node's delay is
  // left to observe.
  return {
      {EffectKind::plain(EffectKindCode::transient_shaper), 0, {{ParameterName::mix, 0.0}}},
      {EffectKind::expander(LookaheadMode::off), 0, {{ParameterName::mix, 0.0}}},
      {EffectKind::expander(LookaheadMode::short_), 96, {{ParameterName::mix, 0.0}}},
      {EffectKind::expander(LookaheadMode::medium), 240, {{ParameterName::mix, 0.0}}},
      {EffectKind::expander(LookaheadMode::long_), 480, {{ParameterName::mix, 0.0}}},
      {EffectKind::plain(EffectKindCode::saturation), 42, {{ParameterName::mix, 0.0}}},
      {EffectKind::plain(EffectKindCode::envelope_filter), 0, {{ParameterName::mix, 0.0}}},
      {EffectKind::plain(EffectKindCode::de_esser), 0, {{ParameterName::mix, 0.0}}},
      // A static bell of 0 dB with no dynamic range passes the input.
      {EffectKind::plain(EffectKindCode::dynamic_equalizer), 0, {{ParameterName::range_db, 0.0}}},
      // Its bands sum to an all-pass of the input, never the input itself.
      {EffectKind::plain(EffectKindCode::multiband_compressor), 0, {}, false},
      {EffectKind::plain(EffectKindCode::harmonic_drive), 42, {}, false},
      {EffectKind::plain(EffectKindCode::stereo_delay), 0, {}, false},
      {EffectKind::plain(EffectKindCode::pattern_delay), 0, {}, false},
      {EffectKind::plain(EffectKindCode::room_reverb), 0, {}, false},
      {EffectKind::plain(EffectKindCode::acoustic_room), 0, {}, false},
      {EffectKind::plain(EffectKindCode::stereo_tremolo), 0, {}, false},
      {EffectKind::plain(EffectKindCode::auto_pan), 0, {}, false},
      {EffectKind::plain(EffectKindCode::flanger), 0, {}, false},
      {EffectKind::plain(EffectKindCode::stereo_chorus), 0, {}, false},
      {EffectKind::plain(EffectKindCode::resonance_suppressor), 0, {}, false},
      {EffectKind::plain(EffectKindCode::octave_synth), 0, {}, false},
      {EffectKind::plain(EffectKindCode::stereo_detune), 0, {}, false},
      {EffectKind::plain(EffectKindCode::harmonic_tremolo), 0, {}, false},
      {EffectKind::plain(EffectKindCode::true_peak_limiter), 384, {}, false},
      {EffectKind::plain(EffectKindCode::rotary_speaker), 0, {}, false},
      {EffectKind::plain(EffectKindCode::stereo_phaser), 0, {}, false},
  };
}

// Takes the inputs before the parameters, the reverse of the order in EffectNodeSpec, since more
// of the tests' nodes have inputs than have parameters.
EffectNodeSpec node(std::uint32_t id, EffectKind kind, std::vector<EffectConnection> inputs = {},
                    Params parameters = {}) {
  return EffectNodeSpec{id, kind, std::move(parameters), std::move(inputs)};
}

// input -> kind -> output.
EffectDocument single(const EffectKind& kind, Params parameters = {}) {
  // The kind under test gets id 1, and the tests read it back as nodes()[1], so a node placed
  // before it here would break them.
  return {18, {node(0, EffectKind::plain(EffectKindCode::input)), node(1, kind, {{0, 1.0}}, std::move(parameters))}, 1};
}

std::unique_ptr<EffectRuntime> runtime_of(const EffectDocument& d) {
  auto compiled = compile::compile_graph(d, 48000.0f);
  EXPECT_TRUE(compiled.has_value()) << (compiled ? "" : message(compiled.error()));
  // ASSERT macros need a void function, so a failed compile is recorded by EXPECT and reported to
  // the caller as null; the caller's own ASSERT_NE then ends the test.
  if (!compiled) return nullptr;
  return std::make_unique<EffectRuntime>(std::move(*compiled));
}

// The fixed seed makes a failure repeatable, and different seeds give unrelated left and right
// channels.
std::vector<float> noise(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-0.6f, 0.6f);
  std::vector<float> out(n);
  for (float& x : out) x = u(rng);
  return out;
}

std::string name(const EffectKind& kind) { return std::string(EffectKind::name(kind.code)); }

TEST(StudioKinds, RuntimeAllocatesExactlyThePlannedStorage) {
  for (const StudioCase& c : cases()) {
    auto compiled = compile::compile_graph(single(c.kind), 48000.0f);
    ASSERT_TRUE(compiled.has_value()) << name(c.kind);
    // Copied before the compiled graph is moved into the runtime below.
    const dsp::StorageSize plan = compiled->storage;
    // The slot is allocated before counting starts and emplace constructs the runtime inside it,
    // so the count holds the runtime's own allocations and not the one for its holder.
    auto slot = std::make_unique<std::optional<EffectRuntime>>();
    AllocationScope scope;
    slot->emplace(std::move(*compiled));
    EXPECT_EQ(scope.allocations(), plan.allocations) << name(c.kind);
    const auto layout = studio::plan_layout(c.kind, 48000.0f);
    ASSERT_TRUE(layout.has_value() && layout->has_value());
    EXPECT_EQ((*layout)->tag, slot->value().nodes()[1].layout.tag);
  }
  // Gain is an inline kind, so there is no layout at all, as opposed to a layout that failed to
  // plan.
  EXPECT_FALSE(studio::plan_layout(EffectKind::plain(EffectKindCode::gain), 48000.0f).has_value());
  // The expander fills four entries, so three are subtracted to count kinds. That gives 23 kinds
  // for 22 variants, because auto pan and stereo tremolo share the stereo motion variant.
  EXPECT_EQ(cases().size() - 3, 23u);  // every studio kind, the expander in each of its modes
  // Built by hand with just the tag and mode, the two fields from which layout_storage finds the
  // row.
  ProcessorLayout expander;
  expander.tag = ProcessorTag::expander;
  expander.mode = 3;
  EXPECT_EQ(studio::layout_storage(expander)->allocations, 2u);
}

TEST(StudioKinds, ReportTheLatencyOfThePlan) {
  for (const StudioCase& c : cases()) {
    EXPECT_EQ(own_latency(c.kind), c.latency) << name(c.kind);
    auto runtime = runtime_of(single(c.kind));
    ASSERT_NE(runtime, nullptr);
    // own_latency works from the kind alone, while this figure comes from the compiled graph; with
    // a single processor in the chain the two must agree.
    EXPECT_EQ(runtime->latency(), c.latency) << name(c.kind);
    EXPECT_EQ(runtime->nodes()[1].kind, RuntimeKind::studio);
  }
}

// dry (input) and wet (input -> kind) into one mixer, the wet branch
// negated: aligned and transparent, the two cancel exactly.
TEST(StudioKinds, BranchLinesUpWithADryBranchSampleExactly) {
  for (const StudioCase& c : cases()) {
    if (!c.exact) continue;
    // The mixer adds the input at 1.0 and the processed branch at -1.0. This cancels only if the
    // dry path is delayed to match: for saturation, a missing delay would leave in[i] - in[i -
    // 42].
    const EffectDocument d{
        18,
        {node(0, EffectKind::plain(EffectKindCode::input)), node(1, c.kind, {{0, 1.0}}, c.transparent),
         node(2, EffectKind::plain(EffectKindCode::mixer), {{0, 1.0}, {1, -1.0}})},
        2};
    auto runtime = runtime_of(d);
    ASSERT_NE(runtime, nullptr);
    EXPECT_EQ(runtime->latency(), c.latency);
    const auto in = noise(4096, 3);
    std::vector<float> left(in.size()), right(in.size());
    runtime->process({in, in}, {left, right});
    for (std::size_t i = 0; i < in.size(); ++i) {
      // Exact zero is a fair demand, because x and -x add without rounding. During the first
      // latency frames both branches are silent, so the sum is zero there as well.
      ASSERT_EQ(left[i], 0.0f) << name(c.kind) << " frame " << i;
      ASSERT_EQ(right[i], 0.0f) << name(c.kind) << " frame " << i;
    }
    // And the wet branch alone is the input, that many frames late.
    auto wet = runtime_of(single(c.kind, c.transparent));
    ASSERT_NE(wet, nullptr);
    wet->process({in, in}, {left, right});
    for (std::size_t i = 0; i < in.size(); ++i) {
      // Guards against a false pass above, where two silent branches would cancel too. The test on
      // i also keeps the unsigned subtraction from wrapping.
      const float expected = i < c.latency ? 0.0f : in[i - c.latency];
      ASSERT_EQ(left[i], expected) << name(c.kind) << " frame " << i;
    }
  }
}

TEST(StudioKinds, RunWithoutAllocatingAndBlocksMatchFrames) {
  for (const StudioCase& c : cases()) {
    auto blocks = runtime_of(single(c.kind));
    auto frames = runtime_of(single(c.kind));
    ASSERT_NE(blocks, nullptr);
    const auto l = noise(4800, 11);
    const auto r = noise(4800, 12);
    std::vector<float> ol(256), orr(256);
    const std::size_t params = blocks->nodes()[1].parameters.size();
    // The runtimes, the noise and the output buffers all exist by now, so anything counted comes
    // from processing, from moving a target or from the reset.
    AllocationScope scope;
    // Only whole blocks are run: 18 blocks cover 4608 of the 4800 frames and the rest is not used.
    for (std::size_t at = 0; at + 256 <= l.size(); at += 256) {
      // The target moves at a block boundary, before the same frame in both runtimes; setting it
      // at different frames would make the outputs differ for a reason unrelated to block
      // processing. The index is 1 for the first move and 3 for the second, wrapped by the
      // parameter count.
      if (at == 1024 || at == 3072) {
        // A target moves mid-run on both.
        const std::size_t p = (at / 1024) % params;
        const ParameterDomain& dom = blocks->nodes()[1].parameters[p].domain;
        // A point 37 percent into the domain is valid for any parameter; for a range of 0 to 10 it
        // is 3.7.
        const double v = dom.minimum + 0.37 * (dom.maximum - dom.minimum);
        ASSERT_TRUE(blocks->set_parameter_target(1, p, v));
        ASSERT_TRUE(frames->set_parameter_target(1, p, v));
      }
      blocks->process({std::span(l).subspan(at, 256), std::span(r).subspan(at, 256)}, {ol, orr});
      for (std::size_t i = 0; i < 256; ++i) {
        const Stereo<float> y = frames->process_frame(l[at + i], r[at + i]);
        // Bit patterns are compared, so a zero of the wrong sign also fails. The name is built
        // only when the check fails, so it does not disturb the allocation count.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(y.left), std::bit_cast<std::uint32_t>(ol[i])) << name(c.kind);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(y.right), std::bit_cast<std::uint32_t>(orr[i])) << name(c.kind);
      }
    }
    blocks->reset_smoothing(true);
    EXPECT_EQ(scope.allocations(), 0u) << name(c.kind);
    EXPECT_EQ(scope.frees(), 0u) << name(c.kind);
  }
}

TEST(StudioKinds, ResetSilencesTheProcessor) {
  for (const StudioCase& c : cases()) {
    auto runtime = runtime_of(single(c.kind));
    ASSERT_NE(runtime, nullptr);
    const auto in = noise(2048, 5);
    // Fills the processor's delays and envelopes with signal, without which silence after the
    // reset would prove nothing.
    for (float x : in) (void)runtime->process_frame(x, x);
    runtime->reset_smoothing(false);
    // 600 frames outlast the longest latency in the table, 480, so a sample left in a lookahead
    // buffer would still come out within the loop.
    for (int i = 0; i < 600; ++i) {
      const Stereo<float> y = runtime->process_frame(0.0f, 0.0f);
      ASSERT_EQ(y.left, 0.0f) << name(c.kind) << " frame " << i;
      ASSERT_EQ(y.right, 0.0f) << name(c.kind) << " frame " << i;
    }
  }
}

// A studio node steps every record, also those past the sixteenth, and the
// processor follows: the multiband compressor's high makeup (record 29).
TEST(StudioKinds, EveryParameterRecordIsSteppedAndReachesTheProcessor) {
  const EffectKind kind = EffectKind::plain(EffectKindCode::multiband_compressor);
  auto moved = runtime_of(single(kind));
  auto still = runtime_of(single(kind));
  ASSERT_NE(moved, nullptr);
  // Pins the index to the parameter it stands for, so a reordered catalogue fails here and not in
  // the comparison below.
  ASSERT_EQ(moved->nodes()[1].parameters[29].domain.name, ParameterName::high_makeup_db);
  // Only one of the two runtimes gets the new target, so any difference between their outputs
  // comes from this parameter.
  ASSERT_TRUE(moved->set_parameter_target(1, 29, 12.0));
  const auto in = noise(9600, 21);
  bool differed = false;
  for (float x : in) {
    const Stereo<float> a = moved->process_frame(x, x);
    const Stereo<float> b = still->process_frame(x, x);
    differed = differed || a.left != b.left;
  }
  EXPECT_TRUE(differed);
  // The 9600 frames last 0.2 s, enough for the smoother to arrive. Together with the changed
  // output, this shows that the record was stepped and that the processor used it.
  EXPECT_NEAR(moved->nodes()[1].parameters[29].smoother.current, 12.0, 1e-5);
  // Default records reach a new target in a single step, so the returned value shows directly that
  // the last valid index, 2, was stepped.
  std::vector<ParameterRecord> records(3);
  records[2].smoother.target = 5.0;
  EXPECT_EQ(EffectRuntime::step_parameter(records, 2), 5.0);
}

TEST(StudioDispatchDeathTest, StepParameterPastTheRecordsStops) {
  // With three records, index 3 is the first one out of range, right after the index 2 accepted
  // above.
  std::vector<ParameterRecord> records(3);
  EXPECT_DEATH((void)EffectRuntime::step_parameter(records, 3), "parameter index beyond the node's records");
}

TEST(StudioDispatch, VariantLengthsAndShapeMessages) {
  EXPECT_EQ(studio::descriptor_length(ProcessorTag::transient_shaper), 8u);
  EXPECT_STREQ(studio::shape_message(ProcessorTag::transient_shaper), "transient shaper descriptor shape");
  // Reached by number and not by name, which ties the table's order to the variant numbering:
  // counting from 0, octave is entry 12.
  EXPECT_STREQ(studio::shape_message(static_cast<ProcessorTag>(12)), "octave descriptor shape");
  EXPECT_EQ(studio::descriptor_length(ProcessorTag::multiband), 32u);
  // Every running kind's catalogue has its variant's length.
  for (const StudioCase& c : cases()) {
    const KindDescriptor* row = descriptor_for(c.kind.code);
    ASSERT_NE(row, nullptr);
    // The lengths in the shape table and the catalogues are written separately, so a parameter
    // added to one but not the other shows up here and not as an abort when the processor is
    // built.
    EXPECT_EQ(row->catalogue.size(), studio::descriptor_length(row->tag)) << name(c.kind);
  }
}

TEST(StudioDispatchDeathTest, ADescriptorOneValueShortStopsWithTheVariantsMessage) {
  // One value fewer than the eight the transient shaper needs, so the stop must come from the
  // length check and not from reading the values.
  const std::vector<double> values(7, 0.0);
  EXPECT_DEATH((void)studio::build_processor({ProcessorTag::transient_shaper, 0, 48000.0f}, values),
               "transient shaper descriptor shape");
}

TEST(StudioDispatch, BuildProcessorGivesTheVariantOfTheKind) {
  const std::vector<double> values{4, 0, 1.8, 45, 1, 0, 0, 1};
  ProcessorState state = studio::build_processor({ProcessorTag::transient_shaper, 0, 48000.0f}, values);
  // The eight values pass the length check, and the alternative held by the state shows that the
  // tag led to the right row.
  EXPECT_TRUE(std::holds_alternative<std::unique_ptr<TransientShaper>>(state));
}

}  // namespace
}  // namespace qz::fx
