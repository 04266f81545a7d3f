// Effect graphs at 48 kHz through the runtime, in 256-frame blocks: the
// input -> equalizer -> compressor -> echo -> reverb -> output chain, the
// largest graph of inline kinds the limits allow (64 nodes: the input and 63
// processing nodes in one series chain, every inline kind in turn), each
// inline kind alone in an 11-node series (BM_Kind, labelled by kind) to show
// where the cost lies, and 63 equalizer peaks in series beside a plain block
// loop over the same biquads (BM_PlainEqualizerLoop), which must give the
// same bits. Each benchmark reports its real-time factor ("x_realtime":
// seconds of audio per second of processing on one core). The runtime is
// compiled and built before the timed loop, which allocates nothing; the
// input is a prepared stereo source that the loop walks through.
#include <benchmark/benchmark.h>

#include "fx_source.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "filter-core/num/eq_band.hpp"
#include "fx-core/graph/compile/compile.hpp"
#include "fx-core/graph/runtime/runtime.hpp"
#include "fx-core/graph/testing/benchmark_graphs.hpp"

namespace {

using namespace qz;
using namespace qz::fx;

using bench::kBlock;
using bench::kRate;
using bench::Source;

// The block length of the output renderer.
constexpr std::size_t kFrames = 256;
static_assert(kBlock % kFrames == 0);
using namespace qz::fx::benchmark_graphs;

struct Block {
  std::vector<float> left = std::vector<float>(kFrames);
  std::vector<float> right = std::vector<float>(kFrames);
};

// One block through the runtime.
void render(EffectRuntime& runtime, const Source& source, std::size_t at, Block& out) {
  runtime.process({std::span(source.left).subspan(at, kFrames), std::span(source.right).subspan(at, kFrames)},
                  {out.left, out.right});
}

void report(benchmark::State& state) {
  const auto frames = static_cast<double>(state.iterations()) * static_cast<double>(kFrames);
  state.SetItemsProcessed(state.iterations() * static_cast<benchmark::IterationCount>(kFrames));
  // Frames per second of processing over frames per second of audio.
  state.counters["x_realtime"] = benchmark::Counter(frames / kRate, benchmark::Counter::kIsRate);
}

void run(benchmark::State& state, const EffectDocument& document) {
  auto compiled = compile::compile_graph(document, kRate);
  if (!compiled) {
    state.SkipWithError(message(compiled.error()).c_str());
    return;
  }
  EffectRuntime runtime(std::move(*compiled));
  const Source source;
  Block out;
  std::size_t at = 0;
  for (auto _ : state) {
    render(runtime, source, at, out);
    benchmark::DoNotOptimize(out.left.data());
    benchmark::DoNotOptimize(out.right.data());
    at = (at + kFrames) % kBlock;
  }
  report(state);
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

void BM_EqualizerGraph63Peaks(benchmark::State& state) { run(state, peaks()); }
BENCHMARK(BM_EqualizerGraph63Peaks);

// The same biquads, designed from the compiled values, as a plain block loop:
// one band at a time over the block, binary64 direct form I per channel.
struct PlainEqualizer {
  std::vector<filter::EqBandFilter> bands;

  explicit PlainEqualizer(const CompiledGraph& graph) {
    for (const NodeLayout& layout : graph.layouts) {
      if (layout.kind.code != EffectKindCode::equalizer) continue;
      const auto& v = layout.parameters;
      bands.emplace_back(graph.sample_rate, filter::EqBandRequest{v[0].value, v[1].value, v[2].value, 0});
    }
  }

  void process(std::span<const float> in_left, std::span<const float> in_right, Block& out) {
    std::copy(in_left.begin(), in_left.end(), out.left.begin());
    std::copy(in_right.begin(), in_right.end(), out.right.begin());
    for (filter::EqBandFilter& band : bands) {
      const filter::EqCoefficients c = band.coefficients;
      for (std::size_t channel = 0; channel < 2; ++channel) {
        float* x = channel == 0 ? out.left.data() : out.right.data();
        double* h = band.state.data() + 4 * channel;
        double x1 = h[0], x2 = h[1], y1 = h[2], y2 = h[3];
        for (std::size_t i = 0; i < kFrames; ++i) {
          const double in = x[i];
          const double y = c.b0 * in + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
          x2 = x1;
          x1 = in;
          y2 = y1;
          y1 = y;
          x[i] = static_cast<float>(y);
        }
        h[0] = x1, h[1] = x2, h[2] = y1, h[3] = y2;
      }
    }
  }
};

void BM_PlainEqualizerLoop(benchmark::State& state) {
  auto compiled = compile::compile_graph(peaks(), kRate);
  if (!compiled) {
    state.SkipWithError(message(compiled.error()).c_str());
    return;
  }
  PlainEqualizer plain(*compiled);
  EffectRuntime runtime(std::move(*compiled));
  const Source source;
  // The two give the same bits over the whole source before anything is timed.
  Block a, b;
  for (std::size_t at = 0; at < kBlock; at += kFrames) {
    plain.process(std::span(source.left).subspan(at, kFrames), std::span(source.right).subspan(at, kFrames), a);
    render(runtime, source, at, b);
    if (std::memcmp(a.left.data(), b.left.data(), kFrames * sizeof(float)) != 0 ||
        std::memcmp(a.right.data(), b.right.data(), kFrames * sizeof(float)) != 0) {
      state.SkipWithError("the plain loop and the runtime differ");
      return;
    }
  }
  std::size_t at = 0;
  for (auto _ : state) {
    plain.process(std::span(source.left).subspan(at, kFrames), std::span(source.right).subspan(at, kFrames), a);
    benchmark::DoNotOptimize(a.left.data());
    benchmark::DoNotOptimize(a.right.data());
    at = (at + kFrames) % kBlock;
  }
  report(state);
}
BENCHMARK(BM_PlainEqualizerLoop);

}  // namespace

BENCHMARK_MAIN();
