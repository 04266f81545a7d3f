/*
 * These tests drive EffectRuntime through whole compiled graphs and pin its results by exact
 * equality wherever the arithmetic allows it. Small helpers build documents by hand and compile
 * them, and the tests feed frames one at a time through process_frame. The storage tests compare
 * the compiler's planned allocation count with what the constructor really does, so the plan has
 * to be read before the graph is moved into the runtime. The others look at resets, latency
 * compensation, input sanitising, weighted sums and single nodes, partly through the per-node
 * frames the runtime keeps from its last call.
 */
#include "fx-core/graph/runtime/runtime.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>

#include "base/testing/allocation_counter.hpp"

namespace qz::fx {
namespace {

using base::testing::AllocationScope;

// Inputs come before parameters here, the reverse of the spec's own field order, so a node that
// keeps its default parameters can be written with its inputs alone.
EffectNodeSpec node(std::uint32_t id, EffectKind kind, std::vector<EffectConnection> inputs = {},
                    std::map<ParameterName, double> parameters = {}) {
  return EffectNodeSpec{id, kind, std::move(parameters), std::move(inputs)};
}
const EffectKind kInput = EffectKind::plain(EffectKindCode::input);

// A straight line from the input through equaliser, compressor, echo and reverb, with node 4 as
// the output. Echo and reverb hold past samples, which is what gives the reset tests something to
// clear.
EffectDocument chain() {
  return {
      18,
      {node(0, kInput), node(1, EffectKind::equalizer(EqMode::peak), {{0, 1.0}}, {{ParameterName::gain_db, 3.0}}),
       node(2, EffectKind::plain(EffectKindCode::compressor), {{1, 1.0}}),
       node(3, EffectKind::echo(500.0f), {{2, 1.0}}), node(4, EffectKind::plain(EffectKindCode::reverb), {{3, 1.0}})},
      4};
}

// A compile error is recorded as a non-fatal failure with its message and an empty graph is
// returned, so the calling test goes on running after the failure has been reported.
CompiledGraph compiled(const EffectDocument& d, float rate = 48000.0f) {
  auto graph = compile::compile_graph(d, rate);
  EXPECT_TRUE(graph.has_value()) << (graph ? "" : message(graph.error()));
  return graph ? std::move(*graph) : CompiledGraph{};
}

// Deterministic test noise.
std::vector<float> noise(std::size_t n, unsigned seed = 7) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-0.5f, 0.5f);
  std::vector<float> out(n);
  for (float& x : out) x = u(rng);
  return out;
}

TEST(EffectRuntime, BuildsExactlyThePlannedStorageAndProcessesWithoutAllocating) {
  CompiledGraph graph = compiled(chain());
  // Copied now because the graph is moved into the runtime below.
  const dsp::StorageSize plan = graph.storage;
  std::unique_ptr<EffectRuntime> runtime;
  {
    // The runtime itself lives in the scope of the test, not of the plan.
    auto slot = std::make_unique<std::optional<EffectRuntime>>();
    // The scope opens after the slot exists, so it counts only what constructing the runtime
    // allocates. The count is read before the make_unique below adds one of its own.
    AllocationScope scope;
    slot->emplace(std::move(graph));
    EXPECT_EQ(scope.allocations(), plan.allocations);
    runtime = std::make_unique<EffectRuntime>(std::move(**slot));
  }
  const auto in = noise(4800);
  // Counting starts again once the noise vector exists, so the frames and the reset are measured
  // alone. Frees are checked too, since releasing memory is just as forbidden on the audio path.
  AllocationScope scope;
  float energy = 0.0f;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const Stereo<float> y = runtime->process_frame(in[i], -in[i]);
    energy += y.left * y.left;
  }
  runtime->reset_smoothing(true);
  EXPECT_EQ(scope.allocations(), 0u);
  EXPECT_EQ(scope.frees(), 0u);
  // Guards against a runtime that allocates nothing because it outputs nothing.
  EXPECT_GT(energy, 0.0f);
}

TEST(EffectRuntime, EveryInlineKindBuildsItsPlan) {
  const EffectKind kinds[] = {
      EffectKind::plain(EffectKindCode::gain),
      EffectKind::plain(EffectKindCode::mixer),
      EffectKind::equalizer(EqMode::peak),
      EffectKind::equalizer(EqMode::highpass),
      EffectKind::echo(1.0f),
      EffectKind::echo(5000.0f),
      EffectKind::plain(EffectKindCode::reverb),
      EffectKind::plain(EffectKindCode::stereo_width),
      EffectKind::plain(EffectKindCode::linked_bus_dynamics),
      EffectKind::plain(EffectKindCode::compressor),
      EffectKind::soft_clipper(ClipMode::asymmetric),
      EffectKind::plain(EffectKindCode::chorus),
      EffectKind::phaser(2),
      EffectKind::phaser(12),
  };
  for (float rate : {8000.0f, 44100.0f, 384000.0f}) {
    for (const EffectKind& kind : kinds) {
      // Two edges from the same source at 0.5 each add up to the unchanged input, yet they make
      // this a node with several inputs, so that case is covered for every kind and rate.
      CompiledGraph graph = compiled({18, {node(0, kInput), node(1, kind, {{0, 0.5}, {0, 0.5}})}, 1}, rate);
      const std::uint64_t planned = graph.storage.allocations;
      std::optional<EffectRuntime> runtime;
      AllocationScope scope;
      runtime.emplace(std::move(graph));
      EXPECT_EQ(scope.allocations(), planned) << kind.name() << " at " << rate;
      // Opened after the construction count has been checked; it measures only the 64 frames.
      AllocationScope frames;
      for (int i = 0; i < 64; ++i) (void)runtime->process_frame(0.25f, -0.25f);
      EXPECT_EQ(frames.allocations(), 0u) << kind.name();
    }
  }
}

TEST(EffectRuntime, ResetSmoothingReturnsTheChainToSilence) {
  EffectRuntime runtime(compiled(chain()));
  for (float x : noise(24000)) (void)runtime.process_frame(x, 0.5f * x);
  runtime.reset_smoothing(true);
  for (const Stereo<float>& f : runtime.frames()) EXPECT_EQ(f, (Stereo<float>{}));
  // One second of zeros at 48000 frames per second, long enough for a remnant in a delay line to
  // surface. ASSERT stops at the first bad frame rather than reporting thousands.
  for (int i = 0; i < 48000; ++i) {
    const Stereo<float> y = runtime.process_frame(0.0f, 0.0f);
    ASSERT_EQ(y.left, 0.0f) << i;
    ASSERT_EQ(y.right, 0.0f) << i;
  }
}

TEST(EffectRuntime, ResetWithOrWithoutRestoringLeavesTheSameParameters) {
  EffectRuntime a(compiled(chain()));
  EffectRuntime b(compiled(chain()));
  for (float x : noise(1000)) {
    (void)a.process_frame(x, x);
    (void)b.process_frame(x, x);
  }
  // No target has been moved since construction, so each parameter's target still equals its
  // configured value and both resets must land in the same place. After a set_parameter_target
  // call they could differ.
  a.reset_smoothing(true);
  b.reset_smoothing(false);
  for (std::size_t n = 0; n < a.nodes().size(); ++n) {
    for (std::size_t p = 0; p < a.nodes()[n].parameters.size(); ++p) {
      const ParameterRecord& ra = a.nodes()[n].parameters[p];
      const ParameterRecord& rb = b.nodes()[n].parameters[p];
      EXPECT_EQ(ra.smoother.current, rb.smoother.current);
      // Exact equality holds because a reset settles the smoothers at once instead of letting them
      // glide.
      EXPECT_EQ(ra.smoother.current, ra.configured);
    }
  }
}

TEST(EffectRuntime, TheDocumentMayBeDroppedAfterCompilation) {
  auto document = std::make_unique<EffectDocument>(chain());
  CompiledGraph graph = compiled(*document);
  document.reset();  // a dangling read of it would show under AddressSanitizer
  EffectRuntime runtime(std::move(graph));
  EXPECT_EQ(runtime.nodes()[3].id, 3u);
  // The kind is compared by value after the document is gone, which shows that the runtime's copy
  // carries the echo's own setting and not just its id.
  EXPECT_EQ(runtime.nodes()[3].spec, EffectKind::echo(500.0f));
  for (float x : noise(2000)) (void)runtime.process_frame(x, x);
  runtime.reset_smoothing(true);
  EXPECT_EQ(runtime.tempo_bpm(), 120.0);
}

// input -> echo (1 ms = 48 frames, wet only) -> mixer, and input -> mixer
// dry: the echo branch arrives 48 frames late.
EffectDocument parallel_branches() {
  return {18,
          {node(0, kInput),
           node(1, EffectKind::echo(10.0f), {{0, 1.0}},
                {{ParameterName::delay_ms, 1.0}, {ParameterName::feedback, 0.0}, {ParameterName::mix, 1.0}}),
           node(2, EffectKind::plain(EffectKindCode::mixer), {{1, 1.0}, {0, 1.0}})},
          2};
}

TEST(EffectRuntime, CompensationAlignsParallelBranchesSampleExactly) {
  // Without compensation the impulse arrives twice.
  {
    EffectRuntime runtime(compiled(parallel_branches()));
    // The echo's delay is an effect and not reported as latency, so the compiler plans no
    // compensation here. The dry impulse comes out at frame 0 and the echo at frame 48.
    EXPECT_TRUE(runtime.nodes()[2].compensation.empty());
    EXPECT_EQ(runtime.latency(), 0u);
    std::vector<float> y;
    for (int i = 0; i < 100; ++i) y.push_back(runtime.process_frame(i == 0 ? 1.0f : 0.0f, 0.0f).left);
    EXPECT_EQ(y[0], 1.0f);
    EXPECT_EQ(y[48], 1.0f);
  }
  // The mixer's dry input delayed by the echo branch's 48 frames: one
  // arrival of both contributions together.
  CompiledGraph graph = compiled(parallel_branches());
  // The plan is edited by hand before the runtime is built, with one entry per input in the node's
  // input order: 0 for the echo edge, 48 for the dry edge.
  graph.layouts[2].compensation = {0, 48};
  EffectRuntime runtime(std::move(graph));
  const auto& lines = runtime.nodes()[2].compensation;
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].frames, nullptr);  // the slow input is not delayed
  EXPECT_EQ(lines[1].length, 48u);
  EXPECT_EQ(lines[1].source, 0u);
  for (int i = 0; i < 200; ++i) {
    const Stereo<float> y = runtime.process_frame(i == 0 ? 1.0f : 0.0f, i == 0 ? -1.0f : 0.0f);
    // At frame 48 the echo's 1.0 and the delayed dry 1.0 meet with weight 1 each and give 2.0;
    // every other frame stays exactly 0.
    EXPECT_EQ(y.left, i == 48 ? 2.0f : 0.0f) << i;
    EXPECT_EQ(y.right, i == 48 ? -2.0f : 0.0f) << i;
    if (i == 10) {
      // The impulse entered at frame 0 and leaves after 48, so at frame 10 it is the one nonzero
      // frame inside the line.
      EXPECT_EQ(lines[1].nonzero_count, 1u);
    }
  }
  EXPECT_EQ(lines[1].nonzero_count, 0u);
  (void)runtime.process_frame(1.0f, 0.0f);
  // A fresh impulse is in the line at this point, so the reset has real content to remove, along
  // with the count and the write position. The 100 silent frames that follow outlast the 48-frame
  // delay.
  runtime.reset_smoothing(true);
  EXPECT_EQ(lines[1].nonzero_count, 0u);
  EXPECT_EQ(lines[1].position, 0u);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(runtime.process_frame(0.0f, 0.0f).left, 0.0f);
}

TEST(EffectRuntime, InputIsSanitised) {
  EffectRuntime runtime(compiled(EffectDocument::default_document()));
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float in;
    float out;
  };
  // Infinity becomes 0 and not the limit, because finiteness is tested before clamping. One
  // runtime takes all the cases in turn, so the final 0.25 also shows that the bad samples left
  // nothing behind.
  const Case cases[] = {{std::numeric_limits<float>::quiet_NaN(), 0.0f},
                        {inf, 0.0f},
                        {-inf, 0.0f},
                        {2e6f, 1e6f},
                        {-2e6f, -1e6f},
                        {0.25f, 0.25f}};
  for (const Case& c : cases) {
    const Stereo<float> y = runtime.process_frame(c.in, c.in);
    EXPECT_EQ(y.left, c.out) << c.in;
    EXPECT_EQ(y.right, c.out) << c.in;
  }
}

TEST(EffectRuntime, GainLevelAndBalance) {
  struct Case {
    double pan;
    Stereo<float> out;  // of (0.25, 0.5) at level 2
  };
  // Level 2 turns (0.25, 0.5) into (0.5, 1.0). Pan 1 then removes the left channel, and pan -0.5
  // halves the right one to 0.5 while the left keeps its full level.
  const Case cases[] = {{1.0, {0.0f, 1.0f}}, {-0.5, {0.5f, 0.5f}}, {0.0, {0.5f, 1.0f}}};
  for (const Case& c : cases) {
    EffectRuntime runtime(compiled({18,
                                    {node(0, kInput), node(1, EffectKind::plain(EffectKindCode::gain), {{0, 1.0}},
                                                           {{ParameterName::level, 2.0}, {ParameterName::pan, c.pan}})},
                                    1}));
    // The very first frame is compared, so level and pan must start at their configured values
    // without gliding in.
    EXPECT_EQ(runtime.process_frame(0.25f, 0.5f), c.out) << c.pan;
  }
}

TEST(EffectRuntime, InputSums) {
  const EffectKind mixer = EffectKind::plain(EffectKindCode::mixer);
  // Two edges of one source with gains 1 and -1 cancel exactly.
  EffectRuntime cancel(compiled({18, {node(0, kInput), node(1, mixer, {{0, 1.0}, {0, -1.0}})}, 1}));
  EXPECT_EQ(cancel.process_frame(0.3f, -0.7f), (Stereo<float>{}));
  // Many inputs at a large gain reach the node as exactly 1e6.
  std::vector<EffectConnection> loud(8, EffectConnection{0, 4.0});
  // Eight edges at gain 4 carry 8 * 4 * 1e5 = 3.2e6, which the input sum clamps to 1e6.
  EffectRuntime clamp(compiled({18, {node(0, kInput), node(1, mixer, loud)}, 1}));
  EXPECT_EQ(clamp.process_frame(1e5f, -1e5f), (Stereo<float>{1e6f, -1e6f}));
  // A node that does not lead to the output is still processed.
  EffectRuntime side(compiled({18, {node(0, kInput), node(1, mixer, {{0, 1.0}}, {{ParameterName::level, 0.5}})}, 0}));
  // The output is node 0, so the mixer has no effect on the result; its own frame still shows the
  // input halved by its level.
  EXPECT_EQ(side.process_frame(0.5f, 0.25f), (Stereo<float>{0.5f, 0.25f}));
  EXPECT_EQ(side.frames()[1], (Stereo<float>{0.25f, 0.125f}));
}

TEST(EffectRuntime, EchoThroughTheGraphRepeatsAfterItsDelay) {
  EffectRuntime runtime(compiled(parallel_branches()));
  // The echo node alone: its frame 48 holds the impulse, attenuated by nothing.
  for (int i = 0; i <= 48; ++i) (void)runtime.process_frame(i == 0 ? 0.5f : 0.0f, 0.0f);
  // frames() holds the last call only, so the loop stops right after frame 48, when the wet-only
  // echo returns the impulse.
  EXPECT_EQ(runtime.frames()[1].left, 0.5f);
}

}  // namespace
}  // namespace qz::fx
