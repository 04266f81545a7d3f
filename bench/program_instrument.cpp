// Building the program instrument of each catalog program at 48 kHz, as the
// player does when a take's sound changes (document, patch compilation,
// 16-voice instrument). Each build should take well under 50 ms so that a
// change of sound never stalls preparation. A program this build cannot
// play is skipped with its error text.
#include "sound-design-core/program/catalog.hpp"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using namespace qz::sound_design;

constexpr std::uint32_t kRate = 48000;

void BM_BuildProgram(benchmark::State& state, std::size_t index) {
  const ProgramSource source = std::string(kLocalCatalog[index].id);
  for (auto _ : state) {
    auto built = InstrumentProgram::try_build(ProgramSourceKind::keys, source, kRate);
    if (!built) {
      state.SkipWithError(built.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(built->get());
  }
}

[[maybe_unused]] const bool kRegistered = [] {
  for (std::size_t i = 0; i < kLocalCatalogSize; ++i) {
    const std::string name = "BM_BuildProgram/" + std::to_string(i) + "/" + std::string(kLocalCatalog[i].id);
    benchmark::RegisterBenchmark(name.c_str(), BM_BuildProgram, i)->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
