// Compiling modular patches. A generated chain of oscillator -> filter ->
// VCA triples, each VCA's level set by the VCA before it and each
// oscillator's fine tune modulated by it, ends in the Output. The full
// compiler is measured on a patch at the admitted limit of 128 nodes; the
// passes after admission (node laws, wiring, transport, macros, tally,
// storage plan and exact copy) on a patch of 1,000 nodes, which admission
// itself would refuse for its size.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "synth-core/modular/compile/compile.hpp"
#include "synth-core/modular/presets/presets.hpp"

namespace {

using namespace qz::synth;

std::string chain_patch(std::size_t nodes) {
  std::string n = R"({"id":0,"kind":{"type":"output"}})";
  std::string cables;
  std::string modulations;
  // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on a
  // literal prepended to a temporary string.
  const auto cable = [&](std::size_t from, std::size_t to, int port) {
    if (!cables.empty()) cables += ',';
    cables.append("[[").append(std::to_string(from)).append(",0],[").append(std::to_string(to)).append(",");
    cables.append(std::to_string(port)).append("],1,0]");
  };
  std::size_t last_vca = 0;
  for (std::size_t id = 1; id < nodes; ++id) {
    const std::string sid = std::to_string(id);
    switch (id % 3) {
      case 1:
        n += R"(,{"id":)" + sid + R"(,"kind":{"type":"oscillator","waveform":"saw"}})";
        if (last_vca != 0) {
          if (!modulations.empty()) modulations += ',';
          modulations.append(R"({"from":{"node":)").append(std::to_string(last_vca));
          modulations.append(R"(,"port":0},"target":{"node":)").append(sid);
          modulations.append(R"(,"parameter":"fine"},"scale":0.5,"offset":0})");
        }
        break;
      case 2:
        n += R"(,{"id":)" + sid + R"(,"kind":{"type":"filter","mode":"bandpass"}})";
        cable(id - 1, id, 0);
        break;
      case 0:
        n += R"(,{"id":)" + sid + R"(,"kind":{"type":"vca"}})";
        cable(id - 1, id, 0);
        if (last_vca != 0) cable(last_vca, id, 1);
        last_vca = id;
        break;
    }
  }
  cable(last_vca, 0, 0);
  return R"({"schema_version":46,"name":"chain","nodes":[)" + n + R"(],"cables":[)" + cables + R"(],"modulations":[)" +
         modulations + R"(],"output":0,"voice":{"envelope":[5,150,0.7,250],"velocity_amount":1,"gain":0.5}})";
}

void BM_CompileJson128Nodes(benchmark::State& state) {
  const std::string json = chain_patch(128);
  for (auto _ : state) {
    auto program = compile::compile_json_without_budget(json);
    if (!program) state.SkipWithError(message(program.error()).c_str());
    benchmark::DoNotOptimize(program);
  }
}
BENCHMARK(BM_CompileJson128Nodes)->Unit(benchmark::kMicrosecond);

void BM_BackPasses1000Nodes(benchmark::State& state) {
  const Patch patch = Patch::from_json(chain_patch(1000)).value();
  for (auto _ : state) {
    auto laws = node_laws::assemble(patch);
    if (!laws) {
      state.SkipWithError(message(laws.error()).c_str());
      break;
    }
    auto wired = wiring::bind_modulation(patch, std::move(*laws));
    if (!wired) {
      state.SkipWithError(message(wired.error()).c_str());
      break;
    }
    auto transport = source_transport::align(*wired);
    auto macros = macro_binding::bind(patch, wired->nodes);
    ProgramSizeTally tally = compile::program_size_tally(patch);
    const CompiledParts parts{std::move(*wired), std::move(*transport), std::move(*macros)};
    auto plan =
        program_storage::plan(patch, parts, {patch.wavetables.size(), patch.spectra.size(), patch.samples.size()},
                              qz::dsp::SharedBacking<ProgramRecord>::layout());
    CompiledParts copy = program_storage::copy_exact(parts);
    benchmark::DoNotOptimize(tally);
    benchmark::DoNotOptimize(plan);
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_BackPasses1000Nodes)->Unit(benchmark::kMicrosecond);

// The factory "wavetable-pad": three 2048-sample frames become ten
// band-limited mip levels. Against a budget, and compiled again beside the
// program it replaces, which shares its bank.
void BM_CompileWavetablePad(benchmark::State& state) {
  const Patch patch = modular::presets::modular_spectrum_pad();
  const auto budget = qz::dsp::SynthesisBudget::create({std::uint64_t{1} << 32, std::uint64_t{1} << 24});
  for (auto _ : state) {
    auto program = compile::compile_patch(patch, budget);
    if (!program) state.SkipWithError(message(program.error()).c_str());
    benchmark::DoNotOptimize(program);
  }
}
BENCHMARK(BM_CompileWavetablePad)->Unit(benchmark::kMicrosecond);

void BM_RecompileWavetablePadSharingItsBank(benchmark::State& state) {
  const Patch patch = modular::presets::modular_spectrum_pad();
  const auto budget = qz::dsp::SynthesisBudget::create({std::uint64_t{1} << 32, std::uint64_t{1} << 24});
  const Program previous = compile::compile_patch(patch, budget).value();
  for (auto _ : state) {
    auto program = compile::compile_patch(patch, budget, &previous);
    if (!program) state.SkipWithError(message(program.error()).c_str());
    benchmark::DoNotOptimize(program);
  }
}
BENCHMARK(BM_RecompileWavetablePadSharingItsBank)->Unit(benchmark::kMicrosecond);

// The same pad with its wavetable read through the moment law: the bank's
// certified reconstruction (storage, harmonic template, Taylor, enclosure
// and reader tables) is built with the program.
void BM_CompileWavetablePadWithItsReconstruction(benchmark::State& state) {
  Patch patch = modular::presets::modular_spectrum_pad();
  patch.schema_version = std::max<std::uint32_t>(patch.schema_version, 33);
  for (NodeSpec& n : patch.nodes) {
    if (n.kind.code == NodeKindCode::wavetable) n.phase_source_law = PhaseSourceLaw::moment20;
  }
  const auto budget = qz::dsp::SynthesisBudget::create({std::uint64_t{1} << 32, std::uint64_t{1} << 24});
  for (auto _ : state) {
    auto program = compile::compile_patch(patch, budget);
    if (!program) state.SkipWithError(message(program.error()).c_str());
    benchmark::DoNotOptimize(program);
  }
}
BENCHMARK(BM_CompileWavetablePadWithItsReconstruction)->Unit(benchmark::kMillisecond);

}  // namespace
