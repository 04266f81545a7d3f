// Reading and writing a modular patch of 1,000 nodes (oscillators with
// parameter maps, filters, envelopes, a unison and an additive source) in
// its pretty stored form; and the same nodes with every other record
// filled: cables, modulations, macros with routes, a monophonic play mode,
// a scale tuning, master controls, a control memory, two stereo samples of
// one second, spectral frames and eight full wavetable banks.

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "synth-core/patch/patch.hpp"

namespace {

using namespace qz::synth;

// Times Patch::to_json and Patch::from_json on two generated patches, a plain one and one with the
// remaining records added. The full patch starts from the plain one, so both hold the same nodes,
// and its cables, modulations and macro routes find their targets by arithmetic on node ids. The
// write benchmarks build their patch before the timed loop; the read benchmarks parse a text that
// is made once, on first use, and then kept. All four report bytes of JSON, so the rates compare
// across sizes.
Patch make_patch() {
  Patch patch;
  patch.schema_version = 46;
  patch.name = "thousand nodes";
  patch.voice = VoiceConfig{AdsrConfig{5, 150, 0.7f, 250}, 1, 0.5f};
  // Ids run from 0 without gaps and equal the node's index. The kind follows from id % 5, giving
  // 200 nodes of each; make_full_patch relies on this pattern, so reordering the cases would point
  // its modulations and routes at other kinds.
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
        node = std::move(node)
                   .with_parameter(ParameterCode::cutoff, 0, 1200.5f)
                   .with_parameter(ParameterCode::resonance, 0, 0.2f);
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
        // Stored as binary64, unlike the float parameters above, so the text also carries a
        // double-width parameter value.
        writes::set_parameter(node.parameters, {ParameterCode::level}, ParameterValue::binary64(0.1));
        break;
    }
    patch.nodes.push_back(std::move(node));
  }
  // 999 % 5 is 4, so the output is the last additive node.
  patch.output = 999;
  return patch;
}

Patch make_full_patch() {
  Patch patch = make_patch();
  patch.name = "every record";
  // Chains each node to the next, 999 cables in all; the bound id + 1 < 1000 makes the last one
  // run from 998 into the output node 999.
  for (std::uint32_t id = 0; id + 1 < 1000; ++id) {
    patch.cables.push_back(Cable{{id, 0},
                                 {id + 1, 0},
                                 MappingScalar::binary32(0.5f + 0.001f * static_cast<float>(id)),
                                 id % 2 == 0 ? MappingScalar::binary64(0.1 * id) : MappingScalar::binary32(0)});
  }
  // Node i * 5 is an oscillator and i * 5 + 1 the filter after it, which has a cutoff. The last
  // pair, for i = 199, is 995 and 996.
  for (std::uint32_t i = 0; i < 200; ++i) {
    patch.modulations.push_back(ParameterModulation{{i * 5, 0},
                                                    {i * 5 + 1, {ParameterCode::cutoff}},
                                                    MappingScalar::binary32(1200.25f),
                                                    MappingScalar::binary32(-3)});
  }
  for (std::uint32_t m = 0; m < 8; ++m) {
    MacroSpec macro{m, "Macro " + std::to_string(m), MappingScalar::binary64(0.125 * m), {}};
    // r * 15 is a multiple of 5, so each route meets an oscillator, which has a level. The highest
    // is 63 * 15 = 945, within the 1000 nodes; all eight macros reach the same 64 oscillators.
    for (std::uint32_t r = 0; r < 64; ++r) {
      macro.routes.push_back(
          MacroRoute{{r * 15, {ParameterCode::level}}, MappingScalar::binary32(0.01f * static_cast<float>(r))});
    }
    patch.macros.push_back(std::move(macro));
  }
  patch.play_mode.monophonic = MonoConfig{};
  // The assignment above must come first: glide is reached through monophonic, which needs a value
  // by then.
  patch.play_mode.monophonic->glide = Glide::exponential(80, 120);
  patch.tuning.kind = TuningSpec::Kind::scale;
  patch.tuning.scale.name = "nineteen";
  // Nineteen equal steps of about 63.16 cents; the unison is not listed, and i = 19 gives the full
  // octave of 1200.
  for (int i = 1; i <= 19; ++i) patch.tuning.scale.intervals.push_back(Interval::in_cents(1200.0 * i / 19));
  patch.tuning.mapping = KeyboardMapping{0, 127, 60, 69, 440, 19, {}};
  patch.tuning_controls = TuningControls{-2, 12.5f, 442.0};
  patch.control_memory = ControlMemory{MonoConfig{}, LinearGlideControls{24, 36}, std::nullopt, 432.0};
  for (std::uint32_t id = 0; id < 2; ++id) {
    SampleSpec sample{id, 48000, 261.63f, 2, {}, SampleEdge::periodic, SampleReduction::balanced_f64};
    // 96000 values are one second of two channels at 48000 Hz. Adding id shifts the second sample
    // by one value, so the two differ.
    for (std::uint32_t i = 0; i < 96000; ++i) sample.pcm.push_back(std::sin(0.001f * static_cast<float>(i + id)));
    patch.samples.push_back(std::move(sample));
  }
  for (std::uint32_t id = 0; id < 4; ++id) {
    SpectrumSpec spectrum{id, {}};
    for (std::uint32_t f = 0; f < 16; ++f) {
      std::vector<SpectralPartial> frame;
      for (std::uint32_t p = 0; p < 16; ++p) {
        frame.push_back(SpectralPartial{static_cast<float>(p + 1), 1.0f / static_cast<float>(p + 1),
                                        0.01f * static_cast<float>(f)});
      }
      spectrum.frames.push_back(std::move(frame));
    }
    patch.spectra.push_back(std::move(spectrum));
  }
  for (std::uint32_t id = 0; id < 8; ++id) {
    WavetableSpec table{id, {}};
    for (std::uint32_t f = 0; f < 2; ++f) {
      std::vector<float> frame;
      // The factor is 2 * pi / 4096, so the first frame holds one sine cycle and the second, with
      // f + 1 = 2, holds two.
      for (std::uint32_t i = 0; i < 4096; ++i)
        frame.push_back(std::sin(0.0015339808f * static_cast<float>(i * (f + 1))));
      table.frames.push_back(std::move(frame));
    }
    patch.wavetables.push_back(std::move(table));
  }
  return patch;
}

const std::string& patch_text() {
  // A function-local static: the patch is built and written on the first call only, which falls
  // before the timed loop, and reruns of the benchmark reuse the text.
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
      // Leaves before text->size() is reached without a text.
      break;
    }
    // Sums the sizes actually written, so a run that stops early counts only the bytes it
    // produced.
    bytes += text->size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

const std::string& full_patch_text() {
  static const std::string text = make_full_patch().to_json().value();
  return text;
}

void BM_ReadPatchEveryRecord(benchmark::State& state) {
  const std::string& text = full_patch_text();
  for (auto _ : state) {
    auto patch = Patch::from_json(text);
    if (!patch) state.SkipWithError("patch did not read");
    benchmark::DoNotOptimize(patch);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_WritePatchEveryRecord(benchmark::State& state) {
  const Patch patch = make_full_patch();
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

// Registration only stores the functions; no patch is built until a benchmark runs.
BENCHMARK(BM_ReadPatch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WritePatch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadPatchEveryRecord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePatchEveryRecord)->Unit(benchmark::kMillisecond);

}  // namespace
