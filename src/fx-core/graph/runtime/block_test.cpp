// The block path against the frame path, and the skipped refresh of settled
// controls against a refresh on every frame.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "base/testing/allocation_counter.hpp"
#include "fx-core/graph/runtime/kinds/kind.hpp"
#include "fx-core/graph/runtime/runtime.hpp"

namespace qz::fx {
namespace {

using base::testing::AllocationScope;

// The largest block the output renderer hands on.
constexpr std::size_t kLargestBlock = 512;

// The distribution includes both ends, so 0 to 10 makes eleven equally likely draws and default
// serves 10 alone. Kinds that need a construction value draw it here too.
EffectKind random_kind(std::mt19937& rng) {
  std::uniform_int_distribution<int> pick(0, 10);
  switch (pick(rng)) {
    case 0: return EffectKind::plain(EffectKindCode::gain);
    case 1: return EffectKind::plain(EffectKindCode::mixer);
    case 2: return EffectKind::equalizer(static_cast<EqMode>(std::uniform_int_distribution<int>(0, 4)(rng)));
    case 3: return EffectKind::echo(std::uniform_real_distribution<float>(1.0f, 300.0f)(rng));
    case 4: return EffectKind::plain(EffectKindCode::reverb);
    case 5: return EffectKind::plain(EffectKindCode::stereo_width);
    case 6: return EffectKind::plain(EffectKindCode::linked_bus_dynamics);
    case 7: return EffectKind::plain(EffectKindCode::compressor);
    case 8: return EffectKind::soft_clipper(static_cast<ClipMode>(std::uniform_int_distribution<int>(0, 3)(rng)));
    case 9: return EffectKind::plain(EffectKindCode::chorus);
    default: return EffectKind::phaser(std::uniform_int_distribution<std::uint32_t>(2, 12)(rng));
  }
}

// The input, then nodes of random kinds, each fed by one to three earlier
// nodes with random gains; the last node is the output.
EffectDocument random_graph(std::mt19937& rng) {
  // The count includes the input node, so at least one processing node follows it and the output,
  // count - 1, is never the input itself.
  const auto count = std::uniform_int_distribution<std::uint32_t>(2, 16)(rng);
  EffectDocument d{18, {EffectNodeSpec{0, EffectKind::plain(EffectKindCode::input), {}, {}}}, count - 1};
  std::uniform_real_distribution<double> gain(-1.5, 1.5);
  for (std::uint32_t id = 1; id < count; ++id) {
    EffectNodeSpec node{id, random_kind(rng), {}, {}};
    // The cap by id matters: node 1 has one earlier node, and asking for more distinct sources
    // than exist would keep the loop below running for ever.
    const auto inputs = std::min<std::uint32_t>(id, std::uniform_int_distribution<std::uint32_t>(1, 3)(rng));
    std::vector<std::uint32_t> sources;
    sources.push_back(id - 1);  // keeps every node on the way to the output
    while (sources.size() < inputs) {
      const auto s = std::uniform_int_distribution<std::uint32_t>(0, id - 1)(rng);
      // A repeated source is drawn again, so a node never lists the same input twice.
      if (std::find(sources.begin(), sources.end(), s) == sources.end()) sources.push_back(s);
    }
    for (std::uint32_t s : sources) node.inputs.push_back({s, gain(rng)});
    d.nodes.push_back(std::move(node));
  }
  return d;
}

// Random compensation delays on the inputs of nodes that mix several.
void add_compensation(CompiledGraph& graph, std::mt19937& rng) {
  for (std::size_t i = 0; i < graph.layouts.size(); ++i) {
    const std::size_t inputs = graph.graph.connections[i].size();
    // A single input has nothing to be aligned with, so it is passed over. Of the nodes that mix
    // several, about half keep the layout the compiler gave them.
    if (inputs < 2 || rng() % 2 == 0) continue;
    graph.layouts[i].compensation.assign(inputs, 0);
    // About a third of the delays are 0 and the others 1 to 40, so delayed and undelayed inputs
    // meet in the same mix.
    for (std::uint64_t& d : graph.layouts[i].compensation) d = rng() % 3 == 0 ? 0 : 1 + rng() % 40;
  }
}

// Noise with the odd loud or non-finite sample.
std::vector<float> source(std::size_t n, std::mt19937& rng) {
  std::uniform_real_distribution<float> u(-0.8f, 0.8f);
  std::vector<float> out(n);
  for (float& x : out) {
    x = u(rng);
    // One draw selects at most one odd value per sample. Each of the three turns up about once in
    // 997 samples, or six times in a source of 6000.
    const auto odd = rng() % 997;
    if (odd == 0) x = std::numeric_limits<float>::quiet_NaN();
    if (odd == 1) x = std::numeric_limits<float>::infinity();
    if (odd == 2) x = 3e7f;
  }
  return out;
}

// Compares representations, not values: 0 and -0 differ, while two NaNs with the same bits are
// equal. With == it would be the other way round in both cases.
bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

// A random target for a random parameter, set on both runtimes.
void move_a_parameter(std::mt19937& rng, EffectRuntime& a, EffectRuntime& b) {
  // The indices and the domain come from a alone, so b must be built from the same graph. A node
  // without parameters is left before the modulo, which would otherwise divide by zero.
  const std::size_t node = rng() % a.nodes().size();
  const auto& parameters = a.nodes()[node].parameters;
  if (parameters.empty()) return;
  const std::size_t p = rng() % parameters.size();
  const ParameterDomain& d = parameters[p].domain;
  const double value = std::uniform_real_distribution<double>(d.minimum, d.maximum)(rng);
  EXPECT_TRUE(a.set_parameter_target(node, p, value));
  EXPECT_TRUE(b.set_parameter_target(node, p, value));
}

// Two runtimes of one compiled graph get the same samples, targets and resets; one takes blocks of
// varying length, the other single frames. Any state that a block carries differently across its
// edge shows up as a bit difference.
TEST(EffectRuntimeBlocks, EqualTheFramePathBitForBitOnRandomGraphs) {
  std::mt19937 rng(20261228);
  int graphs = 0;
  for (int attempt = 0; attempt < 400 && graphs < 40; ++attempt) {
    const EffectDocument document = random_graph(rng);
    auto compiled = compile::compile_graph(document, 48000.0f);
    ASSERT_TRUE(compiled.has_value()) << message(compiled.error());
    // The delays go in before the copy is taken, so both runtimes hold the same ones. The copy in
    // turn must precede the move.
    add_compensation(*compiled, rng);
    CompiledGraph copy = *compiled;
    EffectRuntime frames(std::move(*compiled));
    EffectRuntime blocks(std::move(copy));
    ++graphs;

    const std::vector<float> left = source(6000, rng);
    const std::vector<float> right = source(6000, rng);
    std::vector<float> out_left(kLargestBlock), out_right(kLargestBlock);
    for (std::size_t at = 0; at < left.size();) {
      // Lengths run from 1 to 512, cut to what is left: with 100 samples remaining, a draw of 300
      // gives a block of 100.
      const std::size_t n = std::min<std::size_t>(left.size() - at, 1 + rng() % kLargestBlock);
      {
        // The scope opens after the buffers exist and holds the block call, which must neither
        // allocate nor free.
        AllocationScope scope;
        blocks.process({std::span(left).subspan(at, n), std::span(right).subspan(at, n)},
                       {std::span(out_left).first(n), std::span(out_right).first(n)});
        EXPECT_EQ(scope.allocations(), 0u);
        EXPECT_EQ(scope.frees(), 0u);
      }
      for (std::size_t i = 0; i < n; ++i) {
        const Stereo<float> y = frames.process_frame(left[at + i], right[at + i]);
        ASSERT_TRUE(same_bits(y.left, out_left[i]) && same_bits(y.right, out_right[i]))
            << "graph " << graphs << " frame " << at + i << ": " << y.left << " " << out_left[i] << ", " << y.right
            << " " << out_right[i];
      }
      at += n;
      // Between blocks: moved targets, now and then a reset.
      const auto moves = rng() % 4;
      // Zero to three moves. Both runtimes stand at the same frame here, so a new target takes
      // effect at the same sample in each.
      for (unsigned m = 0; m < moves; ++m) move_a_parameter(rng, frames, blocks);
      if (rng() % 23 == 0) {
        const bool restore = rng() % 2 == 0;
        frames.reset_smoothing(restore);
        blocks.reset_smoothing(restore);
      }
    }
  }
  EXPECT_EQ(graphs, 40);
}

TEST(EffectRuntimeBlocks, TheOutputMayBeTheInputsOwnBuffers) {
  std::mt19937 rng(5);
  const EffectDocument document = random_graph(rng);
  auto compiled = compile::compile_graph(document, 44100.0f);
  ASSERT_TRUE(compiled.has_value());
  CompiledGraph copy = *compiled;
  EffectRuntime a(std::move(*compiled));
  EffectRuntime b(std::move(copy));
  std::vector<float> left = source(700, rng), right = source(700, rng);
  std::vector<float> out_left(700), out_right(700);
  // The run with separate buffers must come first, since the second one overwrites the samples in
  // left and right.
  a.process({left, right}, {out_left, out_right});
  b.process({left, right}, {left, right});
  for (std::size_t i = 0; i < 700; ++i) {
    ASSERT_TRUE(same_bits(left[i], out_left[i]) && same_bits(right[i], out_right[i])) << i;
  }
}

// Every inline kind in series; the reference refreshes every node on every
// frame, as a runtime without the settled test would.
TEST(EffectRuntimeBlocks, ASettledParameterGivesTheBitsOfARefreshOnEveryFrame) {
  EffectDocument d{18, {EffectNodeSpec{0, EffectKind::plain(EffectKindCode::input), {}, {}}}, 0};
  const EffectKind kinds[] = {
      EffectKind::plain(EffectKindCode::gain),
      EffectKind::plain(EffectKindCode::mixer),
      EffectKind::equalizer(EqMode::peak),
      EffectKind::echo(200.0f),
      EffectKind::plain(EffectKindCode::reverb),
      EffectKind::plain(EffectKindCode::stereo_width),
      EffectKind::plain(EffectKindCode::linked_bus_dynamics),
      EffectKind::plain(EffectKindCode::compressor),
      EffectKind::soft_clipper(ClipMode::cubic),
      EffectKind::plain(EffectKindCode::chorus),
      EffectKind::phaser(6),
      EffectKind::equalizer(EqMode::highpass),
  };
  std::uint32_t id = 1;
  for (const EffectKind& kind : kinds) {
    // Each node is fed by the one before it at gain 1, which makes a plain chain. After twelve
    // kinds id is 13, so the output is node 12.
    d.nodes.push_back(EffectNodeSpec{id, kind, {}, {{id - 1, 1.0}}});
    ++id;
  }
  d.output = id - 1;
  auto compiled = compile::compile_graph(d, 48000.0f);
  ASSERT_TRUE(compiled.has_value());
  // The reference nodes are built from the same layouts, and before the runtime takes the compiled
  // graph by move.
  std::vector<RuntimeNode> reference =
      EffectRuntime::build_nodes(compiled->node_count, compiled->layouts, compiled->sample_rate);
  EffectRuntime runtime(std::move(*compiled));

  std::mt19937 rng(99);
  const std::vector<float> left = source(20000, rng);
  const std::vector<float> right = source(20000, rng);
  std::vector<float> out_left(256), out_right(256);
  bool was_settled = false;
  // Whole blocks only: 20000 samples give 78 blocks, or 19968 frames, and the last 32 samples are
  // not used.
  for (std::size_t at = 0; at + 256 <= left.size(); at += 256) {
    runtime.process({std::span(left).subspan(at, 256), std::span(right).subspan(at, 256)}, {out_left, out_right});
    for (std::size_t i = 0; i < 256; ++i) {
      Stereo<float> x{sanitise(left[at + i]), sanitise(right[at + i])};
      for (RuntimeNode& node : reference) {
        if (node.kind != RuntimeKind::input)
          x = {sanitise(0.0 + static_cast<double>(x.left) * 1.0), sanitise(0.0 + static_cast<double>(x.right) * 1.0)};
        EffectRuntime::refresh_node(node);
        const Stereo<float> y = descriptor(node.kind).frame(node, x);
        x = {sanitise(y.left), sanitise(y.right)};
      }
      ASSERT_TRUE(same_bits(x.left, out_left[i]) && same_bits(x.right, out_right[i])) << "frame " << at + i;
    }
    // Looks for a block after which all nodes are settled at once. Without this the test could
    // pass although the skipped refresh had never been exercised.
    bool all = true;
    for (const RuntimeNode& node : runtime.nodes()) all = all && node.settled;
    was_settled = was_settled || all;
    // Now and then a target moves, on both.
    if (rng() % 8 == 0) {
      // Starts at 1 to leave out the input node; the modulo on the next line needs a node that has
      // parameters.
      const std::size_t node = 1 + rng() % (reference.size() - 1);
      const std::size_t p = rng() % reference[node].parameters.size();
      const ParameterDomain& dom = reference[node].parameters[p].domain;
      ASSERT_TRUE(
          runtime.set_parameter_target(node, p, std::uniform_real_distribution<double>(dom.minimum, dom.maximum)(rng)));
      // Copies the target the runtime actually stored instead of the drawn value, so both
      // smoothers head for exactly the same number.
      reference[node].parameters[p].smoother.target = runtime.nodes()[node].parameters[p].smoother.target;
      // A moved target must clear the flag, or the runtime would go on skipping the refresh and
      // never glide there.
      EXPECT_FALSE(runtime.nodes()[node].settled);
    }
  }
  // The refresh was in fact skipped: every node stood still at some point.
  EXPECT_TRUE(was_settled);
}

TEST(EffectRuntimeBlocks, ParameterTargetsAreCheckedAndClamped) {
  EffectDocument d{18,
                   {EffectNodeSpec{0, EffectKind::plain(EffectKindCode::input), {}, {}},
                    EffectNodeSpec{1, EffectKind::plain(EffectKindCode::gain), {}, {{0, 1.0}}}},
                   1};
  auto compiled = compile::compile_graph(d, 48000.0f);
  ASSERT_TRUE(compiled.has_value());
  EffectRuntime runtime(std::move(*compiled));
  // The nodes are 0 and 1, so index 2 is just past the end and must be refused.
  EXPECT_FALSE(runtime.set_parameter_target(2, 0, 1.0));
  EXPECT_FALSE(runtime.set_parameter_target(1, 2, 1.0));
  EXPECT_FALSE(runtime.set_parameter_target(1, 0, std::numeric_limits<double>::quiet_NaN()));
  // The refused NaN must leave no trace: the target is still the 1 it was built with.
  EXPECT_EQ(runtime.nodes()[1].parameters[0].smoother.target, 1.0);
  // Out of range is not an error, unlike NaN: 9 is accepted and stored as 4.
  EXPECT_TRUE(runtime.set_parameter_target(1, 0, 9.0));
  EXPECT_EQ(runtime.nodes()[1].parameters[0].smoother.target, 4.0);  // the level's maximum
  EXPECT_FALSE(runtime.nodes()[1].settled);
}

}  // namespace
}  // namespace qz::fx
