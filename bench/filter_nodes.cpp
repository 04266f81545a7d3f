// The state-variable filter nodes alone: one voice's node over runs of 32
// epochs whose cutoff offset moves every epoch (an envelope's sweep), as a
// modulated voice feeds it; four voices' binary32 nodes alone and as one
// group step; and the filter-bank node over still controls.
// Reports the time per epoch.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "filter-core/num/filter_bank.hpp"
#include "synth-core/modular/runtime/filter_node.hpp"

namespace {

// One timed iteration covers kRun * kRuns = 2048 epochs, fed as 64 runs of 32, and each input row
// of the state-variable nodes holds kStride = 4 values.
constexpr std::size_t kRun = 32;
constexpr std::size_t kRuns = 64;
constexpr std::size_t kStride = 4;

// Fills 2048 rows of four values, row e starting at e * kStride. The sweep in slot 1 turns by
// 0.0007 rad an epoch, so over one pass it goes from 0 to 24 * sin(1.433), about 23.8, without
// turning negative. Every iteration replays the same rows, so the offset drops back to 0 at the
// start of a pass.
template <class T>
std::vector<T> moving_inputs() {
  std::vector<T> in(kRun * kRuns * kStride);
  for (std::size_t e = 0; e < kRun * kRuns; ++e) {
    const auto t = static_cast<T>(e);
    in[e * kStride] = std::sin(T(0.01) * t);
    in[e * kStride + 1] = T(24) * std::sin(T(0.0007) * t);
    in[e * kStride + 2] = T(0);
    in[e * kStride + 3] = T(0);
  }
  return in;
}

void BM_PreciseSvfNodeRun(benchmark::State& state) {
  using qz::synth::PreciseSvfNode;
  // The node is made once, outside the timed loop, so its construction is not counted.
  PreciseSvfNode node = PreciseSvfNode::make(192000.0f);
  const std::vector<double> c{850.0, 2.0, 0.5, 0.75, -0.25, 0.125, -6.0, -3.0};
  const std::vector<double> in = moving_inputs<double>();
  std::vector<qz::synth::PerformanceContext64> contexts(kRun);
  // The same 32 contexts serve every run. The 57 here equals the notes of the binary32 block
  // benchmark, and the eight values of c match too, so the two precisions work on like settings.
  for (auto& context : contexts) context.values[1] = 57.0;
  std::vector<double> out(kRun * 8);
  for (auto _ : state) {
    for (std::size_t r = 0; r < kRuns; ++r) {
      // The subspan has no count and reaches to the end of the input: at r = 0 it holds all 8192
      // values, and only at r = 63, from offset 8064, is it exactly one run of 128 long. The
      // output holds 32 rows of 8 and is reused by each run.
      PreciseSvfNode::process_run(node, c, std::span<const double>(in).subspan(r * kRun * kStride), kStride, contexts,
                                  out, 8, 7);
    }
    benchmark::DoNotOptimize(out.data());
  }
  // kIsRate divides the epoch count by the measured time and kInvert takes the reciprocal, which
  // leaves time per epoch. The count must follow the loops above: 2048 for each iteration.
  state.counters["ns_per_epoch"] = benchmark::Counter(static_cast<double>(state.iterations() * kRun * kRuns),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PreciseSvfNodeRun);

void BM_StateVariableNodeBlock(benchmark::State& state) {
  using qz::synth::StateVariableNode;
  StateVariableNode node = StateVariableNode::make(192000.0f);
  const std::vector<float> c{850.0f, 2.0f, 0.5f, 0.75f, -0.25f, 0.125f, -6.0f, -3.0f};
  const std::vector<float> in = moving_inputs<float>();
  // This entry point takes one plain note per epoch in place of a context, so the vector needs
  // kRun entries.
  const std::vector<float> notes(kRun, 57.0f);
  std::vector<float> out(kRun * 8);
  for (auto _ : state) {
    for (std::size_t r = 0; r < kRuns; ++r) {
      StateVariableNode::process_block(node, std::span<const float>(in).subspan(r * kRun * kStride), kStride, c, 0,
                                       notes, out, 8);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["ns_per_epoch"] = benchmark::Counter(static_cast<double>(state.iterations() * kRun * kRuns),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_StateVariableNodeBlock);

// Four voices' state-variable nodes over the same runs (each voice its own
// inputs and note), one voice's rows at a time (argument 0 = 1) or the
// four as one group step (4); their cutoff offsets moving as above or held
// (argument 1 = 1). Reports the time per voice and epoch.
void BM_StateVariableNodeGroup(benchmark::State& state) {
  using qz::synth::StateVariableNode;
  constexpr std::size_t kVoices = 4;
  // Only the value 4 selects the group step. Both settings still process all four voices, which is
  // why the counter below multiplies by kVoices in either case.
  const bool together = state.range(0) == 4;
  const std::vector<float> c{850.0f, 2.0f, 0.5f, 0.75f, -0.25f, 0.125f, -6.0f, -3.0f};
  std::vector<StateVariableNode> nodes(kVoices, StateVariableNode::make(192000.0f));
  std::vector<std::vector<float>> in(kVoices, moving_inputs<float>());
  std::vector<std::vector<qz::synth::PerformanceContext32>> contexts(
      kVoices, std::vector<qz::synth::PerformanceContext32>(kRun));
  for (std::size_t v = 0; v < kVoices; ++v) {
    for (std::size_t e = 0; e < kRun * kRuns; ++e) {
      // Replaces the shared sine with one shifted by 50 epochs a voice, so voice 3 starts at 1.5
      // rad and the voices do not carry identical signals.
      in[v][e * kStride] = std::sin(0.01f * static_cast<float>(e + 50 * v));
      // Holding the offset means overwriting slot 1 in every row; otherwise the sweep from
      // moving_inputs stays.
      if (state.range(1) == 1) in[v][e * kStride + 1] = 3.0f;
    }
    // The voices get 45, 47, 49 and 51.
    for (auto& context : contexts[v]) context.values[1] = 45.0f + 2.0f * static_cast<float>(v);
  }
  std::vector<std::vector<float>> out(kVoices, std::vector<float>(kRun * 8));
  std::vector<StateVariableNode::Rows> rows(kVoices);
  for (auto _ : state) {
    for (std::size_t r = 0; r < kRuns; ++r) {
      for (std::size_t v = 0; v < kVoices; ++v) {
        // The rows point into nodes, in, contexts and out, so none of these may be resized while
        // the loop runs. They are rebuilt for each run in both modes, so this setup weighs equally
        // on the two times being compared.
        rows[v] = {
            &nodes[v], std::span<const float>(in[v]).subspan(r * kRun * kStride), kStride, c, contexts[v], out[v], 8,
            7};
      }
      if (together) {
        // Passing the result on keeps the compiler from treating it as unused.
        benchmark::DoNotOptimize(StateVariableNode::process_group(rows));
      } else {
        for (const StateVariableNode::Rows& v : rows) {
          StateVariableNode::process_rows(*v.state, v.in, v.in_stride, v.c, v.contexts, v.out, v.width, v.outputs);
        }
      }
    }
    for (auto& o : out) benchmark::DoNotOptimize(o.data());
  }
  state.counters["ns_per_epoch"] = benchmark::Counter(static_cast<double>(state.iterations() * kRun * kRuns * kVoices),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// The first two runs compare single and grouped voices with moving offsets, the last two with held
// ones.
BENCHMARK(BM_StateVariableNodeGroup)->Args({1, 0})->Args({4, 0})->Args({1, 1})->Args({4, 1});

void BM_BankAdapterBlock(benchmark::State& state) {
  using qz::synth::BankAdapter;
  constexpr std::size_t kBankStride = 18;
  BankAdapter node = BankAdapter::make(48000.0f);
  // The 34 controls are filled in three stretches: 1 to 7 by hand, 8 to 21 as a ramp from -0.4 to
  // 0.9, and 22 to 33 from the bank's twelve defaults. Index 0 stays zero.
  std::vector<float> c(34, 0.0f);
  c[1] = 2.0f;
  c[2] = 0.8f;
  c[3] = 150.0f;
  c[4] = 6000.0f;
  c[5] = -3.0f;
  c[6] = 0.75f;
  c[7] = 0.5f;
  for (std::size_t k = 0; k < 14; ++k) c[8 + k] = 0.1f * static_cast<float>(k) - 0.4f;
  for (std::size_t k = 0; k < 12; ++k) c[22 + k] = qz::filter::FilterBank::kDefaults[k];
  std::vector<float> in(kRun * kRuns * kBankStride, 0.0f);
  // Only slot 0 of each 18-value row carries a signal. The other 17 stay zero throughout, which
  // keeps the controls still.
  for (std::size_t e = 0; e < kRun * kRuns; ++e) in[e * kBankStride] = std::sin(0.01f * static_cast<float>(e));
  const std::vector<float> notes(kRun, 57.0f);
  std::vector<float> out(kRun * 15);
  for (auto _ : state) {
    for (std::size_t r = 0; r < kRuns; ++r) {
      BankAdapter::process_block(node, std::span<const float>(in).subspan(r * kRun * kBankStride), kBankStride, c, 0,
                                 notes, out, 15);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["ns_per_epoch"] = benchmark::Counter(static_cast<double>(state.iterations() * kRun * kRuns),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BankAdapterBlock);

}  // namespace
