// Each studio kind (the expander with and without lookahead), alone after the input at 48 kHz, through
// the runtime in 256-frame blocks (BM_StudioKind, labelled by kind and
// configuration), with its default parameters. Each benchmark reports its
// real-time factor ("x_realtime": seconds of audio per second of processing
// on one core). The runtime is compiled and built before the timed loop,
// which allocates nothing; the input is a prepared stereo source.
#include <benchmark/benchmark.h>

#include "fx_source.hpp"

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

constexpr std::size_t kFrames = 256;
static_assert(kBlock % kFrames == 0);

const EffectKind kStudioKinds[] = {
    EffectKind::plain(EffectKindCode::saturation),
    EffectKind::plain(EffectKindCode::harmonic_drive),
    EffectKind::expander(LookaheadMode::off),
    EffectKind::expander(LookaheadMode::long_),
    EffectKind::plain(EffectKindCode::de_esser),
    EffectKind::plain(EffectKindCode::dynamic_equalizer),
    EffectKind::plain(EffectKindCode::transient_shaper),
    EffectKind::plain(EffectKindCode::envelope_filter),
    EffectKind::plain(EffectKindCode::multiband_compressor),
    EffectKind::plain(EffectKindCode::stereo_delay),
    EffectKind::plain(EffectKindCode::pattern_delay),
    EffectKind::plain(EffectKindCode::room_reverb),
    EffectKind::plain(EffectKindCode::acoustic_room),
    EffectKind::plain(EffectKindCode::stereo_tremolo),
    EffectKind::plain(EffectKindCode::auto_pan),
    EffectKind::plain(EffectKindCode::flanger),
    EffectKind::plain(EffectKindCode::stereo_chorus),
    EffectKind::plain(EffectKindCode::stereo_phaser),
    EffectKind::plain(EffectKindCode::stereo_detune),
    EffectKind::plain(EffectKindCode::harmonic_tremolo),
    EffectKind::plain(EffectKindCode::rotary_speaker),
    EffectKind::plain(EffectKindCode::resonance_suppressor),
    EffectKind::plain(EffectKindCode::octave_synth),
    EffectKind::plain(EffectKindCode::true_peak_limiter),
};

void BM_StudioKind(benchmark::State& state) {
  const EffectKind& kind = kStudioKinds[static_cast<std::size_t>(state.range(0))];
  std::string label(kind.name());
  if (kind.code == EffectKindCode::expander) label += kind.mode == 0 ? " (no lookahead)" : " (long lookahead)";
  state.SetLabel(label);
  const EffectDocument d{
      18,
      {EffectNodeSpec{0, EffectKind::plain(EffectKindCode::input), {}, {}}, EffectNodeSpec{1, kind, {}, {{0, 1.0}}}},
      1};
  auto compiled = compile::compile_graph(d, kRate);
  if (!compiled) {
    state.SkipWithError(message(compiled.error()).c_str());
    return;
  }
  EffectRuntime runtime(std::move(*compiled));
  const Source source;
  std::vector<float> left(kFrames), right(kFrames);
  std::size_t at = 0;
  for (auto _ : state) {
    runtime.process({std::span(source.left).subspan(at, kFrames), std::span(source.right).subspan(at, kFrames)},
                    {left, right});
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
    at = (at + kFrames) % kBlock;
  }
  const auto frames = static_cast<double>(state.iterations()) * static_cast<double>(kFrames);
  state.SetItemsProcessed(state.iterations() * static_cast<benchmark::IterationCount>(kFrames));
  state.counters["x_realtime"] = benchmark::Counter(frames / kRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StudioKind)->DenseRange(0, static_cast<int>(std::size(kStudioKinds)) - 1);

}  // namespace
