// The sync oscillator node alone: four voices' saws of the tent law at
// 192 kHz (a lead oversampled four times), hard synced at a fractional
// follower ratio, their read phase moved every epoch (an envelope's
// sweep), over runs of 32 epochs: one voice's run at a time (argument 1)
// or the four as one group step (4). Reports the time per voice and epoch.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "synth-core/modular/runtime/multi_wave_node.hpp"

namespace {

constexpr std::size_t kRun = 32;
constexpr std::size_t kRuns = 64;
constexpr std::size_t kStride = 12;
constexpr std::size_t kOutputs = 9;
constexpr std::size_t kVoices = 4;

void BM_SyncOscillatorNodeGroup(benchmark::State& state) {
  using qz::synth::SyncOscillatorNode;
  const bool together = state.range(0) == 4;
  // Ratio 1, level 0.5, hard sync, follower ratio 2.5, phase modulation depth 0.5.
  const std::vector<float> c{1.0f, 0.0f, 0.0f, 0.5f, 0.5f, 0.0f, 1.0f, 2.5f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.5f};
  std::vector<SyncOscillatorNode> nodes(kVoices, SyncOscillatorNode::make(192000.0f, 1, false, c, false));
  std::vector<std::vector<float>> in(kVoices, std::vector<float>(kRun * kRuns * kStride, 0.0f));
  for (std::size_t v = 0; v < kVoices; ++v) {
    for (std::size_t e = 0; e < kRun * kRuns; ++e) {
      float* x = in[v].data() + e * kStride;
      x[0] = 110.0f * std::exp2(static_cast<float>(v) / 6.0f);
      x[10] = 0.3f * (0.5f + 0.5f * std::sin(0.0004f * static_cast<float>(e + 300 * v)));
    }
  }
  std::vector<std::vector<float>> out(kVoices, std::vector<float>(kRun * kRuns * kOutputs));
  std::array<SyncOscillatorNode::Rows, kVoices> rows;
  std::array<bool, kVoices> within{};
  for (auto _ : state) {
    for (std::size_t r = 0; r < kRuns; ++r) {
      for (std::size_t v = 0; v < kVoices; ++v) {
        rows[v] = {&nodes[v], std::span<const float>(in[v]).subspan(r * kRun * kStride, kRun * kStride), kStride,
                   c,         std::span<float>(out[v]).subspan(r * kRun * kOutputs, kRun * kOutputs),    kOutputs,
                   kRun};
      }
      if (together) {
        SyncOscillatorNode::process_group(rows, within);
      } else {
        for (const SyncOscillatorNode::Rows& v : rows) {
          SyncOscillatorNode::process_run(*v.state, v.in, v.stride, v.c, 0, v.out, v.width);
        }
      }
    }
    for (auto& o : out) benchmark::DoNotOptimize(o.data());
  }
  state.counters["ns_per_epoch"] = benchmark::Counter(static_cast<double>(state.iterations() * kRun * kRuns * kVoices),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SyncOscillatorNodeGroup)->Arg(1)->Arg(4);

}  // namespace
