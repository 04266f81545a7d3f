// The plain wavetable source over the factory three-frame bank, as a pad
// voice renders it at four times 48 kHz: runs of 32 epochs with a held key
// and the frame position swept slowly, in every kernel the processor offers.
// "BM_WavetableRun" renders 4096 epochs per iteration through
// WavetableSource::process_run; "BM_WavetableReadRun" reads them through one
// fading selection with WavetableBank::read_run. "epoch" is the time per
// epoch.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <span>
#include <vector>

#include "synth-core/modular/compile/wavetable_bank.hpp"
#include "synth-core/modular/presets/presets.hpp"
#include "synth-core/modular/runtime/wavetable_node.hpp"

namespace {

using namespace qz::synth;

constexpr float kRate = 4.0f * 48000.0f;
constexpr std::size_t kEpochs = 4096;
constexpr std::size_t kRun = 32;
constexpr std::size_t kStride = 5;

void per_epoch(benchmark::State& state) {
  state.counters["epoch"] =
      benchmark::Counter(kEpochs, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

const WavetableBank& bank() {
  static const WavetableBank b = WavetableBank::make(modular::presets::wavetable_bank());
  return b;
}

bool offered(WavetableKernel kernel) {
  const WavetableKernel best = best_wavetable_kernel();
  return kernel == WavetableKernel::scalar || kernel == best ||
         (kernel == WavetableKernel::avx2 && best == WavetableKernel::avx512);
}

// Key frequency and a position offset moving as a slow LFO does.
std::vector<float> inputs(float hz) {
  std::vector<float> in(kEpochs * kStride, 0.0f);
  for (std::size_t e = 0; e < kEpochs; ++e) {
    in[e * kStride] = hz;
    in[e * kStride + 4] = 0.2f * std::sin(static_cast<float>(e) * 1e-4f);
  }
  return in;
}

void BM_WavetableRun(benchmark::State& state) {
  const auto kernel = static_cast<WavetableKernel>(state.range(0));
  if (!offered(kernel)) {
    state.SkipWithError("the processor does not offer this kernel");
    return;
  }
  const float hz = 440.0f * std::exp2((static_cast<float>(state.range(1)) - 69.0f) / 12.0f);
  const std::vector<float> in = inputs(hz);
  // Ratio 1, fine tune, level 0.5, position 0.2, no phase modulation.
  const std::array<float, 8> c = {1, 0, 8, 0.5f, 0.2f, 0, 0, 0};
  WavetableSource s = WavetableSource::make(0.0f);
  s.bank = &bank();
  std::vector<float> out(kEpochs);
  for (auto _ : state) {
    for (std::size_t from = 0; from < kEpochs; from += kRun) {
      WavetableSource::process_run(kernel, s, std::span<const float>(in).subspan(from * kStride), kStride, c, kRate,
                                   std::span(out).subspan(from, kRun));
    }
    benchmark::DoNotOptimize(out.data());
  }
  per_epoch(state);
}
BENCHMARK(BM_WavetableRun)->ArgsProduct({{0, 1, 2}, {40, 70}})->ArgNames({"kernel", "key"});

void BM_WavetableReadRun(benchmark::State& state) {
  const auto kernel = static_cast<WavetableKernel>(state.range(0));
  if (!offered(kernel)) {
    state.SkipWithError("the processor does not offer this kernel");
    return;
  }
  const float hz = 440.0f * std::exp2((static_cast<float>(state.range(1)) - 69.0f) / 12.0f);
  const WavetableSelection tables = bank().select(0.2f, hz, kRate);
  std::vector<double> phases(kEpochs);
  std::vector<float> frame_mixes(kEpochs), level_mixes(kEpochs, tables.level_mix);
  double phi = 0.0;
  for (std::size_t e = 0; e < kEpochs; ++e) {
    phases[e] = phi;
    phi += static_cast<double>(hz) / static_cast<double>(kRate);
    if (phi >= 1.0) phi -= 1.0;
    frame_mixes[e] = 0.4f + 0.1f * std::sin(static_cast<float>(e) * 1e-3f);
  }
  std::vector<float> out(kEpochs);
  for (auto _ : state) {
    for (std::size_t from = 0; from < kEpochs; from += kRun) {
      WavetableBank::read_run(
          kernel, tables,
          {std::span<const double>(phases).subspan(from, kRun), std::span<const float>(frame_mixes).subspan(from, kRun),
           std::span<const float>(level_mixes).subspan(from, kRun)},
          0.5f, std::span(out).subspan(from, kRun));
    }
    benchmark::DoNotOptimize(out.data());
  }
  per_epoch(state);
}
BENCHMARK(BM_WavetableReadRun)->ArgsProduct({{0, 1, 2}, {40, 70}})->ArgNames({"kernel", "key"});

}  // namespace
