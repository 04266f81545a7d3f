// One reconstructed FM operator voice at 48 kHz: each iteration renders
// 4096 samples of a note with phase modulation and a gliding frequency.
// "rtf" is the real-time factor (seconds of audio per second of work),
// once per kernel set the processor offers (0 scalar, 1 AVX2, 2 AVX-512F).
// "BM_Reconstructed20InstrumentVoice" plays one held note of a two-operator
// FM patch whose carrier reads its phase through the reconstructed law (or,
// for comparison, samples it plainly) through the modular instrument, in
// 256-frame blocks, in each voice lane: "realtime_factor" and the slowest
// block's share of its 5.33 ms deadline.
// One wavetable voice read through the moment law over a one-frame sine
// bank: a held note (the affine carrier) and a sweep (the panel partition,
// whose panels are completed from derivative anchors), each step certified
// and committed, with the scalar (0) or the AVX2 (1) series kernels.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "platform/cpu/cpu.hpp"
#include "synth-core/instruments/modular/instrument.hpp"
#include "synth-core/modular/runtime/testing/fm_patches.hpp"
#include "synth-core/phase_reconstruction/moment_step.hpp"
#include "synth-core/phase_reconstruction/reconstructed_oscillator.hpp"
#include "synth-core/phase_reconstruction/testing/bound_bank.hpp"

namespace {

using namespace qz::synth;

constexpr int kFrames = 4096;
constexpr double kRate = 48000.0;

void BM_Reconstructed20Voice(benchmark::State& state) {
  const auto kind = static_cast<std::uint8_t>(state.range(0));
  if ((kind == 1 && !qz::cpu::features().avx2) || (kind == 2 && !qz::cpu::features().avx512f)) {
    state.SkipWithError("kernel not offered by this processor");
    return;
  }
  PhasePlanHolder plan;
  plan.plain = std::make_shared<const ReconstructedPhasePlan>(ReconstructedPhasePlan::make_with_kinds(kind, kind));
  auto s = std::make_unique<ReconstructedPhaseState>(ReconstructedPhaseState::make(kRate, 0.0, plan));
  std::vector<ReconstructionInput> inputs(kFrames);
  for (int n = 0; n < kFrames; ++n) {
    const double t = static_cast<double>(n);
    inputs[static_cast<std::size_t>(n)] = {2.0 * std::sin(t * 0.05),
                                           static_cast<float>(440.0 + 20.0 * std::sin(t * 1e-3)), 0.8f, 0.0f};
  }
  double sink = 0.0;
  for (auto _ : state) {
    for (const ReconstructionInput& in : inputs) sink += ReconstructedFm::step(*s, in);
    benchmark::DoNotOptimize(sink);
  }
  state.counters["rtf"] = benchmark::Counter(kFrames / kRate, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Reconstructed20Voice)->Arg(0)->Arg(1)->Arg(2);

// Arguments: the lane (0 binary32, 1 binary64 narrowing the operator, 2
// binary64 native) and the carrier's law (1 reconstructed, 0 plain).
void BM_Reconstructed20InstrumentVoice(benchmark::State& state) {
  const auto lane = static_cast<qz::synth::testing::FmLane>(state.range(0));
  const PhaseSourceLaw law = state.range(1) == 1 ? PhaseSourceLaw::reconstructed20 : PhaseSourceLaw::legacy_point;
  auto program = compile::compile_patch(qz::synth::testing::fm_pair(law, 2.0f, lane), nullptr);
  if (!program) {
    state.SkipWithError("the compiler refuses the patch");
    return;
  }
  constexpr std::size_t kBlock = 256;
  constexpr double kDeadline = static_cast<double>(kBlock) / kRate;
  ModularInstrument instrument = ModularInstrument::build(std::move(*program), static_cast<float>(kRate), 1);
  instrument.note(69, 0.0f, 0.8f);
  std::vector<float> left(kBlock), right(kBlock);
  double worst = 0.0, total = 0.0;
  std::int64_t blocks = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    instrument.render(qz::dsp::StereoBlock{left, right});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(left.data());
    worst = std::max(worst, seconds);
    total += seconds;
    ++blocks;
  }
  state.counters["realtime_factor"] = total > 0 ? static_cast<double>(blocks) * kDeadline / total : 0.0;
  state.counters["worst_block_share"] = worst / kDeadline;
}
BENCHMARK(BM_Reconstructed20InstrumentVoice)
    ->ArgsProduct({{0, 1, 2}, {1, 0}})
    ->ArgNames({"lane", "reconstructed"})
    ->Unit(benchmark::kMicrosecond);

void BM_Moment20Voice(benchmark::State& state) {
  const bool sweep = state.range(0) == 1;
  const bool vector = state.range(1) == 1;
  if (vector && !qz::cpu::features().avx2) {
    state.SkipWithError("kernel not offered by this processor");
    return;
  }
  const int frames = sweep ? 256 : 1024;
  qz::synth::testing::BoundBank bank([](double x) { return static_cast<float>(0.5 * std::sin(x)); });
  bank.context.controls = moment_integration_controls(qz::cpu::features().avx2);
  bank.context.flags = vector ? 1 : 0;
  const auto decimators = std::make_shared<const DecimatorCoefficientTable>(
      DecimatorCoefficientTable{ReconstructedPhasePlan::make().decimator});
  const auto prefilter = std::make_shared<const PrefilterCoefficients>(PrefilterCoefficients::make());
  MomentSourceState source = MomentSource::build_state(kRate, 0.0, 0, decimators, prefilter);
  auto result = std::make_unique<MomentStepResult>();
  double sink = 0.0;
  float f = 440.0f;
  std::int64_t failures = 0;
  for (auto _ : state) {
    for (int n = 0; n < frames; ++n) {
      if (sweep) f = f < 880.0f ? f * 1.001f : 440.0f;
      if (moment_reconstruction::render(source, {0.0, f, 0.8f, 0.0f}, bank.context, *result)) {
        moment_reconstruction::commit(source, *result);
        sink += result->value;
      } else {
        ++failures;
      }
    }
    benchmark::DoNotOptimize(sink);
  }
  state.counters["rtf"] =
      benchmark::Counter(static_cast<double>(frames) / kRate, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["failures"] = static_cast<double>(failures);
}
BENCHMARK(BM_Moment20Voice)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace
