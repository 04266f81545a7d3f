// Effect graphs at 48 kHz through the runtime: the equalizer -> compressor ->
// echo -> reverb chain, and the largest graph of inline kinds the limits
// allow (64 nodes: the input and 63 processing nodes in one series chain,
// every inline kind in turn), and each inline kind alone in an 11-node
// series (BM_Kind, labelled by kind) to show where the cost lies. Each benchmark reports its real-time factor
// ("x_realtime": seconds of audio per second of processing on one core).
// The runtime is compiled and built before the timed loop, which allocates
// nothing; the input is a prepared stereo block that the loop walks through.
#include <benchmark/benchmark.h>

#include "fx_source.hpp"

#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "fx-core/graph/compile/compile.hpp"
#include "fx-core/graph/runtime/runtime.hpp"

namespace {

using namespace qz;
using namespace qz::fx;

using bench::kBlock;
using bench::kRate;
using bench::Source;

EffectNodeSpec node(std::uint32_t id, EffectKind kind, std::uint32_t source) {
  return EffectNodeSpec{id, kind, {}, {{source, 1.0}}};
}

EffectDocument chain() {
  return {18,
          {EffectNodeSpec{0, EffectKind::plain(EffectKindCode::input), {}, {}},
           node(1, EffectKind::equalizer(EqMode::peak), 0), node(2, EffectKind::plain(EffectKindCode::compressor), 1),
           node(3, EffectKind::echo(500.0f), 2), node(4, EffectKind::plain(EffectKindCode::reverb), 3)},
          4};
}

const EffectKind kInlineKinds[] = {
    EffectKind::plain(EffectKindCode::gain),
    EffectKind::plain(EffectKindCode::mixer),
    EffectKind::equalizer(EqMode::peak),
    EffectKind::echo(500.0f),
    EffectKind::plain(EffectKindCode::reverb),
    EffectKind::plain(EffectKindCode::stereo_width),
    EffectKind::plain(EffectKindCode::linked_bus_dynamics),
    EffectKind::plain(EffectKindCode::compressor),
    EffectKind::soft_clipper(ClipMode::tanh),
    EffectKind::plain(EffectKindCode::chorus),
    EffectKind::phaser(12),
};

// The input and `count` - 1 nodes in series, the kinds taken in turn.
EffectDocument series(std::span<const EffectKind> kinds, std::uint32_t count) {
  EffectDocument d{18, {EffectNodeSpec{0, EffectKind::plain(EffectKindCode::input), {}, {}}}, 0};
  for (std::uint32_t id = 1; id < count; ++id) d.nodes.push_back(node(id, kinds[(id - 1) % kinds.size()], id - 1));
  d.output = count - 1;
  return d;
}

void run(benchmark::State& state, const EffectDocument& document) {
  auto compiled = compile::compile_graph(document, kRate);
  if (!compiled) {
    state.SkipWithError(message(compiled.error()).c_str());
    return;
  }
  EffectRuntime runtime(std::move(*compiled));
  const Source source;
  std::size_t i = 0;
  for (auto _ : state) {
    const Stereo<float> y = runtime.process_frame(source.left[i], source.right[i]);
    benchmark::DoNotOptimize(y);
    i = (i + 1) % kBlock;
  }
  state.SetItemsProcessed(state.iterations());
  // Frames per second of processing over frames per second of audio.
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) / kRate,
                                                    benchmark::Counter::kIsRate);
}

void BM_ChainEqCompressorEchoReverb(benchmark::State& state) { run(state, chain()); }
BENCHMARK(BM_ChainEqCompressorEchoReverb);

void BM_InlineGraph64Nodes(benchmark::State& state) {
  run(state, series(kInlineKinds, static_cast<std::uint32_t>(kMaxNodes)));
}
BENCHMARK(BM_InlineGraph64Nodes);

void BM_Kind(benchmark::State& state) {
  const EffectKind& kind = kInlineKinds[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(std::string(kind.name()));
  run(state, series(std::span(&kind, 1), 12));
}
BENCHMARK(BM_Kind)->DenseRange(0, static_cast<int>(std::size(kInlineKinds)) - 1);

}  // namespace

BENCHMARK_MAIN();
