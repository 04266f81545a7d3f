// Sixteen voices of each factory modular program at 48 kHz, rendered in
// 256-frame blocks: "realtime_factor" is the seconds of audio rendered per
// second of wall time, "worst_block_share" the slowest block as a share of
// the block's real-time deadline (256 / 48000 s = 5.33 ms). Programs that
// hold a node the voice cannot render yet are skipped with the reason.
// "BM_CatalogProgram" renders the sound library's programs as they play:
// each catalog row's current document, whose graph runs in binary64 with
// the native binary64 kernels. "BM_MomentVoice" renders one voice of the
// smallest moment-law wavetable patch through the checked staged path (a
// held note, and a pitch that moves with every sample), in both signal
// lanes; "BM_MomentWavetablePad" the factory wavetable pad with its banks
// read through the moment law. These are far slower than real time, so
// they run a fixed, small number of blocks.
#include "synth-core/instruments/modular/instrument.hpp"
#include "synth-core/instruments/modular/testing/moment_patch.hpp"
#include "sound-design-core/library/current/current_document.hpp"
#include "sound-design-core/program/catalog.hpp"
#include "synth-core/modular/presets/presets.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace qz::synth;
namespace presets = qz::synth::modular::presets;

constexpr float kRate = 48000.0f;
constexpr std::size_t kBlock = 256;
constexpr std::uint64_t kVoices = 16;

std::vector<std::pair<std::size_t, std::function<Patch()>>> factory() {
  return {
      {0, presets::modular_warm_poly},
      {1, presets::modular_phase_bell},
      {2, presets::modular_spectrum_pad},
      {3, presets::modular_driven_ladder},
      {4, presets::modular_spectral_voice},
      {5, presets::modular_state_variable_voice},
      {6, presets::modular_additive_glass},
      {7, presets::modular_evolving_additive_contours},
      {8, [] { return presets::spectral_morph(SpectralInterpolation::polar); }},
      {9, [] { return presets::spectral_morph(SpectralInterpolation::cartesian); }},
      {10, presets::modular_stereo_sample_loop},
      {11, presets::modular_stereo_grain_cloud},
      {12, presets::modular_independent_unison},
      {13, presets::monophonic_stacked_lead},
      {14, [] { return presets::multi_segment_motion(FunctionGeneratorMode::gated); }},
      {15, [] { return presets::multi_segment_motion(FunctionGeneratorMode::one_shot); }},
      {16, presets::modular_colored_noise},
      {17, presets::modular_physical_hz_noise},
      {18, presets::slew_sequence},
      {19, presets::sequential_pitch_routing},
      {20, presets::three_row_control_sequence},
      {21, presets::delayed_pulse_contours},
      {22, presets::clocked_control_bank},
      {23, presets::fractional_sync_lead},
      {24, presets::shared_phase_wave_blend},
      {25, presets::folded_sine_contours},
      {26, presets::modulated_partial_contours},
      {27, presets::project_synced_eight_step_sequence},
  };
}

void BM_FactoryProgram(benchmark::State& state, const std::function<Patch()>& build) {
  auto program = compile::compile_patch(build(), nullptr);
  if (!program) {
    state.SkipWithError("the compiler refuses the patch");
    return;
  }
  if (const auto why = ModularInstrument::unplayable(*program, kRate)) {
    state.SkipWithError(std::string(*why).c_str());
    return;
  }
  ModularInstrument instrument = ModularInstrument::build(std::move(*program), kRate, kVoices);
  // Sixteen keys two semitones apart, held (a monophonic program plays one).
  for (std::uint64_t i = 0; i < kVoices; ++i) instrument.note(static_cast<std::uint8_t>(40 + 2 * i), 0.0f, 0.8f);
  std::vector<float> left(kBlock), right(kBlock);
  const double deadline = static_cast<double>(kBlock) / kRate;
  double worst = 0.0, total = 0.0;
  std::size_t blocks = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    instrument.render(qz::dsp::StereoBlock{left, right});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
    worst = std::max(worst, seconds);
    total += seconds;
    ++blocks;
  }
  state.counters["realtime_factor"] = total > 0 ? static_cast<double>(blocks) * deadline / total : 0.0;
  state.counters["worst_block_share"] = worst / deadline;
  state.counters["voices"] = static_cast<double>(instrument.voices().any_sounding());
  // 1 when the voices render their graph node-major (runs of frames).
  const ModularVoices& voices = instrument.voices();
  state.counters["node_major"] =
      (voices.pool() ? voices.pool()->voice(0).node_major() : voices.mono()->voice().node_major()) ? 1.0 : 0.0;
}

// `voices` keys two semitones apart from key 57, held; after `warm`
// blocks (the source's window and decimator fill, the attack ends).
void BM_StagedProgram(benchmark::State& state, const std::function<Patch()>& build, std::uint64_t voices, int warm) {
  auto program = compile::compile_patch(build(), nullptr);
  if (!program) {
    state.SkipWithError("the compiler refuses the patch");
    return;
  }
  if (const auto why = ModularInstrument::unplayable(*program, kRate)) {
    state.SkipWithError(std::string(*why).c_str());
    return;
  }
  ModularInstrument instrument = ModularInstrument::build(std::move(*program), kRate, voices);
  for (std::uint64_t i = 0; i < voices; ++i) instrument.note(static_cast<std::uint8_t>(57 + 2 * i), 0.0f, 0.8f);
  std::vector<float> left(kBlock), right(kBlock);
  for (int i = 0; i < warm; ++i) instrument.render(qz::dsp::StereoBlock{left, right});
  const double deadline = static_cast<double>(kBlock) / kRate;
  double total = 0.0;
  std::size_t blocks = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    instrument.render(qz::dsp::StereoBlock{left, right});
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(left.data());
    ++blocks;
  }
  state.counters["realtime_factor"] = total > 0 ? static_cast<double>(blocks) * deadline / total : 0.0;
  state.counters["us_per_frame"] = blocks > 0 ? 1e6 * total / static_cast<double>(blocks * kBlock) : 0.0;
}

Patch moment_pad() {
  Patch p = presets::modular_spectrum_pad();
  p.schema_version = std::max<std::uint32_t>(p.schema_version, 33);
  for (NodeSpec& n : p.nodes) {
    if (n.kind.code == NodeKindCode::wavetable) n.phase_source_law = PhaseSourceLaw::moment20;
  }
  return p;
}

[[maybe_unused]] const bool kRegistered = [] {
  namespace t = qz::synth::testing;
  const std::pair<const char*, std::function<Patch()>> moment[] = {
      {"BM_MomentVoice/binary32/held", [] { return t::moment_patch(); }},
      {"BM_MomentVoice/binary64/held", [] { return t::binary64(t::moment_patch()); }},
      {"BM_MomentVoice/binary32/sweep", [] { return t::moment_patch(true); }},
  };
  for (const auto& [name, build] : moment) {
    const bool sweep = std::string(name).ends_with("sweep");
    benchmark::RegisterBenchmark(name, BM_StagedProgram, build, 1, sweep ? 0 : 4)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(sweep ? 1 : 40);
  }
  // One voice only: a block of sixteen would take many minutes.
  benchmark::RegisterBenchmark("BM_MomentWavetablePad/1", BM_StagedProgram, moment_pad, 1, 0)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  for (auto& [index, build] : factory()) {
    const std::string name = "BM_FactoryProgram/" + std::to_string(index) + "/" + std::string(build().name);
    benchmark::RegisterBenchmark(name.c_str(), BM_FactoryProgram, build)->Unit(benchmark::kMicrosecond);
  }
  for (std::size_t i = 0; i < qz::sound_design::kLocalCatalog.size(); ++i) {
    const auto index = static_cast<std::uint8_t>(i);
    const std::string name =
        "BM_CatalogProgram/" + std::to_string(i) + "/" + std::string(qz::sound_design::kLocalCatalog[i].id);
    benchmark::RegisterBenchmark(name.c_str(), BM_FactoryProgram, [index] {
      return qz::sound_design::CurrentDocument::build(index, std::nullopt);
    })->Unit(benchmark::kMicrosecond);
  }
  return true;
}();

}  // namespace
