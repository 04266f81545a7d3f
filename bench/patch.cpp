// Reading and writing a modular patch of 1,000 nodes (oscillators with
// parameter maps, filters, envelopes, a unison and an additive source) in
// its pretty stored form.

#include <benchmark/benchmark.h>

#include <string>

#include "synth-core/patch/patch.hpp"

namespace {

using namespace qz::synth;

Patch make_patch() {
  Patch patch;
  patch.schema_version = 46;
  patch.name = "thousand nodes";
  patch.voice = VoiceConfig{AdsrConfig{5, 150, 0.7f, 250}, 1, 0.5f};
  for (std::uint32_t id = 0; id < 1000; ++id) {
    NodeSpec node;
    node.id = id;
    switch (id % 5) {
      case 0:
        node.kind = NodeKind::oscillator(Waveform::saw);
        node = std::move(node)
                   .with_parameter(ParameterCode::coarse, 0, -12)
                   .with_parameter(ParameterCode::fine, 0, 0.37f * static_cast<float>(id))
                   .with_parameter(ParameterCode::level, 0, 0.5f);
        break;
      case 1:
        node.kind = NodeKind::filter(FilterMode::lowpass);
        node = std::move(node).with_parameter(ParameterCode::cutoff, 0, 1200.5f).with_parameter(ParameterCode::resonance, 0, 0.2f);
        break;
      case 2:
        node.kind = NodeKind::plain(NodeKindCode::envelope);
        node.envelope_law = EnvelopeLaw::accurate;
        break;
      case 3:
        node.kind = NodeKind::unison(Waveform::pulse, 4);
        for (std::uint8_t i = 0; i < 4; ++i) {
          node = std::move(node).with_parameter(ParameterCode::unison_fine, i, 3.25f * i);
        }
        break;
      default:
        node.kind = NodeKind::additive(8);
        for (std::uint8_t i = 0; i < 8; ++i) {
          node = std::move(node).with_parameter(ParameterCode::partial_ratio, i, static_cast<float>(i + 1));
        }
        writes::set_parameter(node.parameters, {ParameterCode::level}, ParameterValue::binary64(0.1));
        break;
    }
    patch.nodes.push_back(std::move(node));
  }
  patch.output = 999;
  return patch;
}

const std::string& patch_text() {
  static const std::string text = make_patch().to_json().value();
  return text;
}

void BM_ReadPatch(benchmark::State& state) {
  const std::string& text = patch_text();
  for (auto _ : state) {
    auto patch = Patch::from_json(text);
    if (!patch) state.SkipWithError("patch did not read");
    benchmark::DoNotOptimize(patch);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_WritePatch(benchmark::State& state) {
  const Patch patch = make_patch();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = patch.to_json();
    if (!text) {
      state.SkipWithError("patch did not write");
      break;
    }
    bytes += text->size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

BENCHMARK(BM_ReadPatch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WritePatch)->Unit(benchmark::kMicrosecond);

}  // namespace
